/*
 * Implements the two stream kinds that ServerStream hides: plain TCP over a beast::tcp_stream, and
 * TLS over an SSL stream layered on one. Reads and writes go straight to the kind's own stream
 * with the type-erased IoHandler, and the factories at the end pick the kind and record whether it
 * is TLS for IsTls.
 */
#include "platform/http/ServerStream.h"

#include <boost/beast/ssl.hpp>

namespace bramble::http {

namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

class PlainKind final : public ServerStream::Kind {
 public:
  explicit PlainKind(asio::ip::tcp::socket socket) : stream_(std::move(socket)) {}

  beast::tcp_stream& Tcp() override { return stream_; }
  void ReadSome(const MutableBuffers& buffers, IoHandler handler) override {
    stream_.async_read_some(buffers, std::move(handler));
  }
  void WriteSome(const ConstBuffers& buffers, IoHandler handler) override {
    stream_.async_write_some(buffers, std::move(handler));
  }
  void Handshake(IoHandler handler) override { Complete(std::move(handler)); }
  void Shutdown(IoHandler handler) override { Complete(std::move(handler)); }

 private:
  // Completes as an operation that had nothing to do: later, never inside the call.
  void Complete(IoHandler handler) {
    asio::post(stream_.get_executor(),
               [handler = std::move(handler)]() mutable { handler(beast::error_code(), 0); });
  }

  beast::tcp_stream stream_;
};

class TlsKind final : public ServerStream::Kind {
 public:
  TlsKind(asio::ip::tcp::socket socket, asio::ssl::context& context)
      : stream_(std::move(socket), context) {}

  // get_lowest_layer reaches the tcp_stream beneath the SSL layer, so Tcp() and the executor refer
  // to the underlying socket for both kinds alike.
  beast::tcp_stream& Tcp() override { return beast::get_lowest_layer(stream_); }
  void ReadSome(const MutableBuffers& buffers, IoHandler handler) override {
    stream_.async_read_some(buffers, std::move(handler));
  }
  void WriteSome(const ConstBuffers& buffers, IoHandler handler) override {
    stream_.async_write_some(buffers, std::move(handler));
  }
  void Handshake(IoHandler handler) override {
    // The SSL completion carries only an error; the lambda passes 0 bytes so the single IoHandler
    // type serves handshake and shutdown as well as reads and writes.
    stream_.async_handshake(
        asio::ssl::stream_base::server,
        [handler = std::move(handler)](beast::error_code ec) mutable { handler(ec, 0); });
  }
  void Shutdown(IoHandler handler) override {
    stream_.async_shutdown(
        [handler = std::move(handler)](beast::error_code ec) mutable { handler(ec, 0); });
  }

 private:
  beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

ServerStream ServerStream::Plain(asio::ip::tcp::socket socket) {
  // The flag passed here (false) and in Tls (true) is what IsTls reports.
  return ServerStream(std::make_unique<PlainKind>(std::move(socket)), false);
}

ServerStream ServerStream::Tls(asio::ip::tcp::socket socket, asio::ssl::context& context) {
  return ServerStream(std::make_unique<TlsKind>(std::move(socket), context), true);
}

}  // namespace bramble::http
