#pragma once
// A small blocking HTTPS client for the server tests, on OpenSSL directly: it trusts the test
// CA, can pin the TLS version and offer a session from an earlier connection, and sends
// exactly the bytes it is given.
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/integration/http/HttpTestClient.h"

namespace bramble::testing {

using TlsSession = std::shared_ptr<SSL_SESSION>;

struct TlsClientOptions {
  int minVersion = TLS1_2_VERSION;
  int maxVersion = TLS1_3_VERSION;
  TlsSession resume;  // offered for resumption when set
};

class TlsConnection {
 public:
  // Connects to 127.0.0.1:`port` and completes the handshake; throws std::runtime_error with
  // OpenSSL's reason when it fails.
  TlsConnection(std::uint16_t port, const TlsClientOptions& options = {});
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  void Send(const std::string& bytes);
  // Reads until the server ends the session or closes (or `timeout` passes).
  std::string ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Goes away: with close_notify first (as a client that ends properly), or just the socket.
  void Close(bool notify);
  // The session to offer next time (read the answer first: TLS 1.3 sends it after the
  // handshake).
  TlsSession Session() const;
  bool Resumed() const;
  std::string Version() const;

 private:
  void Open(std::uint16_t port, const TlsClientOptions& options);
  void Release();

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// One request over its own TLS connection, as Fetch does over plain TCP.
HttpReply FetchTls(std::uint16_t port, const std::string& method, const std::string& target,
                   const HeaderList& headers = {}, const std::string& body = {});

// The test CA and the server's certificate and keys (tests/support/tls).
std::string TlsFile(const std::string& name);

}  // namespace bramble::testing
