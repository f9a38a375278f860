#include "server/AccessLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/core/Exception.h"
#include "shared/json/JsonObject.h"

namespace bramble {

namespace {

constexpr const char* kStatusHeader = "x-response";

// The system's text for an errno value (thread-safe, unlike strerror).
std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

// Printable ASCII but the blank, double quote and backslash pass; everything else is \xHH.
// Blanks pass only where the field is quoted.
void AppendEscaped(std::string& out, std::string_view text, bool blankPasses) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte > 0x20 && byte < 0x7f && c != '"' && c != '\\';
    if (plain || (blankPasses && c == ' ')) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
}

void AppendField(std::string& out, std::string_view text) {
  if (text.empty())
    out += '-';
  else
    AppendEscaped(out, text, false);
}

void AppendTime(std::string& out, std::chrono::system_clock::time_point when) {
  const auto sinceEpoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::time_t time = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  out.append(text, length);
  std::snprintf(text, sizeof text, ".%03dZ", static_cast<int>(millis < 0 ? 0 : millis));
  out += text;
}

// "true" or "false" from the answer's status object; "-" when it has none or it is not one.
const char* SuccessText(const http::Fields& headers) {
  if (!headers.Has(kStatusHeader)) return "-";
  try {
    TJsonObject status;
    status.Parse(headers.Get(kStatusHeader));
    const int index = status.Find("success");
    if (index < 0) return "-";
    const TJsonValue* value = status.GetItems(index)->Value();
    if (value->ValueType() != jvBoolean) return "-";
    return value->AsBoolean() ? "true" : "false";
  } catch (const std::exception&) {
    return "-";
  }
}

}  // namespace

std::string AccessLogLine(const http::RequestRecord& record) {
  std::string line;
  line.reserve(160 + record.target.size());
  AppendTime(line, record.accepted);
  line += ' ';
  AppendField(line, record.peer);
  line += " \"";
  AppendEscaped(line, record.method.empty() ? "-" : record.method, false);
  line += ' ';
  const std::string_view target(record.target);
  const std::size_t query = target.find('?');
  AppendEscaped(line, target.substr(0, query), true);
  if (query != std::string_view::npos) line += '?';
  line += "\" ";
  line += std::to_string(record.status);
  line += " success=";
  line += SuccessText(record.answerHeaders);
  char duration[40];
  std::snprintf(duration, sizeof duration, " %.1fms",
                std::chrono::duration<double, std::milli>(record.duration).count());
  line += duration;
  line += " in=" + std::to_string(record.bytesIn);
  line += " out=" + std::to_string(record.bytesOut);
  line += " user=";
  AppendField(line, record.user);
  line += '\n';
  return line;
}

TAccessLog::TAccessLog(std::string path) : path_(std::move(path)) {
  if (!path_.empty()) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) throw Exception("Cannot open the access log " + path_ + ": " + ErrorText(errno));
  }
  writer_ = std::thread([this] { Run(); });
}

TAccessLog::~TAccessLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
  if (fd_ > 2) ::close(fd_);
}

void TAccessLog::Write(const http::RequestRecord& record) noexcept {
  try {
    std::string line = AccessLogLine(record);
    bool wasEmpty = false;
    {
      std::lock_guard lock(mutex_);
      if (queuedBytes_ + line.size() > kMaxQueuedBytes) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      queuedBytes_ += line.size();
      ++queuedTotal_;
      wasEmpty = queue_.empty();
      queue_.push_back(std::move(line));
    }
    // The writer takes the whole queue each time it wakes: one wake-up per batch is enough.
    if (wasEmpty) wake_.notify_one();
  } catch (...) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
  }
}

void TAccessLog::Reopen() noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      ++queuedTotal_;
      queue_.emplace_back();  // the mark: lines never are empty
    }
    wake_.notify_one();
  } catch (...) {
    // Out of memory: the old file stays in use until the next request to reopen.
  }
}

void TAccessLog::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queuedTotal_;
  written_.wait(lock, [&] { return handledTotal_ >= target || stopping_; });
}

void TAccessLog::Run() {
  // A write to a closed pipe (standard output whose reader went away) must fail with EPIPE,
  // not end the process: the signal is blocked on this thread, the only one that writes.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    std::deque<std::string> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    const bool stopping = stopping_;
    lock.unlock();

    // Lines before a reopen mark go to the old file, the ones after it to the new one.
    std::string text;
    for (const std::string& line : batch) {
      if (!line.empty()) {
        text += line;
        continue;
      }
      WriteOut(text);
      text.clear();
      ReopenFile();
    }
    WriteOut(text);

    lock.lock();
    handledTotal_ += batch.size();
    written_.notify_all();
    if (stopping && queue_.empty()) return;
  }
}

void TAccessLog::WriteOut(const std::string& text) {
  if (text.empty()) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Disk full, output closed, ...: the rest of the batch is lost; said once on standard
    // error until a write works again.
    const int error = n < 0 ? errno : ENOSPC;
    std::size_t lost = 0;
    for (std::size_t i = done; i < text.size(); ++i) lost += text[i] == '\n';
    dropped_.fetch_add(lost, std::memory_order_relaxed);
    if (!failing_)
      std::fprintf(stderr, "Access log %s: cannot write: %s\n",
                   path_.empty() ? "(standard output)" : path_.c_str(), ErrorText(error).c_str());
    failing_ = true;
    return;
  }
  failing_ = false;
}

void TAccessLog::ReopenFile() {
  if (path_.empty()) return;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    std::fprintf(stderr, "Access log %s: cannot open it again, still writing the old file: %s\n",
                 path_.c_str(), ErrorText(errno).c_str());
    return;
  }
  ::close(fd_);
  fd_ = fd;
  failing_ = false;
}

}  // namespace bramble
