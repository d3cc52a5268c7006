// The sysop's shell (Alt-D) on the real binary, however it ends and whatever $SHELL says.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

bool looksRaw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
}

class ShellE2eTest : public DoorE2eTest {
 protected:
  void TearDown() override { std::remove(script().c_str()); }
  std::string script() const { return files.dir() + "/shell.sh"; }
  std::string writeScript(const std::string& body) {
    std::ofstream(script()) << "#!/bin/sh\n" << body;
    chmod(script().c_str(), 0755);
    return script();
  }
  // A LOCAL session at the colour question, then Alt-D.
  std::unique_ptr<DoorProcess> dropToShell(const Launch& launch) {
    auto door = std::make_unique<DoorProcess>(console, launch);
    EXPECT_TRUE(console.waitFor("(Y/[N])?"));
    console.write(kAltD);
    return door;
  }
  // The pid the shell prints when asked for it; -1 when it never comes.
  pid_t shellPid() {
    console.write("echo PID-$$-\r");
    const std::regex pidShown("PID-([0-9]+)-");
    std::smatch match;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!std::regex_search(console.received(), match, pidShown) &&
           std::chrono::steady_clock::now() < end) {
      console.pump(20ms);
    }
    return match.empty() ? -1 : std::stoi(match[1]);
  }
  // Back from the shell: the door redrew its screen and answers the sysop's keys.
  void expectDoorBack(DoorProcess& door, const std::string& what) {
    EXPECT_TRUE(waitForScreen(console, "Sysop has returned from DOS")) << what;
    EXPECT_TRUE(looksRaw(console.slaveAttributes())) << what;
    console.write(kF10);
    EXPECT_EQ(door.wait(10s), 5) << what;
    expectTerminalRestored();
  }
};

// A job-control shell takes the terminal's foreground; killed, it cannot give it back.
TEST_F(ShellE2eTest, AShellKilledWhileItRunsLeavesTheDoorWithItsTerminal) {
  writeScript("exec /bin/bash --norc --noprofile --noediting -i\n");
  for (int sig : {SIGKILL, SIGHUP}) {
    const std::string what = "signal " + std::to_string(sig);
    console.received().clear();
    Launch launch;
    launch.args = {"LOCAL"};
    launch.env = {{"SHELL", script()}, {"PS1", "SHELL-READY$ "}};
    std::unique_ptr<DoorProcess> door = dropToShell(launch);
    ASSERT_TRUE(console.waitFor("SHELL-READY$ ")) << what;
    const pid_t shown = shellPid();
    ASSERT_GT(shown, 0) << what;
    kill(shown, sig);
    expectDoorBack(*door, what);
  }
}

// A signal to leave while the shell runs ends the shell's group (SIGHUP, then SIGKILL for one
// that ignores it) and the session, with the terminal back as it was.
TEST_F(ShellE2eTest, ASignalToLeaveEndsTheShellAndTheSession) {
  struct Case {
    std::string what;
    std::string shell;
    int sig;
  };
  const std::vector<Case> cases = {
      {"bash, SIGTERM", "exec /bin/bash --norc --noprofile --noediting -i\n", SIGTERM},
      {"bash, SIGHUP", "exec /bin/bash --norc --noprofile --noediting -i\n", SIGHUP},
      {"deaf to SIGHUP, SIGTERM",
       "trap '' HUP TERM\necho SHELL-READY$ PID-$$-\nwhile :; do sleep 1; done\n", SIGTERM},
      {"a command deaf to SIGHUP outlives the shell, SIGTERM",
       "(trap '' HUP; exec sleep 1000) &\necho SHELL-READY$ PID-$!-\nwait\n", SIGTERM},
  };
  for (const Case& c : cases) {
    console.received().clear();
    writeScript(c.shell);
    Launch launch;
    launch.args = {"LOCAL"};
    launch.env = {{"SHELL", script()}, {"PS1", "SHELL-READY$ "}};
    std::unique_ptr<DoorProcess> door = dropToShell(launch);
    ASSERT_TRUE(console.waitFor("SHELL-READY$ ")) << c.what;
    const pid_t shown = shellPid();
    ASSERT_GT(shown, 0) << c.what;
    ASSERT_EQ(kill(door->pid(), c.sig), 0);
    EXPECT_EQ(door->wait(10s), 7) << c.what;
    const std::vector<ProcessInfo> left = processes();
    EXPECT_FALSE(
        std::any_of(left.begin(), left.end(),
                    [shown](const ProcessInfo& p) { return p.pid == shown && p.state != 'Z'; }))
        << c.what << ": it outlived the door";
    expectTerminalRestored();
  }
}

