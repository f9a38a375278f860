// Connections to a database server carry TCP keepalive with a short idle time, so a server
// that vanishes (host down, network cut) ends a waiting read within about a minute, while a
// live server answers the probes and a long query is never cut short. Checked on the socket
// itself: the kernel's table of this process's TCP sockets shows the keepalive timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/data/drivers/DeadPeer.h"
#include "tests/integration/db/DbTestSupport.h"

namespace bramble::dbtest {
namespace {

namespace fs = std::filesystem;

// Seconds until the keepalive timer of this process's sockets to `port` fires (one entry per
// socket; -1 for a socket without a running keepalive timer).
std::vector<double> KeepAliveTimers(int port) {
  std::set<std::string> inodes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<double> timers;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  const long ticks = ::sysconf(_SC_CLK_TCK);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (!inodes.count(inode) || std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) != port) continue;
    // timer is "<kind>:<jiffies left in hex>"; kind 2 is the keepalive timer
    const bool keepalive = timer.substr(0, 2) == "02";
    timers.push_back(keepalive ? static_cast<double>(std::stol(timer.substr(3), nullptr, 16)) /
                                     static_cast<double>(ticks)
                               : -1);
  }
  return timers;
}

class KeepAlive : public ::testing::TestWithParam<Server> {};

TEST_P(KeepAlive, AnOpenConnectionRunsAShortKeepaliveTimer) {
  TestConnection connection(GetParam());
  if (!connection.Available()) {
    if (ServersRequired()) FAIL() << GetParam().envPrefix << "* not set although BRAMBLE_DB_REQUIRED=1";
    GTEST_SKIP() << GetParam().kind << " server not configured";
  }
  connection->Open();
  const std::vector<double> timers =
      KeepAliveTimers(std::atoi(std::getenv((GetParam().envPrefix + "PORT").c_str())));
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_GT(timers[0], 0) << "no keepalive timer";
  EXPECT_LE(timers[0], drivers::kKeepAliveIdleSeconds);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeepAlive, ::testing::Values(kPG, kMySQL),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace bramble::dbtest
