// The sysop's terminal on the real binary around the door's ends and its shell: the status bars
// never scroll while it runs, and go with it, leaving the cursor on a fresh line below its text.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

const std::string kF10 = "\x1b[21~";
const std::string kAltD =
    "\x1b"
    "d";
const std::string kColourQuestion = "(Y/[N])?";

class LeavingE2eTest : public DoorE2eTest {};

TEST_F(LeavingE2eTest, EveryKindOfExitLeavesNoBarsAndTheCursorBelowTheText) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // empty: a remote caller, by the configuration's path
    std::string minutes;
    // Once the colour question is on the screen; none: the door ends by itself.
    std::function<void(DoorProcess&, Pty&)> act;
    int status;
  };
  const Case cases[] = {
      {"sysop return", {"LOCAL"}, "30", [&](DoorProcess&, Pty&) { console.write(kF10); }, 5},
      {"SIGTERM", {"LOCAL"}, "30", [](DoorProcess& d, Pty&) { kill(d.pid(), SIGTERM); }, 7},
      {"SIGTERM, remote", {}, "30", [](DoorProcess& d, Pty&) { kill(d.pid(), SIGTERM); }, 7},
      {"carrier lost", {}, "30", [](DoorProcess&, Pty& caller) { caller.closeMaster(); }, 2},
      {"time over", {}, "0", nullptr, 3},
      {"bad configuration", {"/no/such/zeltar.cfg"}, "30", nullptr, 1},
  };
  for (const Case& c : cases) {
    console.received().clear();
    Pty caller;
    caller.slave();
    files.write("TEST BBS",
                {{1, "JOHN SMITH"}, {2, "0"}, {5, c.minutes}, {29, caller.slavePath()}});
    DoorProcess door(console,
                     c.args.empty() ? std::vector<std::string>{files.configPath()} : c.args);
    if (c.act) {
      ASSERT_TRUE(waitForScreen(console, "Want your ANSI color turned on")) << c.name;
      c.act(door, caller);
    }
    EXPECT_EQ(door.wait(10s, &caller), c.status) << c.name;
    expectLeftCleanly(console.received(), c.name);
    expectTerminalRestored();
  }
}

TEST_F(LeavingE2eTest, TheBarsStayOnTheLastTwoRowsWithAThousandMinutesOrMore) {
  for (const char* minutes : {"1001", "32767"}) {
    console.received().clear();
    Pty caller;
    caller.slave();
    files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, minutes}, {29, caller.slavePath()}});
    DoorProcess door(console, {files.configPath()});
    ASSERT_TRUE(caller.waitFor(kColourQuestion)) << minutes;
    ASSERT_TRUE(waitForScreen(console, "Want your ANSI color turned on")) << minutes;
    EXPECT_EQ(screenRow(console.received(), 24).substr(0, 11), " JOHN SMITH") << minutes;
    EXPECT_EQ(screenRow(console.received(), 25).substr(0, 20), " [ALT-D]=Drop to DOS") << minutes;
    EXPECT_EQ(screenRow(console.received(), 23).find("JOHN SMITH"), std::string::npos) << minutes;
    console.write(kF10);
    EXPECT_EQ(door.wait(10s, &caller), 5) << minutes;
  }
}

// The shell starts on a screen of its own below the door's banner, and the door draws its
// screen whole again when the shell ends.
TEST_F(LeavingE2eTest, TheShellStartsOnACleanScreenAndTheDoorsIsRedrawnAfter) {
  const std::string script = files.dir() + "/shell.sh";
  std::ofstream(script) << "#!/bin/sh\necho SHELL-UP\nread answer\n";
  chmod(script.c_str(), 0755);
  DoorProcess door(console, {"LOCAL"}, {{"SHELL", script}});
  ASSERT_TRUE(console.waitFor(kColourQuestion));
  console.write(kAltD);
  ASSERT_TRUE(console.waitFor("SHELL-UP\r\n"));
  const std::string shown = console.received();
  EXPECT_NE(screenRow(shown, 1).find("Type EXIT to return to ZELTAR"), std::string::npos);
  EXPECT_EQ(screenRow(shown, 2).substr(0, 9), "SHELL-UP ") << [&] {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += screenRow(shown, row) + "|\n";
    return all;
  }();
  for (int row = 3; row <= 25; ++row) {
    EXPECT_EQ(screenRow(shown, row), std::string(80, ' ')) << "row " << row;
  }
  console.received().clear();
  console.write("\r");
  EXPECT_TRUE(waitForScreen(console, "Sysop has returned from DOS"));
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Drop to DOS"));
  console.write(kF10);
  EXPECT_EQ(door.wait(10s), 5);
  std::remove(script.c_str());
  expectTerminalRestored();
}

}  // namespace
}  // namespace zeltar::e2e
