/*
 * Runs one enemy pass at a time on a sea laid out by hand and checks the cells, the text, the
 * counters and the state that follows. A test places pieces and sets courses, queues random draws
 * in the order the pass takes them, and calls maneuver, which keeps the text sent after the banner
 * in told. Ships and monsters move in a single scan, row by row and left to right, so a piece
 * moved to a cell still ahead is visited again; many expected positions rest on that. The last
 * test calls the repair pass directly.
 */
#include <string>
#include <utility>
#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

// Colour escapes are part of the expected text, so a wrong colour fails a test just as a wrong
// word does. The banner ends by switching to green, hence text that follows without a colour of
// its own is green.
const std::string kBanner = "\r\n\r\n" + kMagenta + "---***> " + kGreen +
                            "RESULT OF LAST ENEMY MANUEVER " + kMagenta + "<***---\r\n\r\n" +
                            kGreen;

using Cells = std::vector<std::pair<int, int>>;

// The tests start with the sub on (10, 10) and with fleet and monsters heading up, course 1. A
// test that needs another course sets it after quietSea.
class EnemyManeuverTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Colour must be on before the pass sends anything: without the escapes not even the banner
    // would match.
    door.ansiColorOn();
  }
  // One pass with the given draws, then (unless the game ends) a repair pass that changes
  // nothing; leaves in told what followed the banner.
  Next maneuver(std::initializer_list<float> draws, bool repairs = true) {
    // script adds to the queue and does not replace it: the repair test fills the queue with nine
    // calls in a row. A repair takes three draws (device, a and b), hence the 27 below for nine
    // repairs.
    fp.random.script(draws);
    // Nine repairs of device 1 by a = 0.
    if (repairs) fp.random.draws.insert(fp.random.draws.end(), 27, 0.0F);
    const Next next = game.enemyManeuver();
    // The exact number of draws is part of each test: one left over means that the pass settled
    // something without the draw meant for it.
    EXPECT_TRUE(fp.random.draws.empty()) << "draws left unused";
    const std::string sent = takeSent();
    EXPECT_EQ(sent.substr(0, kBanner.size()), kBanner);
    // substr throws when its start lies past the end, so for text shorter than the banner told is
    // left empty and the check above reports the failure.
    told = sent.size() > kBanner.size() ? sent.substr(kBanner.size()) : "";
    return next;
  }
  // As the tests use them, course 1 is up, 3 right, 5 down and 7 left. Their draws fit floor(8u) +
  // 1: 0.25 gives 3, 0.5 gives 5 and 0.75 gives 7.
  void fleetCourse(int k) {
    g.fleetRowStep = static_cast<float>(CourseTable[static_cast<std::size_t>(k)].rowStep);
    g.fleetColStep = static_cast<float>(CourseTable[static_cast<std::size_t>(k)].colStep);
  }
  void monsterCourse(int k) {
    g.monsterRowStep = static_cast<float>(CourseTable[static_cast<std::size_t>(k)].rowStep);
    g.monsterColStep = static_cast<float>(CourseTable[static_cast<std::size_t>(k)].colStep);
  }
  void expectMonsterCourse(int k) {
    EXPECT_EQ(g.monsterRowStep, CourseTable[static_cast<std::size_t>(k)].rowStep);
    EXPECT_EQ(g.monsterColStep, CourseTable[static_cast<std::size_t>(k)].colStep);
  }
  // Exactly these cells hold the code.
  void expectOnly(CellCode code, const Cells& cells) {
    // The cells are gathered by row, then by column, and compared as a list, so callers must name
    // them in that order.
    Cells found;
    for (int r = 1; r <= kSeaSize; ++r) {
      for (int c = 1; c <= kSeaSize; ++c) {
        if (g.sea.at(r, c) == code) found.emplace_back(r, c);
      }
    }
    EXPECT_EQ(found, cells) << "code " << static_cast<int>(code);
  }
  void islands(const Cells& cells) {
    for (auto [r, c] : cells) g.sea.at(r, c) = CellCode::Island;
  }

  std::string told;
};

