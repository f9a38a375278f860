/*
 * Exercises IniFile against a folder of its own per test, named by process id and test name and
 * removed before and after. The tests cover fallbacks for absent files, sections and keys; the
 * size limit; failed writes leaving the old file whole; file modes and symbolic links; malformed
 * files refused and left untouched; an unreadable path; and concurrent writers. Each IniFile is
 * built from a path alone and does its file work in ReadString and WriteString.
 */
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/core/Exception.h"

namespace bramble::ini {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bramble_ini_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears what an earlier run left behind if it stopped before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(IniFileTest, FallbacksForMissingFileSectionAndKey) {
  IniFile f((dir_ / "a.ini").string());
  EXPECT_FALSE(f.Exists());
  EXPECT_EQ(f.ReadString("s", "k", "fb"), "fb");
  f.WriteString("s", "k", "v");
  EXPECT_EQ(f.ReadString("s", "k", "fb"), "v");
  EXPECT_EQ(f.ReadString("s", "other", "fb"), "fb");
  EXPECT_EQ(f.ReadString("t", "k", "fb"), "fb");
  // "v" is not a number, so ReadInteger gives its fallback of 7.
  EXPECT_EQ(f.ReadInteger("s", "k", 7), 7);
}

TEST_F(IniFileTest, OversizedFileIsRefused) {
  const auto path = dir_ / "big.ini";
  // The value alone is kMaxIniFileBytes long, so the header and newline put the file over the
  // limit. The refusal comes at the read, not at construction.
  std::ofstream(path) << "[s]\nk=" << std::string(kMaxIniFileBytes, 'x') << "\n";
  IniFile f(path.string());
  EXPECT_THROW(f.ReadString("s", "k", ""), Exception);
}

TEST_F(IniFileTest, FailedWriteLeavesOldFileWhole) {
  const auto path = dir_ / "keep.ini";
  IniFile f(path.string());
  f.WriteString("s", "k", "old");
  // A file-size limit makes the write fail even for root; the old file must survive whole.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ turns going past the size limit into a failed write instead of the signal
  // ending the test process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 16 bytes is less than the 100-character new value, so the write fails part of the way through.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(f.WriteString("s", "k", std::string(100, 'n')), Exception);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(f.ReadString("s", "k", ""), "old");
  // A single entry in the folder shows that the failed write left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, NewFileIsPrivateAndAnExistingModeIsKept) {
  const auto path = dir_ / "mode.ini";
  const auto mode = [&] { return fs::status(path).permissions() & fs::perms::mask; };
  // With a zero umask, a file created with a default mode would come out wider than owner read and
  // write, so the check below sees the mode IniFile itself sets.
  const mode_t savedMask = ::umask(0);  // the mode must not depend on the process's mask
  IniFile f(path.string());
  f.WriteString("s", "k", "secret");
  ::umask(savedMask);
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
  // An existing mode is kept on rewrite, whether it is narrower (owner read only) or wider (owner
  // all plus group read).
  for (const auto kept : {fs::perms::owner_read, fs::perms::owner_all | fs::perms::group_read}) {
    fs::permissions(path, kept);
    f.WriteString("s", "k", "again");
    EXPECT_EQ(mode(), kept);
  }
  // Through a link the named file is rewritten in place of the link being replaced.
  const auto link = dir_ / "link.ini";
  fs::create_symlink(path, link);
  IniFile(link.string()).WriteString("s", "k", "linked");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(f.ReadString("s", "k", ""), "linked");
}

TEST_F(IniFileTest, MalformedFileIsRefusedAndNeverRewritten) {
  using namespace std::string_literals;
  const auto path = dir_ / "bad.ini";
  // The four malformed forms are a line with no '=', an unclosed section header, a key with no
  // name, and a NUL byte inside a value.
  const std::string bad[] = {
      "[srv]\nUser=a\nstray words\n[db]\nHost=h\n",
      "[srv]\nUser=a\n[db\nHost=h\n",
      "[srv]\n=nameless\n",
      "[srv]\nUser=a\0b\n[db]\nHost=h\n"s,
  };
  for (const std::string& text : bad) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    IniFile f(path.string());
    // The inner handler checks the message and rethrows, so EXPECT_THROW still sees the Exception
    // type.
    EXPECT_THROW(
        try { f.ReadString("srv", "User", ""); } catch (const Exception& e) {
          EXPECT_NE(std::string(e.what()).find("Cannot parse settings file"), std::string::npos);
          throw;
        },
        Exception);
    EXPECT_THROW(f.WriteString("srv", "Pass", "p"), Exception);
    std::ifstream in(path, std::ios::binary);
    // The refused write left the file byte for byte as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
  // Comments, blank lines, a byte-order mark and blanks are well formed; a write keeps every
  // other section and key.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "\xEF\xBB\xBF; settings\r\n\r\n[srv]\r\n  User = a\r\n# db next\r\n[db]\r\nHost=h\r\n";
  IniFile f(path.string());
  f.WriteString("srv", "Pass", "p");
  EXPECT_EQ(f.ReadString("srv", "User", ""), "a");
  EXPECT_EQ(f.ReadString("srv", "Pass", ""), "p");
  EXPECT_EQ(f.ReadString("db", "Host", ""), "h");
}

TEST_F(IniFileTest, UnreadableFileFailsAndIsNotReplaced) {
  // A folder where the file should be cannot be read, even by root.
  const auto path = dir_ / "folder.ini";
  // The folder is given content so it cannot be replaced as an empty directory could.
  fs::create_directories(path / "inside");
  IniFile f(path.string());
  EXPECT_THROW(f.ReadString("s", "k", ""), Exception);
  EXPECT_THROW(f.WriteString("s", "k", "v"), Exception);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}

// Eight threads each own one section and run 50 rounds of writing it and then reading it back. A
// torn read counts as bad. The final check shows that no thread's section was lost to another
// thread's rewrite.
TEST_F(IniFileTest, ConcurrentWritersAndReadersNeverSeeHalfAFile) {
  const auto path = (dir_ / "c.ini").string();
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::atomic<int> bad_reads{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      IniFile f(path);
      for (int i = 0; i < 50; ++i) {
        f.WriteString("s" + std::to_string(t), "k", std::string(200, char('a' + t)));
        const auto v = f.ReadString("s" + std::to_string(t), "k", "");
        if (v != std::string(200, char('a' + t))) ++bad_reads;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad_reads, 0);
  IniFile f(path);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(f.ReadString("s" + std::to_string(t), "k", "").size(), 200u);
}

}  // namespace
}  // namespace bramble::ini
