/*
 * Checks the door's colour selectors against both the bytes sent down the line and the state left
 * on the local console. Each test opens a session, puts text in the shared s record, calls a
 * selector and reads back what fp holds. The flag given to remoteSession decides whether escapes
 * go out; the local colour changes either way.
 */
#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

using ColourTest = DoorTest;

TEST_F(ColourTest, EachSelectorSendsItsEscapeAndSetsItsLocalColour) {
  remoteSession(true);
  struct Case {
    void (Door::*select)();
    int colour;
    const char* escape;
  } cases[] = {
      {&Door::useBlue, 9, "\x1b[1;34;40m"},     {&Door::useGreen, 10, "\x1b[1;32;40m"},
      {&Door::useCyan, 11, "\x1b[1;36;40m"},    {&Door::useRed, 12, "\x1b[1;31;40m"},
      {&Door::useMagenta, 13, "\x1b[1;35;40m"}, {&Door::useYellow, 14, "\x1b[1;33;40m"},
      {&Door::useWhite, 15, "\x1b[1;37;40m"},
  };
  for (const Case& c : cases) {
    // Bytes from the case before would otherwise stand in front of this one's.
    fp.line.sent.clear();
    s.pendingText = "x";
    (door.*c.select)();
    EXPECT_EQ(fp.line.sent, std::string(c.escape) + "x");
    EXPECT_EQ(fp.console.foreground(), c.colour);
    EXPECT_EQ(fp.console.background(), 0);
    EXPECT_TRUE(s.pendingText.empty());
    EXPECT_TRUE(s.pendingPrefix.empty());
  }
}

TEST_F(ColourTest, ColourOffSendsTheTextAloneWithNoLineEnd) {
  remoteSession(false);
  // Read before the selector, which moves the cursor past the text. The row can be read afterwards
  // because no line end follows.
  const int col = fp.console.cursorCol();
  s.pendingText = "A";
  door.useGreen();
  EXPECT_EQ(fp.line.sent, "A");
  const Cell& a = fp.console.cell(fp.console.cursorRow(), col);
  EXPECT_EQ(a.ch, 'A');
  EXPECT_EQ(a.fg, 10);
}

TEST_F(ColourTest, EmptyTextWithColourOnSendsOnlyTheEscape) {
  remoteSession(true);
  const int row = fp.console.cursorRow(), col = fp.console.cursorCol();
  door.useRed();
  EXPECT_EQ(fp.line.sent, "\x1b[1;31;40m");
  EXPECT_EQ(fp.console.foreground(), 12);
  EXPECT_EQ(fp.console.cursorRow(), row);
  EXPECT_EQ(fp.console.cursorCol(), col);
}

TEST_F(ColourTest, PendingBellIsReplacedBySelector) {
  remoteSession(false);
  s.pendingPrefix = "\a";
  // The selector overwrites the prefix, so say() sends neither bell nor escape; with colour on,
  // below, the escape goes out without the bell.
  door.useCyan();
  s.pendingText = "hi";
  door.say();
  EXPECT_EQ(fp.line.sent, "hi\r\n");

  fp.line.sent.clear();
  door.ansiColorOn();
  s.pendingPrefix = "\a";
  door.useCyan();
  EXPECT_EQ(fp.line.sent, "\x1b[1;36;40m");
}

TEST_F(ColourTest, LocalSessionChangesColourAndSendsNothing) {
  localSession();
  door.ansiColorOn();
  s.pendingText = "local";
  door.useMagenta();
  EXPECT_EQ(fp.line.opens, 0);
  EXPECT_EQ(fp.console.foreground(), 13);
  EXPECT_EQ(row(1).substr(0, 5), "local");
}

TEST_F(ColourTest, SelectorEndsTheDoorWhenTheCarrierIsGone) {
  remoteSession(false);
  fp.line.hasCarrier = false;
  EXPECT_EQ(expectExit([&] { door.useYellow(); }), ExitStatus::CarrierLost);
}

}  // namespace
}  // namespace zeltar::testing
