#pragma once
// Stopping HTTP exchanges from another thread. A thread that runs exchanges holds an
// AbortScope on a TransferAbort; Abort, from any thread, then ends the exchange in progress at
// once (its sockets are shut down, waking libcurl) and every later one of that scope before it
// starts. The exchange fails with kAbortedText.
#include <atomic>
#include <mutex>
#include <set>

namespace bramble::rest {

inline constexpr const char* kAbortedText = "HTTP client: transfer aborted";

class TransferAbort {
 public:
  void Abort() noexcept;
  bool Aborted() const { return aborted_; }

  // For the transfer code: the sockets of the exchanges in progress.
  bool AddSocket(int fd);  // false (and fd not taken) when already aborted
  void RemoveSocket(int fd) noexcept;

 private:
  std::atomic<bool> aborted_ = false;
  std::mutex mutex_;
  std::set<int> sockets_;
};

// Exchanges run by the constructing thread while the scope lives obey `abort`.
class AbortScope {
 public:
  explicit AbortScope(TransferAbort& abort);
  ~AbortScope();
  AbortScope(const AbortScope&) = delete;
  AbortScope& operator=(const AbortScope&) = delete;

  // The calling thread's current TransferAbort, or null.
  static TransferAbort* Current();

 private:
  TransferAbort* previous_;
};

}  // namespace bramble::rest
