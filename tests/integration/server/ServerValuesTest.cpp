// Values that a column's kind cannot carry, through "/select" over HTTP in both transports:
// infinite and NaN doubles are refused with one message naming column and value, SQLite date
// and time columns holding other texts travel as text, and SQLite's other mismatches of value
// and declared type stay errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/MemTable.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

class ValuesServer {
 public:
  explicit ValuesServer(const dbtest::Server& aServer) : params_(ParamsJson(aServer, db_.Path())) {}
  const std::string& Params() const { return params_; }

  void Exec(const std::string& sql) const {
    ASSERT_EQ(server_.Post("/exec", QueryBody(params_, sql, "")).headers.Get("x-response"),
              "{\"success\":true,\"message\":\"Comando executado com sucesso.\"}")
        << sql;
  }
  testing::HttpReply Select(const std::string& sql, const char* binario) const {
    return server_.Post("/select", QueryBody(params_, sql, binario));
  }

 private:
  TempSQLite db_;
  ApiServer server_;
  std::string params_;
};

struct Status {
  bool success = false;
  std::string message;
};

Status StatusOf(const testing::HttpReply& reply) {
  TJsonObject status;
  status.Parse(reply.headers.Get("x-response"));
  return {status.Values("success")->AsBoolean(), status.Values("message")->AsString()};
}

// Both transports fail alike with `message`, and the JSON transport sends no text at all.
void ExpectRefusedAlike(const ValuesServer& server, const std::string& sql,
                        const std::string& message) {
  SCOPED_TRACE(sql);
  const testing::HttpReply json = server.Select(sql, "false");
  const testing::HttpReply binary = server.Select(sql, "true");
  for (const testing::HttpReply* reply : {&json, &binary}) {
    const Status status = StatusOf(*reply);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.message, message);
  }
  EXPECT_EQ(json.body, "");
}

std::string NotFinite(const std::string& column, const std::string& value) {
  return "column " + column + ": '" + value +
         "' is not a finite number, which no JSON answer can carry; select it as text to read it";
}

// ---- infinite and NaN doubles -----------------------------------------------------------------

struct NotFiniteCase {
  std::string setup;  // statements run first ("" for none), table name wtvalues_nf
  std::string sql;
  std::string message;
};

struct NotFiniteKind {
  dbtest::Server server;
  std::vector<NotFiniteCase> cases;
};

void PrintTo(const NotFiniteKind& k, std::ostream* os) {
  *os << k.server.kind;
}

const NotFiniteKind kSQLiteNotFinite{
    dbtest::kSQLite,
    {
        {"", "select 1e999 as inf", NotFinite("inf", "Infinity")},
        {"", "select -1e999 as minf", NotFinite("minf", "-Infinity")},
        // SQLite keeps no NaN (0.0/0.0 and Inf-Inf are NULL), but a REAL column keeps the
        // text 'NaN', which reads as the number NaN
        {"create table wtvalues_nf (id integer, r real);"
         "insert into wtvalues_nf values (1, 1.5), (2, 'NaN'), (3, 2.5)",
         "select r from wtvalues_nf order by id", NotFinite("r", "NaN")},
        {"create table wtvalues_nf (id integer, r double);"
         "insert into wtvalues_nf values (1, 1.5), (2, -1e999)",
         "select r from wtvalues_nf order by id", NotFinite("r", "-Infinity")},
    }};

const NotFiniteKind kPostgresNotFinite{
    dbtest::kPG,
    {
        {"", "select 'NaN'::float8 as n", NotFinite("n", "NaN")},
        {"", "select 'infinity'::float8 as i", NotFinite("i", "Infinity")},
        {"", "select 1.5::float8 as ok, '-infinity'::float8 as m", NotFinite("m", "-Infinity")},
        {"", "select 'NaN'::float4 as n4", NotFinite("n4", "NaN")},
        {"", "select 'infinity'::float4 as i4", NotFinite("i4", "Infinity")},
        {"", "select '-infinity'::real as m4", NotFinite("m4", "-Infinity")},
    }};

