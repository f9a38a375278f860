#include "platform/http/Server.h"

#include "platform/http/BeastInclude.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/ClientWatcher.h"
#include "platform/http/RequestHead.h"

namespace bramble::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// After the answer, unread bytes (a body never read, a pipelined request) are drained for a
// short while before closing: closing with unread data would reset the connection and could
// destroy the answer before the client reads it.
constexpr std::chrono::milliseconds kLingerTime{500};
constexpr std::size_t kLingerBytes = 1u << 20;
constexpr std::size_t kLingerChunk = 16u << 10;
// Stream bodies go out in pieces of this size, read from the stream as they are sent.
constexpr std::size_t kStreamChunk = 64u << 10;
// A stream body up to this size is read whole and written like a text body, straight from
// the worker that built it.
constexpr std::streamoff kDirectStreamBytes = 64 << 10;
// Pause after a failed accept (e.g. out of file descriptors) so the loop does not spin.
constexpr std::chrono::milliseconds kAcceptRetryDelay{10};

using StringResponse = bhttp::response<bhttp::string_body>;
using RequestParser = bhttp::request_parser<bhttp::string_body>;

// A header value cannot carry a line break: it would end the header and let the rest of the
// value pose as further headers or a body.
std::string OneLine(std::string_view value) {
  std::string line(value);
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

std::vector<HeadField> FieldsOf(const bhttp::fields& fields) {
  std::vector<HeadField> list;
  for (const auto& field : fields) {
    list.push_back({std::string_view(field.name_string().data(), field.name_string().size()),
                    std::string_view(field.value().data(), field.value().size())});
  }
  return list;
}

// State shared by the listener, the connections and the workers.
struct Core {
  Pipeline pipeline;
  ServerOptions options;

  // Per-request counters are atomics: a lock and a wake-up per request cost more than the
  // request itself. Only Start, Wait and Stop use the mutex.
  std::atomic<std::size_t> inProgress{0};
  std::atomic<std::size_t> busyJobs{0};  // worker jobs queued or running
  std::atomic<std::size_t> openConnections{0};
  std::atomic<std::size_t> bodyBytes{0};
  std::atomic<std::uint16_t> port{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;   // guarded by mutex
  bool stopping = false;  // guarded by mutex
  bool stopped = false;   // guarded by mutex

  // Declared before the context: connections end their watches as they are destroyed.
  std::optional<ClientWatcher> watcher;
  // Declared after what the connections use: destroying the context destroys the connections
  // still waiting in it, and they release their slots and counts as they go.
  asio::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retryTimer;
  std::optional<asio::thread_pool> workers;
  std::thread ioThread;

  bool TryEnter() {
    std::size_t now = inProgress.load();
    do {
      if (now >= options.maxInProgress) return false;
    } while (!inProgress.compare_exchange_weak(now, now + 1));
    return true;
  }

  void Leave() { --inProgress; }

  bool ReserveBody(std::size_t bytes) {
    std::size_t used = bodyBytes.load();
    do {
      if (bytes > options.bodyBudget - std::min(used, options.bodyBudget)) return false;
    } while (!bodyBytes.compare_exchange_weak(used, used + bytes));
    return true;
  }

  void ReleaseBody(std::size_t bytes) { bodyBytes -= bytes; }

  // Runs `job` on a worker thread. Nothing it throws leaves the worker; a job that fails
  // drops its connection, whose destructor then frees what it held.
  template <class Job>
  void Work(Job job) {
    ++busyJobs;
    asio::post(*workers, [this, job = std::move(job)]() mutable {
      try {
        job();
      } catch (...) {
      }
      --busyJobs;
    });
  }

  void AcceptNext();
  void OnAccept(beast::error_code ec, tcp::socket socket);
};

// One connection from accept to close. Its socket is touched by one thread at a time: the I/O
// thread while it reads or writes, the worker running a step (head stages, the rest of the
// pipeline, a direct write) while the I/O thread has nothing pending on it; steps hand back to
// the I/O thread with a post, so the steps of one connection never overlap.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Core& core, tcp::socket socket) : core_(core), stream_(std::move(socket)) {
    ++core_.openConnections;
  }

  ~Connection() {
    core_.watcher->Unwatch(watchId_);  // before the socket closes
    if (bodyReserved_) core_.ReleaseBody(bodyReserved_);
    if (inProgress_) core_.Leave();
    --core_.openConnections;
  }

  void Start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_.options.headerLimit));
    parser_->body_limit(core_.options.bodyLimit);
    stream_.expires_after(core_.options.headerTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->OnHead(ec);
                             });
  }

 private:
  void OnHead(beast::error_code ec) {
    if (ec) {
      AnswerReadError(ec);
      return;
    }
    const auto& head = parser_->get();
    const unsigned version = head.version() >= 11 ? 11 : 10;
    if (const int status = CheckRequestHead(
            version, std::string_view(head.target().data(), head.target().size()),
            FieldsOf(head))) {
      Answer(status, status == 501 ? "Not Implemented" : "Bad Request");
      return;
    }
    if (!core_.TryEnter()) {
      Answer(500, kTooManyRequestsText);
      return;
    }
    inProgress_ = true;
    if (parser_->is_done() &&
        core_.pipeline.Routes().Immediate(
            std::string_view(head.method_string().data(), head.method_string().size()),
            std::string_view(head.target().data(), head.target().size()))) {
      // Whole, and for a handler that never waits: served here, without a hand-over. What it
      // throws drops the connection, as on a worker.
      try {
        RunHeadStages();
      } catch (...) {
      }
      return;
    }
    core_.Work([self = shared_from_this()] { self->RunHeadStages(); });
  }

  // Worker (or the I/O thread, for an Immediate route): builds the request from its head and
  // lets the head stages decide on it.
  void RunHeadStages() {
    auto& head = parser_->get();
    Fields headers;
    for (const auto& field : head) {
      headers.Add(std::string(field.name_string()), std::string(field.value()));
    }
    request_.emplace(std::string(head.method_string()), std::string(head.target()),
                     std::move(headers), std::string());
    // A handler that hooks the signal has the socket watched while it runs.
    clientGone_ = request_->ClientGoneSignal();
    clientGone_->OnFirstHook([this] {
      watchId_ = core_.watcher->Watch(stream_.socket().native_handle(), clientGone_);
    });
    if (!core_.pipeline.HandleHead(*request_, response_)) {
      OnIoThread(&Connection::SendResponse);
    } else if (parser_->is_done()) {
      RunRest();
    } else {
      OnIoThread(&Connection::ReadBody);
    }
  }

  void ReadBody() {
    const auto length = parser_->content_length();
    const std::size_t charge = length ? static_cast<std::size_t>(*length) : core_.options.bodyLimit;
    if (!core_.ReserveBody(charge)) {
      Answer(503, kBodyBudgetText);
      return;
    }
    bodyReserved_ = charge;
    const auto expect = parser_->get()[bhttp::field::expect];
    if (EqualsIgnoringCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
      interim_.emplace(bhttp::status::continue_, 11);
      stream_.expires_after(core_.options.writeTimeout);
      bhttp::async_write(stream_, *interim_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) return self->Close();
                           self->ReadBodyNow();
                         });
      return;
    }
    ReadBodyNow();
  }

  void ReadBodyNow() {
    stream_.expires_after(core_.options.bodyTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->AnswerReadError(ec);
                        self->core_.Work([self] { self->RunRest(); });
                      });
  }

  // Worker (or the I/O thread, as above): the other stages and the route, with the body in
  // place.
  void RunRest() {
    requestRead_ = true;
    request_->SetBody(std::move(parser_->get().body()));
    core_.pipeline.Handle(*request_, response_);
    request_.reset();
    parser_.reset();
    if (bodyReserved_) {
      core_.ReleaseBody(bodyReserved_);
      bodyReserved_ = 0;
    }
    core_.watcher->Unwatch(watchId_);
    watchId_ = 0;
    if (!WriteDirectly()) OnIoThread(&Connection::SendResponse);
  }

  // Worker or I/O thread: writes an answer held in memory straight from this thread for as
  // long as the socket takes it without waiting, which spares the common small answer a
  // hand-over to the I/O thread. The I/O thread has nothing pending on the connection
  // meanwhile. False: not started (a body still unread may follow, or a stream too large to
  // hold whole), so the I/O thread sends all of it.
  bool WriteDirectly() {
    if (buffer_.size() != 0) return false;
    if (response_.HasStream()) {
      if (!PrepareSmallStream()) return false;
    } else {
      PrepareText();
    }
    // The work is done and the answer is in memory: the slot is free before the answer goes
    // out, so a client that sends its next request the moment it has read this answer never
    // finds it still taken.
    LeaveSlot();
    beast::error_code ec;
    stream_.socket().non_blocking(true, ec);
    while (!ec && !textSerializer_->is_done()) {
      bhttp::write_some(stream_.socket(), *textSerializer_, ec);
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      OnIoThread(&Connection::WriteText);  // the rest waits for the socket there
    } else if (!ec) {
      Finish(false);
    }
    return true;  // on a failed write the connection is dropped with its last reference
  }

  void OnIoThread(void (Connection::*step)()) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), step] { ((*self).*step)(); });
  }

  void AnswerReadError(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) {
      Answer(413, "Payload Too Large");
    } else if (ec == bhttp::error::header_limit) {
      Answer(431, "Request Header Fields Too Large");
    } else if (ec == bhttp::error::bad_transfer_encoding ||
               ec == bhttp::error::bad_content_length) {
      // The parser stops at the field that conflicts with an earlier one and leaves it, and
      // those after it, in the buffer; an unknown coding among them still answers 501.
      const auto bytes = buffer_.data();
      const std::string_view raw(static_cast<const char*>(bytes.data()), bytes.size());
      const bool unknown = CheckRequestHead(11, "/", RawHeadFields(raw)) == 501;
      Answer(unknown ? 501 : 400, unknown ? "Not Implemented" : "Bad Request");
    } else if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
      Answer(400, "Bad Request");
    } else {
      Close();  // gone, timed out, or nothing that looks like HTTP
    }
  }

  void Answer(int status, const char* text) {
    response_ = Response();
    response_.Status(status).ContentType("text/plain").Send(text);
    SendResponse();
  }

  static unsigned StatusCode(const Response& response) {
    const int status = response.Status();
    return status >= 100 && status <= 999 ? static_cast<unsigned>(status) : 500u;
  }

  void PrepareText() {
    auto& message = text_.emplace(static_cast<bhttp::status>(StatusCode(response_)), 11);
    SetHeaders(message, "text/plain");
    message.body() = response_.TakeText();
    message.prepare_payload();
    textSerializer_.emplace(message);
  }

  // A stream body small enough to send as one message: read whole into the message with the
  // same head SendResponse gives it. False when it is larger, or its length cannot be told or
  // read whole (SendResponse then deals with it).
  bool PrepareSmallStream() {
    std::istream& stream = *response_.Stream();
    stream.clear();
    const auto end = stream.seekg(0, std::ios::end).tellg();
    stream.seekg(0);
    if (end < 0 || !stream || end > kDirectStreamBytes) return false;
    std::string body(static_cast<std::size_t>(end), '\0');
    if (stream.rdbuf()->sgetn(body.data(), end) != end) return false;
    auto& message = text_.emplace(static_cast<bhttp::status>(StatusCode(response_)), 11);
    SetHeaders(message, "application/octet-stream");
    message.body() = std::move(body);
    message.content_length(message.body().size());
    textSerializer_.emplace(message);
    response_.TakeStream();
    return true;
  }

  void SendResponse() {
    const unsigned code = StatusCode(response_);
    std::istream* stream = response_.Stream();
    if (!stream) {
      PrepareText();
      WriteText();
      return;
    }
    auto& message = streamHead_.emplace(static_cast<bhttp::status>(code), 11);
    SetHeaders(message, "application/octet-stream");
    stream->clear();
    const auto end = stream->seekg(0, std::ios::end).tellg();
    stream->seekg(0);
    if (end < 0 || !*stream) return Close();
    streamLeft_ = static_cast<std::size_t>(end);
    message.content_length(streamLeft_);
    streamSerializer_.emplace(message);
    stream_.expires_after(core_.options.writeTimeout);
    bhttp::async_write_header(stream_, *streamSerializer_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) return self->Close();
                                self->WriteStreamChunk();
                              });
  }

  template <class Message>
  void SetHeaders(Message& message, const char* defaultType) {
    for (const auto& [name, value] : response_.Headers().Entries()) {
      message.insert(name, OneLine(value));
    }
    if (!response_.HasHeader("Content-Type")) message.set(bhttp::field::content_type, defaultType);
    message.keep_alive(false);
  }

  // Writes in pieces; the timeout bounds each piece, so a slow reader that keeps reading is
  // served while one that stops is cut off.
  void WriteText() {
    if (textSerializer_->is_done()) return Finish(true);
    stream_.expires_after(core_.options.writeTimeout);
    bhttp::async_write_some(stream_, *textSerializer_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->WriteText();
                            });
  }

  void WriteStreamChunk() {
    if (streamLeft_ == 0) return Finish(true);
    chunk_.resize(std::min(kStreamChunk, streamLeft_));
    const auto got = response_.Stream()->rdbuf()->sgetn(chunk_.data(),
                                                        static_cast<std::streamsize>(chunk_.size()));
    if (got <= 0) return Close();  // the stream ended before its announced length
    streamLeft_ -= static_cast<std::size_t>(got);
    stream_.expires_after(core_.options.writeTimeout);
    asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(got)),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        self->WriteStreamChunk();
                      });
  }

  // The answer is out: the request no longer counts as in progress. Runs on the I/O thread,
  // or on the worker that wrote the answer directly.
  void Finish(bool onIoThread) {
    response_ = Response();
    textSerializer_.reset();
    text_.reset();
    LeaveSlot();
    // A request read whole with nothing after it: closing cannot reset the connection, so
    // no lingering is needed.
    beast::error_code ec;
    const bool readWhole = requestRead_ && buffer_.size() == 0 &&
                           stream_.socket().available(ec) == 0 && !ec;
    if (readWhole) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return Close();
    }
    if (onIoThread) return Linger();
    OnIoThread(&Connection::Linger);
  }

  void LeaveSlot() {
    if (!inProgress_) return;
    inProgress_ = false;
    core_.Leave();
  }

  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    chunk_.resize(kLingerChunk);
    DrainSome();
  }

  void DrainSome() {
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ >= kLingerBytes) return self->Close();
                              self->DrainSome();
                            });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  Core& core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<Request> request_;
  Response response_;
  std::optional<bhttp::response<bhttp::empty_body>> interim_;
  std::optional<StringResponse> text_;
  std::optional<bhttp::response_serializer<bhttp::string_body>> textSerializer_;
  std::optional<bhttp::response<bhttp::empty_body>> streamHead_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> streamSerializer_;
  std::vector<char> chunk_;
  std::size_t streamLeft_ = 0;
  std::size_t drained_ = 0;
  std::size_t bodyReserved_ = 0;
  std::shared_ptr<CancelSignal> clientGone_;
  std::uint64_t watchId_ = 0;  // watched while a handler that hooked clientGone_ runs
  bool inProgress_ = false;
  bool requestRead_ = false;  // the whole request was read (head and body)
};

