#include "server/RequestedFiles.h"

#include <string_view>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "platform/core/PathInFolders.h"
#include "platform/data/drivers/SQLiteFileGuard.h"
#include "server/Metrics.h"
#include "server/SettingsFileCache.h"

namespace bramble {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// A host name or address as a Firebird connection text starts with it: a name or IPv4 address,
// or an IPv6 address in brackets, optionally followed by "/" and a port number or service name.
// Anything else (a protocol prefix, a share name, a second ":") could make the client library
// read part of it as a path or another server.
bool IsPlainFirebirdHost(std::string_view aHost) {
  std::size_t i = 0;
  if (!aHost.empty() && aHost[0] == '[') {
    const std::size_t close = aHost.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : aHost.substr(1, close - 1))
      if (HexDigitValue(c) < 0 && c != ':' && c != '.') return false;
    i = close + 1;
  } else {
    while (i < aHost.size() && IsNameChar(aHost[i])) ++i;
    if (i == 0) return false;
  }
  if (i == aHost.size()) return true;
  if (aHost[i] != '/' || i + 1 == aHost.size()) return false;
  for (char c : aHost.substr(i + 1))
    if (!IsNameChar(c)) return false;
  return true;
}

// True when the database text carries a target of its own: a protocol prefix ("inet://",
// "xnet://", "wnet://", ...), a share name ("\\host\path", "//host/path") or a "host:" or
// "host/port:" prefix. The one ":" a plain database text may hold is a drive letter's ("C:\").
bool NamesOwnFirebirdTarget(std::string_view aDatabase) {
  if (aDatabase.find("://") != std::string_view::npos) return true;
  if (aDatabase.starts_with("\\\\") || aDatabase.starts_with("//") ||
      aDatabase.starts_with("\\/") || aDatabase.starts_with("/\\"))
    return true;
  for (std::size_t colon = aDatabase.find(':'); colon != std::string_view::npos;
       colon = aDatabase.find(':', colon + 1)) {
    const bool driveLetter =
        colon == 1 && UpperAscii(aDatabase[0]) >= 'A' && UpperAscii(aDatabase[0]) <= 'Z';
    if (!driveLetter) return true;
  }
  return false;
}

// A Firebird or InterBase database with an empty host is opened by the client library's own
// engine inside this process, with this process's rights and no password check; a host or a
// database text that itself names a target could lead there too. Only a plain host and a
// plain database text pass, so the connection always goes to the database server at that host
// (which checks the credentials), "localhost" included.
void CheckFirebirdTarget(iParamsDB& aParams) {
  const std::string host = aParams.Host();
  const std::string database = aParams.Database();
  if (IsBlank(host))
    throw Exception("Database \"" + database +
                    "\" without a host would be opened inside the server, which the server does "
                    "not allow");
  if (!IsPlainFirebirdHost(host))
    throw Exception("Host \"" + host + "\" is not a plain host name or address");
  if (NamesOwnFirebirdTarget(database))
    throw Exception("Database \"" + database +
                    "\" names a server or protocol of its own, which the server does not allow");
}

}  // namespace

TServerFileRules CurrentServerFileRules() {
  static SettingsFileCache<TServerFileRules> cache([] { return ReadServerFileRules("srv"); });
  return *cache.Get();
}

void PassFileRules(const TServerFileRules& aRules, TFDConnectionParams& aParams) {
  aParams.SetValue("AllowedFolders", JoinFolderList(aRules.SQLiteFolders));
  aParams.SetValue("CreateFiles", aRules.SQLiteCreate ? "1" : "0");
}

namespace {

void CheckRules(iParamsDB& aParams, const TServerFileRules& aRules) {
  const std::string lib = aParams.LibPath();
  // An empty path loads the system's own library; a bare name would be searched for anywhere.
  if (!aRules.LibFolders.empty() && !IsBlank(lib) &&
      (lib.find('/') == std::string::npos || !LiesInFolders(lib, aRules.LibFolders)))
    throw Exception("Client library \"" + lib + "\" is not in a folder the server allows");

  if ((aParams.TipoSgdb() == tpFB || aParams.TipoSgdb() == tpIB) && !aRules.FirebirdLocal)
    CheckFirebirdTarget(aParams);

  if (aParams.TipoSgdb() != tpSQLite) return;
  // The open reads the name up to its first NUL: that is the file checked.
  const std::string refusal = drivers::SQLiteFileRefusal(aParams.Database().c_str(),
                                                         aRules.SQLiteFolders, aRules.SQLiteCreate);
  if (!refusal.empty()) throw Exception(refusal);
}

}  // namespace

void CheckRequestedFiles(iParamsDB& aParams, const TServerFileRules& aRules) {
  try {
    CheckRules(aParams, aRules);
  } catch (const Exception&) {
    TServerMetrics::Instance().CountRefusal(TRefusalReason::Lockdown);
    throw;
  }
}

}  // namespace bramble
