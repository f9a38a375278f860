// Keys of the server's settings that confine the client libraries and SQLite files a request
// may name: refused requests get a status object saying why and nothing is loaded or created;
// without the keys everything behaves as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/json/JsonObject.h"
#include "shared/settings/u_ParamsSrv.h"
#include "tests/integration/server/ServerTestSupport.h"

namespace bramble::srvtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kSystemSQLite = "/usr/lib/x86_64-linux-gnu/libsqlite3.so.0";

class FileRules : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / dbtest::UniqueName("bramble_file_rules");
    fs::create_directories(root_ / "allowed");
    fs::create_directories(root_ / "other");
    std::string name;
    ini_ = SettingsFilePath(name);
    fs::remove(ini_);
  }
  void TearDown() override {
    fs::remove(ini_);
    fs::remove_all(root_);
  }
  void Settings(const std::string& aKeys) { std::ofstream(ini_) << "[srv]\n" << aKeys; }
  struct Status {
    bool Success = false;
    std::string Message;
  };
  // The status object of a connection test of SQLite file `aDatabase` through library `aLib`.
  Status ConnectionTest(const std::string& aDatabase, const std::string& aLib = "") {
    TJsonObject params;
    params.Put("tipo_sgdb", 5);
    params.Put("database", std::string_view(aDatabase));
    params.Put("lib", std::string_view(aLib));
    const testing::HttpReply reply = server_.Post("/testedb", params.Stringify());
    TJsonObject status;
    status.Parse(reply.body);
    return {status.Values("success")->AsBoolean(), status.Values("message")->AsString()};
  }

  fs::path root_;
  std::string ini_;
  ApiServer server_;
};

TEST_F(FileRules, WithoutKeysAnyFileIsCreatedAndAnyLibraryLoaded) {
  Settings("");
  const std::string db = (root_ / "other" / "new.sqlite").string();
  auto status = ConnectionTest(db, kSystemSQLite);
  EXPECT_TRUE(status.Success) << status.Message;
  EXPECT_TRUE(fs::exists(db));
}

TEST_F(FileRules, DatabaseFilesOutsideTheFoldersAreRefusedAndNeverCreated) {
  Settings("SQLiteFolders = " + (root_ / "allowed").string() + "/ ; /nonexistent\n");
  const fs::path allowed = root_ / "allowed";
  fs::create_directory_symlink(root_ / "other", allowed / "link");
  struct Case {
    std::string Database;
    bool Allowed;
  };
  const Case cases[] = {
      {(allowed / "a.sqlite").string(), true},
      {(root_ / "other" / "b.sqlite").string(), false},
      {(allowed / ".." / "other" / "c.sqlite").string(), false},
      {(allowed / "link" / "d.sqlite").string(), false},  // a link leading out
      {"file:" + (allowed / "e.sqlite").string() + "?mode=rwc", false},
      {":memory:", true},
  };
  for (const Case& c : cases) {
    auto status = ConnectionTest(c.Database);
    EXPECT_EQ(status.Success, c.Allowed) << c.Database << ": " << status.Message;
    if (!c.Allowed) {
      EXPECT_THAT(status.Message, HasSubstr("allow")) << c.Database;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "other"), fs::directory_iterator()), 0);
  EXPECT_FALSE(fs::exists(allowed / "e.sqlite"));
}

TEST_F(FileRules, MissingDatabaseFilesAreNotCreatedWhenForbidden) {
  Settings("SQLiteCreate=0\n");
  const std::string missing = (root_ / "other" / "missing.sqlite").string();
  auto status = ConnectionTest(missing);
  EXPECT_FALSE(status.Success);
  EXPECT_THAT(status.Message, HasSubstr("does not exist"));
  EXPECT_FALSE(fs::exists(missing));
  std::ofstream(missing).close();  // an empty file is an empty database
  status = ConnectionTest(missing);
  EXPECT_TRUE(status.Success) << status.Message;
}

TEST_F(FileRules, ClientLibrariesOutsideTheFoldersAreNeverLoaded) {
  Settings("LibFolders=" + fs::path(kSystemSQLite).parent_path().string() + "\n");
  const std::string db = (root_ / "allowed" / "x.sqlite").string();
  const fs::path planted = root_ / "other" / "libplanted.so";
  fs::copy_file(kSystemSQLite, planted);
  for (const std::string& lib : {planted.string(), std::string("libsqlite3.so.0")}) {
    auto status = ConnectionTest(db, lib);
    EXPECT_FALSE(status.Success) << lib;
    EXPECT_THAT(status.Message, HasSubstr("is not in a folder the server allows")) << lib;
  }
  EXPECT_FALSE(fs::exists(db));
  for (const std::string& lib : {std::string(kSystemSQLite), std::string()}) {
    auto status = ConnectionTest(db, lib);
    EXPECT_TRUE(status.Success) << lib << ": " << status.Message;
  }
}

}  // namespace
}  // namespace bramble::srvtest
