/*
 * Exercises the file log against real files, pipes, a terminal and several processes, with an
 * in-memory log as its fallback. A log opens its path when constructed and appends one stamped
 * line per message; if opening or writing fails, it reports the reason once to the fallback and
 * sends that message and the later ones there. The tests therefore look at two places, the bytes
 * in the file and the events in the fallback. The last test stands apart and checks how a
 * permission error names the group that may open a device.
 */
#include "platform/posix_log.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/memory_log.h"
#include "support/pseudo_terminal.h"

namespace zeltar {
namespace {

using testing::MemoryLog;
using testing::PseudoTerminal;

class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zeltar_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Only the path is set here; the file does not exist until a test or the log creates it.
    path_ = dir_ + "/zeltar.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // getline gives the same result whether or not the last line ends in LF, so tests that care
  // check the last byte of contents() as well.
  std::vector<std::string> lines(const std::string& path) const {
    std::vector<std::string> out;
    std::istringstream in(contents(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string dir_;
  std::string path_;
  MemoryLog fallback_;
};

// Date, the letter T, time and a numeric offset such as +01:00; a bare Z for UTC would not match.
const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

TEST_F(FileLogTest, AppendsTimestampedLinesToANewFileOrAfterWhatIsThere) {
  {
    PosixFileLog log(path_, fallback_);
    log.info("first");
    log.setNode("3");
    // The LF inside the message must come out as the four characters \x0a, or one message would
    // take two lines of the file.
    log.error("second\nline");
    EXPECT_TRUE(log.usingFile());
  }
  // umask can only be read by setting it, so it is set to 0 and put back at once. The expected
  // mode depends on it: 0640 stays 0640 under 022 but becomes 0600 under 077.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640 & ~mask);

  // A second log on the same path must append to the two lines already there. Its node is "-"
  // again, because the node set before belonged to the first object.
  PosixFileLog(path_, fallback_).warning("third");

  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> got = lines(path_);
  ASSERT_EQ(got.size(), 3U) << contents(path_);
  const std::string ends[] = {" zeltar[" + pid + "] node - info: first",
                              " zeltar[" + pid + "] node 3 error: second\\x0aline",
                              " zeltar[" + pid + "] node - warning: third"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The stamp holds no blank, so the first one separates it from the part whose text is known
    // exactly.
    const std::size_t blank = got[i].find(' ');
    EXPECT_TRUE(std::regex_match(got[i].substr(0, blank), kStamp)) << got[i];
    EXPECT_EQ(got[i].substr(blank), ends[i]);
  }
  EXPECT_EQ(contents(path_).back(), '\n');
  EXPECT_TRUE(fallback_.events.empty());
}

// Doors on many nodes append to one file at once: each line must arrive whole, in its
// writer's order.
TEST_F(FileLogTest, ManyWritersAtOnceNeverMixWithinALine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 400;
  const std::string padding(150, 'x');
  int start[2];
  // The pipe is a starting gate. Nothing is ever written to it; a child's read returns 0 only when
  // every copy of the write end is closed, which is why each child closes its own copy and the
  // parent closes the last one after forking them all.
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(2);  // all start together at the close
      MemoryLog fallback;
      PosixFileLog log(path_, fallback);
      log.setNode(std::to_string(w));
      for (int i = 0; i < kLines; ++i) {
        log.info("writer " + std::to_string(w) + " line " + std::to_string(i) + " " + padding);
      }
      // _exit ends the child without running the rest of the test or TearDown, which would delete
      // the shared directory. Status 3 tells the parent that some line went to the fallback, 2
      // that the gate failed.
      _exit(fallback.events.empty() ? 0 : 3);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  // All writers must have ended before the file is read, or the count of 3200 lines could come up
  // short.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string all = contents(path_);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
  const std::vector<std::string> got = lines(path_);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kWriters * kLines));
  const std::regex line(R"((\S+) zeltar\[(\d+)\] node (\d+) info: writer (\d+) line (\d+) (x*))");
  // The next line number expected from each writer. Lines of different writers may interleave
  // freely, but each writer's own must run 0, 1, 2 and so on to 399.
  std::vector<int> next(kWriters, 0);
  for (const std::string& text : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    ASSERT_TRUE(std::regex_match(m[1].str(), kStamp)) << text;
    const int w = std::stoi(m[4]);
    ASSERT_GE(w, 0);
    ASSERT_LT(w, kWriters);
    ASSERT_EQ(std::stoi(m[2]), pids[static_cast<std::size_t>(w)]) << text;
    ASSERT_EQ(std::stoi(m[3]), w) << text;
    ASSERT_EQ(std::stoi(m[5]), next[static_cast<std::size_t>(w)]++) << text;
    ASSERT_EQ(m[6].str(), padding) << text;
  }
  for (int n : next) EXPECT_EQ(n, kLines);
}

// The warning carries an empty node because it is raised in the constructor, before setNode. The
// later messages reach the fallback with node 2 and their own severity.
TEST_F(FileLogTest, AFileThatCannotBeOpenedFallsBackOnceAndGoesOn) {
  const std::string missing = dir_ + "/no/such/dir/zeltar.log";
  PosixFileLog log(missing, fallback_);
  EXPECT_FALSE(log.usingFile());
  log.setNode("2");
  log.info("start: user JOHN");
  log.error("cannot open /dev/ttyS0: permission denied");
  using E = MemoryLog::Event;
  EXPECT_EQ(
      fallback_.events,
      (std::vector<E>{{Severity::Warning, "",
                       "log file " + missing + ": no such file or directory; logging here instead"},
                      {Severity::Info, "2", "start: user JOHN"},
                      {Severity::Error, "2", "cannot open /dev/ttyS0: permission denied"}}));
}

// /dev/full can be opened but fails each write for lack of space, so the log counts as using its
// file until the first message. That message is not lost: it follows the warning into the
// fallback, and "two" brings no second warning.
TEST_F(FileLogTest, AFileThatCannotBeWrittenFallsBackOnceAndGoesOn) {
  PosixFileLog log("/dev/full", fallback_);
  EXPECT_TRUE(log.usingFile());
  log.info("one");
  EXPECT_FALSE(log.usingFile());
  log.info("two");
  EXPECT_EQ(
      fallback_.texts(),
      (std::vector<std::string>{"log file /dev/full: no space left on device; logging here instead",
                                "one", "two"}));
}

TEST_F(FileLogTest, APipeGetsEachLineWholeAndAVanishedReaderIsAWriteError) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  {
    // No reader yet: the log gives up at once instead of waiting for one.
    PosixFileLog log(path_, fallback_);
    EXPECT_FALSE(log.usingFile());
    ASSERT_EQ(fallback_.texts().size(), 1U);
    EXPECT_EQ(fallback_.texts()[0],
              "log file " + path_ + ": no such device or address; logging here instead");
  }
  fallback_.events.clear();

