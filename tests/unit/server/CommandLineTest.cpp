/*
 * Checks that ParseServerCommandLine accepts no arguments, or exactly one "--settings" followed by
 * a non-empty name. Any other list (repeated, unknown, positional or oversized) gets a non-empty
 * error kept under 200 characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/CommandLine.h"

namespace bramble {
namespace {

TEST(ServerCommandLine, AcceptsNothingOrOneSettingsFile) {
  EXPECT_EQ(ParseServerCommandLine({}).settingsFile, "");
  EXPECT_EQ(ParseServerCommandLine({}).error, "");
  const auto named = ParseServerCommandLine({"--settings", "/etc/bramble/Bramble_srv.ini"});
  EXPECT_EQ(named.settingsFile, "/etc/bramble/Bramble_srv.ini");
  EXPECT_EQ(named.error, "");
}

TEST(ServerCommandLine, RefusesWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string>> refused = {
      {"--settings"},
      {"--settings", ""},
      {"--settings", "a.ini", "--settings", "b.ini"},
      {"--port", "80"},
      {"a.ini"},
      {std::string(10000, 'x')},
  };
  for (const auto& arguments : refused) {
    const auto result = ParseServerCommandLine(arguments);
    EXPECT_NE(result.error, "") << arguments.front();
    // The 10000-character argument is what holds the error to this bound.
    EXPECT_LT(result.error.size(), 200u);  // an argument is quoted by a bounded prefix
  }
}

}  // namespace
}  // namespace bramble
