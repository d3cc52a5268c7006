/*
 * Moves the submarine across a laid-out sea and checks where it ends, what the move cost and how
 * the turn goes on. navigate() fails when a draw or an answer is left over, so the scripted draws
 * also fix how often the code draws and in what order. The first draw is for the speed factor and
 * is taken even when the move has no steps; later ones belong to an overloaded pile or to
 * monsters. quietSea() puts the submarine back at (10, 10) between moves, except where a second
 * move is meant to go on from the first.
 */
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class NavigationTest : public GameTest {
 protected:
  // Types the answers, runs the order and checks the draws were all used.
  Next navigate(const std::string& typed, std::initializer_list<float> draws) {
    fp.random.script(draws);
    fp.keys.type(typed);
    const Next next = game.navigation();
    EXPECT_TRUE(fp.random.draws.empty()) << typed << ": draws left unused";
    EXPECT_TRUE(fp.keys.keys.empty()) << typed << ": answers left unread";
    return next;
  }
  // The position is kept twice, in subRow and subCol and as a mark on the sea, and the two have to
  // agree.
  void expectSubAt(int row, int col) {
    EXPECT_EQ(g.subRow, row);
    EXPECT_EQ(g.subCol, col);
    EXPECT_EQ(g.sea.at(row, col), CellCode::OwnSub);
  }
  // The power follows the equals sign directly because numberToText brings its own blank or minus
  // sign.
  static std::string asked(const std::string& course, float power, const std::string& use) {
    return "COURSE (1-8)? " + course + "\r\nPOWER AVAILABLE =" + numberToText(power) +
           ". POWER TO USE? " + use + "\r\n";
  }
};

// A move of no steps is still a turn: it gets the completion line and the enemy's answer.
TEST_F(NavigationTest, PowerZeroTakesNoStepAndTheEnemyAnswers) {
  EXPECT_EQ(navigate("3\r0\r", {0.5F}), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), asked("3", 6000, "0") + "NAVIGATION COMPLETE. POWER LEFT = 6000.\r\n");
  EXPECT_EQ(g.power, 6000);
  expectSubAt(10, 10);
  expectInvariants();
}

// 501 is more than the 500 at hand and -1 is negative, so the power is asked again; 500 itself is
// accepted. Five steps at 100 each use it up exactly, and 0 counts as a dead pile.
TEST_F(NavigationTest, AllThePowerIsAcceptedAndOneMoreAskedAgainWithoutTheCourse) {
  g.power = 500;
  EXPECT_EQ(navigate("3\r501\r-1\r500\r", {0.5F}), Next::PileDead);
  EXPECT_EQ(takeSent(),
            "COURSE (1-8)? 3\r\n"
            "POWER AVAILABLE = 500. POWER TO USE? 501\r\n"
            "POWER AVAILABLE = 500. POWER TO USE? -1\r\n"
            "POWER AVAILABLE = 500. POWER TO USE? 500\r\n"
            "NAVIGATION COMPLETE. POWER LEFT = 0.\r\n");
  EXPECT_EQ(g.power, 0);
  expectSubAt(10, 10);  // the pile died before the move ended
  expectInvariants();
}

// 150 is 1.5 hundreds, which rounds up to two steps. The charge goes by steps and not by the
// amount typed, so the power can end below zero: 150 - 200 = -50.
TEST_F(NavigationTest, DeepMoveOfOneHundredFiftyTakesTwoStepsAndKillsThePile) {
  g.power = 150;
  EXPECT_EQ(navigate("3\r150\r", {0.5F}), Next::PileDead);
  EXPECT_EQ(takeSent(), asked("3", 150, "150") + "NAVIGATION COMPLETE. POWER LEFT =-50.\r\n");
  EXPECT_EQ(g.power, -50);
  expectInvariants();
}

