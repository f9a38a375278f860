// TFDQuery against each kind of server: the kind and size of every mapped column type, the
// values (NULLs and non-ASCII text included), DDL and DML through ExecSQL with each command
// committed on its own, and Open of statements that return no rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Exception.h"
#include "platform/data/connection/FDQuery.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/db/FieldText.h"

namespace bramble::dbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using enum TFieldType;

// Mixes 2- and 3-byte UTF-8 characters; it must match the literal on the next line character for
// character.
constexpr const char* kNonAscii = "Ação ✓ 日本";
constexpr const char* kNonAsciiLiteral = "'Ação ✓ 日本'";

// Same shape as in the type tests elsewhere, but with C strings; the tables below are built from
// string literals only.
struct Column {
  const char* name;
  const char* ddl;      // the column's type in CREATE TABLE
  const char* literal;  // the inserted value, as an SQL literal
  TFieldType type;
  int size;
  const char* expected;  // FieldText of the fetched value
};

// SQLite follows the declared type name: BOOLEAN holding 1 reads as true, and MONEY as ftCurrency.
// CHAR(5) 'ab' comes back unpadded as "ab", while the PostgreSQL and Firebird tables expect "ab
// ".
std::vector<Column> SQLiteColumns() {
  return {
      {"c_small", "SMALLINT", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "INTEGER", "2147483647", ftInteger, 0, "2147483647"},
      {"c_big", "BIGINT", "-9223372036854775807", ftLargeint, 0, "-9223372036854775807"},
      {"c_bool", "BOOLEAN", "1", ftBoolean, 0, "true"},
      {"c_double", "DOUBLE", "0.1", ftFloat, 0, "0.1"},
      {"c_num", "NUMERIC(12,2)", "1234567890.12", ftFMTBcd, 2, "1234567890.12"},
      {"c_money", "MONEY", "12.34", ftCurrency, 0, "12.34"},
      {"c_char", "CHAR(5)", "'ab'", ftWideString, 5, "ab"},
      {"c_varchar", "VARCHAR(20)", kNonAsciiLiteral, ftWideString, 20, kNonAscii},
      {"c_text", "TEXT", "'long text'", ftWideMemo, 0, "long text"},
      {"c_date", "DATE", "'2024-02-29'", ftDate, 0, "2024-02-29"},
      {"c_time", "TIME", "'23:59:58.123'", ftTime, 0, "23:59:58.123"},
      {"c_ts", "DATETIME", "'2024-02-29 23:59:58.123'", ftDateTime, 0, "2024-02-29 23:59:58.123"},
      {"c_blob", "BLOB", "x'00ff41'", ftBlob, 0, "00ff41"},
  };
}

