// A request is read whole and checked before anything connects or runs: members of the wrong
// kind, numbers outside their range and NUL characters are refused with a message naming the
// member, and the statement they came with never runs. Lenient readings (numbers given as
// text, a boolean given as text or number) keep working.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shared/json/JsonObject.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Status {
  bool success = false;
  std::string message;
};

Status StatusOf(const std::string& json) {
  TJsonObject status;
  status.Parse(json);
  return {status.Values("success")->AsBoolean(), status.Values("message")->AsString()};
}

// A "params" object whose first member is `first` (lookups find the first of a name, so it
// overrides the SQLite kind and file that follow).
std::string ParamsWith(const std::string& first, const std::string& database) {
  return "{" + (first.empty() ? "" : first + ",") + "\"tipo_sgdb\":5,\"database\":\"" +
         TJsonBase::Encode(database) + "\"}";
}

class RequestChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Run("/exec", QueryBody(Params(""), "create table t (id integer)", "")).success);
    ASSERT_TRUE(Run("/exec", QueryBody(Params(""), "insert into t values (1),(2),(3),(4),(5)", "")).success);
  }
  std::string Params(const std::string& first) const { return ParamsWith(first, db_.Path()); }
  Status Run(const std::string& route, const std::string& body) const {
    return StatusOf(server_.Post(route, body).headers.Get("x-response"));
  }
  std::string Rows() const {
    const std::string body = server_.Post("/select", QueryBody(Params(""), "select count(*) as c from t", "false")).body;
    return body.substr(body.find("\"data\""));
  }

  TempSQLite db_;
  ApiServer server_;
};

TEST_F(RequestChecks, WrongMembersAreRefusedAndTheStatementNeverRuns) {
  struct Case {
    std::string first;  // params member put ahead of the SQLite ones
    std::string binario;
    std::string sql;
    std::string member;  // the member the message names
  };
  const std::string kDelete = "delete from t where id < 3";
  const std::string kNul(1, '\0');
  const Case cases[] = {
      {"", "{}", kDelete, "binario"},
      {"", "[1]", kDelete, "binario"},
      {"\"tipo_sgdb\":261", "false", kDelete, "tipo_sgdb"},  // 261 & 255 == 5
      {"\"tipo_sgdb\":-251", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":\"261\"", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":6", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":null", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":true", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":5.5", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":\"sqlite\"", "false", kDelete, "tipo_sgdb"},
      {"\"tipo_sgdb\":[5]", "false", kDelete, "tipo_sgdb"},
      {"\"port\":4294967296", "false", kDelete, "port"},
      {"\"port\":65536", "false", kDelete, "port"},
      {"\"port\":-1", "false", kDelete, "port"},
      {"\"port\":5432.5", "false", kDelete, "port"},
      {"\"port\":true", "false", kDelete, "port"},
      {"\"port\":null", "false", kDelete, "port"},
      {"\"port\":\"99999\"", "false", kDelete, "port"},
      {"\"port\":{}", "false", kDelete, "port"},
      {"\"host\":\"h\\u0000x\"", "false", kDelete, "host"},
      {"\"user\":\"u\\u0000\"", "false", kDelete, "user"},
      {"\"password\":\"\\u0000p\"", "false", kDelete, "password"},
      {"\"charset\":\"UTF8\\u0000\"", "false", kDelete, "charset"},
      {"\"catalog\":\"c\\u0000\"", "false", kDelete, "catalog"},
      {"\"lib\":\"libsqlite3.so.0\\u0000x\"", "false", kDelete, "lib"},
      {"\"host\":[\"h\"]", "false", kDelete, "host"},
      {"", "false", kDelete + ";" + kNul, "sql"},  // SQLite made no progress past the NUL
      {"", "false", "select 1" + kNul + "; " + kDelete, "sql"},
  };
  for (const Case& c : cases) {
    const std::string body = QueryBody(Params(c.first), c.sql, c.binario);
    SCOPED_TRACE(body);
    testing::HttpReply select = server_.Post("/select", body);
    const Status refused = StatusOf(select.headers.Get("x-response"));
    EXPECT_FALSE(refused.success);
    EXPECT_THAT(refused.message, HasSubstr("\"" + c.member + "\""));
    EXPECT_EQ(select.headers.Get("Content-Type"), "application/octet-stream");
    EXPECT_EQ(select.body, "");
    if (c.member != "binario") {  // "/exec" ignores "binario"
      const Status exec = Run("/exec", body);
      EXPECT_FALSE(exec.success);
      EXPECT_EQ(exec.message, refused.message);
    }
    ASSERT_EQ(Rows(), "\"data\":[{\"c\":5}]}");
  }
}

