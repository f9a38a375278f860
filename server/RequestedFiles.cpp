#include "server/RequestedFiles.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "server/SettingsFileCache.h"

namespace bramble {

namespace {

namespace fs = std::filesystem;

// The path with links, "." and ".." resolved as far as it exists; empty when that fails.
fs::path Resolved(const std::string& aPath) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(aPath, ec), ec);
  if (ec) return {};
  if (!p.has_filename()) p = p.parent_path();  // a folder written with a trailing "/"
  return p;
}

// True when the file, links resolved, lies below one of the folders.
bool LiesIn(const std::string& aFile, const std::vector<std::string>& aFolders) {
  const fs::path file = Resolved(aFile);
  if (file.empty()) return false;
  return std::any_of(aFolders.begin(), aFolders.end(), [&](const std::string& aFolder) {
    const fs::path folder = Resolved(aFolder);
    if (folder.empty()) return false;
    const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return inFolder == folder.end() && inFile != file.end();
  });
}

}  // namespace

TServerFileRules CurrentServerFileRules() {
  static SettingsFileCache<TServerFileRules> cache([] { return ReadServerFileRules("srv"); });
  return *cache.Get();
}

void CheckRequestedFiles(iParamsDB& aParams, const TServerFileRules& aRules) {
  const std::string lib = aParams.LibPath();
  // An empty path loads the system's own library; a bare name would be searched for anywhere.
  if (!aRules.LibFolders.empty() && !IsBlank(lib) &&
      (lib.find('/') == std::string::npos || !LiesIn(lib, aRules.LibFolders)))
    throw Exception("Client library \"" + lib + "\" is not in a folder the server allows");

  if (aParams.TipoSgdb() != tpSQLite) return;
  if (aRules.SQLiteFolders.empty() && aRules.SQLiteCreate) return;
  const std::string database = aParams.Database();
  // An in-memory or temporary database has no file of its own.
  if (database.empty() || database == ":memory:") return;
  // A URI may name any file and any open mode.
  if (EqualsIgnoringCase(std::string_view(database).substr(0, 5), "file:"))
    throw Exception("Database \"" + database + "\" given as a URI is not allowed by the server");
  if (!aRules.SQLiteFolders.empty() && !LiesIn(database, aRules.SQLiteFolders))
    throw Exception("Database file \"" + database + "\" is not in a folder the server allows");
  std::error_code ec;
  if (!aRules.SQLiteCreate && !fs::exists(database, ec))
    throw Exception("Database file \"" + database +
                    "\" does not exist and the server does not create database files");
}

}  // namespace bramble
