// "/select" answers written while the rows are fetched: the same bytes as the dataset path
// where a column turns into text late in the result and on SQL Server (through the TDS
// responder), and nothing of the answer left when the fetch fails part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/BinaryStream.h"
#include "server/AnswerBytes.h"
#include "server/QueryRequest.h"
#include "server/u_DM.h"
#include "shared/convert/Converter.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/server/ServerTestSupport.h"
#include "tests/integration/tds/TdsResponder.h"

namespace bramble::srvtest {
namespace {

// Pairs the status text that Select returns with the body bytes written for the same request.
struct Answer {
  std::string status;
  std::string body;
};

// The "/select" answer of the service, appended to a body that already holds "kept".
Answer Streamed(TDM& aService, const std::string& aParams, const std::string& aSql, bool aBinary) {
  // The body starts as "kept" so the comparison shows that Select appends to the string rather
  // than replacing it. It also shows that a failed fetch leaves the earlier bytes untouched: the
  // error test expects exactly "kept".
  Answer answer{"", "kept"};
  answer.status = aService.Select(
      ReadQueryRequest(QueryBody(aParams, aSql, aBinary ? "true" : "false"), TRequestRoute::Select), answer.body);
  return answer;
}

// The dataset path on the service's connection: the whole result opened, then written.
Answer WholeDataSet(TDM& aService, const std::string& aSql, bool aBinary) {
  Answer answer{"", "kept"};
  // Uses the service's own qryBase, so the reference answer comes from the same connection Select
  // uses. It is closed first because an earlier use may have left it open.
  TFDQuery& query = aService.qryBase;
  try {
    query.Close();
    query.Open(aSql);
  } catch (const std::exception& e) {
    // The error status is built here in the same form the service uses. The error test below
    // compares the two status strings for equality. Encode escapes the exception text so it can
    // sit inside the JSON string.
    answer.status = std::string("{\"success\":false,\"message\":\"") + TJsonBase::Encode(e.what()) + "\"}";
    return answer;
  }
  if (aBinary) {
    SaveDataSetBinary(query, answer.body);
  } else {
    answer.body += "{\"structure\":" + TConverter::New()->FromDataSet(&query)->FieldsToText() + ",\"data\":";
    // An empty result gives "[]" directly instead of asking the converter for records, so empty
    // and non-empty results are both written as a structure followed by data.
    answer.body += query.IsEmpty() ? "[]" : TConverter::New()->FromDataSet(&query)->RecordsToText();
    answer.body += "}";
  }
  // The message counts records, for example "Registro(s) 3000" for the 3000-row fixture table.
  answer.status = "{\"success\":true,\"message\":\"Registro(s) " + std::to_string(query.RecordCount()) + "\"}";
  // Closed again so the next Streamed or WholeDataSet call finds qryBase in the state it expects.
  query.Close();
  return answer;
}

// For both formats, runs the streamed path first and then the whole-dataset path on the same
// service. Status and body must match byte for byte. EXPECT_TRUE with == is used so that a
// mismatch prints only the two sizes instead of bodies that can run to megabytes.
void ExpectSameAnswers(TDM& aService, const std::string& aParams, const std::string& aSql) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(aSql + (binary ? " (binary)" : " (JSON)"));
    const Answer streamed = Streamed(aService, aParams, aSql, binary);
    const Answer whole = WholeDataSet(aService, aSql, binary);
    EXPECT_EQ(streamed.status, whole.status);
    EXPECT_TRUE(streamed.body == whole.body) << streamed.body.size() << " bytes against " << whole.body.size();
  }
}

// Members are initialised in declaration order. db_ therefore exists before params_ reads its
// path, and service_ is built last.
class SQLiteAnswers : public ::testing::Test {
 protected:
  // Rows 1 to 3000 are created by a recursive CTE. d cycles through 400 dates (i % 400). Every
  // seventh row has a NULL s; every other row has the hex of i % 50 random bytes, up to 98
  // characters. For example, row 3 gets 6 hex characters and row 7 gets NULL.
  void SetUp() override {
    // 3,000 records: dates, their numbers, and a text of every kind of length.
    ASSERT_EQ(service_.Exec(QueryBody(params_, "CREATE TABLE t (id INTEGER, d DATE, n INTEGER, s TEXT)", "")),
              kDone);
    ASSERT_EQ(service_.Exec(QueryBody(params_,
                                      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000) "
                                      "INSERT INTO t SELECT i, date('2024-01-01', '+' || (i % 400) || ' days'), i, "
                                      "CASE WHEN i % 7 = 0 THEN NULL ELSE substr(hex(randomblob(i % 50)), 1) END "
                                      "FROM s",
                                      "")),
              kDone);
  }
  // The status that Exec returns for a command that ran without error. Every setup step asserts
  // it.
  static constexpr const char* kDone = "{\"success\":true,\"message\":\"Comando executado com sucesso.\"}";

  TempSQLite db_;
  std::string params_ = ParamsJson(dbtest::kSQLite, db_.Path());
  TDM service_;
};