TEST_F(RequestChecks, LenientReadingsStillRun) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"tipo_sgdb\":\"5\"", "false"}, {"\"tipo_sgdb\":5.0", "false"}, {"\"port\":\"3050\"", "false"},
      {"\"port\":65535", "false"},      {"\"port\":0", "false"},        {"\"host\":127", "false"},
      {"\"user\":null", "false"},       {"", "null"},                   {"", "\"TRUE\""},
  };
  for (const auto& [first, binario] : cases) {
    const std::string body = QueryBody(Params(first), "select count(*) as c from t", binario);
    SCOPED_TRACE(body);
    const Status status = Run("/select", body);
    EXPECT_TRUE(status.success) << status.message;
    EXPECT_EQ(status.message, "Registro(s) 1");
  }
}

TEST_F(RequestChecks, ConnectionTestAndDatabasePathsAreCheckedTheSameWay) {
  const fs::path folder = fs::path(db_.Path()).parent_path();
  const std::string name = dbtest::UniqueName("wt_request_nul");
  const fs::path cut = folder / name;  // what an open that stops at the NUL would create
  struct Case {
    std::string params;
    std::string member;
  };
  const Case cases[] = {
      {ParamsWith("", cut.string() + std::string(1, '\0') + ".sqlite"), "database"},
      {ParamsWith("\"tipo_sgdb\":261", cut.string()), "tipo_sgdb"},
      {ParamsWith("\"port\":4294967296", cut.string()), "port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Status test = StatusOf(server_.Post("/testedb", c.params).body);
    EXPECT_FALSE(test.success);
    EXPECT_THAT(test.message, HasSubstr("\"" + c.member + "\""));
    const Status exec = Run("/exec", QueryBody(c.params, "create table x (a)", ""));
    EXPECT_FALSE(exec.success);
    EXPECT_EQ(exec.message, test.message);
    EXPECT_FALSE(fs::exists(cut));
    fs::remove(cut);
  }
}

// PostgreSQL takes the SQL as a C string: a NUL would cut it and only the first part would run.
// A port beyond 16 bits would reach the port it wraps to.
TEST(RequestChecksPostgres, NulInSqlAndWrappingPortsAreRefused) {
  const std::string params = ParamsJson(dbtest::kPG, "");
  REQUIRE_PARAMS(params, dbtest::kPG);
  ApiServer server;
  TJsonObject object;
  object.Parse(params);
  const std::int64_t port = object.Values("port")->AsInteger();
  const std::string wrapped = "{\"port\":" + std::to_string(port + 4294967296LL) + "," + params.substr(1);

  const std::pair<std::string, std::string> cases[] = {
      {QueryBody(params, "select 1 as x" + std::string(1, '\0') + "; select 2 as y", "false"), "sql"},
      {QueryBody(wrapped, "select 1 as x", "false"), "port"},
  };
  for (const auto& [body, member] : cases) {
    SCOPED_TRACE(body);
    const Status status = StatusOf(server.Post("/select", body).headers.Get("x-response"));
    EXPECT_FALSE(status.success);
    EXPECT_THAT(status.message, HasSubstr("\"" + member + "\""));
  }
  EXPECT_TRUE(StatusOf(server.Post("/select", QueryBody(params, "select 1 as x", "false")).headers.Get("x-response")).success);
}

}  // namespace
}  // namespace bramble::srvtest