class NotFiniteNumbers : public ::testing::TestWithParam<NotFiniteKind> {};

TEST_P(NotFiniteNumbers, RefusedInBothTransportsNamingColumnAndValue) {
  const ValuesServer server(GetParam().server);
  REQUIRE_PARAMS(server.Params(), GetParam().server);
  for (const NotFiniteCase& c : GetParam().cases) {
    if (!c.setup.empty()) server.Exec(c.setup);
    ExpectRefusedAlike(server, c.sql, c.message);
    if (!c.setup.empty()) server.Exec("drop table wtvalues_nf");
  }
  // The same values selected as text read fine.
  const std::string asText = GetParam().server.driver == "PG" ? "select 'NaN'::float8::text as n"
                                                              : "select cast(1e999 as text) as n";
  EXPECT_TRUE(StatusOf(server.Select(asText, "false")).success);
}

INSTANTIATE_TEST_SUITE_P(Servers, NotFiniteNumbers,
                         ::testing::Values(kSQLiteNotFinite, kPostgresNotFinite),
                         [](const auto& info) { return info.param.server.kind; });

// ---- SQLite date and time columns holding other texts -------------------------------------

struct DateTextCase {
  const char* declared;
  std::vector<const char*> literals;  // rows in id order
  std::vector<const char*> expected;  // what each row reads as ("(null)" for NULL)
  const char* dataType;               // the column's kind in both answers
};

const std::vector<DateTextCase> kDateTextCases = {
    {"TIME",
     {"'10:30:00'", "'25:00:00'", "'23:59:58.123'", "NULL"},
     {"10:30:00", "25:00:00", "23:59:58.123", "(null)"},
     "ftWideString"},
    {"TIME", {"''", "'08:00:00'"}, {"", "08:00:00"}, "ftWideString"},
    {"time",
     {"'09:15:00'", "'838:59:59'", "'-01:30:00'"},
     {"09:15:00", "838:59:59", "-01:30:00"},
     "ftWideString"},
    {"DATE",
     {"'2024-02-29'", "NULL", "'0000-00-00'", "'1999-12-31'"},
     {"2024-02-29", "(null)", "0000-00-00", "1999-12-31"},
     "ftWideString"},
    {"DATE", {"'2024-01-01'", "'2023-02-29'"}, {"2024-01-01", "2023-02-29"}, "ftWideString"},
    // rows read before the change keep the value they were read as, in its text
    {"DATETIME",
     {"0", "'2024-02-29 23:59:58.123'", "'soon'", "'2000-01-01 00:00:00'"},
     {"1970-01-01 00:00:00", "2024-02-29 23:59:58.123", "soon", "2000-01-01 00:00:00"},
     "ftWideString"},
    {"TIMESTAMP", {"'2024-02-29 24:00:00'"}, {"2024-02-29 24:00:00"}, "ftWideString"},
    // valid values only: the column keeps its kind
    {"TIME", {"'10:30:00'", "NULL", "'23:59:58'"}, {"10:30:00", "(null)", "23:59:58"}, "ftTime"},
    {"DATE", {"'2024-02-29'", "NULL"}, {"2024-02-29", "(null)"}, "ftDate"},
};

// The rows of column "d" as the client reads each answer, and the column's kind in it.
struct Read {
  std::string dataType;
  std::vector<std::string> texts;
};

Read FromJson(const std::string& body) {
  TJsonObject answer;
  answer.Parse(body);
  Read read;
  const TJsonArray& structure = *answer.Values("structure")->AsArray();
  read.dataType = structure.Items(1)->AsObject()->Values("dataType")->AsString();
  const TJsonArray& data = *answer.Values("data")->AsArray();
  for (int i = 0; i < data.Count(); ++i) {
    TJsonValue* value = data.Items(i)->AsObject()->Values("d");
    read.texts.push_back(value->IsNull() ? "(null)" : value->AsString());
  }
  return read;
}