// The dataset path decides column kinds from the whole result, while the streamed path writes rows
// as they are fetched. A kind change that appears only near the end must still produce the same
// bytes.
TEST_F(SQLiteAnswers, ADateColumnTurningIntoTextLateGivesTheDataSetPathsBytes) {
  // Row 2500 of 3000 gets text in the DATE column d, so the change shows up after 2499 rows of
  // dates.
  ASSERT_EQ(service_.Exec(QueryBody(params_, "UPDATE t SET d = 'not a date' WHERE id = 2500", "")), kDone);
  // A service whose first request this is: not yet connected when the fetch begins.
  TDM fresh;
  // Runs on a fresh service so the streamed fetch also covers connecting during the first request.
  ExpectSameAnswers(fresh, params_, "SELECT * FROM t ORDER BY id");
  // Without d no column changes kind. This covers the ordinary case on a service that is already
  // connected.
  ExpectSameAnswers(service_, params_, "SELECT id, n, s FROM t ORDER BY id");
  // A command that writes before its rows is not run twice to give them.
  ASSERT_EQ(service_.Exec(QueryBody(params_, "CREATE TABLE runs (n INTEGER)", "")), kDone);
  // An INSERT before the SELECT in one text. The COUNT(*) of runs below must be 1, showing that
  // the streamed path did not run the text a second time to reach its rows.
  const std::string writes = "INSERT INTO runs VALUES (1); SELECT * FROM t ORDER BY id";
  const Answer streamed = Streamed(service_, params_, writes, true);
  EXPECT_EQ(streamed.status, "{\"success\":true,\"message\":\"Registro(s) 3000\"}");
  EXPECT_TRUE(streamed.body == WholeDataSet(service_, "SELECT * FROM t ORDER BY id", true).body);
  // The body keeps the "kept" prefix. COUNT(*) is described as ftLargeint with size 0.
  EXPECT_EQ(Streamed(service_, params_, "SELECT COUNT(*) FROM runs", false).body,
            "kept{\"structure\":[{\"fieldName\":\"count(*)\",\"dataType\":\"ftLargeint\",\"size\":0}],"
            "\"data\":[{\"count(*)\":1}]}");
}

TEST_F(SQLiteAnswers, AnErrorAfterManyRowsGivesTheErrorAnswerAndNoRows) {
  // Row 1001 gets the text 'abc' in the integer column n. The fetch then fails after 1000 rows
  // have already been read, and the error message names that value.
  ASSERT_EQ(service_.Exec(QueryBody(params_, "UPDATE t SET n = 'abc' WHERE id = 1001", "")), kDone);
  for (bool binary : {true, false}) {
    const Answer streamed = Streamed(service_, params_, "SELECT id, n, s FROM t ORDER BY id", binary);
    // Exactly "kept": none of the rows written before the failure remains in the body.
    EXPECT_EQ(streamed.body, "kept");
    // rfind with position 0 is a prefix test, the same idiom used throughout these files.
    EXPECT_EQ(streamed.status.rfind("{\"success\":false,\"message\":\"", 0), 0u) << streamed.status;
    EXPECT_NE(streamed.status.find("abc"), std::string::npos) << streamed.status;
    EXPECT_EQ(streamed.status, WholeDataSet(service_, "SELECT id, n, s FROM t ORDER BY id", binary).status);
  }
  // The service answers the next request as usual.
  ExpectSameAnswers(service_, params_, "SELECT id, n FROM t WHERE id < 1001 ORDER BY id");
}

