#include "platform/screen/ansi_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/shortest_frame.h"
#include "support/vt_screen.h"

namespace zeltar {
namespace {

using testing::VtScreen;

constexpr std::string_view kTakeOver = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
constexpr std::string_view kHide = "\x1b[?25l";
constexpr std::string_view kShow = "\x1b[?25h";

// A console mirrored through the view onto a VT-like screen, already in step.
class AnsiViewTest : public ::testing::Test {
 protected:
  AnsiViewTest() {
    console.setView(&view);
    view.enter();
    view.refresh(console);
    term.takeOutput();
  }

  // Ends a frame; what it wrote.
  std::string frame() {
    console.present();
    return term.takeOutput();
  }

  void expectInStep() {
    EXPECT_EQ(term.differencesFrom(console), "");
    for (const std::string& e : term.errors()) ADD_FAILURE() << e;
  }

  // Ends a frame and holds its drawing to the shortest the terminal model finds from the
  // screen before it: the view may be longer by 30% at most, and can never be shorter (the
  // model's search includes every way the view has). The cursor hidden while a frame draws
  // comes on top (CursorIsHiddenWhileAFrameMovesIt holds it). Returns the drawing's size; the
  // frame is kept in lastFrame.
  std::size_t presentWithinBound(const std::string& what) {
    VtScreen before = term;
    const std::vector<Console::Scroll> scrolls = console.pendingScrolls();
    const int bells = console.pendingBells();
    const std::string out = frame();
    lastFrame = out;
    EXPECT_EQ(term.differencesFrom(console), "") << what;
    if (out.empty()) return 0;
    std::size_t drawing = out.size();
    const std::size_t body = out.starts_with(kTakeOver) ? kTakeOver.size() : 0;
    if (out.compare(body, kHide.size(), kHide) == 0) {
      // The hiding, and the showing at the end where the cursor was shown and stays so; where
      // it was shown and goes, the hiding is the change the model's frame makes at its end.
      drawing -= kHide.size();
      if (before.cursorVisible()) {
        drawing = console.cursorVisible() ? drawing - kShow.size() : drawing + kHide.size();
      }
    }

    std::string shortest;
    if (out.starts_with(kTakeOver)) {
      before.write(kTakeOver);
      shortest = kTakeOver;
    }
    shortest += testing::shortestFrame(before, console, scrolls, bells);
    before.write(shortest.substr(shortest.starts_with(kTakeOver) ? kTakeOver.size() : 0));
    EXPECT_EQ(before.differencesFrom(console), "") << "the model's own frame, " << what;
    EXPECT_TRUE(before.errors().empty()) << before.errors().front();
    EXPECT_GE(drawing, shortest.size())
        << what << "\nview:  " << escaped(out) << "\nmodel: " << escaped(shortest);
    EXPECT_LE(static_cast<double>(drawing), 1.3 * static_cast<double>(shortest.size()))
        << what << "\nview:  " << escaped(out) << "\nmodel: " << escaped(shortest);
    return drawing;
  }

  static std::string escaped(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      if (c == '\x1b') {
        out += "\\e";
      } else if (static_cast<unsigned char>(c) < 32) {
        out += "\\x" + std::to_string(static_cast<int>(c));
      } else {
        out += c;
      }
    }
    return out;
  }

  // The two status bars as the door draws them.
  void drawBars(const std::string& minutes) {
    console.setScrollRegion(1, 25);
    console.locate(24, 1, false);
    console.setColor(0, kLightBackground);
    console.print(std::string(79, ' '), false);
    console.locate(24, 2);
    console.print("JOHN SMITH", false);
    console.tab(32);
    console.print("ZELTAR - v1.13", false);
    console.tab(60);
    console.print("(2400)", false);
    console.tab(76);
    console.print(minutes + " ", true);
    console.locate(25, 1);
    console.print(std::string(79, ' '), false);
    console.locate(25, 2);
    console.print("[ALT-D]=Drop to DOS", false);
    console.locate(24, 80);
    console.print(" ", false);
    console.setScrollRegion(1, 23);
    console.setColor(14, 0);
    console.locate(1, 1, true);
  }

