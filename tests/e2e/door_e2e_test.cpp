// The real binary under pseudo-terminals: one as the sysop's terminal, one as the caller's line.
#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

// Drop item 6 set to COLOR settles colour beforehand, so the session goes straight to the title
// with escapes on and the colour question must not appear.
TEST_F(DoorE2eTest, ColourCallerGetsFormFeedTitleMorePauseAndGoodbye) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
  const std::string& got = line.received();
  // Searching backwards from position 0 can match only at the very start, so nothing may reach the
  // caller before the form feed.
  EXPECT_EQ(got.rfind("\f\r\n" + kEsc + "33;40m\r\n", 0), 0u);
  // Both headings share one centre: 29 blanks plus half of 17 characters, and below 30 plus half
  // of 15, both give 37.5.
  EXPECT_NE(got.find(kEsc + "35;40m" + std::string(29, ' ') + " < < TEST BBS > >\r\n"),
            std::string::npos);
  EXPECT_NE(got.find(kEsc + "32;40m" + std::string(30, ' ') + " < < ZELTAR > >\r\n"),
            std::string::npos);
  EXPECT_EQ(got.find("Want your ANSI"), std::string::npos);
  // Stops the test on a short transcript; otherwise the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(got.size(), kGoodbye.size());
  EXPECT_EQ(got.substr(got.size() - kGoodbye.size()), kGoodbye);
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, ColourQuestionWithBellAndYesTurnsEscapesOn) {
  // Without item 6 the door has to ask; the fixture still fills in the name, the minutes and the
  // line.
  writeFiles({});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor("(Y/[N])? "));
  EXPECT_NE(line.received().find("\r\n\r\n\a\r\nWant your ANSI color turned on JOHN  (Y/[N])? "),
            std::string::npos);
  // Colour stays off until the caller answers, so even the question itself goes out plain.
  EXPECT_EQ(line.received().find(kEsc), std::string::npos);
  line.write("y\r");
  ASSERT_TRUE(line.waitFor(kMore));
  EXPECT_NE(line.received().find(kEsc + "32;40mA" + kEsc + "33;40mN" + kEsc + "31;40mS" + kEsc +
                                 "34;40mI" + kEsc + "36;40m COLOR" + kEsc + "32;40m ACTIVATED!"),
            std::string::npos);
  line.write("S\r");
  surrenderAndLeave(line);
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
  // The 46 columns are 11 for the name with its leading blank, 20 blanks, 14 for the title and one
  // more blank.
  EXPECT_EQ(screenRow(shown, 24).substr(0, 46),
            " JOHN SMITH" + std::string(20, ' ') + "ZELTAR - v1.13" + std::string(1, ' '));
  EXPECT_EQ(screenRow(shown, 24).substr(59, 6), "(2400)");
  EXPECT_EQ(screenRow(shown, 25).substr(0, 20), " [ALT-D]=Drop to DOS");
  // Offsets count from 0, so 62 plus 18 characters ends exactly at column 80.
  EXPECT_EQ(screenRow(shown, 25).substr(62, 18), "[F2]=User's Stats ");
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
}

TEST_F(DoorE2eTest, CallerHangingUpEndsWithTheCarrierScreen) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  // Closing the master end is the hang-up: the door's side of the pty loses its peer while the
  // door waits at the pause.
  line.closeMaster();
  EXPECT_EQ(door.wait(10s), 2);
  EXPECT_NE(screenRow(console.received(), 5).find("Carrier Dropped - Returning to TEST BBS"),
            std::string::npos);
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, NoMinutesLeftEndsWithTimeLimitExceeded) {
  // The fixture's emplace keeps an entry already given, so this 0 stands instead of the default
  // 30.
  writeFiles({{5, "0"}});
  DoorProcess door(console, {files.configPath()});
  EXPECT_EQ(door.wait(10s, &line), 3);
  // Comparing the whole transcript also proves that no colour question or title was sent first.
  EXPECT_EQ(line.received(), "\f\r\nTIME LIMIT EXCEEDED!\r");
  EXPECT_EQ(screenRow(console.received(), 2).substr(0, 20), "TIME LIMIT EXCEEDED!");
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, MissingConfigurationShowsTheErrorScreenWithTheArgumentAsReceived) {
  DoorProcess door(console, {"/no/such/dir/Door.CFG"});
  EXPECT_EQ(door.wait(10s), 1);
  // The path's 21 characters and the message's 55 make 76; the mixed case must survive unchanged.
  EXPECT_EQ(screenRow(console.received(), 1).substr(0, 76),
            "/no/such/dir/Door.CFG file is missing or bad or could not find CALLINFO.BBS!");
  EXPECT_EQ(screenRow(console.received(), 12).substr(0, 25), "cause your door to crash.");
  expectTerminalRestored();
}

TEST_F(DoorE2eTest, LocalSessionsNeverOpenTheLine) {
  const termios lineBefore = line.slaveAttributes();
  writeFiles({{28, "LOCAL"}});
  // Local play is reached both ways: through item 28 of the drop file and through the bare
  // argument.
  for (const std::string& arg : {files.configPath(), std::string("LOCAL")}) {
    // The screen is rebuilt from everything received, so leftovers of the first run could satisfy
    // the second run's waits.
    console.received().clear();
    DoorProcess door(console, {arg});
    // What the sysop's terminal shows, however the view drew it; all of it on a failure.
    const std::pair<const char*, const char*> steps[] = {
        {"(Y/[N])?", "\r"}, {"top?", "\r"}, {kOrders, "9\r"}, {"WANT ANOTHER GAME", "N\r"}};
    for (const auto& [prompt, answer] : steps) {
      ASSERT_TRUE(waitForScreen(console, prompt)) << arg;
      console.write(answer);
    }
    EXPECT_EQ(door.wait(10s, &line), 0) << arg;
    EXPECT_TRUE(waitForScreen(console, "Closing the")) << arg;
  }
  // The line's buffer is not cleared between the runs, so this covers both.
  EXPECT_TRUE(line.received().empty());
  EXPECT_TRUE(sameModes(line.slaveAttributes(), lineBefore)) << "the line was set up";
  expectTerminalRestored();
}

}  // namespace
}  // namespace zeltar::e2e
