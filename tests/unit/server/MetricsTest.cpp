// The metrics text: counters by route and status with a bounded label set, refusals, the
// duration histogram, and the check of the metrics path itself.
#include "server/Metrics.h"

#include <gtest/gtest.h>

#include "tests/support/MetricsText.h"

namespace bramble {
namespace {

using testing::MetricValue;
using testing::ParseMetrics;

// Sets only the target, status, duration and refusal; every other field keeps its default.
http::RequestRecord Done(std::string target, int status, std::chrono::milliseconds duration,
                         http::Refusal refusal = http::Refusal::None) {
  http::RequestRecord record;
  record.target = std::move(target);
  record.status = status;
  record.duration = duration;
  record.refusal = refusal;
  return record;
}

TEST(ServerMetrics, CountsRequestsRefusalsAndDurations) {
  TServerMetrics metrics;
  metrics.SetMetricsPath("/metrics");
  metrics.Count(Done("/select", 200, std::chrono::milliseconds(3)));
  // A percent-escaped letter and a query still count under "/select", which is why that route
  // totals 2.
  metrics.Count(Done("/%73elect?x=1", 200, std::chrono::milliseconds(30)));  // the router's path
  metrics.Count(Done("", 200, std::chrono::milliseconds(0)));                 // empty reads as "/"
  metrics.Count(Done("/metrics", 401, std::chrono::milliseconds(0)));
  // A refusal is counted under its reason as well as under its route and status. The
  // database_share reason is present at 0 although nothing counted it.
  metrics.Count(Done("/exec", 500, std::chrono::seconds(200), http::Refusal::TooManyRequests));
  metrics.Count(Done("/exec", 503, std::chrono::milliseconds(0), http::Refusal::BodyBudget));
  // Unknown paths, a target holding a newline and a quote, and "/SELECT" with different letter
  // case all go into the one "other" route, making 3.
  for (const char* hostile : {"/a", "/b\n\"", "/SELECT"}) metrics.Count(Done(hostile, 404, {}));
  metrics.CountRefusal(TRefusalReason::Lockdown);

  http::ServerLoad load;
  load.inProgress = 3;
  load.bodyBytes = 1234;
  // The load gauges and the dropped-line count (7 here) come from the argument to Text, not from
  // anything counted.
  const auto samples = ParseMetrics(metrics.Text({load, 7}));
  const std::pair<const char*, double> expected[] = {
      {R"(bramble_requests_total{route="/select",status="200"})", 2},
      {R"(bramble_requests_total{route="/",status="200"})", 1},
      {R"(bramble_requests_total{route="/metrics",status="401"})", 1},
      {R"(bramble_requests_total{route="/exec",status="500"})", 1},
      {R"(bramble_requests_total{route="other",status="404"})", 3},
      {R"(bramble_refusals_total{reason="too_many"})", 1},
      {R"(bramble_refusals_total{reason="body_budget"})", 1},
      {R"(bramble_refusals_total{reason="lockdown"})", 1},
      {R"(bramble_refusals_total{reason="database_share"})", 0},
      {R"(bramble_request_duration_seconds_bucket{le="0.001"})", 6},
      {R"(bramble_request_duration_seconds_bucket{le="0.005"})", 7},
      {R"(bramble_request_duration_seconds_bucket{le="0.05"})", 8},
      {R"(bramble_request_duration_seconds_bucket{le="120"})", 8},
      {R"(bramble_request_duration_seconds_bucket{le="+Inf"})", 9},
      {"bramble_request_duration_seconds_count", 9},
      {"bramble_requests_in_progress", 3},
      {"bramble_body_budget_bytes", 1234},
      {"bramble_access_log_dropped_lines_total", 7},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(MetricValue(samples, name), value) << name;
  EXPECT_NEAR(MetricValue(samples, "bramble_request_duration_seconds_sum"), 200.033, 1e-3);
  EXPECT_GT(MetricValue(samples, "process_resident_memory_bytes"), 0);
  // The PG sessions gauge is present even though no session was opened.
  EXPECT_EQ(samples.count(R"(bramble_database_sessions_open{kind="PG"})"), 1u);
  // Hostile targets never make a label of their own.
  for (const auto& [name, value] : samples) {
    if (name.rfind("bramble_requests_total{", 0) != 0) continue;
    // Takes the text between `route="` and `",status`, the route label of each request counter.
    const std::string route = name.substr(name.find("route=\"") + 7, name.find("\",status") - name.find("route=\"") - 7);
    EXPECT_TRUE(route == "/select" || route == "/exec" || route == "/" || route == "/metrics" || route == "other")
        << name;
  }
}

// A metrics path must start with '/', must not be '/' alone, and must not be /select or
// /CheckRequest. A blank, '?', a percent escape or a quote is refused. Several segments, dots,
// dashes and digits are accepted.
TEST(ServerMetrics, MetricsPathMustBeAPathOfItsOwn) {
  const std::pair<const char*, bool> cases[] = {
      {"/metrics", true}, {"/ops/metrics-1.txt", true}, {"metrics", false}, {"/", false},
      {"/select", false}, {"/CheckRequest", false},     {"/a b", false},    {"/a?b", false},
      {"/a%2f", false},   {"/a\"", false},
  };
  // An empty problem text means accepted; on a mismatch the problem is printed beside the path.
  for (const auto& [path, accepted] : cases)
    EXPECT_EQ(MetricsPathProblem(path).empty(), accepted) << path << ": " << MetricsPathProblem(path);
}

}  // namespace
}  // namespace bramble
