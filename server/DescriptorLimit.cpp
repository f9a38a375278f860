#include "server/DescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace bramble {

namespace {
// Even with a tiny descriptor limit the server takes this many connections, so that it still
// serves; database work then finds fewer descriptors left.
constexpr std::size_t kMinConnections = 32;
}  // namespace

std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? kConnectionCeiling * 2
                                          : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t ConnectionCap(std::size_t descriptorLimit, std::size_t slots) {
  const std::size_t reserve = slots * kDescriptorsPerSlot + kDescriptorsForProcess;
  const std::size_t left = descriptorLimit > reserve ? descriptorLimit - reserve : 0;
  return std::clamp(left, kMinConnections, kConnectionCeiling);
}

}  // namespace bramble