  Console console;
  VtScreen term;
  AnsiView view{term};
  std::string lastFrame;
};

TEST_F(AnsiViewTest, FirstDrawClearsTheTerminalAndDrawsEveryCell) {
  VtScreen fresh;
  AnsiView other{fresh};
  fresh.scribble();
  console.setView(&other);
  console.print("hello", false);
  console.present();
  EXPECT_EQ(fresh.takeOutput().rfind(kTakeOver, 0), 0U);
  EXPECT_EQ(fresh.differencesFrom(console), "");
  EXPECT_TRUE(fresh.errors().empty());
}

TEST_F(AnsiViewTest, SmallChangesSendOnlyWhatChanged) {
  console.locate(5, 10);
  EXPECT_EQ(frame(), "\x1b[5;10H");
  const int writes = term.writes();
  console.setColor(14, 1);  // nothing on the screen changes
  EXPECT_EQ(frame(), "");
  console.print("Hi\x9b", false);
  EXPECT_EQ(frame(), "\x1b[93;44mHi\xc2\xa2");
  console.print("\x1d", false);
  EXPECT_EQ(frame(), "\b");
  console.locate(std::nullopt, std::nullopt, false);
  EXPECT_EQ(frame(), "\x1b[?25l");
  console.print("\x07", false);
  EXPECT_EQ(frame(), "\x07");
  EXPECT_EQ(term.writes(), writes + 4);  // one write per frame
  EXPECT_EQ(term.bells(), 1);
  expectInStep();
}

TEST_F(AnsiViewTest, AFrameIsOneWriteWhateverHappenedInIt) {
  const int writes = term.writes();
  for (int i = 0; i < 40; ++i) {
    console.setColor(i % 16, i % 8);
    console.print("line " + std::to_string(i) + "\x07", true);
    console.locate(std::nullopt, std::nullopt, i % 2 == 0);
  }
  EXPECT_EQ(term.writes(), writes);  // nothing until the frame ends
  console.present();
  EXPECT_EQ(term.writes(), writes + 1);
  EXPECT_EQ(term.bells(), 40);
  console.present();  // nothing changed since
  EXPECT_EQ(term.writes(), writes + 1);
  expectInStep();
}

TEST_F(AnsiViewTest, ColoursMapToAnsiCodes) {
  struct Case {
    int fg;
    int bg;
    const char* sgr;
  } cases[] = {
      {0, 15, "\x1b[30;107m"}, {1, 0, "\x1b[34;40m"}, {4, 2, "\x1b[31;42m"}, {3, 5, "\x1b[36;45m"},
      {6, 1, "\x1b[33;44m"},   {8, 4, "\x1b[90;41m"}, {9, 7, "\x1b[94;47m"}, {14, 3, "\x1b[93;46m"},
      {15, 6, "\x1b[97;43m"},  {15, 2, "\x1b[42m"},   {11, 2, "\x1b[96m"},
  };
  for (const Case& c : cases) {
    console.setColor(c.fg, c.bg);
    console.print("x", false);
    EXPECT_EQ(frame(), std::string(c.sgr) + "x") << c.fg << " on " << c.bg;
  }
  expectInStep();
}

TEST_F(AnsiViewTest, CellsThatLookTheSameCostNothing) {
  drawBars(" 29");
  console.print("WHAT ARE YOUR ORDERS", false);
  frame();
  const int writes = term.writes();
  // The door redraws the bars whole and reprints blanks in another colour: nothing shows.
  drawBars(" 29");
  console.print("WHAT ARE YOUR ORDERS", false);
  console.locate(10, 1);
  console.setColor(13, 0);
  console.print(std::string(80, ' '), false);
  console.setColor(2, 0);
  console.clearScreen();
  console.setColor(14, 0);
  console.print("WHAT ARE YOUR ORDERS", false);
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(term.writes(), writes);
  // The minutes change: only their digits are sent.
  drawBars(" 28");
  console.print("WHAT ARE YOUR ORDERS", false);
  // (The cursor hidden while it goes to them and back.)
  EXPECT_EQ(frame(), "\x1b[?25l\x1b[24;78H\x1b[30;107m8\x1b[;21H\x1b[?25h");
  expectInStep();
}

TEST_F(AnsiViewTest, CursorIsHiddenWhileAFrameMovesIt) {
  console.print("WHAT ARE YOUR ORDERS ", false);
  frame();
  // Typing where the cursor stands, or only moving it, shows no cursor darting about.
  console.print("1", false);
  EXPECT_EQ(frame(), "1");
  console.locate(3, 1);
  EXPECT_EQ(frame(), "\r\n\n");
  // Drawing elsewhere first: hidden from the start, shown again at its rest.
  console.locate(10, 5);
  console.print("far", false);
  console.locate(1, 23);
  std::string out = frame();
  EXPECT_TRUE(out.starts_with(kHide)) << escaped(out);
  EXPECT_TRUE(out.ends_with("\x1b[;23H" + std::string(kShow))) << escaped(out);
  expectInStep();
  // A cursor the door hid is not shown at the end, nor hidden again.
  console.locate(std::nullopt, std::nullopt, false);
  frame();
  console.locate(12, 5, false);
  console.print("hidden", false);
  console.locate(1, 23, false);
  out = frame();
  EXPECT_EQ(out.find("\x1b[?25"), std::string::npos) << escaped(out);
  // The first frame after a take-over hides it as it starts drawing.
  console.locate(std::nullopt, std::nullopt, true);
  view.invalidate();
  console.present();
  out = term.takeOutput();
  EXPECT_TRUE(out.starts_with(std::string(kTakeOver) + std::string(kHide))) << escaped(out);
  EXPECT_TRUE(out.ends_with(kShow)) << escaped(out);
  expectInStep();
}

TEST_F(AnsiViewTest, RowsAreErasedWhereThatIsShorter) {
  for (int r = 1; r <= 5; ++r) console.print(std::string(80, 'a' + r), true);
  frame();
  // Row 2 becomes blank; row 4 keeps two letters at its ends.
  console.locate(2, 1);
  console.print(std::string(80, ' '), false);
  console.locate(4, 2);
  console.print(std::string(78, ' '), false);
  console.locate(6, 1);
  EXPECT_LE(presentWithinBound("erasing rows"), 24U);
  expectInStep();
}

TEST_F(AnsiViewTest, ABlankOnTheDefaultBackgroundIsDrawnOnBlack) {
  // After the take-over the terminal shows its own default background, which is not black.
  VtScreen fresh;
  AnsiView other{fresh};
  console.setView(&other);
  other.enter();
  EXPECT_NE(fresh.differencesFrom(console), "");
  console.present();
  EXPECT_EQ(fresh.differencesFrom(console), "");
  EXPECT_TRUE(fresh.errors().empty());
}

// A terminal that erases in its default background only (GNU screen): nothing is erased to a
// colour, and the screen still shows the model's black through clears, scrolls and blank runs.
TEST_F(AnsiViewTest, ATerminalWithoutColourEraseGetsItsBlanksWritten) {
  VtScreen plain;
  plain.setColourErase(false);
  AnsiView other{plain};
  other.setColourErase(false);
  console.setView(&other);
  std::mt19937 gen(24);
  auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int f = 0; f < 80; ++f) {
    if (pick(0, 9) == 0) console.clearScreen();
    console.setColor(pick(0, 15), pick(0, 7));
    console.locate(pick(1, 23), pick(1, 80));
    console.print(std::string(static_cast<std::size_t>(pick(0, 60)), ' ') + "word" +
                      std::string(static_cast<std::size_t>(pick(0, 60)), ' '),
                  pick(0, 1) == 1);
    console.present();
    const std::string out = plain.takeOutput();
    // Past the take-over's reset, no erase: each would leave the default background.
    const std::size_t from = out.starts_with(kTakeOver) ? kTakeOver.size() : 0;
    for (std::string_view erase : {"\x1b[K", "\x1b[2K", "\x1b[2J", "X"}) {
      EXPECT_EQ(out.find(erase, from), std::string::npos) << "frame " << f << ": " << escaped(out);
    }
    ASSERT_EQ(plain.differencesFrom(console), "") << "frame " << f;
  }
  EXPECT_TRUE(plain.errors().empty());
}