// The amount is rounded to whole hundreds first; at depth 50 and above it is then multiplied by
// the speed factor and rounded again. 550 gives 6, and 6 * .77 = 4.62 gives 5 steps, while 5.5 *
// .77 = 4.235 would give 4. At 51 the factor is not applied: 1000 makes ten steps even with a draw
// of 0.99.
TEST_F(NavigationTest, StepsRoundTheHundredsFirstThenTheSpeedFactor) {
  struct Case {
    float depth, speedDraw;
    const char* use;
    int steps;
  } cases[] = {
      {100, 0.5F, "149", 1}, {100, 0.5F, "150", 2},  {51, 0.99F, "1000", 10},
      {50, 0, "1000", 8},    {50, 0.99F, "1000", 7}, {50, 0, "550", 5},  // not round(5.5 * .77)
      {0, 0.99F, "149", 1},
  };
  for (const Case& c : cases) {
    quietSea();
    g.depth = c.depth;
    EXPECT_EQ(navigate(std::string("3\r") + c.use + "\r", {c.speedDraw}), Next::EnemyAnswer)
        << c.use;
    expectSubAt(10, 10 + c.steps);
    EXPECT_EQ(g.power, 6000 - 100 * c.steps) << c.use;
    EXPECT_EQ(g.sea.at(10, 10), CellCode::Water);
    expectInvariants();
  }
}

// More than 1000 brings a second draw, taken before the submarine moves. 0.42 lets the move run;
// 0.43 ends the game with power and position unchanged.
TEST_F(NavigationTest, OverUseAboveOneThousandDrawsOnceAndCanGoSupercritical) {
  // 1001 still makes ten steps, and is safe below 0.43.
  EXPECT_EQ(navigate("3\r1001\r", {0.5F, 0.42F}), Next::EnemyAnswer);
  expectSubAt(10, 20);
  expectInvariants();

  quietSea();
  // Drops the text of the first move, so that the next check sees just the second.
  takeSent();
  EXPECT_EQ(navigate("3\r1001\r", {0.5F, 0.43F}), Next::GameLost);
  EXPECT_EQ(takeSent(), asked("3", 6000, "1001") +
                            "\a\r\n\a\r\n\a\r\n\a\r\n\a\r\n"
                            "ATOMIC PILE GOES SUPERCRITICAL!   HEADQUARTERS\r\n"
                            "WILL WARN ALL SUBS TO STAY FROM RADIOACTIVE AREA!!!\r\n");
  EXPECT_EQ(g.power, 6000);
  expectSubAt(10, 10);
  expectInvariants();
}

// The range is tested on the number as typed, before rounding: 0.9 and 8.1 would round to 1 and 8
// but are asked again. 4.49 becomes course 4, down and to the right; 4.5 becomes course 5,
// straight down.
TEST_F(NavigationTest, CourseAnswersOutsideOneToEightAreAskedAgainAndHalvesRoundUp) {
  EXPECT_EQ(navigate("0.9\r8.1\r4.49\r100\r", {0.5F}), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 0.9\r\nCOURSE (1-8)? 8.1\r\n" + asked("4.49", 6000, "100") +
                            "NAVIGATION COMPLETE. POWER LEFT = 5900.\r\n");
  expectSubAt(11, 11);
  expectInvariants();

  // This move goes on from (11, 11), as the sea is not reset.
  EXPECT_EQ(navigate("4.5\r100\r", {0.5F}), Next::EnemyAnswer);
  expectSubAt(12, 11);
  expectInvariants();
}

// With a draw of 0 the 500 typed gives 5 * .77 = 3.85, so four steps, enough to reach column 12 on
// the second. A rammed ship comes off shipsLeft, and the game is won if it was the last. Ramming
// the headquarters loses and leaves the count alone.
TEST_F(NavigationTest, RammingNearTheSurfaceEndsTheGame) {
  struct Case {
    bool headquarters;
    int otherShips;
    Next next;
    const char* line;
  } cases[] = {
      {false, 1, Next::GameLost, "YOU RAMMED A SHIP!!!  YOU'RE BOTH SUNK!!\r\n"},
      {false, 0, Next::GameWon, "YOU RAMMED A SHIP!!!  YOU'RE BOTH SUNK!!\r\n"},
      {true, 1, Next::GameLost, "YOU RAMMED YOUR HEADCQUARTERS!!  YOU'RE SUNK!!\r\n"},
  };
  for (const Case& c : cases) {
    quietSea();
    g.depth = 50;
    if (c.headquarters) {
      placeHeadquarters(10, 12);
    } else {
      placeShip(10, 12);
    }
    if (c.otherShips) placeShip(1, 1);
    const float shipsBefore = g.shipsLeft;
    takeSent();
    EXPECT_EQ(navigate("3\r500\r", {0}), c.next);
    EXPECT_EQ(takeSent(), asked("3", 6000, "500") + c.line);
    EXPECT_EQ(g.shipsLeft, c.headquarters ? shipsBefore : shipsBefore - 1);
    EXPECT_EQ(g.power, 5900);  // one step taken before the collision
    // The mark has not followed the first step: a collision leaves it where the move began.
    expectSubAt(10, 10);
    expectInvariants();
  }
}

