/*
 * Keeps the process-wide request counters and turns them into metrics text. Count, called for each
 * finished request, files it under a route index and its status, adds its refusal, and puts its
 * duration in a histogram bucket; CountRefusal is also called directly, as RefusedForShare does.
 * Every counter is a relaxed atomic, so Text may read while requests are counted, and one sample
 * may be a moment older than the next. Text adds figures read at that moment from the connection
 * pool, the drivers and /proc.
 */
#include "server/Metrics.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/core/AsciiCase.h"
#include "platform/data/connection/ConnectionPool.h"
#include "platform/data/drivers/Driver.h"
#include "platform/http/Request.h"

namespace bramble {

namespace {

constexpr const char* kKnownRoutes[] = {"/", "/checkrequest", "/testedb", "/select", "/exec"};
// Route indexes: 0 to 4 are the known routes in this order, 5 is the configured metrics path, 6 is
// everything else.
constexpr std::size_t kMetricsRoute = std::size(kKnownRoutes);
constexpr std::size_t kOtherRoute = kMetricsRoute + 1;
// Picked by the value of TRefusalReason, as refusals_ is, so this order must follow that enum's.
constexpr const char* kReasonLabels[] = {"too_many", "body_budget", "lockdown", "database_share"};
constexpr const char* kDriverKinds[] = {"FB", "IB", "PG", "MySQL", "MSSQL", "SQLite"};

// A label value as the format wants it: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

std::string Number(double value) {
  char text[32];
  // Up to six significant digits: 0.25 prints as 0.25 and 1.0 as 1.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void Head(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void Sample(std::string& out, const std::string& nameAndLabels, std::uint64_t value) {
  out += nameAndLabels;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

}  // namespace

TServerMetrics& TServerMetrics::Instance() {
  static TServerMetrics metrics;
  return metrics;
}

// Example: "/sel%65ct?x=1" decodes to "/select" and gives 3; the metrics path matches only when
// one is configured, and anything else gives the last index.
std::size_t TServerMetrics::RouteIndex(std::string_view target) const {
  // The path as the router sees it: without the query, escapes decoded, empty read as "/".
  std::string path = http::PercentDecode(target.substr(0, target.find('?')), false);
  if (path.empty()) path = "/";
  for (std::size_t i = 0; i < std::size(kKnownRoutes); ++i)
    if (path == kKnownRoutes[i]) return i;
  if (!metricsPath_.empty() && path == metricsPath_) return kMetricsRoute;
  return kOtherRoute;
}

std::string_view TServerMetrics::LabelOf(std::size_t route) const {
  if (route < std::size(kKnownRoutes)) return kKnownRoutes[route];
  return route == kMetricsRoute ? std::string_view(metricsPath_) : std::string_view("other");
}

std::string_view TServerMetrics::RouteLabel(std::string_view target) const {
  return LabelOf(RouteIndex(target));
}

void TServerMetrics::Count(const http::RequestRecord& record) noexcept {
  try {
    // A status outside 0 to kStatuses - 1 is filed as 0, the slot of requests that ended without
    // an answer; the try guards only the path decoding and this counter.
    const int status = record.status >= 0 && record.status < kStatuses ? record.status : 0;
    requests_[RouteIndex(record.target)][static_cast<std::size_t>(status)].fetch_add(
        1, std::memory_order_relaxed);
  } catch (...) {
    // Out of memory decoding the path: the request goes uncounted.
  }
  if (record.refusal == http::Refusal::TooManyRequests) CountRefusal(TRefusalReason::TooMany);
  if (record.refusal == http::Refusal::BodyBudget) CountRefusal(TRefusalReason::BodyBudget);

  const double seconds = std::chrono::duration<double>(record.duration).count();
  std::size_t bucket = 0;
  while (bucket < kDurationBuckets.size() && seconds > kDurationBuckets[bucket]) ++bucket;
  durationBuckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // The sum is kept in whole microseconds and divided by 1e6 in Text, so a duration under one
  // microsecond adds nothing to it.
  durationMicroseconds_.fetch_add(
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(record.duration).count()),
      std::memory_order_relaxed);
  durationCount_.fetch_add(1, std::memory_order_relaxed);
}

void TServerMetrics::CountRefusal(TRefusalReason reason) noexcept {
  refusals_[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
}

std::string TServerMetrics::Text(const TMetricsMoment& moment) const {
  std::string out;
  out.reserve(4096);

  Head(out, "bramble_requests_total", "counter",
       "Requests answered (or ended without an answer: status 0), by route and status.");
  for (std::size_t route = 0; route < kRoutes; ++route) {
    // Without a configured metrics path its row would carry an empty label, so it is left out;
    // route and status pairs never counted are skipped as well.
    if (route == kMetricsRoute && metricsPath_.empty()) continue;
    const std::string label = LabelValue(LabelOf(route));
    for (int status = 0; status < kStatuses; ++status) {
      const std::uint64_t count =
          requests_[route][static_cast<std::size_t>(status)].load(std::memory_order_relaxed);
      if (count == 0) continue;
      Sample(out,
             "bramble_requests_total{route=\"" + label + "\",status=\"" + std::to_string(status) +
                 "\"}",
             count);
    }
  }

  Head(out, "bramble_requests_in_progress", "gauge", "Requests holding a slot now.");
  Sample(out, "bramble_requests_in_progress", moment.load.inProgress);
  Head(out, "bramble_open_connections", "gauge", "Client connections open now.");
  Sample(out, "bramble_open_connections", moment.load.openConnections);

  Head(out, "bramble_refusals_total", "counter", "Requests the server refused, by reason.");
  for (std::size_t reason = 0; reason < kReasons; ++reason)
    Sample(out, std::string("bramble_refusals_total{reason=\"") + kReasonLabels[reason] + "\"}",
           refusals_[reason].load(std::memory_order_relaxed));

  Head(out, "bramble_request_duration_seconds", "histogram",
       "Time from a connection's accept to the last byte of its answer.");
  std::uint64_t cumulative = 0;
  // Counts are printed cumulatively: buckets holding 2, 3 and 1 print as 2, 5 and 6, the last
  // under le="+Inf", which always equals the total counted.
  for (std::size_t bucket = 0; bucket <= kDurationBuckets.size(); ++bucket) {
    cumulative += durationBuckets_[bucket].load(std::memory_order_relaxed);
    const std::string le =
        bucket < kDurationBuckets.size() ? Number(kDurationBuckets[bucket]) : std::string("+Inf");
    Sample(out, "bramble_request_duration_seconds_bucket{le=\"" + le + "\"}", cumulative);
  }
  out += "bramble_request_duration_seconds_sum " +
         Number(static_cast<double>(durationMicroseconds_.load(std::memory_order_relaxed)) / 1e6) +
         "\n";
  Sample(out, "bramble_request_duration_seconds_count",
         durationCount_.load(std::memory_order_relaxed));

  const auto idle = ConnectionPool::Instance().IdleCountByKind();
  Head(out, "bramble_database_sessions_idle", "gauge",
       "Database sessions kept idle in the pool, by database kind.");
  // Every kind gets a sample, 0 when the pool keeps no idle session of it, so each series is
  // present from the first scrape.
  for (const char* kind : kDriverKinds) {
    const auto found = idle.find(kind);
    Sample(out, std::string("bramble_database_sessions_idle{kind=\"") + kind + "\"}",
           found == idle.end() ? 0 : found->second);
  }
  Head(out, "bramble_database_sessions_open", "gauge",
       "Database sessions open now (in use or idle), by database kind.");
  for (const char* kind : kDriverKinds) {
    const std::int64_t open = drivers::OpenSessionCount(kind);
    Sample(out, std::string("bramble_database_sessions_open{kind=\"") + kind + "\"}",
           open > 0 ? static_cast<std::uint64_t>(open) : 0);
  }

  Head(out, "bramble_body_budget_bytes", "gauge",
       "Request body bytes charged to the server's memory budget now.");
  Sample(out, "bramble_body_budget_bytes", moment.load.bodyBytes);
  Head(out, "bramble_access_log_dropped_lines_total", "counter",
       "Access log lines that could not be written (disk full, output closed, queue full).");
  Sample(out, "bramble_access_log_dropped_lines_total", moment.accessLogDroppedLines);
  Head(out, "process_resident_memory_bytes", "gauge", "Resident memory of the process.");
  Sample(out, "process_resident_memory_bytes", ResidentBytes());
  return out;
}

// Returns an empty string when the path is acceptable, otherwise a message quoting at most its
// first 64 characters.
std::string MetricsPathProblem(const std::string& path) {
  constexpr std::size_t kQuoted = 64;
  const std::string quoted = "MetricsPath \"" + path.substr(0, kQuoted) + "\"";
  if (path.empty() || path.front() != '/') return quoted + " must start with \"/\"";
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (!plain) return quoted + " may hold only letters, digits and / - _ . ~";
  }
  // Compared without letter case, so "/Select" is refused as well.
  for (const char* route : kKnownRoutes)
    if (EqualsIgnoringCase(path, route)) return quoted + " is a route of the server already";
  return {};
}

std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  // The second field of statm is the resident size in pages; a file that cannot be read gives 0,
  // and a page size the system does not report counts as 4096.
  if (!(statm >> size >> resident)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

}  // namespace bramble