// Counts the entries of /proc/self/fd, so this only works on Linux. The directory iterator holds
// one descriptor of its own while counting, but it does so on every call, so counts taken this way
// can be compared.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool IsEmptyFolder(const std::filesystem::path& aFolder) {
  // A default-constructed directory_iterator is the end iterator. The folder is empty when its
  // first entry already equals the end.
  return std::filesystem::directory_iterator(aFolder) == std::filesystem::directory_iterator();
}

std::string ReadAll(std::istream& aStream) {
  // Reads from the stream's current position to its end, so callers seek first.
  return std::string(std::istreambuf_iterator<char>(aStream), std::istreambuf_iterator<char>());
}

class LargeAnswers : public SQLiteAnswers {
 protected:
  void SetUp() override {
    SQLiteAnswers::SetUp();
    // The answer folder is made before each test and removed with all its contents afterwards,
    // even when a test fails.
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // MemoryBytes of 64 << 10 = 65,536 lets an answer hold only that much in memory. The 3000-row
  // answers are larger, so they continue in a file. aMaxBytes defaults to 0, which these tests use
  // wherever an answer must not be refused.
  TAnswerOptions Options(std::uint64_t aMaxBytes = 0) const {
    TAnswerOptions options;
    options.MemoryBytes = 64 << 10;
    options.Folder = folder_.string();
    options.MaxBytes = aMaxBytes;
    return options;
  }
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / dbtest::UniqueName("bramble_answers");
};

TEST_F(LargeAnswers, BeyondMemoryTheAnswerGoesOnInAFileWithNoNameAndTheSameBytes) {
  const std::string sql = "SELECT * FROM t ORDER BY id";
  const int descriptors = OpenDescriptors();
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "JSON");
    // The reference answer written into a string, carrying the 4-byte "kept" prefix that
    // TAnswerBytes does not have.
    const Answer inMemory = Streamed(service_, params_, sql, binary);
    TAnswerBytes answer(Options());
    const std::string status =
        service_.Select(ReadQueryRequest(QueryBody(params_, sql, binary ? "true" : "false"), TRequestRoute::Select),
                        answer);
    EXPECT_EQ(status, inMemory.status);
    EXPECT_TRUE(answer.InFile());
    // The answer is in a file, yet the folder has no entry. This is what the test name means by a
    // file with no name.
    EXPECT_TRUE(IsEmptyFolder(folder_));
    // The + 4 accounts for the "kept" prefix of the in-memory body.
    EXPECT_EQ(answer.Size() + 4, inMemory.body.size());
    std::unique_ptr<std::istream> stream = answer.TakeStream();
    // The server learns the length by seeking to the end, then reads from the start.
    EXPECT_EQ(stream->seekg(0, std::ios::end).tellg(), static_cast<std::streamoff>(inMemory.body.size() - 4));
    // Seeks back to the start after measuring, as the server does. Otherwise ReadAll would read
    // from the end and return nothing.
    stream->seekg(0);
    EXPECT_TRUE(ReadAll(*stream) == inMemory.body.substr(4));
  }
  // The stream and the answer are destroyed at the end of each iteration. After both formats,
  // every descriptor they opened must be closed.
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // MemoryInUse is the total held across all answers, which must be 0 once every answer is gone.
  EXPECT_EQ(TAnswerBytes::MemoryInUse(), 0u);
}

