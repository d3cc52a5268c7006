/*
 * Checks how the door reads one answer: editing, capitals, queued answers, time limits and the
 * ways a session ends while waiting. A test starts a session, puts bytes into the fake keyboard or
 * line, and then asks; whatever must happen during the wait is done from the waiter's onWait hook.
 * The answer is left in s.inputLine and the echo in fp.line.sent. Answers after a semicolon stay
 * in s.typeAhead from one ask to the next, so a test that wants fresh input must use them up or
 * clear them.
 */
#include <algorithm>

#include "platform/screen/ansi_view.h"
#include "support/door_fixture.h"
#include "support/vt_screen.h"

namespace zeltar::testing {
namespace {

class InputTest : public DoorTest {
 protected:
  // Asks with the prompt "? " and returns the answer.
  std::string ask() {
    s.pendingText = "? ";
    door.ask();
    return s.inputLine;
  }
};

TEST_F(InputTest, SemicolonsQueueAnswersReplayedOnePerAsk) {
  remoteSession();
  fp.keys.type("1;2;3\r");
  EXPECT_EQ(ask(), "1");
  fp.line.sent.clear();
  // Only the replay is to be compared, so the echo of the first answer was cleared.
  EXPECT_EQ(ask(), "2");
  EXPECT_EQ(fp.line.sent, "? 2\r\n");  // echoed after its prompt, without a key
  EXPECT_EQ(ask(), "3");
  EXPECT_TRUE(s.typeAhead.empty());
  EXPECT_EQ(fp.waiter.waits, 0);
}

TEST_F(InputTest, TrailingAndLoneSemicolonsQueueEmptyAnswers) {
  remoteSession();
  fp.keys.type("abc;\r");
  EXPECT_EQ(ask(), "ABC");
  EXPECT_EQ(ask(), "");
  fp.keys.type(";\r");
  EXPECT_EQ(ask(), "");
  // The lone Enter left here is a queued empty answer, which differs from an empty queue: the next
  // ask takes it without reading a key.
  EXPECT_EQ(s.typeAhead, "\r");
  EXPECT_EQ(ask(), "");
  EXPECT_TRUE(s.typeAhead.empty());
}

// The first two erasures find nothing and echo nothing. Then b is typed and erased, c and d are
// typed, and the bell erases d, leaving C.
TEST_F(InputTest, EraseWithBackspaceOrBellAndNothingOnAnEmptyLine) {
  remoteSession();
  fp.keys.type("\b\ab\bcd\a\r");
  const std::size_t promptEnd = std::string("? ").size();
  EXPECT_EQ(ask(), "C");
  EXPECT_EQ(fp.line.sent.substr(promptEnd), "b\b \bcd\b \b\r\n");
  EXPECT_EQ(row(1).substr(0, 4), "? c ");
}

// The 45 characters past the limit are echoed but not kept, so the backspace takes one from the
// 255 kept and leaves 254.
TEST_F(InputTest, OnlyTwoHundredFiftyFiveCharactersAreKept) {
  remoteSession();
  fp.keys.type(std::string(300, 'x') + "\b\r");
  EXPECT_EQ(ask(), std::string(254, 'X'));
  EXPECT_EQ(fp.line.sent, "? " + std::string(300, 'x') + "\b \b\r\n");
}

TEST_F(InputTest, CapitalsOnlyForAToZAndControlsDropped) {
  remoteSession();
  // '`' and '{' are the neighbours of a and z, so they show a range one too wide.
  std::string typed = "az{`\x7f\x80\xe4\xff";
  fp.keys.type(typed.substr(0, 2));
  fp.keys.type("\n\t\x1b\x01");
  // The length is given because the string starts with a zero byte. The second byte is the letter
  // H, which must not get into the answer.
  fp.keys.press(KeyPress{std::string("\0\x48", 2), 0});  // an arrow key
  fp.keys.type(typed.substr(2));
  fp.keys.type("\r");
  EXPECT_EQ(ask(), "AZ{`\x7f\x80\xe4\xff");
  EXPECT_EQ(fp.line.sent, "? " + typed + "\r\n");
}

TEST_F(InputTest, KeyboardIsServedBeforeTheLine) {
  remoteSession();
  fp.keys.type("k");
  fp.line.incoming = "l\r";
  EXPECT_EQ(ask(), "KL");
}

TEST_F(InputTest, IdleTimeOutComesThreeHundredSecondsAfterThePromptWhateverIsTyped) {
  remoteSession();
  const float prompt = door.secondsOfDay();
  int waits = 0;
  fp.waiter.onWait = [&] {
    if (++waits % 25 == 0) fp.keys.type("a");  // a key every five seconds
  };
  EXPECT_EQ(expectExit([&] { ask(); }), ExitStatus::IdleTimeout);
  // Counted from the prompt: keys typed meanwhile do not start the 300 seconds again.
  EXPECT_EQ(door.secondsOfDay() - prompt, 301);
  const std::string notice = "No input in 5 minutes! You will now be returned to the BBS.\r";
  EXPECT_EQ(fp.line.sent.substr(fp.line.sent.size() - notice.size()), notice);
  EXPECT_FALSE(fp.line.open);
}

TEST_F(InputTest, AForwardStepOfTheWallClockIsNoTimeWithoutInput) {
  remoteSession();
  const std::int64_t start = fp.clock.ms;
  fp.waiter.onWait = [&] {
    // Steps once, by more than the five-minute limit; the answer then comes after four minutes,
    // still in time.
    if (fp.clock.wallStepMs == 0) fp.clock.stepWallClock(6 * 60);
    if (fp.clock.ms - start >= 4 * 60 * 1000) fp.keys.type("yes\r");
  };
  EXPECT_EQ(ask(), "YES");
  EXPECT_TRUE(fp.line.open);
}

TEST_F(InputTest, WaitsAreShortOnlyWhileAModemCarrierMustBeWatched) {
  struct Case {
    bool remote, modemLines;
    int longestWaitMs;
  } cases[] = {{true, true, 1000}, {true, false, 60000}, {false, true, 60000}};
  for (const Case& c : cases) {
    if (c.remote) {
      remoteSession();
    } else {
      localSession();
    }
    fp.line.modemLines = c.modemLines;
    const std::int64_t start = fp.clock.ms;
    std::int64_t last = start;
    std::int64_t longest = 0;
    fp.waiter.onWait = [&] {
      longest = std::max(longest, fp.clock.ms - last);
      last = fp.clock.ms;
      // Three minutes leave room for 60-second waits yet stay below the remote limit of five.
      if (fp.clock.ms - start >= 3 * 60 * 1000) fp.keys.type("\r");
    };
    ask();
    EXPECT_EQ(longest, c.longestWaitMs) << c.remote << c.modemLines;
  }
}

TEST_F(InputTest, IdleTimeOutIsOnTimeWithLongWaits) {
  remoteSession();
  fp.line.modemLines = false;
  const float prompt = door.secondsOfDay();
  EXPECT_EQ(expectExit([&] { ask(); }), ExitStatus::IdleTimeout);
  // Waits of 60 seconds from the prompt would wake at 300 and then 360, so the last one must be
  // shorter to end at 301.
  EXPECT_EQ(door.secondsOfDay() - prompt, 301);
}

TEST_F(InputTest, LocalSessionWaitsWithoutLimit) {
  localSession();
  fp.waiter.onWait = [&] {
    // The LL keeps the product from overflowing: 20000 days are 1,728,000,000,000 milliseconds.
    if (fp.clock.ms > 3000 * 1000 + 12 * 3600 * 1000LL + 20000LL * 86400 * 1000) {
      fp.keys.type("late\r");
    }
  };
  EXPECT_EQ(ask(), "LATE");
}

TEST_F(InputTest, KeyboardThatEndsEndsALocalSessionButNotARemoteOne) {
  localSession();
  fp.keys.type("ab");
  fp.keys.endOfInput = true;
  EXPECT_EQ(expectExit([&] { ask(); }), ExitStatus::Terminated);
  // Still in small letters, because no Enter came to finish the answer.
  EXPECT_EQ(s.inputLine, "ab") << "the keys typed before the end were still read";

  FakeDoor remote;
  startRemoteSession(remote, false);
  remote.fp.keys.endOfInput = true;  // the sysop's terminal went away: the caller plays on
  remote.fp.line.incoming = "x\r";
  remote.s.pendingText = "? ";
  remote.door.ask();
  EXPECT_EQ(remote.s.inputLine, "X");
}

TEST_F(InputTest, CarrierDropWhileWaitingEndsTheDoor) {
  remoteSession();
  fp.waiter.onWait = [&] { fp.line.hasCarrier = false; };
  EXPECT_EQ(expectExit([&] { ask(); }), ExitStatus::CarrierLost);
}

TEST_F(InputTest, EchoIsCyanAndOutputAfterTheAnswerYellow) {
  remoteSession(true);
  fp.keys.type("y\r");
  s.pendingText = "Q? ";
  door.useWhite();
  door.ask();
  EXPECT_EQ(fp.line.sent, "\x1b[1;37;40mQ? \x1b[1;36;40my\r\n\x1b[1;33;40m");
  // The prompt fills columns 1 to 3, so the echoed y is in column 4, in bright cyan (11).
  EXPECT_EQ(fp.console.cell(1, 4).fg, 11);
  EXPECT_EQ(fp.console.foreground(), 14);
  EXPECT_TRUE(s.warnArmed);
}

}  // namespace
}  // namespace zeltar::testing