  // A non-blocking open for reading succeeds without a writer. It must come before the log is
  // built, which needs a reader to be there.
  const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PosixFileLog log(path_, fallback_);
  ASSERT_TRUE(log.usingFile());
  for (const char* text : {"alpha", "beta"}) {
    log.info(text);
    char buffer[512];
    // A single read must return the complete line, so a line written in several pieces could fail
    // here.
    const ssize_t n = read(reader, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const std::string got(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(got.substr(got.find(" zeltar[")),
              " zeltar[" + std::to_string(getpid()) + "] node - info: " + text + "\n");
  }
  close(reader);

  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // With the default action, writing to a pipe without a reader would kill the test process;
  // ignored, the signal leaves the write to fail with EPIPE, which is the "broken pipe" in the
  // warning.
  sigaction(SIGPIPE, &ignore, &previous);  // as the door has it
  log.info("gamma");
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_FALSE(log.usingFile());
  EXPECT_EQ(fallback_.texts(),
            (std::vector<std::string>{"log file " + path_ + ": broken pipe; logging here instead",
                                      "gamma"}));
}

TEST_F(FileLogTest, NeverWritesToATerminalOrTheStandardStreams) {
  PseudoTerminal pty;
  {
    PosixFileLog log(pty.slaveName, fallback_);
    EXPECT_FALSE(log.usingFile());
    log.info("not for the caller");
  }
  pollfd ready{pty.master, POLLIN, 0};
  // Waits 50 ms for output on the master side; 0 means that none came.
  EXPECT_EQ(poll(&ready, 1, 50), 0);  // nothing reached the terminal
  ASSERT_EQ(fallback_.texts().size(), 2U);
  EXPECT_EQ(fallback_.texts()[0],
            "log file " + pty.slaveName + ": a terminal is no log file; logging here instead");

  // stderr on a file for a moment, named by a path of its own.
  fallback_.events.clear();
  const std::string errFile = dir_ + "/stderr";
  const int saved = dup(2);
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  // From here descriptor 2 and errFile are the same file, though the log is given only a path. The
  // original stream is kept in saved and put back before the results are checked.
  ASSERT_EQ(dup2(err, 2), 2);
  close(err);
  {
    PosixFileLog log(errFile, fallback_);
    log.info("not for stderr");
  }
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(contents(errFile), "");
  EXPECT_EQ(fallback_.texts(),
            (std::vector<std::string>{"log file " + errFile +
                                          ": the door's own input, output or error stream is no "
                                          "log file; logging here instead",
                                      "not for stderr"}));
}

TEST(GroupTextTest, NamesTheOneGroupThatMayOpenADevice) {
  char pattern[] = "/tmp/zeltar_group_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string device = dir + "/ttyS0";
  std::ofstream(device) << "";
  const group* dialout = getgrnam("dialout");
  // Giving a file to root and another group needs privileges, so an ordinary run skips the test.
  // There is no fixture here, hence the directory is removed by hand on both ways out.
  if (dialout == nullptr || chown(device.c_str(), 0, dialout->gr_gid) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "needs a group dialout and the right to give a file to it (root)";
  }
  // A group is named only if it may both read and write while others may not do both. 0664 still
  // names dialout, since others can only read; 0666 names none, since everyone may open it; 0640
  // and 0620 each leave the group without one of the two rights.
  struct Case {
    mode_t mode;
    std::optional<std::string> group;
  } cases[] = {
      {0660, "dialout"},    {0664, "dialout"},    {0666, std::nullopt},
      {0640, std::nullopt}, {0600, std::nullopt}, {0620, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(groupThatMayOpen(device), c.group) << std::oct << c.mode;
  }
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  EXPECT_EQ(systemErrorText(EACCES, device),
            "permission denied (only group dialout may open " + device + ")");
  // Only a permission error gets the hint about the group, even though the device still has mode
  // 0660.
  EXPECT_EQ(systemErrorText(EBUSY, device), "device or resource busy");

  // A group without a name is given by its number.
  gid_t unnamed = 54321;
  while (getgrgid(unnamed) != nullptr) ++unnamed;
  ASSERT_EQ(chown(device.c_str(), 0, unnamed), 0);
  EXPECT_EQ(groupThatMayOpen(device), std::to_string(unnamed));

  EXPECT_EQ(groupThatMayOpen(dir + "/missing"), std::nullopt);
  EXPECT_EQ(systemErrorText(EACCES, dir + "/missing"), "permission denied");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeltar
