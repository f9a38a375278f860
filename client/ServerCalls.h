#pragma once
// The HTTP exchanges behind the main window's actions, apart from any widget: each one takes
// the server settings and what it sends, blocks until the answer arrives and returns it. A
// failure below HTTP raises bramble::Exception with the transport's message.
#include <string>
#include <string_view>

#include "client/request/Request.h"
#include "platform/rest/Transfer.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

// Asks the server whether it can answer in the binary dataset stream ("/checkrequest"): true
// when it says it can and names the same environment as this program (letter case aside).
// Raises "Não autorizado!" on 401; any other refusal or a blank answer gives false.
bool AskBinaryTransport(iParamsSrv& aSrv);

// The file of certificate authorities that an https server's certificate must chain to: the
// key "CAFile" in the settings file's section "srv", a relative path taken from the settings
// file's folder. "" when the key is missing or blank: the system's authorities then.
std::string ServerCAFile();

// POSTs `aBody` as JSON to `aUrl` with the server's Basic credentials.
IResponse::Ptr PostJson(iParamsSrv& aSrv, const std::string& aUrl, const std::string& aBody);

// True when some line of the script contains "select", ASCII letter case aside: the script
// then goes to the query route, otherwise to the statement route.
bool IsQueryScript(std::string_view aScript);

// What a failure to reach the server at `aUrl` means and what to check, in words, followed by
// the transport's own text.
std::string ConnectionFailureText(const std::string& aUrl, const rest::TransferFailure& aFailure);

}  // namespace bramble
