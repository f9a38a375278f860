// One row of extreme but legitimate values per mapped column type of each kind, and a row of
// NULLs, read through TFDQuery and carried on through both transports: saved to and loaded from
// the binary dataset stream, and written as JSON field description and records text and read
// back. Every value must arrive as the database holds it. Values no field kind can hold stop the
// query with an error that names the column and the value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Exception.h"
#include "platform/data/BinaryStream.h"
#include "platform/data/MemTable.h"
#include "platform/data/connection/FDQuery.h"
#include "shared/convert/Converter.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/db/FieldText.h"

namespace bramble::dbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using enum TFieldType;

// One column of the extreme-value table: its declared type, the literal put into row 1, and the
// field kind, Size() and FieldText the query must report for it. Row 2 holds NULL in every column.
struct Column {
  std::string name;
  std::string ddl;      // the column's type in CREATE TABLE
  std::string literal;  // the inserted value, as an SQL literal
  TFieldType type;
  // The Size() the field must report. For the wide string kinds it is the declared length in
  // characters, so VARCHAR(2) holding two four-byte characters still expects 2. For ftFMTBcd the
  // tables give the declared scale, as in NUMERIC(15,4) giving 4, and 16 for the unconstrained
  // numeric.
  int size;
  std::string expected;  // FieldText of the fetched value
};

