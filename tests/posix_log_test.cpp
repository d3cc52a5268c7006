/*
 * Checks where the door's log lines end up: in a file through PosixFileLog, in its fallback log
 * once the file is refused or a write fails, and through openLog in syslog or on standard error.
 * FileLogTest supplies a scratch directory, a log path and a MemoryLog that records what falls
 * back; DoorLogTest builds on it with a file that plays standard error. Child processes are used
 * where a test needs several writers, a process-wide limit or another user. The last test covers
 * the group hint added to permission errors.
 */
#include "platform/os/posix_log.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    path_ = dir_ + "/zeltar.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A file that does not exist reads as an empty string here, the same as an empty file.
  std::string contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // getline also returns a last line that has no LF, so tests that care about the final LF check
  // contents() as well.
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

const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

TEST_F(FileLogTest, AppendsTimestampedLinesToANewFileOrAfterWhatIsThere) {
  {
    PosixFileLog log(path_, fallback_);
    log.info("first");
    log.setNode("3");
    log.error("second\nline");
    EXPECT_TRUE(log.usingFile());
  }
  // umask can be read only by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640 & ~mask);

  // The temporary log is destroyed at the end of this statement. It is a new log on which setNode
  // was not called, so its line says node - although the earlier log ended as node 3.
  PosixFileLog(path_, fallback_).warning("third");

  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> got = lines(path_);
  ASSERT_EQ(got.size(), 3U) << contents(path_);
  const std::string ends[] = {" zeltar[" + pid + "] node - info: first",
                              " zeltar[" + pid + "] node 3 error: second\\x0aline",
                              " zeltar[" + pid + "] node - warning: third"};
  for (std::size_t i = 0; i < 3; ++i) {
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
  // The pipe is a starting gate: nothing is written to it, and the children block in read until
  // the last write end is closed.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own copy of the write end would hold the pipe open and never see its
      // end.
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(2);  // all start together at the close
      MemoryLog fallback;
      PosixFileLog log(path_, fallback);
      log.setNode(std::to_string(w));
      for (int i = 0; i < kLines; ++i) {
        log.info("writer " + std::to_string(w) + " line " + std::to_string(i) + " " + padding);
      }
      // _exit leaves without running destructors or the fixture's TearDown, which would remove the
      // directory the other processes still use. Status 3 tells the parent that a line went to the
      // fallback.
      _exit(fallback.events.empty() ? 0 : 3);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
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
    // next[w] is the line number expected from writer w. Lines of different writers may interleave
    // freely, but a lost, repeated or swapped line of one writer breaks its count.
    ASSERT_EQ(std::stoi(m[5]), next[static_cast<std::size_t>(w)]++) << text;
    ASSERT_EQ(m[6].str(), padding) << text;
  }
  for (int n : next) EXPECT_EQ(n, kLines);
}

TEST_F(FileLogTest, AFileThatCannotBeOpenedFallsBackOnceAndGoesOn) {
  const std::string missing = dir_ + "/no/such/dir/zeltar.log";
  PosixFileLog log(missing, fallback_);
  EXPECT_FALSE(log.usingFile());
  log.setNode("2");
  log.info("start: user JOHN");
  log.error("cannot open /dev/ttyS0: permission denied");
  using E = MemoryLog::Event;
  // The warning carries no node because the constructor logs it before setNode("2") is called; the
  // lines after it carry node 2.
  EXPECT_EQ(
      fallback_.events,
      (std::vector<E>{{Severity::Warning, "",
                       "log file " + missing + ": no such file or directory; logging here instead"},
                      {Severity::Info, "2", "start: user JOHN"},
                      {Severity::Error, "2", "cannot open /dev/ttyS0: permission denied"}}));
}

