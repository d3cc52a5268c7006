/*
 * Fires missiles over a small hand-laid sea and checks the text sent, the cells changed and what
 * the launch cost. A test places things, types a course and an amount of fuel, then calls
 * launch(). The submarine lies at (10, 10) unless moved, and fuel sets the distance: one cell per
 * 75 pounds, rounded to the nearest. The blast clears the three by three square round the impact.
 * A missile that lands or is lost off the sea is charged; a refusal, a win or a sunk submarine
 * leaves the stores as they were.
 */
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class MissileTest : public GameTest {
 protected:
  // A quiet sea with one ship far from every blast below, so that a blast is no win.
  void SetUp() override {
    GameTest::SetUp();
    freshSea();
  }
  void freshSea() {
    quietSea();
    placeShip(20, 1);
  }
  // A test has to type exactly the answers its path asks for: a question that was skipped leaves
  // keys behind and fails here.
  Next launch() {
    const Next next = game.missileControl();
    EXPECT_TRUE(fp.keys.keys.empty()) << "answers left untyped";
    expectInvariants();
    return next;
  }
  void expectUnspent() {
    EXPECT_EQ(g.missiles, 3);
    EXPECT_EQ(g.fuel, 2500);
    EXPECT_EQ(g.power, 6000);
  }
  // A launch costs one missile, the fuel typed and 300 power, so 6000 becomes 5700.
  void expectSpent(float fuel) {
    EXPECT_EQ(g.missiles, 2);
    EXPECT_EQ(g.fuel, 2500 - fuel);
    EXPECT_EQ(g.power, 5700);
  }
};

constexpr char kWarning[] = "RECOMMEND THAT YOU DON'T FIRE AT THIS DEPTH....PROCEED (Y/N)? ";

TEST_F(MissileTest, WithNoMissileOrNoFuelLeftNothingIsAskedOrSpent) {
  struct Case {
    float missiles, fuel;
    const char* line;
  } cases[] = {
      {0, 2500, "NO MISSILES LEFT JOHN.\r\n"},
      {3, 0, "NO FUEL LEFT JOHN.\r\n"},
  };
  for (const Case& c : cases) {
    freshSea();
    g.missiles = c.missiles;
    g.fuel = c.fuel;
    g.depth = 50;  // the warning would be asked, and would draw
    // No answer is typed, so the refusal has to come before the first question.
    EXPECT_EQ(launch(), Next::OrdersPrompt) << c.line;
    EXPECT_EQ(takeSent(), c.line);
    EXPECT_EQ(g.missiles, c.missiles);
    EXPECT_EQ(g.fuel, c.fuel);
    EXPECT_EQ(g.power, 6000);
  }
}