// Every byte value once, as hex digits.
std::string EveryByteHex() {
  // Each byte becomes its high nibble then its low nibble as a digit. For example, b = 171 gives
  // kHex[171 >> 4] = kHex[10] = 'a' and kHex[171 & 15] = kHex[11] = 'b', so "ab".
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  // Bytes run 0 to 255 in order, so the result is 512 characters starting "000102". Byte 0 in the
  // middle of a BLOB must survive as well as the high bytes.
  for (int b = 0; b < 256; ++b) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Text with 1-, 2-, 3- and 4-byte UTF-8 characters, repeated.
std::string LongText(int repeats) {
  std::string text;
  // Each repeat adds 1+2+3+4 = 10 bytes and 4 characters. LongText(25000) is therefore 250000
  // bytes, or 100000 characters.
  for (int i = 0; i < repeats; ++i) text += "a\xC3\xA7\xE2\x9C\x93\xF0\x9F\x98\x80";  // aç✓😀
  return text;
}

// Eight bytes but only two characters, stored into VARCHAR(2) columns. The server must count
// characters, not bytes, to accept it, and the field must still report size 2.
constexpr const char* kFourByte = "\xF0\x9D\x84\x9E\xF0\x9F\x98\x80";  // 𝄞😀
// The same text wrapped in single quotes, for use as an SQL literal.
const std::string kQuotedFourByte = std::string("'") + kFourByte + "'";
// Longer than any one limit of decimal texts used to allow, within the range of a double.
const std::string kLongDecimal = "0." + std::string(2000, '9');

// Rows at the edges of SQLite's ranges. The expected text is not always the literal:
// 1.7976931348623157e308 reads back with an explicit "+" exponent. 4.9e-324 becomes the smallest
// subnormal double, whose shortest text is "5e-324".
std::vector<Column> SQLiteColumns() {
  // Built once and used both inside the literal and as the expected text, so the two cannot drift
  // apart.
  const std::string longText = LongText(25000);
  return {
      {"c_small", "SMALLINT", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "INTEGER", "-2147483648", ftInteger, 0, "-2147483648"},
      {"c_min", "BIGINT", "-9223372036854775808", ftLargeint, 0, "-9223372036854775808"},
      {"c_max", "BIGINT", "9223372036854775807", ftLargeint, 0, "9223372036854775807"},
      {"c_double", "DOUBLE", "1.7976931348623157e308", ftFloat, 0, "1.7976931348623157e+308"},
      {"c_tiny", "DOUBLE", "4.9e-324", ftFloat, 0, "5e-324"},
      {"c_num", "NUMERIC(15,4)", "-99999999999.9999", ftFMTBcd, 4, "-99999999999.9999"},
      {"c_first", "DATE", "'0001-01-01'", ftDate, 0, "0001-01-01"},
      {"c_last", "DATETIME", "'9999-12-31 23:59:59.999'", ftDateTime, 0, "9999-12-31 23:59:59.999"},
      {"c_time", "TIME", "'23:59:59.999'", ftTime, 0, "23:59:59.999"},
      {"c_empty", "TEXT", "''", ftWideMemo, 0, ""},
      {"c_long", "TEXT", "'" + longText + "'", ftWideMemo, 0, longText},
      {"c_four", "VARCHAR(2)", kQuotedFourByte, ftWideString, 2, kFourByte},
      {"c_bytes", "BLOB", "x'" + EveryByteHex() + "'", ftBlob, 0, EveryByteHex()},
  };
}

// Time and timetz columns are expected as ftWideString (sizes 15 and 24), so 24:00:00,
// microseconds and offsets arrive as the server wrote them. Timestamps become ftDateTime, which
// keeps only milliseconds: .123456 reads as .123 in c_micro.
std::vector<Column> PostgresColumns() {
  const std::string longText = LongText(25000);
  return {
      {"c_small", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "integer", "-2147483648", ftInteger, 0, "-2147483648"},
      {"c_min", "bigint", "-9223372036854775808", ftLargeint, 0, "-9223372036854775808"},
      {"c_max", "bigint", "9223372036854775807", ftLargeint, 0, "9223372036854775807"},
      {"c_bool", "boolean", "false", ftBoolean, 0, "false"},
      {"c_real", "real", "-3.4028235e38", ftSingle, 0, "-3.4028235e+38"},
      {"c_double", "double precision", "1.7976931348623157e308", ftFloat, 0,
       "1.7976931348623157e+308"},
      {"c_num", "numeric(38,10)", "-9999999999999999999999999999.9999999999", ftFMTBcd, 10,
       "-9999999999999999999999999999.9999999999"},
      {"c_huge", "numeric", kLongDecimal, ftFMTBcd, 16, kLongDecimal},
      {"c_first", "date", "'0001-01-01'", ftDate, 0, "0001-01-01"},
      {"c_last", "timestamp(3)", "'9999-12-31 23:59:59.999'", ftDateTime, 0,
       "9999-12-31 23:59:59.999"},
      {"c_micro", "timestamp", "'2024-02-29 12:00:00.123456'", ftDateTime, 0,
       "2024-02-29 12:00:00.123"},  // the date kinds keep milliseconds
      {"c_midnight", "time", "'24:00:00'", ftWideString, 15, "24:00:00"},
      {"c_time", "time", "'23:59:59.999999'", ftWideString, 15, "23:59:59.999999"},
      {"c_timetz", "timetz", "'24:00:00-15:59'", ftWideString, 24, "24:00:00-15:59"},
      {"c_span", "interval", "'-178000000 years -1000 days -25:00:00.000001'", ftWideMemo, 0,
       "-178000000 years -1000 days -25:00:00.000001"},
      {"c_empty", "text", "''", ftWideMemo, 0, ""},
      {"c_long", "text", "'" + longText + "'", ftWideMemo, 0, longText},
      {"c_four", "varchar(2)", kQuotedFourByte, ftWideString, 2, kFourByte},
      {"c_bytes", "bytea", "'\\x" + EveryByteHex() + "'", ftBlob, 0, EveryByteHex()},
  };
}

// 18446744073709551615 is above the signed 64-bit maximum 9223372036854775807, so c_umax is
// expected as ftFMTBcd with scale 0 rather than ftLargeint. Time columns hold spans such as
// -838:59:59 and 25:00:00 and are expected as text.
std::vector<Column> MySQLColumns() {
  const std::string longText = LongText(25000);
  return {
      {"c_small", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"c_int", "int", "-2147483648", ftInteger, 0, "-2147483648"},
      {"c_min", "bigint", "-9223372036854775808", ftLargeint, 0, "-9223372036854775808"},
      {"c_umax", "bigint unsigned", "18446744073709551615", ftFMTBcd, 0, "18446744073709551615"},
      {"c_bool", "boolean", "true", ftBoolean, 0, "true"},
      {"c_double", "double", "1.7976931348623157e308", ftFloat, 0, "1.7976931348623157e+308"},
      {"c_num", "decimal(65,30)",
       "-99999999999999999999999999999999999.999999999999999999999999999999", ftFMTBcd, 30,
       "-99999999999999999999999999999999999.999999999999999999999999999999"},
      {"c_first", "date", "'1000-01-01'", ftDate, 0, "1000-01-01"},
      {"c_last", "datetime(6)", "'9999-12-31 23:59:59.999999'", ftDateTime, 0,
       "9999-12-31 23:59:59.999"},  // the date kinds keep milliseconds
      {"c_neg", "time", "'-838:59:59'", ftWideString, 10, "-838:59:59"},
      {"c_dur", "time(6)", "'838:59:59.000000'", ftWideString, 17, "838:59:59.000000"},
      {"c_day", "time", "'25:00:00'", ftWideString, 10, "25:00:00"},
      {"c_empty", "text", "''", ftWideMemo, 0, ""},
      {"c_long", "mediumtext", "'" + longText + "'", ftWideMemo, 0, longText},
      {"c_four", "varchar(2)", kQuotedFourByte, ftWideString, 2, kFourByte},
      {"c_bytes", "blob", "x'" + EveryByteHex() + "'", ftBlob, 0, EveryByteHex()},
  };
}

// Column names are upper case, matching how this server reports unquoted names. C_NUM's literal is
// the signed 64-bit minimum with four digits of scale. C_EMPTY is a varchar here, so the empty
// string is checked in a non-blob column.
std::vector<Column> FirebirdColumns() {
  // Firebird's string literals end at 32767 bytes.
  const std::string longText = LongText(3000);
  return {
      {"C_SMALL", "smallint", "-32768", ftSmallint, 0, "-32768"},
      {"C_INT", "integer", "-2147483648", ftInteger, 0, "-2147483648"},
      {"C_MIN", "bigint", "-9223372036854775808", ftLargeint, 0, "-9223372036854775808"},
      {"C_MAX", "bigint", "9223372036854775807", ftLargeint, 0, "9223372036854775807"},
      {"C_BOOL", "boolean", "false", ftBoolean, 0, "false"},
      {"C_DOUBLE", "double precision", "1.7976931348623157e308", ftFloat, 0,
       "1.7976931348623157e+308"},
      {"C_NUM", "numeric(18,4)", "-922337203685477.5808", ftFMTBcd, 4, "-922337203685477.5808"},
      {"C_FIRST", "date", "'0001-01-01'", ftDate, 0, "0001-01-01"},
      {"C_LAST", "timestamp", "'9999-12-31 23:59:59.9999'", ftDateTime, 0,
       "9999-12-31 23:59:59.999"},  // the date kinds keep milliseconds
      {"C_TIME", "time", "'23:59:59.9999'", ftTime, 0, "23:59:59.999"},
      {"C_EMPTY", "varchar(10)", "''", ftWideString, 10, ""},
      {"C_LONG", "blob sub_type text", "'" + longText + "'", ftWideMemo, 0, longText},
      {"C_FOUR", "varchar(2)", kQuotedFourByte, ftWideString, 2, kFourByte},
      {"C_BYTES", "blob sub_type binary", "x'" + EveryByteHex() + "'", ftBlob, 0, EveryByteHex()},
  };
}

// Pairs a server with the function that builds its columns. The multi-kilobyte texts are then made
// only when that case runs.
struct KindCase {
  Server server;
  std::vector<Column> (*columns)();
};

// Lets gtest print a parameter as just the server kind instead of the raw bytes of the struct.
void PrintTo(const KindCase& p, std::ostream* os) {
  *os << p.server.kind;
}

// How precisely a transport carries values: the binary stream every value exactly; the JSON
// records text numbers of the floating and decimal kinds to 15 significant digits and times of
// day to the second, as its number and time texts are defined.
enum class Precision { kExact, kJsonText };

// The kinds that the JSON records text carries as 15-digit numbers. Integer kinds are left out, so
// their values are still compared exactly.
bool IsNumber(TFieldType type) {
  return type == ftFloat || type == ftSingle || type == ftBCD || type == ftFMTBcd ||
         type == ftExtended;
}

// Relaxes the comparison only for the JSON transport, and only when both sides hold a value. A
// NULL on either side falls through to the exact text comparison, so NULL against a value fails.
void ExpectSameValue(const TField& expected, const TField& actual, Precision precision) {
  if (precision == Precision::kJsonText && !expected.IsNull() && !actual.IsNull()) {
    if (IsNumber(expected.DataType())) {
      // 15 significant digits, the last one rounded (towards zero at the edge of the range)
      const double e = expected.AsFloat(), a = actual.AsFloat();
      // The tolerance is relative, so it grows with the value. With e = 1.7976931348623157e308,
      // the 15-digit 1.79769313486231e308 is off by about 5.7e293, under the allowed 1.8e294. An
      // expected 0 allows no difference at all.
      EXPECT_LE(std::fabs(a - e), std::fabs(e) * 1e-14) << FieldText(expected);
      return;
    }
    if (expected.DataType() == ftTime) {
      // Keeps only "HH:MM:SS", so "23:59:59.999" must arrive as "23:59:59". Time columns mapped to
      // ftWideString never reach this branch and compare exactly.
      EXPECT_EQ(FieldText(actual), FieldText(expected).substr(0, 8));
      return;
    }
  }
  EXPECT_EQ(FieldText(actual), FieldText(expected));
}

// Compares every field of `actual` with the same field of `expected`: kind, size and value, on
// each of their records.
void ExpectSameRecords(TDataSet& expected, TDataSet& actual, const char* transport,
                       Precision precision) {
  // Every failure below is labelled with the transport, and then with the field name.
  SCOPED_TRACE(transport);
  // The counts are asserted first, so indexing actual.Fields(i) and stepping both datasets in step
  // stay in range. ASSERT here returns from this helper only, not from the test.
  ASSERT_EQ(actual.FieldCount(), expected.FieldCount());
  ASSERT_EQ(actual.RecordCount(), expected.RecordCount());
  // Both datasets are rewound. The query arrives positioned on its NULL row from the checks
  // before.
  expected.First();
  actual.First();
  while (!expected.Eof()) {
    for (int i = 0; i < expected.FieldCount(); ++i) {
      const TField& e = *expected.Fields(i);
      const TField& a = *actual.Fields(i);
      SCOPED_TRACE(e.FieldName());
      EXPECT_EQ(FieldTypeName(a.DataType()), FieldTypeName(e.DataType()));
      EXPECT_EQ(a.Size(), e.Size());
      ExpectSameValue(e, a, precision);
    }
    // Both advance together, so record n of one is compared with record n of the other.
    expected.Next();
    actual.Next();
  }
}

// Parameterised by KindCase; each instantiation runs the whole row-and-transport check for one
// server kind.
class ExtremeValuesTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ExtremeValuesTest, EveryValueArrivesIntactThroughTheQueryAndBothTransports) {
  const auto& param = GetParam();
  TestConnection c(param.server);
  REQUIRE_SERVER(c, param.server);
  // Columns are built here, inside the test, so a skipped server costs nothing.
  const std::vector<Column> columns = param.columns();
  // A unique name keeps concurrent or leftover runs from colliding on the table.
  const std::string table = UniqueName("bt_extreme");
  // id fixes the row order: 1 for the values, 2 for the NULLs, read back through ORDER BY id.
  std::string ddl = "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY";
  std::string names = "id", values = "1", nulls = "2";
  for (const auto& col : columns) {
    ddl += ", " + col.name + " " + col.ddl;
    names += ", " + col.name;
    values += ", " + col.literal;
    nulls += ", NULL";
  }
  // MySQL needs utf8mb4 so the four-byte characters in c_four and c_long can be stored at all.
  if (param.server.kind == "MySQL")
    ddl += ") CHARACTER SET utf8mb4";
  else
    ddl += ")";
  ExecDdl(*c, ddl);
  c->ExecSQL("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
  c->ExecSQL("INSERT INTO " + table + " (" + names + ") VALUES (" + nulls + ")");

  TFDQuery q(c.get());
  q.Open("SELECT " + names + " FROM " + table + " ORDER BY id");
  // The table is dropped straight after Open. Every check below therefore works on rows the query
  // already holds, and nothing after this point touches the server table.
  ExecDdl(*c, "DROP TABLE " + table);
  ASSERT_EQ(q.RecordCount(), 2);
  q.First();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& col = columns[i];
    // Offset by one, because field 0 is id.
    const TField& field = *q.Fields(static_cast<int>(i) + 1);
    SCOPED_TRACE(col.name);
    EXPECT_EQ(FieldTypeName(field.DataType()), FieldTypeName(col.type));
    EXPECT_EQ(field.Size(), col.size);
    EXPECT_EQ(FieldText(field), col.expected);
  }
  // Moves to row 2, where every mapped column must be NULL.
  q.Next();
  for (size_t i = 0; i < columns.size(); ++i)
    EXPECT_TRUE(q.Fields(static_cast<int>(i) + 1)->IsNull()) << columns[i].name;

