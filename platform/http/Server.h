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
// built; over plain HTTP an answer held in memory is written by the thread that built it for
// as long as the socket takes it without waiting (over TLS the I/O thread writes every answer,
// and the TLS handshake counts as part of reading the head). Bodies and answers must keep
// moving: each window of the body or write timeout must see 64 KiB (or the end) go through,
// or the connection is closed.
// At the cap on open connections, the one that has waited longest for its head is closed to
// make room for the new one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Exception.h"
#include "platform/http/Headers.h"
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

// TLS: the server's certificate chain and its private key, both PEM files.
struct TlsFiles {
  std::string certFile;
  std::string keyFile;
};

// Why the server itself refused a request (its own answers, before any route ran).
enum class Refusal { None, TooManyRequests, BodyBudget };

// What became of one request, reported once its connection is done with it: for every
// connection that sent a request head (complete or refused as malformed or too large), never
// for one that sent nothing, only garbage, or no complete TLS handshake.
struct RequestRecord {
  std::chrono::system_clock::time_point accepted;  // when the connection was accepted
  std::chrono::steady_clock::duration duration{};  // from the accept to the last byte out
  std::string peer;    // the client's address, without its port
  std::string method;  // as sent; empty when the head could not be read
  std::string target;  // as sent
  int status = 0;      // the answer's status; 0 when the connection ended without one
  Fields answerHeaders;        // the answer's headers as built (empty without an answer)
  std::uint64_t bytesIn = 0;   // head and body bytes read
  std::uint64_t bytesOut = 0;  // head and body bytes written
  std::string user;            // Request::User as the stages left it
  Refusal refusal = Refusal::None;
};

// How busy the server is at this moment.
struct ServerLoad {
  std::size_t inProgress = 0;       // requests holding a slot
  std::size_t openConnections = 0;
  std::size_t bodyBytes = 0;        // request bodies charged to the budget
};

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
  // Set: HTTPS only (TLS 1.2 and 1.3, session tickets on); the files are read by Start, which
  // throws ListenError naming the file and the reason when they cannot be used.
  std::optional<TlsFiles> tls;
  // Called once per RequestRecord, on the I/O thread or a worker; must be quick, must not
  // throw, and must be safe to call from several threads at once.
  std::function<void(const RequestRecord&)> onRequestDone;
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
  // A graceful stop: stops accepting, closes the connections that have not sent a complete
  // request head, and lets the requests in progress finish and their answers go out, for up
  // to `limit`. Then it fires the client-gone signal of every request still being handled (so
  // its database work is cancelled), waits for their handlers, and stops as Stop does. True
  // when every request finished within the limit. Any thread but the server's own.
  bool Drain(std::chrono::milliseconds limit);
  // The counters of this moment; any thread.
  ServerLoad Load() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bramble::http
