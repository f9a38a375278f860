#pragma once
// The server's counters for the metrics route, in Prometheus's text exposition format.
// Counting is a few relaxed atomic additions per request; the text is built only when the
// route is asked for. Routes are counted by their path for the known routes and the metrics
// path itself and as "other" for anything else, so that no client can make the label set grow.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/Server.h"

namespace bramble {

// Why a request was refused, beyond the refusals the HTTP server reports in its records.
enum class TRefusalReason : std::uint8_t {
  TooMany,        // beyond the requests in progress
  BodyBudget,     // its body did not fit the server's memory budget
  Lockdown,       // a file, library or target the settings forbid, or an answer too large
  DatabaseShare,  // its database target already held its share of the requests
};

// What the metrics text shows besides the counters: the values of the moment.
struct TMetricsMoment {
  http::ServerLoad load;
  std::uint64_t accessLogDroppedLines = 0;
};

class TServerMetrics {
 public:
  // Upper bounds of the duration histogram's buckets, in seconds (then +Inf).
  static constexpr std::array<double, 12> kDurationBuckets = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                              0.25,  0.5,   1,    5,     30,   120};

  // The process's counters (the service counts its own refusals into them).
  static TServerMetrics& Instance();

  // The path the metrics route answers on (counted under its own label); set before serving.
  void SetMetricsPath(std::string path) { metricsPath_ = std::move(path); }

  // Counts one finished request; never throws, any thread.
  void Count(const http::RequestRecord& record) noexcept;
  void CountRefusal(TRefusalReason reason) noexcept;

  // The whole exposition text.
  std::string Text(const TMetricsMoment& moment) const;

  // The label a request target is counted under ("/select", ..., the metrics path, "other").
  std::string_view RouteLabel(std::string_view target) const;

 private:
  static constexpr std::size_t kRoutes = 7;  // five routes, the metrics path, "other"
  static constexpr int kStatuses = 600;      // 0 (no answer) and 100-599
  static constexpr std::size_t kReasons = 4;

  std::size_t RouteIndex(std::string_view target) const;
  std::string_view LabelOf(std::size_t route) const;

  std::string metricsPath_;
  std::array<std::array<std::atomic<std::uint64_t>, kStatuses>, kRoutes> requests_{};
  std::array<std::atomic<std::uint64_t>, kReasons> refusals_{};
  std::array<std::atomic<std::uint64_t>, kDurationBuckets.size() + 1> durationBuckets_{};
  std::atomic<std::uint64_t> durationMicroseconds_{0};
  std::atomic<std::uint64_t> durationCount_{0};
};

// Why `path` cannot be the metrics route's path (it must start with "/", hold only letters,
// digits and "/-_.~", and not be a route of the server already, letter case aside); empty
// when it can.
std::string MetricsPathProblem(const std::string& path);

// The process's resident memory in bytes (from /proc/self/statm); 0 when it cannot be read.
std::uint64_t ResidentBytes();

}  // namespace bramble
