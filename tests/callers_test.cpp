// What today's callers get (standard I/O and sockets) beside the bytes the serial line and a
// LOCAL session keep.
#include <ostream>

#include "support/door_fixture.h"

namespace zeltar::testing {
namespace {

// The length 2 is given because the text begins with a NUL; built from the bare literal, the
// string would end at that NUL and come out empty.
const KeyPress kF2{std::string("\0\x3c", 2), 0};
const KeyPress kF7{std::string("\0\x41", 2), 0};
const KeyPress kAltD{std::string("\0\x20", 2), kShiftAlt};
const std::string kCyan = "\x1b[1;36;40m";
const std::string kWhite = "\x1b[1;37;40m";

// Sets the three fields that the conventions are tested on and leaves the rest of the LineChoice
// at its defaults, so choiceOf(K::Socket, true) is a telnet socket without UTF-8.
LineChoice choiceOf(LineChoice::Kind kind, bool telnet = false, bool utf8 = false) {
  LineChoice c;
  c.kind = kind;
  c.telnet = telnet;
  c.utf8 = utf8;
  return c;
}

// The table separates two rules. Every kind but Local and Serial gets the whole set of today's
// conventions, whatever its layers. The blank echo of 0xFF needs one thing more, a line with
// neither telnet nor UTF-8: a plain Socket row expects true for both, a telnet Socket row true and
// then false.
TEST(CallerConventions, ChosenFromTheLineKindAlone) {
  struct Case {
    LineChoice choice;
    bool today;
    bool blankEcho;
  };
  using K = LineChoice::Kind;
  const Case cases[] = {
      {choiceOf(K::Local), false, false},
      {choiceOf(K::Serial), false, false},
      {choiceOf(K::Stdio), true, true},
      {choiceOf(K::Socket), true, true},
      {choiceOf(K::Connect), true, true},
      {choiceOf(K::Socket, true), true, false},
      {choiceOf(K::Connect, true, true), true, false},
      {choiceOf(K::Stdio, false, true), true, false},
  };
  for (const Case& c : cases) {
    const CallerConventions v = conventionsFor(c.choice);
    // Several rows share a kind, so the message names the layers too; the kind's number alone
    // would not tell which row failed.
    const std::string what = "kind " + std::to_string(static_cast<int>(c.choice.kind)) +
                             (c.choice.telnet ? " telnet" : "") + (c.choice.utf8 ? " utf8" : "");
    EXPECT_EQ(v.eraseOnDel, c.today) << what;
    // Made a std::string so that the characters are compared. The serial ending is a lone CR, so a
    // notice there does not move down a line by itself.
    EXPECT_EQ(std::string(v.noticeEnd), c.today ? "\r\n" : "\r") << what;
    EXPECT_EQ(v.clearWithAnsi, c.today) << what;
    EXPECT_EQ(v.skipKeySequences, c.today) << what;
    EXPECT_EQ(v.promptAgain, c.today) << what;
    EXPECT_EQ(v.plainHostNames, c.today) << what;
    EXPECT_EQ(v.instructions, c.today) << what;
    EXPECT_EQ(v.seedWithNode, c.today) << what;
    EXPECT_EQ(v.hallOfFame, c.today) << what;
    EXPECT_EQ(v.blankEchoOfFF, c.blankEcho) << what;
  }
}

class CallersTest : public DoorTest {
 protected:
  // A remote session whose line is of the kind given; the fake line stands in for it.
  void on(const LineChoice& choice, bool color = false) {
    // The session is started first and the conventions are assigned after it, so those of the
    // given choice are in force whatever the start put there.
    remoteSession(color);
    s.conventions = conventionsFor(choice);
    s.userName = "JOHN SMITH";
    s.connectionLabel = "2400";
    door.armSysopKeys();
  }
  void today(bool color = false) { on(choiceOf(LineChoice::Kind::Stdio), color); }
  void serial(bool color = false) { on(serialChoice(), color); }
  // Gives the answer as the door stored it, not as it was echoed. The two differ: a typed x is
  // echoed as x but stored as X, so the tests check the answer and the sent bytes separately.
  std::string ask(const std::string& prompt = "? ") {
    door.ask(prompt);
    return s.inputLine;
  }
  // What was sent after the first occurrence of the text.
  std::string sentAfter(const std::string& text) const {
    // ASSERT cannot be used in a function that returns a value. A missing text is therefore
    // recorded as a failure and an empty string returned, which also keeps npos out of the substr
    // below.
    const std::size_t at = fp.line.sent.find(text);
    EXPECT_NE(at, std::string::npos) << "never sent: " << text;
    return at == std::string::npos ? "" : fp.line.sent.substr(at + text.size());
  }
};

TEST_F(CallersTest, DelErasesAsBackspaceDoesOnTodaysLinesOnly) {
  today();
  // The literal is split because a hex escape takes in every hex digit that follows; written
  // together, \x7f5 would be read as one escape.
  fp.line.incoming =
      "9\x7f"
      "5\r";
  EXPECT_EQ(ask(), "5") << "9, Backspace, 5 must not surrender";
  // The erase is three bytes: back over the 9, a blank on top of it, and back again. The 5 then
  // lands in the column the 9 had.
  EXPECT_EQ(fp.line.sent, "? 9\b \b5\r\n");
  fp.line.sent.clear();
  // Two DELs meet an empty answer. An erase sent here would eat into the prompt, so the expected
  // output is just the prompt, the x and the line end.
  fp.line.incoming = "\x7f\x7fx\r";
  EXPECT_EQ(ask(), "X") << "nothing to erase, nothing sent";
  EXPECT_EQ(fp.line.sent, "? x\r\n");

  // A second door with its own fake line is used, so no input, output or conventions carry over
  // from the first half of the test.
  FakeDoor other;
  startRemoteSession(other, false);
  other.s.conventions = conventionsFor(serialChoice());
  other.fp.line.incoming =
      "9\x7f"
      "5\r";
  other.door.ask("? ");
  // Under the serial conventions DEL is a character like others: it stays in the answer between
  // the 9 and the 5, and is echoed as it came.
  EXPECT_EQ(other.s.inputLine,
            "9\x7f"
            "5");
  EXPECT_EQ(other.fp.line.sent,
            "? 9\x7f"
            "5\r\n");
}

TEST_F(CallersTest, DelErasesInTheChatAndATyped0xFFEchoesAsABlank) {
  today();
  int waits = 0;
  // The waits script the chat. At the first the caller's four bytes arrive, at the second the
  // sysop's Esc ends it. Without that second step nothing would end the chat.
  fp.waiter.onWait = [&] {
    if (++waits == 1) fp.line.incoming = "ab\x7f\xff";
    if (waits == 2) fp.keys.type("\x1b");
  };
  fp.keys.press(kF7);
  door.serviceBoundary();
  // Traced: a and b are echoed, DEL wipes the b with its three bytes, 0xFF shows as one blank, and
  // the CR LF comes from the chat's end.
  EXPECT_NE(fp.line.sent.find("[Chat Mode Activated]\r\n\r\nab\b \b \r\n"), std::string::npos)
      << fp.line.sent;
}

struct EchoCase {
  LineChoice choice;
  std::string echoed;
};

// googletest finds this overload through the namespace of EchoCase, so it has to stay beside the
// type. With it a failing case is shown by kind and layers instead of as raw bytes.
void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << static_cast<int>(c.choice.kind) << (c.choice.telnet ? " telnet" : "")
      << (c.choice.utf8 ? " utf8" : "");
}

class EchoOf0xFFTest : public CallersTest, public ::testing::WithParamInterface<EchoCase> {};

// Every case expects the same stored answer, A followed by 0xFF. The echo is the part that varies,
// so a blank sent to the screen must not find its way into the answer.
TEST_P(EchoOf0xFFTest, TheAnswerKeeps0xFFWhateverTheEcho) {
  on(GetParam().choice);
  fp.line.incoming = "a\xff\r";
  EXPECT_EQ(ask(), "A\xff");
  // The line's codec doubles it for telnet or sends U+00A0 in UTF-8.
  EXPECT_EQ(fp.line.sent, "? a" + GetParam().echoed + "\r\n");
}

// A blank is expected for the three plain lines. The telnet, UTF-8 and serial cases expect the
// byte itself, single even for telnet, since the fake line receives the text ahead of any codec.
INSTANTIATE_TEST_SUITE_P(
    Lines, EchoOf0xFFTest,
    ::testing::Values(EchoCase{choiceOf(LineChoice::Kind::Stdio), " "},
                      EchoCase{choiceOf(LineChoice::Kind::Socket), " "},
                      EchoCase{choiceOf(LineChoice::Kind::Connect), " "},
                      EchoCase{choiceOf(LineChoice::Kind::Socket, true), "\xff"},
                      EchoCase{choiceOf(LineChoice::Kind::Stdio, false, true), "\xff"},
                      EchoCase{serialChoice(), "\xff"}));

TEST_F(CallersTest, NoticesEndWithCrLfOnTodaysLinesAndCrAloneOnTheSerialLine) {
  // A fresh door each round keeps the two sets of conventions apart and starts with nothing sent,
  // which the whole-string comparisons below rely on.
  for (const bool isToday : {true, false}) {
    FakeDoor d;
    startRemoteSession(d, false);
    d.s.conventions =
        conventionsFor(isToday ? choiceOf(LineChoice::Kind::Socket, true) : serialChoice());
    const std::string end = isToday ? "\r\n" : "\r";
    d.door.sayNotice("TIME LIMIT EXCEEDED!");
    EXPECT_EQ(d.fp.line.sent, "TIME LIMIT EXCEEDED!" + end);
    // The warning with three minutes left, then the next line below it.
    d.fp.line.sent.clear();
    // 179 seconds is one short of three minutes. The warning counts whole minutes, 179 / 60 = 2,
    // hence the 2 in the expected text.
    d.s.endTime = d.door.secondsOfDay() + 179;
    d.s.warnArmed = true;
    d.door.sayLine("YOU ARE AT LOCATION ( 10, 10).");
    EXPECT_EQ(d.fp.line.sent,
              "YOU ARE AT LOCATION ( 10, 10).\r\n** YOU HAVE 2 MINUTES REMAINING!! **" + end);
    // The idle time-out.
    d.fp.line.sent.clear();
    d.s.pendingText = "? ";
    // No input is supplied, so the question can end only by the idle time-out. That leaves through
    // the door's exit, which expectExit turns into a status to compare.
    EXPECT_EQ(expectExit([&] { d.door.ask(); }), ExitStatus::IdleTimeout);
    EXPECT_NE(d.fp.line.sent.find("returned to the BBS." + end), std::string::npos);
  }
}

TEST_F(CallersTest, F2sNoticesEndWithCrLf) {
  today();
  // F2's handler waits for a key after its first notice; the x typed at the wait lets it go on to
  // the closing one.
  fp.waiter.onWait = [&] { fp.keys.type("x"); };
  fp.keys.press(kF2);
  door.serviceBoundary();
  EXPECT_EQ(fp.line.sent,
            " \r\n \r\nPlease wait while the sysop preforms online viewing.\r\n \r\n"
            "\aSysop is finished.  The ZELTAR will now resume.\r\n");
}

TEST_F(CallersTest, TheFormFeedComesWithAnAnsiClearForAnAnsiCallerOnTodaysLines) {
  struct Case {
    bool isToday, color;
    std::string start;
  };
  // The ANSI clear needs both a colour caller and today's conventions. Each of the other two rows
  // lacks one of them and expects the bare form feed.
  const Case cases[] = {
      {true, true, "\f\x1b[2J\x1b[H\r\n"},
      {true, false, "\f\r\n"},
      {false, true, "\f\r\n"},
  };
  for (const Case& c : cases) {
    FakeDoor d;
    startRemoteSession(d, c.color);
    d.s.conventions =
        conventionsFor(c.isToday ? choiceOf(LineChoice::Kind::Stdio) : serialChoice());
    d.door.clearWithStatusBars();
    EXPECT_EQ(d.fp.line.sent.substr(0, c.start.size()), c.start)
        << c.isToday << c.color << ": " << d.fp.line.sent;
    // The search begins behind the expected start, so the clear that belongs there is passed over
    // and a second one, or one in a row that expects none, is caught.
    EXPECT_EQ(d.fp.line.sent.find("\x1b[2J", c.start.size()), std::string::npos);
  }
}

TEST_F(CallersTest, AClearsAnsiTailBelongsToItsOwnLineNotToAHandlersLines) {
  today(true);
  // The Esc ends the chat that F7 opens, so that the interrupted clear can finish.
  fp.waiter.onWait = [&] { fp.keys.type("\x1b"); };
  fp.keys.press(kF7);  // runs at the clear's own say, before its form feed goes out
  door.clearWithStatusBars();
  // The chat says the pending form feed again as it ends; the clear's own say then ends its
  // line with the ANSI clear, after everything of the chat.
  const std::string& sent = fp.line.sent;
  EXPECT_LT(sent.find("[Chat Mode Deactivated]"), sent.find('\f')) << sent;
  EXPECT_GT(sent.find("\x1b[2J\x1b[H\r\n"), sent.find('\f')) << sent;
  // The first and the last find agree when the sequence does not occur twice, so a clear sent by
  // the chat as well would fail here.
  EXPECT_EQ(sent.find("\x1b[2J"), sent.rfind("\x1b[2J")) << "one clear";
}

TEST_F(CallersTest, ArrowAndFunctionKeysLeaveNothingInTheAnswer) {
  today();
  // Three shapes of key sequence are mixed with the typed 1 and 2: ESC [ with a letter, ESC O with
  // a letter, and ESC [ with a number and a tilde. Each must be dropped to its last byte, or the
  // answer would hold a stray A, P or ~.
  fp.line.incoming = "1\x1b[A\x1bOP2\x1b[18~\r";
  EXPECT_EQ(ask(), "12");
  EXPECT_EQ(fp.line.sent, "? 12\r\n");

  // Split between reads: each part comes at a wait, within the key's time.
  fp.line.sent.clear();
  fp.line.incoming = "\x1b";
  int waits = 0;
  fp.waiter.longestMs = 10;  // each part comes 10 ms after the one before
  // The digits and the semicolon do not finish the sequence; the D does. The 7 right behind it in
  // the same read is the first character that counts as typed.
  fp.waiter.onWait = [&] {
    if (++waits == 1) fp.line.incoming = "[";
    if (waits == 2) fp.line.incoming = "1;5";
    if (waits == 3) fp.line.incoming = "D7\r";
  };
  EXPECT_EQ(ask(), "7");
  EXPECT_EQ(fp.line.sent, "? 7\r\n");
}

TEST_F(CallersTest, ALoneEscIsGivenUpAtItsDeadlineWithoutWakingOtherwise) {
  today();
  fp.line.incoming = "\x1b";
  // Holds how far the clock moved up to each wait's callback. Setting before anew each time makes
  // an entry the length of one wait, not the total.
  std::vector<int> bounds;
  std::int64_t before = fp.clock.ms;
  int waits = 0;
  fp.waiter.onWait = [&] {
    bounds.push_back(static_cast<int>(fp.clock.ms - before));
    before = fp.clock.ms;
    // After the ESC's deadline passed: "[A" typed by hand is the caller's.
    if (++waits == 2) fp.line.incoming = "[A\r";
  };
  EXPECT_EQ(ask(), "[A");
  // ASSERT, because the lines below index both entries and would read past the end if the door had
  // waited fewer times.
  ASSERT_EQ(bounds.size(), 2u);
  EXPECT_EQ(bounds[0], KeySequenceFilter::kTimeoutMs) << "the wait ends at the deadline";
  EXPECT_EQ(bounds[1], door.waitSliceMs()) << "nothing due: the door's whole slice";
}

// The ESC itself does not reach the answer here, but with no sequence skipping the [ and the A
// behind it count as typed characters.
TEST_F(CallersTest, OnTheSerialLineTheBracketOfAnArrowIsKept) {
  serial();
  fp.line.incoming = "1\x1b[A\r";
  EXPECT_EQ(ask(), "1[A");
}

struct AgainCase {
  const char* name;
  KeyPress key;
  std::string before;  // the last of what the key's handler sends, before the prompt again
};

void PrintTo(const AgainCase& c, std::ostream* os) {
  *os << c.name;
}

class PromptAgainTest : public CallersTest, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(PromptAgainTest, ThePromptAndTheAnswerSoFarComeBackOnAFreshLine) {
  today(true);
  int waits = 0;
  // There is no CR yet, so the question stays open with 12 typed when the sysop's key arrives at
  // the first wait. The answer is completed at the third, after the handler is done.
  fp.line.incoming = "12";
  fp.waiter.onWait = [&] {
    ++waits;
    if (waits == 1) fp.keys.press(GetParam().key);
    if (waits == 2) fp.keys.type("\x1b");  // ends the chat; a key for the record page
    if (waits == 3) fp.line.incoming = "3\r";
  };
  door.useWhite();
  EXPECT_EQ(ask("WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)? "), "123");
  // Two colours are expected back: white for the prompt, as set by useWhite before the question,
  // and cyan for the answer so far. If the colour were not restored, the prompt would show in
  // whatever the handler used last.
  const std::string again =
      GetParam().before + kWhite + "WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)? " + kCyan + "12";
  // sentAfter leaves out the handler's text, so it is cut from the expected string too. What
  // remains is the prompt with 12, then the 3 typed later, the line end and the change to yellow.
  EXPECT_EQ(sentAfter(GetParam().before),
            again.substr(GetParam().before.size()) + "3\r\n\x1b[1;33;40m")
      << fp.line.sent;
  // On the screen the colour codes are gone, so the repeated 12 and the later 3 must stand
  // together as 123 behind the prompt.
  EXPECT_NE(screen().find("WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)? 123"), std::string::npos)
      << screen();
}

INSTANTIATE_TEST_SUITE_P(Keys, PromptAgainTest,
                         ::testing::Values(AgainCase{"F7", kF7, "[Chat Mode Deactivated]\r\n\r\n"},
                                           AgainCase{"F2", kF2, "The ZELTAR will now resume.\r\n"},
                                           AgainCase{"Alt-D", kAltD,
                                                     "You may now resume...\r\n \r\n"}));

TEST_F(CallersTest, TheStatusBarAndTheMessagesNameNoHostProgram) {
  today();
  door.clearWithStatusBars();
  // Row 25 holds the status bar. The labels are checked at fixed columns, so one that grows and
  // pushes its neighbours along fails as well.
  const std::string bar = row(25);
  EXPECT_EQ(bar.substr(1, 19), "[ALT-D]=Sysop Shell");
  EXPECT_EQ(bar.substr(23, 19), "[F10]=Return to BBS");
  EXPECT_EQ(bar.substr(48, 12), "[F7]=Chat On");
  fp.keys.press(kAltD);
  door.serviceBoundary();
  EXPECT_NE(fp.line.sent.find("Sysop has dropped to the shell.  Please wait...\r\n"),
            std::string::npos);
  EXPECT_NE(fp.line.sent.find("Sysop has returned from the shell, You may now resume...\r\n"),
            std::string::npos);
  EXPECT_EQ(expectExit([&] { door.goodbye(); }), ExitStatus::Normal);
  EXPECT_NE(fp.line.sent.find("  Please wait while the BBS reloads . . .\r\n"), std::string::npos);
  // Checked after goodbye, so the search covers the status bar, the shell messages and the
  // farewell together, both as sent to the caller and on the local screen.
  for (const char* word : {"Wildcat", "DOS"}) {
    EXPECT_EQ(fp.line.sent.find(word), std::string::npos) << word;
    EXPECT_EQ(screen().find(word), std::string::npos) << word;
  }
}

TEST_F(CallersTest, TheSerialLineKeepsTheOriginalNames) {
  serial();
  door.clearWithStatusBars();
  EXPECT_EQ(row(25).substr(1, 19), "[ALT-D]=Drop to DOS");
  EXPECT_EQ(row(25).substr(23, 23), "[F10]=Return to Wildcat");
  EXPECT_EQ(expectExit([&] { door.goodbye(); }), ExitStatus::Normal);
  EXPECT_NE(fp.line.sent.find("  Please wait while Wildcat reloads . . .\r\n"), std::string::npos);
}

TEST_F(CallersTest, IAtTheTitleShowsTheInstructionsThenThePauseAgain) {
  today(true);
  s.instructions = {{"AIM", " first"}, {"MAP", " second"}};
  // The three answers are queued before the title starts and are read in order, one to a pause. A
  // pause too many or too few would shift the answers that follow.
  fp.keys.type("i\r");  // the title's pause
  fp.keys.type("\r");   // the pause between the screens
  fp.keys.type("c\r");  // the title's pause again
  door.showTitleScreen();
  const std::string y = "\x1b[1;33;40m", w = kWhite, r = "\x1b[1;31;40m";
  const std::string pause = y + "- More - " + w + "[" + r + "C" + w + "]" + y + "ontinue " + w +
                            "[" + r + "S" + w + "]" + y + "top " + w + "[" + r + "I" + w + "]" + y +
                            "nstructions? ";
  // The pause between screens ends right after top, where the title's pause goes on to offer I.
  // Neither text contains the other, so the searches below cannot mix them up.
  const std::string plain = y + "- More - " + w + "[" + r + "C" + w + "]" + y + "ontinue " + w +
                            "[" + r + "S" + w + "]" + y + "top? ";
  const std::string& sent = fp.line.sent;
  const std::size_t first = sent.find(pause);
  ASSERT_NE(first, std::string::npos) << sent;
  const std::size_t aim = sent.find(y + "AIM\r\n" + kCyan + " first\r\n", first);
  const std::size_t between = sent.find(plain, first);
  const std::size_t map = sent.find(y + "MAP\r\n" + kCyan + " second\r\n", first);
  // Starting one past the first find is what makes this the title's second pause and not the same
  // one again.
  const std::size_t again = sent.find(pause, first + 1);
  EXPECT_TRUE(first < aim && aim < between && between < map && map < again) << sent;
  // Each screen on a clear screen; after the answer C the title goes on as before.
  EXPECT_NE(sent.find("\f", first), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 6), "\r\n\r\n\r\n");
  // An empty queue shows that all three answers were taken.
  EXPECT_TRUE(fp.keys.keys.empty());
}

TEST_F(CallersTest, TheSerialTitleKeepsItsPauseAndAnIGoesOn) {
  serial();
  // Instructions are present on purpose: the test shows that the serial title ignores them, not
  // that there was nothing to show.
  s.instructions = {{"AIM"}};
  fp.keys.type("I\r");
  door.showTitleScreen();
  EXPECT_NE(fp.line.sent.find("- More - [C]ontinue [S]top? I\r\n\f\r\n"), std::string::npos);
  EXPECT_EQ(fp.line.sent.find("AIM"), std::string::npos);
}

}  // namespace
}  // namespace zeltar::testing
