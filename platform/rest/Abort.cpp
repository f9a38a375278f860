#include "platform/rest/Abort.h"

#include <sys/socket.h>

namespace bramble::rest {

namespace {
thread_local TransferAbort* tCurrent = nullptr;
}  // namespace

void TransferAbort::Abort() noexcept {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  // Shutting down (not closing) is safe while another thread polls the socket: it wakes up
  // and sees the end, and the descriptor stays its own until it closes it.
  for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

bool TransferAbort::AddSocket(int fd) {
  std::lock_guard lock(mutex_);
  if (aborted_) return false;
  sockets_.insert(fd);
  return true;
}

void TransferAbort::RemoveSocket(int fd) noexcept {
  std::lock_guard lock(mutex_);
  sockets_.erase(fd);
}

AbortScope::AbortScope(TransferAbort& abort) : previous_(tCurrent) { tCurrent = &abort; }
AbortScope::~AbortScope() { tCurrent = previous_; }

TransferAbort* AbortScope::Current() { return tCurrent; }

}  // namespace bramble::rest