TEST_F(NavigationTest, TheEdgeAndIslandsStopTheMoveWithoutTheCompletionLine) {
  // From row 1 every course with an upward step leaves the sea at once.
  for (const char* course : {"1", "2", "8"}) {
    quietSea();
    moveSub(1, 5);
    takeSent();
    // 50 is half a hundred and rounds up to one step, so the submarine does try to leave row 1.
    // The refused step is not charged.
    EXPECT_EQ(navigate(std::string(course) + "\r50\r", {0.5F}), Next::EnemyAnswer);
    EXPECT_EQ(takeSent(), asked(course, 6000, "50") + "YOU CAN'T LEAVE THE AREA JOHN!!\r\n");
    EXPECT_EQ(g.power, 6000);
    expectSubAt(1, 5);
    expectInvariants();
  }

  quietSea();
  g.sea.at(10, 13) = CellCode::Island;
  takeSent();
  // Nine steps are ordered. Columns 11 and 12 are open and the island stops the third step; the
  // two steps made stay charged, and the enemy still answers.
  EXPECT_EQ(navigate("3\r900\r", {0.5F}), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), asked("3", 6000, "900") + "YOU ALMOST RAN AGROUND JOHN!!\r\n");
  EXPECT_EQ(g.power, 5800);
  expectSubAt(10, 12);
  expectInvariants();
}

// At the depth used here a submarine passes beneath ships, as later tests show, but a mine in the
// next cell ends the game.
TEST_F(NavigationTest, AMineEndsTheGameAtAnyDepth) {
  g.sea.at(10, 11) = CellCode::Mine;
  EXPECT_EQ(navigate("3\r500\r", {0.5F}), Next::GameLost);
  EXPECT_EQ(takeSent(), asked("3", 6000, "500") + "YOU WERE BLOWN UP BY A MINE!!\r\n");
  expectSubAt(10, 10);
  expectInvariants();
}

// With the monster in the next cell a step draws once: below 0.21 the submarine is spared but
// neither moves nor pays, from 0.21 on it is eaten. The first run gets through three such steps;
// the second ends on its second step.
TEST_F(NavigationTest, AMonsterAheadTriesOncePerStepAndTheSubStaysPut) {
  g.sea.at(10, 11) = CellCode::SeaMonster;
  EXPECT_EQ(navigate("3\r300\r", {0.5F, 0.2F, 0, 0.2099F}), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), asked("3", 6000, "300") + "NAVIGATION COMPLETE. POWER LEFT = 6000.\r\n");
  expectSubAt(10, 10);
  expectInvariants();

  EXPECT_EQ(navigate("3\r300\r", {0.5F, 0.2F, 0.21F}), Next::GameLost);
  EXPECT_EQ(takeSent(), asked("3", 6000, "300") + "YOU WERE EATEN BY A SEA MONSTER!!\r\n");
  expectSubAt(10, 10);
  expectInvariants();
}

TEST_F(NavigationTest, EveryMonsterNearTheTrackDrawsButTheEscapeIsToldOnce) {
  // Step 1 sees (12, 12); steps 2 and 3 see (8, 14) and (12, 12): five draws.
  g.sea.at(12, 12) = CellCode::SeaMonster;
  g.sea.at(8, 14) = CellCode::SeaMonster;
  EXPECT_EQ(navigate("3\r300\r", {0.5F, 0.25F, 0.9F, 0.3F, 0.5F, 0.99F}), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), asked("3", 6000, "300") +
                            "YOU JUST HAD A NARROW ESCAPE WITH A SEA MONSTER!!\r\n"
                            "NAVIGATION COMPLETE. POWER LEFT = 5700.\r\n");
  expectSubAt(10, 13);
  expectInvariants();

  // A miss below 0.25 ends the move where it is.
  quietSea();
  g.sea.at(12, 12) = CellCode::SeaMonster;
  g.sea.at(8, 14) = CellCode::SeaMonster;
  takeSent();
  // The two draws of 0.5 pass step 1 and the monster at (8, 14) on step 2; 0.2499 then fails at
  // (12, 12). The escape line has gone out by that time, so both lines appear.
  EXPECT_EQ(navigate("3\r300\r", {0.5F, 0.5F, 0.5F, 0.2499F}), Next::GameLost);
  EXPECT_EQ(takeSent(), asked("3", 6000, "300") +
                            "YOU JUST HAD A NARROW ESCAPE WITH A SEA MONSTER!!\r\n"
                            "YOU WERE EATEN BY A SEA MONSTER!!\r\n");
  expectSubAt(10, 10);
  expectInvariants();
}

