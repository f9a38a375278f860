/*
 * Keeps one database's nine connection fields and moves them between a JSON object and section
 * FSecao of the settings file. fromJson (from text or from an object) and ReadIni fill the fields;
 * toJson, WriteIni and the getters read them back. Every setter returns the object through
 * shared_from_this, so chained calls need the object to be held by a shared_ptr, as New does. The
 * kKinds table turns a kind's ordinal into its display, driver and protocol names. Failures from
 * the JSON and ini code come out as a plain Exception carrying only the message.
 */
#include "shared/settings/u_ParamsDB.h"

#include <array>
#include <limits>

#include "platform/core/Exception.h"
#include "platform/ini/IniFile.h"
#include "shared/json/JsonObject.h"
#include "shared/json/JsonValue.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

namespace {

// The three names of one database kind; a row's index is its TTipoSgdb ordinal.
struct KindNames {
  const char* display;
  const char* driver;
  const char* protocol;
};

// Row order must follow the enum order, because listTipoSgdb, Driver and Protocol index this table
// by ordinal.
constexpr std::array<KindNames, 6> kKinds{{
    {"Firebird", "FB", "firebird"},
    {"Interbase", "IB", "interbase"},
    {"Postgres", "PG", "postgresql"},
    {"MySQL", "MySQL", "mysql"},
    {"MSSQL", "MSSQL", "mssql"},
    {"SQLite", "SQLite", "sqlite-3"},
}};

// Runs an operation and lets any failure out as a plain error carrying only its text.
template <typename F>
void AsPlainError(F&& operation) {
  try {
    operation();
  } catch (const std::exception& e) {
    // Failures that do not derive from std::exception are not caught here and pass through as they
    // are.
    throw Exception(e.what());
  }
}

// Returns -1 for a non-hex character. Decimal input is parsed with this same function, and the
// caller's base check rejects a to f there.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t PortFromText(const std::string& Value) {
  std::size_t i = 0;
  while (i < Value.size() && (Value[i] == ' ' || Value[i] == '\t')) ++i;
  bool negative = false;
  // Only one sign is read; "--5" stops at the second sign and gives 0.
  if (i < Value.size() && (Value[i] == '-' || Value[i] == '+')) negative = Value[i++] == '-';
  int base = 10;
  // A bare "$" or "x" is tested before "0x". Otherwise a leading "0" is read as an ordinary
  // decimal digit.
  if (i < Value.size() && (Value[i] == '$' || Value[i] == 'x' || Value[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < Value.size() && Value[i] == '0' && (Value[i + 1] == 'x' || Value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Accumulated as a negative number so that the 32-bit minimum itself is reachable.
  const std::int64_t limit = negative ? std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : -std::int64_t{std::numeric_limits<std::int32_t>::max()};
  std::int64_t value = 0;
  for (; i < Value.size(); ++i) {
    const int digit = HexDigit(Value[i]);
    if (digit < 0 || digit >= base) break;
    const std::int64_t next = value * base - digit;
    // Example: "2147483648" reaches -214748364 after nine digits. The next value, -2147483648,
    // lies below the positive limit of -2147483647, so reading stops and the result is 214748364.
    // Example: "0x1F" goes 0, -1, -31 and returns 31.
    if (next < limit) break;
    value = next;
  }
  // For a positive text, value is at least -INT32_MAX, so negating it fits in 32 bits.
  return static_cast<std::int32_t>(negative ? value : -value);
}

// Self() relies on shared_from_this, which throws std::bad_weak_ptr when no shared_ptr owns the
// object, so instances should come from here.
iParamsDB::Ptr TParamsDB::New(const std::string& aSecao) {
  return std::make_shared<TParamsDB>(aSecao);
}

TParamsDB::TParamsDB(std::string aSecao) : FSecao(std::move(aSecao)) {}

TParamsDB::~TParamsDB() = default;

std::shared_ptr<TParamsDB> TParamsDB::setIniFile(const std::string& Value) {
  FIniFile = Value;
  return shared_from_this();
}

iParamsDB::Ptr TParamsDB::listTipoSgdb(std::vector<std::string>& aList) {
  aList.clear();
  for (const KindNames& kind : kKinds) aList.emplace_back(kind.display);
  return Self();
}

// Created on first use. fromJson(text) and toJson share it, so toJson returns the same object that
// the text was parsed into.
TJsonObject& TParamsDB::OwnJson() {
  if (!FJson) FJson = std::make_unique<TJsonObject>();
  return *FJson;
}

iParamsDB::Ptr TParamsDB::fromJson(const std::string& aJson) {
  // Returns before OwnJson is touched, so both the fields and the held JSON object stay as they
  // were.
  if (aJson.empty()) return Self();
  AsPlainError([&] {
    TJsonObject& json = OwnJson();
    // Emptied before parsing so that no member from an earlier call remains.
    json.Clear();
    json.Parse(aJson);
    LoadFields(json);
  });
  return Self();
}

iParamsDB::Ptr TParamsDB::fromJson(TJsonObject* aJson) {
  AsPlainError([&] {
    if (aJson == nullptr) throw Exception("JSON Object invalid!");
    LoadFields(*aJson);
  });
  return Self();
}

void TParamsDB::LoadFields(TJsonObject& aJson) {
  // Values adds an absent name (auto-add) and reads it as 0 or "".
  FTipoSgdb = static_cast<TTipoSgdb>(static_cast<std::uint8_t>(aJson.Values("tipo_sgdb")->AsInteger()));
  FHost = aJson.Values("host")->AsString();
  FPort = static_cast<std::int32_t>(aJson.Values("port")->AsInteger());
  FCatalog = aJson.Values("catalog")->AsString();
  FCharacterSet = aJson.Values("charset")->AsString();
  FDatabase = aJson.Values("database")->AsString();
  FUser = aJson.Values("user")->AsString();
  FPassword = aJson.Values("password")->AsString();
  FLibPath = aJson.Values("lib")->AsString();
}

TJsonObject* TParamsDB::toJson() {
  AsPlainError([&] {
    // Refilled from scratch, so a second call cannot leave stale members ahead of fresh ones.
    TJsonObject& json = OwnJson();
    json.Clear();
    // Members are added in this order, and the kind is written as its ordinal.
    json.Put("tipo_sgdb", static_cast<std::int64_t>(FTipoSgdb));
    json.Put("host", std::string_view(FHost));
    json.Put("port", static_cast<std::int64_t>(FPort));
    json.Put("catalog", std::string_view(FCatalog));
    json.Put("charset", std::string_view(FCharacterSet));
    json.Put("database", std::string_view(FDatabase));
    json.Put("user", std::string_view(FUser));
    json.Put("password", std::string_view(FPassword));
    json.Put("lib", std::string_view(FLibPath));
  });
  return FJson.get();
}

iParamsDB::Ptr TParamsDB::ReadIni() {
  AsPlainError([&] {
    // SettingsFilePath may write a derived name into FIniFile when it is blank, which fixes the
    // name for later calls.
    ini::IniFile file(SettingsFilePath(FIniFile));
    if (!file.Exists()) WriteIni();
    // Any key the file lacks reads as the default given here; the kind is narrowed to 8 bits as in
    // LoadFields.
    FTipoSgdb = static_cast<TTipoSgdb>(static_cast<std::uint8_t>(file.ReadInteger(FSecao, "Sgdb", 0)));
    FHost = file.ReadString(FSecao, "Host", "");
    FPort = file.ReadInteger(FSecao, "Port", 0);
    FCatalog = file.ReadString(FSecao, "Catalog", "");
    FCharacterSet = file.ReadString(FSecao, "CharSet", "");
    FDatabase = file.ReadString(FSecao, "Database", "");
    FUser = file.ReadString(FSecao, "User", "");
    FPassword = file.ReadString(FSecao, "Password", "");
    FLibPath = file.ReadString(FSecao, "Lib", "");
  });
  return Self();
}

iParamsDB::Ptr TParamsDB::WriteIni() {
  AsPlainError([&] {
    ini::IniFile file(SettingsFilePath(FIniFile));
    file.WriteInteger(FSecao, "Sgdb", FTipoSgdb);
    file.WriteString(FSecao, "Host", FHost);
    file.WriteInteger(FSecao, "Port", FPort);
    file.WriteString(FSecao, "Catalog", FCatalog);
    file.WriteString(FSecao, "CharSet", FCharacterSet);
    file.WriteString(FSecao, "Database", FDatabase);
    file.WriteString(FSecao, "User", FUser);
    file.WriteString(FSecao, "Password", FPassword);
    file.WriteString(FSecao, "Lib", FLibPath);
  });
  return Self();
}

TTipoSgdb TParamsDB::TipoSgdb() { return FTipoSgdb; }

iParamsDB::Ptr TParamsDB::TipoSgdb(TTipoSgdb Value) {
  FTipoSgdb = Value;
  return Self();
}

// The bound against the table size covers every ordinal from 6 to 255.
std::string TParamsDB::Driver() { return FTipoSgdb < kKinds.size() ? kKinds[FTipoSgdb].driver : ""; }

std::string TParamsDB::Protocol() {
  return FTipoSgdb < kKinds.size() ? kKinds[FTipoSgdb].protocol : "";
}

std::string TParamsDB::Host() { return FHost; }

iParamsDB::Ptr TParamsDB::Host(const std::string& Value) {
  FHost = Value;
  return Self();
}

std::int32_t TParamsDB::Port() { return FPort; }

std::string TParamsDB::PortString() { return std::to_string(FPort); }

iParamsDB::Ptr TParamsDB::Port(std::int32_t Value) {
  FPort = Value;
  return Self();
}

iParamsDB::Ptr TParamsDB::Port(const std::string& Value) {
  // Bad text is not rejected: "abc" stores 0 and "8080x" stores 8080.
  FPort = PortFromText(Value);
  return Self();
}

std::string TParamsDB::Catalog() { return FCatalog; }

iParamsDB::Ptr TParamsDB::Catalog(const std::string& Value) {
  FCatalog = Value;
  return Self();
}

std::string TParamsDB::CharacterSet() { return FCharacterSet; }

iParamsDB::Ptr TParamsDB::CharacterSet(const std::string& Value) {
  FCharacterSet = Value;
  return Self();
}

std::string TParamsDB::Database() { return FDatabase; }

iParamsDB::Ptr TParamsDB::Database(const std::string& Value) {
  FDatabase = Value;
  return Self();
}

std::string TParamsDB::User() { return FUser; }

iParamsDB::Ptr TParamsDB::User(const std::string& Value) {
  FUser = Value;
  return Self();
}

std::string TParamsDB::Password() { return FPassword; }

iParamsDB::Ptr TParamsDB::Password(const std::string& Value) {
  FPassword = Value;
  return Self();
}

std::string TParamsDB::LibPath() { return FLibPath; }

iParamsDB::Ptr TParamsDB::LibPath(const std::string& Value) {
  FLibPath = Value;
  return Self();
}

}  // namespace bramble