Read FromBinary(const std::string& body) {
  TFDMemTable table;
  table.LoadFromBytes(body);
  Read read;
  const TField& field = *table.FieldByName("d");
  read.dataType = std::string(FieldTypeName(field.DataType()));
  for (table.First(); !table.Eof(); table.Next())
    read.texts.push_back(field.IsNull() ? "(null)" : field.AsString());
  return read;
}

TEST(SQLiteDateTexts, OtherTextsMakeTheColumnTextInBothTransports) {
  const ValuesServer server(dbtest::kSQLite);
  for (const DateTextCase& c : kDateTextCases) {
    std::string insert = "insert into wtvalues_dt values ";
    for (std::size_t i = 0; i < c.literals.size(); ++i)
      insert += (i ? ", (" : "(") + std::to_string(i + 1) + ", " + c.literals[i] + ")";
    const std::string rows = insert;
    SCOPED_TRACE(std::string(c.declared) + ": " + rows);
    server.Exec(std::string("create table wtvalues_dt (id integer, d ") + c.declared + ")");
    server.Exec(rows);
    const std::string sql = "select id, d from wtvalues_dt order by id";
    const testing::HttpReply json = server.Select(sql, "false");
    const testing::HttpReply binary = server.Select(sql, "true");
    const std::string count = "Registro(s) " + std::to_string(c.literals.size());
    for (const testing::HttpReply* reply : {&json, &binary}) {
      const Status status = StatusOf(*reply);
      EXPECT_TRUE(status.success) << status.message;
      EXPECT_EQ(status.message, count);
    }
    const std::vector<std::string> expected(c.expected.begin(), c.expected.end());
    const Read fromJson = FromJson(json.body);
    EXPECT_EQ(fromJson.dataType, c.dataType);
    EXPECT_EQ(fromJson.texts, expected);
    const Read fromBinary = FromBinary(binary.body);
    EXPECT_EQ(fromBinary.dataType, c.dataType);
    EXPECT_EQ(fromBinary.texts, expected);
    server.Exec("drop table wtvalues_dt");
  }
}

// SQLite lets any column hold any value; outside the date and time kinds a value the declared
// kind cannot hold stays an error naming column and value, the same in both transports.
TEST(SQLiteDateTexts, OtherMismatchesStayErrors) {
  const ValuesServer server(dbtest::kSQLite);
  struct Mismatch {
    const char* declared;
    const char* literal;
    const char* message;
  };
  const std::vector<Mismatch> mismatches = {
      {"INTEGER", "'abc'", "column v: cannot read an integer from value 'abc'"},
      {"INTEGER", "1.5", "column v: cannot read an integer from value '1.5'"},
      {"SMALLINT", "40000",
       "column v: cannot read an integer of the column's size from value '40000'"},
      {"REAL", "'abc'", "column v: cannot read a number from value 'abc'"},
      {"REAL", "x'4142'", "column v: cannot read a number from value 'AB'"},
      {"BOOLEAN", "'maybe'", "column v: cannot read a boolean from value 'maybe'"},
      {"DATE", "x'4142'", "column v: 'AB' is not a valid date and time"},
  };
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(std::string(m.declared) + " " + m.literal);
    server.Exec(std::string("create table wtvalues_mm (id integer, v ") + m.declared + ")");
    server.Exec(std::string("insert into wtvalues_mm values (1, NULL), (2, ") + m.literal + ")");
    ExpectRefusedAlike(server, "select v from wtvalues_mm order by id", m.message);
    server.Exec("drop table wtvalues_mm");
  }
  // Text that is a number of the kind reads as that number
  server.Exec("create table wtvalues_mm (i integer, r real)");
  server.Exec("insert into wtvalues_mm values (' 12 ', '2.5')");
  EXPECT_EQ(server.Select("select i, r from wtvalues_mm", "false").body,
            "{\"structure\":[{\"fieldName\":\"i\",\"dataType\":\"ftInteger\",\"size\":0},"
            "{\"fieldName\":\"r\",\"dataType\":\"ftFloat\",\"size\":0}],"
            "\"data\":[{\"i\":12,\"r\":2.5}]}");
  server.Exec("drop table wtvalues_mm");
}

}  // namespace
}  // namespace bramble::srvtest
