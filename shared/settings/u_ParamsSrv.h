#pragma once
// The query server's address, port and Basic credentials, kept in one section ("srv") of the
// program's settings file. Defaults apply in the getters only; the file holds the raw values.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bramble {

class iParamsSrv {
 public:
  using Ptr = std::shared_ptr<iParamsSrv>;
  virtual ~iParamsSrv() = default;

  // Name of the settings file inside the program's folder (empty: derived from the program).
  virtual Ptr setIniFile(const std::string& Value) = 0;
  // Loads Host, Port, User and Pass from the file, creating the file first when it is missing.
  virtual Ptr ReadIni() = 0;
  // Writes the raw Host, Port, User and Pass values to the file; other keys stay untouched.
  virtual Ptr WriteIni() = 0;

  virtual std::string Host() = 0;
  virtual Ptr Host(const std::string& Value) = 0;
  // The stored port, or 9095 when it is 0 (which is then stored).
  virtual std::int32_t Port() = 0;
  virtual Ptr Port(std::int32_t Value) = 0;
  // The stored user name, or "admin" when it is blank (which is then stored).
  virtual std::string User() = 0;
  virtual Ptr User(const std::string& Value) = 0;
  // The stored password, or "plovr" when it is blank (which is then stored).
  virtual std::string Password() = 0;
  virtual Ptr Password(const std::string& Value) = 0;

  // Optional limits of the server's pool of idle database connections, read by ReadIni and
  // never written: "PoolMaxIdle" (idle connections per set of database parameters),
  // "PoolMaxIdleTotal", "PoolIdleSeconds" (idle this long: closed) and "PoolMaxAgeSeconds"
  // (open this long: closed). Empty when the key is missing, is not a whole number or is
  // below 0: the server's default then applies.
  virtual std::optional<std::int32_t> PoolMaxIdle() = 0;
  virtual std::optional<std::int32_t> PoolMaxIdleTotal() = 0;
  virtual std::optional<std::int32_t> PoolIdleSeconds() = 0;
  virtual std::optional<std::int32_t> PoolMaxAgeSeconds() = 0;
  // Optional IPv4 address the server listens on ("Listen"), read by ReadIni and never
  // written. Empty when the key is missing or blank: the server then listens on every
  // interface.
  virtual std::string Listen() = 0;
  // Optional, read the same way: "MaxPerDatabase", the requests that may be in progress at
  // once against one database target (kind, host and port; for SQLite the file).
  virtual std::optional<std::int32_t> MaxPerDatabase() = 0;

  // Optional TLS files, read by ReadIni and never written: "CertFile" (the server's
  // certificate chain) and "KeyFile" (its private key), both PEM. A relative path lies in the
  // settings file's folder. Empty when the key is missing or blank. With both the server
  // speaks HTTPS only; one without the other keeps it from starting.
  virtual std::string CertFile() = 0;
  virtual std::string KeyFile() = 0;
};

class TParamsSrv final : public iParamsSrv, public std::enable_shared_from_this<TParamsSrv> {
 public:
  static iParamsSrv::Ptr New(const std::string& aSecao);
  explicit TParamsSrv(std::string aSecao);

  Ptr setIniFile(const std::string& Value) override;
  Ptr ReadIni() override;
  Ptr WriteIni() override;
  std::string Host() override;
  Ptr Host(const std::string& Value) override;
  std::int32_t Port() override;
  Ptr Port(std::int32_t Value) override;
  std::string User() override;
  Ptr User(const std::string& Value) override;
  std::string Password() override;
  Ptr Password(const std::string& Value) override;
  std::optional<std::int32_t> PoolMaxIdle() override { return FPoolMaxIdle; }
  std::optional<std::int32_t> PoolMaxIdleTotal() override { return FPoolMaxIdleTotal; }
  std::optional<std::int32_t> PoolIdleSeconds() override { return FPoolIdleSeconds; }
  std::optional<std::int32_t> PoolMaxAgeSeconds() override { return FPoolMaxAgeSeconds; }
  std::string Listen() override { return FListen; }
  std::optional<std::int32_t> MaxPerDatabase() override { return FMaxPerDatabase; }

  std::string CertFile() override { return FCertFile; }
  std::string KeyFile() override { return FKeyFile; }

 private:
  std::string IniFilePath();
  Ptr Self() { return shared_from_this(); }

  std::string FIniFile;
  std::string FHost;
  std::int32_t FPort = 0;
  std::string FUser;
  std::string FPassword;
  std::string FSecao;
  std::optional<std::int32_t> FPoolMaxIdle;
  std::optional<std::int32_t> FPoolMaxIdleTotal;
  std::optional<std::int32_t> FPoolIdleSeconds;
  std::optional<std::int32_t> FPoolMaxAgeSeconds;
  std::string FListen;
  std::optional<std::int32_t> FMaxPerDatabase;

  std::string FCertFile;
  std::string FKeyFile;
};

// Full path of a settings file named `aIniFile` in the running program's folder; an empty or
// blank name stands for the program's own file name with its extension replaced by ".ini".
// Updates `aIniFile` to the name used. After SetSettingsFile, the folder and the default name
// are those of the file given there.
std::string SettingsFilePath(std::string& aIniFile);

// Moves this process's settings from the program's folder to `aPath` (a file; relative to the
// working folder when not absolute): the default name then stands for that file, and a name
// given through setIniFile lies in its folder. An empty path returns to the program's folder.
// Meant for start-up, before any other thread reads settings (an installed program's folder
// is not writable, so its settings live elsewhere).
void SetSettingsFile(const std::string& aPath);

// Optional limits on the files a request may make the server load or open, from the server's
// section of its settings file. A key that is absent or blank leaves its files unrestricted.
//   "LibFolders"     folders, separated by ";", that a client library named by a request must
//                    lie in
//   "SQLiteFolders"  folders that a SQLite database file named by a request must lie in
//   "SQLiteCreate"   0: a missing SQLite database file is not created (otherwise it is)
//   "FirebirdLocal"  0: a Firebird or InterBase database is reached only through a database
//                    server named by the request's host, never opened by the client library
//                    inside the server's own process (otherwise it may be)
//   "AnswerFolder"   folder for the temporary files of large "/select" answers (otherwise the
//                    system's temporary folder)
//   "MaxResultBytes" the largest "/select" answer body, in bytes (otherwise, and for text that
//                    is not a whole number above 0, no limit)
// The SQLite rules hold for every file a session opens, also from SQL (attached databases).
struct TServerFileRules {
  std::vector<std::string> LibFolders;
  std::vector<std::string> SQLiteFolders;
  bool SQLiteCreate = true;
  bool FirebirdLocal = true;
  std::string AnswerFolder;
  std::uint64_t MaxResultBytes = 0;  // 0: no limit
};
// Reads the rules from section `aSecao` of the settings file named as for TParamsSrv (a missing
// file holds none). Failures are raised as plain errors, as ReadIni raises them.
TServerFileRules ReadServerFileRules(const std::string& aSecao, std::string aIniFile = "");

// True when the text holds nothing but blanks.
bool IsBlank(const std::string& text);

}  // namespace bramble
