// A client library is loaded once per file on disk: every way of naming the same file (its
// soname, other spellings of its path, a link to it) gives the same library, so requests that
// name it differently cannot grow the cache; a name that cannot be loaded is an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Exception.h"
#include "platform/data/drivers/ClientLibrary.h"

namespace bramble::drivers {
namespace {

namespace fs = std::filesystem;

TEST(ClientLibrary, EveryNameOfOneFileGivesOneLibrary) {
  const auto bySoname = ClientLibrary::Load("", "libpq.so.5");
  const fs::path real = fs::canonical("/usr/lib/x86_64-linux-gnu/libpq.so.5");
  const fs::path link =
      fs::temp_directory_path() / ("bramble-libpq-" + std::to_string(getpid()) + ".so");
  fs::create_symlink(real, link);
  const std::string spellings[] = {"libpq.so.5",
                                   real.string(),
                                   real.parent_path().string() + "/./" + real.filename().string(),
                                   real.parent_path().string() + "//" + real.filename().string(),
                                   real.parent_path().string() + "/../" +
                                       real.parent_path().filename().string() + "/" +
                                       real.filename().string(),
                                   link.string()};
  for (const std::string& name : spellings) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ClientLibrary::Load(name, "ignored").get(), bySoname.get());
  }
  fs::remove(link);
  EXPECT_NE(ClientLibrary::Load("", "libsqlite3.so.0").get(), bySoname.get());
}

TEST(ClientLibrary, ANameThatCannotBeLoadedIsAnError) {
  try {
    ClientLibrary::Load("/nonexistent/libnothing.so", "ignored");
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(),
                ::testing::StartsWith("cannot load client library /nonexistent/libnothing.so: "));
  }
}

}  // namespace
}  // namespace bramble::drivers