// A file that grows past the limit of its size, in a child of its own: the write fails.
TEST_F(FileLogTest, AFileThatCannotBeWrittenFallsBackOnceAndGoesOn) {
  std::ofstream(path_) << std::string(100, 'x');
  // RLIMIT_FSIZE counts for a whole process, and an ordinary process cannot raise a lowered hard
  // limit again, so the test lowers it in a child.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which the
    // log can then handle.
    signal(SIGXFSZ, SIG_IGN);
    // The file already holds 100 bytes, so opening it for appending works but not one more byte
    // fits.
    const rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    MemoryLog fallback;
    PosixFileLog log(path_, fallback);
    if (!log.usingFile()) _exit(3);
    log.info("one");
    log.info("two");
    const std::vector<std::string> want = {
        "log file " + path_ + ": file too large; logging here instead", "one", "two"};
    // "one", the line whose write failed, is expected in the fallback right after the notice, so
    // it is not lost. The notice comes once: "two" adds no second one.
    _exit(!log.usingFile() && fallback.texts() == want ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(contents(path_), std::string(100, 'x'));
}

// Only a regular file of the door's own user is the log: nothing is written to anything else,
// and the refusal says why.
TEST_F(FileLogTest, RefusesALinkAFifoAndAFileOfAnotherUser) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "someone's file\n";
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string why;
    bool needsRoot;
  } cases[] = {
      {"a planted symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0); },
       "a symbolic link is no log file", false},
      {"a link to a file not there yet",
       [&] { ASSERT_EQ(symlink((dir_ + "/made").c_str(), path_.c_str()), 0); },
       "a symbolic link is no log file", false},
      {"a FIFO with a reader", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); },
       "only a regular file can be the log", false},
      {"a file of nobody's",
       [&] {
         std::ofstream(path_) << "";
         ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
       },
       "the file belongs to user nobody, not to the door's user root", true},
      {"a file anyone may write, made by nobody",
       [&] {
         // The sticky, world-writable directory lets the child create a file there after it has
         // given up root.
         ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
         const pid_t pid = fork();
         ASSERT_GE(pid, 0);
         if (pid == 0) {
           // The group has to change first, because after setuid the process no longer has the
           // right to call setgid for another group.
           if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
           umask(0);
           const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
           _exit(fd >= 0 ? 0 : 3);
         }
         int status = 0;
         ASSERT_EQ(waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
       },
       "the file belongs to user nobody, not to the door's user root", true},
  };
  for (const Case& c : cases) {
    // Cases that give files away are left out without root, and the skip at the end of the test is
    // reported only after the other cases have run.
    if (c.needsRoot && !root) continue;
    // remove takes away the link itself and not its target, so the target file lasts through the
    // cases.
    std::filesystem::remove(path_);
    fallback_.events.clear();
    c.plant();
    int reader = -1;
    if (std::string(c.name) == "a FIFO with a reader") {
      // With a reader present, even a non-blocking open for writing would succeed, so the FIFO has
      // to be refused for its type. O_NONBLOCK lets this open return although there is no writer.
      reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    std::string heard;
    {
      PosixFileLog log(path_, fallback_, [&heard](const std::string& why) { heard = why; });
      EXPECT_FALSE(log.usingFile()) << c.name;
      log.info("not for this file");
    }
    EXPECT_EQ(heard, c.why) << c.name;
    EXPECT_EQ(fallback_.texts(), (std::vector<std::string>{
                                     "log file " + path_ + ": " + c.why + "; logging here instead",
                                     "not for this file"}))
        << c.name;
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << c.name;  // nothing came through
      close(reader);
    } else if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path_))) {
      EXPECT_EQ(std::filesystem::file_size(path_), 0U) << c.name;
    }
    EXPECT_EQ(contents(target), "someone's file\n") << c.name;
    // A log that followed the link to the name not there yet would have created this file.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/made")) << c.name;
  }
  if (!root) GTEST_SKIP() << "the files of another user need root";
}