// Time is expected as ftWideString of size 15 rather than ftTime. json reads as a memo, and uuid
// as a 36-character string.
std::vector<Column> PostgresColumns() {
  return {
      {"c_small", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "integer", "2147483647", ftInteger, 0, "2147483647"},
      {"c_big", "bigint", "-9223372036854775807", ftLargeint, 0, "-9223372036854775807"},
      {"c_bool", "boolean", "true", ftBoolean, 0, "true"},
      {"c_real", "real", "1.5", ftSingle, 0, "1.5"},
      {"c_double", "double precision", "0.1", ftFloat, 0, "0.1"},
      {"c_num", "numeric(18,4)", "12345678901234.5678", ftFMTBcd, 4, "12345678901234.5678"},
      {"c_money", "money", "-1234.56", ftCurrency, 0, "-1234.56"},
      {"c_char", "char(5)", "'ab'", ftWideString, 5, "ab   "},
      {"c_varchar", "varchar(20)", kNonAsciiLiteral, ftWideString, 20, kNonAscii},
      {"c_text", "text", "'long text'", ftWideMemo, 0, "long text"},
      {"c_json", "json", "'{\"a\": 1}'", ftWideMemo, 0, "{\"a\": 1}"},
      {"c_date", "date", "'2024-02-29'", ftDate, 0, "2024-02-29"},
      {"c_time", "time", "'23:59:58.123'", ftWideString, 15, "23:59:58.123"},
      {"c_ts", "timestamp", "'2024-02-29 23:59:58.123'", ftDateTime, 0, "2024-02-29 23:59:58.123"},
      {"c_blob", "bytea", "'\\x00ff41'", ftBlob, 0, "00ff41"},
      {"c_uuid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", ftWideString, 36,
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
  };
}

// MySQL returns char(5) without padding and time(3) as a 14-character string. There is no money
// column here.
std::vector<Column> MySQLColumns() {
  return {
      {"c_small", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "int", "2147483647", ftInteger, 0, "2147483647"},
      {"c_big", "bigint", "-9223372036854775807", ftLargeint, 0, "-9223372036854775807"},
      {"c_bool", "boolean", "true", ftBoolean, 0, "true"},
      {"c_real", "float", "1.5", ftSingle, 0, "1.5"},
      {"c_double", "double", "0.1", ftFloat, 0, "0.1"},
      {"c_num", "decimal(18,4)", "12345678901234.5678", ftFMTBcd, 4, "12345678901234.5678"},
      {"c_char", "char(5)", "'ab'", ftWideString, 5, "ab"},
      {"c_varchar", "varchar(20)", kNonAsciiLiteral, ftWideString, 20, kNonAscii},
      {"c_text", "text", "'long text'", ftWideMemo, 0, "long text"},
      {"c_date", "date", "'2024-02-29'", ftDate, 0, "2024-02-29"},
      {"c_time", "time(3)", "'23:59:58.123'", ftWideString, 14, "23:59:58.123"},
      {"c_ts", "datetime(3)", "'2024-02-29 23:59:58.123'", ftDateTime, 0,
       "2024-02-29 23:59:58.123"},
      {"c_blob", "blob", "x'00ff41'", ftBlob, 0, "00ff41"},
  };
}

std::vector<Column> FirebirdColumns() {
  return {
      {"C_SMALL", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"C_INT", "integer", "2147483647", ftInteger, 0, "2147483647"},
      {"C_BIG", "bigint", "-9223372036854775807", ftLargeint, 0, "-9223372036854775807"},
      {"C_BOOL", "boolean", "true", ftBoolean, 0, "true"},
      {"C_REAL", "float", "1.5", ftSingle, 0, "1.5"},
      {"C_DOUBLE", "double precision", "0.1", ftFloat, 0, "0.1"},
      {"C_NUM", "numeric(18,4)", "12345678901234.5678", ftFMTBcd, 4, "12345678901234.5678"},
      {"C_SMALLNUM", "numeric(4,1)", "-3.5", ftFMTBcd, 1, "-3.5"},
      {"C_CHAR", "char(5)", "'ab'", ftWideString, 5, "ab   "},
      {"C_VARCHAR", "varchar(20)", kNonAsciiLiteral, ftWideString, 20, kNonAscii},
      {"C_TEXT", "blob sub_type text", kNonAsciiLiteral, ftWideMemo, 0, kNonAscii},
      {"C_DATE", "date", "'2024-02-29'", ftDate, 0, "2024-02-29"},
      {"C_TIME", "time", "'23:59:58.123'", ftTime, 0, "23:59:58.123"},
      {"C_TS", "timestamp", "'2024-02-29 23:59:58.123'", ftDateTime, 0, "2024-02-29 23:59:58.123"},
      {"C_BLOB", "blob sub_type binary", "x'00FF41'", ftBlob, 0, "00ff41"},
  };
}

// Pairs a server with its column table, as one test parameter.
struct TypeCase {
  Server server;
  std::vector<Column> (*columns)();
};

// Prints only the server kind for the parameter.
void PrintTo(const TypeCase& p, std::ostream* os) {
  *os << p.server.kind;
}

// Parameterised by TypeCase; each instantiation checks one server's column table.
class TypeMappingTest : public ::testing::TestWithParam<TypeCase> {};

// Checks kind, size and value for every mapped type, then that each column reads as NULL in the
// second row.
TEST_P(TypeMappingTest, FetchesEveryMappedTypeWithItsKindSizeAndValue) {
  const auto& param = GetParam();
  TestConnection c(param.server);
  REQUIRE_SERVER(c, param.server);
  std::vector<Column> columns = param.columns();
  std::string table = UniqueName("bt_types");
  std::string ddl = "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY";
  std::string names = "id", values = "1", nulls = "2";
  for (const auto& col : columns) {
    // Wrapping ", " in std::string is needed: adding a const char* to a const char* does not
    // compile.
    ddl += std::string(", ") + col.name + " " + col.ddl;
    names += std::string(", ") + col.name;
    values += std::string(", ") + col.literal;
    nulls += ", NULL";
  }
  // The closing parenthesis is added here, after every column has been appended.
  ExecDdl(*c, ddl + ")");
  c->ExecSQL("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
  c->ExecSQL("INSERT INTO " + table + " (" + names + ") VALUES (" + nulls + ")");

  TFDQuery q(c.get());
  q.SQL().SetText("SELECT " + names + " FROM " + table + " ORDER BY id");
  q.Open();
  // One more than the columns, for the leading id.
  ASSERT_EQ(q.FieldCount(), static_cast<int>(columns.size()) + 1);
  ASSERT_EQ(q.RecordCount(), 2);
  q.First();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& col = columns[i];
    TField* field = q.Fields(static_cast<int>(i) + 1);
    SCOPED_TRACE(col.name);
    // The name must come back exactly as declared; this is why the Firebird table uses upper-case
    // names.
    EXPECT_EQ(field->FieldName(), col.name);
    EXPECT_EQ(FieldTypeName(field->DataType()), FieldTypeName(col.type));
    EXPECT_EQ(field->Size(), col.size);
    EXPECT_EQ(FieldText(*field), col.expected);
  }
  // Row 2 holds the NULLs, inserted with id 2.
  q.Next();
  for (size_t i = 0; i < columns.size(); ++i)
    EXPECT_TRUE(q.Fields(static_cast<int>(i) + 1)->IsNull()) << columns[i].name;
  // The query is closed before the table is dropped.
  q.Close();
  ExecDdl(*c, "DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Servers, TypeMappingTest,
                         ::testing::Values(TypeCase{kSQLite, SQLiteColumns},
                                           TypeCase{kPG, PostgresColumns},
                                           TypeCase{kMySQL, MySQLColumns},
                                           TypeCase{kFB, FirebirdColumns},
                                           TypeCase{kIB, FirebirdColumns}),
                         [](const auto& info) { return info.param.server.kind; });

// Per server, the message fragments expected for a duplicate key and for a syntax error.
struct StatementCase {
  Server server;
  const char* duplicateKey;  // the server's text for a primary-key violation
  const char* syntaxError;   // … and for a malformed statement
};

// Prints only the server kind for the parameter.
void PrintTo(const StatementCase& p, std::ostream* os) {
  *os << p.server.kind;
}

class StatementTest : public ::testing::TestWithParam<StatementCase> {
 protected:
  // Opens its own query on the given connection and reads COUNT(*) as a 64-bit integer. On the
  // reader connection, this shows what another session can see.
  std::int64_t Count(TFDConnection& c, const std::string& table) {
    TFDQuery q(&c);
    q.SQL().SetText("SELECT COUNT(*) FROM " + table);
    q.Open();
    return q.Fields(0)->AsLargeInt();
  }
  // Returns the Exception text, or "(no error)" when nothing threw, so HasSubstr fails with a
  // readable value. Exceptions of other types are not caught.
  std::string Error(const std::function<void()>& run) {
    try {
      run();
    } catch (const Exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_P(StatementTest, ExecSQLRunsDdlAndDmlAndCommitsEachCommand) {
  const auto& p = GetParam();
  // Two sessions: rows written by one must be visible to the other without any explicit commit.
  TestConnection writer(p.server), reader(p.server);
  REQUIRE_SERVER(writer, p.server);
  // Points the reader at the writer's database, so both open one SQLite file.
  reader->Params().SetDatabase(writer->Params().Database());  // one SQLite file for both
  std::string table = UniqueName("bt_exec");
  TFDQuery q(writer.get());
  // FB and IB need FROM RDB$DATABASE to select a constant; the other servers use a derived table.
  q.SQL().SetText("SELECT 1 AS one FROM " +
                  std::string(p.server.driver == "FB" || p.server.driver == "IB"
                                  ? "RDB$DATABASE"
                                  : "(SELECT 1) AS t"));
  q.ExecSQL();  // connects on demand; the row is not kept
  EXPECT_TRUE(writer->Connected());
  EXPECT_FALSE(q.Active());
  ExecDdl(*writer,
          "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(10))");
  // The statement is built from two lines of SQL text, so the line joining is exercised too.
  q.SQL().Clear();
  q.SQL().Add("INSERT INTO " + table);
  q.SQL().Add("VALUES (1, 'one')");
  q.ExecSQL();
  // another session sees the row at once: the command was committed on its own
  EXPECT_EQ(Count(*reader, table), 1);

  // id 1 already exists, so this insert must fail with the server's duplicate-key text.
  EXPECT_THAT(Error([&] { writer->ExecSQL("INSERT INTO " + table + " VALUES (1, 'again')"); }),
              HasSubstr(p.duplicateKey));
  // "SELEC" is deliberately misspelled, to get the server's syntax-error text.
  EXPECT_THAT(Error([&] { writer->ExecSQL("SELEC 1"); }), HasSubstr(p.syntaxError));
  // the session stays usable after errors
  writer->ExecSQL("UPDATE " + table + " SET name = 'uno' WHERE id = 1");
  // Still one row: the update changed the name only, and the failed insert added nothing.
  EXPECT_EQ(Count(*reader, table), 1);
  ExecDdl(*writer, "DROP TABLE " + table);
}

// Open on statements that return no rows must run them and leave an active, empty dataset.
TEST_P(StatementTest, OpenOfAStatementWithoutRowsRunsItOnceAndYieldsAnEmptyDataset) {
  const auto& p = GetParam();
  TestConnection c(p.server);
  REQUIRE_SERVER(c, p.server);
  std::string table = UniqueName("bt_open");
  ExecDdl(*c, "CREATE TABLE " + table + " (id INTEGER)");
  c->ExecSQL("INSERT INTO " + table + " (id) VALUES (1)");
  TFDQuery q(c.get());
  // Starts with id 1; this adds id 11, giving 2 rows. Running it twice would copy both rows again,
  // for 4.
  q.SQL().SetText("INSERT INTO " + table + " (id) SELECT id + 10 FROM " + table);
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(q.RecordCount(), 0);
  q.Close();
  // Moves ids 1 and 11 to 2 and 12.
  q.SQL().SetText("UPDATE " + table + " SET id = id + 1");
  q.Open();
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(Count(*c, table), 2);  // the INSERT … SELECT ran exactly once

  // a statement through Open that does return rows
  q.Close();
  q.SQL().SetText("SELECT id FROM " + table + " ORDER BY id");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  // The lowest id is now 2, which shows the update ran once as well.
  EXPECT_EQ(q.Fields(0)->AsLargeInt(), 2);
  ExecDdl(*c, "DROP TABLE " + table);
}

// A failed Open must carry the server's own message and leave the query inactive.
TEST_P(StatementTest, AFailedOpenLeavesTheQueryClosedWithTheServersMessage) {
  const auto& p = GetParam();
  TestConnection c(p.server);
  REQUIRE_SERVER(c, p.server);
  TFDQuery q(c.get());
  q.SQL().SetText("SELEC 1");
  EXPECT_THAT(Error([&] { q.Open(); }), HasSubstr(p.syntaxError));
  EXPECT_FALSE(q.Active());
}

// Dates of many rows, across months, leap days and the ends of years, each keep their own day;
// a day its month does not have is no date even after valid days of that month, and turns the
// column into text with every row as stored. (SQLite keeps any text in a DATE column, so the
// check is the fetch's own.)
TEST(DateFetchTest, EveryRowKeepsItsOwnDayAndImpossibleDaysAreText) {
  // Only the SQLite server is used, as the test's own comment explains.
  TestConnection c(kSQLite);
  REQUIRE_SERVER(c, kSQLite);
  const std::string table = UniqueName("bt_dates");
  ExecDdl(*c, "CREATE TABLE " + table + " (n INTEGER, d DATE, t TIMESTAMP)");
  std::vector<std::string> days;
  // Six months times five days, minus 2024-02-30 and 2024-02-31, gives 28 dates. These include the
  // leap day 2024-02-29, year ends, and the 9999-12 ceiling.
  for (const char* month : {"2023-12", "2024-01", "2024-02", "2024-03", "2024-12", "9999-12"})
    for (const char* day : {"01", "28", "29", "30", "31"})
      if (std::string date = std::string(month) + "-" + day;
          date != "2024-02-30" && date != "2024-02-31")
        days.push_back(date);
  // n records insertion order, so ORDER BY n returns the rows as in days.
  for (size_t i = 0; i < days.size(); ++i)
    c->ExecSQL("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", '" + days[i] + "', '" +
               days[i] + " 12:34:56')");
  TFDQuery q(c.get());
  q.SQL().SetText("SELECT d, t FROM " + table + " ORDER BY n");
  q.Open();
  ASSERT_EQ(q.RecordCount(), static_cast<int>(days.size()));
  for (const std::string& day : days) {
    EXPECT_EQ(FieldText(*q.Fields(0)), day);
    EXPECT_EQ(FieldText(*q.Fields(1)), day + " 12:34:56");
    q.Next();
  }
  // Each pass keeps rows 0 to 27 and replaces rows 101 and 102. Row 101 is the valid first day of
  // the same month, for example "2023-02-01"; row 102 is the impossible day.
  for (const char* impossible : {"2023-02-29", "2024-04-31", "2024-02-30"}) {
    // Removes the pair left by the previous pass, so only one impossible day is present at a time.
    c->ExecSQL("DELETE FROM " + table + " WHERE n > 100");
    c->ExecSQL("INSERT INTO " + table + " VALUES (101, '" + std::string(impossible).substr(0, 8) +
               "01', NULL), (102, '" + impossible + "', NULL)");
    q.Open("SELECT d FROM " + table + " ORDER BY n");
    // The whole column turns to text. The first row still reads "2023-12-01" exactly as stored.
    EXPECT_EQ(q.Fields(0)->DataType(), TFieldType::ftWideString) << impossible;
    EXPECT_EQ(FieldText(*q.Fields(0)), days.front());
    q.Last();
    EXPECT_EQ(FieldText(*q.Fields(0)), impossible);
    // The valid day just before the impossible one also reads as its stored text.
    q.Prior();
    EXPECT_EQ(FieldText(*q.Fields(0)), std::string(impossible).substr(0, 8) + "01");
  }
  ExecDdl(*c, "DROP TABLE " + table);
}

// SQLite date columns may hold Julian day numbers (reals) or Unix seconds (integers, whatever
// their size) instead of ISO texts: each reads as the date, time or date and time it stands for.
TEST(DateFetchTest, JulianDaysAndUnixSecondsReadAsDates) {
  // Reals are Julian days, in which .5 is midnight. Integers are Unix seconds. For example,
  // 2460369 in d is read as seconds: 28 days 11:26:09 after 1970-01-01, so 1970-01-29. 2451545.25
  // in t gives 18:00:00, and -62135596800 gives 0001-01-01.
  TestConnection c(kSQLite);
  REQUIRE_SERVER(c, kSQLite);
  const std::string table = UniqueName("bt_numeric_dates");
  ExecDdl(*c, "CREATE TABLE " + table + " (n INTEGER, d DATE, t TIME, s DATETIME)");
  const struct {
    const char *d, *t, *s;
    const char *day, *time, *stamp;
  } cases[] = {
      {"2460369.5", "2451545.25", "1709251198", "2024-02-29", "18:00:00", "2024-02-29 23:59:58"},
      {"2460369", "0", "-62135596800", "1970-01-29", "00:00:00", "0001-01-01 00:00:00"},
      {"1709251198", "86399", "2460369.75", "2024-02-29", "23:59:59", "2024-02-29 06:00:00"},
  };
  // i becomes n, keeping rows in the order of cases.
  for (size_t i = 0; i < std::size(cases); ++i)
    c->ExecSQL("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", " + cases[i].d + ", " +
               cases[i].t + ", " + cases[i].s + ")");
  TFDQuery q(c.get());
  q.Open("SELECT d, t, s FROM " + table + " ORDER BY n");
  ASSERT_EQ(q.RecordCount(), static_cast<int>(std::size(cases)));
  for (const auto& row : cases) {
    EXPECT_EQ(FieldText(*q.Fields(0)), row.day) << row.d;
    EXPECT_EQ(FieldText(*q.Fields(1)), row.time) << row.t;
    EXPECT_EQ(FieldText(*q.Fields(2)), row.stamp) << row.s;
    q.Next();
  }
  ExecDdl(*c, "DROP TABLE " + table);
}

// The server runs requests on many threads at once, each with its own connection; the first
// connections of a process also load and set up the client library concurrently.
TEST_P(StatementTest, ConnectionsOnManyThreadsAtOnce) {
  // Eight threads, each with its own connection, so concurrent library setup and use are both
  // exercised.
  const auto& p = GetParam();
  TestConnection probe(p.server);
  REQUIRE_SERVER(probe, p.server);
  constexpr int kThreads = 8;
  // Each thread writes only its own slot, so no lock is needed. The slots are read only after
  // every join.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value; each thread needs its own index while the loop moves on.
    threads.emplace_back([&, t] {
      try {
        TestConnection c(p.server);
        TFDQuery q(c.get());
        q.SQL().SetText(p.server.driver == "FB" || p.server.driver == "IB"
                            ? "SELECT " + std::to_string(t) + " FROM RDB$DATABASE"
                            : "SELECT " + std::to_string(t));
        // Five rounds of Open and Close on one query. Thread 3 should end with "33333".
        for (int round = 0; round < 5; ++round) {
          q.Open();
          results[t] += q.Fields(0)->AsString();
          q.Close();
        }
      } catch (const std::exception& e) {
        // An exception replaces the digits with its message, so the comparison below shows what
        // went wrong.
        results[t] = e.what();
      }
    });
  }
  // Every thread is joined before results is read.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(results[t], std::string(5, static_cast<char>('0' + t)));
}

// The message fragments are the texts each server uses for a duplicate key and for a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Servers, StatementTest,
    ::testing::Values(
        StatementCase{kSQLite, "UNIQUE constraint failed", "syntax error"},
        StatementCase{kPG, "duplicate key value violates unique constraint", "syntax error"},
        StatementCase{kMySQL, "Duplicate entry", "You have an error in your SQL syntax"},
        StatementCase{kFB, "violation of PRIMARY or UNIQUE KEY constraint", "Token unknown"},
        StatementCase{kIB, "violation of PRIMARY or UNIQUE KEY constraint", "Token unknown"}),
    [](const auto& info) { return info.param.server.kind; });

// Pairs a server with the name of a single-byte client character set it accepts.
struct CharsetCase {
  Server server;
  const char* characterSet;  // a single-byte client character set of that server
};
// Prints only the server kind for the parameter.
void PrintTo(const CharsetCase& p, std::ostream* os) {
  *os << p.server.kind;
}

// Parameterised by CharsetCase; each case connects with one non-UTF-8 client character set.
class CharacterSetTest : public ::testing::TestWithParam<CharsetCase> {};

// With a client character set other than UTF-8 the server sends that set's bytes; the text
// the program sees is still UTF-8, in both directions.
TEST_P(CharacterSetTest, TextCrossesAClientCharacterSetAsUtf8) {
  const auto& p = GetParam();
  TestConnection c(p.server);
  REQUIRE_SERVER(c, p.server);
  // Set before the first Open, so the session starts with this client character set.
  c->Params().SetValue("CharacterSet", p.characterSet);
  TFDQuery q(c.get());
  // The alias is quoted, so its case and accents must survive as a column name as well as a value.
  q.SQL().SetText("SELECT 'Ação é €' AS \"Situação\"");
  q.Open();
  EXPECT_EQ(q.Fields(0)->FieldName(), "Situação");
  EXPECT_EQ(q.Fields(0)->AsString(), "Ação é €");
  q.Close();
  // These characters are in neither single-byte set, so the query must fail with an error naming
  // the set, not return substitutes.
  q.SQL().SetText("SELECT '日本'");
  try {
    q.Open();
    ADD_FAILURE() << "characters outside the set were sent";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr(p.characterSet));
  }
}

// Only PostgreSQL and MySQL are covered, each with one single-byte character set.
INSTANTIATE_TEST_SUITE_P(Servers, CharacterSetTest,
                         ::testing::Values(CharsetCase{kPG, "WIN1252"},
                                           CharsetCase{kMySQL, "latin1"}),
                         [](const auto& info) { return info.param.server.kind; });

}  // namespace
}  // namespace bramble::dbtest
