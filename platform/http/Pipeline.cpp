/*
 * Holds the route table and the stage chain that run a request once its head, and later its body,
 * has been read. Router keeps its routes in a vector searched in order, and Dispatch calls the
 * first route whose path and method both match. Pipeline::Run calls each stage with a `next` that
 * runs the stage after it, and after the last stage it runs a final callback. HandleHead uses that
 * callback to note that every head stage passed. Handle uses it to dispatch the route. Both turn
 * an escaping exception into a 500 unless an error status is already set.
 */
#include "platform/http/Pipeline.h"

namespace bramble::http {

namespace {
constexpr const char* kTextPlain = "text/plain";
}

// A repeated path and method replaces the handler and speed in place, so the route keeps its first
// position and the vector never holds duplicates.
void Router::AddRoute(std::string method, std::string path, Handler handler,
                      HandlerSpeed speed) {
  for (auto& route : routes_) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      route.speed = speed;
      return;
    }
  }
  routes_.push_back(Route{std::move(method), std::move(path), std::move(handler), speed});
}

// The raw target is compared, so a route "/a" never matches "/a?x=1".
bool Router::Immediate(std::string_view method, std::string_view target) const {
  for (const auto& route : routes_) {
    if (route.path == target && route.method == method)
      return route.speed == HandlerSpeed::Immediate;
  }
  return false;
}

void Router::Dispatch(Request& request, Response& response) const {
  // Any route with the same path makes an unmatched method a 405 rather than a 404.
  bool pathKnown = false;
  for (const auto& route : routes_) {
    if (route.path != request.Path()) continue;
    pathKnown = true;
    if (route.method == request.Method()) {
      route.handler(request, response);
      return;
    }
  }
  if (pathKnown) {
    response.Status(405).ContentType(kTextPlain).Send("Method Not Allowed");
  } else {
    response.Status(404).ContentType(kTextPlain).Send("Not Found");
  }
}

void Pipeline::UseOnHead(Stage stage) {
  headStages_.push_back(std::move(stage));
}

void Pipeline::Use(Stage stage) {
  stages_.push_back(std::move(stage));
}

void Pipeline::Run(const std::vector<Stage>& stages, std::size_t index, Request& request,
                   Response& response, const Next& last) const {
  // Past the last stage `last` runs; with no stages it runs at once.
  if (index == stages.size()) {
    last();
    return;
  }
  // For two stages that both call next, the order is stage 0, then stage 1, then `last`, and each
  // stage resumes after its next returns. A stage that never calls next ends the chain there.
  stages[index](request, response,
                [&, index] { Run(stages, index + 1, request, response, last); });
}

namespace {
void AnswerFailure(Response& response) {
  // An error answer a stage already set, such as a 401, is kept as it was built.
  if (response.Status() < 400) {
    response.Status(500).ContentType(kTextPlain).Send(kInternalErrorText);
  }
}
}  // namespace

bool Pipeline::HandleHead(Request& request, Response& response) const {
  bool passed = false;
  try {
    // `passed` is set only when the chain reaches its end, that is, when every head stage called
    // next.
    Run(headStages_, 0, request, response, [&passed] { passed = true; });
  } catch (...) {
    AnswerFailure(response);
    return false;
  }
  return passed;
}

void Pipeline::Handle(Request& request, Response& response) const {
  try {
    Run(stages_, 0, request, response, [&] { router_.Dispatch(request, response); });
  } catch (...) {
    AnswerFailure(response);
  }
}

}  // namespace bramble::http