TEST_F(EnemyManeuverTest, TheBannerHasItsOuterPiecesInMagentaAndItsMiddleInGreen) {
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  EXPECT_EQ(told, "");
  int bannerRow = 0;
  for (int r = 1; r <= 23; ++r) {
    if (row(r).find("---***> RESULT OF LAST ENEMY MANUEVER <***---") == 0) bannerRow = r;
  }
  ASSERT_GT(bannerRow, 2) << screen();
  // Blanks count with the piece before them: 8 columns of magenta, 30 of green and 7 of magenta,
  // so the colour changes at columns 9 and 39.
  EXPECT_EQ(fp.console.cell(bannerRow, 1).fg, 13);
  EXPECT_EQ(fp.console.cell(bannerRow, 8).fg, 13);
  EXPECT_EQ(fp.console.cell(bannerRow, 9).fg, 10);
  EXPECT_EQ(fp.console.cell(bannerRow, 38).fg, 10);
  EXPECT_EQ(fp.console.cell(bannerRow, 39).fg, 13);
  EXPECT_EQ(fp.console.cell(bannerRow, 45).fg, 13);
  EXPECT_EQ(fp.console.foreground(), 10);  // what follows is green
}

// Where a wrap lands decides whether the ship moves again. From (5, 1) to the left it lands on (5,
// 20), still ahead of the scan, and goes on to 19. To the right it lands on (5, 1), which the scan
// has passed, and rests there.
TEST_F(EnemyManeuverTest, ShipsAheadOfTheScanMoveOnAndWrapAtTheEdge) {
  struct Case {
    const char* name;
    int course, row, col, endRow, endCol;
  } cases[] = {
      {"right: runs to column 20 and wraps to column 1", 3, 5, 3, 5, 1},
      {"left: wraps to column 20, is visited there again", 7, 5, 1, 5, 19},
      {"up: wraps to row 20, moved on when the scan gets there", 1, 1, 7, 19, 7},
      {"down: runs to row 20 and wraps to row 1", 5, 3, 4, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quietSea();
    fleetCourse(c.course);
    placeShip(c.row, c.col);
    EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
    EXPECT_EQ(told, "");
    expectOnly(CellCode::EnemyShip, {{c.endRow, c.endCol}});
    expectInvariants();
  }
}

TEST_F(EnemyManeuverTest, AWrapEntersOnlyWaterAndWithNoneInTheRowTheShipStays) {
  fleetCourse(3);
  placeShip(5, 20);
  g.sea.at(5, 1) = CellCode::Mine;
  placeHeadquarters(5, 2);
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  // Columns 1 and 2 are taken, so the wrapping ship is put on the next water along the row, column
  // 3.
  expectOnly(CellCode::EnemyShip, {{5, 3}});
  expectOnly(CellCode::Mine, {{5, 1}});
  expectOnly(CellCode::Headquarters, {{5, 2}});

  quietSea();
  fleetCourse(3);
  placeShip(5, 20);
  for (int c = 1; c <= 19; ++c) g.sea.at(5, c) = CellCode::Island;
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  // All 19 other cells of the row are taken, so the ship stays. It draws no new course either: a
  // failed wrap is not treated as a blocked move.
  expectOnly(CellCode::EnemyShip, {{5, 20}});
  EXPECT_EQ(g.shipsLeft, 1);
}

// The ship comes up from (11, 10) towards the sub. At 50 feet it rams, and the pass ends before
// the repairs, so no repair draws are queued. At 51 the sub is an obstacle like an island, and the
// ship draws another course.
TEST_F(EnemyManeuverTest, AShipRamsTheSubAtFiftyFeetOrLessAndIsBlockedBelow) {
  struct Case {
    float depth;
    Next next;
  } cases[] = {{0, Next::GameLost},
               {50, Next::GameLost},
               {51, Next::OrdersPrompt},
               {2999, Next::OrdersPrompt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    quietSea();
    g.depth = c.depth;
    placeShip(11, 10);
    if (c.next == Next::GameLost) {
      EXPECT_EQ(maneuver({}, false), Next::GameLost);
      EXPECT_EQ(told, kRed + "*** YOU'VE BEEN RAMMED BY A SHIP!!!\r\n");
      expectOnly(CellCode::EnemyShip, {{11, 10}});
    } else {
      EXPECT_EQ(maneuver({0.75F}), Next::OrdersPrompt);  // course 7, to the left
      EXPECT_EQ(told, "");
      expectOnly(CellCode::EnemyShip, {{11, 9}});
    }
    expectOnly(CellCode::OwnSub, {{10, 10}});
  }
}

// The draws lie on both sides of each limit, and the limit itself counts as a loss: 0.7 on a mine
// sinks the ship, 0.6999 leaves it blocked. A blocked ship then needs a second draw for its new
// course.
TEST_F(EnemyManeuverTest, AShipMeetsTheHeadquartersAMineOrAMonsterByItsDraw) {
  struct Case {
    CellCode ahead;
    float u;
    std::string told;
    bool lost;
  } cases[] = {
      {CellCode::Headquarters, 0.15F, kBlue + "*** YOUR HEADQUARTERS WAS RAMMED!!!\r\n", true},
      {CellCode::Headquarters, 0.1499F, "", false},
      {CellCode::Mine, 0.7F, kRed + "*** SHIP DESTROYED BY A MINE ***\r\n", true},
      {CellCode::Mine, 0.6999F, "", false},
      {CellCode::SeaMonster, 0.8F, kBlue + "*** SHIP EATEN BY A SEA MONSTER!!!\r\n", true},
      {CellCode::SeaMonster, 0.7999F, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.ahead) << " " << c.u);
    quietSea();
    fleetCourse(5);
    monsterCourse(7);
    placeShip(5, 5);
    // This ship also keeps the count above 0 when the first one is lost; otherwise the pass would
    // end as a won game.
    placeShip(20, 20);  // wraps to (1, 20) without a draw
    if (c.ahead == CellCode::Headquarters) {
      placeHeadquarters(6, 5);
    } else {
      g.sea.at(6, 5) = c.ahead;
    }
    // A blocked ship draws course 7 and moves left.
    EXPECT_EQ(c.lost ? maneuver({c.u}) : maneuver({c.u, 0.75F}), Next::OrdersPrompt);
    EXPECT_EQ(told, c.told);
    expectOnly(CellCode::EnemyShip, c.lost ? Cells{{1, 20}} : Cells{{1, 20}, {5, 4}});
    EXPECT_EQ(g.shipsLeft, c.lost ? 1 : 2);
    // What the ship met stays, unless it was the headquarters; the monster then moves left.
    const bool hqGone = c.lost && c.ahead == CellCode::Headquarters;
    expectOnly(CellCode::Headquarters,
               c.ahead == CellCode::Headquarters && !hqGone ? Cells{{6, 5}} : Cells{});
    // A rammed headquarters leaves the sea, and its supplies must drop from 2 to 0 with it.
    EXPECT_EQ(g.hqSupplies, c.ahead == CellCode::Headquarters && !hqGone ? 2 : 0);
    expectOnly(CellCode::Mine, c.ahead == CellCode::Mine ? Cells{{6, 5}} : Cells{});
    expectOnly(CellCode::SeaMonster, c.ahead == CellCode::SeaMonster ? Cells{{6, 4}} : Cells{});
    expectInvariants();
  }
}

TEST_F(EnemyManeuverTest, TheLastShipLostWinsAtOnceWithoutRepairs) {
  struct Case {
    CellCode ahead;
    float u;
  } cases[] = {
      {CellCode::Headquarters, 0.15F}, {CellCode::Mine, 0.7F}, {CellCode::SeaMonster, 0.8F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ahead));
    quietSea();
    fleetCourse(5);
    placeShip(5, 5);
    if (c.ahead == CellCode::Headquarters) {
      placeHeadquarters(6, 5);
    } else {
      g.sea.at(6, 5) = c.ahead;
    }
    // The win returns before the repair pass, so this damage stays as it is and no repair draws
    // are queued.
    g.damageOf(Device::Engines) = -1;
    EXPECT_EQ(maneuver({c.u}, false), Next::GameWon);
    EXPECT_EQ(g.shipsLeft, 0);
    EXPECT_EQ(g.damageOf(Device::Engines), -1);
    // The lost ship leaves the sea before the win: no ship is left on it for a count of 0.
    expectInvariants();
  }

  // A monster that eats the last ship.
  quietSea();
  monsterCourse(3);
  g.sea.at(5, 19) = CellCode::SeaMonster;
  placeShip(5, 20);
  // Here low draws are fatal: a monster eats the ship at 0.2 and lets it go at 0.2001. When a ship
  // sails into a monster it is the high draws, from 0.8, that lose it.
  EXPECT_EQ(maneuver({0.2F}, false), Next::GameWon);
  EXPECT_EQ(told, kWhite + "*** SHIP EATEN BY A SEA MONSTER!!\r\n");
  EXPECT_EQ(g.shipsLeft, 0);
  expectInvariants();
}

