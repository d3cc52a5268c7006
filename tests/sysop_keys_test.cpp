#include <functional>
#include <ostream>
#include <utility>

#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

// These keys start with a NUL byte, so the length has to be given; built from the bare literal,
// each string would be empty.
const KeyPress kF2{std::string("\0\x3c", 2), 0};
const KeyPress kF7{std::string("\0\x41", 2), 0};
const KeyPress kF10{std::string("\0\x44", 2), 0};
const KeyPress kAltD{std::string("\0\x20", 2), kShiftAlt};
const KeyPress kAltShiftD{std::string("\0\x20", 2), kShiftAlt | kShiftEither};

class SysopKeysTest : public DoorTest {
 protected:
  void remote(bool color = false) {
    remoteSession(color);
    s.userName = "JOHN SMITH";
    s.connectionLabel = "2400";
    door.armSysopKeys();
  }
  // Arms the keys just as remote() does, so a key that does nothing in a local session was turned
  // down by the door and not merely left unarmed.
  void local() {
    localSession();
    door.armSysopKeys();
  }
  // Presses a key at the local keyboard and reaches the next boundary.
  void press(const KeyPress& key) {
    fp.keys.press(key);
    door.serviceBoundary();
  }
};

// A key the sysop types while the door draws the screen before a wait is moved into the
// keyboard's queue by the look for hot keys: no wait may begin with it there, or it is served
// only when the wait ends. The prompt, the chat and the record page's key wait alike.
TEST_F(SysopKeysTest, AKeyTypedWhileTheScreenIsDrawnEndsTheWaitAtOnce) {
  struct Case {
    const char* what;
    std::function<void(Door&)> run;
    const char* typed;  // while the screen is drawn
    const char* after;  // at any wait, to end the loop
  };
  const Case cases[] = {
      {"the prompt", [](Door& d) { d.ask("Q? "); }, "Y", "\r"},
      {"the chat", [](Door& d) { d.chatMode(); }, "x", "\x1b"},
      {"the record page", [](Door& d) { d.showUserStatus(); }, " ", " "},
  };
  for (const Case& c : cases) {
    FakeDoor d;
    startRemoteSession(d, false);
    d.s.bbsName = "TEST BBS";
    struct TypingView : ConsoleView {
      FakeKeys* keys = nullptr;
      const char* typed = nullptr;
      void refresh(Console&) override {
        if (typed != nullptr) keys->type(std::exchange(typed, nullptr));
      }
    } view;
    view.keys = &d.fp.keys;
    view.typed = c.typed;
    d.fp.console.setView(&view);
    d.fp.waiter.onWait = [&] {
      EXPECT_FALSE(d.fp.keyboard.keyQueued()) << c.what << ": a wait began with a key queued";
      d.fp.keys.type(c.after);
    };
    c.run(d.door);
    d.fp.console.setView(nullptr);
  }
}

TEST_F(SysopKeysTest, ChatFreezesTheClockAndEchoesBothSides) {
  remote();
  // Leaves a prompt half written and an answer half typed: the chat has to drop the typed part and
  // put HALF out again when it ends.
  s.pendingText = "HALF";
  s.inputLine = "TYP";
  s.sameLine = true;
  const float minutes = door.minutesLeft();
  int waits = 0;
  // The whole conversation is scripted by wait number, because serviceBoundary does not return
  // until the chat is over.
  fp.waiter.onWait = [&] {
    ++waits;
    if (waits == 1) fp.line.incoming = std::string("hi\r\n\x7f\b");
    if (waits == 2) fp.keys.type("yo\r");
    if (waits == 3) fp.keys.press(KeyPress{std::string("\0\x48", 2), 0});  // an arrow
    if (waits == 3000) fp.keys.type("\x1b");                               // ten minutes later
  };
  fp.keys.press(kF7);
  door.serviceBoundary();
  EXPECT_EQ(door.minutesLeft(), minutes);
  // The idle limit starts afresh from the end of the chat, so the long silence before ESC does not
  // count against the caller.
  EXPECT_EQ(s.idleDeadline, door.secondsOfDay() + 240);
  EXPECT_TRUE(s.inputLine.empty());
  const std::string sent = fp.line.sent;
  const std::string opening = "\r\n\r\n[Chat Mode Activated]\r\n\r\n";
  EXPECT_EQ(sent.substr(0, opening.size()), opening);
  // The caller's CR goes out as CR LF and the LF after it as itself, hence "\r\n\n". The backspace
  // is sent as back, blank, back, while 0x7F and the arrow's two bytes pass unchanged. As this and
  // the opening cover everything sent, the ESC hint checked below was shown locally only.
  EXPECT_EQ(sent.substr(opening.size()), std::string("hi\r\n\n\x7f\b \byo\r\n") +
                                             std::string("\0\x48", 2) +
                                             "\r\n[Chat Mode Deactivated]\r\n\r\nHALF\r\n");
  EXPECT_NE(screen().find("Sysop, press ESC to exit."), std::string::npos);
}

