// A process that used a database client library ends cleanly: by the time the exit handlers
// registered before the library was loaded run (where a sanitizer's leak check runs), every
// thread the library started is gone, and the process exits with status 0 (in a sanitizer
// build, that includes its leak check). Each case runs in a child process of its own, so the
// library is loaded there first.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/integration/db/DbTestSupport.h"

namespace bramble::dbtest {
namespace {

constexpr int kThreadsLeft = 3;
constexpr int kConnectFailed = 4;

int ThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

void OnlyThisThreadLeft() {
  if (ThreadCount() != 1) _exit(kThreadsLeft);
}

// Runs in the child: uses the library, then ends through exit() as a program's main would.
[[noreturn]] void UseLibraryAndExit(const Server& server) {
  std::atexit(OnlyThisThreadLeft);
  try {
    TestConnection c(server);
    c->Open();
    c->ExecSQL(server.driver == "FB" || server.driver == "IB" ? "select 1 from rdb$database"
                                                              : "select 1");
  } catch (...) {
    _exit(kConnectFailed);
  }
  std::exit(0);
}

class LibraryShutdownTest : public ::testing::TestWithParam<Server> {};

TEST_P(LibraryShutdownTest, ProcessEndsWithNoThreadOfTheLibraryLeft) {
  const Server& server = GetParam();
  {
    TestConnection probe(server);  // only reads the environment
    REQUIRE_SERVER(probe, server);
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) UseLibraryAndExit(server);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), kConnectFailed)
      << "could not use the " << server.kind << " server";
  EXPECT_NE(WEXITSTATUS(status), kThreadsLeft) << "a thread was still running at exit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, LibraryShutdownTest, ::testing::Values(kPG, kMySQL, kFB, kIB),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace bramble::dbtest
