/*
 * Checks the texts the door logs when a session starts and ends, and the count of minutes the end
 * line reports. The functions under test build their results from the values passed in, so no
 * clock or log file is needed.
 */
#include "door/log_lines.h"

#include <gtest/gtest.h>

namespace zeltar {
namespace {

// The numbers are pinned as well as the names because the end line prints both; reordering the
// enum would silently change what a logged status means.
TEST(LogLinesTest, ExitStatusNamesMatchTheirNumbers) {
  struct Case {
    ExitStatus status;
    int number;
    const char* name;
  } cases[] = {
      {ExitStatus::Normal, 0, "normal"},
      {ExitStatus::BadConfiguration, 1, "bad configuration"},
      {ExitStatus::CarrierLost, 2, "carrier lost"},
      {ExitStatus::TimeOver, 3, "time over"},
      {ExitStatus::IdleTimeout, 4, "idle time-out"},
      {ExitStatus::SysopReturn, 5, "sysop return"},
      {ExitStatus::Failure, 6, "failure"},
      {ExitStatus::Terminated, 7, "terminated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.status), c.number) << c.name;
    EXPECT_EQ(exitStatusName(c.status), c.name);
  }
}

TEST(LogLinesTest, StartLineNamesUserLineAndDropFile) {
  struct Case {
    // The facts are user, kind of line, line detail, drop file path and drop file format. An empty
    // detail leaves no stray space, an empty path gives "no drop file", and an empty format drops
    // the parentheses.
    SessionStartFacts facts;
    const char* text;
  } cases[] = {
      {{"JOHN DOE", "serial", "/dev/ttyS1", "/bbs/node1/CALLINFO.BBS", "CALLINFO.BBS"},
       "start: user JOHN DOE, line serial /dev/ttyS1, drop file /bbs/node1/CALLINFO.BBS "
       "(CALLINFO.BBS)"},
      {{"Sysop", "local", "", "", ""}, "start: user Sysop, line local, no drop file"},
      {{"Jane", "local", "", "/bbs/CALLINFO.BBS", "CALLINFO.BBS"},
       "start: user Jane, line local, drop file /bbs/CALLINFO.BBS (CALLINFO.BBS)"},
      {{"Jane", "socket", "fd 5", "/bbs/door32.sys", ""},
       "start: user Jane, line socket fd 5, drop file /bbs/door32.sys"},
  };
  for (const Case& c : cases) EXPECT_EQ(sessionStartText(c.facts), c.text);
}

TEST(LogLinesTest, EndLineNamesTheStatusAndMinutes) {
  EXPECT_EQ(sessionEndText(ExitStatus::CarrierLost, 12),
            "end: carrier lost (status 2), 12 minutes used");
  // Only a count of exactly 1 takes the singular; 0 is plural like the rest.
  EXPECT_EQ(sessionEndText(ExitStatus::Normal, 1), "end: normal (status 0), 1 minute used");
  EXPECT_EQ(sessionEndText(ExitStatus::IdleTimeout, 0),
            "end: idle time-out (status 4), 0 minutes used");
}

TEST(LogLinesTest, MinutesUsedCountsWholeMinutesAcrossMidnight) {
  // The session's count of seconds runs on past midnight's 86400.
  struct Case {
    // A float holds whole numbers exactly up to 16777216, so the seconds used here lose nothing,
    // even at two days (172800).
    float startSeconds;
    float endSeconds;
    long minutes;
  } cases[] = {
      {3600, 3600, 0},   {3600, 3659, 0},      {3600, 3660, 1},
      {86340, 86460, 2}, {0, 2 * 86400, 2880}, {3600, 3000, 0},
  };
  for (const Case& c : cases) {
    // Part minutes are dropped: 59 seconds give 0 and 60 give 1. From 86340 to 86460 is 120
    // seconds across midnight, hence 2. An end before the start, 3600 to 3000, gives 0 and not
    // -10.
    EXPECT_EQ(minutesUsed(c.startSeconds, c.endSeconds), c.minutes)
        << c.startSeconds << " " << c.endSeconds;
  }
}

}  // namespace
}  // namespace zeltar
