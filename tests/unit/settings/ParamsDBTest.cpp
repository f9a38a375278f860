/*
 * Tests TParamsDB: the list of database kinds and each kind's driver and protocol names, JSON
 * output order and round trip, lenient reading of JSON, and port parsing from text. The
 * fixture-based tests cover reading and writing the "db" section of a settings file. Setters
 * return the object, so calls chain, and fromJson and ReadIni overwrite every field.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/ProgramPath.h"
#include "platform/ini/IniFile.h"
#include "shared/json/JsonObject.h"
#include "shared/settings/u_ParamsDB.h"
#include "tests/unit/settings/SettingsFileFixture.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;

// The message of the error `f` raises, or "" when it raises none.
template <typename F>
std::string ErrorOf(F&& f) {
  // Only std::exception and its subclasses are caught; anything else still propagates.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ParamsDB, KindsNamesDriversAndProtocols) {
  // The stale entry shows that listTipoSgdb replaces the list's contents rather than appending.
  std::vector<std::string> list{"stale"};
  TParamsDB::New("db")->listTipoSgdb(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Firebird", "Interbase", "Postgres", "MySQL", "MSSQL", "SQLite"}));

  const char* drivers[] = {"FB", "IB", "PG", "MySQL", "MSSQL", "SQLite", "", ""};
  const char* protocols[] = {"firebird", "interbase", "postgresql", "mysql", "mssql", "sqlite-3", "", ""};
  // Ordinals 6 and 255 name no kind, so both give an empty driver and protocol.
  const int ordinals[] = {0, 1, 2, 3, 4, 5, 6, 255};
  for (int i = 0; i < 8; ++i) {
    auto p = TParamsDB::New("db")->TipoSgdb(static_cast<TTipoSgdb>(ordinals[i]));
    EXPECT_EQ(p->Driver(), drivers[i]) << ordinals[i];
    EXPECT_EQ(p->Protocol(), protocols[i]) << ordinals[i];
  }
}

TEST(ParamsDB, JsonRoundTripInOrder) {
  auto p = TParamsDB::New("db")
               ->TipoSgdb(tpPG)
               ->Host("db.local")
               ->Port(5432)
               ->Catalog("c")
               ->CharacterSet("UTF8")
               ->Database("sales")
               ->User("ana")
               ->Password("p\xC3\xA1ss")
               ->LibPath("/opt/libpq.so.5");
  EXPECT_EQ(p->toJson()->Stringify(),
            "{\"tipo_sgdb\":2,\"host\":\"db.local\",\"port\":5432,\"catalog\":\"c\",\"charset\":\"UTF8\","
            "\"database\":\"sales\",\"user\":\"ana\",\"password\":\"p\\u00e1ss\",\"lib\":\"\\/opt\\/libpq.so.5\"}");
  // A second call gives the same object, not one with every member twice.
  EXPECT_EQ(p->toJson()->Count(), 9);

  auto q = TParamsDB::New("db")->fromJson(p->toJson()->Stringify());
  EXPECT_EQ(q->TipoSgdb(), tpPG);
  EXPECT_EQ(q->Host(), "db.local");
  EXPECT_EQ(q->PortString(), "5432");
  EXPECT_EQ(q->Catalog(), "c");
  EXPECT_EQ(q->CharacterSet(), "UTF8");
  EXPECT_EQ(q->Database(), "sales");
  EXPECT_EQ(q->User(), "ana");
  EXPECT_EQ(q->Password(), "p\xC3\xA1ss");
  EXPECT_EQ(q->LibPath(), "/opt/libpq.so.5");
}

TEST(ParamsDB, FromJsonReadsLeniently) {
  // Absent members read as 0 / "" and are added to the object read; names ignore case.
  TJsonObject json;
  json.Parse("{\"HOST\":\"h\"}");
  // Port 9 and database "old" are replaced by 0 and "" because absent members read as empty. The
  // eight missing members are added to the parsed object, bringing its count to 9.
  auto p = TParamsDB::New("db")->Port(9)->Database("old")->fromJson(&json);
  EXPECT_EQ(p->TipoSgdb(), tpFB);
  EXPECT_EQ(p->Host(), "h");
  EXPECT_EQ(p->Port(), 0);
  EXPECT_EQ(p->Database(), "");
  EXPECT_EQ(json.Count(), 9);
  EXPECT_NE(json.Find("port"), -1);

  // Strings holding numbers convert; only the low 8 bits of the kind count.
  p->fromJson(std::string("{\"tipo_sgdb\":\"2\",\"port\":\"3050\"}"));
  EXPECT_EQ(p->Driver(), "PG");
  EXPECT_EQ(p->Port(), 3050);
  // 257 keeps only its low byte, 1, which is the Interbase kind.
  p->fromJson(std::string("{\"tipo_sgdb\":257}"));
  EXPECT_EQ(p->TipoSgdb(), tpIB);
  // -1 keeps a low byte of 255, which names no kind, so the driver is empty.
  p->fromJson(std::string("{\"tipo_sgdb\":-1}"));
  EXPECT_EQ(p->Driver(), "");

  // An empty text changes nothing.
  p->Host("kept")->fromJson(std::string());
  EXPECT_EQ(p->Host(), "kept");
}

TEST(ParamsDB, FromJsonFailuresCarryTheirMessage) {
  auto p = TParamsDB::New("db");
  EXPECT_EQ(ErrorOf([&] { p->fromJson(static_cast<TJsonObject*>(nullptr)); }), "JSON Object invalid!");
  EXPECT_NE(ErrorOf([&] { p->fromJson(std::string("not json")); }), "");
  // A kind given as a non-numeric string raises an error instead of reading as 0.
  EXPECT_NE(ErrorOf([&] { p->fromJson(std::string("{\"tipo_sgdb\":\"pg\"}")); }), "");
  // Fields read before the failure keep their new values.
  EXPECT_NE(ErrorOf([&] { p->fromJson(std::string("{\"host\":\"h2\",\"port\":\"x\"}")); }), "");
  EXPECT_EQ(p->Host(), "h2");
}

// A port is read from text with leading blanks skipped and stops at the first non-digit. "$" and
// "0x"/"X" prefixes mean hex, so "$1F" gives 31. "--1" gives 0. An overflowing number keeps the
// digits read before overflow, so "99999999999" gives 999999999.
TEST(ParamsDB, PortFromText) {
  const std::pair<const char*, int> cases[] = {
      {"3050", 3050}, {" 3050", 3050}, {"3050a", 3050}, {"x", 0},       {"", 0},
      {"-12", -12},   {"+7", 7},       {"$1F", 31},     {"0x10", 16},  {"X10", 16},
      {"--1", 0},     {"2147483647", 2147483647},       {"-2147483648", -2147483647 - 1},
      {"99999999999", 999999999},
  };
  for (const auto& [text, expected] : cases) {
    auto p = TParamsDB::New("db")->Port(std::string(text));
    EXPECT_EQ(p->Port(), expected) << '"' << text << '"';
  }
  EXPECT_EQ(TParamsDB::New("db")->Port(-5)->PortString(), "-5");
}

class ParamsDBIni : public SettingsFileTest {
 protected:
  ParamsDBIni() : SettingsFileTest("params_db_") {}
  // Each call builds a new object bound to the fixture's file name, so reads never see another
  // object's fields.
  std::shared_ptr<TParamsDB> Params() { return std::make_shared<TParamsDB>("db")->setIniFile(name_); }
};

TEST_F(ParamsDBIni, MissingFileIsCreatedWithNineKeys) {
  auto p = Params();
  p->ReadIni();
  // Reading a missing file creates it with all nine keys, each holding its zero or empty default.
  EXPECT_EQ(ReadFile(), "[db]\nSgdb=0\nHost=\nPort=0\nCatalog=\nCharSet=\nDatabase=\nUser=\nPassword=\nLib=\n");
  EXPECT_EQ(p->toJson()->Stringify(),
            "{\"tipo_sgdb\":0,\"host\":\"\",\"port\":0,\"catalog\":\"\",\"charset\":\"\",\"database\":\"\","
            "\"user\":\"\",\"password\":\"\",\"lib\":\"\"}");
}

TEST_F(ParamsDBIni, WriteThenReadKeepsEveryFieldAndOtherSections) {
  // The non-numeric Port reads as 0, and the [srv] section must survive the later WriteIni.
  std::ofstream(path_) << "[srv]\nUser=bob\n[db]\nPort=abc\n";
  auto p = Params();
  p->ReadIni();
  EXPECT_EQ(p->Port(), 0);
  p->TipoSgdb(tpSQLite)->Host("h")->Port(1)->Catalog("c")->CharacterSet("cs")->Database("/d.db")->User("u")
      ->Password("pw")->LibPath("l");
  p->WriteIni();
  EXPECT_EQ(ini::IniFile(path_).ReadString("srv", "User", ""), "bob");
  EXPECT_EQ(ini::IniFile(path_).ReadString("db", "Password", ""), "pw");
  auto q = Params();
  q->ReadIni();
  // Comparing the whole JSON checks every field, including the kind, in one step.
  EXPECT_EQ(q->toJson()->Stringify(), p->toJson()->Stringify());
  EXPECT_EQ(q->Driver(), "SQLite");
}

}  // namespace
}  // namespace bramble
