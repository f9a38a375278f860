#pragma once
// The server's command line. Without arguments the program behaves as it always has (settings
// beside the program); "--settings FILE" names the settings file instead, for an installation
// whose program folder is not writable (the settings then live under /etc).
#include <string>
#include <vector>

namespace bramble {

struct ServerCommandLine {
  std::string settingsFile;  // empty: the program's own folder
  std::string error;         // not empty: the command line is refused, with this message
};

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments);

// One line on how to call the program.
const char* ServerUsage();

}  // namespace bramble
