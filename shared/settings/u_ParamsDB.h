#pragma once
// One database's connection parameters, in two forms: the "params" JSON object that travels
// with every query request, and one section ("db") of the program's settings file. Nothing is
// validated here: the connection made from the values is what fails on bad ones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bramble {

class TJsonObject;

// Database kind. Its ordinal is what the JSON object and the settings file carry; any value
// of the 8 bits outside the six below has neither driver nor protocol.
enum TTipoSgdb : std::uint8_t { tpFB, tpIB, tpPG, tpMySQL, tpMSSQL, tpSQLite };

class iParamsDB {
 public:
  using Ptr = std::shared_ptr<iParamsDB>;
  virtual ~iParamsDB() = default;

  // Empties aList, then adds the six display names in ordinal order (index == ordinal).
  virtual Ptr listTipoSgdb(std::vector<std::string>& aList) = 0;
  // Parses the text into the object's own JSON object and loads every field from it. An empty
  // text changes nothing.
  virtual Ptr fromJson(const std::string& aJson) = 0;
  // Loads every field from aJson ("JSON Object invalid!" when none is given). Reading a member
  // that is absent adds it to aJson with an empty value and loads 0 or the empty text.
  virtual Ptr fromJson(TJsonObject* aJson) = 0;
  // Fills the object's own JSON object from the fields and returns it. It stays owned by this
  // object and lives as long as it.
  virtual TJsonObject* toJson() = 0;
  // Loads every field from the settings file, creating the file from the current fields
  // first when it is missing.
  virtual Ptr ReadIni() = 0;
  // Writes the nine raw fields to the settings file; other sections and keys stay untouched.
  virtual Ptr WriteIni() = 0;

  virtual TTipoSgdb TipoSgdb() = 0;
  virtual Ptr TipoSgdb(TTipoSgdb Value) = 0;
  // The data-access layer's driver identifier of the kind ("FB", "IB", "PG", "MySQL", "MSSQL",
  // "SQLite"; empty for any other value).
  virtual std::string Driver() = 0;
  // The kind's protocol name ("firebird", ..., "sqlite-3"; empty for any other value).
  virtual std::string Protocol() = 0;
  virtual std::string Host() = 0;
  virtual Ptr Host(const std::string& Value) = 0;
  virtual std::int32_t Port() = 0;
  // The port in decimal.
  virtual std::string PortString() = 0;
  virtual Ptr Port(std::int32_t Value) = 0;
  // Stores the number the text begins with (see PortFromText); never fails.
  virtual Ptr Port(const std::string& Value) = 0;
  virtual std::string Catalog() = 0;
  virtual Ptr Catalog(const std::string& Value) = 0;
  virtual std::string CharacterSet() = 0;
  virtual Ptr CharacterSet(const std::string& Value) = 0;
  virtual std::string Database() = 0;
  virtual Ptr Database(const std::string& Value) = 0;
  virtual std::string User() = 0;
  virtual Ptr User(const std::string& Value) = 0;
  virtual std::string Password() = 0;
  virtual Ptr Password(const std::string& Value) = 0;
  virtual std::string LibPath() = 0;
  virtual Ptr LibPath(const std::string& Value) = 0;
};

class TParamsDB final : public iParamsDB, public std::enable_shared_from_this<TParamsDB> {
 public:
  static iParamsDB::Ptr New(const std::string& aSecao);
  explicit TParamsDB(std::string aSecao);
  ~TParamsDB() override;

  // Name of the settings file inside the program's folder (empty: derived from the program).
  std::shared_ptr<TParamsDB> setIniFile(const std::string& Value);

  Ptr listTipoSgdb(std::vector<std::string>& aList) override;
  Ptr fromJson(const std::string& aJson) override;
  Ptr fromJson(TJsonObject* aJson) override;
  TJsonObject* toJson() override;
  Ptr ReadIni() override;
  Ptr WriteIni() override;
  TTipoSgdb TipoSgdb() override;
  Ptr TipoSgdb(TTipoSgdb Value) override;
  std::string Driver() override;
  std::string Protocol() override;
  std::string Host() override;
  Ptr Host(const std::string& Value) override;
  std::int32_t Port() override;
  std::string PortString() override;
  Ptr Port(std::int32_t Value) override;
  Ptr Port(const std::string& Value) override;
  std::string Catalog() override;
  Ptr Catalog(const std::string& Value) override;
  std::string CharacterSet() override;
  Ptr CharacterSet(const std::string& Value) override;
  std::string Database() override;
  Ptr Database(const std::string& Value) override;
  std::string User() override;
  Ptr User(const std::string& Value) override;
  std::string Password() override;
  Ptr Password(const std::string& Value) override;
  std::string LibPath() override;
  Ptr LibPath(const std::string& Value) override;

 private:
  void LoadFields(TJsonObject& aJson);
  TJsonObject& OwnJson();
  Ptr Self() { return shared_from_this(); }

  std::string FIniFile;
  TTipoSgdb FTipoSgdb = tpFB;
  std::string FHost;
  std::int32_t FPort = 0;
  std::string FCatalog;
  std::string FCharacterSet;
  std::string FDatabase;
  std::string FUser;
  std::string FPassword;
  std::string FLibPath;
  std::string FSecao;
  std::unique_ptr<TJsonObject> FJson;
};

// The signed whole number a text begins with: leading blanks and one sign are accepted, a
// "$", "x" or "0x" prefix (either case) reads hexadecimal digits, and reading stops at the
// first character that is not part of the number (or that would leave the 32-bit range),
// keeping what was read so far. A text without leading digits gives 0.
std::int32_t PortFromText(const std::string& Value);

}  // namespace bramble
