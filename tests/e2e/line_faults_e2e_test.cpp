// The caller's line failing under the real binary: hang-ups at any point of a session, and a
// caller who stops reading. The door must leave through its carrier exit, put the sysop's
// terminal back and leave nothing running.
#include <dirent.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/e2e_fixture.h"
#include "e2e/host_emulation.h"

namespace zeltar::e2e {
namespace {

class LineFaultsE2eTest : public DoorE2eTest {
 protected:
  // A colour session brought to the game's first orders prompt.
  void startAtOrders(const std::map<std::string, std::string>& env = {}) {
    writeFiles({{6, "COLOR"}});
    door =
        std::make_unique<DoorProcess>(console, std::vector<std::string>{files.configPath()}, env);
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
  waitUntilBlockedOn(door->pid(), line, console);
  EXPECT_FALSE(door->reap()) << "the door did not wait for the caller";
  hangUpAndExpectCarrierExit();
}

// The caller answers and hangs up at once, on a socket, which keeps the answer for the door to
// read: the step the answer starts runs to its end (its question reaches the sysop's screen), and
// there, where the door would wait, the hang-up ends the session with the carrier exit.
TEST_F(LineFaultsE2eTest, HangUpDuringAStepEndsTheSessionAtTheStepsEnd) {
  const std::string drop = files.dir() + "/DOOR32.SYS";
  std::ofstream(drop) << door32("2", "5", "TEST BBS", "JOHN", "\n");
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Peer caller(fds[1]);
  DoorProcess socketDoor(
      console,
      Launch{{"-D", drop, "-N", "1"}, {}, {}, true, {{fds[0], 5}}, {}, {}, {}, {}, 25, 80});
  ::close(fds[0]);
  ASSERT_TRUE(caller.waitFor(kMore));
  caller.write("\r");
  ASSERT_TRUE(caller.waitFor(kOrders));
  ASSERT_EQ(console.received().find("Directional"), std::string::npos);
  caller.write("1\r");
  caller.close();
  EXPECT_EQ(socketDoor.wait(10s), 2);
  EXPECT_TRUE(waitForScreen(console, "Carrier Dropped - Returning to TEST BBS"));
  EXPECT_NE(console.received().find("Directional"), std::string::npos)
      << "the step did not run to its end";
}

// Each case hangs up after a few more answers of the same game, once the door asks the next
// question: at the orders, inside an order's questions, and in a second game.
class HangUpAfterAnswers : public LineFaultsE2eTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HangUpAfterAnswers, EndsThroughTheCarrierExit) {
  if (knownSeed().empty()) GTEST_SKIP() << "faketime is not installed";
  // The known sea's game: each answer and the question it brings.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"5", "DAMAGE REPORT (N/[Y])? "},
      {"Y", kOrders},
      {"1", "1)Directional Info? "},
      {"0", kOrders},
      {"0", "COURSE (1-8)? "},
      {"3", "POWER TO USE? "},
      {"100", kOrders},
      {"4", "NEW DEPTH? "},
      {"0", kOrders},
      {"2", "COURSE (1-8)? "},
      {"5", kOrders},
      {"8", "2 = POWER TO FUEL)? "},
      {"1", "Convert how much? "},
      {"200", kOrders},
      {"9", "WANT ANOTHER GAME JOHN? "},
      {"Y", kOrders}};
  startAtOrders(knownSeed());
  for (std::size_t i = 0; i < GetParam(); ++i) {
    line.received().clear();
    line.write(answers[i].first + "\r");
    ASSERT_TRUE(line.waitFor(answers[i].second)) << "answer " << i << ": " << line.received();
  }
  hangUpAndExpectCarrierExit();
}

INSTANTIATE_TEST_SUITE_P(LineFaultsE2eTest, HangUpAfterAnswers,
                         ::testing::Values(0u, 2u, 5u, 8u, 11u, 14u, 16u));

}  // namespace
}  // namespace zeltar::e2e
