#include "platform/http/Server.h"

#include "platform/http/BeastInclude.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/ClientWatcher.h"
#include "platform/http/RequestHead.h"
#include "platform/http/ServerStream.h"
#include "platform/http/TlsContext.h"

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
// The progress a body being received or an answer being sent must make within each window of
// the body or write timeout (or reach its end); otherwise the connection is closed.
constexpr std::size_t kProgressBytes = 64u << 10;
// A chunked body is charged to the body budget as it grows, in steps of a 256th of the
// budget within these bounds, so that many stalled ones are needed to fill it.
constexpr std::size_t kMinBodyChargeStep = 64u << 10;
constexpr std::size_t kMaxBodyChargeStep = 1u << 20;
// Longest answer header value sent. Beast refuses values near 64 KiB by throwing; an answer
// with a longer value is replaced by the 500 internal error answer rather than lost.
constexpr std::size_t kMaxHeaderValue = 32u << 10;
// A connection waiting for its head is evicted only after this long: a burst of clients whose
// requests are on their way must not push each other out before their heads are read.
constexpr std::chrono::milliseconds kEvictionGrace{100};
// How long the end of a TLS connection waits for the client to answer the server's
// close_notify before the socket is closed anyway.
constexpr std::chrono::milliseconds kTlsShutdownTime{500};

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

class Connection;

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
  // Set once a drain has begun: no new request is taken on.
  std::atomic<bool> draining{false};
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;   // guarded by mutex
  bool stopping = false;  // guarded by mutex
  bool stopped = false;   // guarded by mutex

  // Declared before the context: connections end their watches as they are destroyed.
  std::optional<ClientWatcher> watcher;
  // Connections whose request head is not complete yet, oldest first, with the time they
  // were accepted; the first one is closed when a new connection would exceed the cap. Used
  // on the I/O thread only.
  std::list<std::pair<Connection*, std::chrono::steady_clock::time_point>> awaitingHead;
  // Set when the server speaks HTTPS only. Outlives the connections, whose TLS state uses it.
  std::optional<asio::ssl::context> tls;
  // The client-gone signal of every request whose handler is running, so that a drain past
  // its limit can tell them all to stop. Once cutOff is set, a handler that starts is told at
  // once.
  std::mutex handlingMutex;
  std::unordered_map<const void*, std::shared_ptr<CancelSignal>> handling;  // handlingMutex
  bool cutOff = false;                                                      // handlingMutex
  // Declared after what the connections use: destroying the context destroys the connections
  // still waiting in it, and they release their slots and counts as they go (Stop does so).
  std::optional<asio::io_context> ioc{std::in_place, 1};
  // Keeps the I/O thread running while nothing is pending on it: once a drain has closed the
  // acceptor, a handler on a worker may be the only work left, and its answer is handed to
  // the I/O thread afterwards.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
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

  std::size_t BodyChargeStep() const {
    return std::clamp(options.bodyBudget / 256, kMinBodyChargeStep, kMaxBodyChargeStep);
  }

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

  void BeginHandling(const void* key, std::shared_ptr<CancelSignal> signal) {
    std::lock_guard lock(handlingMutex);
    if (cutOff) signal->Fire();
    handling.emplace(key, std::move(signal));
  }

  void EndHandling(const void* key) {
    std::lock_guard lock(handlingMutex);
    handling.erase(key);
  }

  // Fires the client-gone signal of every handler running now or starting from now on.
  void CutOff() {
    std::lock_guard lock(handlingMutex);
    cutOff = true;
    for (const auto& entry : handling) entry.second->Fire();
  }

  bool AnyHandling() {
    std::lock_guard lock(handlingMutex);
    return !handling.empty();
  }

  void Report(const RequestRecord& record) noexcept {
    if (!options.onRequestDone) return;
    try {
      options.onRequestDone(record);
    } catch (...) {
    }
  }

  void AcceptNext();
  void OnAccept(beast::error_code ec, tcp::socket socket);
  bool EvictOldestAwaitingHead();
  void StopAccepting();
};

