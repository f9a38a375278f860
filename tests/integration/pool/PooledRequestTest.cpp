// Requests through the query server whose database connections come from the pool: nothing
// of one request reaches the next, parameter sets never share, broken and stale connections
// never reach a request, and an idle limit of 0 opens one connection per request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shared/json/JsonObject.h"
#include "tests/integration/pool/PoolServer.h"

namespace bramble::pooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What one request leaves in its session, and what the next request on the same connection
// must see instead: the JSON text of "v", or an error containing the given text.
struct Leftover {
  const char* what;
  const char* leave;
  const char* probe;
  const char* expected;
};

struct KindLeftovers {
  dbtest::Server server;
  std::vector<Leftover> leftovers;
};

void PrintTo(const KindLeftovers& k, std::ostream* os) {
  *os << k.server.kind;
}

const KindLeftovers kPostgres{
    dbtest::kPG,
    {
        // the driver's own session settings come back too, not only the server's defaults
        {"SET", "SET DateStyle = 'German'", "SELECT current_setting('DateStyle') AS v",
         "\"ISO, YMD\""},
        {"search_path", "SET search_path = pg_catalog", "SELECT current_schema() AS v",
         "\"public\""},
        // (testrole: a role the test user is a member of, made by scripts/dbservers)
        {"SET ROLE", "SET ROLE testrole", "SELECT current_user AS v", "\"testuser\""},
        {"session variable", "SET bramble.flag = 'on'",
         "SELECT coalesce(current_setting('bramble.flag', true), '') AS v", "\"\""},
        {"temporary table", "CREATE TEMP TABLE pool_leftover (a int)",
         "SELECT coalesce(to_regclass('pool_leftover')::text, 'none') AS v", "\"none\""},
        {"open transaction", "BEGIN; SELECT pg_current_xact_id()",
         "SELECT coalesce(pg_current_xact_id_if_assigned()::text, 'none') AS v", "\"none\""},
        {"prepared statement", "PREPARE pool_leftover AS SELECT 1",
         "SELECT count(*) AS v FROM pg_prepared_statements", "0"},
        {"advisory lock", "SELECT pg_advisory_lock(4242)",
         "SELECT count(*) AS v FROM pg_locks WHERE locktype = 'advisory' AND pid = "
         "pg_backend_pid()",
         "0"},
    }};

const KindLeftovers kMariaDB{
    dbtest::kMySQL,
    {
        // (testdb2 and testrole: a database and a role the test user may use, made by
        // scripts/dbservers)
        {"USE", "USE testdb2", "SELECT DATABASE() AS v", "\"testdb\""},
        {"SET ROLE", "SET ROLE testrole", "SELECT COALESCE(CURRENT_ROLE(), 'none') AS v",
         "\"none\""},
        {"SET", "SET SESSION sql_mode = 'ANSI_QUOTES', time_zone = '+05:00', autocommit = 0",
         "SELECT @@session.sql_mode = @@global.sql_mode AND @@session.time_zone = "
         "@@global.time_zone AND @@autocommit = 1 AS v",
         "1"},
        {"LAST_INSERT_ID", "SELECT LAST_INSERT_ID(42)", "SELECT LAST_INSERT_ID() AS v", "0"},
        // the character set comes back on both sides: the text arrives intact
        {"SET NAMES", "SET NAMES latin1",
         "SELECT CONCAT('a', _utf8mb4 x'C3A7', @@character_set_client) AS v",
         "\"a\\u00e7utf8mb4\""},
        {"session variable", "SET @pool_leftover = 1", "SELECT @pool_leftover IS NULL AS v", "1"},
        {"temporary table", "CREATE TEMPORARY TABLE pool_leftover (a int)",
         "SELECT COUNT(*) AS v FROM pool_leftover", "error: doesn't exist"},
        {"open transaction", "START TRANSACTION", "SELECT @@in_transaction AS v", "0"},
        {"prepared statement", "PREPARE pool_leftover FROM 'SELECT 1'", "EXECUTE pool_leftover",
         "error: Unknown prepared statement handler"},
        {"advisory lock", "SELECT GET_LOCK('pool_leftover', 0)",
         "SELECT IS_USED_LOCK('pool_leftover') IS NULL AS v", "1"},
    }};

// Runs each leftover in turn through `server` with `params`, all on one connection: leaves
// it in one request and probes for it in the next.
void ExpectNoLeftovers(const PoolServer& server, const std::string& params,
                       const std::string& idSql, const std::vector<Leftover>& leftovers) {
  const std::string id = server.Value(params, idSql);
  ASSERT_THAT(id, Not(StartsWith("error")));
  for (const auto& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    EXPECT_EQ(server.Exec(params, leftover.leave), "Comando executado com sucesso.");
    const std::string seen = server.Value(params, leftover.probe);
    if (std::string_view(leftover.expected).starts_with("error: "))
      EXPECT_THAT(seen, HasSubstr(std::string(leftover.expected).substr(7)));
    else
      EXPECT_EQ(seen, leftover.expected);
  }
  // One connection served every request: a replaced one would still be the idle one now.
  EXPECT_EQ(server.Value(params, idSql), id);
}

