#include "server/CheckCredentials.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>

#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

namespace {

// A file modified less than this long ago is read again on every check.
constexpr std::time_t kFreshSeconds = 2;

// What identifies one version of the settings file: a write through a temporary file and a
// rename gives a new inode, an edit in place a new modification time or size.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};

  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

bool VersionOf(const std::string& path, FileVersion& version) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  version = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  return true;
}

// The credentials of the last file version read; shared by every request's thread.
struct CredentialCache {
  std::mutex mutex;
  bool valid = false;  // guarded by mutex
  FileVersion version;
  std::string user;
  std::string password;
};

CredentialCache& Cache() {
  static CredentialCache cache;
  return cache;
}

// The configured user and password, from the cache while the file is unchanged.
void CurrentCredentials(std::string& user, std::string& password) {
  std::string name;
  const std::string path = SettingsFilePath(name);
  FileVersion before;
  const bool known = VersionOf(path, before);
  auto& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    if (known && cache.valid && cache.version == before) {
      user = cache.user;
      password = cache.password;
      return;
    }
  }
  const auto params = TParamsSrv::New("srv")->ReadIni();
  user = params->User();
  password = params->Password();
  // Keep what was read only when the file did not change while it was being read, and not
  // while it is fresh: file times advance in coarse ticks, so a second write of the same size
  // in the same tick would otherwise go unseen.
  FileVersion after;
  const bool settled = std::time(nullptr) - before.modified.tv_sec > kFreshSeconds;
  std::lock_guard lock(cache.mutex);
  cache.valid = known && settled && VersionOf(path, after) && after == before;
  if (cache.valid) {
    cache.version = before;
    cache.user = user;
    cache.password = password;
  }
}

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  const std::size_t length = std::max(a.size(), b.size());
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = difference | static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

bool CheckCredentials(const std::string& user, const std::string& password) {
  std::string configuredUser;
  std::string configuredPassword;
  CurrentCredentials(configuredUser, configuredPassword);
  // Both comparisons always run, so the time taken does not tell whether the user was right.
  const bool userMatches = ConstantTimeEquals(user, configuredUser);
  const bool passwordMatches = ConstantTimeEquals(password, configuredPassword);
  return userMatches & passwordMatches;
}

}  // namespace bramble