TEST_F(LargeAnswers, AnAnswerBeyondMaxResultBytesIsRefusedAndAFailedOneLeavesNothing) {
  const int descriptors = OpenDescriptors();
  for (bool binary : {true, false}) {
    // A 100,000-byte limit that the 3000-row answer exceeds in either format. The refusal message
    // names the limit and the setting MaxResultBytes.
    TAnswerBytes limited(Options(100000));
    const std::string refused = service_.Select(
        ReadQueryRequest(QueryBody(params_, "SELECT * FROM t", binary ? "true" : "false"), TRequestRoute::Select),
        limited);
    EXPECT_EQ(refused,
              "{\"success\":false,\"message\":\"The result is larger than the 100000 bytes the server allows for one "
              "answer (MaxResultBytes)\"}");
    // A refused answer keeps no bytes and no file.
    EXPECT_EQ(limited.Size(), 0u);
    EXPECT_FALSE(limited.InFile());

    // A fetch that fails after many rows, the answer already in its file: nothing remains.
    ASSERT_EQ(service_.Exec(QueryBody(params_, "UPDATE t SET n = 'abc' WHERE id = 2900", "")), kDone);
    TAnswerBytes failed(Options());
    const std::string status = service_.Select(
        ReadQueryRequest(QueryBody(params_, "SELECT * FROM t ORDER BY id", binary ? "true" : "false"),
                         TRequestRoute::Select),
        failed);
    EXPECT_EQ(status.rfind("{\"success\":false", 0), 0u) << status;
    EXPECT_EQ(failed.Size(), 0u);
    EXPECT_FALSE(failed.InFile());
    // Restores n in row 2900. The next format's limited select then runs against the table as
    // SetUp left it.
    ASSERT_EQ(service_.Exec(QueryBody(params_, "UPDATE t SET n = id WHERE id = 2900", "")), kDone);
  }
  EXPECT_TRUE(IsEmptyFolder(folder_));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(LargeAnswers, ConcurrentLargeAnswersOverHttpLeaveNoFileAndNoDescriptor) {
  ApiServer api;
  // 600 rows of 8000 random bytes each, so a single binary answer is several megabytes.
  ASSERT_EQ(service_.Exec(QueryBody(params_,
                                    "CREATE TABLE big AS WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                                    "WHERE i < 600) SELECT i, randomblob(8000) AS b FROM s",
                                    "")),
            kDone);
  // The reference is the streamed binary answer with the "kept" prefix removed, since HTTP replies
  // carry only the answer bytes.
  const std::string expected = Streamed(service_, params_, "SELECT * FROM big ORDER BY i", true).body.substr(4);
  // Confirms that each answer exceeds the server's default memory part, so the concurrent answers
  // take the file path.
  ASSERT_GT(expected.size(), TAnswerOptions{}.MemoryBytes);
  const int descriptors = OpenDescriptors();
  const std::string body = QueryBody(params_, "SELECT * FROM big ORDER BY i", "true");
  std::vector<std::future<testing::HttpReply>> replies;
  // 150 MB in all through one I/O thread: a slow sanitizer build on a busy machine needs longer
  // than a plain request's 10 s to read it all.
  const std::string request = "POST /select HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Authorization: " + testing::BasicCredentials(kUser, kPassword) +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // 32 requests run at once on separate threads, each over its own connection. request and api are
  // captured by reference and stay alive until the get() loop below has waited for every thread.
  for (int i = 0; i < 32; ++i)
    replies.push_back(std::async(std::launch::async, [&api, &request] {
      return testing::ParseReply(testing::Exchange(api.Port(), request, std::chrono::seconds(90)));
    }));
  for (auto& reply : replies) {
    // get() waits for that request's thread to finish and returns its parsed reply.
    const testing::HttpReply r = reply.get();
    EXPECT_EQ(r.headers.Get("x-response"), "{\"success\":true,\"message\":\"Registro(s) 600\"}");
    EXPECT_TRUE(r.body == expected) << r.body.size() << " bytes against " << expected.size();
  }
  // Sent and released: no descriptor, no memory, no file of an answer left.
  for (int wait = 0; wait < 100 && OpenDescriptors() > descriptors; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The server may close connections shortly after sending. The loop above waits up to 100 × 20 ms
  // = 2 s before this check.
  EXPECT_LE(OpenDescriptors(), descriptors);
  EXPECT_EQ(TAnswerBytes::MemoryInUse(), 0u);
  // Scans the system temporary folder: no entry whose name begins with "bramble-answer-" may
  // remain.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(entry.path().filename().string().rfind("bramble-answer-", 0), std::string::npos) << entry.path();
}

// A scripted TDS responder plays the SQL Server side, so each SQL Server kind is compared between
// the streamed and dataset paths without a real server.
TEST(SqlServerAnswers, EveryKindGivesTheDataSetPathsBytes) {
  using tdstest::ColumnDef;
  using tdstest::Reply;
  using tdstest::SqlKind;
  using tdstest::Value;
  constexpr const char* kTdsUser = "tester";
  constexpr const char* kTdsPassword = "secret";
  // The responder accepts only these credentials, and the same ones are put into the params below.
  tdstest::TdsResponder responder(kTdsUser, kTdsPassword);
  // One column per kind. Most values sit at a bound: the tinyint maximum 255, the smallint and int
  // minimums, the bigint maximum, and the money extremes. decimal uses precision 38 with scale 10,
  // and the time kinds use 7 fractional digits.
  const std::vector<std::pair<ColumnDef, Value>> columns = {
      {{"c_tinyint", {SqlKind::TinyInt}}, "255"},
      {{"c_smallint", {SqlKind::SmallInt}}, "-32768"},
      {{"c_int", {SqlKind::Int}}, "-2147483648"},
      {{"c_bigint", {SqlKind::BigInt}}, "9223372036854775807"},
      {{"c_bit", {SqlKind::Bit}}, "1"},
      {{"c_real", {SqlKind::Real}}, "1.5"},
      {{"c_float", {SqlKind::Float}}, "0.1"},
      {{"c_smallmoney", {SqlKind::SmallMoney}}, "-214748.3648"},
      {{"c_money", {SqlKind::Money}}, "922337203685477.5807"},
      {{"c_decimal", {SqlKind::Decimal, 0, 38, 10}}, "1234567890123456789012345678.0123456789"},
      {{"c_numeric", {SqlKind::Numeric, 0, 18, 0}}, "-999999999999999999"},
      {{"c_smalldatetime", {SqlKind::SmallDateTime}}, "2024-02-29 23:59:00"},
      {{"c_datetime", {SqlKind::DateTime}}, "2024-02-29 23:59:58.997"},
      {{"c_date", {SqlKind::Date}}, "2024-02-29"},
      {{"c_time", {SqlKind::Time, 0, 0, 7}}, "23:59:58.1234567"},
      {{"c_datetime2", {SqlKind::DateTime2, 0, 0, 7}}, "2024-02-29 23:59:58.1234567"},
      {{"c_datetimeoffset", {SqlKind::DateTimeOffset, 0, 0, 7}}, "2024-02-29 10:00:00.0000000 -03:30"},
      {{"c_char", {SqlKind::Char, 10}}, "A\xC3\xA7\xC3\xA3o"},
      {{"c_varchar", {SqlKind::VarChar, 8000}}, "Situa\xC3\xA7\xC3\xA3o"},
      {{"c_nvarchar", {SqlKind::NVarChar, 4000}}, "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {{"c_nvarchar_max", {SqlKind::NVarChar, tdstest::kMaxLength}}, std::string(3000, 'x')},
      {{"c_text", {SqlKind::Text}}, "text"},
      {{"c_xml", {SqlKind::Xml}}, "<a>b</a>"},
      {{"c_varbinary", {SqlKind::VarBinary, 8000}}, "0x00ff41"},
      {{"c_image", {SqlKind::Image}}, "0x0102"},
      {{"c_guid", {SqlKind::UniqueIdentifier}}, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
  };
  std::vector<ColumnDef> defs;
  std::vector<Value> values, nulls;
  for (const auto& [def, value] : columns) {
    defs.push_back(def);
    values.push_back(value);
    // An all-NULL row as wide as the value row, so every kind is also written as NULL.
    nulls.push_back(std::nullopt);
  }
  // Enough records for many batches, values and nulls alternating.
  std::vector<std::vector<Value>> rows;
  // Even i gets values and odd i gets NULLs, so 750 of each across 1500 rows.
  for (int i = 0; i < 1500; ++i) rows.push_back(i % 2 == 0 ? values : nulls);
  responder.Script("SELECT * FROM kinds", Reply().Rows(defs, rows));
  // The same columns with no rows, which takes the empty-result path in both answers.
  responder.Script("SELECT * FROM none", Reply().Rows(defs, {}));

  TJsonObject params;
  // Kind 4 is the kind used for SQL Server in the other params of these files.
  params.Put("tipo_sgdb", 4);
  params.Put("host", std::string_view("127.0.0.1"));
  params.Put("port", responder.Port());
  params.Put("database", std::string_view("testdb"));
  params.Put("user", std::string_view(kTdsUser));
  params.Put("password", std::string_view(kTdsPassword));
  TDM service;
  ExpectSameAnswers(service, params.Stringify(), "SELECT * FROM kinds");
  ExpectSameAnswers(service, params.Stringify(), "SELECT * FROM none");
  // The count in the message is 1500, matching the scripted rows.
  EXPECT_EQ(Streamed(service, params.Stringify(), "SELECT * FROM kinds", true).status,
            "{\"success\":true,\"message\":\"Registro(s) 1500\"}");
}

}  // namespace
}  // namespace bramble::srvtest
