/*
 * Resolves where the settings file lives and reads and writes the server's own section.
 * SettingsFilePath is shared by both settings classes: it uses the path set once by
 * SetSettingsFile, or else the program's folder and a name derived from the program file.
 * TParamsSrv::ReadIni loads host, port, user, password, pool limits, listen address, the
 * per-database limit and certificate and key paths; WriteIni writes back only host, port, user and
 * password. The Port, User and Password getters store and return built-in defaults when the field
 * is unset. ReadServerFileRules reads the file-access rules of a section in one call. Failures are
 * rethrown as Exception carrying the message.
 */
#include "shared/settings/u_ParamsSrv.h"

#include <filesystem>
#include <system_error>

#include "platform/core/Exception.h"
#include "platform/core/PathInFolders.h"
#include "platform/core/ProgramPath.h"
#include "platform/ini/IniFile.h"

namespace bramble {

namespace {
// Used by the getters below when the port is 0 or the user or password is blank.
constexpr std::int32_t kDefaultPort = 9095;
constexpr const char* kDefaultUser = "admin";
constexpr const char* kDefaultPassword = "plovr";

// An optional count or time: a missing key, text that is not a whole number and values below
// 0 all read as "not set".
std::optional<std::int32_t> ReadOptionalLimit(const ini::IniFile& file, const std::string& section,
                                              const char* key) {
  const std::int32_t value = file.ReadInteger(section, key, -1);
  if (value < 0) return std::nullopt;
  return value;
}

// A file named by a key, relative to `folder` unless absolute; empty when blank or missing.
std::string ReadFileInFolder(const ini::IniFile& file, const std::string& section, const char* key,
                             const std::filesystem::path& folder) {
  const std::string value = file.ReadString(section, key, "");
  if (IsBlank(value)) return {};
  const std::filesystem::path path(value);
  // Example: "cert.pem" with folder "/srv/app" gives "/srv/app/cert.pem"; an absolute path is
  // returned as written.
  return path.is_absolute() ? value : (folder / path).string();
}
}  // namespace

// A count of bytes: digits only, around blanks; anything else is 0.
static std::uint64_t ReadByteCount(const std::string& text) {
  // Example: " 1048576 " gives 1048576; "1M", "-5" and a count too large for 64 bits all give 0.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  const std::size_t last = text.find_last_not_of(" \t");
  std::uint64_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// aIniFile is taken by value, so the name SettingsFilePath derives for it does not reach the
// caller.
TServerFileRules ReadServerFileRules(const std::string& aSecao, std::string aIniFile) {
  TServerFileRules rules;
  try {
    ini::IniFile file(SettingsFilePath(aIniFile));
    rules.LibFolders = SplitFolderList(file.ReadString(aSecao, "LibFolders", ""));
    rules.SQLiteFolders = SplitFolderList(file.ReadString(aSecao, "SQLiteFolders", ""));
    // Both switches default to 1, so they are on when the key is missing, and any nonzero number
    // turns them on.
    rules.SQLiteCreate = file.ReadInteger(aSecao, "SQLiteCreate", 1) != 0;
    rules.FirebirdLocal = file.ReadInteger(aSecao, "FirebirdLocal", 1) != 0;
    const std::string folder = file.ReadString(aSecao, "AnswerFolder", "");
    // A blank value leaves AnswerFolder at the default TServerFileRules gives it.
    if (!IsBlank(folder)) rules.AnswerFolder = folder;
    rules.MaxResultBytes = ReadByteCount(file.ReadString(aSecao, "MaxResultBytes", ""));
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return rules;
}

// An empty text also counts as blank.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

namespace {
// Set once at start-up, before threads read settings; read-only afterwards.
std::string& SettingsFileOverride() {
  static std::string path;
  return path;
}
}  // namespace

void SetSettingsFile(const std::string& aPath) {
  std::error_code ec;  // without a working folder a relative path is kept as given
  const auto absolute = std::filesystem::absolute(aPath, ec);
  // An empty path removes the override and returns resolution to the program's folder. Example:
  // "a/../b.ini" run from "/home/u" becomes "/home/u/b.ini".
  SettingsFileOverride() =
      aPath.empty() ? std::string() : (ec ? aPath : absolute.lexically_normal().string());
}

// A blank aIniFile receives the chosen file's name, so later calls resolve the same file. With an
// override "/etc/app/main.ini", the name "db.ini" resolves to "/etc/app/db.ini". Without one, a
// program "/opt/x/server.exe" with a blank name gives "/opt/x/server.ini".
std::string SettingsFilePath(std::string& aIniFile) {
  namespace fs = std::filesystem;
  if (const std::string& chosen = SettingsFileOverride(); !chosen.empty()) {
    const fs::path file(chosen);
    if (IsBlank(aIniFile)) {
      aIniFile = file.filename().string();
      return chosen;
    }
    return (file.parent_path() / aIniFile).string();
  }
  const fs::path program(ProgramFilePath());
  if (IsBlank(aIniFile)) {
    aIniFile = program.filename().replace_extension(".ini").string();
  }
  return (program.parent_path() / aIniFile).string();
}

iParamsSrv::Ptr TParamsSrv::New(const std::string& aSecao) {
  return std::make_shared<TParamsSrv>(aSecao);
}

TParamsSrv::TParamsSrv(std::string aSecao) : FSecao(std::move(aSecao)) {}

// May fill a blank FIniFile on its first call, as SettingsFilePath does.
std::string TParamsSrv::IniFilePath() { return SettingsFilePath(FIniFile); }

iParamsSrv::Ptr TParamsSrv::setIniFile(const std::string& Value) {
  FIniFile = Value;
  return Self();
}

iParamsSrv::Ptr TParamsSrv::ReadIni() {
  try {
    ini::IniFile file(IniFilePath());
    if (!file.Exists()) WriteIni();
    FHost = file.ReadString(FSecao, "Host", "");
    FPort = file.ReadInteger(FSecao, "Port", 0);
    FUser = file.ReadString(FSecao, "User", "");
    FPassword = file.ReadString(FSecao, "Pass", "");
    FPoolMaxIdle = ReadOptionalLimit(file, FSecao, "PoolMaxIdle");
    FPoolMaxIdleTotal = ReadOptionalLimit(file, FSecao, "PoolMaxIdleTotal");
    FPoolIdleSeconds = ReadOptionalLimit(file, FSecao, "PoolIdleSeconds");
    FPoolMaxAgeSeconds = ReadOptionalLimit(file, FSecao, "PoolMaxAgeSeconds");
    FListen = file.ReadString(FSecao, "Listen", "");
    // A blank Listen is stored as empty, so callers only need to test empty().
    if (IsBlank(FListen)) FListen.clear();
    FMaxPerDatabase = ReadOptionalLimit(file, FSecao, "MaxPerDatabase");

    // Relative certificate and key paths are resolved against the settings file's folder, not the
    // working folder.
    const auto folder = std::filesystem::path(IniFilePath()).parent_path();
    FCertFile = ReadFileInFolder(file, FSecao, "CertFile", folder);
    FKeyFile = ReadFileInFolder(file, FSecao, "KeyFile", folder);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return Self();
}

// Pool, Listen, MaxPerDatabase and certificate keys are only read; this method writes back just
// these four keys.
iParamsSrv::Ptr TParamsSrv::WriteIni() {
  try {
    ini::IniFile file(IniFilePath());
    file.WriteString(FSecao, "Host", FHost);
    file.WriteInteger(FSecao, "Port", FPort);
    file.WriteString(FSecao, "User", FUser);
    file.WriteString(FSecao, "Pass", FPassword);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return Self();
}

std::string TParamsSrv::Host() { return FHost; }

iParamsSrv::Ptr TParamsSrv::Host(const std::string& Value) {
  FHost = Value;
  return Self();
}

std::int32_t TParamsSrv::Port() {
  // The default is stored, not only returned: after Port(0), this getter returns 9095, and a later
  // WriteIni writes 9095.
  if (FPort == 0) FPort = kDefaultPort;
  return FPort;
}

iParamsSrv::Ptr TParamsSrv::Port(std::int32_t Value) {
  FPort = Value;
  return Self();
}

std::string TParamsSrv::User() {
  // A text of only blanks also counts as unset and is replaced by the default.
  if (IsBlank(FUser)) FUser = kDefaultUser;
  return FUser;
}

iParamsSrv::Ptr TParamsSrv::User(const std::string& Value) {
  FUser = Value;
  return Self();
}

std::string TParamsSrv::Password() {
  if (IsBlank(FPassword)) FPassword = kDefaultPassword;
  return FPassword;
}

iParamsSrv::Ptr TParamsSrv::Password(const std::string& Value) {
  FPassword = Value;
  return Self();
}

}  // namespace bramble
