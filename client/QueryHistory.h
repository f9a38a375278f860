#pragma once
// The scripts the user executed, newest first, kept in a file beside the settings file so
// that they survive a restart. Running a script again moves it to the front instead of
// keeping a second copy; only the newest kMaxEntries (and kMaxTotalBytes) are kept.
#include <string>
#include <vector>

namespace bramble {

class QueryHistory {
 public:
  static constexpr std::size_t kMaxEntries = 300;
  // Longer scripts are not kept: the history is for recalling queries, not storing files.
  static constexpr std::size_t kMaxScriptBytes = 256 * 1024;
  // The oldest entries go first once all of them together would exceed this: the file is
  // rewritten on every run and must stay cheap to write.
  static constexpr std::size_t kMaxTotalBytes = 4 * 1024 * 1024;

  // Reads `aPath` when it exists; an unreadable or damaged file gives an empty history.
  explicit QueryHistory(std::string aPath);

  // Puts `aScript` first and saves the file; returns false when the file could not be written.
  bool Add(const std::string& aScript);
  const std::vector<std::string>& Entries() const { return entries_; }
  const std::string& Path() const { return path_; }

  // The history file of this program: its settings file's path with ".history" in place of
  // ".ini".
  static std::string DefaultPath();

 private:
  std::string path_;
  std::vector<std::string> entries_;
};

}  // namespace bramble
