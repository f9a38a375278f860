/*
 * Provides a minimal blocking HTTP/1.1 client over loopback TCP for the integration tests. Fetch
 * builds the request text and hands it to Exchange. Exchange opens a RawConnection, sends
 * everything, and reads until the server closes or the deadline passes. ParseReply then splits the
 * raw bytes into status, headers and body. The remaining helpers find usable ports and build Basic
 * credentials.
 */
#include "tests/integration/http/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/core/Base64.h"

namespace bramble::testing {

namespace {

// Always connects to 127.0.0.1. On failure it closes the socket before throwing, so no descriptor
// is left open.
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE.
void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early (limits); the reply tells the story
    sent += static_cast<std::size_t>(n);
  }
}

// Recomputes the remaining time on every pass, so the total wait never exceeds timeout. A timeout
// or poll failure returns what was read with closed left false. recv returning 0 or an error sets
// closed to true.
std::string ReadAll(int fd, std::chrono::milliseconds timeout, bool* closed) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  char buffer[16384];
  if (closed) *closed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string Exchange(std::uint16_t port, const std::string& raw,
                     std::chrono::milliseconds timeout) {
  RawConnection connection(port);
  connection.Send(raw);
  return connection.ReadUntilClosed(timeout, nullptr);
}

HttpReply ParseReply(const std::string& raw) {
  HttpReply reply;
  const auto headEnd = raw.find("\r\n\r\n");
  // Anything that is not an HTTP/1.1 reply with a complete head comes back as a default HttpReply.
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
  // The three status digits follow "HTTP/1.1 " at offsets 9 to 11; "HTTP/1.1 413 ..." gives 413.
  reply.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < headEnd) {
    const auto end = raw.find("\r\n", line);
    const std::string header = raw.substr(line, end - line);
    const auto colon = header.find(':');
    reply.headers.Add(header.substr(0, colon), http::Trim(header.substr(colon + 1)));
    line = end + 2;
  }
  // The body is everything after the blank line. Content-Length and chunked framing are not
  // interpreted, which works because each reply ends with the connection.
  reply.body = raw.substr(headEnd + 4);
  return reply;
}

HttpReply Fetch(std::uint16_t port, const std::string& method, const std::string& target,
                const HeaderList& headers, const std::string& body) {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers)
    raw.append(name).append(": ").append(value).append("\r\n");
  // A POST always carries Content-Length, so a bodyless POST sends "Content-Length: 0". Other
  // methods carry it only when a body is given.
  if (!body.empty() || method == "POST")
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + body;
  return ParseReply(Exchange(port, raw));
}

RawConnection::RawConnection(std::uint16_t port) : fd_(Connect(port)) {}
RawConnection::~RawConnection() {
  ::close(fd_);
}
void RawConnection::Send(const std::string& bytes) {
  SendAll(fd_, bytes);
}
// Ends only the sending direction; replies can still be read afterwards.
void RawConnection::ShutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}
std::string RawConnection::ReadUntilClosed(std::chrono::milliseconds timeout, bool* closed) {
  return ReadAll(fd_, timeout, closed);
}

// Binds the port on every address to test availability and releases it at once. SO_REUSEADDR keeps
// leftover TIME_WAIT connections from counting as use.
bool PortIsFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Like the server: connections of an earlier run in TIME_WAIT do not block the port.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Binding port 0 lets the kernel choose a free port, and getsockname reports which one. errno is
// saved before close, since close may change it.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  const int error = errno;
  ::close(fd);
  if (!bound) throw std::system_error(error, std::generic_category(), "no free port");
  return ntohs(address.sin_port);
}

// Builds the header value from "user:password", for example the Base64 of "admin:plovr" after
// "Basic ".
std::string BasicCredentials(const std::string& user, const std::string& password) {
  return "Basic " + bramble::Base64Encode(user + ":" + password);
}

}  // namespace bramble::testing
