/*
 * Works out the settings file's path once and reads the file's device, inode, size and
 * modification time, which SettingsFileCache compares to notice changes.
 */
#include "server/SettingsFileCache.h"

#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

const std::string& ServerSettingsPath() {
  // The language runs this initializer once, even when several threads call at the same time.
  static const std::string path = [] {
    std::string name;
    return SettingsFilePath(name);
  }();
  return path;
}

bool FileVersion::Of(const std::string& path, FileVersion& version) {
  struct stat info {};
  // A failed stat leaves `version` as it was.
  if (::stat(path.c_str(), &info) != 0) return false;
  version = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  return true;
}

}  // namespace bramble
