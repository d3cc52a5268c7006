/*
 * Starts new games from a scripted list of random draws and compares the sea and the stores with
 * the plan. The draws must be queued in the order newGame() takes them: number of ships, fleet
 * course, ship cells, headquarters, number of mines, mine cells, monster course, four monster
 * cells. A cell that is already taken uses up its row and column and asks for another pair. One
 * draw too many or too few shifts what follows, so the emptied queue is part of the check.
 */
#include <utility>
#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

// A draw that floor(count * draw) + base turns into n.
float drawFor(int n, int count, int base) {
  // The added half aims at the middle of the slot, so float rounding cannot tip it into a
  // neighbour. Row 10 of 20 gives 9.5 / 20 = 0.475, and floor(20 * 0.475) + 1 is 10 again.
  return (static_cast<float>(n - base) + 0.5F) / static_cast<float>(count);
}

class NewGameTest : public GameTest {
 protected:
  void draws(std::initializer_list<float> values) { fp.random.script(values); }
  // Row, then column, anywhere in the sea.
  void cell(int row, int col) { draws({drawFor(row, 20, 1), drawFor(col, 20, 1)}); }
  // Row, then column, off the outer ring.
  void innerCell(int row, int col) { draws({drawFor(row, 18, 2), drawFor(col, 18, 2)}); }

  // Goes over the whole sea, so that a stray extra mark is found as well as a missing one.
  int count(CellCode code) const {
    int n = 0;
    for (int r = 1; r <= kSeaSize; ++r) {
      for (int c = 1; c <= kSeaSize; ++c) n += g.sea.at(r, c) == code ? 1 : 0;
    }
    return n;
  }
};

using Cells = std::vector<std::pair<int, int>>;

// Free cells to place things on, well clear of the island block.
Cells freeCells(int n, int firstRow) {
  // Rows fill from the left, 20 cells each: 24 cells from row 1 are that row and the first four of
  // row 2.
  Cells cells;
  for (int i = 0; i < n; ++i) cells.emplace_back(firstRow + i / 20, 1 + i % 20);
  return cells;
}

