#pragma once
// The query server's routes and their handlers. Each service route takes the calling
// thread's query service, calls one operation of it, puts the answer on the wire and releases
// the service again, whatever happened.
#include "platform/http/Server.h"

namespace bramble {

class TBase {
 public:
  // Registers every route of the query server with the application. Called once, after the
  // stages are installed and before listening starts. To add a route: declare its handler
  // here as a static member and register it in Router.
  static void Router(http::Server& aApp);

  // GET "/": one-line HTML status page with the platform description and the local time.
  static void Status(http::Request& aReq, http::Response& aRes);
  // GET "/checkrequest": {"can_header","ide"} from the "x-request" header.
  static void CheckRequest(http::Request& aReq, http::Response& aRes);
  // POST "/testedb": the body is the database parameters; the answer is the status object.
  static void TesteDB(http::Request& aReq, http::Response& aRes);
  // POST "/select": the rows as a stream (binary dataset or JSON) with the status object in
  // "x-response"; "Error!" as text when the body fails validation.
  static void Select(http::Request& aReq, http::Response& aRes);
  // POST "/exec": "OK" with the status object in "x-response".
  static void Exec(http::Request& aReq, http::Response& aRes);
};

// The local date and time as "dd-mm-yyyy hh:nn:ss" (24-hour clock).
std::string LocalDateTimeText();

// The request body as UTF-8: converted from the character set that its content type names,
// taken as it is when that names none (or UTF-8).
std::string RequestBodyText(const http::Request& aReq);

}  // namespace bramble