namespace zeltar::testing {
namespace {

// Every byte from either side, and a line of 10,000 characters, reach the sysop's terminal only
// as glyphs and keep the rules of an answer.
TEST_F(InputTest, AnyBytesFromEitherSideKeepTheRulesAndReachTheSysopAsGlyphs) {
  VtScreen terminal;
  AnsiView view(terminal);
  fp.console.setView(&view);
  remoteSession();
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r') all += static_cast<char>(b);
  }
  fp.keys.type(all + "\r");
  // Works out the answer by the rules. The semicolon is byte 59, so the first answer is the 27
  // characters from the space to the colon.
  std::string kept;
  for (char c : all) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 8 || b == 7) {
      if (!kept.empty()) kept.pop_back();
    } else if (b >= 32) {
      kept += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : c;
    }
  }
  EXPECT_EQ(ask(), kept.substr(0, kept.find(';')));

  fp.line.incoming = all + std::string(10000, 'z') + "\r";
  // Without this the next ask would replay the rest of the first line instead of reading the
  // caller's bytes.
  s.typeAhead.clear();
  EXPECT_EQ(ask(), kept.substr(0, kept.find(';')));
  EXPECT_TRUE(fp.line.incoming.empty());

  fp.console.present();  // the answers came without a wait: the frame ends here
  EXPECT_TRUE(terminal.errors().empty()) << terminal.errors().front();
  EXPECT_EQ(terminal.differencesFrom(fp.console), "");
  // The view and terminal are locals that end before the fixture's console, so the console must
  // let go of them.
  fp.console.setView(nullptr);
}

TEST_F(InputTest, QueuedAnswersSurviveABurst) {
  remoteSession();
  fp.keys.type("a;b;c" + std::string(5000, 'x') + "\r");
  EXPECT_EQ(ask(), "A");
  EXPECT_EQ(ask(), "B");
  // The limit counts the whole line, semicolons too: "a;b;" takes 4 of 255, leaving 251 for c and
  // 250 x's.
  EXPECT_EQ(ask(), "C" + std::string(250, 'X'));
  EXPECT_TRUE(s.typeAhead.empty());
}

}  // namespace
}  // namespace zeltar::testing
