// A minimal HTTP responder on Boost.Beast: one I/O thread, every connection read
// asynchronously, a fixed short page answered with "Connection: close", no stages, no routes,
// no workers. What it reaches is the floor the query server's own request path is measured
// against.
//   bench_http_floor PORT
#include "platform/http/BeastInclude.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}

  void Start() {
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->Answer();
                     });
  }

 private:
  void Answer() {
    response_.result(http::status::ok);
    response_.version(11);
    response_.set(http::field::content_type, "text/html");
    response_.body() = "<h2>ok</h2>";
    response_.keep_alive(false);
    response_.prepare_payload();
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

void Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<Session>(std::move(socket))->Start();
    Accept(acceptor);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  try {
    asio::io_context ioc{1};
    tcp::acceptor acceptor(
        ioc, tcp::endpoint(tcp::v4(), static_cast<unsigned short>(std::atoi(argv[1]))));
    Accept(acceptor);
    std::printf("listening\n");
    std::fflush(stdout);
    ioc.run();
  } catch (const std::exception& e) {  // a port in use, for one
    std::fprintf(stderr, "bench_http_floor: %s\n", e.what());
    return 1;
  }
}
