// The sysop's terminal on the real binary around the door's ends and its shell: the status bars
// never scroll while it runs, and go with it, leaving the cursor on a fresh line below its text.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

// The tests wait for these raw bytes before acting: on the caller's line in a remote session, on
// the console in a LOCAL one.
const std::string kColourQuestion = "(Y/[N])?";

class LeavingE2eTest : public DoorE2eTest {};

TEST_F(LeavingE2eTest, EveryKindOfExitLeavesNoBarsAndTheCursorBelowTheText) {
  // A case with a null act ends unaided, so its minutes or args must bring about the exit. For
  // example, "time over" gives the caller "0" minutes and expects status 3.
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
    // The cases share one console. Without this, the wait below could match the previous case's
    // question, and the exit check would judge two runs together.
    console.received().clear();
    Pty caller;
    caller.slave();
    files.write("TEST BBS",
                {{1, "JOHN SMITH"}, {2, "0"}, {5, c.minutes}, {29, caller.slavePath()}});
    DoorProcess door(console,
                     c.args.empty() ? std::vector<std::string>{files.configPath()} : c.args);
    if (c.act) {
      // The key, signal or hang-up must reach a door that is already in its session; sent earlier,
      // it would test the start-up instead.
      ASSERT_TRUE(waitForScreen(console, "Want your ANSI color turned on")) << c.name;
      c.act(door, caller);
    }
    EXPECT_EQ(door.wait(10s, &caller), c.status) << c.name;
    expectLeftCleanly(console.received(), c.name);
    expectTerminalRestored();
  }
}

TEST_F(LeavingE2eTest, TheBarsStayOnTheLastTwoRowsWithAThousandMinutesOrMore) {
  // Four and five digits: a longer number widens the bar, and text running past the last column of
  // row 25 would scroll the screen.
  for (const char* minutes : {"1001", "32767"}) {
    console.received().clear();
    Pty caller;
    caller.slave();
    files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, minutes}, {29, caller.slavePath()}});
    DoorProcess door(console, {files.configPath()});
    ASSERT_TRUE(caller.waitFor(kColourQuestion)) << minutes;
    // The caller's line and the console are separate ptys, so the question arriving on one doesn't
    // show that the other has it yet.
    ASSERT_TRUE(waitForScreen(console, "Want your ANSI color turned on")) << minutes;
    EXPECT_EQ(screenRow(console.received(), 24).substr(0, 11), " JOHN SMITH") << minutes;
    EXPECT_EQ(screenRow(console.received(), 25).substr(0, 20), " [ALT-D]=Drop to DOS") << minutes;
    // A scroll by one line would carry the name bar from row 24 up to here.
    EXPECT_EQ(screenRow(console.received(), 23).find("JOHN SMITH"), std::string::npos) << minutes;
    console.write(kF10);
    EXPECT_EQ(door.wait(10s, &caller), 5) << minutes;
  }
}

