#include <ostream>

#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

class ScreensTest : public DoorTest {
 protected:
  // The session fields come first, because starting the time limit and drawing the bars both
  // follow them. The minutes pass through textToNumber(), so a case can give them as text.
  void barsFor(const std::string& user, const std::string& label, const char* minutesLeft) {
    remoteSession();
    s.userName = user;
    s.connectionLabel = label;
    s.caller.minutes = textToNumber(minutesLeft);
    door.startTimeLimit();
    door.clearWithStatusBars();
  }
  // Both bars where they belong, rows 1 to 23 blank, and nothing on the screen scrolled.
  void expectBarsAloneOnTheScreen(const std::string& upper) {
    EXPECT_EQ(row(24), upper);
    EXPECT_EQ(row(25), kLowerBar);
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    // Writing past column 80 of row 25 could scroll the screen and still leave rows that look
    // plausible, so scrolling is checked apart from the text.
    EXPECT_TRUE(fp.console.takeScrolls().empty());
  }
  static constexpr const char* kLowerBar =
      " [ALT-D]=Drop to DOS   [F10]=Return to Wildcat  [F7]=Chat On  [F2]=User's Stats ";
  // Text of row r from column c (1-based), n characters.
  std::string at(int r, int c, int n) const {
    return fp.console.rowText(r).substr(static_cast<std::size_t>(c - 1),
                                        static_cast<std::size_t>(n));
  }
};

TEST_F(ScreensTest, StatusBarsColumnForColumn) {
  barsFor("JOHN SMITH", "2400", "61");
  // The name starts at column 2, the title at 32, the label at 60 and the minutes at 76. A limit
  // of 61 shows as 60 from the start, and the row adds up to 80 characters.
  EXPECT_EQ(row(24), " JOHN SMITH" + std::string(20, ' ') + "ZELTAR - v1.13" +
                         std::string(14, ' ') + "(2400)" + std::string(10, ' ') + " 60  ");
  EXPECT_EQ(row(25),
            " [ALT-D]=Drop to DOS   [F10]=Return to Wildcat  [F7]=Chat On  "
            "[F2]=User's Stats ");
  for (int r = 24; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // Blanks count as well: the colours must fill the whole width of both rows.
      ASSERT_EQ(fp.console.cell(r, c).fg, 0) << r << "," << c;
      ASSERT_EQ(fp.console.cell(r, c).bg, kLightBackground) << r << "," << c;
    }
  }
  // The stored figure keeps its leading blank, as drawn.
  EXPECT_EQ(s.shownMinutes, " 60");
  // The scrolling region ends at row 23, so game text cannot push the bars off the screen.
  EXPECT_EQ(fp.console.scrollTop(), 1);
  EXPECT_EQ(fp.console.scrollBottom(), 23);
  EXPECT_EQ(fp.console.cursorRow(), 1);
  EXPECT_EQ(fp.console.cursorCol(), 1);
  EXPECT_TRUE(fp.console.cursorVisible());
  EXPECT_EQ(fp.console.foreground(), 14);
  EXPECT_EQ(fp.console.background(), 0);
}

TEST_F(ScreensTest, TitleColumnFollowsLongNames) {
  struct Case {
    std::size_t length;
    int titleCol;
  } cases[] = {{29, 32}, {30, 32}, {31, 34}, {40, 43}};
  // The title stays at column 32 while the name ends by column 31. With 30 letters the two touch;
  // with 31 the name ends at 32, so the title moves to 34, after one blank. With 40 the name ends
  // at 41 and the title starts at 43.
  for (const Case& c : cases) {
    barsFor(std::string(c.length, 'N'), "2400", "61");
    EXPECT_EQ(at(24, c.titleCol, 14), "ZELTAR - v1.13") << c.length;
    EXPECT_EQ(at(24, c.titleCol - 1, 1), c.length == 30 ? "N" : " ") << c.length;
  }
}

TEST_F(ScreensTest, VeryLongNameSendsTheLabelBelowWithoutScrolling) {
  // The name ends at column 71, so the title starting at 73 runs past the edge and pushes the
  // label off the upper bar.
  barsFor(std::string(70, 'N'), "9600", "61");
  EXPECT_EQ(at(24, 2, 70), std::string(70, 'N'));
  EXPECT_EQ(at(25, 2, 19), "[ALT-D]=Drop to DOS");
  EXPECT_EQ(row(25).find("(9600)"), std::string::npos);  // covered by the lower bar
  EXPECT_EQ(row(23), std::string(80, ' '));
}

