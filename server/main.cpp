/*
 * Parses the arguments after the program name; on an error, prints it and the usage text to stderr
 * and exits with 2, else sets the settings file and runs the server.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "server/CommandLine.h"
#include "server/Startup.h"
#include "shared/settings/u_ParamsSrv.h"

int main(int argc, char** argv) {
  const auto commandLine =
      bramble::ParseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "%s\n%s\n", commandLine.error.c_str(), bramble::ServerUsage());
    return 2;
  }
  bramble::SetSettingsFile(commandLine.settingsFile);
  return bramble::RunServer();
}
