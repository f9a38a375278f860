// Keys of the server's settings that confine the client libraries and SQLite files a request
// may name, also from SQL, and keep Firebird/InterBase databases out of the server's process:
// refused requests get a status object saying why and nothing is loaded, opened or created;
// without the keys everything behaves as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
    // Only the returned path is used here; `name` is not read afterwards.
    ini_ = SettingsFilePath(name);
    // A file left behind by an earlier run is removed, so the server sees no keys until the test
    // calls Settings.
    fs::remove(ini_);
  }
  void TearDown() override {
    // Removing the settings file again keeps later tests from running under this test's keys.
    fs::remove(ini_);
    fs::remove_all(root_);
  }
  // Writes the whole settings file anew with a single [srv] section. Each key in aKeys must end
  // with its own newline, and an empty aKeys gives a section with no keys.
  void Settings(const std::string& aKeys) { std::ofstream(ini_) << "[srv]\n" << aKeys; }
  // The two keys of the status object the server returns, read from its JSON.
  struct Status {
    bool Success = false;
    std::string Message;
  };
  static Status Parsed(const std::string& aStatusText) {
    TJsonObject status;
    status.Parse(aStatusText);
    return {status.Values("success")->AsBoolean(), status.Values("message")->AsString()};
  }
  // An empty aLib still puts a "lib" key into the object, with empty text.
  static std::string SQLiteParams(const std::string& aDatabase, const std::string& aLib = "") {
    TJsonObject params;
    params.Put("tipo_sgdb", 5);
    params.Put("database", std::string_view(aDatabase));
    params.Put("lib", std::string_view(aLib));
    return params.Stringify();
  }
  // The status object of a connection test with the "params" object `aParams`.
  Status TestParams(const std::string& aParams) {
    // /testedb answers with the status object in its body.
    return Parsed(server_.Post("/testedb", aParams).body);
  }
  // The status object of a connection test of SQLite file `aDatabase` through library `aLib`.
  Status ConnectionTest(const std::string& aDatabase, const std::string& aLib = "") {
    return TestParams(SQLiteParams(aDatabase, aLib));
  }
  // The status object of running `aSql` through "/exec" on SQLite database `aDatabase`.
  Status Exec(const std::string& aDatabase, const std::string& aSql) {
    // /exec answers with the status object in the x-response header, not in the body. The third
    // QueryBody argument is passed empty here.
    return Parsed(server_.Post("/exec", QueryBody(SQLiteParams(aDatabase), aSql, ""))
                      .headers.Get("x-response"));
  }
  std::string In(const char* aFolder, const char* aFile) const {
    return (root_ / aFolder / aFile).string();
  }
  // Counts the entries directly inside the folder without descending into subfolders; a link
  // counts as one entry.
  std::size_t FilesIn(const char* aFolder) const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(root_ / aFolder), fs::directory_iterator()));
  }

  fs::path root_;
  std::string ini_;
  ApiServer server_;
};

// This is the baseline with an empty [srv] section. The connection test creates new.sqlite in
// "other" and loads the system library, ATTACH creates a second file, and VACUUM INTO from an
// in-memory database writes a third, so "other" ends up with 3 files.
TEST_F(FileRules, WithoutKeysAnyFileIsCreatedAndAnyLibraryLoaded) {
  Settings("");
  const std::string db = (root_ / "other" / "new.sqlite").string();
  auto status = ConnectionTest(db, kSystemSQLite);
  EXPECT_TRUE(status.Success) << status.Message;
  EXPECT_TRUE(fs::exists(db));
  status = Exec(db, "ATTACH '" + In("other", "attached.sqlite") + "' AS a; CREATE TABLE a.t(x)");
  EXPECT_TRUE(status.Success) << status.Message;
  status = Exec(":memory:", "VACUUM INTO '" + In("other", "copy.sqlite") + "'");
  EXPECT_TRUE(status.Success) << status.Message;
  EXPECT_EQ(FilesIn("other"), 3u);
}

