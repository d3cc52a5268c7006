/*
 * Checks how text from the configuration or the command line becomes a line speed or a place to
 * connect to. The two speed functions report an unusable value with an empty optional, while
 * parseConnectTarget throws PlatformFailure.
 */
#include "platform/line/line_description.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "platform/platform.h"

namespace zeltar {
namespace {

// A speed as the configuration writes it: digits alone, of a speed a serial line runs at.
TEST(LineSpeed, DigitsOfASpeedALineRunsAt) {
  // Leading zeros are accepted, but no sign, blank or trailing text. The last entry exceeds 64
  // bits and must be refused, not wrapped into some other number.
  const std::pair<const char*, std::optional<long>> cases[] = {
      {"2400", 2400},
      {"50", 50},
      {"4000000", 4000000},
      {"0000019200", 19200},
      {"2401", std::nullopt},
      {"56000", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {" 2400", std::nullopt},
      {"2400 ", std::nullopt},
      {"-2400", std::nullopt},
      {"+2400", std::nullopt},
      {"2400,E", std::nullopt},
      {"19:200", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, speed] : cases) EXPECT_EQ(lineSpeed(text), speed) << '"' << text << '"';
}

TEST(TermiosSpeed, KnowsTheStandardSpeedsOnly) {
  EXPECT_EQ(termiosSpeed(50), B50);
  EXPECT_EQ(termiosSpeed(2400), B2400);
  EXPECT_EQ(termiosSpeed(115200), B115200);
  EXPECT_EQ(termiosSpeed(4000000), B4000000);
  // Termios has a B0, but it means hang up, so 0 must not count as a speed.
  EXPECT_FALSE(termiosSpeed(0));
  EXPECT_FALSE(termiosSpeed(14400));
  EXPECT_FALSE(termiosSpeed(4000001));
}

}  // namespace
}  // namespace zeltar

namespace zeltar {
namespace {

TEST(ParseConnectTarget, PortsHostsAndPaths) {
  struct Case {
    const char* text;
    // Either the first two members are filled or the third, never both.
    ConnectTarget target;
  } cases[] = {
      {"5000", {"127.0.0.1", "5000", ""}},
      {"65535", {"127.0.0.1", "65535", ""}},
      {"localhost:2323", {"localhost", "2323", ""}},
      {"10.0.0.5:23", {"10.0.0.5", "23", ""}},
      {"[::1]:4000", {"::1", "4000", ""}},
      {"/tmp/wwivexec.sock", {"", "", "/tmp/wwivexec.sock"}},
      {"./node1.sock", {"", "", "./node1.sock"}},
  };
  for (const Case& c : cases) {
    // A bare port means this machine. In [::1]:4000 the brackets go, and only the colon after them
    // splits off the port.
    EXPECT_EQ(parseConnectTarget(c.text), c.target) << c.text;
  }
}

TEST(ParseConnectTarget, RejectsWhatNamesNoPlace) {
  // 0 and 65536 lie just outside the valid ports, and a host alone fails because no default port
  // is assumed.
  for (const char* text : {"", "0", "65536", "99999999999", "host", "host:", ":23", "host:0",
                           "host:abc", "[]:23", "-5"}) {
    EXPECT_THROW(parseConnectTarget(text), PlatformFailure) << text;
  }
}

}  // namespace
}  // namespace zeltar