TEST_F(ShellE2eTest, ASHELLThatCannotBeRunGivesWayToBinShAndSaysSo) {
  for (const std::string shell : {"/no/such/shell", "bash"}) {
    console.received().clear();
    Launch launch;
    launch.args = {"LOCAL"};
    launch.env = {{"SHELL", shell}};
    std::unique_ptr<DoorProcess> door = dropToShell(launch);
    ASSERT_TRUE(console.waitFor("running /bin/sh instead.")) << shell;
    EXPECT_NE(console.received().find("zeltar: $SHELL (" + shell + ")"), std::string::npos);
    console.write("echo RAN-$((6*7))\r");
    EXPECT_TRUE(console.waitFor("RAN-42")) << shell;
    console.write("exit\r");
    expectDoorBack(*door, shell);
  }
}

// A shell that writes over every row: back from it, the sysop's screen shows the door's alone,
// its bars included, and the caller's was cleared and told.
TEST_F(ShellE2eTest, BackFromTheShellBothScreensAreRedrawn) {
  writeScript("i=1; while [ $i -le 25 ]; do printf '\\033[%d;1HSCRIBBLE' $i; i=$((i+1)); done\n");
  writeFiles({{6, "COLOR"}});
  Launch launch;
  launch.args = {files.configPath()};
  launch.env = {{"SHELL", script()}};
  DoorProcess door(console, launch);
  ASSERT_TRUE(line.waitFor(kMore));
  console.write(kAltD);
  ASSERT_TRUE(line.waitFor("Sysop has returned from DOS, You may now resume...\r\n \r\n"));
  ASSERT_TRUE(waitForScreen(console, "Sysop has returned from DOS"));
  EXPECT_NE(console.received().find("SCRIBBLE"), std::string::npos) << "the shell never ran";
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(screenRow(console.received(), r).find("SCRIBBLE"), std::string::npos) << "row " << r;
  }
  EXPECT_EQ(screenRow(console.received(), 24).substr(1, 10), "JOHN SMITH");
  const std::string& sent = line.received();
  EXPECT_NE(sent.find('\f', sent.find("Sysop has dropped to DOS")), std::string::npos)
      << "the caller's screen was not cleared";
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
}

TEST_F(ShellE2eTest, TheShellGetsNoDescriptorButTheTerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  writeScript(
      "[ -e /proc/$$/fd/7 ] && echo FD7 OPEN || echo FD7 CLOSED\n"
      "[ -e /proc/$$/fd/2 ] && echo FD2 OPEN\n");
  Launch launch;
  launch.args = {"LOCAL"};
  launch.env = {{"SHELL", script()}};
  launch.pass = {{pipeFds[1], 7}};  // as a BBS passes its own handle on the line
  std::unique_ptr<DoorProcess> door = dropToShell(launch);
  ::close(pipeFds[1]);
  EXPECT_TRUE(console.waitFor("FD2 OPEN"));
  EXPECT_NE(console.received().find("FD7 CLOSED"), std::string::npos);
  expectDoorBack(*door, "descriptors");
  ::close(pipeFds[0]);
}

}  // namespace
}  // namespace zeltar::e2e