TEST_F(SysopKeysTest, CallersEscapeEndsTheChatAndItsBytesNeverTrap) {
  remote();
  // F10 and Alt-D as a terminal sends them, typed by the caller: plain characters in a chat.
  fp.line.incoming = "\x1b[21~";
  fp.keys.press(kF7);
  door.serviceBoundary();
  // ESC itself was consumed and ended the chat; what followed it is still waiting, unread.
  EXPECT_EQ(fp.line.incoming, "[21~");
  EXPECT_TRUE(fp.line.open);
  EXPECT_EQ(fp.shell.runs, 0);
}

TEST_F(SysopKeysTest, AFloodFromTheCallerShutsOutNeitherTheSysopsEscNorASignal) {
  remote();
  bool pressed = false;
  fp.line.onSend = [&](FakeLine& line) {
    // The hook runs on every send and sent keeps growing, so without the flag ESC would be typed
    // again and again.
    if (line.sent.size() > 1000 && !pressed) {
      fp.keys.type("\x1b");
      pressed = true;
    }
  };
  fp.line.incoming = std::string(100000, 'a');
  press(kF7);
  EXPECT_GT(fp.line.incoming.size(), 90000u) << "the chat ended while the caller still typed";
  EXPECT_NE(fp.line.sent.find("[Chat Mode Deactivated]"), std::string::npos);

  fp.line.onSend = [&](FakeLine& line) {
    // Nothing here clears sent, so the 5000 includes what the first chat sent. Replacing the hook
    // also keeps ESC from being typed in this second chat.
    if (line.sent.size() > 5000) fp.signals.terminate = true;
  };
  fp.keys.press(kF7);
  EXPECT_EQ(expectExit([&] { door.serviceBoundary(); }), ExitStatus::Terminated);
  EXPECT_GT(fp.line.incoming.size(), 80000u);
}

TEST_F(SysopKeysTest, AHotKeyRunsAtOnceWhereverInTheWaitItCame) {
  // F10 comes just after ask's carrier check, so ask's own key poll is what reads it: the
  // handler runs before the door sleeps again.
  remote();
  // The count is tied to how many carrier checks ask makes before its first key poll. If a check
  // is added or removed ahead of the loop, the 3 has to move with it.
  int checks = 0;
  fp.line.onCarrier = [&] {
    if (++checks == 3) fp.keys.press(kF10);  // the check in the loop, before the key poll
  };
  s.pendingText = "? ";
  EXPECT_EQ(expectExit([&] { door.ask(); }), ExitStatus::SysopReturn);
  EXPECT_EQ(fp.waiter.waits, 0);
}

// Between waits the keyboard is looked at no more than once a millisecond, so a step of many
// lines costs a few looks, not one per line; a hot key pressed during it still runs within that
// millisecond, long before the step ends and the door waits.
TEST_F(SysopKeysTest, AHotKeyPressedDuringALongStepRunsBeforeTheNextWait) {
  remote();
  fp.keyboard.throttle([this] { return fp.clock.ms; }, 1);
  constexpr int kLines = 1000;
  constexpr int kLinesPerMs = 100;  // a real line takes well under a microsecond
  int lines = 0;
  int linesAfterPress = -1;  // lines shown between the press and the handler's first text
  int waitsBeforeHandler = -1;
  fp.line.onSend = [&](FakeLine& line) {
    if (line.sent.ends_with("LINE\r\n")) {
      if (++lines % kLinesPerMs == 0) ++fp.clock.ms;
      if (lines == kLines / 2) fp.keys.press(kF10);
    } else if (lines >= kLines / 2 && linesAfterPress < 0) {
      linesAfterPress = lines - kLines / 2;
      waitsBeforeHandler = fp.waiter.waits;
    }
  };
  const int readsBefore = fp.keys.reads;
  EXPECT_EQ(expectExit([&] {
              for (int i = 0; i < kLines; ++i) door.sayLine("LINE");
              door.ask("NEXT? ");
            }),
            ExitStatus::SysopReturn);
  EXPECT_EQ(waitsBeforeHandler, 0);
  EXPECT_GE(linesAfterPress, 0);
  EXPECT_LE(linesAfterPress, kLinesPerMs + 10) << "the clock is read every few boundaries";
  EXPECT_LE(fp.keys.reads - readsBefore, 2 * kLines / kLinesPerMs)
      << "a look at every line boundary";
}