TEST_F(FileLogTest, NeverWritesToATerminalOrTheStandardStreams) {
  PseudoTerminal pty;
  {
    PosixFileLog log(pty.slaveName, fallback_);
    EXPECT_FALSE(log.usingFile());
    log.info("not for the caller");
  }
  pollfd ready{pty.master, POLLIN, 0};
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
  // Descriptor 2 now refers to the same file as errFile, so the log has to recognise its own
  // stream behind an ordinary path.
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

// The door's log when its file is given up: syslog where its socket is, else standard error;
// standard error is told once, and only when it is free.
class DoorLogTest : public FileLogTest {
 protected:
  void SetUp() override {
    FileLogTest::SetUp();
    errPath_ = dir_ + "/stderr";
    // O_APPEND makes each write land at the current end. After a test cuts the file to 0 bytes,
    // the next line therefore starts at 0 and not behind a gap of zero bytes.
    errFd_ = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(errFd_, 0);
  }
  void TearDown() override {
    close(errFd_);
    FileLogTest::TearDown();
  }
  // A socket where syslog's would be.
  std::string syslogSocket() {
    // After the close below nobody receives on this name, so a test using it can judge only what
    // standard error shows.
    const std::string path = dir_ + "/dev-log";
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the name stays
    return path;
  }
  LogSetup setup(const std::string& file, const std::string& socketPath) const {
    LogSetup out;
    out.file = file;
    out.syslogSocket = socketPath;
    out.errorFd = errFd_;
    return out;
  }
  // Standard error's lines with the time stamp cut off.
  std::vector<std::string> errorLines() const {
    std::vector<std::string> out;
    for (const std::string& line : lines(errPath_)) {
      // A line such as "STAMP zeltar[7] node - info: x" becomes "zeltar[7] node - info: x".
      // Notices beginning with "zeltar: " have no stamp and stay whole.
      const std::size_t stamp = line.find(" zeltar[");
      out.push_back(line.starts_with("zeltar: ") || stamp == std::string::npos
                        ? line
                        : line.substr(stamp + 1));
    }
    return out;
  }
  std::string errPath_;
  int errFd_ = -1;
};

TEST_F(DoorLogTest, AFileGivenUpIsSaidOnceAndTheLogGoesToSyslogOrElseStandardError) {
  const std::string missing = dir_ + "/no/such/dir/zeltar.log";
  const std::string pid = "zeltar[" + std::to_string(getpid()) + "]";
  struct Case {
    const char* name;
    std::string file;
    bool syslog;
    std::vector<std::string> error;
  } cases[] = {
      {"a file that opens", path_, false, {}},
      {"a file given up, with syslog",
       missing,
       true,
       {"zeltar: log file " + missing +
        ": no such file or directory; the log goes to syslog instead"}},
      {"a file given up, without syslog",
       missing,
       false,
       {"zeltar: log file " + missing +
            ": no such file or directory; no syslog either (no socket " + dir_ +
            "/dev-log): the log goes to standard error",
        pid + " node - warning: log file " + missing +
            ": no such file or directory; logging here instead",
        pid + " node 9 info: start: user J\xc2\xa2RGEN", pid + " node 9 error: two\\x0alines"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ftruncate(errFd_, 0), 0);
    // A socket left by the case before would make syslog look present in a case that expects none.
    std::filesystem::remove(dir_ + "/dev-log");
    const std::string socketPath = c.syslog ? syslogSocket() : dir_ + "/dev-log";
    {
      const std::unique_ptr<Log> log = openLog(setup(c.file, socketPath));
      log->setNode("9");
      // Byte 0x9B is the cent sign in code page 437, which is C2 A2 in UTF-8.
      log->info("start: user " + cp437ForLog("J\x9bRGEN"));
      log->error("two\nlines");
    }
    EXPECT_EQ(errorLines(), c.error) << c.name;
  }
  // Only the first case writes to path_, one line for each of its two messages.
  EXPECT_EQ(lines(path_).size(), 2U);
}

TEST_F(DoorLogTest, StandardErrorThatIsNotFreeHearsNothingUntilItIs) {
  const std::string missing = dir_ + "/no/such/dir/zeltar.log";
  const std::string notice = "zeltar: log file " + missing +
                             ": no such file or directory; no syslog either (no socket " + dir_ +
                             "/dev-log): the log goes to standard error";
  const std::string pid = "zeltar[" + std::to_string(getpid()) + "]";
  bool free = false;
  {
    LogSetup s = setup(missing, dir_ + "/dev-log");
    s.errorIsFree = [&free] { return free; };
    const std::unique_ptr<Log> log = openLog(std::move(s));
    log->info("while the caller is on it");
    EXPECT_TRUE(errorLines().empty());
    free = true;
    log->info("once it is free");
  }
  // The notice is held back until standard error is free and then comes before the next line; the
  // message logged in the meantime does not appear.
  EXPECT_EQ(errorLines(),
            (std::vector<std::string>{notice, pid + " node - info: once it is free"}));

  // Free only once the log ends (the sysop's screen handed back): the notice still comes.
  ASSERT_EQ(ftruncate(errFd_, 0), 0);
  free = false;
  {
    LogSetup s = setup(missing, dir_ + "/dev-log");
    s.errorIsFree = [&free] { return free; };
    const std::unique_ptr<Log> log = openLog(std::move(s));
    log->info("on the screen");
    // The flag is set before the scope ends, so the log's destructor finds standard error free and
    // can still give the notice.
    free = true;
  }
  EXPECT_EQ(errorLines(), (std::vector<std::string>{notice}));
}

TEST(GroupTextTest, NamesTheOneGroupThatMayOpenADevice) {
  char pattern[] = "/tmp/zeltar_group_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string device = dir + "/ttyS0";
  std::ofstream(device) << "";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr || chown(device.c_str(), 0, dialout->gr_gid) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "needs a group dialout and the right to give a file to it (root)";
  }
  struct Case {
    mode_t mode;
    std::optional<std::string> group;
  } cases[] = {
      {0660, "dialout"},    {0664, "dialout"},    {0666, std::nullopt},
      {0640, std::nullopt}, {0600, std::nullopt}, {0620, std::nullopt},
  };
  // The hint needs a group that has both read and write while others lack the pair: 0664 still
  // names dialout because others may only read, 0666 names none because others may open the device
  // too, and with 0640 or 0620 the group has just half of what it needs.
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(groupThatMayOpen(device), c.group) << std::oct << c.mode;
  }
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  EXPECT_EQ(systemErrorText(EACCES, device),
            "permission denied (only group dialout may open " + device + ")");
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
