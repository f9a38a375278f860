#pragma once
// A tiny reader of Prometheus's text format for tests: every sample line as
// "name{labels}" -> value, comments skipped. Labels are kept exactly as written.
#include <map>
#include <sstream>
#include <string>

namespace bramble::testing {

inline std::map<std::string, double> ParseMetrics(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
  }
  return samples;
}

// A sample's value, 0 when the text has none of that name.
inline double MetricValue(const std::map<std::string, double>& samples, const std::string& name) {
  const auto found = samples.find(name);
  return found == samples.end() ? 0 : found->second;
}

}  // namespace bramble::testing