TEST_F(EnemyManeuverTest, ABlockedShipRedrawsUntilInsideWhileTheFleetKeepsItsCourse) {
  fleetCourse(3);
  placeShip(20, 5);
  g.sea.at(20, 6) = CellCode::Island;
  placeShip(20, 10);
  // Course 5 leaves the sea, course 3 meets the island again, course 7 goes left.
  EXPECT_EQ(maneuver({0.5F, 0.25F, 0.75F}), Next::OrdersPrompt);
  // The second ship sails on the fleet course to the edge and wraps to column 1.
  expectOnly(CellCode::EnemyShip, {{20, 1}, {20, 4}});
  // A redrawn ship course serves that ship for that move and is not stored, while a redrawn
  // monster course replaces the shared one.
  EXPECT_EQ(g.fleetRowStep, 0);
  EXPECT_EQ(g.fleetColStep, 1);
}

TEST_F(EnemyManeuverTest, ABoxedInShipStaysWithoutDrawingACourse) {
  // At 51 feet the sub above the ship blocks it instead of being rammed, and with the seven
  // islands it closes all eight neighbours.
  g.depth = 51;
  placeShip(11, 10);
  islands({{10, 9}, {10, 11}, {11, 9}, {11, 11}, {12, 9}, {12, 10}, {12, 11}});
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  expectOnly(CellCode::EnemyShip, {{11, 10}});

  // Boxed in by a ship that moves on later in the same pass.
  quietSea();
  fleetCourse(3);
  placeShip(20, 1);
  placeShip(20, 2);
  islands({{19, 1}, {19, 2}});
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  // The second ship has in fact gone round: it runs to column 20, finds column 1 still taken when
  // it wraps, and lands on column 2 again.
  expectOnly(CellCode::EnemyShip, {{20, 1}, {20, 2}});
}

