// Every route end to end on each database kind: a table with a column of every kind the
// database offers, read back through both transports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/data/BinaryStream.h"
#include "platform/data/MemTable.h"
#include "server/QueryRequest.h"
#include "server/u_DM.h"
#include "shared/convert/Converter.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/db/FieldText.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

constexpr const char* kWord = "'A\xC3\xA7\xC3\xA3o \xE2\x9C\x93 \xE6\x97\xA5'";  // 'Ação ✓ 日'

// One tested column: its type for CREATE TABLE and the SQL literal stored in the row that has
// values.
struct Column {
  const char* ddl;
  const char* literal;
};

// One database kind with the columns tested on it; the Firebird list serves both FB and IB.
struct Kind {
  dbtest::Server server;
  std::vector<Column> columns;
};

// gtest names a failing parameter by its kind instead of printing its bytes.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.server.kind; }

const std::vector<Column> kSQLite = {
    {"SMALLINT", "-32768"},  {"BIGINT", "-9223372036854775807"}, {"BOOLEAN", "1"},
    {"DOUBLE", "0.1"},       {"NUMERIC(12,2)", "1234567890.12"},  {"MONEY", "12.34"},
    {"CHAR(5)", "'ab'"},     {"VARCHAR(20)", kWord},              {"TEXT", "'long text'"},
    {"DATE", "'2024-02-29'"}, {"TIME", "'23:59:58.123'"},       {"DATETIME", "'2024-02-29 23:59:58.123'"},
    {"BLOB", "x'00ff41'"},
};
const std::vector<Column> kPostgres = {
    {"smallint", "-32768"},        {"bigint", "-9223372036854775807"}, {"boolean", "true"},
    {"real", "1.5"},               {"double precision", "0.1"},        {"numeric(18,4)", "12345678901234.5678"},
    {"money", "-1234.56"},         {"char(5)", "'ab'"},                {"varchar(20)", kWord},
    {"text", "'long text'"},       {"json", "'{\"a\": 1}'"},           {"date", "'2024-02-29'"},
    {"time", "'23:59:58.123'"},    {"timestamp", "'2024-02-29 23:59:58.123'"},
    {"bytea", "'\\x00ff41'"},      {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
};
const std::vector<Column> kMySQL = {
    {"smallint", "-32768"},     {"bigint", "-9223372036854775807"}, {"boolean", "true"},
    {"float", "1.5"},           {"double", "0.1"},                  {"decimal(18,4)", "12345678901234.5678"},
    {"char(5)", "'ab'"},        {"varchar(20)", kWord},             {"text", "'long text'"},
    {"date", "'2024-02-29'"},   {"time(3)", "'23:59:58.123'"},      {"datetime(3)", "'2024-02-29 23:59:58.123'"},
    {"blob", "x'00ff41'"},
};
// This list is shared by FB and IB. The text blob takes the same multi-byte literal as the
// varchar.
const std::vector<Column> kFirebird = {
    {"smallint", "-32768"},        {"bigint", "-9223372036854775807"}, {"boolean", "true"},
    {"float", "1.5"},              {"double precision", "0.1"},        {"numeric(18,4)", "12345678901234.5678"},
    {"numeric(4,1)", "-3.5"},      {"char(5)", "'ab'"},                {"varchar(20)", kWord},
    {"blob sub_type text", kWord}, {"date", "'2024-02-29'"},           {"time", "'23:59:58.123'"},
    {"timestamp", "'2024-02-29 23:59:58.123'"},                         {"blob sub_type binary", "x'00FF41'"},
};

class ServerKinds : public ::testing::TestWithParam<Kind> {
 protected:
  // Firebird refuses DDL that runs while another session's DDL changes its system tables
  // ("update conflicts with concurrent update"), as the test processes of both Firebird kinds
  // do on one database: such a statement is sent again, as ExecDdl does.
  testing::HttpReply Exec(const std::string& sql) const {
    // At most 50 sends, each waiting 20 ms times the attempt number before retrying. The 49 waits
    // add up to 20 × (1 + … + 49) = 24,500 ms.
    constexpr int kAttempts = 50;
    for (int attempt = 1;; ++attempt) {
      testing::HttpReply reply = server_.Post("/exec", QueryBody(params_, sql, ""));
      // Any answer without "concurrent update", success or another failure, returns at once; the
      // last attempt returns even a conflict.
      if (attempt == kAttempts ||
          reply.headers.Get("x-response").find("concurrent update") == std::string::npos)
        return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
  }
  testing::HttpReply Select(const std::string& sql, const char* binario) const {
    return server_.Post("/select", QueryBody(params_, sql, binario));
  }

  TempSQLite db_;
  ApiServer server_;
  // db_ is declared before params_, so db_ already exists when its path is read here.
  std::string params_ = ParamsJson(GetParam().server, db_.Path());
};

// The /exec status of a statement that succeeded.
const char* kDone = "{\"success\":true,\"message\":\"Comando executado com sucesso.\"}";

// The client's way of reading the JSON transport: fields from "structure", records from "data".
void LoadJsonAnswer(const std::string& body, TFDMemTable& table) {
  TJsonObject answer;
  answer.Parse(body);
  // Fields are built from "structure" before records from "data" are appended into them.
  TConverter::New()->FromJson(answer.Values("structure")->AsArray())->BuildFields(&table);
  TConverter::New()->FromJson(answer.Values("data")->AsArray())->AppendToDataSet(&table);
}

// What the JSON transport carries of a value: numbers as doubles of 15 significant digits and
// times of day to the second; everything else exactly.
std::string JsonCarried(const TField& field) {
  // A null compares as "(null)", so a null never equals empty text.
  if (field.IsNull()) return "(null)";
  switch (field.DataType()) {
    case TFieldType::ftFMTBcd:
    case TFieldType::ftBCD: {
      char text[32];
      // %.15g keeps 15 significant digits. For example 12345678901234.5678 becomes
      // 12345678901234.6, while 1234567890.12 stays whole.
      std::snprintf(text, sizeof text, "%.15g", field.AsFloat());
      return text;
    }
    case TFieldType::ftTime:
      // Only the first eight characters are kept, so a time like 23:59:58.123 compares as
      // 23:59:58.
      return field.AsString().substr(0, 8);
    default:
      return dbtest::FieldText(field);
  }
}

// The answer as the tree of the dataset would give it: "structure" and "data" put into an object.
std::string TreeText(TFDMemTable& table) {
  TJsonObject answer;
  answer.Put("structure", TConverter::New()->FromDataSet(&table)->FieldsToJson());
  answer.Put("data", TConverter::New()->FromDataSet(&table)->RecordsToJson());
  return answer.Stringify();
}

TEST_P(ServerKinds, EveryRouteAndBothTransports) {
  REQUIRE_PARAMS(params_, GetParam().server);
  const std::vector<Column>& columns = GetParam().columns;
  const std::string table = dbtest::UniqueName("srv_t");

  // A good connection test answers with this success status in the body.
  EXPECT_EQ(server_.Post("/testedb", params_).body,
            "{\"success\":true,\"message\":\"Teste de conex\\u00e3o ok!\"}");

  // The table has id plus one column per entry, named c0, c1, and so on.
  std::string ddl = "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY";
  std::string values = "1";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ddl += ", c" + std::to_string(i) + " " + columns[i].ddl;
    values += std::string(", ") + columns[i].literal;
  }
  ASSERT_EQ(Exec(ddl + ")").headers.Get("x-response"), kDone);
  ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES (" + values + ")").headers.Get("x-response"), kDone);
  // The second row sets only id, so every other column of it is null.
  ASSERT_EQ(Exec("INSERT INTO " + table + " (id) VALUES (2)").headers.Get("x-response"), kDone);

  const std::string sql = "SELECT * FROM " + table + " ORDER BY id";
  testing::HttpReply json = Select(sql, "false");
  testing::HttpReply binary = Select(sql, "true");
  // Both transports answer as octet-stream with no Content-Encoding; only the binario flag changes
  // the body.
  for (const testing::HttpReply* reply : {&json, &binary}) {
    EXPECT_EQ(reply->headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 2\"}");
    EXPECT_EQ(reply->headers.Get("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reply->headers.Get("Content-Encoding"), "");
  }

  TFDMemTable fromBinary;
  fromBinary.LoadFromBytes(binary.body);
  // The JSON answer is exactly what the tree of the same rows gives.
  EXPECT_EQ(json.body, TreeText(fromBinary));

  TFDMemTable fromJson;
  LoadJsonAnswer(json.body, fromJson);
  // One field per tested column plus id.
  ASSERT_EQ(fromJson.FieldCount(), static_cast<int>(columns.size()) + 1);
  ASSERT_EQ(fromBinary.FieldCount(), fromJson.FieldCount());
  ASSERT_EQ(fromJson.RecordCount(), 2);
  ASSERT_EQ(fromBinary.RecordCount(), 2);
  fromJson.First();
  fromBinary.First();
  // Both tables advance together, so each comparison is between the same record.
  for (int row = 0; row < 2; ++row, fromJson.Next(), fromBinary.Next()) {
    for (int i = 0; i < fromJson.FieldCount(); ++i) {
      const TField& a = *fromBinary.Fields(i);
      const TField& b = *fromJson.Fields(i);
      SCOPED_TRACE("row " + std::to_string(row) + " field " + a.FieldName());
      EXPECT_EQ(a.DataType(), b.DataType());
      // Values are compared through JsonCarried, because JSON keeps BCD numbers only to 15 digits
      // and times only to the second.
      EXPECT_EQ(JsonCarried(a), JsonCarried(b));
      // Only the second row holds nulls, in every field but id.
      EXPECT_EQ(a.IsNull(), row == 1 && i > 0);
    }
  }

  // No rows: the columns are still described.
  testing::HttpReply empty = Select("SELECT * FROM " + table + " WHERE id < 0", "false");
  EXPECT_EQ(empty.headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 0\"}");
  TFDMemTable noRows;
  LoadJsonAnswer(empty.body, noRows);
  EXPECT_EQ(noRows.FieldCount(), fromJson.FieldCount());
  EXPECT_EQ(noRows.RecordCount(), 0);
  TFDMemTable noRowsBinary;
  noRowsBinary.LoadFromBytes(Select("SELECT * FROM " + table + " WHERE id < 0", "true").body);
  EXPECT_EQ(noRowsBinary.FieldCount(), fromJson.FieldCount());

  // Failing statements carry the server's own message.
  const std::string failed = Exec("INSERT INTO " + table + " (id) VALUES (1)").headers.Get("x-response");
  EXPECT_EQ(failed.rfind("{\"success\":false,\"message\":\"", 0), 0u) << failed;
  // The prefix plus the closing characters are 30 characters, so more than 40 means a message
  // longer than 10 characters.
  EXPECT_GT(failed.size(), 40u) << failed;
  const std::string missing = Select("SELECT * FROM " + table + "_missing", "true").headers.Get("x-response");
  EXPECT_EQ(missing.rfind("{\"success\":false,\"message\":\"", 0), 0u) << missing;

  EXPECT_EQ(Exec("DROP TABLE " + table).headers.Get("x-response"), kDone);
}

TEST_P(ServerKinds, AnswersWrittenWhileFetchingEqualTheDataSetPath) {
  REQUIRE_PARAMS(params_, GetParam().server);
  const std::vector<Column>& columns = GetParam().columns;
  const std::string table = dbtest::UniqueName("stream_t");
  std::string ddl = "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY";
  std::string values = "1", names = "id";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ddl += ", c" + std::to_string(i) + " " + columns[i].ddl;
    values += std::string(", ") + columns[i].literal;
    names += ", c" + std::to_string(i);
  }
  ASSERT_EQ(Exec(ddl + ")").headers.Get("x-response"), kDone);
  ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES (" + values + ")").headers.Get("x-response"), kDone);
  ASSERT_EQ(Exec("INSERT INTO " + table + " (id) VALUES (2)").headers.Get("x-response"), kDone);
  // 4,096 records, values and nulls alternating: many batches of the answer writer.
  for (int n = 2; n < 4096; n *= 2) {
    // substr(2) drops the leading "id" from names, leaving ", c0, c1, …", so the select list reads
    // "id + n, c0, c1, …".
    const std::string copy = "INSERT INTO " + table + " (" + names + ") SELECT id + " + std::to_string(n) +
                             names.substr(2) + " FROM " + table;
    ASSERT_EQ(Exec(copy).headers.Get("x-response"), kDone) << copy;
  }

  // The service is called directly, without HTTP.
  TDM service;
  for (const char* sql : {"SELECT * FROM %s ORDER BY id", "SELECT * FROM %s WHERE id < 0", "SELECT * FROM %s WHERE id = 2"}) {
    char text[200];
    std::snprintf(text, sizeof text, sql, table.c_str());
    for (const char* binario : {"true", "false"}) {
      SCOPED_TRACE(std::string(text) + " binario " + binario);
      const TQueryRequest request = ReadQueryRequest(QueryBody(params_, text, binario), TRequestRoute::Select);
      // Both texts start as "kept", so the comparison shows that Select appends to the text it is
      // given, as the dataset path below does.
      std::string streamed = "kept";
      const std::string status = service.Select(request, streamed);
      ASSERT_EQ(status.rfind("{\"success\":true", 0), 0u) << status;

      // The dataset path: the whole result opened, then written.
      TFDQuery& query = service.qryBase;
      query.Close();
      query.Open(text);
      std::string whole = "kept";
      if (request.Binario) {
        SaveDataSetBinary(query, whole);
      } else {
        whole += "{\"structure\":" + TConverter::New()->FromDataSet(&query)->FieldsToText() + ",\"data\":";
        // An empty result writes "[]" as its data.
        whole += query.IsEmpty() ? "[]" : TConverter::New()->FromDataSet(&query)->RecordsToText();
        whole += "}";
      }
      // The status counts the same rows the fully opened query holds: 4096, 0 and 1 for the three
      // statements.
      EXPECT_EQ(status, "{\"success\":true,\"message\":\"Registro(s) " + std::to_string(query.RecordCount()) + "\"}");
      // On a mismatch only the two sizes are printed, not the texts.
      EXPECT_TRUE(streamed == whole) << streamed.size() << " bytes against " << whole.size();
    }
  }
  // The query is closed before DROP TABLE, so the service holds no open result on the table.
  service.qryBase.Close();
  EXPECT_EQ(Exec("DROP TABLE " + table).headers.Get("x-response"), kDone);
}

TEST_P(ServerKinds, ConnectionTestThatFails) {
  REQUIRE_PARAMS(params_, GetParam().server);
  TJsonObject params;
  params.Parse(params_);
  // A database that does not exist (a file in a missing folder for the file-based kinds).
  const std::string& driver = GetParam().server.driver;
  // PG and MySQL get a database name that does not exist; the file-based kinds get a path in a
  // missing folder.
  params.Values("database")->AsString(driver == "PG" || driver == "MySQL" ? "no_such_database_xyz"
                                                                          : "/nonexistent-dir/none.db");
  const std::string answer = server_.Post("/testedb", params.Stringify()).body;
  EXPECT_EQ(answer.rfind("{\"success\":false,\"message\":\"", 0), 0u) << answer;
}

// Each instance is named by its kind through the lambda.
INSTANTIATE_TEST_SUITE_P(Servers, ServerKinds,
                         ::testing::Values(Kind{dbtest::kSQLite, kSQLite}, Kind{dbtest::kPG, kPostgres},
                                           Kind{dbtest::kMySQL, kMySQL}, Kind{dbtest::kFB, kFirebird},
                                           Kind{dbtest::kIB, kFirebird}),
                         [](const auto& info) { return info.param.server.kind; });

}  // namespace
}  // namespace bramble::srvtest
