/*
 * Tests TParamsSrv against the "srv" section of a per-test settings file. Getters apply defaults
 * (port 9095 and a built-in user and password) when the stored value is zero or blank. WriteIni
 * writes only Host, Port, User and Pass from the raw fields, while optional keys such as pool
 * limits, Listen and the operator keys are read but never written, surviving only because the file
 * keeps other keys. ReadServerFileRules and SetSettingsFile are checked for file rules and for
 * redirecting where settings files live.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/ProgramPath.h"
#include "platform/ini/IniFile.h"
#include "tests/unit/settings/SettingsFileFixture.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;

class ParamsSrvTest : public SettingsFileTest {
 protected:
  ParamsSrvTest() : SettingsFileTest("params_srv_") {}
  iParamsSrv::Ptr Params() { return TParamsSrv::New("srv")->setIniFile(name_); }
};

TEST_F(ParamsSrvTest, MissingFileIsCreatedAndGettersGiveDefaults) {
  auto p = Params()->ReadIni();
  ASSERT_TRUE(fs::exists(path_));
  // The file holds the raw empty fields, not the defaults the getters return below.
  EXPECT_EQ(ReadFile(), "[srv]\nHost=\nPort=0\nUser=\nPass=\n");
  EXPECT_EQ(p->Host(), "");
  EXPECT_EQ(p->Port(), 9095);
  EXPECT_EQ(p->User(), "admin");
  EXPECT_EQ(p->Password(), "plovr");
}

TEST_F(ParamsSrvTest, PortTexts) {
  const std::pair<const char*, int> cases[] = {
      {"0", 9095}, {"", 9095}, {"abc", 9095}, {"8080", 8080}, {"-1", -1}, {"99999", 99999}};
  for (const auto& [text, expected] : cases) {
    WriteFile(std::string("[srv]\nPort=") + text + "\n");
    EXPECT_EQ(Params()->ReadIni()->Port(), expected) << "Port=" << text;
  }
}

TEST_F(ParamsSrvTest, BlankTextsTakeDefaultsOtherwiseKeptExactly) {
  auto p = Params();
  // Text that is all blanks takes the default; anything else is kept with its blanks, untrimmed.
  EXPECT_EQ(p->User("   ")->User(), "admin");
  EXPECT_EQ(p->User(" bob ")->User(), " bob ");
  EXPECT_EQ(p->Password("")->Password(), "plovr");
  EXPECT_EQ(p->Host(" http://h:1 ")->Host(), " http://h:1 ");
}

TEST_F(ParamsSrvTest, WriteIniWritesRawFieldsAndDefaultsOnceTaken) {
  Params()->Host("http://localhost:9095")->User("bob")->Password("pw")->WriteIni();
  // Port is written as 0 because none was set; the file holds raw fields.
  EXPECT_EQ(ReadFile(), "[srv]\nHost=http://localhost:9095\nPort=0\nUser=bob\nPass=pw\n");

  auto p = Params()->ReadIni();
  EXPECT_EQ(p->Port(), 9095);
  // After ReadIni the default port has been taken into the field, so this write stores Port=9095.
  p->WriteIni();
  EXPECT_NE(ReadFile().find("Port=9095"), std::string::npos);
}

TEST_F(ParamsSrvTest, ReadIniOverwritesEveryFieldAndKeepsOtherSections) {
  WriteFile("[db]\nDatabase=x.db\n[srv]\nUser=carol\n");
  // Fields set before ReadIni are overwritten even when their keys are absent. Host becomes empty
  // and the password returns to its default.
  auto p = Params()->Host("lost")->Password("lost")->ReadIni();
  EXPECT_EQ(p->Host(), "");
  EXPECT_EQ(p->User(), "carol");
  EXPECT_EQ(p->Password(), "plovr");
  p->WriteIni();
  EXPECT_EQ(ini::IniFile(path_).ReadString("db", "Database", "?"), "x.db");
}

TEST_F(ParamsSrvTest, PoolLimitsAreOptionalAndNeverWritten) {
  WriteFile("[srv]\nPort=1\nPoolMaxIdle=0\nPoolMaxIdleTotal=abc\nPoolIdleSeconds=-3\n");
  auto p = Params()->ReadIni();
  EXPECT_EQ(p->PoolMaxIdle(), 0);  // 0 is a value: it turns pooling off
  EXPECT_EQ(p->PoolMaxIdleTotal(), std::nullopt);
  EXPECT_EQ(p->PoolIdleSeconds(), std::nullopt);
  EXPECT_EQ(p->PoolMaxAgeSeconds(), std::nullopt);

  WriteFile("[srv]\nPoolMaxIdleTotal=7\nPoolMaxAgeSeconds=600\n");
  p->ReadIni();
  EXPECT_EQ(p->PoolMaxIdle(), std::nullopt);
  EXPECT_EQ(p->PoolMaxIdleTotal(), 7);
  EXPECT_EQ(p->PoolMaxAgeSeconds(), 600);
  p->WriteIni();
  // The pool keys survive only because the file keeps keys WriteIni does not touch. They stay
  // ahead of the four keys it appends.
  EXPECT_EQ(ReadFile(), "[srv]\nPoolMaxIdleTotal=7\nPoolMaxAgeSeconds=600\nHost=\nPort=0\nUser=\nPass=\n");
}

TEST_F(ParamsSrvTest, ListenIsOptionalAndNeverWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"[srv]\nPort=1\n", ""}, {"[srv]\nListen=   \n", ""}, {"[srv]\nListen=127.0.0.1\n", "127.0.0.1"}};
  for (const auto& [text, expected] : cases) {
    WriteFile(text);
    EXPECT_EQ(Params()->ReadIni()->Listen(), expected) << text;
  }
  // Listen is kept in the file by the same rule; WriteIni itself adds only Host, Port, User and
  // Pass.
  Params()->ReadIni()->WriteIni();
  EXPECT_EQ(ReadFile(), "[srv]\nListen=127.0.0.1\nHost=\nPort=0\nUser=\nPass=\n");
}

TEST_F(ParamsSrvTest, OperatorKeysAreOptionalAndNeverWritten) {
  // Non-numeric StopSeconds reads as absent, and blank paths read as empty.
  WriteFile("[srv]\nStopSeconds=abc\nAccessLog=  \nMetricsPath=\n");
  auto p = Params()->ReadIni();
  EXPECT_EQ(p->StopSeconds(), std::nullopt);
  EXPECT_EQ(p->AccessLog(), "");
  EXPECT_EQ(p->MetricsPath(), "");

  WriteFile("[srv]\nStopSeconds=0\nAccessLog=/var/log/b.log\nMetricsPath=/metrics\n");
  p->ReadIni();
  EXPECT_EQ(p->StopSeconds(), 0);  // 0 is a value: cancel at once
  EXPECT_EQ(p->AccessLog(), "/var/log/b.log");
  EXPECT_EQ(p->MetricsPath(), "/metrics");
  p->WriteIni();
  EXPECT_EQ(ReadFile(),
            "[srv]\nStopSeconds=0\nAccessLog=/var/log/b.log\nMetricsPath=/metrics\nHost=\nPort=0\nUser=\nPass=\n");
  // A relative log file lies beside the settings file, as the server's working folder may be any.
  WriteFile("[srv]\nAccessLog=logs/access.log\n");
  // The relative path is joined to the settings file's folder, not the working folder.
  EXPECT_EQ(p->ReadIni()->AccessLog(), (fs::path(path_).parent_path() / "logs/access.log").string());
}

// Settings named on the command line (an installed server) or in the user's configuration
// folder (an installed client) take the place of the program's folder for every section.
TEST_F(ParamsSrvTest, SettingsFileElsewhereHoldsDefaultNameAndNamedFiles) {
  const fs::path folder = fs::temp_directory_path() / ("params_srv_elsewhere_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string chosen = (folder / "chosen.ini").string();
  // While a settings file is set, the default name maps to that file, and other names resolve
  // inside its folder. Setting "" goes back to the program's folder.
  SetSettingsFile(chosen);
  auto defaultName = TParamsSrv::New("srv");
  defaultName->User("carol")->WriteIni();
  TParamsSrv::New("srv")->setIniFile("other.ini")->Port(8080)->WriteIni();
  SetSettingsFile("");

  EXPECT_EQ(ini::IniFile(chosen).ReadString("srv", "User", "?"), "carol");
  EXPECT_EQ(ini::IniFile((folder / "other.ini").string()).ReadInteger("srv", "Port", -1), 8080);
  std::string name;
  // After the reset, the settings path lies beside the program again.
  EXPECT_EQ(fs::path(SettingsFilePath(name)).parent_path(), fs::path(ProgramFilePath()).parent_path());
  fs::remove_all(folder);
}

TEST_F(ParamsSrvTest, AnswerFolderAndMaxResultBytesAreOptional) {
  struct Case {
    const char* keys;
    const char* folder;
    std::uint64_t maxBytes;
  };
  // MaxResultBytes is read as a trimmed unsigned 64-bit number. A negative value, a unit suffix or
  // a number too large for 64 bits gives 0, which means no limit. A blank AnswerFolder reads as
  // empty.
  const Case cases[] = {
      {"", "", 0},
      {"AnswerFolder=  \nMaxResultBytes=\n", "", 0},
      {"AnswerFolder=/var/tmp/answers\nMaxResultBytes= 10000000000 \n", "/var/tmp/answers", 10000000000u},
      {"MaxResultBytes=-5\n", "", 0},
      {"MaxResultBytes=12MB\n", "", 0},
      {"MaxResultBytes=99999999999999999999999\n", "", 0},  // beyond 64 bits: no limit, not a wrapped one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFile(std::string("[srv]\n") + c.keys);
    const TServerFileRules rules = ReadServerFileRules("srv", name_);
    EXPECT_EQ(rules.AnswerFolder, c.folder);
    EXPECT_EQ(rules.MaxResultBytes, c.maxBytes);
  }
}

TEST_F(ParamsSrvTest, UnreadableFileRaisesItsMessage) {
  // A folder in place of the settings file makes ReadIni fail, and the message must name the file.
  fs::create_directory(path_);
  try {
    Params()->ReadIni();
    FAIL() << "expected an error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(name_), std::string::npos) << e.what();
  }
  fs::remove(path_);
}

}  // namespace
}  // namespace bramble
