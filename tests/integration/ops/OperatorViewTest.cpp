// A real Bramble_srv process seen as its operator sees it: one access log line for every kind
// of outcome (the log reopened by name after logrotate's rename and SIGHUP), and the metrics
// route's counters after known requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"
#include "tests/support/MetricsText.h"

namespace bramble::loadtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Fetch;
using testing::HttpReply;

// Basic credentials sent wherever a request must pass authentication; the tests expect them to be
// accepted, while the same routes without them answer 401.
const testing::HeaderList kCredentials = {{"Authorization", testing::BasicCredentials("admin", "plovr")}};

// Reads the whole file at once. A file that cannot be opened gives an empty string, because
// inserting a buffer that yields no characters only sets failbit on `text`.
std::string ReadText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Rereads the file on every call, so each poll in LineWith sees lines the server has written
// since. A last line without a trailing newline is still returned.
std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadText(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The first line holding every fragment, or "" (after waiting up to 5 s for it: a request's
// line is written once its connection is done).
std::string LineWith(const fs::path& log, const std::vector<std::string>& fragments) {
  // The whole log is rescanned every 20 ms. The deadline is checked only after a full scan, so a
  // line that is present at the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    for (const std::string& line : Lines(log)) {
      bool all = true;
      // A line matches only when every fragment occurs somewhere in it, in any order.
      for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
      if (all) return line;
    }
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(20ms);
  }
}

