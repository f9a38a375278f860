#pragma once
// Holds a SQLite session to the file rules of its connection (ConnectParams::allowedFolders and
// mayCreateFiles): not only the database it is opened on, but every file SQL names later.
// SQLite opens further database files for ATTACH and for VACUUM INTO (which attaches its
// target); both pass SQLite's authorizer with the file name as text, so the guard, installed
// as the session's authorizer, sees each one before it is opened.
#include <string>
#include <vector>

namespace bramble::drivers {

// Why the rules forbid the session to open database file `name` as SQLite was given it (at
// open, to ATTACH or to VACUUM INTO; null when SQL named it by an expression the authorizer
// cannot see); empty when they allow it. In-memory and temporary databases are always allowed;
// a "file:" URI, which may name any file and open mode, is refused whenever a rule is set.
std::string SQLiteFileRefusal(const char* name, const std::vector<std::string>& allowedFolders,
                              bool mayCreateFiles);

class SQLiteFileGuard {
 public:
  SQLiteFileGuard(std::vector<std::string> allowedFolders, bool mayCreateFiles)
      : folders_(std::move(allowedFolders)), mayCreate_(mayCreateFiles) {}

  // False when no rule is set: the session may open and create any file.
  bool Active() const { return !folders_.empty() || !mayCreate_; }
  bool MayCreate() const { return mayCreate_; }
  std::string Refusal(const char* name) const {
    return SQLiteFileRefusal(name, folders_, mayCreate_);
  }

  // The session's authorizer (sqlite3_set_authorizer, with the guard as its argument). Besides
  // attached files it refuses the settings that move SQLite's temporary files elsewhere for
  // the whole process and the loading of extensions.
  static int Authorize(void* guard, int action, const char* arg1, const char* arg2,
                       const char* database, const char* trigger) noexcept;

  // The reason for the authorizer's last refusal, emptied; empty when it refused nothing since.
  std::string TakeRefusal() { return std::move(refusal_); }

 private:
  std::vector<std::string> folders_;
  bool mayCreate_;
  std::string refusal_;
};

}  // namespace bramble::drivers
