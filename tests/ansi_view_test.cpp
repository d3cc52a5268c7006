#include "platform/ansi_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/vt_screen.h"

namespace zeltar {
namespace {

using testing::VtScreen;

// A console mirrored through the view onto a VT-like screen, already in step.
class AnsiViewTest : public ::testing::Test {
 protected:
  AnsiViewTest() {
    console.setView(&view);
    view.enter();
    view.refresh(console);
    term.takeOutput();
  }

  void expectInStep() {
    EXPECT_EQ(term.differencesFrom(console), "");
    for (const std::string& e : term.errors()) ADD_FAILURE() << e;
  }

  Console console;
  VtScreen term;
  AnsiView view{term};
};

TEST_F(AnsiViewTest, FirstDrawClearsTheTerminalAndDrawsEveryCell) {
  VtScreen fresh;
  AnsiView other{fresh};
  fresh.scribble();
  console.setView(&other);
  console.print("hello", false);
  EXPECT_EQ(fresh.takeOutput().rfind("\x1b[0m\x1b[r\x1b[?7l\x1b[2J", 0), 0U);
  EXPECT_EQ(fresh.differencesFrom(console), "");
  EXPECT_TRUE(fresh.errors().empty());
}

TEST_F(AnsiViewTest, SmallChangesSendOnlyWhatChanged) {
  console.locate(5, 10);
  EXPECT_EQ(term.takeOutput(), "\x1b[5;10H");
  const int writes = term.writes();
  console.setColor(14, 1);  // nothing on the screen changes
  EXPECT_EQ(term.writes(), writes);
  console.print("Hi\x9b", false);
  EXPECT_EQ(term.takeOutput(), "\x1b[93;44mHi\xc2\xa2");
  console.print("\x1d", false);
  EXPECT_EQ(term.takeOutput(), "\x1b[5;12H");
  console.locate(std::nullopt, std::nullopt, false);
  EXPECT_EQ(term.takeOutput(), "\x1b[?25l");
  console.print("\x07", false);
  EXPECT_EQ(term.takeOutput(), "\x07");
  EXPECT_EQ(term.writes(), writes + 4);  // one write per refresh
  EXPECT_EQ(term.bells(), 1);
  expectInStep();
}

TEST_F(AnsiViewTest, ColoursMapToAnsiCodes) {
  struct Case {
    int fg;
    int bg;
    const char* sgr;
  } cases[] = {
      {0, 15, "\x1b[30;107m"}, {1, 0, "\x1b[34;40m"},  {4, 2, "\x1b[31;42m"},
      {3, 5, "\x1b[36;45m"},   {6, 1, "\x1b[33;44m"},  {8, 4, "\x1b[90;41m"},
      {9, 7, "\x1b[94;47m"},   {14, 3, "\x1b[93;46m"}, {15, 6, "\x1b[97;43m"},
  };
  for (const Case& c : cases) {
    console.setColor(c.fg, c.bg);
    console.print("x", false);
    EXPECT_EQ(term.takeOutput(), std::string(c.sgr) + "x") << c.fg << " on " << c.bg;
  }
  expectInStep();
}

TEST_F(AnsiViewTest, RegionScrollIsReplayedNotRedrawn) {
  console.setScrollRegion(1, 25);
  console.locate(24, 1);
  console.setColor(0, kLightBackground);
  console.print(std::string(80, '='), false);
  console.setScrollRegion(1, 23);
  console.setColor(14, 0);
  for (int i = 0; i < 22; ++i) console.print("line " + std::to_string(i), true);
  console.print("line 22", false);
  term.takeOutput();

  console.print("", true);
  EXPECT_EQ(term.takeOutput(),
            "\x1b[1;23r\x1b[23;1H\n\x1b[r\x1b[23;1H" + std::string(80, ' ') + "\x1b[23;1H");
  expectInStep();

  // A burst longer than the region redraws it instead.
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += "burst " + std::to_string(i) + "\r";
  console.print(burst, false);
  EXPECT_EQ(term.takeOutput().find("\x1b[1;23r"), std::string::npos);
  expectInStep();
}

TEST_F(AnsiViewTest, EveryByteIsShownAsAGlyph) {
  console.setScrollRegion(1, 25);
  for (int b = 0; b < 256; ++b) {
    console.print(std::string(1, static_cast<char>(b)), false);
    expectInStep();
  }
  // Text that would drive a terminal if it reached it raw.
  console.print(
      "\x1b[2J\x9b"
      "2J\x1b]0;title\x07\x1b"
      "c\x90q\x9c",
      true);
  const std::string out = term.takeOutput();
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  expectInStep();
}

TEST_F(AnsiViewTest, InvalidateRedrawsAfterTheTerminalWasScribbledOn) {
  console.print("before the shell", true);
  term.takeOutput();
  term.scribble();
  view.invalidate();
  view.refresh(console);
  EXPECT_EQ(term.takeOutput().rfind("\x1b[0m\x1b[r\x1b[?7l\x1b[2J", 0), 0U);
  expectInStep();
  const int writes = term.writes();
  view.refresh(console);
  EXPECT_EQ(term.writes(), writes);
}

TEST_F(AnsiViewTest, LeaveHandsTheTerminalBackAndTheNextRefreshStartsOver) {
  console.locate(3, 3, false);
  term.takeOutput();
  view.leave();
  EXPECT_EQ(term.takeOutput(), "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[25;1H\r\n");
  view.leave(7);
  EXPECT_EQ(term.takeOutput(), "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[7;1H");
  term.scribble();
  console.print("back", false);
  EXPECT_EQ(term.takeOutput().rfind("\x1b[0m\x1b[r\x1b[?7l\x1b[2J", 0), 0U);
  expectInStep();
}

// Any mix of operations leaves the terminal showing exactly the model.
TEST_F(AnsiViewTest, StaysInStepThroughAMixOfOperations) {
  std::mt19937 gen(437);
  auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int step = 0; step < 1500; ++step) {
    switch (pick(0, 9)) {
      case 0: {
        const int top = pick(1, 25);
        console.setScrollRegion(top, pick(top, 25));
        break;
      }
      case 1:
        console.locate(pick(1, 25), pick(1, 80), pick(0, 1) == 1);
        break;
      case 2: {
        const int bg = pick(0, 8);
        console.setColor(pick(0, 15), bg == 8 ? kLightBackground : bg);
        break;
      }
      case 3:
        console.tab(pick(1, 90));
        break;
      case 4:
        if (pick(0, 20) == 0) console.clearScreen();
        break;
      default: {
        std::string text;
        const int length = pick(0, 120);
        for (int i = 0; i < length; ++i) {
          // Mostly letters and line ends, now and then any byte.
          const int kind = pick(0, 30);
          text += kind == 0   ? static_cast<char>(pick(0, 255))
                  : kind == 1 ? '\r'
                              : 'a' + pick(0, 25);
        }
        console.print(text, pick(0, 1) == 1);
      }
    }
    ASSERT_EQ(term.differencesFrom(console), "") << "after step " << step;
  }
  expectInStep();
}

}  // namespace
}  // namespace zeltar
