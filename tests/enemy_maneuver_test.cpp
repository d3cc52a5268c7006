#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class EnemyManeuverTest : public GameTest {};

// The last ship lost in the enemy's move wins the game at once, and leaves the sea as it goes:
// the sea must not go on showing a ship that shipsLeft no longer counts.
TEST_F(EnemyManeuverTest, TheLastShipLostLeavesTheSeaBeforeTheWin) {
  struct Case {
    const char* what;
    CellCode ahead;  // what lies below the ship, on the fleet's course
    float draw;      // the draw that loses the ship
  } cases[] = {
      {"mine", CellCode::Mine, 0.9F},
      {"monster", CellCode::SeaMonster, 0.9F},
      {"headquarters", CellCode::Headquarters, 0.5F},
  };
  for (const Case& c : cases) {
    quietSea();
    g.fleetRowStep = 1;  // down: the scan meets the ship before what lies ahead of it
    placeShip(5, 5);
    if (c.ahead == CellCode::Headquarters) {
      placeHeadquarters(6, 5);
    } else {
      g.sea.at(6, 5) = c.ahead;
    }
    fp.random.script({c.draw});
    EXPECT_EQ(game.enemyManeuver(), Next::GameWon) << c.what;
    EXPECT_EQ(g.sea.at(5, 5), CellCode::Water) << c.what;
    expectInvariants();
    EXPECT_TRUE(fp.random.draws.empty()) << c.what;  // no repair pass
  }
}

TEST_F(EnemyManeuverTest, AMonsterEatingTheLastShipWinsWithTheShipGone) {
  g.sea.at(4, 5) = CellCode::SeaMonster;
  g.monsterRowStep = 1;  // down, onto the ship
  g.monsterColStep = 0;
  placeShip(5, 5);
  fp.random.script({0.1F});
  EXPECT_EQ(game.enemyManeuver(), Next::GameWon);
  EXPECT_NE(g.sea.at(5, 5), CellCode::EnemyShip);
  expectInvariants();
  EXPECT_NE(takeSent().find("*** SHIP EATEN BY A SEA MONSTER!!\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zeltar::testing
