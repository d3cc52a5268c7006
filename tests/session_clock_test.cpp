#include <algorithm>
#include <ostream>

#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

using SessionClockTest = DoorTest;

TEST_F(SessionClockTest, SecondsOfDayAndTheLimitHeldBackOneMinute) {
  fp.clock.set(13, 45, 30);
  // 13:45:30 is second 49530. Thirty minutes granted give an end at 49530 + 1740 = 51270, so 29
  // whole minutes show at once.
  EXPECT_EQ(door.secondsOfDay(), 13 * 3600 + 45 * 60 + 30);
  s.caller.minutes = 30;
  door.startTimeLimit();
  EXPECT_EQ(s.endTime, door.secondsOfDay() + 29 * 60);
  EXPECT_EQ(door.minutesLeft(), 29);
}

TEST_F(SessionClockTest, TimeTestIsStrict) {
  remoteSession();
  s.endTime = door.secondsOfDay();
  door.checkTimeLimit();  // equal: the session goes on
  fp.clock.advanceSeconds(1);
  EXPECT_EQ(expectExit([&] { door.checkTimeLimit(); }), ExitStatus::TimeOver);
  EXPECT_EQ(fp.line.sent, "TIME LIMIT EXCEEDED!\r");
}

TEST_F(SessionClockTest, WarningOnceWhileArmedWithTheMinutesLeft) {
  remoteSession();
  s.endTime = door.secondsOfDay() + 181;
  s.warnArmed = true;
  door.sayEmpty();
  EXPECT_EQ(fp.line.sent, "\r\n");  // 181 seconds left: not yet
  // Leaves 179 seconds, which the warning reports as 2 whole minutes, the fraction being dropped.
  fp.clock.advanceSeconds(2);
  fp.line.sent.clear();
  door.sayEmpty();
  EXPECT_EQ(fp.line.sent, "\r\n** YOU HAVE 2 MINUTES REMAINING!! **\r");
  // Showing the warning disarms it, so the next call sends just the line end although time is
  // still short.
  EXPECT_FALSE(s.warnArmed);
  fp.line.sent.clear();
  door.sayEmpty();
  EXPECT_EQ(fp.line.sent, "\r\n");
}

TEST_F(SessionClockTest, LimitAndMinutesHoldAcrossMidnight) {
  fp.clock.set(23, 50, 0);
  remoteSession();
  s.caller.minutes = 30;
  door.startTimeLimit();  // 29 minutes: ends at 00:19 the next day
  EXPECT_EQ(door.minutesLeft(), 29);
  // The limit was set at 85800 + 1740 = 87540. The time is now 87000 rather than 600, which leaves
  // 540 seconds, or 9 minutes.
  fp.clock.advanceSeconds(20 * 60);                     // 00:10
  EXPECT_EQ(door.secondsOfDay(), 24 * 3600 + 10 * 60);  // counts on past midnight
  EXPECT_EQ(door.minutesLeft(), 9);
  door.checkTimeLimit();
  // One second past the end, since reaching it exactly does not end the session.
  fp.clock.advanceSeconds(9 * 60 + 1);
  EXPECT_EQ(expectExit([&] { door.checkTimeLimit(); }), ExitStatus::TimeOver);
}

// Daylight saving time or an NTP step moves the wall clock alone: no door time follows it.
TEST_F(SessionClockTest, AStepOfTheWallClockMovesNeitherTheLimitNorItsWarning) {
  remoteSession();  // an hour left
  const float start = door.secondsOfDay();
  s.warnArmed = true;
  // The steps add up, as the wall clock is not put back between rounds.
  for (double step : {10 * 60.0, -3600.0, 23 * 3600.0}) {
    fp.clock.stepWallClock(step);
    EXPECT_EQ(door.secondsOfDay(), start) << step;
    EXPECT_EQ(door.minutesLeft(), 60) << step;
    fp.line.sent.clear();
    door.sayEmpty();  // checks the limit and the warning
    EXPECT_EQ(fp.line.sent, "\r\n") << step;
  }
  // 3421 of the 3600 seconds are gone, so 179 remain. The text is searched for, not compared
  // whole, because the last round's line end is still in the buffer.
  fp.clock.advanceSeconds(57 * 60 + 1);
  door.sayEmpty();
  EXPECT_NE(fp.line.sent.find("** YOU HAVE 2 MINUTES REMAINING!! **"), std::string::npos);
  fp.clock.advanceSeconds(3 * 60);
  EXPECT_EQ(expectExit([&] { door.checkTimeLimit(); }), ExitStatus::TimeOver);
}

struct CarrierCase {
  std::string bbs;
  // Counted from 1, hence the minus one where it indexes the row's text.
  int column;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CarrierCase.
void PrintTo(const CarrierCase& c, std::ostream* os) {
  *os << c.bbs.size() << " characters";
}

class CarrierLossTest : public SessionClockTest,
                        public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierLossTest, CarrierLossShowsTheCarrierScreenLocallyAndRaisesDtr) {
  const CarrierCase& c = GetParam();
  remoteSession();
  s.bbsName = c.bbs;
  fp.line.hasCarrier = false;
  EXPECT_EQ(expectExit([&] { door.checkCarrier(); }), ExitStatus::CarrierLost);
  const std::string text = "Carrier Dropped - Returning to " + c.bbs;
  // Comparing 20 characters is enough to fix the starting column, and works for names too long for
  // one row.
  EXPECT_EQ(row(5).substr(static_cast<std::size_t>(c.column - 1), 20), text.substr(0, 20));
  EXPECT_EQ(fp.console.cell(5, c.column).fg, 12);
  EXPECT_TRUE(fp.line.sent.empty());
  EXPECT_EQ(fp.line.dtrRaises, 1);
  EXPECT_FALSE(fp.line.open);
}

