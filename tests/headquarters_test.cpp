/*
 * Checks four orders by calling the game's methods directly: docking at the headquarters, the
 * sabotage raid, the conversion between power and fuel, and surrender. Answers are typed and
 * random draws queued first, then run gives the order, and the returned state, the text sent and
 * the resources are compared. For the first three orders, OrdersPrompt means that the order was
 * turned down and EnemyAnswer that it was carried out. The expected text is plain, without colour
 * escapes.
 */
#include <functional>
#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class OrdersTest : public GameTest {
 protected:
  // Takes the order as a pointer to a member of Game. An answer left in the keyboard queue fails
  // the test, so each test types exactly what the order reads, and the fixture's invariants must
  // hold however the order ended.
  Next run(Next (Game::*order)()) {
    const Next next = (game.*order)();
    EXPECT_TRUE(fp.keys.keys.empty()) << "answers left untyped";
    expectInvariants();
    return next;
  }
  // Appends to the queue, so a test can add the draws stage by stage, in the order the raid takes
  // them.
  void scriptDraws(const std::vector<float>& draws) {
    fp.random.draws.insert(fp.random.draws.end(), draws.begin(), draws.end());
  }
};

using HeadquartersTest = OrdersTest;

// Distance is measured in a straight line. Two cells up is exactly 2 and docks; a knight's move is
// the root of 5, about 2.24, and does not.
TEST_F(HeadquartersTest, DockingNeedsDepthBelowFiftyOneAndDistanceTwoAtMost) {
  struct Case {
    int rowOff, colOff;  // from the headquarters at (5, 5)
    float depth;
    bool docks;
  } cases[] = {
      {-2, 0, 50, true},   // two cells straight above
      {1, 1, 0, true},     // diagonal neighbour
      {0, 2, 50, true},    // two to the right
      {-2, 0, 51, false},  // too deep
      {-2, 1, 50, false},  // a knight's move
      {2, 2, 50, false},   // two cells diagonally
  };
  for (const Case& c : cases) {
    quietSea();
    placeHeadquarters(5, 5);
    moveSub(5 + c.rowOff, 5 + c.colOff);
    g.depth = c.depth;
    g.power = 100;
    const Next next = run(&Game::callHeadquarters);
    EXPECT_EQ(next, c.docks ? Next::EnemyAnswer : Next::OrdersPrompt)
        << c.rowOff << "," << c.colOff;
    EXPECT_EQ(takeSent(), c.docks ? "DIVERS FROM HEADQUARTERS BRING OUT SUPPLIES AND MEN.\r\n"
                                  : "UNABLE TO COMPLY WITH DOCKING ORDERS.\r\n");
    EXPECT_EQ(g.hqSupplies, c.docks ? 1 : 2);
    EXPECT_EQ(g.power, c.docks ? 4000 : 100);
  }
}

TEST_F(HeadquartersTest, ResourcesAreSetNotAdded) {
  placeHeadquarters(10, 11);
  g.depth = 0;
  struct Values {
    float power, torpedoes, missiles, fuel, crew;
  };
  // One set lies above the fixed amounts and one below. Power of 7000 falls to 4000 and -5 rises
  // to it, so neither adding nor keeping the larger value would pass.
  for (const Values& v : {Values{7000, 12, 5, 3000, 40}, Values{-5, 0, 0, 0, 11}}) {
    g.hqSupplies = 2;
    g.power = v.power;
    g.torpedoes = v.torpedoes;
    g.missiles = v.missiles;
    g.fuel = v.fuel;
    g.crew = v.crew;
    EXPECT_EQ(run(&Game::callHeadquarters), Next::EnemyAnswer);
    EXPECT_EQ(g.power, 4000);
    EXPECT_EQ(g.torpedoes, 8);
    EXPECT_EQ(g.missiles, 2);
    EXPECT_EQ(g.fuel, 1500);
    EXPECT_EQ(g.crew, 25);
  }
}

