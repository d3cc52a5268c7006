// The hall of fame as text: nothing a drop file or the file holds reaches a screen or a bulletin
// as a control, and the lines fit an 80-column screen.
#include "door/hall_of_fame.h"

#include <gtest/gtest.h>

namespace zeltar {
namespace {

// Every converter puts one '?' for a character it cannot pass. U+009B is two bytes but one
// character, so it gives a single '?'; the stray 0xFF and the cut-off 0xC3 give one each.
TEST(HallOfFameText, ControlsAndBrokenTextNeverPass) {
  struct Case {
    std::string utf8;
    std::string cp437;
    std::string ascii;
    std::string printable;
  };
  const Case cases[] = {
      {"Jade", "Jade", "Jade", "Jade"},
      {"\x1b[2J\x07\x7f", "?[2J??", "?[2J??", "?[2J??"},
      {"\xc2\x9b"
       "1m",
       "?1m", "?1m", "?1m"},  // C1 CSI
      {"M\xc3\xbcller", "M\x81ller", "M?ller", "M\xc3\xbcller"},
      {"\u2190\u263a", "??", "??", "\u2190\u263a"},  // CP437 draws 0x1B and 0x01 so
      {"\xff\xc3", "??", "??", "??"},                // broken sequences
      {"\xe2\x82\xac", "?", "?", "\xe2\x82\xac"},    // the euro: not in CP437
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437FromUtf8(c.utf8), c.cp437) << c.utf8;
    EXPECT_EQ(asciiFromUtf8(c.utf8), c.ascii) << c.utf8;
    EXPECT_EQ(printableUtf8(c.utf8), c.printable) << c.utf8;
  }
  // In CP437 the byte 0x9B is the cent sign, so it passes as U+00A2, unlike the control U+009B
  // above.
  EXPECT_EQ(utf8FromCp437("J\x1b[2J\x9b\x81\x7f"), "J?[2J\u00a2\u00fc?");
}

// Rank i gets 10 * i orders against 20 ships. No own row is set, so a test of the caller's best
// must fill it in.
HallOfFame someHall(int players) {
  HallOfFame hall;
  for (int i = 1; i <= players; ++i) {
    hall.top.push_back({i, "Player with a very long name number " + std::to_string(i), 10 * i, 20,
                        "2026-12-24T10:00:00Z", "user:" + std::to_string(i)});
  }
  ScoreRecord r;
  r.endedAt = "2026-12-24T10:00:00Z";
  r.lineKind = "socket";
  r.node = 12345;
  // Sent raw, this would clear the screen and set a window title.
  r.alias = "\x1b[2J\x1b]0;owned\x07";
  r.outcome = "ATOMIC PILE GOES SUPERCRITICAL!   HEADQUARTERS WILL WARN ALL SUBS";
  r.fleet = 30;
  r.sunk = 30;
  r.orders = 99999;
  r.minutes = 999;
  hall.last.push_back(r);
  return hall;
}

TEST(HallOfFameText, EveryLineFitsAndOnlyColourEscapesGoOut) {
  const std::vector<HallLine> lines = bulletinHall(someHall(10));
  for (const HallLine& line : lines) EXPECT_LE(line.text.size(), 79u) << line.text;
  const std::string ans = renderHall(lines, HallEncoding::Cp437Ansi);
  // Between each ESC[ and the next 'm' only digits and semicolons may stand, as in ESC[1;32m. A
  // clear-screen such as ESC[2J would leave its J there and fail.
  for (std::size_t at = ans.find('\x1b'); at != std::string::npos; at = ans.find('\x1b', at + 1)) {
    const std::size_t m = ans.find('m', at);
    ASSERT_NE(m, std::string::npos);
    EXPECT_EQ(ans.substr(at, 2), "\x1b[");
    EXPECT_EQ(ans.substr(at + 2, m - at - 2).find_first_not_of("0123456789;"), std::string::npos)
        << ans.substr(at, m - at + 1);
  }
  EXPECT_NE(ans.find("?[2J?]0;owned?"), std::string::npos);
  for (HallEncoding e : {HallEncoding::Ascii, HallEncoding::Utf8}) {
    const std::string text = renderHall(lines, e);
    // Bytes of a multi-byte UTF-8 character are negative where char is signed, so they are cast
    // before the comparison with 0x20.
    for (char c : text)
      EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    EXPECT_NE(text.find("   1  Player with a very long       10     20  2026-12-24"),
              std::string::npos);
  }
  const std::vector<HallLine> empty = bulletinHall({});
  EXPECT_EQ(
      renderHall(empty, HallEncoding::Ascii).find("No victories yet.\r\n") != std::string::npos &&
          renderHall(empty, HallEncoding::Ascii).find("No games yet.\r\n") != std::string::npos,
      true);
}

TEST(HallOfFameText, TheCallersBestIsMarkedOrGivenWithItsRankOrMissing) {
  HallOfFame hall = someHall(10);
  for (const HallLine& line : callerHall(hall, "JOHN")) EXPECT_LE(line.text.size(), 79u);
  EXPECT_EQ(callerHall(hall, "JOHN").back().text,
            "NO VICTORY OF YOURS IS IN THE HALL OF FAME YET, JOHN.");
  EXPECT_EQ(callerHall({}, "JOHN").size(), 1u) << "no table without victories";

  // Two lines come before rank 1, so rank 4 is at index 5 and ten rows make 12 lines. A best
  // inside the table is marked there and adds no closing line.
  hall.own = hall.top[3];
  std::vector<HallLine> lines = callerHall(hall, "JOHN");
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[5].kind, HallLine::Kind::Own);
  EXPECT_TRUE(lines[5].text.ends_with("  <- YOU"));
  EXPECT_TRUE(lines[5].text.starts_with("  4.  "));

  // Rank 14 is beyond the ten rows, so the best gets a last line of its own, with only the date
  // part of the time.
  hall.own = HallRow{14, "JOHN", 88, 20, "2026-12-20T00:00:00Z", "user:99"};
  lines = callerHall(hall, "JOHN");
  EXPECT_EQ(lines.back().text,
            "YOUR BEST, JOHN: RANK 14, 88 ORDERS AGAINST 20 SHIPS ON 2026-12-20.");
  EXPECT_EQ(lines.back().kind, HallLine::Kind::Own);
}

}  // namespace
}  // namespace zeltar
