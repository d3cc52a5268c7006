#include "platform/common/log.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zeltar {
namespace {

TEST(LogTextTest, SeverityNames) {
  EXPECT_EQ(severityName(Severity::Info), "info");
  EXPECT_EQ(severityName(Severity::Warning), "warning");
  EXPECT_EQ(severityName(Severity::Error), "error");
}

// The log is UTF-8 in which no byte can act on a terminal: C0, C1 and stray bytes escaped.
TEST(LogTextTest, ControlsAndStrayBytesAreEscapedSoAnEventIsOneLineOfUtf8) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {"two\nlines", "two\\x0alines"},
      {"cr\r lf\n ff\f tab\t del\x7f", "cr\\x0d lf\\x0a ff\\x0c tab\\x09 del\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      // A raw C1 CSI, and the same control written in UTF-8.
      {"a\x9b"
       "2Jb",
       "a\\x9b2Jb"},
      {"a\xc2\x9b"
       "2Jb \xc2\x80 \xc2\x9f",
       "a\\xc2\\x9b2Jb \\xc2\\x80 \\xc2\\x9f"},
      // UTF-8 characters stay, from the first after C1 to the last plane.
      {"\xc2\xa0 \xc3\xb6 \xe2\x95\x94 \xf0\x9f\x98\x80",
       "\xc2\xa0 \xc3\xb6 \xe2\x95\x94 \xf0\x9f\x98\x80"},
      // Bytes that are no well-formed UTF-8: CP437 left raw, an overlong slash, a surrogate,
      // past U+10FFFF, a character cut short at the end.
      {"\x80\xb0\xff cp437", "\\x80\\xb0\\xff cp437"},
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
      {"end\xe2\x95", "end\\xe2\\x95"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(oneLine(c.text), c.line) << c.line;
}

// A name as the door reads it from a drop file is CP437: 0x9B is a cent sign there, not CSI.
TEST(LogTextTest, Cp437NamesAreWrittenInUtf8) {
  EXPECT_EQ(cp437ForLog("J\x9b\x81RGEN \xe1"), "J\xc2\xa2\xc3\xbcRGEN \xc3\x9f");
  EXPECT_EQ(oneLine(cp437ForLog("BOB\x9b"
                                "2J\x1b[0m")),
            "BOB\xc2\xa2"
            "2J\\x1b[0m");
  EXPECT_EQ(cp437ForLog("PLAIN ascii"), "PLAIN ascii");
}

TEST(LogTextTest, TimestampIsIso8601WithOffset) {
  std::tm t{};
  // struct tm counts years from 1900 and months from 0, so 11 is December.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 24;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 9;
  struct Case {
    // Seconds east of UTC. The sign has to be taken off before splitting into hours and minutes:
    // -34200 is 9 hours 30 minutes behind, written -09:30, where a plain remainder would give -30
    // minutes.
    long offset;
    const char* text;
  } cases[] = {
      {0, "2026-12-24T13:05:09+00:00"},
      {3600, "2026-12-24T13:05:09+01:00"},
      {-5 * 3600, "2026-12-24T13:05:09-05:00"},
      {-(9 * 3600 + 1800), "2026-12-24T13:05:09-09:30"},
      {5 * 3600 + 2700, "2026-12-24T13:05:09+05:45"},
      {14 * 3600, "2026-12-24T13:05:09+14:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(isoTimestamp(t, c.offset), c.text) << c.offset;

  std::tm start{};
  start.tm_year = 2027 - 1900;
  // Days count from 1, unlike months, so a zeroed tm needs its day set, while month 0 is already
  // January.
  start.tm_mday = 1;
  EXPECT_EQ(isoTimestamp(start, 0), "2027-01-01T00:00:00+00:00");
}

TEST(LogTextTest, FileLineCarriesTimePidNodeAndSeverity) {
  EXPECT_EQ(logFileLine("2026-12-24T13:05:09+01:00", 4242, "1", Severity::Info, "start: x"),
            "2026-12-24T13:05:09+01:00 zeltar[4242] node 1 info: start: x\n");
  // An empty node is written as a dash, which keeps the number of fields the same for anything
  // that splits the line on spaces.
  EXPECT_EQ(logFileLine("T", 7, "", Severity::Error, "cannot open"),
            "T zeltar[7] node - error: cannot open\n");
  // The node is escaped just like the message, leaving the newline at the end as the only one.
  EXPECT_EQ(logFileLine("T", 7, "3\n", Severity::Warning, "a\nb"),
            "T zeltar[7] node 3\\x0a warning: a\\x0ab\n");
}

// The system's wording with its first letter made small, so that it reads on after other text in a
// message.
TEST(LogTextTest, ErrorTextsStartSmall) {
  EXPECT_EQ(errorText(EACCES), "permission denied");
  EXPECT_EQ(errorText(ENOENT), "no such file or directory");
  EXPECT_EQ(errorText(EIO), "input/output error");
}

// The hint about the group appears only when permission was refused and a group is known. For a
// missing or busy device, group membership is not the cause, so a known group is ignored.
TEST(LogTextTest, AccessErrorNamesTheGroupOnlyForEacces) {
  struct Case {
    int error;
    std::optional<std::string> group;
    const char* text;
  } cases[] = {
      {EACCES, "dialout", "permission denied (only group dialout may open /dev/ttyS0)"},
      {EACCES, "20", "permission denied (only group 20 may open /dev/ttyS0)"},
      {EACCES, std::nullopt, "permission denied"},
      {ENOENT, "dialout", "no such file or directory"},
      {EBUSY, "dialout", "device or resource busy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accessErrorText(c.error, "/dev/ttyS0", c.group), c.text) << c.text;
  }
}

}  // namespace
}  // namespace zeltar