TEST_F(HeadquartersTest, TheThirdDockingFindsTheHeadquartersDeserted) {
  placeHeadquarters(10, 11, 2);
  g.depth = 20;
  EXPECT_EQ(run(&Game::callHeadquarters), Next::EnemyAnswer);
  EXPECT_EQ(run(&Game::callHeadquarters), Next::EnemyAnswer);
  // Discards the text of the two good dockings, so that the check below sees the third answer
  // alone.
  takeSent();
  g.power = 10;
  EXPECT_EQ(run(&Game::callHeadquarters), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), "HEADQUARTERS IS DESERTED JOHN.\r\n");
  EXPECT_EQ(g.hqSupplies, 0);
  EXPECT_EQ(g.power, 10);
}

// Both refusals apply here, which shows that the link is tested first. A level just below 0 is
// enough to count as damaged.
TEST_F(HeadquartersTest, ADamagedLinkIsToldBeforeADesertedHeadquarters) {
  placeHeadquarters(10, 11, 0);
  g.damageOf(Device::HeadquartersLink) = -0.1F;
  EXPECT_EQ(run(&Game::callHeadquarters), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), "HEADQUARTERS IS DAMAGED. UNABLE TO HELP.\r\n");
}

using SabotageTest = OrdersTest;

// The raid reaches the five by five square around the sub, here rows and columns 8 to 12.
TEST_F(SabotageTest, NoShipInRangeCostsNothingEvenWithAMonsterNear) {
  g.sea.at(9, 9) = CellCode::SeaMonster;
  placeShip(10, 13);  // one column beyond the square
  EXPECT_EQ(run(&Game::sabotageRaid), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), "\r\nNO SHIPS IN RANGE JOHN.\r\n");
  EXPECT_EQ(g.power, 6000);
  EXPECT_EQ(g.crew, 30);
  EXPECT_EQ(g.shipsLeft, 1);
}

// Draws come in stages: two for each of the 25 cells, one for each man sent to see who is eaten,
// one for each man left for accidents, and one for power. The 0.5 in the ship test is 2 ships over
// 4 men. A man is eaten above 0.6, so by 0.7 and 0.61, and lost to an accident below 0.15, so by
// 0.14. The crew ends at 20 - 2 - 1 = 17.
TEST_F(SabotageTest, WithAMonsterNearSomeMenAreEatenAndOnlyTheRestRiskAccidents) {
  placeShip(8, 8);    // first cell of the square
  placeShip(12, 12);  // last cell
  placeShip(1, 1);    // out of range
  g.sea.at(9, 9) = CellCode::SeaMonster;
  g.crew = 20;
  std::vector<float> draws(50, 0.0F);
  draws[0] = 0.9F;  // (8, 8): 0.5 > 1 - 0.9 and 0.5 + 0.1 < 0.9, so it survives
  draws[1] = 0.1F;
  scriptDraws(draws);                      // (12, 12) with 0, 0 is destroyed
  scriptDraws({0.7F, 0.61F, 0.6F, 0.1F});  // four men: two eaten
  scriptDraws({0.14F, 0.15F});             // the other two: one accident
  scriptDraws({0.999F});                   // power: floor(40 + 9.99)
  // Ten of the 20 men must stay, so 10.5 is too many. Zero, a negative number and a word get the
  // same refusal and the same question again.
  fp.keys.type("0\r-1\rALL\r10.5\r4\r");
  EXPECT_EQ(run(&Game::sabotageRaid), Next::EnemyAnswer);
  const std::string ask = "HOW MANY MEN ARE GOING JOHN? ";
  const std::string refusal = "YOU MUST LEAVE AT LEAST 10 MEN ON BOARD.\r\n";
  EXPECT_EQ(takeSent(), "\r\nTHERE ARE 2 SHIPS IN RANGE.\r\n" + ask + "0\r\n" + refusal + ask +
                            "-1\r\n" + refusal + ask + "ALL\r\n" + refusal + ask + "10.5\r\n" +
                            refusal + ask +
                            "4\r\n"
                            " 1 SHIPS WERE DESTROYED.\r\n"
                            "A SEA MONSTER SMELLS MAN ON THE WAY BACK!!!\r\n"
                            " 2 MEN WERE EATEN.\r\n"
                            " 1 WERE LOST THROUGH ACCIDENTS.\r\n");
  EXPECT_EQ(g.sea.at(8, 8), CellCode::EnemyShip);
  EXPECT_EQ(g.sea.at(12, 12), CellCode::Water);
  EXPECT_EQ(g.shipsLeft, 2);
  EXPECT_EQ(g.crew, 17);
  // Power is charged for the four men sent, not for those who come back: 40 + 9.99, rounded down,
  // is 49.
  EXPECT_EQ(g.power, 6000 - 49);
}