  std::string stream;
  // Writes both rows and the field definitions to the binary stream; loading them into a fresh
  // memory table must reproduce them exactly.
  SaveDataSetBinary(q, stream);
  TFDMemTable loaded;
  LoadDataSetBinary(loaded, stream);
  ExpectSameRecords(q, loaded, "binary stream", Precision::kExact);

  const IConverter::Ptr converter = TConverter::New();
  // Field descriptions and records come from two separate FromDataSet calls, one text each.
  const std::string fields = converter->FromDataSet(&q)->FieldsToText();
  const std::string records = converter->FromDataSet(&q)->RecordsToText();
  TFDMemTable fromJson;
  // BuildFields must run before AppendToDataSet, so the memory table has fields for the records to
  // fill.
  converter->FromJson(fields)->BuildFields(&fromJson);
  converter->FromJson(records)->AppendToDataSet(&fromJson);
  ExpectSameRecords(q, fromJson, "JSON records text", Precision::kJsonText);
}

// kIB reuses the Firebird columns. The case names come from the server kind.
INSTANTIATE_TEST_SUITE_P(Servers, ExtremeValuesTest,
                         ::testing::Values(KindCase{kSQLite, SQLiteColumns},
                                           KindCase{kPG, PostgresColumns},
                                           KindCase{kMySQL, MySQLColumns},
                                           KindCase{kFB, FirebirdColumns},
                                           KindCase{kIB, FirebirdColumns}),
                         [](const auto& info) { return info.param.server.kind; });

