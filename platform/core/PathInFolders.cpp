/*
 * Decides whether a file path lies inside any folder of a list, after resolving both to absolute
 * paths. Also splits and joins the semicolon-separated text in which such folder lists are
 * written.
 */
#include "platform/core/PathInFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace bramble {

namespace {

namespace fs = std::filesystem;

// The path with links, "." and ".." resolved as far as it exists; empty when that fails.
fs::path Resolved(const std::string& aPath) {
  std::error_code ec;
  // Resolves links, "." and ".." only for the part that exists; the rest is kept as written.
  fs::path p = fs::weakly_canonical(fs::absolute(aPath, ec), ec);
  if (ec) return {};
  if (!p.has_filename()) p = p.parent_path();  // a folder written with a trailing "/"
  return p;
}

}  // namespace

bool LiesInFolders(const std::string& aFile, const std::vector<std::string>& aFolders) {
  // An empty path is never inside any folder.
  if (aFile.empty()) return false;
  const fs::path file = Resolved(aFile);
  if (file.empty()) return false;
  return std::any_of(aFolders.begin(), aFolders.end(), [&](const std::string& aFolder) {
    const fs::path folder = Resolved(aFolder);
    if (folder.empty()) return false;
    // Paths are compared component by component, so "/data" does not contain "/database/x".
    const auto [inFolder, inFile] =
        std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // The folder must be a whole prefix and the file must go on past it, so the folder itself is
    // not inside itself.
    return inFolder == folder.end() && inFile != file.end();
  });
}

std::vector<std::string> SplitFolderList(const std::string& aText) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // The "<=" also visits the piece after a trailing ';', which is then dropped as empty.
  while (start <= aText.size()) {
    std::size_t end = aText.find(';', start);
    if (end == std::string::npos) end = aText.size();
    const std::string item = aText.substr(start, end - start);
    // Pieces of only spaces and tabs are dropped; the others lose the blanks around them. "a; ;b "
    // gives "a" and "b".
    const std::size_t first = item.find_first_not_of(" \t");
    if (first != std::string::npos)
      folders.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    start = end + 1;
  }
  return folders;
}

std::string JoinFolderList(const std::vector<std::string>& aFolders) {
  std::string text;
  for (const std::string& folder : aFolders) {
    // Pieces are joined with a bare ';', nothing added around them.
    if (!text.empty()) text += ';';
    text += folder;
  }
  return text;
}

}  // namespace bramble