// One connection from accept to close, in these states (the thread named owns the socket):
//   AwaitingHead  I/O thread. The head is being read; the connection may be evicted for a
//                 newer one when the connections are at their cap.
//   Admitted      I/O thread. The head is complete and well formed; the head stages (the
//                 credential check, cached per settings file version) decide on it here, so
//                 a request they refuse never takes a slot, a worker or body budget.
//   ReadingBody   I/O thread. Authenticated and holding a slot; the body arrives in pieces,
//                 each window of the body timeout bringing kProgressBytes or the end.
//   Handling      A worker (or the I/O thread for an Immediate route). The other stages and
//                 the route run; the I/O thread has nothing pending on the socket.
//   Writing       The I/O thread, or first the thread that built an answer held in memory,
//                 for as long as the socket takes it without waiting. The slot is free: what
//                 is left is the peer's reading, which must make progress as a body must.
//   Closing       I/O thread. The answer is out; unread bytes are drained briefly, then the
//                 socket is closed.
// Hand-overs between the I/O thread and a worker are posts, so the steps never overlap.
// The stream is plain TCP or TLS over it. Over TLS the handshake comes first, within the
// head's deadline and counted as awaiting the head; an answer is written by the I/O thread
// only; and the end of the answer is followed by the TLS close_notify.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class State { AwaitingHead, Admitted, ReadingBody, Handling, Writing, Closing };

  Connection(Core& core, ServerStream stream) : core_(core), stream_(std::move(stream)) {
    ++core_.openConnections;
    record_.accepted = std::chrono::system_clock::now();
    beast::error_code ec;
    const auto peer = Socket().remote_endpoint(ec);
    if (!ec) record_.peer = peer.address().to_string();
  }

  ~Connection() {
    LeaveHeadQueue();
    core_.watcher->Unwatch(watchId_);  // before the socket closes
    ReleaseBodyCharge();
    LeaveSlot();
    if (headSeen_) {
      record_.duration = (ended_ ? *ended_ : std::chrono::steady_clock::now()) - acceptedAt_;
      core_.Report(record_);
    }
    --core_.openConnections;
  }

  void Start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_.options.headerLimit));
    parser_->body_limit(core_.options.bodyLimit);
    queuedAt_ = core_.awaitingHead.insert(core_.awaitingHead.end(),
                                          {this, std::chrono::steady_clock::now()});
    queued_ = true;
    // The deadline counts from the accept and covers the TLS handshake too.
    Tcp().expires_after(core_.options.headerTimeout);
    if (stream_.IsTls()) {
      stream_.AsyncHandshake([self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->ReadHead();
      });
    } else {
      ReadHead();
    }
  }

  // I/O thread: closes a connection still waiting for its head to make room for a new one.
  // Its pending read then ends with an error and the connection goes.
  void Evict() {
    queued_ = false;  // already taken off the list by the caller
    Close();
  }

 private:
  beast::tcp_stream& Tcp() { return stream_.Tcp(); }
  tcp::socket& Socket() { return Tcp().socket(); }

  void ReadHead() {
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               self->record_.bytesIn += n;
                               self->OnHead(ec);
                             });
  }

  void LeaveHeadQueue() {
    if (!queued_) return;
    queued_ = false;
    core_.awaitingHead.erase(queuedAt_);
  }

  void OnHead(beast::error_code ec) {
    LeaveHeadQueue();
    if (ec) {
      AnswerReadError(ec);
      return;
    }
    state_ = State::Admitted;
    const auto& head = parser_->get();
    const unsigned version = head.version() >= 11 ? 11 : 10;
    const std::string_view method(head.method_string().data(), head.method_string().size());
    const std::string_view target(head.target().data(), head.target().size());
    headSeen_ = true;
    record_.method = method;
    record_.target = target;
    // A drain has begun: the request is not taken on (the record shows it without an answer).
    if (core_.draining) return Close();
    if (const int status = CheckRequestHead(version, target, FieldsOf(head))) {
      Answer(status, status == 501 ? "Not Implemented" : "Bad Request");
      return;
    }
    BuildRequest();
    if (!core_.pipeline.HandleHead(*request_, response_)) {
      SendResponse();
      return;
    }
    if (core_.pipeline.Routes().Immediate(method, target)) {
      // Answered from memory here, without a slot or a hand-over, and without waiting for a
      // body the request may have declared (its route reads none). What it throws drops the
      // connection, as on a worker.
      try {
        RunRest();
      } catch (...) {
      }
      return;
    }
    if (!core_.TryEnter()) {
      Answer(500, kTooManyRequestsText, Refusal::TooManyRequests);
      return;
    }
    inProgress_ = true;
    if (parser_->is_done()) {
      HandOver();
    } else {
      ReadBody();
    }
  }

  void BuildRequest() {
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
      watchId_ = core_.watcher->Watch(Socket().native_handle(), clientGone_, stream_.IsTls());
    });
  }

  void HandOver() {
    state_ = State::Handling;
    core_.Work([self = shared_from_this()] { self->RunRest(); });
  }

  void ReadBody() {
    const auto length = parser_->content_length();
    // A chunked body is charged as it grows (see ChargeGrowingBody), so a few stalled ones
    // cannot hold the whole budget.
    const std::size_t charge = length ? static_cast<std::size_t>(*length)
                                      : std::min(core_.BodyChargeStep(), core_.options.bodyLimit);
    if (!core_.ReserveBody(charge)) {
      Answer(503, kBodyBudgetText, Refusal::BodyBudget);
      return;
    }
    bodyCharged_ = charge;
    const auto expect = parser_->get()[bhttp::field::expect];
    if (EqualsIgnoringCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
      interim_.emplace(bhttp::status::continue_, 11);
      Tcp().expires_after(core_.options.writeTimeout);
      bhttp::async_write(stream_, *interim_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                           self->record_.bytesOut += n;
                           if (ec) return self->Close();
                           self->ReadBodyNow();
                         });
      return;
    }
    ReadBodyNow();
  }

  void ReadBodyNow() {
    state_ = State::ReadingBody;
    StartWindow(core_.options.bodyTimeout);
    ReadBodySome();
  }

  void ReadBodySome() {
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                             self->record_.bytesIn += n;
                             self->OnBodyPiece(ec, n);
                           });
  }

  void OnBodyPiece(beast::error_code ec, std::size_t bytes) {
    if (ec) return AnswerReadError(ec);
    if (!ChargeGrowingBody()) return Answer(503, kBodyBudgetText, Refusal::BodyBudget);
    if (parser_->is_done()) return HandOver();
    Advance(bytes, core_.options.bodyTimeout);
    ReadBodySome();
  }

  // Keeps the charge of a chunked body about one step ahead of what has arrived. False
  // when the budget cannot take the next step.
  bool ChargeGrowingBody() {
    if (parser_->content_length()) return true;
    const std::size_t received = parser_->get().body().size();
    const std::size_t step = core_.BodyChargeStep();
    if (received + step / 2 < bodyCharged_) return true;
    const std::size_t wanted = std::min(received + step, core_.options.bodyLimit);
    if (wanted <= bodyCharged_) return true;
    if (!core_.ReserveBody(wanted - bodyCharged_)) return false;
    bodyCharged_ = wanted;
    return true;
  }

  void ReleaseBodyCharge() {
    if (!bodyCharged_) return;
    core_.ReleaseBody(bodyCharged_);
    bodyCharged_ = 0;
  }

  // The deadline for the next kProgressBytes is `window` from now.
  void StartWindow(std::chrono::milliseconds window) {
    windowBytes_ = 0;
    Tcp().expires_after(window);
  }

  // Counts progress; once a window's worth has moved, the next window starts.
  void Advance(std::size_t bytes, std::chrono::milliseconds window) {
    windowBytes_ += bytes;
    if (windowBytes_ >= kProgressBytes) StartWindow(window);
  }

  // Worker (or the I/O thread, for an Immediate route): the other stages and the route, with
  // the body in place. A body that was not waited for (Immediate routes) reads as empty.
  void RunRest() {
    state_ = State::Handling;
    requestRead_ = parser_->is_done();
    request_->SetBody(requestRead_ ? std::move(parser_->get().body()) : std::string());
    {
      core_.BeginHandling(this, clientGone_);
      struct Ended {
        Core& core;
        const void* key;
        ~Ended() { core.EndHandling(key); }
      } ended{core_, this};
      core_.pipeline.Handle(*request_, response_);
    }
    record_.user = request_->User();
    request_.reset();
    parser_.reset();
    ReleaseBodyCharge();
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
    // A TLS record cannot be written half by this thread and half by the I/O thread.
    if (stream_.IsTls()) return false;
    if (buffer_.size() != 0) return false;
    BoundHeaders();
    NoteAnswer();
    if (response_.HasStream()) {
      if (!PrepareSmallStream()) return false;
    } else {
      PrepareText();
    }
    // The work is done and the answer is in memory: the slot is free before the answer goes
    // out, so a client that sends its next request the moment it has read this answer never
    // finds it still taken.
    state_ = State::Writing;
    LeaveSlot();
    beast::error_code ec;
    Socket().non_blocking(true, ec);
    while (!ec && !textSerializer_->is_done()) {
      record_.bytesOut += bhttp::write_some(Socket(), *textSerializer_, ec);
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      OnIoThread(&Connection::WriteRest);  // the rest waits for the socket there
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
      // A declared length beyond the limit ends the head's read: its request line was read.
      if (!headSeen_ && parser_) {
        record_.method = std::string(parser_->get().method_string());
        record_.target = std::string(parser_->get().target());
      }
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

  // The server's own answer to a request head it read (whole, or as far as it could).
  void Answer(int status, const char* text, Refusal refusal = Refusal::None) {
    headSeen_ = true;
    record_.refusal = refusal;
    response_ = Response();
    response_.Status(status).ContentType("text/plain").Send(text);
    SendResponse();
  }

  static unsigned StatusCode(const Response& response) {
    const int status = response.Status();
    return status >= 100 && status <= 999 ? static_cast<unsigned>(status) : 500u;
  }

  // An answer with a header value too long to send becomes the internal error answer: the
  // client gets a clear failure instead of a connection closed without a reply.
  void BoundHeaders() {
    for (const auto& entry : response_.Headers().Entries()) {
      if (entry.first.size() + entry.second.size() > kMaxHeaderValue) {
        response_ = Response();
        response_.Status(500).ContentType("text/plain").Send(kInternalErrorText);
        return;
      }
    }
  }

  // The answer as it is about to go out, for the request's record.
  void NoteAnswer() {
    record_.status = static_cast<int>(StatusCode(response_));
    record_.answerHeaders = response_.Headers();
    if (request_) record_.user = request_->User();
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

  // I/O thread: sends the answer the response holds. The work for it is done, so the slot is
  // given back now: from here on only the peer's reading holds the connection.
  void SendResponse() {
    state_ = State::Writing;
    LeaveSlot();
    BoundHeaders();
    NoteAnswer();
    const unsigned code = StatusCode(response_);
    std::istream* stream = response_.Stream();
    if (!stream) {
      PrepareText();
      WriteRest();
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
    StartWindow(core_.options.writeTimeout);
    bhttp::async_write_header(stream_, *streamSerializer_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                self->record_.bytesOut += n;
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

  // I/O thread: the rest of a text answer, its first window starting now.
  void WriteRest() {
    StartWindow(core_.options.writeTimeout);
    WriteText();
  }

  // Writes in pieces; each window of the write timeout must see kProgressBytes go out (or the
  // end), so a slow reader that keeps reading is served while one that stalls is cut off.
  void WriteText() {
    if (textSerializer_->is_done()) return Finish(true);
    bhttp::async_write_some(stream_, *textSerializer_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->record_.bytesOut += n;
                              if (ec) return self->Close();
                              self->Advance(n, self->core_.options.writeTimeout);
                              self->WriteText();
                            });
  }

  // Each piece is kProgressBytes at most, so a piece per window is the progress asked for.
  void WriteStreamChunk() {
    if (streamLeft_ == 0) return Finish(true);
    chunk_.resize(std::min(kStreamChunk, streamLeft_));
    const auto got = response_.Stream()->rdbuf()->sgetn(
        chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    if (got <= 0) return Close();  // the stream ended before its announced length
    streamLeft_ -= static_cast<std::size_t>(got);
    StartWindow(core_.options.writeTimeout);
    asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(got)),
                      [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                        self->record_.bytesOut += n;
                        if (ec) return self->Close();
                        self->WriteStreamChunk();
                      });
  }

  // The answer is out: the request no longer counts as in progress. Runs on the I/O thread,
  // or on the worker that wrote the answer directly.
  void Finish(bool onIoThread) {
    state_ = State::Closing;
    ended_ = std::chrono::steady_clock::now();
    response_ = Response();
    textSerializer_.reset();
    text_.reset();
    LeaveSlot();
    ReleaseBodyCharge();
    if (stream_.IsTls()) {
      // Over TLS only the I/O thread writes, so this is the I/O thread.
      return EndTls();
    }
    CloseOrLinger(onIoThread);
  }

  // I/O thread: tells the client the TLS session ends (close_notify), waiting briefly for its
  // own, then ends the connection as plain HTTP does.
  void EndTls() {
    Tcp().expires_after(kTlsShutdownTime);
    stream_.AsyncShutdown(
        [self = shared_from_this()](beast::error_code, std::size_t) { self->CloseOrLinger(true); });
  }

  void CloseOrLinger(bool onIoThread) {
    // A request read whole with nothing after it: closing cannot reset the connection, so
    // no lingering is needed.
    beast::error_code ec;
    const bool readWhole =
        requestRead_ && buffer_.size() == 0 && Socket().available(ec) == 0 && !ec;
    if (readWhole) {
      Socket().shutdown(tcp::socket::shutdown_send, ec);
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
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    Tcp().expires_after(kLingerTime);
    chunk_.resize(kLingerChunk);
    DrainSome();
  }

  void DrainSome() {
    Tcp().async_read_some(asio::buffer(chunk_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ >= kLingerBytes) return self->Close();
                            self->DrainSome();
                          });
  }

  void Close() {
    state_ = State::Closing;
    if (!ended_) ended_ = std::chrono::steady_clock::now();
    beast::error_code ignored;
    Socket().close(ignored);
  }

  Core& core_;
  ServerStream stream_;
  beast::flat_buffer buffer_;
  State state_ = State::AwaitingHead;
  decltype(Core::awaitingHead)::iterator queuedAt_;  // on core_.awaitingHead while queued_
  bool queued_ = false;
  std::optional<RequestParser> parser_;                        // AwaitingHead to Handling
  std::optional<Request> request_;                             // Admitted to Handling
  Response response_;                                          // Admitted to Writing
  std::optional<bhttp::response<bhttp::empty_body>> interim_;  // "100 Continue"
  std::optional<StringResponse> text_;                         // Writing, answers in memory
  std::optional<bhttp::response_serializer<bhttp::string_body>> textSerializer_;
  std::optional<bhttp::response<bhttp::empty_body>> streamHead_;  // Writing, stream bodies
  std::optional<bhttp::response_serializer<bhttp::empty_body>> streamSerializer_;
  std::vector<char> chunk_;
  std::size_t streamLeft_ = 0;
  std::size_t windowBytes_ = 0;  // progress within the current body or write window
  std::size_t drained_ = 0;
  std::size_t bodyCharged_ = 0;  // taken from the body budget
  std::shared_ptr<CancelSignal> clientGone_;
  std::uint64_t watchId_ = 0;  // watched while a handler that hooked clientGone_ runs
  bool inProgress_ = false;    // holds one of the slots (ReadingBody and Handling)
  bool requestRead_ = false;   // the whole request was read (head and body)
  // What is reported when the connection goes, for a connection that sent a request head.
  RequestRecord record_;
  bool headSeen_ = false;
  const std::chrono::steady_clock::time_point acceptedAt_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ended_;  // the last byte out, or the close
};

bool Core::EvictOldestAwaitingHead() {
  if (awaitingHead.empty()) return false;
  const auto [oldest, since] = awaitingHead.front();
  if (std::chrono::steady_clock::now() - since < kEvictionGrace) return false;
  awaitingHead.pop_front();
  oldest->Evict();
  return true;
}

// I/O thread: the start of a drain. Stops accepting and closes every connection that has
// not sent a complete request head.
void Core::StopAccepting() {
  beast::error_code ignored;
  acceptor->close(ignored);
  retryTimer->cancel();
  while (!awaitingHead.empty()) {
    Connection* connection = awaitingHead.front().first;
    awaitingHead.pop_front();
    connection->Evict();
  }
}

void Core::AcceptNext() {
  // One thread runs the context, so a connection's handlers never overlap without a strand.
  acceptor->async_accept(
      *ioc, [this](beast::error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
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
    // At the cap, the connection that has waited longest for its head makes room: idle
    // sockets, however many, cannot keep a fresh client out. The evicted one is counted
    // until its pending read has ended, so the count may pass the cap for a moment.
    if (openConnections < options.maxConnections || EvictOldestAwaitingHead()) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto stream =
          tls ? ServerStream::Tls(std::move(socket), *tls) : ServerStream::Plain(std::move(socket));
      std::make_shared<Connection>(*this, std::move(stream))->Start();
    }
    // Otherwise (every connection is past its head) the socket is closed as it goes out of
    // scope.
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
  if (options.tls) core.tls.emplace(MakeServerTlsContext(*options.tls));
  beast::error_code ec;
  const auto address = asio::ip::make_address_v4(options.address, ec);
  if (ec) throw ListenError("Invalid listening address " + options.address + ": " + ec.message());
  const tcp::endpoint endpoint(address, options.port);
  const std::string where = options.address + ":" + std::to_string(options.port);

  auto& acceptor = core.acceptor.emplace(*core.ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) throw ListenError("Could not open socket: " + ec.message());
  acceptor.bind(endpoint, ec);
  if (ec) throw ListenError("Could not bind socket to " + where + ": " + ec.message());
  acceptor.listen(options.backlog, ec);
  if (ec) throw ListenError("Could not listen on " + where + ": " + ec.message());
  core.port = acceptor.local_endpoint().port();

  core.retryTimer.emplace(*core.ioc);
  try {
    core.watcher.emplace();
  } catch (const std::exception& e) {
    throw ListenError(std::string("Could not start watching clients: ") + e.what());
  }
  core.workers.emplace(core.options.maxInProgress);
  core.keepRunning.emplace(core.ioc->get_executor());
  core.AcceptNext();
  core.ioThread = std::thread([&core] {
    // A handler that throws ends run(), not the thread: serving goes on.
    for (;;) {
      try {
        core.ioc->run();
        return;
      } catch (...) {
      }
    }
  });
  if (onListen) onListen();
}

bool Server::Drain(std::chrono::milliseconds limit) {
  Core& core = impl_->core;
  {
    std::lock_guard lock(core.mutex);
    if (!core.started || core.stopping || core.draining) return true;
    core.draining = true;
    // Under the lock: a Stop on another thread cannot end the context meanwhile.
    asio::post(*core.ioc, [&core] { core.StopAccepting(); });
  }
  // Every connection left has a request in progress or an answer going out (or is closing
  // after it): the drain is over when the last one has gone.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  constexpr auto kPoll = std::chrono::milliseconds(5);
  bool finished = core.openConnections == 0;
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    finished = core.openConnections == 0;
  }
  if (!finished) {
    core.CutOff();
    while (core.AnyHandling()) std::this_thread::sleep_for(kPoll);
  }
  Stop();
  return finished;
}

ServerLoad Server::Load() const {
  const Core& core = impl_->core;
  return {core.inProgress.load(), core.openConnections.load(), core.bodyBytes.load()};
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
  core.ioc->stop();
  if (core.ioThread.joinable()) core.ioThread.join();
  beast::error_code ignored;
  if (core.acceptor) core.acceptor->close(ignored);
  // With the I/O stopped no new job is queued; let the running ones finish.
  while (core.busyJobs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (core.workers) core.workers->join();
  // The connections still open go now, so their records are reported before Stop returns.
  core.retryTimer.reset();
  core.acceptor.reset();
  core.keepRunning.reset();
  core.ioc.reset();
  std::lock_guard lock(core.mutex);
  core.stopped = true;
  core.changed.notify_all();
}

}  // namespace bramble::http
