/*
 * Checks how PosixTextFiles splits a file into lines and when it refuses one. The fixture makes a
 * scratch directory, its write helper puts exact bytes there, and readLines reads them back under
 * a line limit; a refusal comes as PlatformFailure, whose text the tests compare through the
 * refusal helper. The last test feeds the same bytes to the real reader and to FakeFiles and
 * expects the same outcome from both.
 */
#include "platform/os/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/fakes.h"

namespace zeltar {
namespace {

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zeltar_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode and the temporary stream matter: the bytes land unchanged, and the stream is
  // flushed and closed at the end of the statement, before a caller reads the path. A second write
  // under the same name replaces the first.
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
    // The limit of 100 exceeds the line count of these cases, so only the splitting decides. In
    // inner_cr, "a\rb\r\r\n" loses just the one CR that touches the LF and gives "a\rb\r", while
    // "c\r" at the end has no LF after it and keeps its CR.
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
    // LF is left out because it would split the line; CR stays, since byte 14 follows it and not
    // an LF.
    if (b != '\n') all += static_cast<char>(b);
  }
  // A line longer than one read buffer as well.
  std::string longLine(20000, '\xB0');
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

// The reason a file is refused, as the failure tells it.
std::string refusal(PosixTextFiles& files, const std::string& path, std::size_t maxLines = 35) {
  try {
    files.readLines(path, maxLines);
  } catch (const PlatformFailure& failure) {
    return failure.what();
  }
  // Reached when readLines threw nothing, so a file that is wrongly accepted shows up as a text no
  // refusal has.
  return "read";
}

TEST_F(TextFilesTest, OnlyARegularFileIsReadAndOpeningNoneWaits) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for one
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "a FIFO, not a regular file"},
      {"/dev/zero", "a character device, not a regular file"},
      {"/dev/urandom", "a character device, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {dir_, "a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string why = refusal(files_, c.path);
    EXPECT_EQ(why, "cannot read " + c.path + ": " + c.reason);
  }
}

TEST_F(TextFilesTest, LinesAndWhatIsReadOfAFileAreBounded) {
  const std::size_t longest = PosixTextFiles::kMaxLineBytes;
  const std::string fits(longest, 'x');
  // The CR before the LF does not count: 32768 bytes plus CR LF still fit, while one byte more,
  // the y below, is refused.
  EXPECT_EQ(files_.readLines(write("fits", fits + "\r\nend"), 2),
            (std::vector<std::string>{fits, "end"}));
  EXPECT_EQ(refusal(files_, write("long", "ok\n" + fits + "y\r\n")),
            "cannot read " + dir_ + "/long: line 2 is longer than 32768 bytes");
  EXPECT_EQ(refusal(files_, write("long_last", fits + "yz")),
            "cannot read " + dir_ + "/long_last: line 1 is longer than 32768 bytes");

  // A gigabyte of nothing, as a drop file left half written would be: refused at once.
  const std::string sparse = dir_ + "/sparse";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1L << 30), 0);
  ::close(fd);
  EXPECT_EQ(refusal(files_, sparse),
            "cannot read " + sparse + ": line 1 is longer than 32768 bytes");

  // Short lines past the file's bound before the wanted ones are in; what follows them is
  // never read.
  const std::string line(2000, 'z');
  std::string many;
  for (int i = 0; i < 35; ++i) many += line + "\r\n";
  EXPECT_EQ(refusal(files_, write("many", many)),
            "cannot read " + dir_ + "/many: more than 65536 bytes before line 33 ends");
  EXPECT_EQ(
      files_.readLines(write("head", "1\n2\n3\n4\n5\n" + std::string(1 << 20, 'q')), 5).size(), 5U);
}

// Start-up tests read through the fake: it must refuse what the real reader refuses.
TEST_F(TextFilesTest, TheFakeReaderKeepsTheSameBounds) {
  const std::string fits(PosixTextFiles::kMaxLineBytes, 'x');
  const std::string line(2000, 'z');
  std::string many;
  for (int i = 0; i < 35; ++i) many += line + "\r\n";
  for (const std::string& bytes : {fits + "\r\nend", fits + "\r", fits + "yz", fits + "y\r\n",
                                   "ok\n" + fits + "y\n", many, many.substr(0, 32 * 2002)}) {
    testing::FakeFiles fake;
    fake.files["f"] = bytes;
    const std::string path = write("f", bytes);
    for (std::size_t maxLines : {std::size_t{5}, std::size_t{35}}) {
      // An empty optional stands for a refusal, which keeps it apart from a file read as no lines.
      std::optional<std::vector<std::string>> real;
      std::optional<std::vector<std::string>> faked;
      try {
        real = files_.readLines(path, maxLines);
      } catch (const PlatformFailure&) {
      }
      try {
        faked = fake.readLines("f", maxLines);
      } catch (const PlatformFailure&) {
      }
      EXPECT_EQ(real.has_value(), faked.has_value()) << bytes.size() << " bytes, " << maxLines;
      EXPECT_TRUE(real == faked) << bytes.size() << " bytes, " << maxLines;
    }
  }
}

}  // namespace
}  // namespace zeltar
