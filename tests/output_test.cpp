#include "support/colours.h"
#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

using OutputTest = DoorTest;

TEST_F(OutputTest, LineGoesOutWithPrefixTextCrLf) {
  remoteSession();
  s.pendingPrefix = "\a";
  s.pendingText = "HELLO";
  door.say();
  EXPECT_EQ(fp.line.sent, "\aHELLO\r\n");
  EXPECT_EQ(row(1).substr(0, 5), "HELLO");
  EXPECT_EQ(fp.console.cursorRow(), 2);
  EXPECT_EQ(fp.console.cursorCol(), 1);
  EXPECT_TRUE(s.pendingText.empty());
  EXPECT_TRUE(s.pendingPrefix.empty());
  EXPECT_FALSE(s.sameLine);
}

TEST_F(OutputTest, OpenLineSendsPrefixAndTextOnly) {
  remoteSession();
  s.pendingText = "AB";
  s.sameLine = true;
  door.say();
  s.pendingText = "CD";
  door.say();
  EXPECT_EQ(fp.line.sent, "ABCD\r\n");
  EXPECT_EQ(row(1).substr(0, 4), "ABCD");
}

TEST_F(OutputTest, EmptyOpenLineShowsNothingButStillChecks) {
  remoteSession();
  s.sameLine = true;
  s.shownMinutes = "stale";
  fp.line.hasCarrier = false;
  EXPECT_EQ(expectExit([&] { door.say(); }), ExitStatus::CarrierLost);
  // The minutes refresh ran before the carrier check ended the door.
  EXPECT_EQ(s.shownMinutes, numberToText(door.minutesLeft()));
}

TEST_F(OutputTest, MinutesRefreshRedrawsTheBarAndRestoresCursorAndYellow) {
  remoteSession();
  s.pendingText = "abc";
  door.useRed();
  const int col = fp.console.cursorCol();
  fp.clock.advanceSeconds(60);  // one minute fewer
  s.pendingText = "def";
  door.say();
  EXPECT_EQ(row(24).substr(75, 4), " 59 ");
  EXPECT_EQ(fp.console.cell(24, 76).bg, kLightBackground);
  EXPECT_EQ(fp.console.cell(24, 77).fg, 0);
  // "def" follows "abc" on row 1 in yellow, whatever colour was chosen before.
  EXPECT_EQ(row(1).substr(0, 6), "abcdef");
  EXPECT_EQ(fp.console.cell(1, col).fg, 14);
  EXPECT_EQ(fp.console.cell(1, 1).fg, 12);
  EXPECT_EQ(fp.console.scrollTop(), 1);
  EXPECT_EQ(fp.console.scrollBottom(), 23);
  EXPECT_TRUE(fp.console.cursorVisible());
  EXPECT_EQ(s.shownMinutes, " 59");
  // The caller's colour is not touched by the refresh.
  EXPECT_EQ(fp.line.sent, "abcdef\r\n");
}

// The figure keeps to columns 75 to 80, five digits included: the bar stays on row 24 and the
// conversation in place.
TEST_F(OutputTest, MinutesRefreshOfFiveDigitsEndsAtColumn80AndScrollsNothing) {
  remoteSession();
  door.clearWithStatusBars();
  const std::string barStart = row(24).substr(0, 74);
  const std::string lowerBar = row(25);
  door.sayLine("FIRST");
  door.sayLine("SECOND");
  struct Step {
    const char* dropMinutes;  // a new limit, or none: a minute passes
    const char* bar;          // columns 75 to 80
    const char* shown;
  } steps[] = {
      {"32767", " 32766", " 32766"},
      {"1001", "  1000", " 1000"},
      {nullptr, "  999 ", " 999"},  // no digit of 1000 left behind in column 80
      {"10001", " 10000", " 10000"},
      {nullptr, "  9999", " 9999"},  // nor the blank of 10000 in column 76
      {"32767", " 32766", " 32766"},
  };
  int line = 3;
  for (const Step& step : steps) {
    if (step.dropMinutes != nullptr) {
      s.caller.minutes = textToNumber(step.dropMinutes);
      door.startTimeLimit();
    } else {
      fp.clock.advanceSeconds(60);
    }
    door.sayLine("LINE " + std::to_string(line));
    EXPECT_EQ(row(24).substr(0, 74), barStart) << step.shown;
    EXPECT_EQ(row(24).substr(74), step.bar);
    EXPECT_EQ(row(25), lowerBar);
    EXPECT_EQ(s.shownMinutes, step.shown);
    EXPECT_EQ(row(1).substr(0, 6), "FIRST ");
    EXPECT_EQ(row(2).substr(0, 7), "SECOND ");
    EXPECT_EQ(row(line).substr(0, 7), "LINE " + std::to_string(line) + " ");
    EXPECT_EQ(fp.console.cursorRow(), line + 1);
    EXPECT_EQ(fp.console.scrollBottom(), 23);
    ++line;
  }
  EXPECT_TRUE(fp.console.takeScrolls().empty());
}

