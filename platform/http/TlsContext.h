#pragma once
// The server side of TLS: one OpenSSL context with the server's certificate chain and key,
// TLS 1.2 and 1.3 only, and session resumption on, so that a client opening one connection
// per request skips the full handshake after its first.
#include <openssl/ssl.h>

#include "platform/http/Server.h"

namespace bramble::http {

// Reads the PEM files and returns a new context the caller owns (SSL_CTX_free). Throws
// ListenError naming the file and OpenSSL's reason when a file cannot be read, holds no PEM
// certificate or key, or the key does not belong to the certificate.
SSL_CTX* MakeServerTlsContext(const TlsFiles& files);

}  // namespace bramble::http
