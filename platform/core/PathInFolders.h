#pragma once
// Whether a file named by a user lies inside folders chosen by an administrator, with links,
// "." and ".." resolved as far as the path exists, so that neither a link nor a ".." leads out.
#include <string>
#include <vector>

namespace bramble {

// True when `aFile`, resolved, lies below one of `aFolders` (each resolved the same way; a
// folder that cannot be resolved holds nothing). A relative name is taken from the current
// folder, as the operating system's open takes it.
bool LiesInFolders(const std::string& aFile, const std::vector<std::string>& aFolders);

// The folders of a list separated by ";", each without surrounding blanks; blank items are
// left out.
std::vector<std::string> SplitFolderList(const std::string& aText);

// The folders joined by ";" (the form SplitFolderList reads).
std::string JoinFolderList(const std::vector<std::string>& aFolders);

}  // namespace bramble
