/*
 * Drives the loop that joins the game's parts: the orders prompt, the command list, the end of a
 * game and the offer of another. A part returns the Next value of the part to run after it, and
 * step() runs the part for such a value, so a test can call one part alone or follow the chain by
 * hand. play() keeps going until the session exits. Several tests turn colour on and compare the
 * colour codes along with the text, since their order matters too.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "game/order_choice.h"
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

constexpr const char* kPrompt = "WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)? ";

class OrdersLoopTest : public GameTest {
 protected:
  // Draws for a new game of 15 ships, 8 mines, on free cells of rows 1, 2, 17 and 20.
  void scriptNewGame() {
    // A draw of 0 picks the smallest numbers, 15 ships and 8 mines. The calls follow the order in
    // which a new game draws.
    fp.random.script({0.0F, 0.0F});
    for (int i = 0; i < 15; ++i) cell(1, 1 + i);
    cell(20, 20);
    fp.random.script({0.0F});
    for (int i = 0; i < 8; ++i) cell(17, 1 + i);
    fp.random.script({0.0F});
    // Monsters stay off the outer ring and use 18 slots from 2 on: 0.5 / 18 gives row 2, and the
    // columns run from 2 to 5.
    for (int i = 0; i < 4; ++i) fp.random.script({0.5F / 18, (static_cast<float>(i) + 0.5F) / 18});
  }
  void cell(int row, int col) {
    // This is the middle of the cell's slot: row 17 gives 16.5 / 20 = 0.825, and floor(20 * 0.825)
    // + 1 is 17.
    fp.random.script(
        {(static_cast<float>(row) - 0.5F) / 20, (static_cast<float>(col) - 0.5F) / 20});
  }
  static int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST(ChosenOrderTest, FloorOfTheNumberAndTheListForAnythingElse) {
  struct Case {
    const char* answer;
    std::optional<int> order;
  } cases[] = {
      // 1E39 reads as infinite, which is no order.
      {"0", 0},     {"0.9", 0},    {"", 0},      {"NORTH", 0}, {" ?", 0}, {"3ABC", 3},
      {"9.99", 9},  {"  7", 7},    {"-0.5", {}}, {"10", {}},   {"?", {}}, {"??", 0},
      {"1E39", {}}, {"-1E39", {}}, {"9E0", 9},   {"-0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(chosenOrder(c.answer), c.order) << '"' << c.answer << '"';
}

TEST_F(OrdersLoopTest, PromptInWhiteAfterTwoEmptyLinesAndTheListForOtherNumbers) {
  door.ansiColorOn();
  // The last answer is too large for an int, and converting such a float is undefined in C++, so
  // the range has to be judged before the conversion.
  for (const char* typed : {"?", "10", "-0.5", "1e39", "99999999999"}) {
    fp.keys.type(std::string(typed) + "\r");
    EXPECT_EQ(game.ordersPrompt(), Next::ShowCommands) << typed;
    // The prompt goes out in white and the echo of the answer in cyan, and yellow is set for
    // whatever follows.
    EXPECT_EQ(takeSent(),
              std::string("\r\n\r\n") + kWhite + kPrompt + kCyan + typed + "\r\n" + kYellow)
        << typed;
  }
  g.power = 0;  // exactly 0 still gets the prompt
  fp.keys.type("?\r");
  EXPECT_EQ(game.ordersPrompt(), Next::ShowCommands);
  EXPECT_NE(takeSent().find(kPrompt), std::string::npos);
}

TEST_F(OrdersLoopTest, PowerBelowZeroEndsTheGameWithoutAPrompt) {
  g.power = -0.01F;
  // The prompt itself sends nothing. The message comes from the step for PileDead, which then
  // leads on to the lost game.
  EXPECT_EQ(game.ordersPrompt(), Next::PileDead);
  EXPECT_EQ(takeSent(), "");
  door.ansiColorOn();
  EXPECT_EQ(game.step(Next::PileDead), Next::GameLost);
  EXPECT_EQ(takeSent(),
            std::string(kRed) + "ATOMIC PILE HAS GONE DEAD!!!  SUB SINKS, CREW SUFFOCATES\r\n");
}

TEST_F(OrdersLoopTest, CommandListInBlueAndRedAfterTheClearedScreen) {
  door.ansiColorOn();
  EXPECT_EQ(game.showCommands(), Next::OrdersPrompt);
  const std::string sent = takeSent();
  const std::size_t clear = sent.find('\f');
  ASSERT_NE(clear, std::string::npos);
  // Three line ends and the colour code mark where the list begins, so that the rest can be
  // compared to its last character.
  const std::size_t list = sent.find("\r\n\r\n\r\n" + std::string(kBlue));
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(clear, list);
  EXPECT_EQ(sent.substr(list), std::string("\r\n\r\n\r\n") + kBlue + "THE COMMANDS ARE: \r\n\r\n" +
                                   kRed +
                                   "     #0: NAVIGATION\r\n"
                                   "     #1: SONAR\r\n"
                                   "     #2: TORPEDO CONTROL\r\n"
                                   "     #3: POLARIS MISSILE CONTROL\r\n"
                                   "     #4: MANUEVERING\r\n"
                                   "     #5: STATUS/DAMAGE REPORT\r\n"
                                   "     #6: HEADQUARTERS\r\n"
                                   "     #7: SABOTAGE\r\n"
                                   "     #8: POWER CONVERSION\r\n"
                                   "     #9: SURRENDER\r\n");
  // On the cleared screen three line ends bring the heading to row 4, and the two after it bring
  // the first order to row 6.
  EXPECT_EQ(row(4).substr(0, 19), "THE COMMANDS ARE:  ");
  EXPECT_EQ(row(6).substr(0, 20), "     #0: NAVIGATION ");
}

TEST_F(OrdersLoopTest, LostGameRingsOnceAndWonGameFiveTimes) {
  door.ansiColorOn();
  g.shipsLeft = 3;
  EXPECT_EQ(game.gameLost(), Next::AnotherGame);
  EXPECT_EQ(takeSent(), std::string("\r\n") + kWhite +
                            "\a\r\nTHERE ARE STILL 3 ENEMY SHIPS LEFT JOHN.\r\n\r\n" + kGreen +
                            "BETTER LUCK NEXT MISSION!\r\n");
  // The bell is a sound and must not turn up as a character on the screen.
  EXPECT_EQ(screen().find('\a'), std::string::npos);

  EXPECT_EQ(game.gameWon(), Next::AnotherGame);
  EXPECT_EQ(takeSent(), std::string("\a\r\n\a\r\n\a\r\n\a\r\n\a\r\n") + kGreen +
                            "GOOD WORK JOHN!   YOU GOT THEM ALL!!!!!!!\r\n\r\n" + kBlue +
                            "PROMOTINS WILL BE IMMEDIATLY RECOMMENDED!!!!!\r\n");
}

TEST_F(OrdersLoopTest, AnotherGameOnlyForAnAnswerBeginningWithY) {
  for (const char* typed : {"y", "YES", "yep no"}) {
    fp.keys.type(std::string(typed) + "\r");
    EXPECT_EQ(game.anotherGame(), Next::NewGame) << typed;
    const std::string sent = takeSent();
    EXPECT_EQ(sent.substr(0, 26), "\r\nWANT ANOTHER GAME JOHN? ") << typed;
    // The cleared screen, then one empty line.
    EXPECT_NE(sent.find('\f'), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");
  }
  // The first character alone decides, in either case, so a blank before the Y counts as a no. A
  // refusal ends the session with a normal exit and gives no Next value.
  for (const char* typed : {"N", "", " Y", "OK"}) {
    fp.keys.type(std::string(typed) + "\r");
    EXPECT_EQ(expectExit([&] { game.anotherGame(); }), ExitStatus::Normal) << typed;
    fp.line.open = true;  // the goodbye closed it
  }
}

TEST_F(OrdersLoopTest, AnotherGameStartsAFreshGameWithoutASecondStartUp) {
  // What a finished game leaves behind.
  g.power = -40;
  g.fuel = 3;
  g.torpedoes = 0;
  g.missiles = 0;
  g.crew = 4;
  g.depth = 2500;
  g.hqSupplies = 0;
  g.damage.fill(-9);
  g.shipsLeft = 2;
  scriptNewGame();
  fp.keys.type("y\r");

  Next next = Next::GameLost;
  // GameLost leads to AnotherGame, then NewGame, then OrdersPrompt: three steps. The limit of five
  // ends the loop if the chain goes in circles.
  for (int steps = 0; next != Next::OrdersPrompt && steps < 5; ++steps) next = game.step(next);
  EXPECT_EQ(next, Next::OrdersPrompt);
  // No seed recorded means that the generator was not started again; the searches below make the
  // same check on the start-up texts.
  EXPECT_TRUE(fp.random.seeds.empty());
  expectInvariants();
  EXPECT_EQ(g.power, 6000);
  EXPECT_EQ(g.fuel, 2500);
  EXPECT_EQ(g.torpedoes, 10);
  EXPECT_EQ(g.missiles, 3);
  EXPECT_EQ(g.crew, 30);
  EXPECT_EQ(g.depth, 100);
  EXPECT_EQ(g.hqSupplies, 2);
  EXPECT_EQ(g.shipsLeft, 15);
  for (int d = 1; d <= kDeviceCount; ++d) EXPECT_EQ(g.damage[static_cast<std::size_t>(d)], 0);
  const std::string sent = takeSent();
  EXPECT_EQ(sent.find("ANSI"), std::string::npos);
  EXPECT_EQ(sent.find("ZELTAR"), std::string::npos);
  EXPECT_EQ(sent.find("More"), std::string::npos);
  EXPECT_NE(sent.find("You must destroy 15 enemy ships to win JOHN."), std::string::npos);
}

// Thousands of turns through the list must not deepen the stack: every orders prompt is asked
// from the same depth. The game ends when the answers run out and the caller sits idle.
TEST_F(OrdersLoopTest, ManyTurnsRunInConstantStack) {
  scriptNewGame();
  constexpr int kTurns = 3000;
  std::string typed;
  // Both answers lead to the list and back to the prompt, so the turns need no draws beyond those
  // of the new game.
  for (int i = 0; i < kTurns; ++i) typed += i % 2 == 0 ? "?\r" : "10\r";
  fp.keys.type(typed);
  int prompts = 0;
  std::uintptr_t lowest = std::numeric_limits<std::uintptr_t>::max();
  std::uintptr_t highest = 0;
  const std::string prompt = kPrompt;
  // The hook runs inside the send, so the address of its own frame tells how deep the stack is
  // when the prompt goes out.
  fp.line.onSend = [&](FakeLine& line) {
    // A send need not hold the prompt alone, so it is recognised by the end of the text gathered
    // so far.
    if (line.sent.size() < prompt.size() ||
        line.sent.compare(line.sent.size() - prompt.size(), prompt.size(), prompt) != 0) {
      return;
    }
    ++prompts;
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    lowest = std::min(lowest, frame);
    highest = std::max(highest, frame);
    // Emptying the text keeps a later send from counting the same prompt again and stops it
    // growing over thousands of turns.
    line.sent.clear();
  };

  EXPECT_EQ(expectExit([&] { game.play(); }), ExitStatus::IdleTimeout);
  // The last prompt gets no answer and waits for the idle timeout, hence one more than the turns.
  EXPECT_EQ(prompts, kTurns + 1);
  // If turns nested, even 16 bytes for each would spread the addresses over 48,000 bytes, far past
  // this limit.
  EXPECT_LT(highest - lowest, 4096U);
}

}  // namespace
}  // namespace zeltar::testing