// Four digits at column 76; five start a column earlier, so that none is cut at column 80.
TEST_F(ScreensTest, FiguresOfFiveDigitsStartAtColumn75) {
  struct Case {
    float minutes;  // as the drop file gives them: one is held back
    const char* bar;
    const char* shown;
  } cases[] = {{1001, "  1000", " 1000"},
               {10000, "  9999", " 9999"},
               {10001, " 10000", " 10000"},
               {32768, " 32767", " 32767"}};
  for (const Case& c : cases) {
    barsFor("JOHN SMITH", "2400", "61");
    s.caller.minutes = c.minutes;
    door.startTimeLimit();
    door.clearWithStatusBars();
    expectBarsAloneOnTheScreen(" JOHN SMITH" + std::string(20, ' ') + "ZELTAR - v1.13" +
                               std::string(14, ' ') + "(2400)" + std::string(9, ' ') + c.bar);
    EXPECT_EQ(s.shownMinutes, c.shown);
  }
}

TEST_F(ScreensTest, NamesPastColumn80AreCut) {
  // Text from column 2 on is cut after column 79. With 64 letters the title starts at 67 and keeps
  // 13 of its 14 characters; with 70 it starts at 73 and keeps 7, the last of them a blank.
  struct Case {
    std::string name;
    const char* dropMinutes;
    std::string bar;
  } cases[] = {
      // Column 80 stays the bar's blank; only a figure of thousands writes there.
      {std::string(100, 'N'), "61", " " + std::string(78, 'N') + " "},
      {std::string(100, 'N'), "1001", " " + std::string(78, 'N') + " "},
      {std::string(77, 'N'), "32767", " " + std::string(77, 'N') + "  "},
      // The title runs past column 79: cut there, the rest (label, minutes) is under the lower bar.
      {std::string(64, 'N'), "1001", " " + std::string(64, 'N') + " ZELTAR - v1.1 "},
      {std::string(70, 'N'), "1001", " " + std::string(70, 'N') + " ZELTAR  "},
  };
  for (const Case& c : cases) {
    barsFor(c.name, "9600", c.dropMinutes);
    expectBarsAloneOnTheScreen(c.bar);
  }
}

TEST_F(ScreensTest, ControlBytesInTheNameShowAsBlanks) {
  // The name is nine characters, five of them control bytes. Each takes one column as a blank, so
  // the name ends at column 10 and the title keeps its place at 32.
  barsFor("JO\r\r\fHN\a\x1d", "2400", "1001");
  expectBarsAloneOnTheScreen(" JO   HN  " + std::string(21, ' ') + "ZELTAR - v1.13" +
                             std::string(14, ' ') + "(2400)" + std::string(10, ' ') + " 1000");
  // The BEL in the name must not sound on the console either.
  EXPECT_EQ(fp.console.takeBells(), 0);
}

TEST_F(ScreensTest, HundredMinutesFillTheBarToColumn80) {
  barsFor("A", "Local", "200");
  // Three digits with their leading blank fill 76 to 79, and the bar's own blank is left at 80.
  EXPECT_EQ(at(24, 76, 5), " 199 ");
  EXPECT_EQ(at(24, 60, 7), "(Local)");
}

TEST_F(ScreensTest, CallerGetsFormFeedAndYellow) {
  remoteSession(true);
  door.clearWithStatusBars();
  // The remote screen gets no bars, only the form feed, line ends and the switch to yellow.
  EXPECT_EQ(fp.line.sent, "\f\r\n\x1b[1;33;40m\r\n");
}

// The first character decides, in either case: "yes please" turns colour on, while an empty answer
// or one that starts with a blank leaves it off.
struct AnswerCase {
  std::string answer;
  bool on;
};

// GoogleTest finds this by argument lookup and prints the answer in place of the structure's raw
// bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << '"' << c.answer << '"';
}