std::map<std::string, double> Metrics(std::uint16_t port) {
  const HttpReply reply = Fetch(port, "GET", "/metrics", kCredentials);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.Get("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
  return testing::ParseMetrics(reply.body);
}

// Waits up to 5 s for a sample to reach `value`; returns the last value seen.
double MetricReaches(std::uint16_t port, const std::string& name, double value) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  double seen = 0;
  // Re-fetches until the sample equals `value` or the deadline passes. Returning the last value
  // lets the caller's EXPECT or ASSERT show what was actually seen on a timeout.
  while ((seen = testing::MetricValue(Metrics(port), name)) != value && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  return seen;
}

class OperatorView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id only, so tests in one process reuse it; TearDown removes
    // it between tests.
    folder_ = fs::temp_directory_path() / ("bramble-ops-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    database_ = folder_ / "ops.sqlite";
    std::ofstream(database_).flush();  // an empty file is an empty SQLite database
    log_ = folder_ / "access.log";
    // SQLiteCreate=0 is what turns the request for new.sqlite below into a lock-down refusal.
    // MetricsPath opens the /metrics route that the checks read.
    server_ = std::make_unique<ServerProcess>(
        BRAMBLE_SRV_PATH, "AccessLog=" + log_.string() + "\nMetricsPath=/metrics\nSQLiteCreate=0\n");
    ASSERT_TRUE(server_->Ready());
  }
  // The server is stopped before its folder goes, so it is not writing the log or the database
  // while they are removed.
  void TearDown() override {
    server_.reset();
    fs::remove_all(folder_);
  }

  std::uint16_t Port() const { return server_->Port(); }
  Target SQLite() const { return SQLiteTarget(database_.string()); }

  fs::path folder_, database_, log_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(OperatorView, LogsEveryOutcomeAndCountsIt) {
  const std::uint16_t port = Port();
  // Both /select requests (this one and the lock-down refusal) answer 200, which is why the
  // metrics table expects a count of 2 for /select 200. The failing SQL on /exec also answers 200,
  // with success=false in the log.
  EXPECT_EQ(PostJson(port, "/select", QueryBody(SQLite(), "select 1", "false")).status, 200);
  EXPECT_EQ(PostJson(port, "/exec", QueryBody(SQLite(), "not sql", nullptr)).status, 200);
  // A file the settings forbid creating: refused by the lock-down.
  EXPECT_EQ(PostJson(port, "/select", QueryBody(SQLiteTarget((folder_ / "new.sqlite").string()), "select 1", "false"))
                .status,
            200);
  // The query string carries an Authorization value. The check below makes sure its encoded text
  // never reaches the log, and the expected log line shows the query cut off after "?".
  EXPECT_EQ(Fetch(port, "GET", "/checkrequest?Authorization=Basic%20c2VjcmV0OnNlY3JldA==").status, 401);
  EXPECT_EQ(Fetch(port, "GET", "/nowhere", kCredentials).status, 404);
  // A target the HTTP parser refuses is logged as it came, escaped.
  EXPECT_EQ(Fetch(port, "GET", "/no\"x\\\xc3\xa3%0d%0a", kCredentials).status, 400);
  EXPECT_EQ(Fetch(port, "GET", "/select", kCredentials).status, 405);
  // Only headers are sent, declaring a 100,000,000-byte body. The 413 comes from the declared
  // length alone, and the body_budget refusal count is expected to stay 0.
  EXPECT_EQ(testing::ParseReply(testing::Exchange(port, "POST /exec HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                                                            testing::BasicCredentials("admin", "plovr") +
                                                            "\r\nContent-Length: 100000000\r\n\r\n"))
                .status,
            413);
  EXPECT_EQ(Fetch(port, "GET", "/metrics").status, 401);

  // Every slot held by a request whose body does not come: the next one is refused, and the
  // held ones are abandoned by their clients.
  {
    // Each connection sends complete headers that promise 10 body bytes and never sends them, so
    // all 32 requests stay in progress. Leaving the block destroys the connections; their requests
    // are then logged with status 0.
    std::vector<std::unique_ptr<testing::RawConnection>> holding;
    for (int i = 0; i < 32; ++i) {
      holding.push_back(std::make_unique<testing::RawConnection>(port));
      holding.back()->Send("POST /exec HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                           testing::BasicCredentials("admin", "plovr") + "\r\nContent-Length: 10\r\n\r\n");
    }
    // Waiting until all 32 are counted ensures the next request really finds no free slot. It must
    // then get 500 with kBusyText and one too_many refusal.
    ASSERT_EQ(MetricReaches(port, "bramble_requests_in_progress", 32), 32);
    const HttpReply refused = PostJson(port, "/exec", QueryBody(SQLite(), "select 1", nullptr));
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, kBusyText);
  }

  // The first entry also pins the client address and success=true. Requests without credentials
  // log user=-, and routes with no query outcome log success=-.
  const std::vector<std::vector<std::string>> lines = {
      {" 127.0.0.1 \"POST /select\" 200 success=true ", " user=admin"},
      {"\"POST /exec\" 200 success=false ", " user=admin"},
      {"\"POST /select\" 200 success=false "},
      {"\"GET /checkrequest?\" 401 success=- ", " user=-"},
      {"\"GET /nowhere\" 404 "},
      {"\"GET /no\\x22x\\x5c\\xc3\\xa3%0d%0a\" 400 "},
      {"\"GET /select\" 405 "},
      {"\"POST /exec\" 413 "},
      {"\"GET /metrics\" 401 "},
      {"\"GET /metrics\" 200 "},
      {"\"POST /exec\" 500 "},
      {"\"POST /exec\" 0 "},  // a client that went away: no answer
  };
  for (const auto& fragments : lines)
    EXPECT_NE(LineWith(log_, fragments), "") << fragments.front() << " not in\n" << ReadText(log_);
  const std::string log = ReadText(log_);
  EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos) << "credentials in the log";
  EXPECT_EQ(log.find("select 1"), std::string::npos) << "SQL in the log";
  // Every line must begin with "20", as the server's own lines do here. A raw CR or LF copied from
  // a request target would start a line that fails this check.
  for (const std::string& line : Lines(log_)) EXPECT_EQ(line.rfind("20", 0), 0u) << line;  // no forged line

  // The held requests end only after their clients close, so this waits for them before the
  // counters are read.
  EXPECT_EQ(MetricReaches(port, "bramble_requests_in_progress", 0), 0);
  const auto samples = Metrics(port);
  // The unknown path and the unparsable target are both counted under route "other". No bytes may
  // still be counted in the body budget once every request has ended.
  const std::pair<const char*, double> counted[] = {
      {R"(bramble_requests_total{route="/select",status="200"})", 2},
      {R"(bramble_requests_total{route="/exec",status="200"})", 1},
      {R"(bramble_requests_total{route="/checkrequest",status="401"})", 1},
      {R"(bramble_requests_total{route="other",status="404"})", 1},
      {R"(bramble_requests_total{route="other",status="400"})", 1},
      {R"(bramble_requests_total{route="/select",status="405"})", 1},
      {R"(bramble_requests_total{route="/exec",status="413"})", 1},
      {R"(bramble_requests_total{route="/exec",status="500"})", 1},
      {R"(bramble_requests_total{route="/metrics",status="401"})", 1},
      {R"(bramble_refusals_total{reason="too_many"})", 1},
      {R"(bramble_refusals_total{reason="lockdown"})", 1},
      {R"(bramble_refusals_total{reason="body_budget"})", 0},
      {"bramble_body_budget_bytes", 0},
      {"bramble_access_log_dropped_lines_total", 0},
  };
  for (const auto& [name, value] : counted) EXPECT_EQ(testing::MetricValue(samples, name), value) << name;
  // Well over 40 requests were made above (the 32 held ones alone), each observed once in the
  // duration histogram.
  EXPECT_GE(testing::MetricValue(samples, "bramble_request_duration_seconds_count"), 40);
  // The +Inf bucket holds every observation, so it must equal the count.
  EXPECT_EQ(testing::MetricValue(samples, R"(bramble_request_duration_seconds_bucket{le="+Inf"})"),
            testing::MetricValue(samples, "bramble_request_duration_seconds_count"));
  EXPECT_GT(testing::MetricValue(samples, "process_resident_memory_bytes"), 1 << 20);
}

