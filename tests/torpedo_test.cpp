/*
 * Exercises one torpedo order from start to finish: the draws that decide implosion and range, the
 * course question, the run through the sea and the cost. A test sets the game state, queues the
 * random draws and the typed course, then calls fire() and compares the next step, the text sent
 * and the counts left. Draws and keys must be queued first, because the order consumes them as it
 * runs.
 */
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class TorpedoTest : public GameTest {
 protected:
  // Runs one order and requires it to use up the typed keys, so a shot that ends before the course
  // question must be given none.
  Next fire() {
    const Next next = game.torpedoControl();
    EXPECT_TRUE(fp.keys.keys.empty()) << "answers left untyped";
    expectInvariants();
    return next;
  }
  // Builds the trail for n cells, five characters a cell with no line break between them.
  static std::string marks(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "..!..";
    return out;
  }
};

TEST_F(TorpedoTest, WithNoTorpedoLeftTheOrderIsRefusedWithoutCost) {
  g.torpedoes = 0;
  g.depth = 2500;  // no implosion draw either
  EXPECT_EQ(fire(), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), "NO TORPEDOS LEFT JOHN.\r\n");
  EXPECT_EQ(g.torpedoes, 0);
  EXPECT_EQ(g.power, 6000);
}

TEST_F(TorpedoTest, TenCrewAndTheLastTorpedoFireADudOnOneLineOfMarks) {
  g.crew = 10;
  g.torpedoes = 1;
  g.depth = 50;
  fp.random.script({0.0F});  // range 7 near the surface
  fp.keys.type("3\r");
  EXPECT_EQ(fire(), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 3\r\n" + marks(7) + "DUD\r\n");
  EXPECT_EQ(g.torpedoes, 0);
  EXPECT_EQ(g.power, 5850);
  EXPECT_EQ(g.crew, 10);
}

// The cases fit the longest range less four times the draw, rounded to the nearest cell. At depth
// 50, a draw of 0.124 gives 7 - 0.496 = 6.504, so 7, while 0.126 gives 6.496, so 6. Depth 50
// itself still counts as shallow.
TEST_F(TorpedoTest, RangeIsThreeToSevenAtFiftyAndEightToTwelveDeeper) {
  struct Case {
    float depth, draw;
    int range;
  } cases[] = {
      {50, 0.0F, 7},  {50, 0.124F, 7}, {50, 0.126F, 6},     {50, 0.999F, 3},
      {51, 0.0F, 12}, {51, 0.999F, 8}, {1999.9F, 0.5F, 10},
  };
  for (const Case& c : cases) {
    quietSea();
    moveSub(20, 5);  // nineteen cells of water above
    g.depth = c.depth;
    fp.random.script({c.draw});
    fp.keys.type("1\r");
    EXPECT_EQ(fire(), Next::EnemyAnswer) << c.depth << " " << c.draw;
    EXPECT_EQ(takeSent(), "COURSE (1-8)? 1\r\n" + marks(c.range) + "DUD\r\n")
        << c.depth << " " << c.draw;
  }
}

TEST_F(TorpedoTest, AtTwoThousandHalfTheShotsImplodeBeforeTheCourse) {
  g.depth = 2000;
  // A draw of exactly 0.5 implodes and the 0.51 below survives. No key is typed here, since the
  // course is never asked.
  fp.random.script({0.5F});
  EXPECT_EQ(fire(), Next::GameLost);
  EXPECT_EQ(takeSent(), "PRESSURE IMPLODES SUB UPON FIRING...YOU'RE CRUSHED!!\r\n");
  EXPECT_EQ(g.torpedoes, 10);
  EXPECT_EQ(g.power, 6000);

  moveSub(20, 5);
  fp.random.script({0.51F, 0.999F});  // survives, then the shortest deep range
  fp.keys.type("1\r");
  EXPECT_EQ(fire(), Next::EnemyAnswer);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 1\r\n" + marks(8) + "DUD\r\n");
  EXPECT_EQ(g.torpedoes, 9);
}

TEST_F(TorpedoTest, OffTheSeaAtOnceStillSpendsTheShot) {
  for (const char* course : {"1\r", "2\r", "8\r"}) {
    // Restores the counts for each course; otherwise the second pass would end with 8 torpedoes,
    // not 9.
    quietSea();
    moveSub(1, 10);
    fp.random.script({0.0F});
    fp.keys.type(course);
    EXPECT_EQ(fire(), Next::EnemyAnswer) << course;
    EXPECT_EQ(takeSent(), "COURSE (1-8)? " + std::string(course, 1) +
                              "\r\nTORPEDO OUT OF SONAR RANGE.....INNEFECTUAL.\r\n")
        << course;
    EXPECT_EQ(g.torpedoes, 9);
    EXPECT_EQ(g.power, 5850);
  }
}

TEST_F(TorpedoTest, WhatTheTorpedoMeetsEndsTheRunOnTheLineOfMarks) {
  struct Case {
    CellCode code;
    const char* line;
    CellCode after;
  } cases[] = {
      {CellCode::Island, "YOU TOOK OUT SOME ISLAND!!", CellCode::Water},
      {CellCode::EnemyShip, "OUCH!!  YOU GOT ONE JOHN!!", CellCode::Water},
      {CellCode::Headquarters, "YOU BLEW UP YOUR HEADQUARTERS!!", CellCode::Water},
      {CellCode::Mine, "BLAM!!   SHOT WASTED ON A MINE!!", CellCode::Water},
      {CellCode::SeaMonster, "A SEA MONSTER HAD A TORPEDO FOR LUNCH!!", CellCode::SeaMonster},
  };
  for (const Case& c : cases) {
    quietSea();
    placeShip(1, 1);  // never the last ship
    placeHeadquarters(20, 20);
    if (c.code == CellCode::EnemyShip) {
      placeShip(10, 13);
    } else if (c.code == CellCode::Headquarters) {
      // The headquarters placed above must give up its old cell, or the sea would show two.
      g.sea.at(20, 20) = CellCode::Water;
      placeHeadquarters(10, 13);
    } else {
      g.sea.at(10, 13) = c.code;
    }
    fp.random.script({0.0F});
    fp.keys.type("3\r");
    EXPECT_EQ(fire(), Next::EnemyAnswer) << c.line;
    // Starting from column 10, the torpedo crosses 11 and 12 for two marks and meets the target in
    // 13, which gets no mark.
    EXPECT_EQ(takeSent(), "COURSE (1-8)? 3\r\n" + marks(2) + c.line + "\r\n");
    EXPECT_EQ(g.sea.at(10, 13), c.after) << c.line;
    EXPECT_EQ(g.sea.at(10, 14), CellCode::Water) << "the run stops at the first thing";
    EXPECT_EQ(g.shipsLeft, 1) << c.line;  // the ship at (1, 1) is left
    if (c.code == CellCode::Headquarters) {
      EXPECT_EQ(g.hqRow, 0);
      EXPECT_EQ(g.hqCol, 0);
      EXPECT_EQ(g.hqSupplies, 0);
    } else {
      EXPECT_EQ(g.hqSupplies, 2) << c.line;
    }
    EXPECT_EQ(g.torpedoes, 9) << c.line;
    EXPECT_EQ(g.power, 5850) << c.line;
  }
}

TEST_F(TorpedoTest, TheLastShipWinsWithNothingSpent) {
  // Course 2 climbs to the right: (9, 11), (8, 12) and (7, 13) give three marks before the only
  // ship. The win returns without charging the torpedo or the power.
  placeShip(6, 14);
  fp.random.script({0.0F});
  fp.keys.type("2\r");
  EXPECT_EQ(fire(), Next::GameWon);
  EXPECT_EQ(takeSent(), "COURSE (1-8)? 2\r\n" + marks(3) + "OUCH!!  YOU GOT ONE JOHN!!\r\n");
  EXPECT_NE(screen().find("\n" + marks(3) + "OUCH!!  YOU GOT ONE JOHN!!\n"), std::string::npos)
      << "the local screen keeps the run on one line too:\n"
      << screen();
  EXPECT_EQ(g.shipsLeft, 0);
  EXPECT_EQ(g.torpedoes, 10);
  EXPECT_EQ(g.power, 6000);
}

TEST_F(TorpedoTest, PowerExactlyOneHundredFiftyGoesDeadAfterTheShot) {
  // A shot costs 150, so this leaves 0 and the pile dies, with the torpedo still spent. Starting
  // from 151 leaves 1 and play goes on.
  g.power = 150;
  fp.random.script({0.0F});
  fp.keys.type("5\r");
  EXPECT_EQ(fire(), Next::PileDead);
  EXPECT_EQ(g.power, 0);
  EXPECT_EQ(g.torpedoes, 9);

  g.power = 151;
  fp.random.script({0.0F});
  fp.keys.type("5\r");
  EXPECT_EQ(fire(), Next::EnemyAnswer);
  EXPECT_EQ(g.power, 1);
}

}  // namespace
}  // namespace zeltar::testing
