// The access log's line: every field where the format says, and nothing a client sends can
// break out of its field (no line break, no blank outside the quotes, no credentials).
#include "server/AccessLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bramble {
namespace {

// Builds the base record every case starts from. The time point is given in whole milliseconds so
// the timestamp keeps its ".123" part. The 12345 µs duration prints as "12.3ms", and that value
// appears in every expected line below.
http::RequestRecord Record() {
  http::RequestRecord record;
  // 2026-12-13T10:42:07.123Z
  record.accepted = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797158527123));
  record.duration = std::chrono::microseconds(12345);
  record.peer = "127.0.0.1";
  record.method = "POST";
  record.target = "/select";
  record.status = 200;
  record.bytesIn = 345;
  record.bytesOut = 6789;
  record.user = "admin";
  return record;
}

// Each case edits a fresh base record and compares the whole line, so a moved field or a changed
// separator fails every case. The success field follows the x-response answer header. Valid JSON
// gives its success value. A cut-off object such as "{\"success\":" gives "-", the same as no
// header at all.
TEST(AccessLogLine, WritesEveryFieldAndEscapesWhatAClientSent) {
  struct Case {
    const char* what;
    void (*change)(http::RequestRecord&);
    const char* line;
  };
  const Case cases[] = {
      {"success true",
       [](http::RequestRecord& r) { r.answerHeaders.Set("x-response", R"({"success":true,"message":"Registro(s) 1"})"); },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"POST /select\" 200 success=true 12.3ms in=345 out=6789 user=admin\n"},
      {"success false",
       [](http::RequestRecord& r) { r.answerHeaders.Set("x-response", R"({"success":false,"message":"x"})"); },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"POST /select\" 200 success=false 12.3ms in=345 out=6789 user=admin\n"},
      {"status object that is not one",
       [](http::RequestRecord& r) { r.answerHeaders.Set("x-response", "{\"success\":"); },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"POST /select\" 200 success=- 12.3ms in=345 out=6789 user=admin\n"},
      {"no answer, no head, no user",
       [](http::RequestRecord& r) {
         // With no method, target or user and a zero status, the quoted part reads "- ": the
         // method's placeholder, then the separating blank before an empty target. The user reads
         // "-" and the status prints as 0.
         r.method.clear();
         r.target.clear();
         r.status = 0;
         r.user.clear();
       },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"- \" 0 success=- 12.3ms in=345 out=6789 user=-\n"},
      {"query string left out (it may carry credentials)",
       [](http::RequestRecord& r) { r.target = "/checkrequest?Authorization=Basic%20YWRtaW46cGxvdnI="; },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"POST /checkrequest?\" 200 success=- 12.3ms in=345 out=6789 user=admin\n"},
      {"forged line, quote and backslash in the target",
       [](http::RequestRecord& r) { r.target = "/a\r\n2026 x \"GET /\" 200\\"; },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"POST /a\\x0d\\x0a2026 x \\x22GET /\\x22 200\\x5c\" 200 success=- 12.3ms "
       "in=345 out=6789 user=admin\n"},
      {"blanks and bytes beyond ASCII outside the quotes",
       [](http::RequestRecord& r) {
         // Outside the quotes a blank is escaped as \x20, and each byte above ASCII is escaped as
         // its own lowercase hex pair. A space in the method or user therefore cannot split a
         // field. The single blank between method and target stays as the separator.
         r.method = "GE T";
         r.user = "jo\xc3\xa3o x";
       },
       "2026-12-13T10:42:07.123Z 127.0.0.1 \"GE\\x20T /select\" 200 success=- 12.3ms in=345 out=6789 "
       "user=jo\\xc3\\xa3o\\x20x\n"},
  };
  // The record is rebuilt for each case, so one case's change never carries into the next.
  for (const Case& c : cases) {
    http::RequestRecord record = Record();
    c.change(record);
    EXPECT_EQ(AccessLogLine(record), c.line) << c.what;
  }
}

// Rotation by rename: the log keeps writing to the renamed file until Reopen opens the name
// afresh. After that, the old file keeps its earlier lines and the new one gets only the 401 line.
TEST(AccessLog, AppendsToItsFileAndReopensItByName) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps parallel test runs from sharing a folder.
  const fs::path folder = fs::temp_directory_path() / ("access_log_test_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "access.log";
  // The prewritten "kept" line shows that the log opens its file for appending, not truncating.
  std::ofstream(file) << "kept\n";
  auto read = [](const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  {
    TAccessLog log(file.string());
    log.Write(Record());
    // Reads come only after Flush, so the check does not rely on Write reaching the file by
    // itself.
    log.Flush();
    EXPECT_EQ(read(file), "kept\n" + AccessLogLine(Record()));
    fs::rename(file, folder / "access.log.1");
    log.Reopen();
    http::RequestRecord second = Record();
    second.status = 401;
    log.Write(second);
    log.Flush();
    EXPECT_EQ(read(folder / "access.log.1"), "kept\n" + AccessLogLine(Record()));
    EXPECT_EQ(read(file), AccessLogLine(second));
    EXPECT_EQ(log.DroppedLines(), 0u);
  }
  // The log does not create a missing folder; opening a file inside one throws from the
  // constructor.
  EXPECT_THROW(TAccessLog((folder / "missing" / "x.log").string()), std::exception);
  fs::remove_all(folder);
}

// A full disk loses lines (counted), never the server.
TEST(AccessLog, CountsTheLinesItCannotWrite) {
  // Every write to /dev/full fails for lack of space, which gives a full disk without filling one.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TAccessLog log("/dev/full");
  for (int i = 0; i < 3; ++i) log.Write(Record());
  log.Flush();
  // Each of the three lines is counted as dropped, and neither Write nor Flush throws.
  EXPECT_EQ(log.DroppedLines(), 3u);
}

}  // namespace
}  // namespace bramble
