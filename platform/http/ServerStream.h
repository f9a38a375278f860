#pragma once
// A server connection's byte stream, plain TCP or TLS over TCP, behind one type. The HTTP reads
// and writes of a connection are templates over the stream and over every completion handler;
// over this type they are compiled once for both kinds, and the two kinds' own stream code once
// each, with a single handler type (ServerStream.cpp).
#include "platform/http/BeastInclude.h"

#include <boost/asio/ssl/context.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace bramble::http {

// A completion handler of a read or a write, whatever its type; called at most once.
class IoHandler {
 public:
  template <class Handler,
            class = std::enable_if_t<!std::is_same_v<std::decay_t<Handler>, IoHandler>>>
  explicit IoHandler(Handler&& handler)
      : impl_(std::make_unique<Holder<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  void operator()(boost::beast::error_code ec, std::size_t bytes) {
    // The handler may start the next operation, which moves it on; this holder goes after.
    const std::unique_ptr<Base> impl = std::move(impl_);
    impl->Call(ec, bytes);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(boost::beast::error_code ec, std::size_t bytes) = 0;
  };
  template <class Handler>
  struct Holder final : Base {
    explicit Holder(Handler h) : handler(std::move(h)) {}
    void Call(boost::beast::error_code ec, std::size_t bytes) override {
      std::move(handler)(ec, bytes);
    }
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

// The first buffers of a buffer sequence (at most kMaxBuffers): a read or write of some bytes
// may move fewer than the whole sequence, so the rest waits for the caller's next call.
template <class Buffer>
class BufferList {
 public:
  static constexpr std::size_t kMaxBuffers = 32;

  template <class Sequence>
  explicit BufferList(const Sequence& sequence) {
    const auto end = boost::asio::buffer_sequence_end(sequence);
    for (auto it = boost::asio::buffer_sequence_begin(sequence); it != end && count_ < kMaxBuffers;
         ++it) {
      items_[count_++] = Buffer(*it);
    }
  }

  const Buffer* begin() const { return items_.data(); }
  const Buffer* end() const { return items_.data() + count_; }

 private:
  std::array<Buffer, kMaxBuffers> items_{};
  std::size_t count_ = 0;
};

using MutableBuffers = BufferList<boost::asio::mutable_buffer>;
using ConstBuffers = BufferList<boost::asio::const_buffer>;

class ServerStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  // The kinds' own code, in ServerStream.cpp.
  class Kind {
   public:
    virtual ~Kind() = default;
    virtual boost::beast::tcp_stream& Tcp() = 0;
    virtual void ReadSome(const MutableBuffers& buffers, IoHandler handler) = 0;
    virtual void WriteSome(const ConstBuffers& buffers, IoHandler handler) = 0;
    // TLS only: the server's handshake, and the close_notify at the end (plain: no-ops that
    // complete at once).
    virtual void Handshake(IoHandler handler) = 0;
    virtual void Shutdown(IoHandler handler) = 0;
  };

  static ServerStream Plain(boost::asio::ip::tcp::socket socket);
  static ServerStream Tls(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);

  bool IsTls() const { return tls_; }
  boost::beast::tcp_stream& Tcp() { return kind_->Tcp(); }
  executor_type get_executor() { return kind_->Tcp().get_executor(); }

  // The stream operations the HTTP reads and writes call.
  template <class MutableBufferSequence, class Handler>
  void async_read_some(const MutableBufferSequence& buffers, Handler&& handler) {
    kind_->ReadSome(MutableBuffers(buffers), IoHandler(std::forward<Handler>(handler)));
  }
  template <class ConstBufferSequence, class Handler>
  void async_write_some(const ConstBufferSequence& buffers, Handler&& handler) {
    kind_->WriteSome(ConstBuffers(buffers), IoHandler(std::forward<Handler>(handler)));
  }

  template <class Handler>
  void AsyncHandshake(Handler&& handler) {
    kind_->Handshake(IoHandler(std::forward<Handler>(handler)));
  }
  template <class Handler>
  void AsyncShutdown(Handler&& handler) {
    kind_->Shutdown(IoHandler(std::forward<Handler>(handler)));
  }

 private:
  ServerStream(std::unique_ptr<Kind> kind, bool tls) : kind_(std::move(kind)), tls_(tls) {}

  std::unique_ptr<Kind> kind_;
  bool tls_;
};

}  // namespace bramble::http
