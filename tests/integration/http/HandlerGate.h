#pragma once
// Holds route handlers inside their request until the test lets them go, so a test can keep
// requests in progress and count how many are held.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bramble::testing {

class HandlerGate {
 public:
  // Called by a handler: counts it as held and waits until Release.
  void Hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // Lets every held handler (and every later one) go on.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // True once exactly `count` handlers are held, false after `timeout`.
  bool WaitForHeld(int count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ == count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

}  // namespace bramble::testing
