#include "tests/integration/http/TlsTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <stdexcept>

namespace bramble::testing {

namespace {

// Takes the oldest queued OpenSSL error, or "no detail" when the queue is empty. It clears the
// queue so that the text cannot leak into a later message.
std::string TlsError(const char* what) {
  const unsigned long code = ERR_get_error();
  char text[256] = "no detail";
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + ": " + text;
}

}  // namespace

std::string TlsFile(const std::string& name) {
  std::string path = BRAMBLE_TLS_DIR;
  path += '/';
  path += name;
  return path;
}

// Open can throw after any of its steps; Release frees what was made so far, and then the
// exception goes on.
TlsConnection::TlsConnection(std::uint16_t port, const TlsClientOptions& options) {
  try {
    Open(port, options);
  } catch (...) {
    Release();
    throw;
  }
}

void TlsConnection::Open(std::uint16_t port, const TlsClientOptions& options) {
  // Clears errors left by earlier connections, so TlsError reports only this one's.
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw std::runtime_error(TlsError("SSL_CTX_new"));
  SSL_CTX_set_min_proto_version(ctx_, options.minVersion);
  SSL_CTX_set_max_proto_version(ctx_, options.maxVersion);
  // Old versions are allowed on this side, so that the server is the one to refuse them.
  if (options.maxVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx_, 0);
  // Peer checking against the test CA makes the handshake fail on any certificate that CA did not
  // sign.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx_, TlsFile("ca.pem").c_str(), nullptr) != 1) {
    throw std::runtime_error(TlsError("loading the CA"));
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // The SNI name and the checked name are both "localhost", so the server certificate must name
  // it.
  SSL_set_tlsext_host_name(ssl_, "localhost");
  SSL_set1_host(ssl_, "localhost");
  // With an empty resume, a full handshake is run.
  if (options.resume) SSL_set_session(ssl_, options.resume.get());
  if (SSL_connect(ssl_) != 1) throw std::runtime_error(TlsError("handshake"));
}

TlsConnection::~TlsConnection() {
  // Ended without close_notify, OpenSSL would take the session as broken and not resume it.
  if (ssl_ && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
  Release();
}

void TlsConnection::Release() {
  ERR_clear_error();
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
  // Nulled so that a second Release, as when Close is followed by the destructor, frees nothing
  // twice.
  ssl_ = nullptr;
  ctx_ = nullptr;
  fd_ = -1;
}

void TlsConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return;  // the server may close early; the reply tells the story
    sent += static_cast<std::size_t>(n);
  }
}

std::string TlsConnection::ReadUntilClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  char buffer[16384];
  for (;;) {
    // Records already decrypted inside OpenSSL do not show on the socket, so the socket is polled
    // only when none are pending.
    if (SSL_pending(ssl_) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
    }
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    // End of stream and errors both end the read and return what has arrived. The error queue is
    // cleared so later calls start clean.
    if (n <= 0) {
      ERR_clear_error();
      return out;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void TlsConnection::Close(bool notify) {
  if (notify) SSL_shutdown(ssl_);
  Release();
}

TlsSession TlsConnection::Session() const {
  // SSL_get1_session adds a reference, which the TlsSession releases through SSL_SESSION_free.
  return TlsSession(SSL_get1_session(ssl_), &SSL_SESSION_free);
}

bool TlsConnection::Resumed() const {
  return SSL_session_reused(ssl_) == 1;
}

std::string TlsConnection::Version() const {
  return SSL_get_version(ssl_);
}

HttpReply FetchTls(std::uint16_t port, const std::string& method, const std::string& target,
                   const HeaderList& headers, const std::string& body) {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers)
    raw.append(name).append(": ").append(value).append("\r\n");
  // A POST always carries Content-Length, even with an empty body, where the value is 0.
  if (!body.empty() || method == "POST")
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + body;
  TlsConnection connection(port);
  connection.Send(raw);
  return ParseReply(connection.ReadUntilClosed());
}

}  // namespace bramble::testing
