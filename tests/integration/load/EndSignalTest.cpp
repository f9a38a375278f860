// The termination signals end Bramble_srv as they end any program, also after a request has
// loaded a database client library that installs handlers of its own (the Firebird client
// catches SIGTERM and SIGINT and would let the process run on).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"

namespace bramble::loadtest {
namespace {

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

TEST(EndSignals, EndTheServerWithTheirDefaultActionAfterAnyRequest) {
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
      EXPECT_EQ(server.SignalAndWait(signal, std::chrono::seconds(10)), signal);
    }
  }
}

}  // namespace
}  // namespace bramble::loadtest