// The server of the environment for one kind (skipped, or failed when servers are required,
// when it is not configured), and a query server whose pool has the default limits.
class PooledRequestTest : public ::testing::TestWithParam<KindLeftovers> {
 protected:
  void SetUp() override {
    const dbtest::TestConnection probe(Kind());
    REQUIRE_SERVER(probe, Kind());
    params_ = ParamsJson(Kind());
  }
  const dbtest::Server& Kind() const { return GetParam().server; }
  // The SQL of a value that names the session serving the request.
  std::string IdSql() const { return "SELECT " + SessionIdSql(Kind()) + " AS v"; }

  std::string params_;
  PoolServer server_;
};

TEST_P(PooledRequestTest, NothingOfARequestReachesTheNextOnTheSameConnection) {
  ExpectNoLeftovers(server_, params_, IdSql(), GetParam().leftovers);
}

// A MariaDB session opened without a database is reset another way (no statement leaves a
// session with none selected): it stays without one, and loses the rest as well.
TEST(PooledMariaDbRequestTest, ARequestNamingNoDatabaseFindsNoneSelected) {
  const dbtest::TestConnection probe(dbtest::kMySQL);
  REQUIRE_SERVER(probe, dbtest::kMySQL);
  TJsonObject params;
  params.Parse(ParamsJson(dbtest::kMySQL));
  params.Delete("database");
  params.Put("database", std::string_view(""));
  PoolServer server;
  ExpectNoLeftovers(
      server, params.Stringify(), "SELECT " + SessionIdSql(dbtest::kMySQL) + " AS v",
      {
          {"USE", "USE testdb2", "SELECT COALESCE(DATABASE(), 'none') AS v", "\"none\""},
          {"SET ROLE", "SET ROLE testrole", "SELECT COALESCE(CURRENT_ROLE(), 'none') AS v",
           "\"none\""},
          {"session variable", "SET @pool_leftover = 1", "SELECT @pool_leftover IS NULL AS v", "1"},
          {"temporary table", "CREATE TEMPORARY TABLE testdb2.pool_leftover (a int)",
           "SELECT COUNT(*) AS v FROM testdb2.pool_leftover", "error: doesn't exist"},
      });
}

TEST_P(PooledRequestTest, DifferentPasswordsNeverShareAConnection) {
  const std::string id = server_.Value(params_, IdSql());
  // the idle connection of the right password is not handed to a request with another one
  const std::string wrong = ParamsJson(Kind(), "not-the-password");
  EXPECT_THAT(server_.Value(wrong, IdSql()), StartsWith("error: "));
  EXPECT_THAT(server_.Exec(wrong, "SELECT 1"), Not(StartsWith("Comando executado")));
  EXPECT_EQ(server_.Value(params_, IdSql()), id);
}

TEST_P(PooledRequestTest, AConnectionThatBrokeIsNeverHandedOutAgain) {
  const std::string id = server_.Value(params_, IdSql());
  const std::string kill = Kind().driver == "PG" ? "SELECT pg_terminate_backend(pg_backend_pid())"
                                                 : "KILL CONNECTION_ID()";
  EXPECT_NE(server_.Exec(params_, kill), "Comando executado com sucesso.");
  const std::string next = server_.Value(params_, IdSql());
  EXPECT_THAT(next, Not(StartsWith("error")));
  EXPECT_NE(next, id);
}

TEST_P(PooledRequestTest, IdleLimitZeroOpensAConnectionPerRequest) {
  constexpr std::size_t kRequests = 5;
  for (const char* settings : {"PoolMaxIdle=0\n", "PoolMaxIdleTotal=0\n"}) {
    SCOPED_TRACE(settings);
    PoolServer unpooled(settings);
    std::set<std::string> sessions;
    for (std::size_t i = 0; i < kRequests; ++i) sessions.insert(unpooled.Value(params_, IdSql()));
    EXPECT_EQ(sessions.size(), kRequests);
  }
  std::set<std::string> sessions;
  for (std::size_t i = 0; i < kRequests; ++i) sessions.insert(server_.Value(params_, IdSql()));
  EXPECT_EQ(sessions.size(), 1u);
}

// On a database server of the test's own, which it restarts and whose password it changes.
TEST_P(PooledRequestTest, RestartedDatabaseAndTesteDbAlwaysOnANewConnection) {
  PrivateDatabase database(Kind());
  ASSERT_TRUE(database.Started()) << database.Log();
  ASSERT_THAT(server_.Value(database.Params(), IdSql()), Not(StartsWith("error")));

  // The idle connection went stale with the restart: the next request does not see it.
  database.Restart();
  ASSERT_TRUE(database.Started()) << database.Log();
  const std::string id = server_.Value(database.Params(), IdSql());
  EXPECT_THAT(id, Not(StartsWith("error")));

  // The credentials no longer open a connection, and the connection test says so, although
  // the idle connection opened with them still serves their requests until it expires.
  ASSERT_TRUE(database.Admin(Kind().driver == "PG"
                                 ? "ALTER ROLE testuser PASSWORD 'changed'"
                                 : "SET PASSWORD FOR 'testuser'@'%' = PASSWORD('changed'); "
                                   "SET PASSWORD FOR 'testuser'@'localhost' = PASSWORD('changed')"))
      << database.Log();
  EXPECT_THAT(server_.TestDb(database.Params()), Not(StartsWith("Teste de conex")));
  EXPECT_EQ(server_.Value(database.Params(), IdSql()), id);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PooledRequestTest, ::testing::Values(kPostgres, kMariaDB),
                         [](const auto& info) { return info.param.server.kind; });

}  // namespace
}  // namespace bramble::pooltest