// Cells off the sea take their two draws as well, so the ship at (3, 3), last in the square, uses
// the last pair. The eating draw is taken even without a monster: 0.9 picks the man, so he gets no
// accident draw, yet he stays in the crew. The next draw, 0, is therefore the one for power; as an
// accident draw it would have cost him.
TEST_F(SabotageTest, NearTheEdgeAllTwentyFiveCellsDrawAndNoMonsterEatsAnyone) {
  moveSub(1, 1);
  placeShip(3, 3);
  placeShip(20, 20);
  g.crew = 11;
  scriptDraws(std::vector<float>(50, 0.99F));  // one ship per man: never survives
  scriptDraws({0.9F});                         // eaten, were a monster near
  scriptDraws({0.0F});                         // power: floor(10 + 0)
  fp.keys.type("2\r1\r");
  EXPECT_EQ(run(&Game::sabotageRaid), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(),
            "\r\nTHERE ARE 1 SHIPS IN RANGE.\r\n"
            "HOW MANY MEN ARE GOING JOHN? 2\r\n"
            "YOU MUST LEAVE AT LEAST 10 MEN ON BOARD.\r\n"
            "HOW MANY MEN ARE GOING JOHN? 1\r\n"
            " 1 SHIPS WERE DESTROYED.\r\n"
            " 0 WERE LOST THROUGH ACCIDENTS.\r\n");
  EXPECT_EQ(g.sea.at(3, 3), CellCode::Water);
  EXPECT_EQ(g.shipsLeft, 1);
  EXPECT_EQ(g.crew, 11);
  EXPECT_EQ(g.power, 5990);
}

// The first 0 after the ship draws spares the man from being eaten, then 0.1 loses him to an
// accident. The crew falls by one whole man, but power is charged for 1.5: 15 + 9.5, rounded down,
// is 24.
TEST_F(SabotageTest, AFractionOfAManCountsWholeMenOnTheWayBack) {
  placeShip(10, 12);
  placeShip(20, 20);
  g.crew = 20;
  scriptDraws(std::vector<float>(50, 0.0F));
  scriptDraws({0.0F});   // 1.5 men: one eating draw
  scriptDraws({0.1F});   // floor(1.5 - 0): one accident draw
  scriptDraws({0.95F});  // power: floor(15 + 9.5)
  fp.keys.type("1.5\r");
  EXPECT_EQ(run(&Game::sabotageRaid), Next::EnemyAnswer);
  EXPECT_EQ(g.crew, 19);
  EXPECT_EQ(g.power, 5976);
}

TEST_F(SabotageTest, TheLastShipWinsAtOnce) {
  placeShip(8, 9);  // second cell of the square
  g.sea.at(9, 10) = CellCode::SeaMonster;
  // These four draws cover (8, 8) and (8, 9). The win comes as soon as the ship is gone, before
  // the other 23 cells draw, so there is no report and neither men nor power are charged.
  scriptDraws({0.0F, 0.0F, 0.0F, 0.0F});
  fp.keys.type("1\r");
  EXPECT_EQ(run(&Game::sabotageRaid), Next::GameWon);
  EXPECT_EQ(takeSent(), "\r\nTHERE ARE 1 SHIPS IN RANGE.\r\nHOW MANY MEN ARE GOING JOHN? 1\r\n");
  EXPECT_EQ(g.shipsLeft, 0);
  EXPECT_EQ(g.crew, 30);
  EXPECT_EQ(g.power, 6000);
}

using ConversionTest = OrdersTest;

constexpr char kOption[] = "\r\nOPTION: (1 = FUEL TO POWER, 2 = POWER TO FUEL)? ";