// Draws are listed in the order they are taken. Between two monsters, 0.75 starts a fight and
// 0.7499 does not; then 0.8 kills one and 0.7999 is a tie. After a pass or a tie the first monster
// draws course 7 and goes from 19 to 18, and the second, now on the same shared course, moves from
// 20 to 19.
TEST_F(EnemyManeuverTest, AMonsterMeetsWhatLiesAhead) {
  // The monster at (5, 19) heads right into (5, 20); a monster still on (5, 20) at the edge
  // draws 0.75, course 7, and moves left.
  struct Case {
    const char* name;
    CellCode ahead;
    std::vector<float> draws;
    std::string told;
    Cells monsters, ships;
  } cases[] = {
      {"mine: eaten without a word", CellCode::Mine, {0.75F}, "", {{5, 19}}, {{15, 15}}},
      {"headquarters",
       CellCode::Headquarters,
       {0.75F},
       kGreen + "*** A SEA MONSTER ATE YOUR HEADQUARTERS!!\r\n",
       {{5, 19}},
       {{15, 15}}},
      {"ship eaten",
       CellCode::EnemyShip,
       {0.2F, 0.75F},
       kWhite + "*** SHIP EATEN BY A SEA MONSTER!!\r\n",
       {{5, 19}},
       {{15, 15}}},
      {"ship escapes, the monster turns",
       CellCode::EnemyShip,
       {0.2001F, 0.75F},
       "",
       {{5, 18}},
       {{4, 20}, {15, 15}}},
      {"monsters pass", CellCode::SeaMonster, {0.7499F, 0.75F}, "", {{5, 18}, {5, 19}}, {{15, 15}}},
      {"fight, one dies",
       CellCode::SeaMonster,
       {0.75F, 0.8F, 0.75F},
       kBlue + "*** A SEA MONSTER FIGHT!!  " + kRed + "***AND ONE DIES***\r\n",
       {{5, 19}},
       {{15, 15}}},
      {"fight, a tie",
       CellCode::SeaMonster,
       {0.75F, 0.7999F, 0.75F},
       kBlue + "*** A SEA MONSTER FIGHT!!  " + kRed + "IT'S A TIE !!!\r\n",
       {{5, 18}, {5, 19}},
       {{15, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quietSea();
    monsterCourse(3);
    g.sea.at(5, 19) = CellCode::SeaMonster;
    // With this ship afloat the one at (5, 20) is not the last, so eating it does not end the
    // game.
    placeShip(16, 15);  // moves up to (15, 15)
    if (c.ahead == CellCode::Headquarters) {
      placeHeadquarters(5, 20);
    } else if (c.ahead == CellCode::EnemyShip) {
      placeShip(5, 20);
    } else {
      g.sea.at(5, 20) = c.ahead;
    }
    // maneuver takes an initializer list, which cannot be made from a vector, so the draws are
    // queued here. Its own empty script call leaves them in place, ahead of the repair draws.
    fp.random.draws.assign(c.draws.begin(), c.draws.end());
    EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
    EXPECT_EQ(told, c.told);
    expectOnly(CellCode::SeaMonster, c.monsters);
    expectOnly(CellCode::EnemyShip, c.ships);
    expectOnly(CellCode::Mine, {});
    expectMonsterCourse(7);
    expectInvariants();
  }

  quietSea();
  monsterCourse(3);
  g.sea.at(5, 19) = CellCode::SeaMonster;
  moveSub(5, 20);
  // Depth is no shelter from a monster: it eats the sub even at 2999, and without a draw.
  g.depth = 2999;
  EXPECT_EQ(maneuver({}, false), Next::GameLost);
  EXPECT_EQ(told, kCyan + "*** YOU'VE BEEN EATEN BY A MONSTER!!\r\n");
}

TEST_F(EnemyManeuverTest, ANewMonsterCourseHoldsForLaterMonstersAndLaterTurns) {
  g.sea.at(1, 5) = CellCode::SeaMonster;
  g.sea.at(10, 15) = CellCode::SeaMonster;
  // Course 1 leaves the sea again, course 7 goes left.
  EXPECT_EQ(maneuver({0, 0.75F}), Next::OrdersPrompt);
  // Only the first monster drew. The second was reached after the shared course had become 7, so
  // it moved left without a draw.
  expectOnly(CellCode::SeaMonster, {{1, 4}, {10, 14}});
  expectMonsterCourse(7);

  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  expectOnly(CellCode::SeaMonster, {{1, 3}, {10, 13}});
}

// Cells off the sea count as closed, so three islands shut in the monster in the corner, while the
// one at (6, 6) needs eight.
TEST_F(EnemyManeuverTest, ABoxedInMonsterStaysWithoutDrawingACourse) {
  g.sea.at(1, 1) = CellCode::SeaMonster;  // heading off the sea
  islands({{1, 2}, {2, 1}, {2, 2}});
  g.sea.at(6, 6) = CellCode::SeaMonster;  // heading into an island
  islands({{5, 5}, {5, 6}, {5, 7}, {6, 5}, {6, 7}, {7, 5}, {7, 6}, {7, 7}});
  EXPECT_EQ(maneuver({}), Next::OrdersPrompt);
  expectOnly(CellCode::SeaMonster, {{1, 1}, {6, 6}});
  expectMonsterCourse(1);
}

// A repair adds a * (2 + 2b), doubled at depths below 51 and above 2000. With a and b at 0.5 that
// is 0.5 * 3 = 1.5, or 3 when doubled. The level is tested before the repair and the result is not
// cut off, so 2.9 can rise to about 10.9, while a level of 3 gains nothing.
TEST_F(EnemyManeuverTest, RepairsAreDoubledAboveTwoThousandAndBelowFiftyOneUpToLevelThree) {
  struct Case {
    float depth, level, a, b, after;
  } cases[] = {
      {50, 0, 0.5F, 0.5F, 3},        {51, 0, 0.5F, 0.5F, 1.5F},
      {2000, 0, 0.5F, 0.5F, 1.5F},   {2001, 0, 0.5F, 0.5F, 3},
      {100, 0, 0.5F, 0, 1},          {100, 0, 0, 0.5F, 0},
      {100, -10, 0.5F, 0.5F, -8.5F}, {50, 2.9F, 0.999F, 0.999F, 2.9F + 0.999F * 3.998F * 2},
      {50, 3, 0.999F, 0.999F, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << " " << c.level);
    quietSea();
    g.depth = c.depth;
    g.damageOf(Device::PowerConverter) = c.level;
    // The first repair goes to device 9, the other eight to device 1 with a = 0.
    fp.random.script({0.999F, c.a, c.b});
    fp.random.draws.insert(fp.random.draws.end(), 24, 0.0F);
    game.repairPass();
    // This holds for the case at level 3 too: a repair that adds nothing still takes its three
    // draws.
    EXPECT_TRUE(fp.random.draws.empty());
    EXPECT_FLOAT_EQ(g.damageOf(Device::PowerConverter), c.after);
    EXPECT_EQ(g.damageOf(Device::Engines), 0);
  }

  // A level carried past 3 gets no second repair.
  quietSea();
  g.damageOf(Device::Hatches) = 2.9F;
  // All nine repairs go to the same device. The first gives 2.9 + 1.5 = 4.4, and the other eight
  // find a level above 3 and add nothing.
  for (int i = 0; i < 9; ++i) fp.random.script({0.8F, 0.5F, 0.5F});
  game.repairPass();
  EXPECT_FLOAT_EQ(g.damageOf(Device::Hatches), 4.4F);
}

}  // namespace
}  // namespace zeltar::testing