TEST(AnsiViewErase, OnlyTerminalsKnownToEraseInColourAreLetDoSo) {
  for (const char* yes : {"xterm", "xterm-256color", "tmux-256color", "linux", "rxvt-unicode"}) {
    EXPECT_TRUE(AnsiView::erasesInColour(yes)) << yes;
  }
  for (const char* no : {"screen", "screen-256color", "vt100", "dumb", "", "xtermish", "stx"}) {
    EXPECT_FALSE(AnsiView::erasesInColour(no)) << no;
  }
  EXPECT_FALSE(AnsiView::erasesInColour(nullptr));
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
  frame();

  console.print("", true);
  // The new row comes in unknown and is erased to black.
  EXPECT_EQ(frame(), "\x1b[?25l\x1b[1;23r\x1b[23H\n\x1b[r\x1b[23H\x1b[K\x1b[?25h");
  expectInStep();

  // A burst longer than the region redraws it instead.
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += "burst " + std::to_string(i) + "\r";
  console.print(burst, false);
  EXPECT_EQ(frame().find("\x1b[1;23r"), std::string::npos);
  expectInStep();
}

// A prompt scrolls the screen up a row or two, and the door clears it and draws it again where
// it was: the terminal moves its rows back down, and only what differs is drawn.
TEST_F(AnsiViewTest, AScreenDrawnAgainWhereItWasIsMovedBackDown) {
  drawBars("60");
  auto screenful = [this](int moved) {
    console.print("\x0c", false);
    for (int i = 0; i < 22; ++i) {
      std::string row = " . " + std::string(50, ' ') + " . ";
      row[static_cast<std::size_t>(3 + (i * 7 + moved) % 50)] = '$';
      console.print(row, true);
    }
  };
  screenful(0);
  frame();
  console.print("Info? ", true);
  console.print("", true);
  presentWithinBound("the prompt");

  screenful(1);
  const std::size_t drawn = presentWithinBound("drawn again");
  EXPECT_NE(lastFrame.find("\x1b[1;23r\x1b[H\x1bM\x1bM\x1b[r"), std::string::npos)
      << escaped(lastFrame);
  // Each row's old and new treasure, and the two rows brought in.
  EXPECT_LT(drawn, 400U);
  expectInStep();
}

