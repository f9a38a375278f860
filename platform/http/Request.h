#pragma once
// One HTTP request as the stages and route handlers see it.
#include <memory>
#include <string>
#include <utility>

#include "platform/core/CancelSignal.h"
#include "platform/http/Headers.h"

namespace bramble::http {

class Request {
 public:
  // `target` is the request line's target ("/path?query"); the path and the query parameters
  // are taken from it with their percent escapes decoded.
  Request(std::string method, std::string target, Fields headers, std::string body);

  // The method as sent, e.g. "GET".
  const std::string& Method() const { return method_; }
  const std::string& Target() const { return target_; }
  // The decoded path without the query; an empty path reads as "/".
  const std::string& Path() const { return path_; }

  // A header's value, or an empty text when the request has none.
  std::string Header(std::string_view name) const { return headers_.Get(name); }
  const Fields& Headers() const { return headers_; }
  std::string ContentType() const { return headers_.Get("Content-Type"); }

  // A query-string parameter's decoded value ("+" reads as a blank), or an empty text.
  std::string Query(std::string_view name) const { return query_.Get(name); }
  bool HasQuery(std::string_view name) const { return query_.Has(name); }
  const Fields& QueryParams() const { return query_; }

  // The raw request body.
  const std::string& Body() const { return body_; }
  // Sets the body once it has been read (the head stages see the request without it).
  void SetBody(std::string body) { body_ = std::move(body); }

  // Fires, on another thread, when the client goes away (closes or resets its connection)
  // while the request is being handled: a handler hooks to it whatever stops its work early,
  // since nobody will read the answer. It never fires for a client that stays connected.
  CancelSignal& ClientGone() const { return *clientGone_; }
  std::shared_ptr<CancelSignal> ClientGoneSignal() const { return clientGone_; }

  // The user whose credentials a stage accepted (empty until then); reported in the request's
  // record, never used to decide anything.
  const std::string& User() const { return user_; }
  void SetUser(std::string user) { user_ = std::move(user); }

 private:
  std::shared_ptr<CancelSignal> clientGone_ = std::make_shared<CancelSignal>();
  std::string method_;
  std::string target_;
  std::string path_;
  Fields headers_;
  Fields query_;
  std::string body_;
  std::string user_;
};

// Decodes %XX escapes; when `plusIsBlank` is set a "+" becomes a blank. A "%" that is not
// followed by two hexadecimal digits is kept as it is.
std::string PercentDecode(std::string_view text, bool plusIsBlank);

}  // namespace bramble::http
