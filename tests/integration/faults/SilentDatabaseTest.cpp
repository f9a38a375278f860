// A database that accepts the connection and then never answers holds a request only for the
// connect timeout, for every kind; a SQLite file locked by another process only for the busy
// timeout. Meanwhile the server answers other requests at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"

namespace bramble::loadtest {
namespace {

using namespace std::chrono_literals;

// The drivers give up a connection attempt after 15 s, SQLite a lock after 10 s; the
// bound leaves room for a slow (sanitizer) build.
constexpr auto kBound = 30s;

// Accepts every connection on a port of 127.0.0.1 and never sends a byte.
class SilentListener {
 public:
  // Binding port 0 on loopback lets the kernel pick a free port, which getsockname then writes
  // back into address. The accept thread starts only after bind, listen and getsockname have all
  // succeeded.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // errno is saved before close so that close cannot overwrite it; the constructor then throws
      // instead of leaving a listener without a socket.
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "silent listener");
    }
    port_ = ntohs(address.sin_port);
    // The 100 ms poll timeout bounds how long the thread takes to notice running_ turning false.
    // Accepted sockets are kept open and never read or written, so each peer waits for an answer
    // that never comes.
    thread_ = std::thread([this] {
      while (running_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) accepted_.push_back(::accept(fd_, nullptr, nullptr));
      }
    });
  }
  // running_ is cleared and the thread joined before any close, so accepted_ is no longer being
  // appended to while its sockets are closed.
  ~SilentListener() {
    running_ = false;
    thread_.join();
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> running_{true};
  std::vector<int> accepted_;
  std::thread thread_;
};

struct Outcome {
  testing::HttpReply reply;
  Clock::duration took{};
};

// std::launch::async starts each request on its own thread at once, so every case waits on its
// database at the same time rather than one after another. The lambda captures by value because
// the future outlives the arguments.
std::future<Outcome> PostLater(std::uint16_t port, const std::string& route, const std::string& body) {
  return std::async(std::launch::async, [=] {
    const Clock::time_point start = Clock::now();
    Outcome outcome;
    outcome.reply = PostJson(port, route, body);
    outcome.took = Clock::now() - start;
    return outcome;
  });
}

TEST(SilentDatabase, EveryKindGivesUpWithAMessageAndTheServerKeepsServing) {
  SilentListener silent;
  const std::string file = "/tmp/" + dbtest::UniqueName("bramble_locked") + ".sqlite";
  sqlite3* holder = nullptr;
  // holder creates the table and keeps an exclusive transaction open until sqlite3_close below, so
  // the server's INSERT on the same file can only wait out the busy timeout and then fail.
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t (n INTEGER); BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);

  ServerProcess server(BRAMBLE_SRV_PATH);
  ASSERT_TRUE(server.Ready());
  struct Case {
    std::string kind;
    std::string route;
    std::string body;
  };
  std::vector<Case> cases;
  const char* names[] = {"Firebird", "InterBase", "PostgreSQL", "MariaDB", "SQL Server"};
  // Each of the five kinds gives two cases aimed at the silent port, a /select query and a
  // /testedb check; only kind 1 names a client library. With the SQLite case this makes 5 × 2 + 1
  // = 11 requests.
  for (int kind = 0; kind <= 4; ++kind) {
    const std::string params = "{\"tipo_sgdb\":" + std::to_string(kind) +
                               ",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(silent.Port()) +
                               ",\"database\":\"/tmp/none.fdb\",\"user\":\"u\",\"password\":\"p\",\"lib\":\"" +
                               (kind == 1 ? "libfbclient.so.2" : "") + "\"}";
    cases.push_back({names[kind], "/select", QueryBody({names[kind], params}, "SELECT 1", "false")});
    cases.push_back({names[kind], "/testedb", params});
  }
  cases.push_back({"SQLite", "/exec", QueryBody(SQLiteTarget(file), "INSERT INTO t VALUES (1)", nullptr)});

  std::vector<std::future<Outcome>> outcomes;
  outcomes.reserve(cases.size());
  for (const Case& c : cases) outcomes.push_back(PostLater(server.Port(), c.route, c.body));
  std::this_thread::sleep_for(1s);  // every request is waiting on its database now
  const Clock::time_point pageStart = Clock::now();
  // The status page must answer within a second while all eleven requests are still stuck on their
  // databases.
  EXPECT_EQ(testing::Fetch(server.Port(), "GET", "/").status, 200);
  EXPECT_LT(Clock::now() - pageStart, 1s);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].kind + " " + cases[i].route);
    // Waiting past kBound makes a hung request fail this assertion instead of blocking the test;
    // the request's own time must still stay under kBound.
    ASSERT_EQ(outcomes[i].wait_for(kBound + 5s), std::future_status::ready);
    Outcome outcome = outcomes[i].get();
    EXPECT_LT(outcome.took, kBound);
    EXPECT_EQ(outcome.reply.status, 200);
    bool success = true;
    std::string message;
    // For /testedb the reply body is copied into an x-response header before ReadStatus reads the
    // outcome from the reply.
    if (cases[i].route == "/testedb") outcome.reply.headers.Add("x-response", outcome.reply.body);
    EXPECT_TRUE(ReadStatus(outcome.reply, &success, &message));
    EXPECT_FALSE(success);
    EXPECT_FALSE(message.empty());
    if (cases[i].kind == "SQLite") {
      EXPECT_EQ(message, "database is locked");
    }
  }
  // Closing holder ends the exclusive transaction before its file is removed.
  sqlite3_close(holder);
  std::remove(file.c_str());
  EXPECT_TRUE(server.Alive());
}

}  // namespace
}  // namespace bramble::loadtest
