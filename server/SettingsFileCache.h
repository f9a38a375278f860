#pragma once
// What the server takes from its settings file while it serves (the login requests are checked
// against, the rules for files a request names), read once per version of the file and shared
// by every request's thread instead of being read for every request. The file is read again as
// soon as it changes: its inode, modification time or size differ from the last read.
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace bramble {

// The path of the server's settings file ("srv" settings), worked out once per process.
const std::string& ServerSettingsPath();

// What identifies one version of a file: a write through a temporary file and a rename gives
// a new inode, an edit in place a new modification time or size.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};

  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
  // False when the file cannot be looked at (missing, no access).
  static bool Of(const std::string& path, FileVersion& version);
};

template <class Value>
class SettingsFileCache {
 public:
  // `read` reads the value from the file; what it throws reaches the caller of Get and
  // nothing is kept.
  explicit SettingsFileCache(std::function<Value()> read) : read_(std::move(read)) {}

  // The value of the file as it is now: the one kept while the file is unchanged, else read
  // afresh.
  std::shared_ptr<const Value> Get() {
    FileVersion before;
    const bool known = FileVersion::Of(ServerSettingsPath(), before);
    {
      std::lock_guard lock(mutex_);
      if (known && kept_ && version_ == before) return kept_;
    }
    auto value = std::make_shared<const Value>(read_());
    // Kept only when the file did not change while it was being read, and not while it is
    // fresh: file times advance in coarse ticks, so a second write of the same size in the
    // same tick would otherwise go unseen.
    FileVersion after;
    const bool settled = std::time(nullptr) - before.modified.tv_sec > kFreshSeconds;
    const bool keep =
        known && settled && FileVersion::Of(ServerSettingsPath(), after) && after == before;
    std::lock_guard lock(mutex_);
    kept_ = keep ? value : nullptr;
    version_ = before;
    return value;
  }

 private:
  // A file modified less than this long ago is read again on every Get.
  static constexpr std::time_t kFreshSeconds = 2;

  std::function<Value()> read_;
  std::mutex mutex_;
  std::shared_ptr<const Value> kept_;  // guarded by mutex_
  FileVersion version_;                // guarded by mutex_
};

}  // namespace bramble
