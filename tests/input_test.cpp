#include "support/door_fixture.h"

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
  EXPECT_EQ(s.typeAhead, "\r");
  EXPECT_EQ(ask(), "");
  EXPECT_TRUE(s.typeAhead.empty());
}

TEST_F(InputTest, EraseWithBackspaceOrBellAndNothingOnAnEmptyLine) {
  remoteSession();
  fp.keys.type("\b\ab\bcd\a\r");
  const std::size_t promptEnd = std::string("? ").size();
  EXPECT_EQ(ask(), "C");
  EXPECT_EQ(fp.line.sent.substr(promptEnd), "b\b \bcd\b \b\r\n");
  EXPECT_EQ(row(1).substr(0, 4), "? c ");
}

TEST_F(InputTest, OnlyTwoHundredFiftyFiveCharactersAreKept) {
  remoteSession();
  fp.keys.type(std::string(300, 'x') + "\b\r");
  EXPECT_EQ(ask(), std::string(254, 'X'));
  EXPECT_EQ(fp.line.sent, "? " + std::string(300, 'x') + "\b \b\r\n");
}

TEST_F(InputTest, CapitalsOnlyForAToZAndControlsDropped) {
  remoteSession();
  std::string typed = "az{`\x7f\x80\xe4\xff";
  fp.keys.type(typed.substr(0, 2));
  fp.keys.type("\n\t\x1b\x01");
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
  EXPECT_EQ(door.secondsOfDay() - prompt, 301);
  const std::string notice = "No input in 5 minutes! You will now be returned to the BBS.\r";
  EXPECT_EQ(fp.line.sent.substr(fp.line.sent.size() - notice.size()), notice);
  EXPECT_FALSE(fp.line.open);
}

TEST_F(InputTest, LocalSessionWaitsWithoutLimit) {
  localSession();
  fp.waiter.onWait = [&] {
    if (fp.clock.ms > 3000 * 1000 + 12 * 3600 * 1000LL + 20000LL * 86400 * 1000) {
      fp.keys.type("late\r");
    }
  };
  EXPECT_EQ(ask(), "LATE");
}

TEST_F(InputTest, CarrierDropWhileWaitingEndsTheDoor) {
  remoteSession();
  fp.waiter.onWait = [&] { fp.line.carrier = false; };
  EXPECT_EQ(expectExit([&] { ask(); }), ExitStatus::CarrierLost);
}

TEST_F(InputTest, EchoIsCyanAndOutputAfterTheAnswerYellow) {
  remoteSession(true);
  fp.keys.type("y\r");
  s.pendingText = "Q? ";
  door.useWhite();
  door.ask();
  EXPECT_EQ(fp.line.sent, "\x1b[1;37;40mQ? \x1b[1;36;40my\r\n\x1b[1;33;40m");
  EXPECT_EQ(fp.console.cell(1, 4).fg, 11);
  EXPECT_EQ(fp.console.foreground(), 14);
  EXPECT_TRUE(s.warnArmed);
}

}  // namespace
}  // namespace zeltar::testing
