#pragma once
// One line per request, to standard output or appended to a file. Request threads only format
// the line and queue it; a writer thread of the log's own writes the queue out, so a slow or
// full disk never holds a request. Lines that cannot be written (disk full, output closed) or
// that would overflow the queue are dropped and counted; the server serves on.
//
// Line format (fields separated by one blank):
//   2026-12-13T10:42:07.123Z 127.0.0.1 "POST /select" 200 success=true 12.3ms in=345 out=6789 user=admin
// time of the accept (UTC), peer address, method and path in double quotes, status (0 when the
// connection ended without an answer), the status object's success ("-" without an
// "x-response" header), duration from the accept to the last byte out, bytes read and written,
// user whose credentials were accepted ("-" when none). The query string is never written (it
// may carry credentials); a target that had one ends in "?". Bytes outside printable ASCII,
// double quotes and backslashes are written as \xHH, so no target can forge a line or a field.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http/Server.h"

namespace bramble {

// The log line of one request, line feed included.
std::string AccessLogLine(const http::RequestRecord& record);

class TAccessLog {
 public:
  // Lines queued and not yet written, at most; more are dropped.
  static constexpr std::size_t kMaxQueuedBytes = 8u << 20;

  // Empty `path`: standard output. Otherwise the file is opened for appending (created when
  // missing); raises Exception naming the file and the reason when that fails.
  explicit TAccessLog(std::string path);
  // Writes what is queued, then stops the writer.
  ~TAccessLog();
  TAccessLog(const TAccessLog&) = delete;
  TAccessLog& operator=(const TAccessLog&) = delete;

  // Queues the record's line; any thread, never throws, never waits for the disk.
  void Write(const http::RequestRecord& record) noexcept;
  // Opens the file again by its name (after logrotate renamed it), once the lines queued so
  // far are written. When it cannot be opened, the old file stays in use. Any thread.
  void Reopen() noexcept;
  // Waits until every line queued before the call has been written or dropped.
  void Flush();
  std::uint64_t DroppedLines() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Run();
  void WriteOut(const std::string& text);
  void ReopenFile();

  const std::string path_;
  int fd_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<std::string> queue_;  // lines, and an empty text where the file is to be reopened
  std::size_t queuedBytes_ = 0;
  std::uint64_t queuedTotal_ = 0;   // lines ever queued
  std::uint64_t handledTotal_ = 0;  // lines ever written or dropped by the writer
  bool stopping_ = false;
  bool failing_ = false;  // the last write failed (reported once until one works again)
  std::atomic<std::uint64_t> dropped_{0};
  std::thread writer_;
};

}  // namespace bramble
