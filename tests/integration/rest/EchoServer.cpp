#include "tests/integration/rest/EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/core/AsciiCase.h"

namespace bramble::testing {

namespace {

// Cap on the bytes read while looking for the end of the headers, and the largest Content-Length
// accepted: 16 * 1024 * 1024 = 16777216.
constexpr std::size_t kMaxRequestBytes = std::size_t{16} * 1024 * 1024;

// Throws std::runtime_error if the socket cannot be created or bound; on success Port holds the
// port the kernel chose.
int BoundSocket(int& Port) {
  int S = ::socket(AF_INET, SOCK_STREAM, 0);
  if (S < 0) throw std::runtime_error("socket failed");
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  Addr.sin_port = 0;
  if (::bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0)
    throw std::runtime_error("bind failed");
  socklen_t Len = sizeof Addr;
  ::getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len);
  // sin_port is in network byte order.
  Port = ntohs(Addr.sin_port);
  return S;
}

// send may write only part of the data, so this loops until all is sent; it gives up quietly on an
// error or zero, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void WriteAll(int Socket, const std::string& Data) {
  std::size_t Sent = 0;
  while (Sent < Data.size()) {
    ssize_t N = ::send(Socket, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) return;
    Sent += static_cast<std::size_t>(N);
  }
}

}  // namespace

// Case-insensitive, first match wins; returns "" both when absent and when the value is empty, so
// HasHeader tells the two apart.
std::string Received::Header(const std::string& Name) const {
  for (const auto& [N, V] : Headers)
    if (EqualsIgnoringCase(N, Name)) return V;
  return "";
}

bool Received::HasHeader(const std::string& Name) const {
  for (const auto& [N, V] : Headers)
    if (EqualsIgnoringCase(N, Name)) return true;
  return false;
}

// Without '?' find gives npos and substr takes the whole target; "/a?b=1" gives "/a".
std::string Received::Path() const {
  return Target.substr(0, Target.find('?'));
}

// "/a?b=1" gives "b=1"; both "/a" and "/a?" give "".
std::string Received::Query() const {
  std::size_t Q = Target.find('?');
  return Q == std::string::npos ? "" : Target.substr(Q + 1);
}

// Caller headers come first, then Content-Length and Connection: close; Answer("200 OK", "ok", {})
// gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
std::string Answer(const std::string& Status, const std::string& Body,
                   const std::vector<std::string>& HeaderLines) {
  std::string Out = "HTTP/1.1 " + Status + "\r\n";
  for (const std::string& Line : HeaderLines) Out += Line + "\r\n";
  Out += "Content-Length: " + std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n";
  return Out + Body;
}

// An empty handler is replaced by one answering 200 "ok" as text/plain. The thread starts last,
// once FPort is set and the socket listens.
EchoServer::EchoServer(Handler AHandler) : FHandler(std::move(AHandler)) {
  if (!FHandler)
    FHandler = [](const Received&) { return Answer("200 OK", "ok", {"Content-Type: text/plain"}); };
  FListen = BoundSocket(FPort);
  if (::listen(FListen, 16) != 0) throw std::runtime_error("listen failed");
  FThread = std::thread([this] { Serve(); });
}

// Serve sees FStop within one 50 ms poll, or once the connection in hand is done; the listening
// socket is closed only after the join.
EchoServer::~EchoServer() {
  FStop = true;
  FThread.join();
  ::close(FListen);
}

std::vector<Received> EchoServer::Requests() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FRequests;
}

Received EchoServer::Last() const {
  std::lock_guard<std::mutex> Guard(FLock);
  // With nothing recorded yet, an empty Received is returned.
  return FRequests.empty() ? Received{} : FRequests.back();
}

// The 50 ms poll timeout is what lets the loop notice FStop; failed accepts are skipped.
void EchoServer::Serve() {
  while (!FStop) {
    pollfd P{FListen, POLLIN, 0};
    if (::poll(&P, 1, 50) <= 0) continue;
    int Socket = ::accept(FListen, nullptr, nullptr);
    if (Socket < 0) continue;
    ServeOne(Socket);
    ::close(Socket);
  }
}

void EchoServer::ServeOne(int Socket) {
  std::string Data;
  char Buffer[8192];
  std::size_t HeaderEnd = std::string::npos;
  // Reads until the blank line ending the headers is found; if the peer closes first, or the cap
  // is reached without it, nothing is recorded or answered.
  while (HeaderEnd == std::string::npos && Data.size() < kMaxRequestBytes) {
    ssize_t N = ::recv(Socket, Buffer, sizeof Buffer, 0);
    if (N <= 0) return;
    Data.append(Buffer, static_cast<std::size_t>(N));
    HeaderEnd = Data.find("\r\n\r\n");
  }
  if (HeaderEnd == std::string::npos) return;

  Received R;
  std::string Head = Data.substr(0, HeaderEnd);
  std::size_t LineEnd = Head.find("\r\n");
  std::string RequestLine = Head.substr(0, LineEnd);
  // Method is before the first space and the target between the first and last spaces: "GET /x?y
  // HTTP/1.1" gives "GET" and "/x?y".
  std::size_t S1 = RequestLine.find(' ');
  std::size_t S2 = RequestLine.rfind(' ');
  R.Method = RequestLine.substr(0, S1);
  R.Target = RequestLine.substr(S1 + 1, S2 - S1 - 1);
  std::size_t Pos = LineEnd == std::string::npos ? Head.size() : LineEnd + 2;
  while (Pos < Head.size()) {
    std::size_t End = Head.find("\r\n", Pos);
    if (End == std::string::npos) End = Head.size();
    std::string Line = Head.substr(Pos, End - Pos);
    std::size_t Colon = Line.find(':');
    if (Colon != std::string::npos) {
      // Only leading spaces are skipped from the value; lines without a colon are ignored, and
      // repeated names are all kept in order.
      std::size_t V = Line.find_first_not_of(' ', Colon + 1);
      R.Headers.emplace_back(Line.substr(0, Colon), V == std::string::npos ? "" : Line.substr(V));
    }
    // On the last line End equals Head.size(), so Pos passes the end and the loop stops.
    Pos = End + 2;
  }
  std::size_t Length = 0;
  if (R.HasHeader("Content-Length")) Length = std::stoul(R.Header("Content-Length"));
  // A declared length over the cap drops the connection without an answer.
  if (Length > kMaxRequestBytes) return;
  // Bytes that arrived with the headers start the body; if the peer closes early the body stays
  // short.
  R.Body = Data.substr(HeaderEnd + 4);
  while (R.Body.size() < Length) {
    ssize_t N = ::recv(Socket, Buffer, sizeof Buffer, 0);
    if (N <= 0) break;
    R.Body.append(Buffer, static_cast<std::size_t>(N));
  }
  {
    // Recorded before the answer is written, so once the client has its response, Last already
    // shows this request.
    std::lock_guard<std::mutex> Guard(FLock);
    FRequests.push_back(R);
  }
  // After the answer, the write side is shut to signal the end, and the poll waits up to a second
  // for the client before Serve closes the socket.
  WriteAll(Socket, FHandler(R));
  ::shutdown(Socket, SHUT_WR);
  // Let the client read everything before the socket closes.
  pollfd P{Socket, POLLIN, 0};
  ::poll(&P, 1, 1000);
}

// Bound but never listening, so a connection to FPort finds no listener.
RefusingPort::RefusingPort() {
  FSocket = BoundSocket(FPort);
}
RefusingPort::~RefusingPort() {
  ::close(FSocket);
}

}  // namespace bramble::testing