// A map's cells are open lines, shown without a copy where the boundary has nothing to do: a
// hot key pressed among them still runs within the millisecond, in the middle of the map.
TEST_F(SysopKeysTest, AHotKeyPressedDuringAMapRunsAmongItsCells) {
  remote();
  fp.keyboard.throttle([this] { return fp.clock.ms; }, 1);
  constexpr int kCells = 400;
  constexpr int kCellsPerMs = 100;
  int cells = 0;
  fp.line.onSend = [&](FakeLine& line) {
    if (!line.sent.ends_with(" . ")) return;
    if (++cells % kCellsPerMs == 0) ++fp.clock.ms;
    if (cells == kCells / 2) fp.keys.press(kF10);
  };
  EXPECT_EQ(expectExit([&] {
              for (int i = 0; i < kCells; ++i) door.sayOpen(" . ");
            }),
            ExitStatus::SysopReturn);
  EXPECT_EQ(fp.waiter.waits, 0);
  EXPECT_GE(cells, kCells / 2);
  EXPECT_LE(cells, kCells / 2 + kCellsPerMs + 10) << "the keyboard is looked at among the cells";
}

TEST_F(SysopKeysTest, F7IsOffInALocalSession) {
  local();
  press(kF7);
  EXPECT_EQ(screen().find("[Chat Mode"), std::string::npos);
}