TEST_F(OutputTest, NoticeEndsWithCrOnlyAndLeavesPendingFields) {
  remoteSession(true);
  s.pendingText = "waiting";
  s.pendingPrefix = "\a";
  s.sameLine = true;
  door.sayNotice("NOTICE");
  EXPECT_EQ(fp.line.sent, "NOTICE\r");
  EXPECT_EQ(s.pendingText, "waiting");
  EXPECT_EQ(s.pendingPrefix, "\a");
  EXPECT_TRUE(s.sameLine);
  EXPECT_EQ(row(1).substr(0, 6), "NOTICE");
  EXPECT_EQ(fp.console.cursorRow(), 2);
}

TEST_F(OutputTest, LocalSessionKeepsThePrefixAndSendsNothing) {
  localSession();
  s.pendingPrefix = "\a";
  s.pendingText = "LOCAL LINE";
  door.say();
  EXPECT_EQ(s.pendingPrefix, "\a");
  EXPECT_EQ(fp.line.opens, 0);
  EXPECT_EQ(row(1).substr(0, 10), "LOCAL LINE");
}

TEST_F(OutputTest, TimeOverShowsAndSendsTheLineFirst) {
  remoteSession();
  s.endTime = door.secondsOfDay() - 1;
  s.pendingText = "LAST";
  EXPECT_EQ(expectExit([&] { door.say(); }), ExitStatus::TimeOver);
  EXPECT_EQ(fp.line.sent, "LAST\r\nTIME LIMIT EXCEEDED!\r");
  // The refresh of that last line shows -1 on the bar.
  EXPECT_EQ(s.shownMinutes, "-1");
  EXPECT_FALSE(fp.line.open);
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

// What the game shows through: open lines, coloured pieces, a line of pieces and a bell.
TEST_F(OutputTest, OutputOperationsBuildLinesFromPieces) {
  remoteSession(true);
  door.prefixBell();
  door.sayOpen("AB");
  door.showIn(&Door::useRed, "C");
  door.sayOpenIn(&Door::useGreen, "D");
  const Door::Piece pieces[] = {{"E", &Door::useBlue}, {"F", &Door::useWhite}};
  door.sayPieces(pieces);
  door.sayPieces(pieces, true);
  door.sayLine("G");
  EXPECT_EQ(fp.line.sent, "\aAB" + kRed + "C" + kGreen + "D" + kBlue + "E" + kWhite + "F\r\n" +
                              kBlue + "E" + kWhite + "FG\r\n");
  EXPECT_EQ(row(1).substr(0, 7), "ABCDEF ");
  EXPECT_EQ(row(2).substr(0, 4), "EFG ");
  const int colours[] = {7, 7, 12, 10, 9, 15};
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(fp.console.cell(1, c).fg, colours[c - 1]) << c;
  EXPECT_TRUE(s.pendingText.empty());
  EXPECT_TRUE(s.pendingPrefix.empty());
  EXPECT_FALSE(s.sameLine);
}

// The sysop's screen is brought up to date once per step: where the door waits for input,
// before it sleeps and as it exits, not after every line.
TEST_F(OutputTest, FramesEndWhereTheDoorWaitsSleepsOrExits) {
  struct CountingView : ConsoleView {
    int refreshes = 0;
    void refresh(Console&) override { ++refreshes; }
  } view;
  fp.console.setView(&view);
  remoteSession();
  for (int i = 0; i < 5; ++i) door.sayLine("LINE");
  EXPECT_EQ(view.refreshes, 0);
  int waits = 0;
  fp.waiter.onWait = [&] {
    EXPECT_EQ(view.refreshes, ++waits);  // the frame came first
    fp.keys.type(waits < 3 ? "x" : "\r");
  };
  door.ask("Q? ");
  EXPECT_EQ(waits, 3);
  fp.clock.onSleep = [&] { EXPECT_EQ(view.refreshes, 4); };
  door.sayLine("PAUSE");
  door.waitTicks(18);
  door.sayLine("BYE");
  EXPECT_EQ(expectExit([&] { door.closeAndExit(ExitStatus::Normal); }), ExitStatus::Normal);
  EXPECT_EQ(view.refreshes, 5);
  fp.console.setView(nullptr);
}

}  // namespace
}  // namespace zeltar::testing
