// Requests in progress at the same time each work on their own connection and see only their
// own rows; a slow query holds up nobody else, and one database target cannot take every
// request slot.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/data/MemTable.h"
#include "platform/http/Server.h"
#include "server/DatabaseShare.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  dbtest::Server server;
  std::string params;
};

// `rows` rows (n = id, s = "r<id>_<row>"), written so that every kind runs it.
std::string RowsSql(const dbtest::Server& server, int id, int rows) {
  const bool firebird = server.driver == "FB" || server.driver == "IB";
  std::string sql;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(id) + " AS n, 'r" + std::to_string(100 + id) + "_" + std::to_string(r) +
           "' AS s" + (firebird ? " FROM rdb$database" : "");
  }
  return sql;
}

// Checks that the answer holds exactly the rows RowsSql(id, rows) makes.
void ExpectOwnRows(const testing::HttpReply& reply, bool binary, int id, int rows) {
  SCOPED_TRACE("request " + std::to_string(id));
  ASSERT_EQ(reply.headers.Get("x-response"),
            "{\"success\":true,\"message\":\"Registro(s) " + std::to_string(rows) + "\"}");
  std::vector<std::pair<std::int64_t, std::string>> got;
  if (binary) {
    TFDMemTable table;
    table.LoadFromBytes(reply.body);
    for (table.First(); !table.Eof(); table.Next())
      got.emplace_back(table.Fields(0)->AsLargeInt(), table.Fields(1)->AsString());
  } else {
    TJsonObject answer;
    answer.Parse(reply.body);
    TJsonArray* data = answer.Values("data")->AsArray();
    for (int i = 0; i < data->Count(); ++i) {
      TJsonObject* record = data->Items(i)->AsObject();
      got.emplace_back(record->Values("n")->AsInteger(), record->Values("s")->AsString());
    }
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    EXPECT_EQ(got[r].first, id);
    EXPECT_EQ(got[r].second, "r" + std::to_string(100 + id) + "_" + std::to_string(r));
  }
}

TEST(ServerConcurrency, ThirtyTwoRequestsAtOnceEachGetTheirOwnRows) {
  TempSQLite first, second;
  std::vector<Target> targets = {{dbtest::kSQLite, ParamsJson(dbtest::kSQLite, first.Path())},
                                 {dbtest::kSQLite, ParamsJson(dbtest::kSQLite, second.Path())}};
  for (const dbtest::Server& server : {dbtest::kPG, dbtest::kMySQL, dbtest::kFB, dbtest::kIB}) {
    std::string params = ParamsJson(server, "");
    if (params.empty() && dbtest::ServersRequired()) FAIL() << server.kind << " not configured";
    if (!params.empty()) targets.push_back({server, params});
  }

  ApiServer api;
  constexpr int kRequests = 32;
  std::vector<std::future<testing::HttpReply>> replies;
  for (int id = 0; id < kRequests; ++id) {
    const Target& target = targets[id % targets.size()];
    const std::string body =
        QueryBody(target.params, RowsSql(target.server, id, 1 + id % 4), id % 2 ? "true" : "false");
    replies.push_back(std::async(std::launch::async, [&api, body] { return api.Post("/select", body); }));
  }
  for (int id = 0; id < kRequests; ++id) ExpectOwnRows(replies[id].get(), id % 2, id, 1 + id % 4);
}

TEST(ServerConcurrency, ASlowQueryDoesNotDelayAFastOne) {
  const std::string pg = ParamsJson(dbtest::kPG, "");
  REQUIRE_PARAMS(pg, dbtest::kPG);
  TempSQLite db;
  const std::string fastBody = QueryBody(ParamsJson(dbtest::kSQLite, db.Path()), "SELECT 1 AS n", "false");
  ApiServer api;
  // The fast request alone, as the measure of what "not delayed" means on this machine now.
  const Clock::time_point aloneStart = Clock::now();
  api.Post("/select", fastBody);
  const auto aloneTime = Clock::now() - aloneStart;

  const Clock::time_point slowStart = Clock::now();
  auto slow = std::async(std::launch::async, [&] {
    return api.Post("/select", QueryBody(pg, "SELECT pg_sleep(2) AS slept", "false"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slow query is running now

  const Clock::time_point fastStart = Clock::now();
  testing::HttpReply fast = api.Post("/select", fastBody);
  const auto fastTime = Clock::now() - fastStart;
  EXPECT_EQ(fast.headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  // Waiting for the slow query would add its remaining 1.7 s; a loaded machine adds far less.
  EXPECT_LT(fastTime, aloneTime + std::chrono::milliseconds(700));

  EXPECT_EQ(slow.get().headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  // The fast answer came while the slow query was still running.
  EXPECT_GE(Clock::now() - slowStart, std::chrono::seconds(2));
  EXPECT_LT(fastStart + fastTime, slowStart + std::chrono::seconds(2));
}

TEST(ServerConcurrency, ADatabaseTargetHoldsNoMoreThanItsShare) {
  const std::string pg = ParamsJson(dbtest::kPG, "");
  REQUIRE_PARAMS(pg, dbtest::kPG);
  TempSQLite db;
  ApiServer api;
  struct RestoreShare {
    ~RestoreShare() { DatabaseShare::Instance().SetPerTarget(kDefaultDatabaseShare); }
  } restore;
  DatabaseShare::Instance().SetPerTarget(2);
  // Two requests that wait on the server fill its share, as a frozen server's requests would;
  // once none has ended for a while, the target counts as stalled.
  std::vector<std::future<testing::HttpReply>> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return api.Post("/select", QueryBody(pg, "SELECT pg_sleep(3) AS slept", "false"));
    }));
  }
  const std::string pgSelect = QueryBody(pg, "SELECT 1 AS n", "false");
  // While the target is not stalled yet, a request beyond its share still runs: a healthy
  // database under full load keeps the slots it can use.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(api.Post("/select", pgSelect).headers.Get("x-response"),
            "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  std::this_thread::sleep_for(kStalledAfter + std::chrono::milliseconds(200));

  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/select", pgSelect},
                                   {"/exec", pgSelect},
                                   {"/testedb", pg}}) {
    const testing::HttpReply refused = api.Post(path, body);
    EXPECT_EQ(refused.status, 500) << path;
    EXPECT_EQ(refused.body, http::kTooManyRequestsText) << path;
  }
  // Another target, and requests that reach no database, are served meanwhile.
  const testing::HttpReply other =
      api.Post("/select", QueryBody(ParamsJson(dbtest::kSQLite, db.Path()), "SELECT 1 AS n", "false"));
  EXPECT_EQ(other.headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  EXPECT_EQ(api.Post("/select", "").headers.Get("x-response"),
            "{\"success\":false,\"message\":\"Request Invalid!\"}");

  for (auto& reply : waiting) {
    EXPECT_EQ(reply.get().headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  }
  // Their places are given back.
  EXPECT_EQ(api.Post("/select", pgSelect).headers.Get("x-response"),
            "{\"success\":true,\"message\":\"Registro(s) 1\"}");
}

}  // namespace
}  // namespace bramble::srvtest