void Core::AcceptNext() {
  // One thread runs the context, so a connection's handlers never overlap without a strand.
  acceptor->async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void Core::OnAccept(beast::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
  try {
    if (ec) {
      // Out of descriptors or memory: wait a moment rather than spin.
      retryTimer->expires_after(kAcceptRetryDelay);
      retryTimer->async_wait([this](beast::error_code) { AcceptNext(); });
      return;
    }
    if (openConnections < options.maxConnections) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    }
    // Beyond the cap the socket is closed as it goes out of scope.
  } catch (...) {
    // A failure for one connection (e.g. out of memory) drops that connection only.
  }
  AcceptNext();
}

}  // namespace

struct Server::Impl {
  Core core;
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  Stop();
}

Server& Server::UseOnHead(Stage stage) {
  impl_->core.pipeline.UseOnHead(std::move(stage));
  return *this;
}

Server& Server::Use(Stage stage) {
  impl_->core.pipeline.Use(std::move(stage));
  return *this;
}

Server& Server::AddRoute(std::string method, std::string path, Handler handler,
                         HandlerSpeed speed) {
  impl_->core.pipeline.Routes().AddRoute(std::move(method), std::move(path), std::move(handler),
                                         speed);
  return *this;
}

Server& Server::Get(std::string path, Handler handler, HandlerSpeed speed) {
  return AddRoute("GET", std::move(path), std::move(handler), speed);
}
Server& Server::Post(std::string path, Handler handler) {
  return AddRoute("POST", std::move(path), std::move(handler));
}
Server& Server::Put(std::string path, Handler handler) {
  return AddRoute("PUT", std::move(path), std::move(handler));
}
Server& Server::Patch(std::string path, Handler handler) {
  return AddRoute("PATCH", std::move(path), std::move(handler));
}
Server& Server::Delete(std::string path, Handler handler) {
  return AddRoute("DELETE", std::move(path), std::move(handler));
}

