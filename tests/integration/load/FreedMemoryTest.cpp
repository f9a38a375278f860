// Memory a large answer used goes back to the system once the server has been quiet for a
// while, instead of staying resident until the process ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"

namespace bramble::loadtest {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (a sanitizer keeps freed memory in quarantine or shadow, so its build's RSS says nothing)
TEST(FreedMemory, LargeAnswerIsGivenBackWhenIdle) {
  const std::string file = "/tmp/bramble-freed-memory-" + std::to_string(::getpid()) + ".sqlite";
  ServerProcess server(BRAMBLE_SRV_PATH);
  ASSERT_TRUE(server.Ready());
  const Target sqlite = SQLiteTarget(file);
  // Warms up what every request loads once (the SQLite library's pages, the worker's stack).
  ASSERT_EQ(PostJson(server.Port(), "/select", QueryBody(sqlite, "SELECT 1 AS one", "false")).status, 200);
  const long idleKiB = server.Sample().rssKiB;

  // About 200k rows of 110 characters: tens of MB of dataset and JSON text in the server.
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "SELECT i, printf('%0100d', i) AS t FROM n";
  const testing::HttpReply reply = PostJson(server.Port(), "/select", QueryBody(sqlite, rows, "false"));
  ASSERT_EQ(reply.status, 200);
  ASSERT_GT(reply.body.size(), 20u << 20);
  const long afterAnswerKiB = server.Sample().rssKiB;

  constexpr long kSlackKiB = 4 << 10;
  long nowKiB = afterAnswerKiB;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (nowKiB > idleKiB + kSlackKiB && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    nowKiB = server.Sample().rssKiB;
  }
  std::remove(file.c_str());
  EXPECT_LE(nowKiB, idleKiB + kSlackKiB) << "idle " << idleKiB << " KiB, right after the answer "
                                         << afterAnswerKiB << " KiB";
}
#endif

}  // namespace
}  // namespace bramble::loadtest
