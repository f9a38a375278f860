#pragma once
// Many clients at once against "/select" and "/exec" of a running Bramble_srv, every answer
// checked against the SQL that asked for it:
//   "/exec"   INSERT INTO <table> (client, seq, tag) VALUES (<c>, <i>, 'c<c>_<i>')
//   "/select" SELECT <c> AS client, <i> AS seq, 'c<c>_<i>' AS tag, COUNT(*) AS own
//             FROM <table> WHERE client = <c>
// A query answer must carry exactly its own values, and `own` the number of the client's
// inserts that were answered with success (each client waits for every answer, so the count
// is exact). Afterwards every confirmed insert must be in the table. The server process is
// watched through /proc: memory, threads and open files.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/http/HttpTestClient.h"
#include "tests/integration/load/ServerProcess.h"

namespace bramble::loadtest {

using Clock = std::chrono::steady_clock;

// The text of the 500 answer to a request beyond those the server runs at once.
inline constexpr const char* kBusyText =
    "Maximum number of concurrent connections exceeded.  Please try again later";

struct Target {
  std::string name;    // for reports: "SQLite", "PG"
  std::string params;  // the "params" object of its requests
};

Target SQLiteTarget(const std::string& file);
// From BRAMBLE_PG_* (scripts/dbservers env); empty params when they are not set.
Target PostgresTargetFromEnvironment();
Target PostgresTarget(const std::string& host, int port, const std::string& database, const std::string& user,
                      const std::string& password);

// {"params":...,"sql":...} with "binario" when `binario` is given ("true" / "false").
std::string QueryBody(const Target& target, const std::string& sql, const char* binario);
// A POST with Basic credentials of the settings-file defaults and a JSON body.
testing::HttpReply PostJson(std::uint16_t port, const std::string& route, const std::string& body);
// The status object in "x-response": success flag and message; false when there is none.
bool ReadStatus(const testing::HttpReply& reply, bool* success, std::string* message);

enum class Outcome {
  kOk,             // the expected answer
  kRefused,        // 500 with kBusyText; the request did not run and is sent again
  kDatabaseError,  // 200 with "success" false: the database's message in "detail"
  kWrong,          // anything else: a wrong or lost answer
};

struct Answer {
  std::size_t target = 0;
  bool exec = false;
  Clock::time_point sent, received;
  Outcome outcome = Outcome::kOk;
  std::string detail;
};

struct LoadOptions {
  std::vector<Target> targets;
  int clients = 32;
  std::chrono::milliseconds warmUp{10000};    // load before the baseline is taken
  std::chrono::milliseconds duration{60000};  // load after it
  // Called for every answer from the client threads (at the same time from several).
  std::function<void(const Answer&)> onAnswer;
};

struct TargetFigures {
  long selects = 0, inserts = 0;  // answered as expected
  long refused = 0, databaseErrors = 0, wrong = 0;
  double slowestSeconds = 0;
  long lost = 0;        // inserts answered with success but missing afterwards
  long unexpected = 0;  // rows of inserts never sent or refused (a failed insert is in doubt:
                        // the database may have committed it before the failure)
};

struct LoadFigures {
  // The resident size the run is held against: the most the server held under the same load
  // while warming up, or once idle after it if that is more.
  long RssReferenceKiB() const { return std::max(warmUpPeakRssKiB, baseline.rssKiB); }

  std::vector<TargetFigures> targets;
  double seconds = 0;                 // of the measured segment
  double totalSeconds = 0;            // warm-up included
  ProcessSample baseline, after;      // idle, after warm-up and after the run
  long warmUpPeakRssKiB = 0;          // the most the server held while warming up
  long rssMinKiB = 0, rssMaxKiB = 0;  // during the run after warm-up
  int peakThreads = 0, peakFds = 0;
  std::vector<std::string> problems;  // the first wrong answers and lost rows, described
  bool setupFailed = false;
};

// Settings for the server under load: idle pooled database connections are closed after a
// second instead of a minute, so that the server's open files once idle after warm-up and
// after the run compare like with like (the pool keeps them while requests come).
inline constexpr const char* kLoadServerSettings = "PoolIdleSeconds=1\n";

// Creates a table of its own on every target, runs the load, checks the table and drops it.
LoadFigures RunLoad(ServerProcess& server, const LoadOptions& options);

// Figures as a few report lines.
std::string Describe(const LoadOptions& options, const LoadFigures& figures);

}  // namespace bramble::loadtest