// Both 1.4 and 0.6 round to 1, and 1.6 rounds to 2. The last 0 typed in each case answers the
// question for the amount, which completes a conversion that changes nothing.
TEST_F(ConversionTest, TheOptionIsTheAnswerRounded) {
  struct Case {
    const char* typed;
    const char* chosen;  // the answer that chose
    bool fuelToPower;
    const char* rejected[3];
  } cases[] = {
      {"1.4\r0\r", "1.4", true, {}},
      {"0.6\r0\r", "0.6", true, {}},
      {"1.6\r0\r", "1.6", false, {}},
      {"0\r3\rWORD\r1\r0\r", "1", true, {"0", "3", "WORD"}},
  };
  for (const Case& c : cases) {
    quietSea();
    fp.keys.type(c.typed);
    EXPECT_EQ(run(&Game::powerConversion), Next::EnemyAnswer) << c.typed;
    std::string expected;
    for (const char* r : c.rejected) {
      // Cases with fewer than three rejected answers leave null pointers in the rest of the array.
      if (r != nullptr) expected += kOption + std::string(r) + "\r\n";
    }
    expected += kOption + std::string(c.chosen) + "\r\n";
    expected += c.fuelToPower ? "FUEL AVAILABLE = 2500. Convert how much? 0\r\n"
                              : "POWER AVAILABLE = 5999. Convert how much? 0\r\n";
    expected += "\r\nCONVERSION COMPLETE. POWER = 6000. FUEL = 2500.\r\n";
    EXPECT_EQ(takeSent(), expected) << c.typed;
  }
}

// 100 units of fuel give 33 of power, 33.3 rounded down. An amount below zero or above the stock
// brings the same question again, without a message.
TEST_F(ConversionTest, FuelToPowerGivesAThirdRoundedDown) {
  fp.keys.type("1\r-1\r2500.5\r100\r");
  EXPECT_EQ(run(&Game::powerConversion), Next::EnemyAnswer);
  const std::string ask = "FUEL AVAILABLE = 2500. Convert how much? ";
  EXPECT_EQ(takeSent(), kOption + std::string("1\r\n") + ask + "-1\r\n" + ask + "2500.5\r\n" + ask +
                            "100\r\n\r\nCONVERSION COMPLETE. POWER = 6033. FUEL = 2400.\r\n");
  EXPECT_EQ(g.power, 6033);
  EXPECT_EQ(g.fuel, 2400);
}

TEST_F(ConversionTest, PowerToFuelGivesThreeTimesAndKeepsOneUnit) {
  fp.keys.type("2\r6000\r10\r");
  EXPECT_EQ(run(&Game::powerConversion), Next::EnemyAnswer);
  const std::string ask = "POWER AVAILABLE = 5999. Convert how much? ";
  EXPECT_EQ(takeSent(), kOption + std::string("2\r\n") + ask + "6000\r\n" + ask +
                            "10\r\n\r\nCONVERSION COMPLETE. POWER = 5990. FUEL = 2530.\r\n");
  EXPECT_EQ(g.power, 5990);
  EXPECT_EQ(g.fuel, 2530);

  // With exactly 1 unit the amount on offer is 0, but the question is still asked: 1 and 0.5 are
  // refused and 0 is accepted.
  g.power = 1;
  fp.keys.type("2\r1\r0.5\r0\r");
  EXPECT_EQ(run(&Game::powerConversion), Next::EnemyAnswer);
  EXPECT_EQ(g.power, 1);
  EXPECT_EQ(g.fuel, 2530);
}

// The refusal comes before an amount is asked for, so the option is the only answer typed, and the
// enemy gets no turn.
TEST_F(ConversionTest, BelowOneUnitOfPowerThereIsNothingToConvertToFuel) {
  for (float power : {0.5F, 0.0F, -20.0F}) {
    quietSea();
    g.power = power;
    fp.keys.type("2\r");
    EXPECT_EQ(run(&Game::powerConversion), Next::OrdersPrompt) << power;
    EXPECT_EQ(takeSent(), kOption + std::string("2\r\nNO POWER TO CONVERT JOHN.\r\n")) << power;
    EXPECT_EQ(g.power, power);
    EXPECT_EQ(g.fuel, 2500);
  }
}

// No answer is typed, because surrender takes effect without asking for confirmation.
TEST_F(OrdersTest, SurrenderIsALostGame) {
  EXPECT_EQ(run(&Game::surrender), Next::GameLost);
  EXPECT_EQ(takeSent(), "\r\nYOU ARE NOT VERY PATRIOTIC JOHN!!!\r\n");
}

}  // namespace
}  // namespace zeltar::testing
