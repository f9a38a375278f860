/*
 * Keeps the executed scripts in memory and mirrors them to a JSON array of strings on disk. The
 * constructor loads and filters the file once, and each Add reorders, trims and rewrites the whole
 * file.
 */
#include "client/QueryHistory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "shared/json/Json.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

namespace {

// kMaxEntries scripts of kMaxScriptBytes, JSON-escaped, stay well below this.
constexpr std::uintmax_t kMaxFileBytes = 64u * 1024 * 1024;

}  // namespace

QueryHistory::QueryHistory(std::string aPath) : path_(std::move(aPath)) {
  std::error_code error;
  // A missing file sets `error` and leaves the history empty. A file over kMaxFileBytes is not
  // read at all.
  const std::uintmax_t size = std::filesystem::file_size(path_, error);
  if (error || size > kMaxFileBytes) return;
  std::ifstream in(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    TJsonArray list;
    list.Parse(text);
    // Items come in file order, newest first, so stopping at kMaxEntries drops the oldest. Empty,
    // oversized and repeated scripts are skipped.
    for (int i = 0; i < list.Count() && entries_.size() < kMaxEntries; ++i) {
      const std::string script = list.Items(i)->AsString();
      if (!script.empty() && script.size() <= kMaxScriptBytes &&
          std::find(entries_.begin(), entries_.end(), script) == entries_.end())
        entries_.push_back(script);
    }
  } catch (const std::exception&) {
    entries_.clear();  // a damaged file starts a new history
  }
}

bool QueryHistory::Add(const std::string& aScript) {
  // Such a script is not recorded, and success is reported without touching the file.
  if (aScript.empty() || aScript.size() > kMaxScriptBytes) return true;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), aScript), entries_.end());
  entries_.insert(entries_.begin(), aScript);
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  // Keeps the longest newest-first run within kMaxTotalBytes, but never fewer than one entry. With
  // sizes 3 MiB then 2 MiB, the loop stops after the first (3+2 > 4 MiB) and one entry remains.
  std::size_t total = 0;
  std::size_t keep = 0;
  while (keep < entries_.size() && total + entries_[keep].size() <= kMaxTotalBytes) total += entries_[keep++].size();
  entries_.resize(std::max<std::size_t>(keep, 1));

  TJsonArray list;
  for (const std::string& script : entries_) list.Put(std::string_view(script));
  // Written beside and renamed over the old file, so a crash never leaves half a history.
  const std::string temporary = path_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << list.Stringify();
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path_.c_str()) == 0;
}

// A settings path "x/app.ini" gives "x/app.history", while "x/app.cfg" keeps its ending and gives
// "x/app.cfg.history".
std::string QueryHistory::DefaultPath() {
  std::string name;
  std::string path = SettingsFilePath(name);
  const std::string ini = ".ini";
  if (path.size() >= ini.size() && path.compare(path.size() - ini.size(), ini.size(), ini) == 0)
    path.resize(path.size() - ini.size());
  return path + ".history";
}

}  // namespace bramble