TEST_F(FileRules, DatabaseFilesOutsideTheFoldersAreRefusedAndNeverCreated) {
  // Two folders are separated by ";". The first ends in a slash and the second does not exist; the
  // allowed a.sqlite case shows that neither spoils matching files in "allowed".
  Settings("SQLiteFolders = " + (root_ / "allowed").string() + "/ ; /nonexistent\n");
  const fs::path allowed = root_ / "allowed";
  // This link sits inside "allowed" but leads to "other", so a path whose text starts in "allowed"
  // can still end outside it.
  fs::create_directory_symlink(root_ / "other", allowed / "link");
  struct Case {
    std::string Database;
    bool Allowed;
  };
  // The refused cases are a file in "other", a ".." that climbs out of "allowed", a path through
  // the link, and a URI with mode=rwc even though it names a file inside "allowed". ":memory:"
  // opens no file and is allowed.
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
    // Every refusal message must contain "allow".
    if (!c.Allowed) {
      EXPECT_THAT(status.Message, HasSubstr("allow")) << c.Database;
    }
  }
  // No refused case left a file in "other", whether reached directly, through ".." or through the
  // link.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "other"), fs::directory_iterator()), 0);
  // The URI case was refused before its file could be created.
  EXPECT_FALSE(fs::exists(allowed / "e.sqlite"));
}

TEST_F(FileRules, MissingDatabaseFilesAreNotCreatedWhenForbidden) {
  // SQLiteCreate=0 is set without SQLiteFolders, so any folder may be named, but a file that does
  // not exist is refused instead of created.
  Settings("SQLiteCreate=0\n");
  const std::string missing = (root_ / "other" / "missing.sqlite").string();
  auto status = ConnectionTest(missing);
  EXPECT_FALSE(status.Success);
  EXPECT_THAT(status.Message, HasSubstr("does not exist"));
  EXPECT_FALSE(fs::exists(missing));
  // A zero-byte file exists, so the second connection test passes.
  std::ofstream(missing).close();  // an empty file is an empty database
  status = ConnectionTest(missing);
  EXPECT_TRUE(status.Success) << status.Message;
}

TEST_F(FileRules, ClientLibrariesOutsideTheFoldersAreNeverLoaded) {
  // Only the folder of the system SQLite library is allowed.
  Settings("LibFolders=" + fs::path(kSystemSQLite).parent_path().string() + "\n");
  const std::string db = (root_ / "allowed" / "x.sqlite").string();
  const fs::path planted = root_ / "other" / "libplanted.so";
  // The planted library is a copy of the allowed one, so its refusal can come only from its
  // folder.
  fs::copy_file(kSystemSQLite, planted);
  // A bare file name is refused as well, although it is the file name of the allowed library.
  for (const std::string& lib : {planted.string(), std::string("libsqlite3.so.0")}) {
    auto status = ConnectionTest(db, lib);
    EXPECT_FALSE(status.Success) << lib;
    EXPECT_THAT(status.Message, HasSubstr("is not in a folder the server allows")) << lib;
  }
  // x.sqlite does not exist, so the library refusals came before the database was opened.
  EXPECT_FALSE(fs::exists(db));
  // Both the full path inside the allowed folder and an empty lib are accepted.
  for (const std::string& lib : {std::string(kSystemSQLite), std::string()}) {
    auto status = ConnectionTest(db, lib);
    EXPECT_TRUE(status.Success) << lib << ": " << status.Message;
  }
}