class AnsiQuestionTest : public ScreensTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnsiQuestionTest, AnsiQuestionAnswers) {
  const AnswerCase& c = GetParam();
  remoteSession();
  s.firstName = "JOHN";
  fp.keys.type(c.answer + "\r");
  door.askAnsiColor();
  // The colour escapes are empty strings while colour is off, so one of them shows the state.
  EXPECT_EQ(s.colorEscapes.green.empty(), !c.on);
  const std::string& sent = fp.line.sent;
  const std::string question = "\r\n\r\n\a\r\nWant your ANSI color turned on JOHN  (Y/[N])? ";
  EXPECT_EQ(sent.substr(0, question.size()), question);
  const std::string banner =
      "\x1b[1;32;40mA\x1b[1;33;40mN\x1b[1;31;40mS\x1b[1;34;40mI"
      "\x1b[1;36;40m COLOR\x1b[1;32;40m ACTIVATED!\r\n\x1b[1;33;40m";
  // The size is tested first because the unsigned subtraction would wrap if less than the banner
  // had been sent.
  const bool ends = sent.size() >= banner.size() &&
                    sent.compare(sent.size() - banner.size(), banner.size(), banner) == 0;
  EXPECT_EQ(ends, c.on);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnsiQuestionTest,
                         ::testing::Values(AnswerCase{"Y", true}, AnswerCase{"y", true},
                                           AnswerCase{"yes please", true}, AnswerCase{"", false},
                                           AnswerCase{"N", false}, AnswerCase{" Y", false}));

TEST_F(ScreensTest, AnsiQuestionSkippedWhenTheDropFileSettlesTheColour) {
  remoteSession();
  s.caller.askColor = false;
  door.askAnsiColor();
  EXPECT_TRUE(fp.line.sent.empty());
}

// The expected blanks centre the name and fit (67 - length) / 2 rounded down: 8 and 9 letters both
// give 29, and 67 gives 0. Longer names would come out negative and must get none.
struct TitleCase {
  std::size_t bbsLength;
  std::size_t blanks;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << c.bbsLength << " characters";
}

class TitleScreenTest : public ScreensTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleScreenTest, TitleScreenBlanksAreCounted) {
  const TitleCase& c = GetParam();
  remoteSession();
  s.bbsName = std::string(c.bbsLength, 'B');
  // Answers the more prompt inside the title screen, which would otherwise have no key to read.
  fp.keys.type("S\r");
  door.showTitleScreen();
  const std::string& sent = fp.line.sent;
  // Finding the text at position 0 makes this a check of how the output starts, so a blank too
  // many in front of the name fails.
  EXPECT_EQ(sent.rfind("\r\n\r\n\r\n\r\n" + std::string(c.blanks, ' ') + " < < " + s.bbsName +
                           " > >\r\n\r\n\r\n"
                           "             [P]   [R]   [E]   [S]   [E]   [N]   [T]   [S]   [!]\r\n"
                           "\r\n" +
                           std::string(30, ' ') + " < < ZELTAR > >\r\n" + std::string(31, ' ') +
                           " - = v1.13 = -\r\n",
                       0),
            0u);
  EXPECT_NE(sent.find("\r\n       " + std::string(63, '-') + "\r\n"), std::string::npos);
  EXPECT_NE(sent.find("- More - [C]ontinue [S]top? S\r\n\f\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 6), "\r\n\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, TitleScreenTest,
                         ::testing::Values(TitleCase{8, 29}, TitleCase{9, 29}, TitleCase{67, 0},
                                           TitleCase{68, 0}, TitleCase{120, 0}));

TEST_F(ScreensTest, MorePromptPiecesInTheirColours) {
  remoteSession(true);
  fp.keys.type("\r");
  door.morePrompt();
  const std::string y = "\x1b[1;33;40m", w = "\x1b[1;37;40m", r = "\x1b[1;31;40m";
  // Text is yellow, brackets white and key letters red. After the question the colour turns cyan,
  // and once Enter is read yellow is set again for what follows.
  EXPECT_EQ(fp.line.sent, "\r\n" + y + "- More - " + w + "[" + r + "C" + w + "]" + y + "ontinue " +
                              w + "[" + r + "S" + w + "]" + y + "top? " + "\x1b[1;36;40m\r\n" + y);
}

}  // namespace
}  // namespace zeltar::testing