// Values a field kind cannot hold: the query stops, naming the column and the value.
struct Refusal {
  // A statement whose single value no field kind can hold, and the start of the error message Open
  // must raise.
  Server server;
  const char* select;
  const char* message;
  const char* setup = nullptr;  // run before, when given
};

// Prints the kind and the statement, so each refusal is told apart in the test list.
void PrintTo(const Refusal& p, std::ostream* os) {
  *os << p.server.kind << ": " << p.select;
}

// Parameterised by Refusal; each case runs one statement that must be refused.
class UnrepresentableValueTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(UnrepresentableValueTest, StopsTheQueryNamingColumnAndValue) {
  const auto& param = GetParam();
  TestConnection c(param.server);
  REQUIRE_SERVER(c, param.server);
  // Setup runs on the same connection before the query, creating the table whose stored value must
  // be refused.
  if (param.setup) c->ExecSQL(param.setup);
  TFDQuery q(c.get());
  // StartsWith lets the message go on past the given text. Several cases give only "column d: '…'
  // is outside".
  EXPECT_THAT([&] { q.Open(param.select); }, ThrowsMessage<Exception>(StartsWith(param.message)));
  // The failed Open must not leave the query open on partial rows.
  EXPECT_FALSE(q.Active());
}

// In the SQLite setups the first row is readable and a later one is not (2.5 after 1), so one bad
// row anywhere fails the whole Open. 40000 is above the SMALLINT maximum 32767.
INSTANTIATE_TEST_SUITE_P(
    Servers, UnrepresentableValueTest,
    ::testing::Values(
        Refusal{kPG, "SELECT 'infinity'::date AS d",
                "column d: 'infinity' is outside the dates a date field holds"},
        Refusal{kPG, "SELECT '-infinity'::timestamp AS t",
                "column t: '-infinity' is outside the dates a date field holds"},
        Refusal{kPG, "SELECT '10000-01-01'::date AS d", "column d: '10000-01-01' is outside"},
        Refusal{kPG, "SELECT '0044-03-15 BC'::date AS d", "column d: '0044-03-15 BC' is outside"},
        Refusal{kPG, "SELECT 'NaN'::numeric AS n", "column n: 'NaN' is not a valid BCD value"},
        Refusal{kPG, "SELECT 'infinity'::float8 AS f",
                "column f: 'Infinity' is not a finite number"},
        Refusal{kSQLite, "SELECT 1e999 AS f", "column f: 'Infinity' is not a finite number"},
        Refusal{kSQLite, "SELECT n FROM halves",
                "column n: cannot read an integer from value '2.5'",
                "CREATE TABLE halves (n INTEGER); INSERT INTO halves VALUES (1), (2.5)"},
        Refusal{kSQLite, "SELECT s FROM wide",
                "column s: cannot read an integer of the column's size from value '40000'",
                "CREATE TABLE wide (s SMALLINT); INSERT INTO wide VALUES (40000)"},
        Refusal{kSQLite, "SELECT b FROM maybes",
                "column b: cannot read a boolean from value 'maybe'",
                "CREATE TABLE maybes (b BOOLEAN); INSERT INTO maybes VALUES ('maybe')"}));

}  // namespace
}  // namespace bramble::dbtest
