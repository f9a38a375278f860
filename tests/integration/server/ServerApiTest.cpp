// The routes' contract on SQLite: validation answers, credentials, the connection test, the
// forms a request may take, text outside ASCII, and commands that arrive at "/select".
#include <gtest/gtest.h>

#include "platform/data/MemTable.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

std::string StatusText(bool success, const std::string& message) {
  return std::string("{\"success\":") + (success ? "true" : "false") + ",\"message\":\"" + message + "\"}";
}

class ServerApi : public ::testing::Test {
 protected:
  std::string Params() const { return ParamsJson(dbtest::kSQLite, db_.Path()); }
  testing::HttpReply Exec(const std::string& sql) const {
    return server_.Post("/exec", QueryBody(Params(), sql, ""));
  }
  // binario defaults to "false". An empty string leaves the member out, which the validation test
  // uses to get "Tipo invalid!".
  testing::HttpReply Select(const std::string& sql, const std::string& binario = "false") const {
    return server_.Post("/select", QueryBody(Params(), sql, binario));
  }

  TempSQLite db_;
  ApiServer server_;
};

TEST_F(ServerApi, BodiesThatFailValidation) {
  const std::string p = Params();
  // The cases follow the order of the checks. An empty or blank body gives "Request Invalid!", and
  // text that is not a JSON object gives "JSON Invalid!". A missing params gives "Params
  // invalid!", and a missing sql gives "SQL invalid!".
  const std::pair<std::string, std::string> cases[] = {
      {"", "Request Invalid!"},
      {" \r\n\t ", "Request Invalid!"},
      {"select 1", "JSON Invalid!"},
      {"[1]", "JSON Invalid!"},
      {"{\"sql\":\"select 1\"}", "Params invalid!"},
      {"{\"params\":" + p + "}", "SQL invalid!"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE("body: " + body);
    testing::HttpReply select = server_.Post("/select", body);
    // Validation failures still answer 200. The outcome is only in x-response, while the body is a
    // fixed "Error!" from "/select" and "OK" from "/exec".
    EXPECT_EQ(select.status, 200);
    // Only the first 9 characters are compared, so a charset parameter after text/html does not
    // matter.
    EXPECT_EQ(select.headers.Get("Content-Type").substr(0, 9), "text/html");
    EXPECT_EQ(select.body, "Error!");
    EXPECT_EQ(select.headers.Get("x-response"), StatusText(false, message));

    testing::HttpReply exec = server_.Post("/exec", body);
    EXPECT_EQ(exec.status, 200);
    EXPECT_EQ(exec.headers.Get("Content-Type").substr(0, 9), "text/html");
    EXPECT_EQ(exec.body, "OK");
    EXPECT_EQ(exec.headers.Get("x-response"), StatusText(false, message));
  }

  // A malformed object carries the parser's own message.
  testing::HttpReply bad = server_.Post("/select", "{\"params\": ,}");
  EXPECT_EQ(bad.body, "Error!");
  // The parser's message varies, so only its start is checked.
  EXPECT_EQ(bad.headers.Get("x-response").rfind("{\"success\":false,\"message\":\"<TJson", 0), 0u)
      << bad.headers.Get("x-response");

  // Valid, but without "binario": an empty stream and "Tipo invalid!".
  testing::HttpReply untyped = Select("select 1", "");
  EXPECT_EQ(untyped.headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(untyped.headers.Get("Content-Disposition"), "attachment");
  EXPECT_EQ(untyped.body, "");
  EXPECT_EQ(untyped.headers.Get("x-response"), StatusText(false, "Tipo invalid!"));
}

TEST_F(ServerApi, CredentialsOnEveryRouteButTheStatusPage) {
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/checkrequest"}, {"POST", "/testedb"}, {"POST", "/select"}, {"POST", "/exec"}};
  for (const auto& [method, path] : routes) {
    // No Authorization header gives 401. A wrong password, even with a body, also gives 401 on
    // every listed route.
    EXPECT_EQ(testing::Fetch(server_.Port(), method, path).status, 401) << path;
    testing::HttpReply wrong = testing::Fetch(
        server_.Port(), method, path, {{"Authorization", testing::BasicCredentials(kUser, "nope")}}, "{}");
    EXPECT_EQ(wrong.status, 401) << path;
  }
  // The status page at "/" answers without credentials.
  testing::HttpReply page = testing::Fetch(server_.Port(), "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.rfind("<h2>Servidor Bramble Ativo! - ", 0), 0u);
}

TEST_F(ServerApi, CheckRequest) {
  const std::pair<testing::HeaderList, const char*> cases[] = {
      {{}, "false"}, {{{"x-request", " "}}, "false"}, {{{"x-request", "x-request"}}, "true"}};
  for (const auto& [headers, canHeader] : cases) {
    testing::HttpReply reply = server_.Get("/checkrequest", headers);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.Get("Content-Type"), "application/json");
    EXPECT_EQ(reply.body, std::string("{\"can_header\":") + canHeader + ",\"ide\":\"GCC\"}");
    // This route answers in the body and sets no x-response.
    EXPECT_FALSE(reply.headers.Has("x-response"));
  }
}

TEST_F(ServerApi, ConnectionTest) {
  testing::HttpReply ok = server_.Post("/testedb", Params());
  EXPECT_EQ(ok.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(ok.body, StatusText(true, "Teste de conex\\u00e3o ok!"));
  EXPECT_FALSE(ok.headers.Has("x-response"));

  // A blank body gives "Params not found!" rather than a parse error.
  EXPECT_EQ(server_.Post("/testedb", "  ").body, StatusText(false, "Params not found!"));
  // No kind 9: refused before connecting; an empty object means Firebird with nothing set.
  const std::string unknown = server_.Post("/testedb", "{\"tipo_sgdb\":9}").body;
  // The member name appears quoted in the message, and those quotes are escaped inside the status
  // JSON.
  EXPECT_EQ(unknown, StatusText(false, "\\\"tipo_sgdb\\\" must be a database kind from 0 to 5, not 9"));
  const std::string empty = server_.Post("/testedb", "{}").body;
  EXPECT_NE(empty.find("\"success\":false"), std::string::npos) << empty;

  // The same failures through "/select".
  for (const char* params : {"{\"tipo_sgdb\":9}", "{}"}) {
    // "/select" still answers with octet-stream on these failures and puts the failure in
    // x-response.
    testing::HttpReply reply = server_.Post("/select", QueryBody(params, "select 1", "false"));
    EXPECT_EQ(reply.headers.Get("Content-Type"), "application/octet-stream");
    EXPECT_NE(reply.headers.Get("x-response").find("\"success\":false"), std::string::npos) << params;
  }
}

TEST_F(ServerApi, MemberNamesInAnyCaseAndBinarioForms) {
  // Member names match in any case. For binario, true, "TRUE", 1 and -2 select the binary form,
  // while false, "false", 0 and "x" select JSON.
  const std::pair<const char*, bool> forms[] = {
      {"true", true}, {"\"TRUE\"", true}, {"1", true},     {"-2", true},
      {"false", false}, {"\"false\"", false}, {"0", false}, {"\"x\"", false}};
  for (const auto& [binario, binary] : forms) {
    const std::string body = "{\"PARAMS\":" + Params() + ",\"Sql\":\"select 7 as n\",\"BINARIO\":" + binario + "}";
    testing::HttpReply reply = server_.Post("/select", body);
    EXPECT_EQ(reply.headers.Get("x-response"), StatusText(true, "Registro(s) 1")) << binario;
    // A binary answer begins with "BRDS", and a JSON answer begins with its "structure" member.
    EXPECT_EQ(reply.body.substr(0, 4), binary ? "BRDS" : "{\"st") << binario;
  }
}

TEST_F(ServerApi, TextOutsideAsciiArrivesIntact) {
  const std::string word = "A\xC3\xA7\xC3\xA3o \xE2\x9C\x93 \xE6\x97\xA5";  // "Ação ✓ 日"
  ASSERT_EQ(Exec("create table t (name text)").headers.Get("x-response"),
            StatusText(true, "Comando executado com sucesso."));
  Exec("insert into t values ('" + word + "')");

  testing::HttpReply json = Select("select name, '" + word + "' as \"" + word + "\" from t");
  EXPECT_EQ(json.body,
            "{\"structure\":[{\"fieldName\":\"name\",\"dataType\":\"ftWideMemo\",\"size\":0},"
            "{\"fieldName\":\"a\\u00e7\\u00e3o \\u2713 \\u65e5\",\"dataType\":\"ftWideString\",\"size\":255}],"
            "\"data\":[{\"name\":\"A\\u00e7\\u00e3o \\u2713 \\u65e5\",\"a\\u00e7\\u00e3o \\u2713 \\u65e5\":"
            "\"A\\u00e7\\u00e3o \\u2713 \\u65e5\"}]}");

  TFDMemTable table;
  // The binary answer loads into a memory table and gives back the stored bytes unchanged.
  table.LoadFromBytes(Select("select name from t", "true").body);
  ASSERT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.Fields(0)->AsString(), word);

  // The database's message, escaped to ASCII in the header.
  EXPECT_EQ(Select("select * from \"t\xC3\xA7\"").headers.Get("x-response"),
            StatusText(false, "no such table: t\\u00e7"));

  // A body in another character set is read in that set.
  testing::HttpReply latin = server_.Post("/select",
                   "{\"params\":" + Params() + ",\"sql\":\"select 'a\xE7' as v\",\"binario\":false}",
                                          {{"Content-Type", "application/json; charset=ISO-8859-1"}});
  EXPECT_EQ(latin.body.substr(latin.body.find("\"data\"")), "\"data\":[{\"v\":\"a\\u00e7\"}]}");
}

TEST_F(ServerApi, CommandsArrivingAtSelectRunOnceAndAnswerNoRows) {
  Exec("create table t (n integer, selected integer)");
  Exec("insert into t values (1, 0)");

  // The insert doubles the one row to two. At "/select" it answers "Registro(s) 0" with an empty
  // structure and no data.
  testing::HttpReply json = Select("insert into t select n + 1, 0 from t");
  EXPECT_EQ(json.headers.Get("x-response"), StatusText(true, "Registro(s) 0"));
  EXPECT_EQ(json.body, "{\"structure\":[],\"data\":[]}");

  testing::HttpReply binary = Select("update t set selected = selected + 1", "true");
  EXPECT_EQ(binary.headers.Get("x-response"), StatusText(true, "Registro(s) 0"));
  TFDMemTable table;
  // The binary form of a command's answer is a valid stream with no fields and no records.
  table.LoadFromBytes(binary.body);
  EXPECT_EQ(table.FieldCount(), 0);
  EXPECT_EQ(table.RecordCount(), 0);

  const std::string count = Select("select count(*) as c, sum(selected) as s from t").body;
  // c = 2 shows the insert ran once, since twice would give 4. s = 2 shows the update added 1 to
  // each row once.
  EXPECT_EQ(count.substr(count.find("\"data\"")), "\"data\":[{\"c\":2,\"s\":2}]}");
}

TEST_F(ServerApi, QueryAnswersAreNeverCompressed) {
  // The client offers gzip and deflate, and the 500-row answer is over 1024 bytes, yet the reply
  // stays uncompressed.
  testing::HttpReply reply = server_.Post(
      "/select",
      QueryBody(Params(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) SELECT i FROM n",
                "false"),
      {{"Accept-Encoding", "gzip, deflate"}});
  EXPECT_GT(reply.body.size(), 1024u);
  EXPECT_FALSE(reply.headers.Has("Content-Encoding"));
  EXPECT_EQ(reply.body.rfind("{\"structure\":[", 0), 0u);
}

TEST_F(ServerApi, SqlServerConnectionFailure) {
  // ClosedPort gives a port with nothing listening, so connecting fails.
  const std::string params =
      "{\"tipo_sgdb\":4,\"host\":\"127.0.0.1\",\"port\":" + std::to_string(dbtest::ClosedPort()) +
      ",\"database\":\"master\",\"user\":\"sa\",\"password\":\"x\"}";
  const std::string test = server_.Post("/testedb", params).body;
  EXPECT_EQ(test.rfind("{\"success\":false,\"message\":\"", 0), 0u) << test;
  // The failure message is not empty: the status is longer than one with an empty message.
  EXPECT_GT(test.size(), StatusText(false, "").size()) << test;

  testing::HttpReply select = server_.Post("/select", QueryBody(params, "select 1", "true"));
  EXPECT_EQ(select.status, 200);
  EXPECT_EQ(select.headers.Get("x-response").rfind("{\"success\":false,\"message\":\"", 0), 0u);
  testing::HttpReply exec = server_.Post("/exec", QueryBody(params, "select 1", ""));
  // "/exec" still answers "OK" in the body when connecting fails. The failure is only in
  // x-response.
  EXPECT_EQ(exec.body, "OK");
  EXPECT_EQ(exec.headers.Get("x-response").rfind("{\"success\":false,\"message\":\"", 0), 0u);
}

}  // namespace
}  // namespace bramble::srvtest
