// A client that closes or resets its connection while its statement runs: the statement stops
// on the database within a second (seen from the database's side), its session is closed and
// not pooled, and its request slot and threads are freed. A client that stays gets its answer
// as before.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/data/connection/ConnectionPool.h"
#include "platform/data/connection/FDQuery.h"
#include "tests/integration/server/ServerTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit walks every thread's TLS; after the Firebird client's cancel it
// sometimes crashed there (LeakSanitizer's own fault: the test had passed). Heap blocks
// reached only through TLS are still found through the threads' stacks and globals.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0";
}
#endif

namespace bramble::srvtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStopWithin = 1s;
constexpr auto kStartWithin = 10s;

// Sends a whole POST and keeps the socket open until Leave.
class LeavingClient {
 public:
  LeavingClient(std::uint16_t port, const std::string& path, const std::string& body) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string raw = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                            testing::BasicCredentials(kUser, kPassword) +
                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  }
  ~LeavingClient() { Leave(false); }

  // Closes the connection; with `reset` the peer sees a reset instead of an orderly end.
  void Leave(bool reset) {
    if (fd_ < 0) return;
    if (reset) {
      const linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// How each kind runs a statement until stopped, and how the database shows it running.
struct Kind {
  dbtest::Server server;
  std::string route;
  // The endless statement; `tag` marks its text.
  std::function<std::string(const std::string& tag)> slowSql;
  // The ids of the sessions running a statement marked `tag` (the checker's own text must not
  // hold the tag whole). SQLite: a non-empty answer while the statement holds its write lock.
  std::function<std::vector<std::string>(TFDConnection&, const std::string& tag)> running;
  // Whether the session `id` is still connected.
  std::function<bool(TFDConnection&, const std::string& id)> sessionOpen;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.server.kind; }

std::vector<std::string> Column(TFDConnection& c, const std::string& sql) {
  TFDQuery q(&c);
  q.Open(sql);
  std::vector<std::string> values;
  for (q.First(); !q.Eof(); q.Next()) values.push_back(q.Fields(0)->AsString());
  return values;
}

// "'ab' || 'cd'" for "abcd": a text the checker can match without holding it.
std::string Split(const std::string& tag) {
  return "'" + tag.substr(0, 3) + "' || '" + tag.substr(3) + "'";
}

const Kind kKinds[] = {
    {dbtest::kSQLite, "/exec",
     [](const std::string& tag) {
       // Holds the database's write lock while it counts for ever.
       return "INSERT INTO t SELECT '" + tag +
              "' FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
              "SELECT COUNT(*) FROM c)";
     },
     [](TFDConnection& c, const std::string&) -> std::vector<std::string> {
       try {
         c.ExecSQL("BEGIN IMMEDIATE; ROLLBACK");
         return {};
       } catch (const std::exception& e) {
         if (std::string(e.what()).find("locked") == std::string::npos) throw;
         return {"writer"};
       }
     },
     [](TFDConnection&, const std::string&) { return false; }},
    {dbtest::kPG, "/select",
     [](const std::string& tag) { return "SELECT pg_sleep(60), '" + tag + "'"; },
     [](TFDConnection& c, const std::string& tag) {
       return Column(c, "SELECT pid::text FROM pg_stat_activity WHERE state = 'active' AND "
                        "query LIKE '%' || " + Split(tag) + " || '%' AND pid <> pg_backend_pid()");
     },
     [](TFDConnection& c, const std::string& id) {
       return !Column(c, "SELECT 1 FROM pg_stat_activity WHERE pid = " + id).empty();
     }},
    {dbtest::kMySQL, "/select",
     [](const std::string& tag) { return "SELECT SLEEP(60), '" + tag + "'"; },
     [](TFDConnection& c, const std::string& tag) {
       return Column(c, "SELECT CAST(ID AS CHAR) FROM information_schema.PROCESSLIST WHERE "
                        "COMMAND = 'Query' AND INFO LIKE CONCAT('%', " +
                            Split(tag).replace(Split(tag).find(" || "), 4, ", ") +
                            ", '%') AND ID <> CONNECTION_ID()");
     },
     [](TFDConnection& c, const std::string& id) {
       return !Column(c, "SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = " + id).empty();
     }},
    {dbtest::kFB, "/select",
     [](const std::string& tag) {
       return "SELECT COUNT(*), '" + tag +
              "' FROM rdb$types a, rdb$types b, rdb$types c, rdb$types d";
     },
     [](TFDConnection& c, const std::string& tag) {
       return Column(c, "SELECT CAST(s.MON$ATTACHMENT_ID AS VARCHAR(20)) FROM MON$STATEMENTS s "
                        "WHERE s.MON$STATE = 1 AND s.MON$SQL_TEXT CONTAINING " + Split(tag) +
                        " AND s.MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
     },
     [](TFDConnection& c, const std::string& id) {
       return !Column(c, "SELECT 1 FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id).empty();
     }},
};

std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Polls `done` until it holds or `limit` passes; the time it took, or nothing.
std::optional<Clock::duration> Within(Clock::duration limit, const std::function<bool()>& done) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    if (done()) return Clock::now() - start;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

class ClientGone : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Sessions of a normal request go back to the pool, so a cancelled one that did would show.
    ConnectionPool::Instance().SetLimits({});
  }
  void TearDown() override {
    ConnectionPoolLimits off;
    off.idlePerKey = 0;
    ConnectionPool::Instance().SetLimits(off);
  }
};

TEST_P(ClientGone, StopsTheStatementAndLeavesNothingBehind) {
  const Kind& kind = GetParam();
  dbtest::TestConnection checker(kind.server);
  REQUIRE_SERVER(checker, kind.server);
  TempSQLite file;
  const std::string params = ParamsJson(kind.server, file.Path());
  if (kind.server.driver == "SQLite") {
    checker->Params().SetDatabase(file.Path());
    checker->ExecSQL("CREATE TABLE t(x)");
    checker->ExecSQL("PRAGMA busy_timeout = 0");  // a locked database answers at once
  }
  ApiServer api;
  const std::string fastSql = kind.server.driver == "FB" ? "SELECT 1 FROM rdb$database" : "SELECT 1";
  ASSERT_EQ(api.Post("/select", QueryBody(params, fastSql, "false")).headers.Get("x-response"),
            "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  const std::size_t threadsBefore = ThreadCount();
  const std::size_t idleBefore = ConnectionPool::Instance().IdleCount();

  // More than the server's request slots: one kept by each cancelled request would show.
  constexpr int kRounds = 33;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = dbtest::UniqueName("gone");
    LeavingClient client(api.Port(), kind.route,
                         QueryBody(params, kind.slowSql(tag), kind.route == "/select" ? "false" : ""));
    std::vector<std::string> sessions;
    ASSERT_TRUE(Within(kStartWithin, [&] { return !(sessions = kind.running(*checker, tag)).empty(); }))
        << "the statement never started";
    client.Leave(round % 2 == 1);
    const auto stopped = Within(5s, [&] { return kind.running(*checker, tag).empty(); });
    ASSERT_TRUE(stopped) << "the statement still runs";
    EXPECT_LT(*stopped, kStopWithin);
    for (const std::string& id : sessions)
      EXPECT_TRUE(Within(2s, [&] { return !kind.sessionOpen(*checker, id); })) << "session " << id;
  }

  // No cancelled session went back to the pool (the one kept from the first request may have
  // been taken and cancelled).
  EXPECT_LE(ConnectionPool::Instance().IdleCount(), idleBefore);
  EXPECT_TRUE(Within(2s, [&] { return ThreadCount() == threadsBefore; }))
      << ThreadCount() << " threads, " << threadsBefore << " before";
  // The slots are free and a client that stays is served as before.
  EXPECT_EQ(api.Post("/select", QueryBody(params, fastSql, "false")).headers.Get("x-response"),
            "{\"success\":true,\"message\":\"Registro(s) 1\"}");
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), idleBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClientGone, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.server.kind; });

}  // namespace
}  // namespace bramble::srvtest