TEST_F(AnsiViewTest, ManyScrollsInOneFrameReplayOrRedrawWhicheverIsShorter) {
  drawBars(" 30");
  frame();
  std::mt19937 gen(1989);
  auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int f = 0; f < 60; ++f) {
    // Lines scroll in the conversation, the minutes are redrawn on a region of 24 rows, now and
    // then the whole screen scrolls: runs of several regions in one frame.
    const int lines = pick(0, 30);
    for (int i = 0; i < lines; ++i) {
      console.setColor(pick(9, 15), 0);
      console.print(std::string(static_cast<std::size_t>(pick(0, 70)), 'a' + pick(0, 25)), true);
      if (pick(0, 3) == 0) {
        console.setScrollRegion(1, pick(20, 25));
        console.locate(pick(20, 25), 1);
        console.print("", true);
        console.setScrollRegion(1, 23);
        console.locate(23, 1);
      }
    }
    presentWithinBound("frame " + std::to_string(f));
  }
  // More runs than are kept: the frame draws the cells, still in step.
  for (int i = 0; i < 200; ++i) {
    console.setScrollRegion(1, 22 + i % 2);
    console.locate(22 + i % 2, 1);
    console.print("run " + std::to_string(i), true);
  }
  EXPECT_TRUE(console.pendingScrolls().empty());
  presentWithinBound("after many runs");
  expectInStep();
}