// From (1, 2) the watch would reach row -1 and column 0. The monster at (20, 20) would be found if
// such an index wrapped round to the far side, and would need a second draw; just one is scripted,
// for the monster at (1, 1).
TEST_F(NavigationTest, TheWatchAtTheEdgeLooksOnlyAtCellsOfTheSea) {
  moveSub(1, 3);
  g.sea.at(1, 1) = CellCode::SeaMonster;
  g.sea.at(20, 20) = CellCode::SeaMonster;
  EXPECT_EQ(navigate("7\r100\r", {0.5F, 0.9F}), Next::EnemyAnswer);
  expectSubAt(1, 2);
  expectInvariants();
}

// A deep move never ends on a ship or the headquarters: the submarine stops at the last open
// water behind it on its track, with the power of every step spent.
TEST_F(NavigationTest, ADeepMoveEndingBeneathAShipOrTheHeadquartersStopsShortOfIt) {
  struct Case {
    const char* name;
    std::vector<int> shipCols;
    // A column of 0 means that the thing is not placed.
    int hqCol, islandCol;
    const char* use;
    int endCol;
    float powerLeft;
  } cases[] = {
      {"ship on the last step", {12}, 0, 0, "200", 11, 5800},
      {"two ships at the end", {11, 12}, 0, 0, "200", 10, 5800},
      {"headquarters on the last step", {}, 13, 0, "300", 12, 5700},
      {"ship then headquarters", {12}, 13, 0, "300", 11, 5700},
      {"beneath a ship when an island stops it", {11}, 0, 12, "500", 10, 5900},
      {"ship passed on the way", {11}, 0, 0, "300", 13, 5700},
  };
  // Ships in columns 11 and 12 send the submarine back past both to column 10, and the two steps
  // stay paid: 6000 - 200 = 5800. With the island at 12 the move halts beneath the ship at 11
  // after one step and falls back the same way, with 5900 left. A ship merely passed does not hold
  // up a move that ends in open water.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quietSea();
    for (int col : c.shipCols) placeShip(10, col);
    if (c.hqCol) placeHeadquarters(10, c.hqCol);
    if (c.islandCol) g.sea.at(10, c.islandCol) = CellCode::Island;
    const float ships = g.shipsLeft;
    navigate(std::string("3\r") + c.use + "\r", {0.5F});
    expectSubAt(10, c.endCol);
    EXPECT_EQ(g.power, c.powerLeft);
    // Going beneath a ship must neither count as ramming it nor wipe its mark.
    EXPECT_EQ(g.shipsLeft, ships);
    for (int col : c.shipCols) EXPECT_EQ(g.sea.at(10, col), CellCode::EnemyShip);
    if (c.hqCol) {
      EXPECT_EQ(g.sea.at(10, c.hqCol), CellCode::Headquarters);
    }
    expectInvariants();
  }
}

// Course 2 goes up and right through (9, 11) and (8, 12) to (7, 13), beneath the ship. Falling
// back has to undo both the row and the column, which gives (8, 12). Depth 51 is deep enough to go
// under a ship and to get three full steps out of 300.
TEST_F(NavigationTest, ADeepMoveAlongAnUpwardCourseStopsShortAlongItsOwnTrack) {
  g.depth = 51;
  placeShip(7, 13);
  EXPECT_EQ(navigate("2\r300\r", {0.5F}), Next::EnemyAnswer);
  expectSubAt(8, 12);
  expectInvariants();
}

}  // namespace
}  // namespace zeltar::testing
