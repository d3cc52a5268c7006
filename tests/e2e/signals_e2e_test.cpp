// Signals on the real binary: whatever ends or stops the door leaves the sysop's terminal as it
// was, and a parent's signal mask cannot make it deaf.
#include <signal.h>

#include <fstream>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

const std::string kColourQuestion = "(Y/[N])?";
// The sanitizers' own handlers would turn a crash signal into an exit status.
const std::map<std::string, std::string> kPlainCrashes = {
    {"ASAN_OPTIONS",
     "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"}};

bool looksRaw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
}

// What a shell expects of the screen it gets back, as everything written to it left it.
void expectScreenHandedBack(const std::string& output, const std::string& what) {
  testing::VtScreen vt;
  vt.write(output);
  EXPECT_TRUE(vt.autoWrap()) << what;
  EXPECT_TRUE(vt.wholeScreenScrolls()) << what;
  EXPECT_TRUE(vt.cursorVisible()) << what;
  EXPECT_TRUE(vt.defaultColours()) << what;
}

// The process whose parent is the given one; -1 when there is none.
pid_t childOf(pid_t parent) {
  pid_t found = -1;
  for (const ProcessInfo& p : processes()) {
    if (p.ppid == parent) found = p.pid;
  }
  return found;
}

class SignalsE2eTest : public DoorE2eTest {};

TEST_F(SignalsE2eTest, ASignalThatEndsTheDoorHandsTheTerminalBackFirst) {
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGRTMIN,
                  SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP}) {
    const std::string what = "signal " + std::to_string(sig);
    console.received().clear();
    DoorProcess door(console, {"LOCAL"}, kPlainCrashes);
    ASSERT_TRUE(console.waitFor(kColourQuestion)) << what;
    kill(door.pid(), sig);
    EXPECT_EQ(door.wait(10s), 128 + sig) << what;
    EXPECT_TRUE(sameModes(console.slaveAttributes(), before)) << what;
    expectScreenHandedBack(console.received(), what);
  }
}

TEST_F(SignalsE2eTest, SignalsTheParentBlockedOrIgnoredStillEndTheDoor) {
  const std::vector<int> leaving = {SIGHUP, SIGTERM, SIGINT};
  for (bool blocked : {true, false}) {
    for (int sig : leaving) {
      const std::string what =
          (blocked ? "blocked " : "ignored ") + std::string("signal ") + std::to_string(sig);
      console.received().clear();
      Launch launch;
      launch.args = {"LOCAL"};
      (blocked ? launch.blocked : launch.ignored) = leaving;
      DoorProcess door(console, launch);
      ASSERT_TRUE(console.waitFor(kColourQuestion)) << what;
      kill(door.pid(), sig);
      EXPECT_EQ(door.wait(5s), 7) << what;
      EXPECT_TRUE(sameModes(console.slaveAttributes(), before)) << what;
      expectScreenHandedBack(console.received(), what);
    }
  }
}

// The sysop starts the door from a job-control shell, which stops it (SIGTSTP) and brings it
// back with fg (SIGCONT).
TEST_F(SignalsE2eTest, StoppedFromItsShellAndBroughtBackTheDoorIsRawAndRedrawn) {
  Launch launch;
  launch.program = "/bin/bash";
  launch.args = {"--norc", "--noprofile", "--noediting", "-i"};
  launch.env = {{"PS1", "READY$ "}};
  DoorProcess shell(console, launch);
  ASSERT_TRUE(console.waitFor("READY$ "));
  console.write(doorBinary() + " LOCAL\r");
  ASSERT_TRUE(waitForScreen(console, kColourQuestion));
  const pid_t door = childOf(shell.pid());
  ASSERT_GT(door, 0);

  std::string shown = console.received();
  console.received().clear();
  kill(door, SIGTSTP);
  ASSERT_TRUE(console.waitFor("Stopped"));
  ASSERT_TRUE(console.waitFor("READY$ ", 5s));
  expectScreenHandedBack(shown + console.received(), "stopped");

  console.received().clear();
  console.write("fg\r");
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Drop to DOS")) << "the screen drawn whole";
  EXPECT_TRUE(waitForScreen(console, "Want your ANSI color turned on Sysop"));
  EXPECT_TRUE(looksRaw(console.slaveAttributes()));
  console.received().clear();
  console.write(kF10);
  EXPECT_TRUE(console.waitFor("READY$ ", 10s));
  console.write("echo STATUS-$?\r");
  EXPECT_TRUE(console.waitFor("STATUS-5"));
  console.write("exit\r");
  EXPECT_TRUE(shell.wait(10s).has_value());
}

// A door no job-control shell looks after (a session leader, as under a BBS) cannot be stopped:
// it goes on, raw, with its screen drawn again.
TEST_F(SignalsE2eTest, AStopThatCannotHappenLeavesTheDoorRunning) {
  DoorProcess door(console, {"LOCAL"});
  ASSERT_TRUE(console.waitFor(kColourQuestion));
  console.received().clear();
  kill(door.pid(), SIGTSTP);
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Drop to DOS"));
  EXPECT_TRUE(looksRaw(console.slaveAttributes()));
  console.write(kF10);
  EXPECT_EQ(door.wait(10s), 5);
  expectTerminalRestored();
}

}  // namespace
}  // namespace zeltar::e2e
