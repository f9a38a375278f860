/*
 * Builds an HTTP pipeline stage as a lambda that owns the config and the credential check by move.
 * For each request it sends skipped paths straight to next and takes credentials from the header
 * or the query. It requires the Basic scheme, then decodes and splits the credentials and asks the
 * check. On success it records the user and only then calls next; every other outcome answers
 * through Answer and stops.
 */
#include "platform/http/BasicAuthentication.h"

#include "platform/core/Base64.h"
#include "platform/core/Exception.h"

namespace bramble::http {

namespace {

constexpr std::string_view kScheme = "basic ";

void Answer(Response& response, int status, std::string text) {
  response.Status(status).ContentType("text/plain").Send(std::move(text));
}

}  // namespace

Stage BasicAuthentication(BasicAuthConfig config, CredentialCheck check) {
  return [config = std::move(config), check = std::move(check)](
             Request& request, Response& response, const Next& next) {
    for (const auto& skipped : config.skippedPaths) {
      if (EqualsIgnoringCase(request.Path(), skipped)) {
        next();
        return;
      }
    }

    // The query parameter is read only when the header is absent or blank after trimming.
    std::string credentials = Trim(request.Header(config.header));
    if (credentials.empty()) credentials = Trim(request.Query(config.header));
    if (credentials.empty()) {
      response.SetHeader("WWW-Authenticate", "Basic realm=\"" + config.realm + "\"");
      Answer(response, 401, "Authorization not found");
      return;
    }
    // kScheme includes the trailing space, so a bare "Basic" or "Bearer x" fails here. The substr
    // call handles shorter values.
    if (!EqualsIgnoringCase(std::string_view(credentials).substr(0, kScheme.size()), kScheme)) {
      Answer(response, 401, "Invalid authorization type");
      return;
    }

    bool accepted = false;
    try {
      const std::string decoded =
          Base64Decode(std::string_view(credentials).substr(kScheme.size()));
      // The user name ends at the first ":" and the password at the next one.
      const auto first = decoded.find(':');
      if (first == std::string::npos) throw Exception("Credentials without a password");
      const auto second = decoded.find(':', first + 1);
      const std::string user = decoded.substr(0, first);
      // For decoded "ann:pw:x", the user is "ann" and the password is "pw". With no second colon,
      // the password runs to the end.
      const std::string password = decoded.substr(
          first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      accepted = check(user, password);
      // The user is set before next runs, so later stages can read it.
      if (accepted) request.SetUser(user);
    } catch (...) {
      // The client learns that the check failed, never why: the reason may name files.
      Answer(response, 500, kInternalErrorText);
      return;
    }
    if (!accepted) {
      Answer(response, 401, "Unauthorized");
      return;
    }
    next();
  };
}

}  // namespace bramble::http