// The fixed text has 31 characters, so these names make 39, 79, 80 and 111. Centred on 80 columns,
// 39 leave 20 blanks before column 21; the longer ones start at column 1.
INSTANTIATE_TEST_SUITE_P(Names, CarrierLossTest,
                         ::testing::Values(CarrierCase{"TEST BBS", 21},
                                           CarrierCase{std::string(48, 'B'), 1},
                                           CarrierCase{std::string(49, 'B'), 1},
                                           CarrierCase{std::string(80, 'B'), 1}));

TEST_F(SessionClockTest, GoodbyeBytesWithColourOn) {
  remoteSession(true);
  EXPECT_EQ(expectExit([&] { door.goodbye(); }), ExitStatus::Normal);
  const std::string esc = "\x1b[1;";
  EXPECT_EQ(fp.line.sent, "\r\n" + esc + "36;40mClosing the " + esc + "32;40mZELTAR" + esc +
                              "36;40m DOOR . . ." + esc + "35;40m Purrr !\r\n" + esc +
                              "33;40mReturning to " + esc + "31;40mTEST BBS" + esc + "33;40m." +
                              esc + "32;40m  Please wait while " + esc + "33;40mWildcat " + esc +
                              "32;40mreloads . . .\r\n\r\n");
  EXPECT_EQ(row(2).substr(0, 37), "Closing the ZELTAR DOOR . . . Purrr !");
  // Column 13 holds the Z of ZELTAR, after the 12 characters of "Closing the " with its space.
  EXPECT_EQ(fp.console.cell(2, 13).fg, 10);
  EXPECT_FALSE(fp.line.open);
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

TEST_F(SessionClockTest, FatalErrorShowsThePendingTextInMagentaThenGoodbye) {
  remoteSession();
  s.pendingText = "HALF";
  EXPECT_EQ(expectExit([&] { door.fatalErrorExit(); }), ExitStatus::Failure);
  EXPECT_EQ(row(1).substr(0, 4), "HALF");
  EXPECT_EQ(fp.console.cell(1, 1).fg, 13);
  // Searching backwards from position 0 can match only there, so this is a prefix test; the
  // goodbye that follows is not compared.
  EXPECT_EQ(fp.line.sent.rfind(
                "HALF\r\nA fatal error has occurred that the error trapping could not handle!\r\n"
                "Notify Sysop if you think there is a program bug...\r\n\r\n",
                0),
            0u);
}

// What cannot be sent while the line closes ends the door as a failure, said in the log,
// whatever exit it was on.
TEST_F(SessionClockTest, AFailureWhileClosingTheLineEndsAsAFailure) {
  remoteSession();
  fp.line.failClose = true;
  EXPECT_EQ(expectExit([&] { door.closeAndExit(ExitStatus::CarrierLost); }), ExitStatus::Failure);
  EXPECT_FALSE(fp.line.open);
  EXPECT_EQ(s.failureReason, "cannot send on the line: broken");
  const std::vector<std::string> logged = fp.log.texts();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "failure while closing the line: cannot send on the line: broken"),
            logged.end());
}

TEST_F(SessionClockTest, LocalExitsTouchNoRegister) {
  localSession();
  EXPECT_EQ(expectExit([&] { door.goodbye(ExitStatus::SysopReturn); }), ExitStatus::SysopReturn);
  EXPECT_EQ(fp.line.opens, 0);
  EXPECT_EQ(fp.line.dtrRaises, 0);
}

// SIGHUP with the caller on the door's own terminal is the caller's hang-up.
TEST_F(SessionClockTest, AHangUpSignalWithTheCallerOnStandardIoIsTheCarrierExit) {
  remoteSession();
  // Must come after remoteSession, so that the session is already remote when its line becomes
  // standard input and output.
  fp.line.openLine(LineChoice{LineChoice::Kind::Stdio, {}, "stdio", -1, {}});
  fp.signals.hangup = true;
  EXPECT_EQ(expectExit([&] { door.sayEmpty(); }), ExitStatus::CarrierLost);
  EXPECT_NE(row(5).find("Carrier Dropped"), std::string::npos);
}

// On a line of the caller's own, SIGHUP is the sysop's terminal going: the game goes on.
TEST_F(SessionClockTest, AHangUpSignalWithTheCallerOnALineOfTheirOwnLeavesTheGameGoing) {
  remoteSession();
  fp.signals.hangup = true;
  door.sayEmpty();
  // The flag is cleared once handled, so one signal is not acted on again at the next output.
  EXPECT_FALSE(fp.signals.hangup) << "dealt with";
  EXPECT_TRUE(fp.line.open);
}

TEST_F(SessionClockTest, AHangUpSignalEndsALocalSessionAsTerminated) {
  localSession();
  fp.signals.hangup = true;
  EXPECT_EQ(expectExit([&] { door.sayEmpty(); }), ExitStatus::Terminated);
}

TEST_F(SessionClockTest, ATerminateSignalEndsALocalSessionAtTheNextBoundary) {
  localSession();
  // Setting the flag ends nothing by itself; the door notices it during the next output call.
  fp.signals.terminate = true;
  EXPECT_EQ(expectExit([&] { door.sayEmpty(); }), ExitStatus::Terminated);
}

}  // namespace
}  // namespace zeltar::testing