// The folders hold for every file SQL names (attached, or written by VACUUM INTO), from an
// allowed database file as from an in-memory one.
TEST_F(FileRules, SqlOpensAndWritesNoFileOutsideTheFolders) {
  // Only "allowed" is listed, so "other" and anything reached through ".." lie outside.
  Settings("SQLiteFolders = " + (root_ / "allowed").string() + "\n");
  const std::string main = In("allowed", "main.sqlite");
  struct Case {
    std::string Sql;
    const char* Refusal;  // null: allowed
  };
  const std::string other = (root_ / "other").string();
  const std::string allowed = (root_ / "allowed").string();
  const Case cases[] = {
      {"ATTACH '" + other + "/evil.txt' AS e; CREATE TABLE e.t(x); INSERT INTO e.t VALUES (1)",
       "is not in a folder the server allows"},
      {"ATTACH '" + allowed + "/../other/up.sqlite' AS e", "is not in a folder the server allows"},
      {"ATTACH 'file:" + other + "/uri.sqlite?mode=rwc' AS e", "given as a URI"},
      {"ATTACH 'file:" + allowed + "/uri.sqlite?mode=rwc' AS e", "given as a URI"},
      {"ATTACH '" + other + "/ex' || 'pr.sqlite' AS e", "named by an expression"},
      {"VACUUM INTO '" + other + "/vacuum.sqlite'", "is not in a folder the server allows"},
      {"VACUUM INTO 'file:" + other + "/vacuum.sqlite?mode=rwc'", "given as a URI"},
      {"PRAGMA temp_store_directory = '" + other + "'", "temp_store_directory is not allowed"},
      {"SELECT load_extension('" + other + "/lib.so')", "load_extension is not allowed"},
      {"ATTACH '" + allowed + "/attached.sqlite' AS a; CREATE TABLE a.t(x)", nullptr},
      {"VACUUM INTO '" + allowed + "/copy.sqlite'", nullptr},
      {"ATTACH ':memory:' AS m; CREATE TABLE m.t(x)", nullptr},
      {"ATTACH '' AS tmp; CREATE TABLE tmp.t(x)", nullptr},
  };
  // Each case runs once with a database file in "allowed" as the main database and once with an
  // in-memory one.
  for (const std::string& database : {main, std::string(":memory:")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(database + ": " + c.Sql);
      // The allowed cases create these two files. Removing them before each case lets the next
      // round's CREATE TABLE and VACUUM INTO succeed again, since SQLite's VACUUM INTO refuses a
      // target file that already holds data.
      fs::remove(root_ / "allowed" / "copy.sqlite");
      fs::remove(root_ / "allowed" / "attached.sqlite");
      const Status status = Exec(database, c.Sql);
      EXPECT_EQ(status.Success, c.Refusal == nullptr) << status.Message;
      if (c.Refusal) {
        EXPECT_THAT(status.Message, HasSubstr(c.Refusal));
      }
    }
  }
  // No case, allowed or refused, wrote anything in "other".
  EXPECT_EQ(FilesIn("other"), 0u);
  // The URI inside "allowed" was refused before anything created its file.
  EXPECT_FALSE(fs::exists(root_ / "allowed" / "uri.sqlite"));
  // The allowed copy was really written.
  EXPECT_TRUE(Exec(main, "VACUUM INTO '" + allowed + "/copy.sqlite'").Success);
  EXPECT_TRUE(fs::exists(root_ / "allowed" / "copy.sqlite"));
}

// Forbidding creation holds for files that SQL names: only files that exist may be attached.
TEST_F(FileRules, SqlCreatesNoFileWhenForbidden) {
  Settings("SQLiteCreate=0\n");
  const std::string main = In("allowed", "main.sqlite");
  const std::string present = In("allowed", "present.sqlite");
  // Both files exist as empty databases. Only missing.sqlite and vacuum.sqlite are absent.
  std::ofstream(main).close();
  std::ofstream(present).close();
  for (const std::string& database : {main, std::string(":memory:")}) {
    SCOPED_TRACE(database);
    Status status = Exec(database, "ATTACH '" + In("allowed", "missing.sqlite") + "' AS m");
    EXPECT_FALSE(status.Success);
    EXPECT_THAT(status.Message, HasSubstr("does not exist"));
    // VACUUM INTO always names a new file, so with creation forbidden it is refused as a file that
    // does not exist.
    status = Exec(database, "VACUUM INTO '" + In("allowed", "vacuum.sqlite") + "'");
    EXPECT_FALSE(status.Success);
    EXPECT_THAT(status.Message, HasSubstr("does not exist"));
    // IF NOT EXISTS lets the statement pass in the second round too, where p.t already exists from
    // the first round.
    status = Exec(database, "ATTACH '" + present + "' AS p; CREATE TABLE IF NOT EXISTS p.t(x)");
    EXPECT_TRUE(status.Success) << status.Message;
  }
  // Only main.sqlite and present.sqlite are in "allowed"; no statement created a file.
  EXPECT_EQ(FilesIn("allowed"), 2u);
}

