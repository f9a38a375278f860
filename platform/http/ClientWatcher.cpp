#include "platform/http/ClientWatcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bramble::http {

namespace {

constexpr std::uint64_t kWakeId = 0;  // watch identities start at 1
constexpr int kEventsPerWait = 64;
// Readable (bytes or the end of the stream), the peer's shutdown, errors and hang-ups, once:
// after an event the socket is looked at and re-armed only when the watch goes on.
constexpr std::uint32_t kWatchedEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
// A TLS client that has sent bytes (its close_notify, most likely) is watched for the end of
// its stream only, as unread bytes keep the socket readable. Errors and hang-ups are always
// reported.
constexpr std::uint32_t kEndOnlyEvents = EPOLLRDHUP | EPOLLONESHOT;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ClientWatcher::ClientWatcher() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) ThrowErrno("epoll_create1");
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ::close(epoll_);
    ThrowErrno("eventfd");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeId;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
    ::close(wake_);
    ::close(epoll_);
    ThrowErrno("epoll_ctl");
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    ::close(wake_);
    ::close(epoll_);
    throw;
  }
}

ClientWatcher::~ClientWatcher() {
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of a full counter, which one write never reaches.
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  ::close(epoll_);
}

std::uint64_t ClientWatcher::Watch(int fd, std::shared_ptr<CancelSignal> signal, bool tls) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++lastId_;
  try {
    entries_.emplace(id, Entry{fd, std::move(signal), tls});
  } catch (...) {
    return 0;  // out of memory: the request goes on unwatched
  }
  epoll_event event{};
  event.events = kWatchedEvents;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
    entries_.erase(id);
    return 0;
  }
  return id;
}

void ClientWatcher::Unwatch(std::uint64_t id) noexcept {
  if (id == 0) return;
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.fd, nullptr);
  entries_.erase(found);
}

void ClientWatcher::Run() {
  epoll_event events[kEventsPerWait];
  for (;;) {
    const int count = ::epoll_wait(epoll_, events, kEventsPerWait, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // the set itself is gone: nothing more can be watched
    }
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == kWakeId) return;
      std::lock_guard lock(mutex_);
      Check(events[i].data.u64, events[i].events);
    }
  }
}

void ClientWatcher::Check(std::uint64_t id, std::uint32_t events) {
  // A watch ended after epoll reported it is no longer in the table: its socket may already
  // be closed, or be another connection's.
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  if (entry.tls && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
    entry.signal->Fire();  // closed or reset, whatever it sent before
    return;
  }
  char byte;
  const auto got = ::recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0) {
    // The client sent more: it is there. Plain HTTP: the watch stays disarmed. TLS: the
    // bytes are most likely its close_notify, and the end of its stream follows.
    if (entry.tls) Rearm(entry, id, kEndOnlyEvents);
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    // Nothing to read after all: watched again (should that fail, the watch just ends).
    Rearm(entry, id, kWatchedEvents);
    return;
  }
  // The end of its stream, a reset or another error: the client is gone.
  entry.signal->Fire();
}

void ClientWatcher::Rearm(const Entry& entry, std::uint64_t id, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, entry.fd, &event);
}

}  // namespace bramble::http
