#pragma once
// What happens to a request once it has been read: the stages in the order in which they were
// installed, then the route table. A stage may answer and stop the request by not calling
// `next`, or call `next` and then work on the response the later stages and the handler built.
#include <functional>
#include <string>
#include <vector>

#include "platform/http/Request.h"
#include "platform/http/Response.h"

namespace bramble::http {

// The body of the 500 answer to any failure inside a stage or handler: it never carries an
// internal message or path.
inline constexpr const char* kInternalErrorText = "Internal Application Error";

using Handler = std::function<void(Request&, Response&)>;
using Next = std::function<void()>;
using Stage = std::function<void(Request&, Response&, const Next& next)>;

// How a route's handler may be run. An Immediate handler answers from memory at once, never
// waiting for a file, a database or a lock held for long: when its request came whole with its
// head, the server may run it (with the stages) on its I/O thread instead of handing it to a
// worker thread.
enum class HandlerSpeed { MayBlock, Immediate };

// Route table: path and method to handler. Paths match exactly; methods are compared as sent.
class Router {
 public:
  // Registers a handler; a later registration of the same path and method replaces it.
  void AddRoute(std::string method, std::string path, Handler handler,
                HandlerSpeed speed = HandlerSpeed::MayBlock);
  // True when the request line's method and target, as sent, name an Immediate route exactly
  // (a target with a query or escapes never does).
  bool Immediate(std::string_view method, std::string_view target) const;
  // Runs the matching handler, or answers 404 "Not Found" for an unknown path and
  // 405 "Method Not Allowed" for a known path with another method.
  void Dispatch(Request& request, Response& response) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
    HandlerSpeed speed;
  };
  std::vector<Route> routes_;
};

// Head stages run on the request head alone, before its body has been read, and always before
// the other stages; they decide whether the body is worth reading at all (authentication), so
// they can only answer or pass, not work on the response after the later stages.
class Pipeline {
 public:
  void UseOnHead(Stage stage);
  void Use(Stage stage);
  Router& Routes() { return router_; }
  // Runs the head stages on a request whose body has not been read yet. True when every one
  // of them let it through; false when one answered (the response holds its answer).
  bool HandleHead(Request& request, Response& response) const;
  // Runs the other stages and the route, once the body has been read.
  // An error that escapes a stage or handler while the status is below 400 becomes 500
  // kInternalErrorText; with a status of 400 or above the response built so far is kept.
  void Handle(Request& request, Response& response) const;

 private:
  void Run(const std::vector<Stage>& stages, std::size_t index, Request& request,
           Response& response, const Next& last) const;

  std::vector<Stage> headStages_;
  std::vector<Stage> stages_;
  Router router_;
};

}  // namespace bramble::http
