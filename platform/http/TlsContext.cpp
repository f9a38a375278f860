#include "platform/http/TlsContext.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace bramble::http {

namespace {

// Sessions are resumed only by contexts with the same identity.
constexpr unsigned char kSessionIdContext[] = "Bramble_srv";

// OpenSSL's reason for the last failure of this thread, and clears its error queue.
std::string LastTlsError() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : "unknown TLS error";
}

// A missing or unreadable file is told as such, before OpenSSL's more obscure words for it.
void CheckReadable(const char* what, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    throw ListenError(std::string("Could not read the ") + what + " file " + path + ": " +
                      std::strerror(errno));
  }
  std::fclose(file);
}

}  // namespace

SSL_CTX* MakeServerTlsContext(const TlsFiles& files) {
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()),
                                                            &SSL_CTX_free);
  if (!context) throw ListenError("Could not create the TLS context: " + LastTlsError());
  SSL_CTX* ctx = context.get();
  if (!SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) ||
      !SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION)) {
    throw ListenError("Could not limit the TLS versions: " + LastTlsError());
  }
  // No renegotiation (a client could make the server repeat the costly part of the
  // handshake at will) and no compression. Session tickets stay on, OpenSSL's default.
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext - 1);
  // A TLS 1.3 client resumes with one ticket; OpenSSL would make and send two per handshake.
  SSL_CTX_set_num_tickets(ctx, 1);

  CheckReadable("certificate", files.certFile);
  if (SSL_CTX_use_certificate_chain_file(ctx, files.certFile.c_str()) != 1) {
    throw ListenError("The certificate file " + files.certFile +
                      " holds no usable PEM certificate: " + LastTlsError());
  }
  CheckReadable("key", files.keyFile);
  if (SSL_CTX_use_PrivateKey_file(ctx, files.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    const unsigned long code = ERR_peek_last_error();
    const bool mismatch =
        ERR_GET_LIB(code) == ERR_LIB_X509 && ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH;
    const std::string reason = LastTlsError();
    if (mismatch) {
      throw ListenError("The key file " + files.keyFile + " does not belong to the certificate " +
                        files.certFile + ": " + reason);
    }
    throw ListenError("The key file " + files.keyFile +
                      " holds no usable PEM private key: " + reason);
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    throw ListenError("The key file " + files.keyFile + " does not belong to the certificate " +
                      files.certFile + ": " + LastTlsError());
  }
  return context.release();
}

}  // namespace bramble::http