TEST_F(OperatorView, ReopensTheLogByNameOnHangUpAndWritesItOutOnStop) {
  EXPECT_EQ(Fetch(Port(), "GET", "/").status, 200);
  // Waiting until the line is on disk puts it in the file that is about to be renamed.
  ASSERT_NE(LineWith(log_, {"\"GET /\" 200 "}), "");
  // The rename works like logrotate's: the server keeps writing through its open descriptor until
  // SIGHUP makes it reopen `access.log` by name.
  fs::rename(log_, folder_ / "access.log.1");
  ::kill(server_->Pid(), SIGHUP);
  // Until the signal is taken, lines may still go to the renamed file.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The loop ends once the server has created the new file by name, or after 5 s. Requests sent
  // meanwhile may land in either file.
  while (!fs::exists(log_) && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(Fetch(Port(), "GET", "/checkrequest", kCredentials).status, 200);
    std::this_thread::sleep_for(20ms);
  }
  // This request comes after the reopen, so its line must be in the new file only, as the checks
  // after the stop confirm.
  EXPECT_EQ(Fetch(Port(), "GET", "/select", kCredentials).status, 405);
  // The logs are read only after SIGTERM and a clean exit, so lines still held by the server must
  // have been written out on stop.
  EXPECT_EQ(server_->SignalAndWait(SIGTERM, 20s), 0);
  EXPECT_EQ(server_->ExitCode(), 0);
  EXPECT_NE(ReadText(folder_ / "access.log.1").find("\"GET /\" 200 "), std::string::npos);
  EXPECT_NE(ReadText(log_).find("\"GET /select\" 405 "), std::string::npos);
  EXPECT_EQ(ReadText(folder_ / "access.log.1").find("\"GET /select\" 405 "), std::string::npos);
}

// A pooled PostgreSQL session is open while idle; one that was never pooled is closed.
TEST_F(OperatorView, CountsDatabaseSessionsByKind) {
  const Target pg = PostgresTargetFromEnvironment();
  // Empty params mean no PostgreSQL server is configured. The test fails instead of skipping when
  // servers are required.
  if (pg.params.empty()) {
    if (dbtest::ServersRequired()) FAIL() << "BRAMBLE_PG_* not set although BRAMBLE_DB_REQUIRED=1";
    GTEST_SKIP() << "PostgreSQL server not configured";
  }
  EXPECT_EQ(PostJson(Port(), "/select", QueryBody(pg, "select 1", "false")).status, 200);
  EXPECT_EQ(PostJson(Port(), "/select", QueryBody(SQLite(), "select 1", "false")).status, 200);
  // The PG session returns to the pool once its request ends, so the test waits for it to show as
  // idle.
  EXPECT_EQ(MetricReaches(Port(), R"(bramble_database_sessions_idle{kind="PG"})", 1), 1);
  const auto samples = Metrics(Port());
  EXPECT_EQ(testing::MetricValue(samples, R"(bramble_database_sessions_open{kind="PG"})"), 1);
  // SQLite sessions are not pooled: closed after their request, they show neither open nor idle.
  EXPECT_EQ(testing::MetricValue(samples, R"(bramble_database_sessions_open{kind="SQLite"})"), 0);
  EXPECT_EQ(testing::MetricValue(samples, R"(bramble_database_sessions_idle{kind="SQLite"})"), 0);
}

TEST(OperatorSettings, MetricsRouteOnlyWhereTheSettingsPutIt) {
  {
    ServerProcess plain(BRAMBLE_SRV_PATH);
    ASSERT_TRUE(plain.Ready());
    // Without MetricsPath there is no metrics route at all, even with valid credentials.
    EXPECT_EQ(Fetch(plain.Port(), "GET", "/metrics", kCredentials).status, 404);
  }
  // A path taken by an existing route, the root and a path without a leading slash must each make
  // the server end by itself with exit code 1.
  for (const char* path : {"/select", "/", "metrics"}) {
    ServerProcess refused(BRAMBLE_SRV_PATH, std::string("MetricsPath=") + path + "\n");
    EXPECT_EQ(refused.WaitForEnd(10s), 0) << path;
    EXPECT_EQ(refused.ExitCode(), 1) << path;
  }
}

}  // namespace
}  // namespace bramble::loadtest
