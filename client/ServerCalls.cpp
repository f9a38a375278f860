#include "client/ServerCalls.h"

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "shared/json/Json.h"
#include "shared/settings/u_Consts.h"

namespace bramble {

bool AskBinaryTransport(iParamsSrv& aSrv) {
  try {
    IResponse::Ptr response = TRequest::New()
                                  ->BaseURL(aSrv.Host() + "/checkrequest")
                                  ->BasicAuthentication(aSrv.User(), aSrv.Password())
                                  ->ContentType("application/json")
                                  ->AddHeader("x-request", "x-request", {})
                                  ->Get();
    const std::string content = response->Content();
    if (response->StatusCode() == 200 && !IsBlank(content)) {
      TJsonObject answer;
      answer.Parse(content);
      return answer.Values("can_header")->AsBoolean() &&
             EqualsIgnoringCase(answer.Values("ide")->AsString(), IdeName());
    }
    if (response->StatusCode() == 401) throw Exception("N\xC3\xA3o autorizado!");
    return false;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

IResponse::Ptr PostJson(iParamsSrv& aSrv, const std::string& aUrl, const std::string& aBody) {
  return TRequest::New()
      ->BaseURL(aUrl)
      ->BasicAuthentication(aSrv.User(), aSrv.Password())
      ->ContentType("application/json")
      ->AddBody(aBody, rest::ContentType::ApplicationJson)
      ->Post();
}

bool IsQueryScript(std::string_view aScript) {
  // A match cannot span a line break, so one search over the whole text finds the same.
  constexpr std::string_view kWord = "select";
  if (aScript.size() < kWord.size()) return false;
  for (std::size_t i = 0; i + kWord.size() <= aScript.size(); ++i) {
    if (EqualsIgnoringCase(aScript.substr(i, kWord.size()), kWord)) return true;
  }
  return false;
}

}  // namespace bramble
