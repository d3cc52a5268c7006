// The log on the real binary: a mistake in how the door is set up ends it as a bad
// configuration, and the --log file names the file, its line or the device and what is wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

class LogE2eTest : public DoorE2eTest {
 protected:
  void TearDown() override {
    for (const std::string& path : {logPath(), plainFile()}) std::remove(path.c_str());
  }
  std::string logPath() const { return files.dir() + "/zeltar.log"; }
  std::string plainFile() const { return files.dir() + "/plain"; }
  // The line of the log that holds the text; empty when none does.
  static std::string lineWith(const std::string& log, const std::string& text) {
    std::istringstream lines(log);
    for (std::string one; std::getline(lines, one);) {
      if (one.find(text) != std::string::npos) return one;
    }
    return "";
  }
  std::string readLog() const {
    std::ifstream in(logPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(LogE2eTest, EachMistakeInTheSetUpIsABadConfigurationTheLogExplains) {
  std::ofstream(plainFile()) << "not a terminal\n";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;  // after --log FILE; empty: the configuration's path
    std::string logged;
  };
  const std::string cfg = files.configPath();
  const std::string drop = files.dropPath();
  const Case cases[] = {
      {"a bad speed",
       [&] {
         files.write("TEST BBS", {{29, line.slavePath()}}, "19300");
       },
       {},
       "line 5 of " + cfg + ": \"19300\" is no speed a serial line runs at"},
      {"line 29 names no port",
       [&] {
         writeFiles({{29, "LPT1"}});
       },
       {},
       "line 29 of " + drop + " names no serial port"},
      {"a device that is missing",
       [&] {
         writeFiles({{29, "/dev/ttyZELTAR9"}});
       },
       {},
       "cannot open the line /dev/ttyZELTAR9: no such file or directory"},
      {"a device that is not a terminal",
       [&] {
         writeFiles({{29, plainFile()}});
       },
       {},
       plainFile() + " is not a terminal"},
      {"an empty drop file",
       [&] {
         writeFiles({});
         std::ofstream(drop, std::ios::trunc);
       },
       {},
       drop + " is empty"},
      {"a drop file that is a directory",
       [&] {
         writeFiles({});
         std::remove(drop.c_str());
         mkdir(drop.c_str(), 0700);
       },
       {},
       "cannot read " + drop + ": a directory"},
      {"a short configuration",
       [&] { std::ofstream(cfg, std::ios::trunc) << "TEST BBS\r\nJane\r\n"; },
       {},
       cfg + " has fewer than five lines"},
      {"a switch the line does not take",
       [&] { writeFiles({}); },
       {"--telnet", cfg},
       "telnet needs a socket line"},
      {"an unknown switch", [] {}, {"--bogus"}, "bad command line: unknown switch --bogus"},
  };
  for (const Case& c : cases) {
    std::remove(logPath().c_str());
    rmdir(drop.c_str());
    c.prepare();
    std::vector<std::string> args = {"--log", logPath()};
    if (c.args.empty()) args.push_back(cfg);
    args.insert(args.end(), c.args.begin(), c.args.end());
    DoorProcess door(console, args);
    EXPECT_EQ(door.wait(10s, &line), 1) << c.name;
    const std::string log = readLog();
    EXPECT_NE(lineWith(log, c.logged).find(" error: "), std::string::npos) << c.name << "\n" << log;
    if (c.args != std::vector<std::string>{"--bogus"}) {
      EXPECT_NE(log.find("end: bad configuration (status 1)"), std::string::npos) << c.name;
    }
    expectTerminalRestored();
  }
  rmdir(drop.c_str());
}

// A door started as a user who is not in the group that owns the line, as a BBS's own user
// often is at first.
TEST_F(LogE2eTest, ALineTheUserMayNotOpenIsNamedWithTheGroupThatMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the door as another user";
  writeFiles({});
  std::ofstream(logPath()) << "";
  ASSERT_EQ(chown(logPath().c_str(), 65534, 65534), 0);  // the door's user's own file
  ASSERT_EQ(chmod(files.dir().c_str(), 0755), 0);
  ASSERT_EQ(chown(line.slavePath().c_str(), 0, 20), 0);  // root:dialout, as Debian has it
  ASSERT_EQ(chmod(line.slavePath().c_str(), 0660), 0);
  Launch launch;
  launch.program = "/usr/bin/setpriv";
  launch.args = {"--reuid=65534", "--regid=65534", "--clear-groups",  doorBinary(),
                 "--log",         logPath(),       files.configPath()};
  DoorProcess door(console, launch);
  EXPECT_EQ(door.wait(10s, &line), 1);
  const std::string log = readLog();
  EXPECT_NE(log.find("cannot open the line " + line.slavePath() +
                     ": permission denied (only group dialout may open " + line.slavePath() + ")"),
            std::string::npos)
      << log;
}

// A log file the door refuses or cannot open is said once on standard error, with why; with no
// syslog to fall back on (none here unless /dev/log is a socket) the log itself goes there, its
// lines naming the node -N gave although the start failed.
TEST_F(LogE2eTest, ALogFileRefusedOrNotOpenedIsSaidOnStandardError) {
  struct stat devLog {};
  const bool syslog = stat("/dev/log", &devLog) == 0 && S_ISSOCK(devLog.st_mode);
  const std::string target = files.dir() + "/someone's";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string log;
    std::string why;
  } cases[] = {
      {"a planted symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), logPath().c_str()), 0); },
       logPath(), "a symbolic link is no log file"},
      {"a file of another user",
       [&] {
         std::ofstream(logPath()) << "";
         ASSERT_EQ(chown(logPath().c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(logPath().c_str(), 0666), 0);
       },
       logPath(),
       "the file belongs to user nobody, not to the door's user " +
           std::string(geteuid() == 0 ? "root" : "")},
      {"a folder that is not there", [] {}, files.dir() + "/no/zeltar.log",
       "no such file or directory"},
  };
  for (const Case& c : cases) {
    if (geteuid() != 0 && std::string(c.name) == "a file of another user") continue;
    std::remove(logPath().c_str());
    std::ofstream(target) << "kept\n";
    c.plant();
    writeFiles({});
    std::remove(files.dropPath().c_str());
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    Launch launch;
    launch.args = {"-N", "9", "--log", c.log, files.configPath()};
    launch.pass = {{err[1], 2}};
    DoorProcess door(console, launch);
    ::close(err[1]);
    EXPECT_EQ(door.wait(10s, &line), 1) << c.name;
    Peer stderrOfTheDoor(err[0]);
    while (stderrOfTheDoor.pump(1s)) {
    }
    const std::string said = stderrOfTheDoor.received();
    const std::string notice =
        "zeltar: log file " + c.log + ": " + c.why +
        (syslog ? "; the log goes to syslog instead\n"
                : "; no syslog either (no socket /dev/log): the log goes to standard error\n");
    EXPECT_EQ(said.find(notice), 0U) << c.name << "\n" << said;
    EXPECT_EQ(said.find("zeltar: log file", 1), std::string::npos) << c.name << "\n" << said;
    if (!syslog) {
      EXPECT_NE(said.find("] node 9 error: bad configuration: cannot read " + files.dropPath()),
                std::string::npos)
          << c.name << "\n"
          << said;
      EXPECT_NE(said.find("] node 9 info: end: bad configuration (status 1)"), std::string::npos)
          << c.name << "\n"
          << said;
    }
    std::ifstream kept(target);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "kept\n") << c.name;
    struct stat info {};
    if (lstat(logPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_size, 0) << c.name;
    }
  }
  std::remove(target.c_str());
}

// The host's pseudo-terminal hung up before the door got to it.
TEST_F(LogE2eTest, ACallerGoneBeforeTheDoorCameIsACarrierLost) {
  Pty caller;
  const int fd = caller.slave();
  caller.closeMaster();
  writeFiles({});
  Launch launch;
  launch.args = {"--log", logPath(), "--stdio", files.configPath()};
  launch.pass = {{fd, 0}, {fd, 1}};
  DoorProcess door(console, launch);
  EXPECT_EQ(door.wait(10s), 2);
  EXPECT_NE(readLog().find("end: carrier lost (status 2)"), std::string::npos) << readLog();
}

// What a session leaves in the log: who played on which line from which drop file, and how it
// ended.
TEST_F(LogE2eTest, ASessionLogsItsStartAndItsEnd) {
  writeFiles({});
  DoorProcess door(console, {"--log", logPath(), "-N", "4", files.configPath()});
  ASSERT_TRUE(line.waitFor("(Y/[N])?"));
  line.closeMaster();
  EXPECT_EQ(door.wait(10s), 2);
  const std::string log = readLog();
  EXPECT_NE(log.find("node 4 info: start: user JOHN SMITH, line serial " + line.slavePath() +
                     " at 2400, drop file " + files.dropPath() + " (CALLINFO.BBS)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("node 4 info: end: carrier lost (status 2), 0 minutes used\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace zeltar::e2e
