/*
 * Builds and runs the client's server exchanges on the fluent request layer: the binary-transport
 * probe, JSON posts, the search for a query script, and the wording of connection failures. Every
 * server request comes from ServerRequest, which applies the server's Basic credentials and the CA
 * file that ServerCAFile reads from the settings each time. Errors from settings or transport are
 * rethrown as Exception, except TransferFailure, which passes through unchanged so the caller can
 * hand it to ConnectionFailureText.
 */
#include "client/ServerCalls.h"

#include <filesystem>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "platform/ini/IniFile.h"
#include "shared/json/Json.h"
#include "shared/settings/u_Consts.h"

namespace bramble {

namespace {

// A request to `aUrl` with the server's credentials, trusting the authorities of the settings.
IRequest::Ptr ServerRequest(iParamsSrv& aSrv, const std::string& aUrl) {
  // ServerCAFile is called once per request, so a changed settings file applies to the next
  // request.
  return TRequest::New()
      ->BaseURL(aUrl)
      ->BasicAuthentication(aSrv.User(), aSrv.Password())
      ->CAFile(ServerCAFile());
}

}  // namespace

std::string ServerCAFile() {
  try {
    std::string name;
    const std::filesystem::path settings(SettingsFilePath(name));
    const std::string file = ini::IniFile(settings.string()).ReadString("srv", "CAFile", "");
    if (IsBlank(file)) return {};
    const std::filesystem::path path(file);
    // A relative value such as "certs/ca.pem", with the settings at /home/u/app/app.ini, becomes
    // /home/u/app/certs/ca.pem; an absolute value is returned as written.
    return path.is_absolute() ? file : (settings.parent_path() / path).string();
  } catch (const std::exception& e) {
    // Errors from reading the settings reach the caller only as Exception.
    throw Exception(e.what());
  }
}

bool AskBinaryTransport(iParamsSrv& aSrv) {
  try {
    IResponse::Ptr response = ServerRequest(aSrv, aSrv.Host() + "/checkrequest")
                                  ->ContentType("application/json")
                                  ->AddHeader("x-request", "x-request", {})
                                  ->Get();
    const std::string content = response->Content();
    // A 200 with a blank body falls through to the 401 test and then to false.
    if (response->StatusCode() == 200 && !IsBlank(content)) {
      TJsonObject answer;
      answer.Parse(content);
      // Both conditions must hold: the server must allow the header and name the same environment.
      return answer.Values("can_header")->AsBoolean() &&
             EqualsIgnoringCase(answer.Values("ide")->AsString(), IdeName());
    }
    if (response->StatusCode() == 401) throw Exception("N\xC3\xA3o autorizado!");
    return false;
  } catch (const rest::TransferFailure&) {
    throw;  // keeps its kind, for the text shown to the user
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

IResponse::Ptr PostJson(iParamsSrv& aSrv, const std::string& aUrl, const std::string& aBody) {
  return ServerRequest(aSrv, aUrl)
      ->ContentType("application/json")
      ->AddBody(aBody, rest::ContentType::ApplicationJson)
      ->Post();
}

bool IsQueryScript(std::string_view aScript) {
  // A match cannot span a line break, so one search over the whole text finds the same.
  constexpr std::string_view kWord = "select";
  if (aScript.size() < kWord.size()) return false;
  // The bound i + size <= size keeps the last window inside the text, so "xselect" matches at i =
  // 1. Any occurrence counts, even inside a word such as "selected" or in a comment.
  for (std::size_t i = 0; i + kWord.size() <= aScript.size(); ++i) {
    if (EqualsIgnoringCase(aScript.substr(i, kWord.size()), kWord)) return true;
  }
  return false;
}

std::string ConnectionFailureText(const std::string& aUrl, const rest::TransferFailure& aFailure) {
  using Kind = rest::TransferFailureKind;
  std::string text;
  // A blank address is reported the same way whatever kind of failure occurred.
  if (IsBlank(aUrl)) {
    text = "No server address is set \xE2\x80\x94 enter it in Config.";
  } else {
    // A kind without a case here leaves the text empty, and only the transport's message follows.
    switch (aFailure.Kind()) {
      case Kind::BadAddress:
        text = "The server address \"" + aUrl + "\" is not a valid address \xE2\x80\x94 check the address in Config.";
        break;
      case Kind::UnknownHost:
        text = "The server name in \"" + aUrl + "\" could not be found \xE2\x80\x94 check the address in Config and the network.";
        break;
      case Kind::NoAnswer:
        text = "The server at " + aUrl + " did not answer \xE2\x80\x94 check the address in Config and that the server is running.";
        break;
      case Kind::TimedOut:
        text = "The server at " + aUrl + " took too long to answer \xE2\x80\x94 check that the server is running and the network.";
        break;
      case Kind::Broken:
        text = "The connection to the server at " + aUrl + " failed \xE2\x80\x94 check the address in Config and the network.";
        break;
      case Kind::Certificate:
        text = "The certificate of the server at " + aUrl +
               " could not be verified \xE2\x80\x94 check the address in Config; for a server "
               "certificate of your own authority, name that authority's file under \"CAFile\" "
               "in the section [srv] of the settings file.";
        break;
      case Kind::NoReply:
        text = "The server at " + aUrl +
               " closed the connection without an answer \xE2\x80\x94 a server that uses HTTPS "
               "needs an address that starts with https:// in Config; otherwise check that the "
               "server is running.";
        break;
      case Kind::Handshake:
        text = "No secure connection to the server at " + aUrl +
               " could be set up \xE2\x80\x94 check in Config that the address starts with "
               "https:// only for a server that uses HTTPS.";
        break;
    }
  }
  // The transport's message always ends the text, on its own line and in parentheses.
  return text + "\n(" + aFailure.what() + ")";
}

}  // namespace bramble