// 150 pounds at 75 a cell is two cells, so the missile lands on (10, 12). Its square covers
// columns 11 to 13 and leaves the submarine at column 10 outside. The ship tally is sent even when
// it is 0.
TEST_F(MissileTest, TwentyFourCrewLaunchOverOpenWater) {
  g.crew = 24;
  fp.keys.type("3\r150\r");
  EXPECT_EQ(launch(), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 3\r\nFUEL (LBS.)? 150\r\nYOU DESTROYED 0 ENEMY SHIPS!!\r\n");
  expectSpent(150);
}

TEST_F(MissileTest, OutsideTheSafeBandTheWarningIsAskedAndMayBlowUpTheSub) {
  struct Case {
    float depth;
    const char* answer;
    std::vector<float> draws;
    Next next;
    const char* after;  // what follows the answer's line
  } cases[] = {
      {50, "N", {}, Next::OrdersPrompt, ""},
      {2000, "NO WAY", {}, Next::OrdersPrompt, ""},
      {50, "Y", {0.5F}, Next::GameLost, " MISSILE EXPLODES UPON FIRING,  YOU'RE DEAD!!\r\n"},
      {2000, "", {0.49F}, Next::EnemyAnswer, "COURSE (1-8)? "},
      {2000, "MAYBE", {0.0F}, Next::EnemyAnswer, "COURSE (1-8)? "},
  };
  for (const Case& c : cases) {
    freshSea();
    g.depth = c.depth;
    fp.random.draws.assign(c.draws.begin(), c.draws.end());
    fp.keys.type(std::string(c.answer) + "\r");
    // Course and fuel are typed just for the cases that get past the warning, since launch() fails
    // on keys left over.
    if (c.next == Next::EnemyAnswer) fp.keys.type("3\r150\r");
    EXPECT_EQ(launch(), c.next) << c.depth << " " << c.answer;
    const std::string sent = takeSent();
    const std::string asked = kWarning + std::string(c.answer) + "\r\n" + c.after;
    // A launch that goes ahead sends more after the course question, so the shared check covers
    // the start of the text; the other cases must match whole.
    EXPECT_EQ(sent.substr(0, asked.size()), asked) << c.depth << " " << c.answer;
    if (c.next == Next::EnemyAnswer) {
      expectSpent(150);
    } else {
      EXPECT_EQ(sent, asked);
      expectUnspent();
    }
  }
}

TEST_F(MissileTest, FiftyOneAndJustBelowTwoThousandAreSafe) {
  for (float depth : {51.0F, 1999.9F}) {
    freshSea();
    g.depth = depth;
    fp.keys.type("3\r150\r");
    EXPECT_EQ(launch(), Next::EnemyAnswer) << depth;
    // These 14 characters are the whole course question, so a warning sent before it would fail
    // here.
    EXPECT_EQ(takeSent().substr(0, 14), "COURSE (1-8)? ") << depth;
  }
}

// Zero, a negative amount, a word, which reads as 0, and half a pound more than the store are
// refused, and the fuel is asked again without the course. The full 2500 is accepted.
TEST_F(MissileTest, FuelIsAskedUntilAboveZeroAndWithinWhatIsLeft) {
  fp.keys.type("3\r0\r-5\rLOTS\r2500.5\r2500\r");
  EXPECT_EQ(launch(), Next::EnemyAnswer);  // 33 cells: lost off the sea
  const std::string refusal = "YOU HAVE 2500 LBS. LEFT JOHN.\r\n";
  EXPECT_EQ(takeSent(),
            "COURSE (1-8)? 3\r\n"
            "FUEL (LBS.)? 0\r\n" +
                refusal + "FUEL (LBS.)? -5\r\n" + refusal + "FUEL (LBS.)? LOTS\r\n" + refusal +
                "FUEL (LBS.)? 2500.5\r\n" + refusal +
                "FUEL (LBS.)? 2500\r\n"
                "MISSILE OUT OF SONAR TRACKING,    MISSILE LOST!\r\n");
  expectSpent(2500);
  EXPECT_EQ(g.fuel, 0);
}

// Course 5 runs straight down from (10, 10). 37.4 / 75 rounds to 0, so the impact is the
// submarine's own cell; 37.5 and 112.4 give one cell, and the square round (11, 10) still takes in
// row 10. At 112.5 the quotient 1.5 rounds up to 2, and the square starts at row 11.
TEST_F(MissileTest, AMissileBelowOneHundredTwelveAndAHalfPoundsTakesTheSubWithIt) {
  struct Case {
    const char* fuel;
    Next next;
  } cases[] = {
      {"1", Next::GameLost},     {"37.4", Next::GameLost},     {"37.5", Next::GameLost},
      {"112.4", Next::GameLost}, {"112.5", Next::EnemyAnswer},
  };
  for (const Case& c : cases) {
    freshSea();
    fp.keys.type("5\r" + std::string(c.fuel) + "\r");
    EXPECT_EQ(launch(), c.next) << c.fuel;
    const std::string sent = takeSent();
    if (c.next == Next::GameLost) {
      EXPECT_NE(sent.find("\r\nYOU JUST DESTROYED YOURSELF JOHN!!!   DUMMY!!\r\n"),
                std::string::npos)
          << c.fuel;
      EXPECT_EQ(sent.find("ENEMY SHIPS"), std::string::npos) << "no tally: " << c.fuel;
      expectUnspent();
    } else {
      expectSpent(112.5F);
    }
  }
}

TEST_F(MissileTest, DistanceTwoBlastsTheSquareAroundTheCellTwoAway) {
  placeShip(11, 12);  // beside the impact cell (12, 12), course 4
  fp.keys.type("4\r112.5\r");
  EXPECT_EQ(launch(), Next::EnemyAnswer);
  EXPECT_EQ(g.sea.at(11, 12), CellCode::Water);
  // The far ship at (20, 1) is the one that remains.
  EXPECT_EQ(g.shipsLeft, 1);
}

TEST_F(MissileTest, FromRowFifteenDownSixCellsLeaveTheSea) {
  moveSub(15, 10);
  placeShip(20, 10);
  // Row 15 plus six is 21, past the last row, so there is no blast and the ship stays.
  fp.keys.type("5\r450\r");  // 6 cells
  EXPECT_EQ(launch(), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(),
            "COURSE (1-8)? 5\r\nFUEL (LBS.)? 450\r\n"
            "MISSILE OUT OF SONAR TRACKING,    MISSILE LOST!\r\n");
  EXPECT_EQ(g.sea.at(20, 10), CellCode::EnemyShip);
  expectSpent(450);

  freshSea();
  moveSub(15, 10);
  placeShip(20, 10);
  // 412.4 / 75 is about 5.499, which rounds to 5 and puts the impact on row 20. The square covers
  // rows 19 to 21, and the row outside the sea is passed over without losing the missile.
  fp.keys.type("5\r412.4\r");  // 5 cells: the blast's bottom row is off the sea
  EXPECT_EQ(launch(), Next::EnemyAnswer);
  EXPECT_EQ(g.sea.at(20, 10), CellCode::Water);
  EXPECT_EQ(g.shipsLeft, 1);
}

TEST_F(MissileTest, TheBlastCountsEverythingInItsSquareAndTalliesInOrder) {
  // Impact at (6, 10), four cells up; the headquarters is scanned between the two ships.
  placeShip(5, 9);
  placeHeadquarters(5, 10);
  placeShip(5, 11);
  g.sea.at(6, 9) = CellCode::Mine;
  g.sea.at(6, 11) = CellCode::Mine;
  g.sea.at(7, 10) = CellCode::SeaMonster;
  g.sea.at(7, 11) = CellCode::Island;
  g.sea.at(8, 10) = CellCode::Mine;  // outside the square
  fp.keys.type("1\r300\r");
  EXPECT_EQ(launch(), Next::EnemyAnswer);
  // The tally keeps a fixed order, islands, mines, monsters and then ships, whatever order the
  // scan met them in.
  EXPECT_EQ(takeSent(),
            "COURSE (1-8)? 1\r\nFUEL (LBS.)? 300\r\n"
            "YOU'VE DESTROYED YOUR HEADQUARTERS!!! \r\n"
            "YOU BLEW OUT SOME ISLAND!!\r\n"
            "YOU DESTROYED 2 MINES JOHN.\r\n"
            "YOU GOT 1 SEA MONSTERS!!!   GOOD WORK!!\r\n"
            "YOU DESTROYED 2 ENEMY SHIPS!!\r\n");
  for (int r = 5; r <= 7; ++r) {
    for (int c = 9; c <= 11; ++c) EXPECT_EQ(g.sea.at(r, c), CellCode::Water) << r << "," << c;
  }
  EXPECT_EQ(g.sea.at(8, 10), CellCode::Mine);
  EXPECT_EQ(g.shipsLeft, 1);
  // Rows and columns count from 1, so 0, 0 stands for no headquarters.
  EXPECT_EQ(g.hqRow, 0);
  EXPECT_EQ(g.hqCol, 0);
  EXPECT_EQ(g.hqSupplies, 0);
  expectSpent(300);
}

TEST_F(MissileTest, BlastingTheLastShipsWinsAfterTheTallyWithNothingSpent) {
  // The bare quiet sea has no far ship, so the two placed here are the last ones.
  quietSea();
  placeShip(4, 9);
  placeShip(3, 11);
  fp.keys.type("1\r450\r");  // impact at (4, 10)
  EXPECT_EQ(launch(), Next::GameWon);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 1\r\nFUEL (LBS.)? 450\r\nYOU DESTROYED 2 ENEMY SHIPS!!\r\n");
  EXPECT_EQ(g.shipsLeft, 0);
  expectUnspent();
}

// The square is scanned row by row from its top left cell, and the scan stops at the submarine.
// What was met earlier is already destroyed, what comes later is untouched, and no tally is sent.
TEST_F(MissileTest, ASubInsideTheBlastEndsItWhereItIsScanned) {
  // Impact at (11, 10), one cell down: the headquarters at (10, 9) is scanned before the
  // submarine at (10, 10), the ship at (11, 10) after it.
  placeHeadquarters(10, 9);
  placeShip(11, 10);
  fp.keys.type("5\r75\r");
  EXPECT_EQ(launch(), Next::GameLost);
  EXPECT_EQ(takeSent(),
            "COURSE (1-8)? 5\r\nFUEL (LBS.)? 75\r\n"
            "YOU'VE DESTROYED YOUR HEADQUARTERS!!! \r\n"
            "YOU JUST DESTROYED YOURSELF JOHN!!!   DUMMY!!\r\n");
  EXPECT_EQ(g.hqSupplies, 0);
  EXPECT_EQ(g.sea.at(11, 10), CellCode::EnemyShip);
  EXPECT_EQ(g.shipsLeft, 2);
  expectUnspent();
}

// Hits on ships come off shipsLeft once the scan has finished, and here it stops at (10, 10). The
// ship at (9, 9) and the far one therefore still make 2.
TEST_F(MissileTest, ShipsBlastedBeforeTheSubAreStillCountedAsLeft) {
  placeShip(9, 9);  // scanned before the submarine
  fp.keys.type("1\r75\r");
  EXPECT_EQ(launch(), Next::GameLost);
  EXPECT_EQ(g.shipsLeft, 2);  // the lost game reports it as left
}

// 300 less the 300 for a launch is 0, which counts as dead here, although the orders prompt by
// itself still accepts a power of exactly 0.
TEST_F(MissileTest, PowerAtThreeHundredGoesDeadAfterTheLaunch) {
  g.power = 300;
  fp.keys.type("3\r150\r");
  EXPECT_EQ(launch(), Next::PileDead);
  EXPECT_EQ(g.power, 0);
  EXPECT_EQ(g.missiles, 2);
}

}  // namespace
}  // namespace zeltar::testing
