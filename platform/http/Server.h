#pragma once
// A small HTTP/1.1 server: one request per connection, the connection closed after the answer.
// Connections are accepted and read asynchronously on one I/O thread, so an idle or slow
// client costs a socket and a few kilobytes, never a thread. Once a complete request head has
// arrived, the head stages (credentials) decide on it on the I/O thread: a request they answer
// takes nothing else. A request they let through, for a route whose handler never waits
// (Immediate), is served on the I/O thread at once, without waiting for a body it declared.
// Any other request is in progress: it takes one of a fixed number of slots (beyond them it
// is refused with kTooManyRequestsText), its body is read, and the other stages and the route
// run on a pool of worker threads of the same size. The slot is given back once the answer is
// built; an answer held in memory is written by the thread that built it for as long as the
// socket takes it without waiting. Bodies and answers must keep moving: each window of the
// body or write timeout must see 64 KiB (or the end) go through, or the connection is closed.
// At the cap on open connections, the one that has waited longest for its head is closed to
// make room for the new one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Exception.h"
#include "platform/http/Pipeline.h"

namespace bramble::http {

// Connections the kernel completes before they are accepted. The I/O thread accepts at once and
// answers every request beyond the limit in progress itself, so a short queue only makes a burst
// of clients wait for the kernel's SYN retry (about a second) instead of getting their answer.
inline constexpr int kDefaultBacklog = 1024;
inline constexpr std::size_t kDefaultMaxInProgress = 32;
// Open connections at most. A new one beyond them takes the place of the connection that has
// waited longest for its request head; when none is waiting for its head it is closed at once.
inline constexpr std::size_t kDefaultMaxConnections = 2048;
// A connection whose request head is not complete by then is closed without an answer.
inline constexpr std::chrono::milliseconds kDefaultHeaderTimeout{5'000};
// A request body of which less than 64 KiB (and not its end) arrived within this long is
// abandoned and the connection closed; the window starts again after each 64 KiB.
inline constexpr std::chrono::milliseconds kDefaultBodyTimeout{10'000};
// The same for an answer the peer does not read: less than 64 KiB (and not the end) taken
// within this long closes the connection and frees what the answer held.
inline constexpr std::chrono::milliseconds kDefaultWriteTimeout{10'000};
inline constexpr std::size_t kDefaultBodyLimit = 64u << 20;    // larger bodies: 413
inline constexpr std::size_t kDefaultHeaderLimit = 64u << 10;  // larger heads: 431
// Request bodies held at one time, all requests together. A body is charged from the moment
// it is about to be read (its Content-Length; a chunked body a 256th of the budget, at most
// 1 MiB, ahead of what has arrived, as it grows) until its handler has finished; one that does not fit is refused with 503
// kBodyBudgetText. Requests refused by the head stages are never read nor charged.
inline constexpr std::size_t kDefaultBodyBudget = 256u << 20;

// The text with which a request beyond the limit of requests in progress is refused (500).
inline constexpr const char* kTooManyRequestsText =
    "Maximum number of concurrent connections exceeded.  Please try again later";
// The text with which a body beyond the memory budget is refused (503).
inline constexpr const char* kBodyBudgetText =
    "Request bodies in progress exceed the server's memory budget.  Please try again later";

struct ServerOptions {
  std::string address = "0.0.0.0";  // IPv4 address to listen on
  std::uint16_t port = 0;           // 0: any free port (read it back with Server::Port)
  int backlog = kDefaultBacklog;
  std::size_t maxInProgress = kDefaultMaxInProgress;  // also the number of worker threads
  std::size_t maxConnections = kDefaultMaxConnections;
  std::chrono::milliseconds headerTimeout = kDefaultHeaderTimeout;
  std::chrono::milliseconds bodyTimeout = kDefaultBodyTimeout;
  std::chrono::milliseconds writeTimeout = kDefaultWriteTimeout;
  std::size_t bodyLimit = kDefaultBodyLimit;
  std::size_t headerLimit = kDefaultHeaderLimit;
  std::size_t bodyBudget = kDefaultBodyBudget;
};

// Listening could not start (address invalid, port taken, ...).
class ListenError : public Exception {
 public:
  using Exception::Exception;
};

class Server {
 public:
  Server();
  ~Server();  // stops the server
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stages and routes are set up before Start and only read afterwards. Head stages run
  // before the body is read and before every other stage (see Pipeline).
  Server& UseOnHead(Stage stage);
  Server& Use(Stage stage);
  Server& AddRoute(std::string method, std::string path, Handler handler,
                   HandlerSpeed speed = HandlerSpeed::MayBlock);
  Server& Get(std::string path, Handler handler, HandlerSpeed speed = HandlerSpeed::MayBlock);
  Server& Post(std::string path, Handler handler);
  Server& Put(std::string path, Handler handler);
  Server& Patch(std::string path, Handler handler);
  Server& Delete(std::string path, Handler handler);

  // Binds and starts listening, calls `onListen` once listening has started, then accepts
  // connections on a thread of its own and returns. Throws ListenError when binding fails.
  void Start(const ServerOptions& options, const std::function<void()>& onListen = {});
  // The port actually bound (useful after listening on port 0); 0 before Start.
  std::uint16_t Port() const;
  // Blocks until Stop is called from another thread.
  void Wait();
  // Stops accepting and serving, waits for the handlers running to finish, drops the
  // connections still open and returns. Idempotent.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bramble::http
