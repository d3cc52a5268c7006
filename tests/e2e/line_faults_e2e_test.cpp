// The caller's line failing under the real binary: hang-ups at any point of a session, and a
// caller who stops reading. The door must leave through its carrier exit, put the sysop's
// terminal back and leave nothing running.
#include <thread>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

const std::string kF7 = "\x1b[18~";
constexpr const char* kOrders = "(? FOR HELP)? ";

class LineFaultsE2eTest : public DoorE2eTest {
 protected:
  // A colour session brought to the game's first orders prompt.
  void startAtOrders() {
    writeFiles({{6, "COLOR"}});
    door = std::make_unique<DoorProcess>(console, std::vector<std::string>{files.configPath()});
    ASSERT_TRUE(line.waitFor(kMore));
    line.write("\r");
    ASSERT_TRUE(line.waitFor(kOrders));
  }
  // Hangs up and expects the carrier exit with everything cleaned up.
  void hangUpAndExpectCarrierExit() {
    const pid_t session = door->pid();
    line.closeMaster();
    EXPECT_EQ(door->wait(10s), 2);
    EXPECT_TRUE(waitForScreen(console, "Carrier Dropped - Returning to TEST BBS"));
    EXPECT_EQ(processesInSession(session), 0);
    expectTerminalRestored();
  }
  std::unique_ptr<DoorProcess> door;
};

TEST_F(LineFaultsE2eTest, HangUpInTheMiddleOfATypedLine) {
  startAtOrders();
  line.write("1");
  ASSERT_TRUE(line.waitFor(std::string(kOrders) + "\x1b[1;36;40m1"));
  hangUpAndExpectCarrierExit();
}

TEST_F(LineFaultsE2eTest, HangUpInTheMiddleOfAQuestionOfAnOrder) {
  startAtOrders();
  line.write("0\r");
  ASSERT_TRUE(line.waitFor("COURSE (1-8)? "));
  hangUpAndExpectCarrierExit();
}

TEST_F(LineFaultsE2eTest, HangUpInAChat) {
  startAtOrders();
  console.write(kF7);
  ASSERT_TRUE(line.waitFor("[Chat Mode Activated]"));
  line.write("bye");
  ASSERT_TRUE(waitForScreen(console, "bye"));
  hangUpAndExpectCarrierExit();
}

TEST_F(LineFaultsE2eTest, HangUpWhileTheDoorIsBlockedOnACallerWhoStoppedReading) {
  startAtOrders();
  // A hundred command lists, queued at once, and the caller reads none of them: the line's
  // buffer fills and the door waits to send.
  std::string lists;
  for (int i = 0; i < 100; ++i) lists += "?;";
  line.write(lists + "?\r");
  std::this_thread::sleep_for(1s);
  console.pump(100ms);
  EXPECT_FALSE(door->reap()) << "the door did not wait for the caller";
  hangUpAndExpectCarrierExit();
}

// Each case hangs up after a few more answers of the same game.
class HangUpAfterAnswers : public LineFaultsE2eTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HangUpAfterAnswers, EndsThroughTheCarrierExit) {
  const std::vector<std::string> answers = {"5", "Y", "1", "0", "0", "3",   "100", "4",
                                            "0", "2", "5", "8", "1", "200", "9",   "Y"};
  startAtOrders();
  for (std::size_t i = 0; i < GetParam(); ++i) {
    line.write(answers[i] + "\r");
    line.pump(30ms);
  }
  hangUpAndExpectCarrierExit();
}

INSTANTIATE_TEST_SUITE_P(LineFaultsE2eTest, HangUpAfterAnswers,
                         ::testing::Values(0u, 2u, 5u, 8u, 11u, 14u, 16u));

}  // namespace
}  // namespace zeltar::e2e
