/*
 * Walks the arguments once, taking "--settings" with the next argument as its value and stopping
 * at the first problem with only the error filled in; an empty list gives no settings file and no
 * error.
 */
#include "server/CommandLine.h"

namespace bramble {

namespace {
constexpr const char* kSettingsOption = "--settings";
constexpr std::size_t kQuotedPrefix = 64;  // of an unknown argument, in the error message
}  // namespace

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments) {
  ServerCommandLine result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kSettingsOption) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        result.error = "--settings needs a file name";
        return result;
      }
      if (!result.settingsFile.empty()) {
        result.error = "--settings given more than once";
        return result;
      }
      // The pre-increment consumes the value, so {"--settings", "a.ini"} ends after one step with
      // settingsFile "a.ini".
      result.settingsFile = arguments[++i];
    } else {
      result.error = "unknown argument: " + argument.substr(0, kQuotedPrefix);
      return result;
    }
  }
  return result;
}

const char* ServerUsage() { return "usage: Bramble_srv [--settings FILE]"; }

}  // namespace bramble
