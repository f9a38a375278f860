#include "platform/data/drivers/SQLiteFileGuard.h"

#include <sqlite3.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/core/AsciiCase.h"
#include "platform/core/PathInFolders.h"

namespace bramble::drivers {

std::string SQLiteFileRefusal(const char* name, const std::vector<std::string>& allowedFolders,
                              bool mayCreateFiles) {
  // With no folder list and creation allowed, nothing is checked, not even a name that SQLite
  // could not show.
  if (allowedFolders.empty() && mayCreateFiles) return {};
  if (!name)
    return "Database file named by an expression: the server allows only a file name written "
           "out";
  const std::string file(name);
  // An in-memory or temporary database has no file of its own.
  if (file.empty() || file == ":memory:") return {};
  // The substr call handles names shorter than five characters, and the comparison ignores case,
  // so "FILE:" is refused too.
  if (EqualsIgnoringCase(std::string_view(file).substr(0, 5), "file:"))
    return "Database \"" + file + "\" given as a URI is not allowed by the server";
  if (!allowedFolders.empty() && !LiesInFolders(file, allowedFolders))
    return "Database file \"" + file + "\" is not in a folder the server allows";
  std::error_code ec;
  // This overload of exists does not throw. When the check itself fails it returns false, so the
  // file is refused.
  if (!mayCreateFiles && !std::filesystem::exists(file, ec))
    return "Database file \"" + file +
           "\" does not exist and the server does not create database files";
  return {};
}

int SQLiteFileGuard::Authorize(void* guard, int action, const char* arg1, const char* arg2,
                               const char* /*database*/, const char* /*trigger*/) noexcept {
  auto& self = *static_cast<SQLiteFileGuard*>(guard);
  try {
    std::string refusal;
    switch (action) {
      case SQLITE_ATTACH:
        refusal = self.Refusal(arg1);
        break;
      case SQLITE_PRAGMA:
        // Setting either moves every connection's temporary files in the whole process.
        if (arg1 && arg2 &&
            (EqualsIgnoringCase(arg1, "temp_store_directory") ||
             EqualsIgnoringCase(arg1, "data_store_directory")))
          refusal = "PRAGMA " + std::string(arg1) + " is not allowed by the server";
        break;
      case SQLITE_FUNCTION:
        if (arg2 && EqualsIgnoringCase(arg2, "load_extension"))
          refusal = "load_extension is not allowed by the server";
        break;
      default:
        break;
    }
    if (refusal.empty()) return SQLITE_OK;
    // The reason stays here until TakeRefusal reads it. SQLITE_DENY makes SQLite fail the
    // statement with an error.
    self.refusal_ = std::move(refusal);
    return SQLITE_DENY;
  } catch (...) {
    return SQLITE_DENY;  // out of memory while checking: refuse rather than guess
  }
}

}  // namespace bramble::drivers