// The expected indents follow (37 - name length) / 2, rounded down: 34 / 2 = 17 for DOS and 29 / 2
// = 14 for TEST BBS. From 37 characters on there is none.
struct ReturnCase {
  std::string bbs;
  std::size_t blanks;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct.
void PrintTo(const ReturnCase& c, std::ostream* os) {
  *os << c.bbs.size() << " characters";
}

class F10Test : public SysopKeysTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(F10Test, F10SendsTheCallerBackThroughGoodbye) {
  const ReturnCase& c = GetParam();
  local();
  s.bbsName = c.bbs;
  fp.keys.press(kF10);
  EXPECT_EQ(expectExit([&] { door.serviceBoundary(); }), ExitStatus::SysopReturn);
  // The 29 characters after the blanks are the fixed start of the sentence, ahead of the name, so
  // the check also holds for a name that makes the line overflow.
  EXPECT_EQ(row(3).substr(0, c.blanks + 29),
            std::string(c.blanks, ' ') + "Sysop has requested that you ");
  EXPECT_NE(screen().find("Closing the ZELTAR DOOR"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, F10Test,
                         ::testing::Values(ReturnCase{"DOS", 17}, ReturnCase{"TEST BBS", 14},
                                           ReturnCase{std::string(37, 'B'), 0},
                                           ReturnCase{std::string(60, 'B'), 0}));

TEST_F(SysopKeysTest, F10FirstPutsOutThePendingText) {
  remote(true);
  s.pendingText = "HALF";
  fp.keys.press(kF10);
  EXPECT_EQ(expectExit([&] { door.serviceBoundary(); }), ExitStatus::SysopReturn);
  const std::string y = "\x1b[1;33;40m", r = "\x1b[1;31;40m", w = "\x1b[1;37;40m";
  // Searching backwards from position 0 makes this a prefix test: the rest of the goodbye may
  // follow. Yellow is sent both before and after the name, and the comparison is exact to the
  // byte.
  EXPECT_EQ(fp.line.sent.rfind("HALF\r\n\r\n" + y + std::string(14, ' ') + "Sysop " + r +
                                   "has requested that you " + w + "return " + r + "to " + y +
                                   "TEST BBS" + y + " . . .\r\n\r\n\r\n" + "\x1b[1;36;40mClosing",
                               0),
            0u);
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

struct ShellKey {
  const char* name;
  KeyPress key;
};

void PrintTo(const ShellKey& k, std::ostream* os) {
  *os << k.name;
}

class AltDTest : public SysopKeysTest, public ::testing::WithParamInterface<ShellKey> {};

TEST_P(AltDTest, AltDRunsTheShellAndRedrawsBothScreens) {
  remote();
  std::string shownDuringShell;
  int background = -1;
  // The local screen is redrawn after the shell, so its banner can be seen only while the shell
  // runs. The -1 set beforehand makes the colour check fail if the hook never ran.
  fp.shell.onRun = [&] {
    shownDuringShell = row(1);
    background = fp.console.cell(1, 24).bg;
  };
  press(GetParam().key);
  EXPECT_EQ(fp.shell.runs, 1);
  // The banner's 31 characters plus 8 blanks fill columns 24 to 62; the colour above is taken from
  // the first of them.
  EXPECT_EQ(shownDuringShell.substr(23, 39),
            " Type EXIT to return to ZELTAR " + std::string(8, ' '));
  EXPECT_EQ(background, 1);
  EXPECT_EQ(fp.line.sent,
            "\r\n\r\nSysop has dropped to DOS.  Please wait...\r\n\f\r\n\r\n\r\n"
            "Sysop has returned from DOS, You may now resume...\r\n \r\n");
  EXPECT_EQ(row(24).substr(1, 10), "JOHN SMITH");
}

INSTANTIATE_TEST_SUITE_P(Keys, AltDTest,
                         ::testing::Values(ShellKey{"Alt-D", kAltD},
                                           ShellKey{"Alt-Shift-D", kAltShiftD}));

TEST_F(SysopKeysTest, F2ShowsTheRecordLocallyWithTheNoticesToTheCaller) {
  remote();
  s.caller.page.securityLevel = "20";
  s.caller.page.location = "SPRINGFIELD";
  s.caller.page.dateOfBirth = "01/01/70";
  s.caller.page.lastCalledOn = "12/20/26";
  std::string page;
  int waits = 0;  // one per page here: a key is typed at each wait
  fp.waiter.onWait = [&] {
    if (++waits == 1) {
      page = screen();
      fp.keys.press(kF2);  // pressed again on the page: runs once this page is done
    }
    // Typed at every wait, since each page stays up until a key comes. At the first wait it lands
    // behind the queued F2.
    fp.keys.type("x");
  };
  press(kF2);
  EXPECT_NE(page.find("Displaying user status for JOHN SMITH"), std::string::npos);
  EXPECT_NE(page.find("   Security Level      : 20\n"), std::string::npos);
  EXPECT_NE(page.find("   Location            : SPRINGFIELD\n"), std::string::npos);
  EXPECT_NE(page.find("   Users Password      : ******\n"), std::string::npos);
  EXPECT_NE(page.find("   Phone Number        :\n"), std::string::npos);
  EXPECT_NE(page.find("   Last called on      : 12/20/26\n"), std::string::npos);
  EXPECT_NE(page.find("[Press any Key]"), std::string::npos);
  // F2 pressed on the page was not re-entered: its page came once the first was done.
  const std::string notices =
      " \r \rPlease wait while the sysop preforms online viewing.\r \r"
      "\aSysop is finished.  The ZELTAR will now resume.\r";
  EXPECT_EQ(fp.line.sent, notices + notices);
  EXPECT_EQ(row(1).substr(0, 31), "ZELTAR has sucessfully resumed.");
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(fp.waiter.keyOnlyWaits, 2) << "the page waits for the sysop's key alone";
  EXPECT_TRUE(s.colorEscapes.red.empty());
}

// The session is remote, yet F2 is refused: the name DOS alone decides, and the caller is sent
// nothing.
TEST_F(SysopKeysTest, F2RefusesWhenTheBbsIsNamedDos) {
  remote();
  s.bbsName = "DOS";
  fp.waiter.onWait = [&] { fp.keys.type(" "); };
  press(kF2);
  EXPECT_NE(screen().find("Sorry -- This function is only available from remote mode."),
            std::string::npos);
  EXPECT_NE(screen().find("Press any key to return to the Door Program."), std::string::npos);
  EXPECT_TRUE(fp.line.sent.empty());
}

}  // namespace
}  // namespace zeltar::testing
