#include "server/EndSignals.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bramble {

namespace {

// What the signal thread does with each signal; never destroyed, since the thread outlives
// every static object.
struct SignalRules {
  std::mutex mutex;
  std::condition_variable stopAsked;
  bool termIsStopRequest = false;
  bool stopRequested = false;
  std::function<void()> onHangUp;
};

SignalRules& Rules() {
  static auto* rules = new SignalRules;
  return *rules;
}

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// Raises the signal again with its default action, so the process ends exactly as it would
// have without anyone's handler (same exit status for the parent).
void EndWith(int received) noexcept {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(received, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, received);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(received);
}

// True when the signal was taken care of here; false: it ends the process.
bool Handle(int received) noexcept {
  SignalRules& rules = Rules();
  std::unique_lock lock(rules.mutex);
  if (received == SIGHUP && rules.onHangUp) {
    // Run outside the lock; the action itself is never replaced once set.
    const std::function<void()>* action = &rules.onHangUp;
    lock.unlock();
    try {
      (*action)();
    } catch (...) {
    }
    return true;
  }
  if (received == SIGTERM && rules.termIsStopRequest && !rules.stopRequested) {
    rules.stopRequested = true;
    rules.stopAsked.notify_all();
    return true;
  }
  return false;
}

void WaitForSignals(sigset_t set) noexcept {
  for (;;) {
    int received = 0;
    if (sigwait(&set, &received) != 0) continue;
    if (!Handle(received)) {
      EndWith(received);
      return;
    }
  }
}

}  // namespace

void EndOnTerminationSignals() {
  Rules();  // made before any signal can come
  const sigset_t set = EndSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForSignals, set).detach();
}

void TakeTerminationAsStopRequest() {
  std::lock_guard lock(Rules().mutex);
  Rules().termIsStopRequest = true;
}

void WaitForStopRequest() {
  std::unique_lock lock(Rules().mutex);
  Rules().stopAsked.wait(lock, [] { return Rules().stopRequested; });
}

void OnHangUp(std::function<void()> action) {
  std::lock_guard lock(Rules().mutex);
  if (!Rules().onHangUp) Rules().onHangUp = std::move(action);
}

}  // namespace bramble