TEST_F(AnsiViewTest, EveryByteIsShownAsAGlyph) {
  console.setScrollRegion(1, 25);
  for (int b = 0; b < 256; ++b) {
    console.print(std::string(1, static_cast<char>(b)), false);
    console.present();
    expectInStep();
  }
  // Text that would drive a terminal if it reached it raw.
  console.print(
      "\x1b[2J\x9b"
      "2J\x1b]0;title\x07\x1b"
      "c\x90q\x9c",
      true);
  const std::string out = frame();
  // Each ESC shows as its arrow glyph; no title, reset or raw C1 byte gets through.
  EXPECT_NE(out.find("\xe2\x86\x90[2J"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find("\x1b"
                     "c"),
            std::string::npos);
  expectInStep();
}

TEST_F(AnsiViewTest, InvalidateRedrawsAfterTheTerminalWasScribbledOn) {
  console.print("before the shell", true);
  frame();
  term.scribble();
  view.invalidate();
  EXPECT_TRUE(view.stale());
  console.present();  // the model did not change, but the terminal must be drawn again
  EXPECT_EQ(term.takeOutput().rfind(kTakeOver, 0), 0U);
  expectInStep();
  const int writes = term.writes();
  view.refresh(console);
  EXPECT_EQ(term.writes(), writes);
}

TEST_F(AnsiViewTest, LeaveHandsTheTerminalBackAndTheNextRefreshStartsOver) {
  console.locate(3, 3, false);
  frame();
  view.leave();
  const std::string reset = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K";
  EXPECT_EQ(term.takeOutput(), reset + "\x1b[24;1H");
  view.leave(7);
  EXPECT_EQ(term.takeOutput(), reset + "\x1b[7;1H");
  term.scribble();
  console.print("back", false);
  EXPECT_EQ(frame().rfind(kTakeOver, 0), 0U);
  expectInStep();
}

TEST_F(AnsiViewTest, LeaveShowsTheLastFrameFirst) {
  console.print("Closing the ZELTAR DOOR", true);
  view.leave(2);
  const std::string out = term.takeOutput();
  EXPECT_LT(out.find("Closing the ZELTAR DOOR"), out.find("\x1b[?7h"));
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[2;1H");
}

TEST_F(AnsiViewTest, ATerminalWithoutUtf8GetsAsciiStandIns) {
  view.setAscii(true);
  console.print("\xc9\xcd\xbb \x82t\x82 \x01 \xdb\xb1 ok", true);
  const std::string out = frame();
  for (unsigned char c : out) EXPECT_LT(c, 0x80) << escaped(out);
  std::string row;
  for (int c = 1; c <= 16; ++c) row += static_cast<char>(term.cell(1, c).ch);
  EXPECT_EQ(row, "+=+ ete o ## ok ");
  // Back to UTF-8, everything is drawn again with the PC's glyphs.
  view.setAscii(false);
  console.present();
  term.takeOutput();
  expectInStep();
}

TEST_F(AnsiViewTest, ASmallTerminalGetsWhatFitsAndTheWholeScreenOnceItGrows) {
  view.fit(20, 60);
  console.locate(1, 1, false);
  console.print(std::string(80, 'A'), false);
  console.locate(20, 1, false);
  console.print("last row that fits", false);
  console.locate(22, 5, false);
  console.print("row 22", false);
  const std::string out = frame();
  EXPECT_EQ(out.rfind(kTakeOver, 0), 0U) << "the new size starts over";
  // Nothing lands beyond column 60 or row 20, where a terminal of that size would pile it up.
  for (int c = 61; c <= 80; ++c) EXPECT_EQ(term.cell(1, c).ch, U' ') << c;
  EXPECT_EQ(term.cell(1, 60).ch, U'A');
  EXPECT_EQ(term.cell(20, 1).ch, U'l');
  EXPECT_EQ(term.cell(22, 5).ch, U' ');
  EXPECT_LE(term.cursorRow(), 20);
  EXPECT_LE(term.cursorCol(), 60);
  for (const std::string& e : term.errors()) ADD_FAILURE() << e;
  // A row that did not change is not sent again.
  console.locate(2, 1, false);
  console.print("B", false);
  const std::string next = frame();
  EXPECT_EQ(next.find("AAAA"), std::string::npos) << escaped(next);
  EXPECT_EQ(term.cell(2, 1).ch, U'B');
  // Leaving keeps to the rows there are and makes a fresh line below the last one.
  view.leave(23);
  const std::string left = term.takeOutput();
  EXPECT_TRUE(left.ends_with("\x1b[20H\r\n")) << escaped(left);
  EXPECT_EQ(left.find("\x1b[24"), std::string::npos) << escaped(left);
  view.fit(25, 80);
  console.present();
  term.takeOutput();
  expectInStep();
}

// Any mix of operations, with frames ending anywhere, leaves the terminal showing exactly the
// model, each frame within reach of the shortest.
TEST_F(AnsiViewTest, StaysInStepThroughAMixOfOperations) {
  std::mt19937 gen(437);
  auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int step = 0; step < 1500; ++step) {
    switch (pick(0, 10)) {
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
      case 5:
        if (pick(0, 40) == 0) {
          term.scribble();
          view.invalidate();
        }
        break;
      default: {
        std::string text;
        const int length = pick(0, 120);
        for (int i = 0; i < length; ++i) {
          // Mostly letters, blanks and line ends, now and then any byte.
          const int kind = pick(0, 30);
          text += kind == 0   ? static_cast<char>(pick(0, 255))
                  : kind == 1 ? '\r'
                  : kind < 6  ? ' '
                              : 'a' + pick(0, 25);
        }
        console.print(text, pick(0, 1) == 1);
      }
    }
    if (pick(0, 3) == 0) {
      presentWithinBound("after step " + std::to_string(step));
      ASSERT_EQ(term.differencesFrom(console), "") << "after step " << step;
    }
  }
  console.present();
  expectInStep();
}

}  // namespace
}  // namespace zeltar
