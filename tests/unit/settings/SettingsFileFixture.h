#pragma once
// A settings file of the test's own beside the test program (named after the test and the
// process), removed before and after the test, so tests may run side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/ProgramPath.h"

namespace bramble {

class SettingsFileTest : public ::testing::Test {
 protected:
  explicit SettingsFileTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    name_ = prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(::getpid()) + ".ini";
    path_ = (std::filesystem::path(ProgramFilePath()).parent_path() / name_).string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void WriteFile(const std::string& text) { std::ofstream(path_) << text; }
  std::string ReadFile() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string prefix_;
  std::string name_;  // file name, for setIniFile
  std::string path_;  // full path
};

}  // namespace bramble
