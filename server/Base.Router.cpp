#include "server/Base.Router.h"

#include <ctime>

#include "platform/core/AsciiCase.h"
#include "platform/rest/Charset.h"
#include "server/AnswerBytes.h"
#include "platform/http/Server.h"
#include "server/DatabaseShare.h"
#include "server/Metrics.h"
#include "server/QueryRequest.h"
#include "server/RequestedFiles.h"
#include "server/u_DM.h"
#include "shared/json/JsonObject.h"
#include "shared/settings/u_Consts.h"

namespace bramble {

namespace {

constexpr const char* kResponseHeader = "x-response";
// Most values one request document may hold (a request has about fifteen).
constexpr std::size_t kMaxRequestJsonValues = 16384;

// Releases the calling thread's query service when a handler ends, on every path. While the
// handler runs, a client that goes away cancels the service's statement: nobody is left to
// read its answer, and its request slot and connection are freed at once.
struct ServiceScope {
  ServiceScope() = default;  // for work that runs no statement
  explicit ServiceScope(const http::Request& aReq)
      : cancelOnGone(aReq.ClientGone().OnFire([service = service] { service->Cancel(); })) {}
  // Members go in reverse order: the hook first, the service last.
  struct Release {
    ~Release() { TDM::freeInstancia(); }
  } release;
  TDM* service = TDM::getInstancia();
  CancelSignal::Hook cancelOnGone;
};

// Refuses a request whose database target already holds its share of the request slots, with
// the text of a request beyond the slots. True when refused.
bool RefusedForShare(const DatabaseShare::Place& aPlace, http::Response& aRes) {
  if (aPlace) return false;
  TServerMetrics::Instance().CountRefusal(TRefusalReason::DatabaseShare);
  aRes.Status(500).ContentType("text/plain").Send(http::kTooManyRequestsText);
  return true;
}

DatabaseShare::Place PlaceFor(const TQueryRequest& aRequest) {
  if (!aRequest.Ready() || !aRequest.Params) return DatabaseShare::Place::None();
  return DatabaseShare::Instance().Enter(*aRequest.Params);
}

}  // namespace

void TBase::Router(http::Server& aApp) {
  // Request documents carry connection parameters and SQL text, never data: a body with more
  // values than any of them needs is refused instead of becoming a tree many times its size.
  SetJsonParseValueLimit(kMaxRequestJsonValues);
  aApp.Get("/", &TBase::Status, http::HandlerSpeed::Immediate);
  aApp.Get("/checkrequest", &TBase::CheckRequest);
  aApp.Post("/testedb", &TBase::TesteDB);
  aApp.Post("/select", &TBase::Select);
  aApp.Post("/exec", &TBase::Exec);
}

std::string LocalDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d-%m-%Y %H:%M:%S", &local);
  return text;
}

std::string RequestBodyText(const http::Request& aReq) {
  const std::string charset = rest::ContentTypeCharset(aReq.ContentType());
  if (charset.empty() || EqualsIgnoringCase(charset, "utf-8") || EqualsIgnoringCase(charset, "utf8"))
    return aReq.Body();
  return rest::DecodeToUtf8(aReq.Body(), charset);
}

void TBase::Status(http::Request&, http::Response& aRes) {
  aRes.ContentType("text/html");
  aRes.Send("<h2>Servidor Bramble Ativo! - " + PlatformDescription() + " - " + LocalDateTimeText() +
            "</h2>");
}

void TBase::CheckRequest(http::Request& aReq, http::Response& aRes) {
  ServiceScope scope;
  std::string answer = scope.service->checkRequest(aReq.Header("x-request"));
  aRes.ContentType("application/json");
  aRes.Send(std::move(answer));
}

void TBase::TesteDB(http::Request& aReq, http::Response& aRes) {
  const std::string body = RequestBodyText(aReq);
  // Parameters that cannot be read connect nowhere: their refusal needs no place.
  iParamsDB::Ptr params;
  try {
    params = ReadConnectionParams(body);
  } catch (const std::exception&) {
  }
  const auto place = params ? DatabaseShare::Instance().Enter(*params) : DatabaseShare::Place::None();
  if (RefusedForShare(place, aRes)) return;
  ServiceScope scope(aReq);
  std::string answer = scope.service->TesteDatabase(body);
  aRes.ContentType("application/json");
  aRes.Send(std::move(answer));
}

void TBase::Select(http::Request& aReq, http::Response& aRes) {
  ServiceScope scope(aReq);
  // Read whole before anything connects: a refused request runs nothing.
  const TQueryRequest request = ReadQueryRequest(RequestBodyText(aReq), TRequestRoute::Select);
  const auto place = PlaceFor(request);
  if (RefusedForShare(place, aRes)) return;
  // Small answers stay in memory; larger ones go on in an unlinked temporary file that the
  // body is then read from.
  const TServerFileRules rules = CurrentServerFileRules();
  TAnswerOptions options;
  options.Folder = rules.AnswerFolder;
  options.MaxBytes = rules.MaxResultBytes;
  TAnswerBytes answer(options);
  aRes.SetHeader(kResponseHeader, scope.service->Select(request, answer));
  if (request.State == TQueryRequest::TState::BodyInvalid) {
    aRes.ContentType("text/html");
    aRes.Send("Error!");
    return;
  }
  aRes.ContentType("application/octet-stream");
  aRes.SendStream(answer.TakeStream());
}

void TBase::Exec(http::Request& aReq, http::Response& aRes) {
  ServiceScope scope(aReq);
  const TQueryRequest request = ReadQueryRequest(RequestBodyText(aReq), TRequestRoute::Exec);
  const auto place = PlaceFor(request);
  if (RefusedForShare(place, aRes)) return;
  aRes.SetHeader(kResponseHeader, scope.service->Exec(request));
  aRes.ContentType("text/html");
  aRes.Send("OK");
}

}  // namespace bramble
