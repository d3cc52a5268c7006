#include "platform/posix_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zeltar {
namespace {

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zeltar_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
  PosixTextFiles files_;
};

TEST_F(TextFilesTest, SplitsAtLfAndDropsTheCrBeforeIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"crlf", "JOHN DOE\r\n0\r\n\r\nCOM2\r\n", {"JOHN DOE", "0", "", "COM2"}},
      {"lf", "JOHN DOE\n0\n\nCOM2\n", {"JOHN DOE", "0", "", "COM2"}},
      {"no_final_lf", "one\r\ntwo", {"one", "two"}},
      {"empty", "", {}},
      {"only_lf", "\n", {""}},
      {"inner_cr", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_.readLines(write(c.name, c.bytes), 100), c.lines) << c.name;
  }
}

TEST_F(TextFilesTest, StopsAtMaxLines) {
  std::string path = write("five", "1\n2\n3\n4\n5\n");
  EXPECT_EQ(files_.readLines(path, 3), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(files_.readLines(path, 5).size(), 5U);
  EXPECT_EQ(files_.readLines(path, 0).size(), 0U);
  EXPECT_EQ(files_.readLines(write("partial", "1\n2"), 1), (std::vector<std::string>{"1"}));
}

TEST_F(TextFilesTest, KeepsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n') all += static_cast<char>(b);
  }
  // A line longer than one read buffer as well.
  std::string longLine(100000, '\xB0');
  std::vector<std::string> lines = files_.readLines(write("bytes", all + "\n" + longLine), 10);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], all);
  EXPECT_EQ(lines[1], longLine);
}

TEST_F(TextFilesTest, MissingFileOrDirectoryFails) {
  EXPECT_THROW(files_.readLines(dir_ + "/CALLINFO.BBS", 35), PlatformFailure);
  EXPECT_THROW(files_.readLines(dir_, 35), PlatformFailure);
  EXPECT_THROW(files_.readLines("", 35), PlatformFailure);
}

}  // namespace
}  // namespace zeltar
