#include "platform/screen/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zeltar {
namespace {

// A row's text without its trailing blanks.
std::string trimmed(const Console& con, int row) {
  std::string text = con.rowText(row);
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Failures are reported at these lines and not at the caller's, so looping tests add a
// SCOPED_TRACE to tell their cases apart.
void expectCursor(const Console& con, int row, int col) {
  EXPECT_EQ(con.cursorRow(), row);
  EXPECT_EQ(con.cursorCol(), col);
}

TEST(Console, PrintWritesInTheCurrentColourAndNewlineGoesToTheNextRow) {
  Console con;
  con.setColor(14, 1);
  con.print("AB", false);
  EXPECT_EQ(con.cell(1, 1), (Cell{'A', 14, 1}));
  EXPECT_EQ(con.cell(1, 3), Cell{});
  expectCursor(con, 1, 3);
  con.print("C", true);
  expectCursor(con, 2, 1);
  EXPECT_EQ(trimmed(con, 1), "ABC");
}

TEST(Console, ControlBytes) {
  struct Case {
    const char* name;
    // Some literals are split because a hex escape swallows every hex digit after it: "\x1dC"
    // would be one escape, not byte 29 and a C. The glyph case gives its length because it begins
    // with a zero byte, which would end a plain C string.
    std::string text;
    std::string row1;
    std::string row2;
    // For the local backspace, AB leaves the cursor in column 3, byte 29 steps to 2, the blank
    // covers B and moves to 3, and the second 29 returns to 2.
    int row;
    int col;
  } cases[] = {
      {"29 moves left",
       "AB\x1d"
       "C",
       "AC", "", 1, 3},
      {"29 stays in column 1", "\x1d\x1dX", "X", "", 1, 2},
      {"local backspace", "AB\x1d \x1d", "A", "", 1, 2},
      {"13 starts the next row", "AB\rC", "AB", "C", 2, 2},
      {"12 clears and homes",
       "AB\r\x0c"
       "C",
       "C", "", 1, 2},
      {"7 writes nothing",
       "A\x07"
       "B",
       "AB", "", 1, 3},
      {"other controls are glyphs", std::string("\x00\x08\x09\x0a\x1b\x7f\xff", 7),
       std::string("\x00\x08\x09\x0a\x1b\x7f\xff", 7), "", 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console con;
    con.print(c.text, false);
    EXPECT_EQ(trimmed(con, 1), c.row1);
    EXPECT_EQ(trimmed(con, 2), c.row2);
    expectCursor(con, c.row, c.col);
  }
}

TEST(Console, BellsAreCountedForTheView) {
  Console con;
  con.print("\x07x\x07", true);
  EXPECT_EQ(con.takeBells(), 2);
  // Taking the count also resets it, so a bell is handed over once.
  EXPECT_EQ(con.takeBells(), 0);
}

TEST(Console, GlyphInColumn80WrapsOnlyWhenTheNextGlyphComes) {
  Console con;
  con.print(std::string(80, 'x'), false);
  expectCursor(con, 1, 80);
  EXPECT_EQ(trimmed(con, 2), "");
  // The pending wrap is carried out first, then y is written at row 2, column 1, leaving the
  // cursor in column 2.
  con.print("y", false);
  EXPECT_EQ(con.cell(2, 1).ch, 'y');
  expectCursor(con, 2, 2);

  // A newline, 13 or a tab after column 80 moves one row, not two.
  for (std::string end : {"\n", "\r", "\t"}) {
    SCOPED_TRACE(end == "\n" ? "newline" : end == "\r" ? "13" : "tab");
    Console c2;
    c2.print(std::string(80, 'x'), false);
    if (end == "\n") c2.print("", true);
    if (end == "\r") c2.print("\r", false);
    if (end == "\t") c2.tab(1);
    expectCursor(c2, 2, 1);
  }

  Console c4;
  c4.print(std::string(80, 'x'), false);
  // The cursor already reads 80, yet the pending wrap makes that column count as passed, so the
  // tab goes to column 80 of the next row.
  c4.tab(80);
  expectCursor(c4, 2, 80);

  // One piece of text that runs past column 80 goes on at column 1 of the next row, in its
  // colour, and a control inside it acts where it stands.
  Console c5;
  c5.setColor(12, 1);
  c5.locate(3, 76);
  // Columns 76 to 80 take a to e, f wraps to row 4, and byte 13 after g starts row 5. The substr
  // index is 75 because the string counts from 0.
  c5.print("abcdefg\rhi", false);
  EXPECT_EQ(c5.rowText(3).substr(75), "abcde");
  EXPECT_EQ(trimmed(c5, 4), "fg");
  EXPECT_EQ(trimmed(c5, 5), "hi");
  EXPECT_EQ(c5.cell(4, 2), (Cell{'g', 12, 1}));
  expectCursor(c5, 5, 3);
  c5.locate(6, 79);
  c5.print("yz", false);
  expectCursor(c5, 6, 80);
  c5.print("\x1d!", false);  // the wrap cancelled: column 80 written again
  EXPECT_EQ(c5.rowText(6).substr(78), "y!");
  EXPECT_EQ(trimmed(c5, 7), "");

  // A local backspace after column 80 erases that column.
  Console c3;
  // The first byte 29 only cancels the wrap, the blank then overwrites column 80 and sets a wrap
  // again, and the last 29 cancels that one. 79 glyphs remain.
  c3.print(std::string(80, 'x') + "\x1d \x1d", false);
  EXPECT_EQ(trimmed(c3, 1), std::string(79, 'x'));
  EXPECT_EQ(trimmed(c3, 2), "");
  expectCursor(c3, 1, 80);
}

TEST(Console, LastCellOfTheScreenDoesNotScroll) {
  Console con;
  // The region covers the whole screen, so an unwanted scroll would push "top" off row 1.
  con.setScrollRegion(1, 25);
  con.print("top", false);
  con.locate(25, 80);
  con.print("Z", false);
  EXPECT_EQ(trimmed(con, 1), "top");
  EXPECT_EQ(con.cell(25, 80).ch, 'Z');
  expectCursor(con, 25, 80);

  // A status bar's minutes filling columns 76 to 80, then its line end: on to row 25 only.
  con.locate(24, 76);
  // The five glyphs leave a wrap pending, which the line end absorbs. Taking both steps would run
  // past row 25 and scroll.
  con.print(" 100 ", true);
  expectCursor(con, 25, 1);
  EXPECT_EQ(trimmed(con, 1), "top");
  EXPECT_TRUE(con.takeScrolls().empty());
}

TEST(Console, RegionScrollsAloneAndRecordsItsScrolls) {
  Console con;
  con.locate(24, 1);
  con.print("BAR24", false);
  con.locate(25, 1);
  con.print("BAR25", false);
  con.setScrollRegion(1, 23);
  // Empties the record so that only the scrolls of the loop below are counted.
  con.takeScrolls();
  con.setColor(3, 1);
  // The first 22 lines bring the cursor to row 23; each of the other 8 scrolls once. So L8 is on
  // top, L29 is on row 22, and the eight scrolls are recorded as one run.
  for (int i = 0; i < 30; ++i) con.print("L" + std::to_string(i), true);

  EXPECT_EQ(trimmed(con, 1), "L8");
  EXPECT_EQ(trimmed(con, 22), "L29");
  EXPECT_EQ(trimmed(con, 23), "");
  EXPECT_EQ(con.cell(23, 1), (Cell{' ', 3, 1}));  // the new row takes the current colour
  EXPECT_EQ(trimmed(con, 24), "BAR24");
  EXPECT_EQ(trimmed(con, 25), "BAR25");
  expectCursor(con, 23, 1);
  EXPECT_EQ(con.takeScrolls(), (std::vector<Console::Scroll>{{1, 23, 8}}));
  EXPECT_TRUE(con.takeScrolls().empty());
}

// A clear empties the region of what the terminal showed: the scrolls before it moved what is
// gone, and the ones after it move only what the frame itself drew, so neither is kept. A
// region the clear left alone keeps its scrolls.
TEST(Console, AClearDropsTheScrollsOfTheRowsItEmptied) {
  Console con;
  con.setScrollRegion(1, 23);
  for (int i = 0; i < 30; ++i) con.print("L" + std::to_string(i), true);
  con.setScrollRegion(20, 25);
  con.locate(25, 1);
  con.print("bar", true);  // one scroll of rows 20 to 25
  con.setScrollRegion(1, 23);
  con.print("\x0c", false);
  for (int i = 0; i < 26; ++i) con.print("M" + std::to_string(i), true);
  EXPECT_EQ(trimmed(con, 1), "M4");
  EXPECT_EQ(con.takeScrolls(), (std::vector<Console::Scroll>{{20, 25, 1}}));

  // Scrolls of a new frame count again, though the region was cleared in the one before.
  con.print("N", true);
  EXPECT_EQ(con.takeScrolls(), (std::vector<Console::Scroll>{{1, 23, 1}}));
}

TEST(Console, BelowTheRegionTheCursorMovesDownWithoutScrolling) {
  Console con;
  con.print("keep", false);
  con.setScrollRegion(1, 23);
  con.locate(24, 1);
  con.print("a", true);
  expectCursor(con, 25, 1);
  con.print("b", true);
  expectCursor(con, 25, 1);
  con.print(std::string(80, 'c') + "d", false);  // the wrap stays on row 25 too
  expectCursor(con, 25, 2);
  EXPECT_EQ(trimmed(con, 1), "keep");
  EXPECT_EQ(trimmed(con, 24), "a");
  // The 80 c's cover the earlier b, and d wraps back onto the first of them, leaving 79.
  EXPECT_EQ(trimmed(con, 25), "d" + std::string(79, 'c'));
  EXPECT_TRUE(con.takeScrolls().empty());
}

TEST(Console, SetScrollRegionMovesTheCursorToItsTop) {
  Console con;
  con.locate(20, 30);
  // A position set before this call is lost, which is why other tests set the region first and
  // locate afterwards.
  con.setScrollRegion(5, 10);
  expectCursor(con, 5, 1);
  EXPECT_EQ(con.scrollTop(), 5);
  EXPECT_EQ(con.scrollBottom(), 10);
}

TEST(Console, LocateKeepsWhatIsLeftOut) {
  Console con;
  con.locate(7, 9, false);
  con.locate(std::nullopt, 3);
  expectCursor(con, 7, 3);
  EXPECT_FALSE(con.cursorVisible());
  con.locate(12, std::nullopt, true);
  expectCursor(con, 12, 3);
  EXPECT_TRUE(con.cursorVisible());
}

TEST(Console, TabMovesOnlyTheCursor) {
  Console con;
  con.tab(10);
  expectCursor(con, 1, 10);
  con.tab(10);
  expectCursor(con, 1, 10);
  con.print("abc", false);
  con.tab(5);  // already past it: the next row
  expectCursor(con, 2, 5);
  // A column beyond 80 is cut to 80, whereas column 0 throws, as the invalid argument test shows.
  con.tab(200);
  expectCursor(con, 2, 80);
  EXPECT_EQ(trimmed(con, 1), std::string(9, ' ') + "abc");
  EXPECT_EQ(trimmed(con, 2), "");

  // To the next row at the region's bottom scrolls it.
  con.setScrollRegion(1, 3);
  // The three words fill rows 1 to 3 and leave the cursor in column 6. Column 2 is behind it, so
  // the tab needs a new row, and "one" scrolls off.
  con.print("one\rtwo\rthree", false);
  con.tab(2);
  expectCursor(con, 3, 2);
  EXPECT_EQ(trimmed(con, 1), "two");
}

TEST(Console, ClearScreenBlanksOnlyTheRegion) {
  for (bool byFormFeed : {false, true}) {
    SCOPED_TRACE(byFormFeed ? "byte 12" : "clearScreen");
    Console con;
    // Every row gets text, so that clearing outside the region would show.
    for (int r = 1; r <= kScreenRows; ++r) {
      con.locate(r, 1);
      con.print("row" + std::to_string(r), false);
    }
    con.setScrollRegion(3, 5);
    con.setColor(2, 4);
    con.locate(4, 7);
    if (byFormFeed) {
      con.print("\x0c", false);
    } else {
      con.clearScreen();
    }
    EXPECT_EQ(trimmed(con, 2), "row2");
    EXPECT_EQ(trimmed(con, 6), "row6");
    EXPECT_EQ(trimmed(con, 25), "row25");
    for (int r = 3; r <= 5; ++r) EXPECT_EQ(con.cell(r, 1), (Cell{' ', 2, 4})) << r;
    // Home is the top row of the region, not row 1 of the screen.
    expectCursor(con, 3, 1);
  }
}

TEST(Console, InvalidArgumentsThrowAndChangeNothing) {
  // Foregrounds run from 0 to 15 but backgrounds only from 0 to 7, so 8 and 14 are refused as
  // backgrounds though both are in the foreground range.
  const std::vector<std::pair<const char*, std::function<void(Console&)>>> calls = {
      {"region top 0", [](Console& c) { c.setScrollRegion(0, 23); }},
      {"region bottom 26", [](Console& c) { c.setScrollRegion(1, 26); }},
      {"region upside down", [](Console& c) { c.setScrollRegion(10, 9); }},
      {"row 0", [](Console& c) { c.locate(0, 1); }},
      {"row 26", [](Console& c) { c.locate(26, std::nullopt); }},
      {"col 0", [](Console& c) { c.locate(std::nullopt, 0); }},
      {"col 81", [](Console& c) { c.locate(1, 81); }},
      {"foreground 16", [](Console& c) { c.setColor(16, 0); }},
      {"foreground -1", [](Console& c) { c.setColor(-1, 0); }},
      {"background 8", [](Console& c) { c.setColor(0, 8); }},
      {"background 14", [](Console& c) { c.setColor(0, 14); }},
      {"background 16", [](Console& c) { c.setColor(0, 16); }},
      {"tab 0", [](Console& c) { c.tab(0); }},
      {"cell 0", [](Console& c) { c.cell(0, 1); }},
      {"cell col 81", [](Console& c) { c.cell(1, 81); }},
      {"rowText 26", [](Console& c) { c.rowText(26); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Console con;
    // The state is set away from its defaults, so a call that reset something before throwing
    // would be caught. The region comes first because setting it moves the cursor.
    con.setScrollRegion(2, 20);
    con.locate(5, 6);
    con.setColor(3, 1);
    EXPECT_THROW(call(con), PlatformFailure);
    expectCursor(con, 5, 6);
    EXPECT_EQ(con.scrollTop(), 2);
    EXPECT_EQ(con.scrollBottom(), 20);
    EXPECT_EQ(con.foreground(), 3);
    EXPECT_EQ(con.background(), 1);
  }
}

// A view that draws nothing and keeps totals. Its bells and scrolls add up over frames until a
// test clears them, and isStale lets a test ask for a redraw with no change to the model.
struct CountingView : ConsoleView {
  int refreshes = 0;
  int bells = 0;
  std::vector<Console::Scroll> scrolls;
  bool isStale = false;
  Console* attached = nullptr;
  void refresh(Console& c) override {
    ++refreshes;
    bells += c.takeBells();
    for (const Console::Scroll& s : c.takeScrolls()) scrolls.push_back(s);
  }
  bool stale() const override { return isStale; }
  void attach(Console* console) override { attached = console; }
};

TEST(Console, ViewIsRefreshedOncePerPresentAndGetsOnlyItsOwnEvents) {
  // Declared before the console, which calls it through a pointer, so that it is destroyed after
  // the console.
  CountingView view;
  Console con;
  con.print("\x07" + std::string(30, '\r'), false);  // before the view: not its bell or scroll
  con.setView(&view);
  EXPECT_EQ(view.attached, &con);
  con.clearScreen();
  con.setScrollRegion(1, 23);
  con.locate(2, 2);
  con.setColor(1, 2);
  con.print("\x07\x07", false);
  con.tab(40);
  EXPECT_EQ(view.refreshes, 0);
  con.present();
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(view.bells, 2);
  EXPECT_TRUE(view.scrolls.empty());

  con.present();  // nothing changed
  con.setColor(4, 0);
  con.present();  // a colour alone shows nothing
  // Still 1 after two more calls: present() skips the view when nothing visible has changed and
  // the view is not stale.
  EXPECT_EQ(view.refreshes, 1);
  view.isStale = true;  // the terminal was lost: the same model is drawn again
  con.present();
  EXPECT_EQ(view.refreshes, 2);
  con.setView(nullptr);
  EXPECT_EQ(view.attached, nullptr);
}

TEST(Console, AFrameGathersItsScrollsAndDropsThemPastTheLimit) {
  CountingView view;
  Console con;
  con.setView(&view);
  con.setScrollRegion(1, 23);
  con.locate(23, 1);
  for (int i = 0; i < 30; ++i) con.print("a", true);  // one run, counted up to 25
  // Only scrolls of the same region that follow each other share a run. Going to 1-24 and back to
  // 1-23 therefore makes three runs, whose order is kept for the view to replay.
  con.setScrollRegion(1, 24);
  con.locate(24, 1);
  con.print("b", true);
  con.setScrollRegion(1, 23);
  con.locate(23, 1);
  con.print("c\rd", true);
  // pendingScrolls only looks; the runs are still there for the view when present() is called.
  EXPECT_EQ(con.pendingScrolls(),
            (std::vector<Console::Scroll>{{1, 23, 25}, {1, 24, 1}, {1, 23, 2}}));
  con.present();
  EXPECT_EQ(view.scrolls, (std::vector<Console::Scroll>{{1, 23, 25}, {1, 24, 1}, {1, 23, 2}}));

  // Regions taking turns: past the limit the frame keeps no runs at all, and the next frame
  // gathers again.
  for (int i = 0; i < 100; ++i) {
    // The bottom alternates between 23 and 24, so no two scrolls in a row can be merged and each
    // would need its own run.
    con.setScrollRegion(1, 23 + i % 2);
    // Setting the region has put the cursor at its top; the line end scrolls only from the bottom
    // row.
    con.locate(23 + i % 2, 1);
    con.print("", true);
  }
  EXPECT_TRUE(con.pendingScrolls().empty());
  // Drops the runs of the earlier frame, so an empty list below proves that this frame delivered
  // none.
  view.scrolls.clear();
  con.present();
  EXPECT_TRUE(view.scrolls.empty());
  con.print("", true);
  EXPECT_EQ(con.pendingScrolls().size(), 1U);
}

}  // namespace
}  // namespace zeltar
