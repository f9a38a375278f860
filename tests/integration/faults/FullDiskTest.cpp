// A SQLite database on a full file system: the insert that does not fit fails with SQLite's
// own message, the rows written before stay whole, and the server goes on serving; a large
// answer whose temporary file does not fit gives its own message and no body. The file
// system is a small tmpfs mounted in a mount namespace of this test process alone, so nobody
// else sees it and it disappears with the process.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/data/MemTable.h"
#include "server/AnswerBytes.h"
#include "server/QueryRequest.h"
#include "server/u_DM.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"

namespace bramble::loadtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSize = "size=256k";
constexpr int kMaxInserts = 200;  // 20 kB each: far more than the file system holds

class SmallFileSystem {
 public:
  SmallFileSystem() : folder_(fs::temp_directory_path() / dbtest::UniqueName("bramble_full")) {
    fs::create_directories(folder_);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, kSize) != 0) {
      error_ = std::generic_category().message(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(folder_.c_str());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string error_;
};

struct Status {
  bool success = false;
  std::string message;
  std::string body;
};

Status Send(const ServerProcess& server, const std::string& route, const Target& target, const std::string& sql) {
  testing::HttpReply reply = PostJson(server.Port(), route, QueryBody(target, sql, route == "/select" ? "false" : nullptr));
  Status status;
  if (!ReadStatus(reply, &status.success, &status.message)) status.message = "no status: " + reply.body;
  status.body = reply.body;
  return status;
}

// The first value of the first row of a JSON query answer, as text.
std::string FirstValue(const Status& status) {
  TJsonObject answer;
  answer.Parse(status.body);
  TJsonObject* row = answer.Values("data")->AsArray()->Items(0)->AsObject();
  return row->Items(0)->Value()->AsString();
}

TEST(FullDisk, SQLiteReportsTheFullDiskKeepsItsRowsAndTheServerServesOn) {
  SmallFileSystem disk;
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a private tmpfs here: " << disk.Error();
  ServerProcess server(BRAMBLE_SRV_PATH);
  ASSERT_TRUE(server.Ready());
  const Target full = SQLiteTarget(disk.File("full.sqlite"));
  ASSERT_TRUE(Send(server, "/exec", full, "CREATE TABLE t (n INTEGER, b BLOB)").success);

  int inserted = 0;
  Status failure;
  for (int n = 1; n <= kMaxInserts; ++n) {
    Status status = Send(server, "/exec", full, "INSERT INTO t VALUES (" + std::to_string(n) + ", randomblob(20000))");
    if (!status.success) {
      failure = status;
      break;
    }
    ++inserted;
  }
  ASSERT_GT(inserted, 0);
  ASSERT_LT(inserted, kMaxInserts) << "the file system never filled up";
  EXPECT_EQ(failure.message, "database or disk is full");

  // What was committed before is all there and the file is sound.
  Status count = Send(server, "/select", full, "SELECT COUNT(*) AS n FROM t");
  ASSERT_TRUE(count.success) << count.message;
  EXPECT_EQ(FirstValue(count), std::to_string(inserted));
  Status check = Send(server, "/select", full, "PRAGMA integrity_check");
  ASSERT_TRUE(check.success) << check.message;
  EXPECT_EQ(FirstValue(check), "ok");

  // The server serves other databases and pages as before.
  const std::string elsewhere = "/tmp/" + dbtest::UniqueName("bramble_not_full") + ".sqlite";
  EXPECT_TRUE(Send(server, "/exec", SQLiteTarget(elsewhere), "CREATE TABLE t (n INTEGER)").success);
  std::remove(elsewhere.c_str());
  EXPECT_EQ(testing::Fetch(server.Port(), "GET", "/").status, 200);
  EXPECT_TRUE(server.Alive());
}

// A request of the query service for SQLite file `aFile`.
std::string ServiceRequest(const std::string& aFile, const std::string& aSql, bool aBinary) {
  return "{\"params\":{\"tipo_sgdb\":5,\"database\":\"" + TJsonBase::Encode(aFile) + "\"},\"sql\":\"" +
         TJsonBase::Encode(aSql) + "\",\"binario\":" + (aBinary ? "true" : "false") + "}";
}

TEST(FullDisk, AnAnswerThatDoesNotFitItsFolderGivesItsMessageAndNoBody) {
  SmallFileSystem disk;
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a private tmpfs here: " << disk.Error();
  const std::string database = "/tmp/" + dbtest::UniqueName("bramble_answer_source") + ".sqlite";
  TDM service;
  ASSERT_NE(service.Exec(ServiceRequest(database,
                                        "CREATE TABLE t AS WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                        "FROM s WHERE i < 100) SELECT i, randomblob(10000) AS b FROM s",
                                        false))
                .find("\"success\":true"),
            std::string::npos);
  TAnswerOptions options;
  options.MemoryBytes = 64 << 10;
  options.Folder = fs::path(disk.File("x")).parent_path().string();
  for (bool binary : {true, false}) {
    TAnswerBytes answer(options);
    const std::string status = service.Select(
        ReadQueryRequest(ServiceRequest(database, "SELECT * FROM t", binary), TRequestRoute::Select), answer);
    TJsonObject parsed;
    parsed.Parse(status);
    EXPECT_FALSE(parsed.Values("success")->AsBoolean());
    EXPECT_EQ(parsed.Values("message")->AsString(),
              "Cannot write the answer to its temporary file in " + options.Folder + ": No space left on device");
    EXPECT_EQ(answer.Size(), 0u);
    EXPECT_FALSE(answer.InFile());
  }
  // The space is free again: a smaller answer in a file of the same folder goes through.
  TAnswerBytes small(options);
  const std::string status = service.Select(
      ReadQueryRequest(ServiceRequest(database, "SELECT * FROM t WHERE i <= 15", true), TRequestRoute::Select), small);
  EXPECT_EQ(status, "{\"success\":true,\"message\":\"Registro(s) 15\"}");
  EXPECT_TRUE(small.InFile());
  EXPECT_GT(small.Size(), 150000u);
  std::remove(database.c_str());
}

}  // namespace
}  // namespace bramble::loadtest