void Server::Start(const ServerOptions& options, const std::function<void()>& onListen) {
  Core& core = impl_->core;
  {
    std::lock_guard lock(core.mutex);
    if (core.started) throw ListenError("The server has already been started");
    core.started = true;
  }
  core.options = options;
  core.options.maxInProgress = std::max<std::size_t>(core.options.maxInProgress, 1);
  beast::error_code ec;
  const auto address = asio::ip::make_address_v4(options.address, ec);
  if (ec) throw ListenError("Invalid listening address " + options.address + ": " + ec.message());
  const tcp::endpoint endpoint(address, options.port);
  const std::string where = options.address + ":" + std::to_string(options.port);

  auto& acceptor = core.acceptor.emplace(core.ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) throw ListenError("Could not open socket: " + ec.message());
  acceptor.bind(endpoint, ec);
  if (ec) throw ListenError("Could not bind socket to " + where + ": " + ec.message());
  acceptor.listen(options.backlog, ec);
  if (ec) throw ListenError("Could not listen on " + where + ": " + ec.message());
  core.port = acceptor.local_endpoint().port();

  core.retryTimer.emplace(core.ioc);
  try {
    core.watcher.emplace();
  } catch (const std::exception& e) {
    throw ListenError(std::string("Could not start watching clients: ") + e.what());
  }
  core.workers.emplace(core.options.maxInProgress);
  core.AcceptNext();
  core.ioThread = std::thread([&core] {
    // A handler that throws ends run(), not the thread: serving goes on.
    for (;;) {
      try {
        core.ioc.run();
        return;
      } catch (...) {
      }
    }
  });
  if (onListen) onListen();
}

std::uint16_t Server::Port() const {
  return impl_->core.port;
}

void Server::Wait() {
  Core& core = impl_->core;
  std::unique_lock lock(core.mutex);
  core.changed.wait(lock, [&core] { return core.stopped; });
}

void Server::Stop() {
  Core& core = impl_->core;
  {
    std::lock_guard lock(core.mutex);
    if (!core.started || core.stopping) return;
    core.stopping = true;
  }
  core.ioc.stop();
  if (core.ioThread.joinable()) core.ioThread.join();
  beast::error_code ignored;
  if (core.acceptor) core.acceptor->close(ignored);
  // With the I/O stopped no new job is queued; let the running ones finish.
  while (core.busyJobs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (core.workers) core.workers->join();
  std::lock_guard lock(core.mutex);
  core.stopped = true;
  core.changed.notify_all();
}

}  // namespace bramble::http