// The shell starts on a screen of its own below the door's banner, and the door draws its
// screen whole again when the shell ends.
TEST_F(LeavingE2eTest, TheShellStartsOnACleanScreenAndTheDoorsIsRedrawnAfter) {
  const std::string script = files.dir() + "/shell.sh";
  // The temporary stream closes the file at the end of the statement, before the script is run.
  // The script's read then holds the shell open until the test sends a line.
  std::ofstream(script) << "#!/bin/sh\necho SHELL-UP\nread answer\n";
  chmod(script.c_str(), 0755);
  DoorProcess door(console, {"LOCAL"}, {{"SHELL", script}});
  ASSERT_TRUE(console.waitFor(kColourQuestion));
  console.write(kAltD);
  // The script's echo ends its line with \n alone; the \r comes from the terminal's output
  // processing, so this also shows that the shell got a cooked terminal.
  ASSERT_TRUE(console.waitFor("SHELL-UP\r\n"));
  const std::string shown = console.received();
  EXPECT_NE(screenRow(shown, 1).find("Type EXIT to return to ZELTAR"), std::string::npos);
  // The ninth character is a blank, which catches older text left beside the marker. The lambda
  // dumps the 25 rows when the comparison fails.
  EXPECT_EQ(screenRow(shown, 2).substr(0, 9), "SHELL-UP ") << [&] {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += screenRow(shown, row) + "|\n";
    return all;
  }();
  for (int row = 3; row <= 25; ++row) {
    EXPECT_EQ(screenRow(shown, row), std::string(80, ' ')) << "row " << row;
  }
  // With the old bytes gone, the rows checked below are built from what arrives after the shell,
  // so a partial redraw would show up as missing text.
  console.received().clear();
  console.write("\r");
  EXPECT_TRUE(waitForScreen(console, "Sysop has returned from DOS"));
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Drop to DOS"));
  console.write(kF10);
  EXPECT_EQ(door.wait(10s), 5);
  std::remove(script.c_str());
  expectTerminalRestored();
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // Stepping on by one also counts overlapping matches: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LeavingE2eTest, ASmallTerminalIsToldOnceGetsWhatFitsAndIsDrawnWholeOnceItGrows) {
  const std::string logPath = files.dir() + "/zeltar.log";
  Launch launch;
  launch.args = {"--log", logPath, "LOCAL"};
  launch.rows = 20;
  launch.cols = 60;
  DoorProcess door(console, launch);
  // The notice gives columns before rows, the reverse of the order in which winsize takes them
  // below.
  const std::string notice = "the sysop's terminal is 60x20, smaller than the door's 80x25 screen";
  ASSERT_TRUE(console.waitFor(notice));
  ASSERT_TRUE(console.waitFor(kColourQuestion));
  const std::string small = console.received();
  EXPECT_LT(small.find(notice), small.find("\x1b[2J")) << "told before the door draws";
  // The rows are examined as 80x25 though the terminal is 60x20, so output outside the small
  // window is caught: rows 21 to 25 must be blank, and so must columns 61 to 80 of every row.
  for (int row = 1; row <= 25; ++row) {
    const std::string text = screenRow(small, row);
    if (row > 20) {
      EXPECT_EQ(text, std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(text.substr(60), std::string(20, ' ')) << "row " << row;
  }
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(ioctl(console.master(), TIOCSWINSZ, &size), 0);  // SIGWINCH for the door
  // No clearing is needed first: the loop above found row 25 blank, so the bar can only come from
  // a redraw after the resize.
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Drop to DOS"));
  EXPECT_TRUE(waitForScreen(console, "Want your ANSI color turned on Sysop"));
  // Shrinking a second time gives the door another occasion to repeat the notice, and the pump
  // leaves it time to do so before F10.
  size = {20, 60, 0, 0};
  ASSERT_EQ(ioctl(console.master(), TIOCSWINSZ, &size), 0);
  console.pump(200ms);
  console.write(kF10);
  EXPECT_EQ(door.wait(10s), 5);
  std::ifstream in(logPath);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(occurrences(log.str(), notice), 1) << log.str();
  // The console's bytes were kept since the start, so this count spans both small periods.
  EXPECT_EQ(occurrences(console.received(), notice), 1);
  std::remove(logPath.c_str());
  expectTerminalRestored();
}

// The status bar shows the caller's name as the drop file spells it, here with a CP437 o umlaut.
TEST_F(LeavingE2eTest, ATerminalWithoutUtf8GetsAsciiForThePcsGlyphs) {
  for (const std::string locale : {"C", "C.UTF-8"}) {
    console.received().clear();
    files.write("TEST BBS", {{1, "J\x94RG SMITH"}, {5, "30"}, {28, "LOCAL"}});
    DoorProcess door(console, {files.configPath()}, {{"LC_ALL", locale}});
    ASSERT_TRUE(waitForScreen(console, "Want your ANSI color turned on")) << locale;
    const std::string& got = console.received();
    if (locale == "C") {
      EXPECT_EQ(screenRow(got, 24).substr(0, 11), " JoRG SMITH");
      // Every byte sent is checked, not just the name, so any other glyph left unconverted fails
      // too.
      EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](char c) { return (c & 0x80) == 0; }));
    } else {
      // \xc3\xb6 is the same letter in UTF-8, two bytes for the single CP437 byte, looked for in
      // the raw output.
      EXPECT_NE(got.find("J\xc3\xb6RG SMITH"), std::string::npos);
    }
    console.write(kF10);
    EXPECT_EQ(door.wait(10s), 5) << locale;
  }
}

}  // namespace
}  // namespace zeltar::e2e
