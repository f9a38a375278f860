// A PostgreSQL server stopped in the middle of a load run and started again: while it is down
// its requests fail with the database's own message and SQLite requests go on succeeding;
// once it is back its requests succeed again, with the same Bramble_srv process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"

namespace bramble::loadtest {
namespace {

using namespace std::chrono_literals;

// A private PostgreSQL of this test (never the shared servers): data under kBase, port kPort.
constexpr const char* kBase = "/tmp/faults-dbs";
constexpr int kPort = 15532;

int DbServers(const std::string& command) {
  const std::string line = "BRAMBLE_DBS_BASE=" + std::string(kBase) + " BRAMBLE_DBS_PG_PORT=" +
                           std::to_string(kPort) + " " BRAMBLE_DBSERVERS " " + command + " pg > /dev/null";
  return std::system(line.c_str());
}

class PrivatePostgres {
 public:
  PrivatePostgres() : started_(DbServers("start") == 0) {}
  ~PrivatePostgres() { DbServers("clean"); }
  bool Started() const { return started_; }

 private:
  bool started_;
};

TEST(PostgresRestart, RequestsFailWithTheDatabaseMessageWhileItIsDownAndSucceedOnceItIsBack) {
  PrivatePostgres pg;
  ASSERT_TRUE(pg.Started());
  const std::string file = "/tmp/" + dbtest::UniqueName("bramble_faults") + ".sqlite";
  LoadOptions options;
  options.targets = {SQLiteTarget(file), PostgresTarget("127.0.0.1", kPort, "testdb", "testuser", "testpw")};
  options.clients = 8;
  options.warmUp = 2s;
  options.duration = 14s;
  std::mutex mutex;
  std::vector<Answer> answers;
  options.onAnswer = [&](const Answer& answer) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(answer);
  };

  ServerProcess server(BRAMBLE_SRV_PATH, kLoadServerSettings);
  ASSERT_TRUE(server.Ready());
  const pid_t pid = server.Pid();
  LoadFigures figures;
  std::thread load([&] { figures = RunLoad(server, options); });
  std::this_thread::sleep_for(5s);
  const Clock::time_point stopping = Clock::now();
  const int stopped = DbServers("stop");
  const Clock::time_point down = Clock::now();
  std::this_thread::sleep_for(3s);
  const Clock::time_point starting = Clock::now();
  const int started = DbServers("start");
  const Clock::time_point up = Clock::now();
  load.join();
  std::remove(file.c_str());
  std::cout << Describe(options, figures);
  ASSERT_EQ(stopped, 0);
  ASSERT_EQ(started, 0);
  ASSERT_FALSE(figures.setupFailed) << Describe(options, figures);

  int failedWhileDown = 0, namingTheServer = 0, succeededAfter = 0;
  for (const Answer& answer : answers) {
    const bool isPg = answer.target == 1;
    SCOPED_TRACE(std::string(isPg ? "PG" : "SQLite") + (answer.exec ? " /exec" : " /select") + ": " +
                 answer.detail);
    EXPECT_NE(answer.outcome, Outcome::kWrong);
    if (!isPg) {
      EXPECT_EQ(answer.outcome, Outcome::kOk);
    } else if (answer.sent >= down && answer.received <= starting) {
      EXPECT_EQ(answer.outcome, Outcome::kDatabaseError);
      EXPECT_FALSE(answer.detail.empty());
      ++failedWhileDown;
      // libpq's own text names the server it could not reach
      namingTheServer += answer.detail.find(std::to_string(kPort)) != std::string::npos;
    } else if (answer.sent >= up) {
      EXPECT_EQ(answer.outcome, Outcome::kOk);
      ++succeededAfter;
    } else if (answer.received <= stopping) {
      EXPECT_EQ(answer.outcome, Outcome::kOk);
    }
  }
  EXPECT_GT(failedWhileDown, 0);
  EXPECT_GT(namingTheServer, 0);
  EXPECT_GT(succeededAfter, 0);
  for (const TargetFigures& f : figures.targets) {
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.unexpected, 0);
  }
  EXPECT_TRUE(server.Alive());
  EXPECT_EQ(server.Pid(), pid);
}

}  // namespace
}  // namespace bramble::loadtest
