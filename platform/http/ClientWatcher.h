#pragma once
// Watches the sockets of requests whose handler wants to know when the client goes away, on
// a thread of its own with an epoll set of its own. Starting and ending a watch are a system
// call each on the request's own thread: nothing is handed to the server's I/O thread, so a
// request that hooks its client-gone signal and is answered in a few milliseconds costs no
// extra wake-up of another thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/core/CancelSignal.h"

namespace bramble::http {

class ClientWatcher {
 public:
  // Throws std::system_error when the epoll set or the thread cannot be made.
  ClientWatcher();
  ~ClientWatcher();  // ends the watches left and the thread
  ClientWatcher(const ClientWatcher&) = delete;
  ClientWatcher& operator=(const ClientWatcher&) = delete;

  // Fires `signal` once the client on socket `fd` closes its side or resets the connection.
  // Bytes the client sends meanwhile end the watch without firing (the client is there; they
  // are read, or drained, after the answer). Over TLS (`tls`) they do not: a client that
  // leaves properly first sends its close_notify, so there the watch goes on until the
  // connection is closed or reset, whatever bytes came before. Returns the watch's identity,
  // 0 when the socket cannot be watched (nothing fires then). `fd` must stay open until
  // Unwatch.
  std::uint64_t Watch(int fd, std::shared_ptr<CancelSignal> signal, bool tls = false);
  // Ends a watch; once it returns the signal is not fired by it any more and the socket is
  // not looked at. 0 is ignored.
  void Unwatch(std::uint64_t id) noexcept;

 private:
  struct Entry {
    int fd;
    std::shared_ptr<CancelSignal> signal;
    bool tls;
  };
  void Run();
  // Looks at a socket that epoll reported with `events` (under the lock): fires, re-arms or
  // ends the watch.
  void Check(std::uint64_t id, std::uint32_t events);
  void Rearm(const Entry& entry, std::uint64_t id, std::uint32_t events);

  int epoll_ = -1;
  int wake_ = -1;  // eventfd that ends the thread
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;                          // guarded by mutex_
  std::unordered_map<std::uint64_t, Entry> entries_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace bramble::http