TEST_F(NewGameTest, LaysOutTheSeaWithEveryDrawInItsOrder) {
  // The counts rise evenly with the draw: 0.3 gives 15 + floor(16 * 0.3) = 19 ships and 8 +
  // floor(8 * 0.3) = 10 mines. 0.99999 reaches the tops, 30 and 15.
  struct Case {
    float shipsDraw;
    int ships;
    float fleetDraw;
    int fleetRow, fleetCol;
    float minesDraw;
    int mines;
    float monsterCourseDraw;
    int monsterRow, monsterCol;
  } cases[] = {
      // Fleet course 1, 3, 5, 7; monster courses 1, 4, 6, 8.
      {0.0F, 15, 0.0F, -1, 0, 0.0F, 8, 0.0F, -1, 0},
      {0.3F, 19, 0.3F, 0, 1, 0.3F, 10, 0.4F, 1, 1},
      {0.6F, 24, 0.6F, 1, 0, 0.6F, 12, 0.7F, 1, -1},
      {0.99999F, 30, 0.99999F, 0, -1, 0.99999F, 15, 0.99999F, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ships);
    // The old game's leftovers must not survive.
    g.damage.fill(-7);
    g.power = -3;
    g.depth = 2999;
    g.hqSupplies = 0;

    draws({k.shipsDraw, k.fleetDraw});
    const Cells ships = freeCells(k.ships, 1);
    cell(10, 10);  // the submarine: drawn again
    cell(7, 8);    // an island: drawn again
    for (auto [r, c] : ships) cell(r, c);
    // The headquarters: first onto a ship, then free.
    cell(ships[0].first, ships[0].second);
    cell(20, 20);
    draws({k.minesDraw});
    cell(20, 20);  // onto the headquarters: drawn again
    const Cells mines = freeCells(k.mines, 17);
    for (auto [r, c] : mines) cell(r, c);
    draws({k.monsterCourseDraw});
    innerCell(17, 2);  // onto a mine: drawn again
    innerCell(3, 2);
    // Inner cells run from 2 to 19, so the monsters' cells reach both ends of that range.
    innerCell(19, 19);
    innerCell(14, 19);
    innerCell(19, 2);

    EXPECT_EQ(game.newGame(), Next::OrdersPrompt);
    EXPECT_TRUE(fp.random.draws.empty());
    expectInvariants();

    EXPECT_EQ(g.shipsLeft, static_cast<float>(k.ships));
    EXPECT_EQ(count(CellCode::EnemyShip), k.ships);
    for (auto [r, c] : ships) EXPECT_EQ(g.sea.at(r, c), CellCode::EnemyShip);
    EXPECT_EQ(g.fleetRowStep, static_cast<float>(k.fleetRow));
    EXPECT_EQ(g.fleetColStep, static_cast<float>(k.fleetCol));
    EXPECT_EQ(g.monsterRowStep, static_cast<float>(k.monsterRow));
    EXPECT_EQ(g.monsterColStep, static_cast<float>(k.monsterCol));

    for (std::size_t r = 0; r < IslandBlock.size(); ++r) {
      for (std::size_t c = 0; c < IslandBlock[r].size(); ++c) {
        // Offset (3, 3) in the block is the sea cell (10, 10), where the submarine lies; the other
        // zeros are open water.
        const CellCode want = IslandBlock[r][c] != 0 ? CellCode::Island
                              : (r == 3 && c == 3)   ? CellCode::OwnSub
                                                     : CellCode::Water;
        EXPECT_EQ(g.sea.at(7 + static_cast<int>(r), 7 + static_cast<int>(c)), want) << r << c;
      }
    }
    EXPECT_EQ(count(CellCode::Island), 23);
    EXPECT_EQ(count(CellCode::OwnSub), 1);
    EXPECT_EQ(g.subRow, 10);
    EXPECT_EQ(g.subCol, 10);
    EXPECT_EQ(count(CellCode::Headquarters), 1);
    EXPECT_EQ(g.hqRow, 20);
    EXPECT_EQ(g.hqCol, 20);
    EXPECT_EQ(count(CellCode::Mine), k.mines);
    EXPECT_EQ(count(CellCode::SeaMonster), 4);
    for (auto [r, c] : Cells{{3, 2}, {19, 19}, {14, 19}, {19, 2}}) {
      EXPECT_EQ(g.sea.at(r, c), CellCode::SeaMonster) << r << "," << c;
    }

    // Devices count from 1, so entry 0 is left out of the check.
    for (int d = 1; d <= kDeviceCount; ++d) EXPECT_EQ(g.damage[static_cast<std::size_t>(d)], 0);
    EXPECT_EQ(g.crew, 30);
    EXPECT_EQ(g.power, 6000);
    EXPECT_EQ(g.fuel, 2500);
    EXPECT_EQ(g.torpedoes, 10);
    EXPECT_EQ(g.missiles, 3);
    EXPECT_EQ(g.depth, 100);
    EXPECT_EQ(g.hqSupplies, 2);
  }
}

TEST_F(NewGameTest, AnnouncesTheCountWithTheBellOnceTheShipsAreOut) {
  door.ansiColorOn();
  draws({0.0F, 0.0F});
  for (auto [r, c] : freeCells(15, 1)) cell(r, c);
  cell(20, 1);
  draws({0.0F});
  for (auto [r, c] : freeCells(8, 17)) cell(r, c);
  draws({0.0F});
  // Row 2 is free because the 15 ships end at column 15 of row 1.
  for (int i = 0; i < 4; ++i) innerCell(2, 2 + i);
  int drawnAtAnnouncement = -1;
  fp.line.onSend = [&](FakeLine& line) {
    // Keeps the draw count at the first send that holds the text; -1 means it has not been seen
    // yet.
    if (line.sent.find("You must") != std::string::npos && drawnAtAnnouncement < 0) {
      drawnAtAnnouncement = fp.random.drawn;
    }
  };

  game.newGame();
  // Two draws for the number of ships and the fleet course and two for each of 15 ships make 32,
  // so headquarters, mines and monsters are placed after the announcement.
  EXPECT_EQ(drawnAtAnnouncement, 2 + 2 * 15);
  EXPECT_EQ(takeSent(), "\r\n\a\r\n\x1b[1;35;40mYou must destroy 15 enemy ships to win JOHN.\r\n");
  // The bell takes up no cell on the screen, so both rows above the text stay blank.
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(row(2), std::string(80, ' '));
  // The text has 44 characters; the 45th has to be a blank, which shows that nothing was written
  // right after it.
  EXPECT_EQ(row(3).substr(0, 45), "You must destroy 15 enemy ships to win JOHN. ");
  expectInvariants();
}

}  // namespace
}  // namespace zeltar::testing
