// How Bramble_srv ends. SIGTERM stops it gracefully: it accepts nothing new, lets the requests
// in progress finish (for up to "StopSeconds"), cancels on their databases those still running
// then, and exits with 0. SIGINT ends it at once as it ends any program; SIGHUP only reopens
// the access log. All of that also after a request has loaded a database client library that
// installs handlers of its own (the Firebird client catches SIGTERM and SIGINT and would let
// the process run on).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/data/connection/FDQuery.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"

namespace bramble::loadtest {
namespace {

using namespace std::chrono_literals;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "params" for the Firebird test database; empty when it is not configured.
std::string FirebirdParams() {
  if (Env("BRAMBLE_FB_HOST").empty()) return "";
  return "{\"tipo_sgdb\":0,\"host\":\"" + Env("BRAMBLE_FB_HOST") + "\",\"port\":" + Env("BRAMBLE_FB_PORT") +
         ",\"database\":\"" + Env("BRAMBLE_FB_DATABASE") + "\",\"user\":\"" + Env("BRAMBLE_FB_USER") +
         "\",\"password\":\"" + Env("BRAMBLE_FB_PASSWORD") + "\"}";
}

bool Serving(std::uint16_t port) {
  return testing::Fetch(port, "GET", "/").status == 200;
}

TEST(EndSignals, EndTheServerAsTheySayAfterAnyRequest) {
  const std::string firebird = FirebirdParams();
  if (firebird.empty()) {
    if (dbtest::ServersRequired()) FAIL() << "BRAMBLE_FB_* not set although BRAMBLE_DB_REQUIRED=1";
    GTEST_SKIP() << "Firebird server not configured";
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool afterFirebird : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "signal " << signal << (afterFirebird ? " after a Firebird query" : ""));
      ServerProcess server(BRAMBLE_SRV_PATH);
      ASSERT_TRUE(server.Ready());
      if (afterFirebird) {
        const Target target{"FB", firebird};
        const auto reply = PostJson(server.Port(), "/select", QueryBody(target, "select 1 from rdb$database", "false"));
        bool success = false;
        std::string message;
        ASSERT_TRUE(ReadStatus(reply, &success, &message));
        ASSERT_TRUE(success) << message;
      }
      if (signal == SIGHUP) {
        // Reopens the access log (standard output here) and serves on.
        ::kill(server.Pid(), SIGHUP);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(server.Alive());
        EXPECT_TRUE(Serving(server.Port()));
        EXPECT_EQ(server.SignalAndWait(SIGTERM, 20s), 0);
      } else if (signal == SIGTERM) {
        EXPECT_EQ(server.SignalAndWait(signal, 20s), 0);
      } else {
        EXPECT_EQ(server.SignalAndWait(signal, 10s), signal);
        continue;
      }
      EXPECT_EQ(server.ExitCode(), 0);
    }
  }
}

// True when a connection to the port is refused (nothing listens any more).
bool ConnectionRefused(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

std::vector<std::string> Column(TFDConnection& c, const std::string& sql) {
  TFDQuery q(&c);
  q.Open(sql);
  std::vector<std::string> values;
  for (q.First(); !q.Eof(); q.Next()) values.push_back(q.Fields(0)->AsString());
  return values;
}

// Sessions running a statement marked `tag` (split, so the look-up does not find itself).
std::size_t Running(TFDConnection& c, const std::string& tag) {
  return Column(c, "SELECT pid::text FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%' || '" +
                       tag.substr(0, 3) + "' || '" + tag.substr(3) + "' || '%' AND pid <> pg_backend_pid()")
      .size();
}

// Ten long PostgreSQL queries in flight when SIGTERM comes: within the limit they all finish
// with their answers; beyond it they are cancelled on the database. Either way nothing of them
// runs on afterwards, new connections are refused meanwhile and the exit code is 0.
TEST(GracefulStop, FinishesOrCancelsTheRequestsInProgress) {
  const Target pg = PostgresTargetFromEnvironment();
  dbtest::TestConnection checker(dbtest::kPG);
  REQUIRE_SERVER(checker, dbtest::kPG);
  struct Case {
    const char* settings;
    int sleepSeconds;
    bool finish;  // within the limit
  };
  for (const Case& c : {Case{"", 3, true}, Case{"StopSeconds=1\n", 20, false}}) {
    SCOPED_TRACE(c.settings);
    ServerProcess server(BRAMBLE_SRV_PATH, c.settings);
    ASSERT_TRUE(server.Ready());
    const std::string tag = dbtest::UniqueName("opsstop");
    constexpr int kQueries = 10;
    std::vector<testing::HttpReply> replies(kQueries);
    std::vector<std::thread> clients;
    for (int i = 0; i < kQueries; ++i)
      clients.emplace_back([&, i] {
        replies[static_cast<std::size_t>(i)] = PostJson(
            server.Port(), "/select",
            QueryBody(pg, "SELECT pg_sleep(" + std::to_string(c.sleepSeconds) + "), '" + tag + "'", "false"));
      });
    const auto startBy = std::chrono::steady_clock::now() + 10s;
    while (Running(*checker, tag) < kQueries && std::chrono::steady_clock::now() < startBy)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(Running(*checker, tag), static_cast<std::size_t>(kQueries));

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(server.Pid(), SIGTERM);
    const auto refusedBy = signalled + 2s;
    while (!ConnectionRefused(server.Port()) && std::chrono::steady_clock::now() < refusedBy)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ConnectionRefused(server.Port())) << "still accepting after SIGTERM";

    EXPECT_EQ(server.WaitForEnd(c.finish ? 30s : 15s), 0);
    EXPECT_EQ(server.ExitCode(), 0);
    if (!c.finish) {
      EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s) << "waited for the queries";
    }
    for (std::thread& client : clients) client.join();
    for (const testing::HttpReply& reply : replies) {
      bool success = false;
      std::string message;
      const bool answered = reply.status == 200 && ReadStatus(reply, &success, &message);
      if (c.finish) {
        EXPECT_TRUE(answered && success) << reply.status << " " << message;
      } else {
        EXPECT_FALSE(answered && success) << "a query of " << c.sleepSeconds << " s finished";
      }
    }
    // Cancelled on the database, not merely abandoned by the closed session.
    const auto goneBy = std::chrono::steady_clock::now() + 3s;
    while (Running(*checker, tag) > 0 && std::chrono::steady_clock::now() < goneBy)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Running(*checker, tag), 0u);
  }
}

}  // namespace
}  // namespace bramble::loadtest
