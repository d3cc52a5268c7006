// A Game on fakes: a quiet sea to set scenes on, and the caller's side to read.
#pragma once

#include <string>

#include "game/game.h"
#include "support/colours.h"
#include "support/door_fixture.h"

namespace zeltar::testing {

class GameTest : public DoorTest {
 protected:
  void SetUp() override {
    remoteSession();
    s.playerName = "JOHN";
    s.firstName = "JOHN";
    quietSea();
  }
  // All water, the submarine at (10, 10) with a new game's resources, no headquarters, no
  // ships, courses up for the fleet and the monsters.
  void quietSea() {
    g = GameState{};
    g.sea.fill(CellCode::Water);
    g.subRow = 10;
    g.subCol = 10;
    g.sea.at(10, 10) = CellCode::OwnSub;
    g.crew = 30;
    g.power = 6000;
    g.fuel = 2500;
    g.torpedoes = 10;
    g.missiles = 3;
    g.depth = 100;
    g.fleetRowStep = -1;
    g.monsterRowStep = -1;
  }
  // Puts the submarine somewhere else.
  void moveSub(int row, int col) {
    g.sea.at(static_cast<int>(g.subRow), static_cast<int>(g.subCol)) = CellCode::Water;
    g.subRow = static_cast<float>(row);
    g.subCol = static_cast<float>(col);
    g.sea.at(row, col) = CellCode::OwnSub;
  }
  void placeShip(int row, int col) {
    g.sea.at(row, col) = CellCode::EnemyShip;
    g.shipsLeft += 1;
  }
  void placeHeadquarters(int row, int col, float supplies = 2) {
    g.sea.at(row, col) = CellCode::Headquarters;
    g.hqRow = static_cast<float>(row);
    g.hqCol = static_cast<float>(col);
    g.hqSupplies = supplies;
  }
  // What the caller received since the last call, with colour escapes left in.
  std::string takeSent() { return std::exchange(fp.line.sent, std::string()); }
  void expectInvariants() { EXPECT_EQ(checkInvariants(g), ""); }

  GameState g;
  Game game{door, g};
};

}  // namespace zeltar::testing