// Firebird and InterBase with FirebirdLocal=0: only a plain host, and a database text that
// names no target of its own, reach the database; nothing is opened by the client library's
// own engine inside the server.
TEST_F(FileRules, FirebirdOnlyThroughAServerWhenLocalAccessIsOff) {
  const char* host = std::getenv("BRAMBLE_FB_HOST");
  const char* port = std::getenv("BRAMBLE_FB_PORT");
  const char* database = std::getenv("BRAMBLE_FB_DATABASE");
  // Without all three variables the test is skipped, or fails when servers are required.
  if (!host || !port || !database) {
    if (dbtest::ServersRequired()) FAIL() << "BRAMBLE_FB_* not set although BRAMBLE_DB_REQUIRED=1";
    GTEST_SKIP() << "Firebird server not configured (BRAMBLE_FB_*)";
  }
  const std::string fbHost = host;
  const int fbPort = std::atoi(port);
  const std::string fbDatabase = database;
  // Puts host, port and database into one text in the host/port:database form, for cases where the
  // database text carries its own target.
  const std::string fbTarget = fbHost + "/" + port + ":" + fbDatabase;
  // Builds a params object. Kind 1 names the client library "libfbclient.so.2" and kind 0 leaves
  // lib empty; user and password come from the environment.
  auto params = [&](int aKind, const std::string& aHost, int aPort, const std::string& aDatabase) {
    TJsonObject p;
    p.Put("tipo_sgdb", aKind);
    p.Put("host", std::string_view(aHost));
    p.Put("port", aPort);
    p.Put("database", std::string_view(aDatabase));
    p.Put("user", std::string_view(std::getenv("BRAMBLE_FB_USER")));
    p.Put("password", std::string_view(std::getenv("BRAMBLE_FB_PASSWORD")));
    p.Put("lib", std::string_view(aKind == 1 ? "libfbclient.so.2" : ""));
    return p.Stringify();
  };
  struct Case {
    std::string Host;
    int Port;
    std::string Database;
    const char* Refusal;  // null: allowed
  };
  // An empty or blank host is refused even when the database text carries a target. A host with a
  // protocol prefix, a "#" or leading backslashes is not plain. With a plain host, a database text
  // with its own host, "localhost:", a protocol prefix, a UNC form or "//" is refused. Two cases
  // pass: a plain host with a plain path, and "host/port" in the host field with port 0.
  const Case cases[] = {
      {"", 0, fbDatabase, "without a host"},
      {" ", 0, fbDatabase, "without a host"},
      {"", 0, fbTarget, "without a host"},
      {"", 0, "inet://" + fbHost + ":" + port + "/" + fbDatabase, "without a host"},
      {"inet://" + fbHost, fbPort, fbDatabase, "is not a plain host"},
      {fbHost + ":" + fbDatabase + "#", 0, "", "is not a plain host"},
      {"\\\\" + fbHost, fbPort, fbDatabase, "is not a plain host"},
      {fbHost, fbPort, fbTarget, "names a server or protocol of its own"},
      {fbHost, fbPort, "localhost:" + fbDatabase, "names a server or protocol of its own"},
      {fbHost, fbPort, "inet://" + fbHost + ":" + port + "/" + fbDatabase, "names a server"},
      {fbHost, fbPort, "xnet://" + fbDatabase, "names a server or protocol of its own"},
      {fbHost, fbPort, "wnet://" + fbDatabase, "names a server or protocol of its own"},
      {fbHost, fbPort, "\\\\" + fbHost + "\\" + fbDatabase, "names a server or protocol"},
      {fbHost, fbPort, "//" + fbHost + fbDatabase, "names a server or protocol of its own"},
      {fbHost, fbPort, fbDatabase, nullptr},
      {fbHost + "/" + port, 0, fbDatabase, nullptr},
  };
  Settings("FirebirdLocal=0\n");
  // Every case runs for both kinds, 0 and 1.
  for (int kind : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", host \"" + c.Host + "\", database \"" +
                   c.Database + "\"");
      const Status status = TestParams(params(kind, c.Host, c.Port, c.Database));
      EXPECT_EQ(status.Success, c.Refusal == nullptr) << status.Message;
      if (c.Refusal) {
        EXPECT_THAT(status.Message, HasSubstr(c.Refusal));
      }
    }
  }
  // Without the key an empty host still goes to the client library's own engine (or, where it
  // has none, to a server on this machine): whatever it answers, the server lets it try.
  Settings("");
  const Status local = TestParams(params(0, "", 0, In("other", "missing.fdb")));
  // missing.fdb does not exist, so the attempt always fails. An I/O error or network request
  // message shows the request reached the client library instead of being refused by the server.
  EXPECT_FALSE(local.Success);
  EXPECT_THAT(local.Message,
              ::testing::AnyOf(HasSubstr("I/O error"), HasSubstr("network request")));
}

}  // namespace
}  // namespace bramble::srvtest
