// The real binary under pseudo-terminals: one as the sysop's terminal, one as the caller's line.
#include <gtest/gtest.h>

#include "e2e/pty_harness.h"
#include "support/vt_screen.h"

namespace zeltar::e2e {
namespace {

using namespace std::chrono_literals;

// The terminal modes a shell leaves on a fresh pseudo-terminal, to compare after an exit.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

class DoorE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = console.slaveAttributes();
    line.slave();  // held open by the test, so the line stays while the door opens it
  }
  void writeFiles(std::map<int, std::string> drop, const std::string& bbs = "TEST BBS") {
    drop.emplace(1, "JOHN SMITH");
    drop.emplace(2, "0");
    drop.emplace(5, "30");
    drop.emplace(29, line.slavePath());
    files.write(bbs, drop);
  }
  void expectTerminalRestored() {
    EXPECT_TRUE(sameModes(console.slaveAttributes(), before)) << "sysop's terminal left changed";
  }

  Pty console;
  Pty line;
  DoorFiles files;
  termios before{};
};

const std::string kEsc = "\x1b[1;";
const std::string kGoodbye = "\r\n" + kEsc + "36;40mClosing the " + kEsc + "32;40mZELTAR" + kEsc +
                             "36;40m DOOR . . ." + kEsc + "35;40m Purrr !\r\n" + kEsc +
                             "33;40mReturning to " + kEsc + "31;40mTEST BBS" + kEsc + "33;40m." +
                             kEsc + "32;40m  Please wait while " + kEsc + "33;40mWildcat " + kEsc +
                             "32;40mreloads . . .\r\n\r\n";
const std::string kMore = "top? ";

// The sysop's screen as the door drew it, rebuilt from everything written to the terminal.
std::string screenRow(const std::string& output, int row) {
  testing::VtScreen vt;
  vt.write(output);
  EXPECT_TRUE(vt.errors().empty()) << vt.errors().front();
  std::string text;
  for (int c = 1; c <= 80; ++c) {
    const char32_t ch = vt.cell(row, c).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

// Reads the sysop's terminal until the row shows the text.
bool waitForRow(Pty& console, int row, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (screenRow(console.received(), row).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    console.pump(20ms);
  }
  return true;
}

TEST_F(DoorE2eTest, ColourCallerGetsFormFeedTitleMorePauseAndGoodbye) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  line.write("\r");
  EXPECT_EQ(door.wait(10s, &line), 0);
  const std::string& got = line.received();
  EXPECT_EQ(got.rfind("\f\r\n" + kEsc + "33;40m\r\n", 0), 0u);
  EXPECT_NE(got.find(kEsc + "35;40m" + std::string(29, ' ') + " < < TEST BBS > >\r\n"),
            std::string::npos);
  EXPECT_NE(got.find(kEsc + "32;40m" + std::string(30, ' ') + " < < ZELTAR > >\r\n"),
            std::string::npos);
  EXPECT_EQ(got.find("Want your ANSI"), std::string::npos);
  ASSERT_GE(got.size(), kGoodbye.size());
  EXPECT_EQ(got.substr(got.size() - kGoodbye.size()), kGoodbye);
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, ColourQuestionWithBellAndYesTurnsEscapesOn) {
  writeFiles({});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor("(Y/[N])? "));
  EXPECT_NE(line.received().find("\r\n\r\n\a\r\nWant your ANSI color turned on JOHN  (Y/[N])? "),
            std::string::npos);
  EXPECT_EQ(line.received().find(kEsc), std::string::npos);
  line.write("y\r");
  ASSERT_TRUE(line.waitFor(kMore));
  EXPECT_NE(line.received().find(kEsc + "32;40mA" + kEsc + "33;40mN" + kEsc + "31;40mS" + kEsc +
                                 "34;40mI" + kEsc + "36;40m COLOR" + kEsc + "32;40m ACTIVATED!"),
            std::string::npos);
  line.write("S\r");
  EXPECT_EQ(door.wait(10s, &line), 0);
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, StatusBarsStayOnRows24And25WhileTheConversationScrolls) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  // The title screen is longer than the 23 rows above the bars: its first lines scrolled away.
  ASSERT_TRUE(waitForRow(console, 23, "- More - [C]ontinue [S]top? "));
  const std::string& shown = console.received();
  EXPECT_EQ(screenRow(shown, 24).substr(0, 46),
            " JOHN SMITH" + std::string(20, ' ') + "ZELTAR - v1.13" + std::string(1, ' '));
  EXPECT_EQ(screenRow(shown, 24).substr(59, 6), "(2400)");
  EXPECT_EQ(screenRow(shown, 25).substr(0, 20), " [ALT-D]=Drop to DOS");
  EXPECT_EQ(screenRow(shown, 25).substr(62, 18), "[F2]=User's Stats ");
  line.write("\r");
  EXPECT_EQ(door.wait(10s, &line), 0);
}

TEST_F(DoorE2eTest, CallerHangingUpEndsWithTheCarrierScreen) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  line.closeMaster();
  EXPECT_EQ(door.wait(10s), 2);
  EXPECT_NE(screenRow(console.received(), 5).find("Carrier Dropped - Returning to TEST BBS"),
            std::string::npos);
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, NoMinutesLeftEndsWithTimeLimitExceeded) {
  writeFiles({{5, "0"}});
  DoorProcess door(console, {files.configPath()});
  EXPECT_EQ(door.wait(10s, &line), 3);
  EXPECT_EQ(line.received(), "\f\r\nTIME LIMIT EXCEEDED!\r");
  EXPECT_EQ(screenRow(console.received(), 2).substr(0, 20), "TIME LIMIT EXCEEDED!");
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, MissingConfigurationShowsTheErrorScreenWithTheArgumentAsReceived) {
  DoorProcess door(console, {"/no/such/dir/Door.CFG"});
  EXPECT_EQ(door.wait(10s), 1);
  EXPECT_EQ(screenRow(console.received(), 1).substr(0, 76),
            "/no/such/dir/Door.CFG file is missing or bad or could not find CALLINFO.BBS!");
  EXPECT_EQ(screenRow(console.received(), 12).substr(0, 25), "cause your door to crash.");
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, LocalSessionsNeverOpenTheLine) {
  const termios lineBefore = line.slaveAttributes();
  writeFiles({{28, "LOCAL"}});
  for (const std::string& arg : {files.configPath(), std::string("LOCAL")}) {
    console.received().clear();
    DoorProcess door(console, {arg});
    ASSERT_TRUE(console.waitFor("(Y/[N])?")) << arg;
    console.write("\r");
    ASSERT_TRUE(console.waitFor("top?")) << arg;
    console.write("\r");
    EXPECT_EQ(door.wait(10s, &line), 0) << arg;
    EXPECT_NE(console.received().find("Closing the"), std::string::npos);
  }
  EXPECT_TRUE(line.received().empty());
  EXPECT_TRUE(sameModes(line.slaveAttributes(), lineBefore)) << "the line was set up";
  expectTerminalRestored();
}

}  // namespace
}  // namespace zeltar::e2e
