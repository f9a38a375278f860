#include "server/EndSignals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace bramble {

namespace {

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// Waits for one of the signals and raises it again with its default action, so the process
// ends exactly as it would have without anyone's handler (same exit status for the parent).
void WaitAndEnd(sigset_t set) noexcept {
  int received = 0;
  while (sigwait(&set, &received) != 0) {
  }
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

}  // namespace

void EndOnTerminationSignals() {
  const sigset_t set = EndSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitAndEnd, set).detach();
}

}  // namespace bramble
