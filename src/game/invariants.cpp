/*
 * Recounts the sea cell by cell and compares the result with the fields kept beside it, adding a
 * piece of text for each mismatch so that one call can report several. It only reads the state.
 */
#include <sstream>

#include "game/game.h"

namespace zeltar {

std::string checkInvariants(const GameState& g) {
  std::ostringstream problems;
  int subs = 0;
  int ships = 0;
  for (int r = 1; r <= kSeaSize; ++r) {
    for (int c = 1; c <= kSeaSize; ++c) {
      const CellCode code = g.sea.at(r, c);
      // The code's underlying type is unsigned, so only the upper end needs a test.
      if (static_cast<int>(code) > static_cast<int>(CellCode::SeaMonster)) {
        problems << "cell (" << r << "," << c << ") holds code " << static_cast<int>(code) << "; ";
      }
      if (code == CellCode::OwnSub) ++subs;
      if (code == CellCode::EnemyShip) ++ships;
    }
  }
  if (subs != 1) problems << subs << " OwnSub cells; ";
  // The inside test must come first, because at() does not check its index.
  if (!SeaGrid::inside(static_cast<int>(g.subRow), static_cast<int>(g.subCol)) ||
      g.sea.at(static_cast<int>(g.subRow), static_cast<int>(g.subCol)) != CellCode::OwnSub) {
    problems << "(subRow, subCol) = (" << g.subRow << "," << g.subCol << ") is not the sub; ";
  }
  if (static_cast<float>(ships) != g.shipsLeft) {
    problems << "shipsLeft " << g.shipsLeft << " but " << ships << " EnemyShip cells; ";
  }
  // All three fields must be 0, the state missileControl leaves after destroying the headquarters.
  const bool hqGone = g.hqRow == 0 && g.hqCol == 0 && g.hqSupplies == 0;
  const bool hqThere =
      SeaGrid::inside(static_cast<int>(g.hqRow), static_cast<int>(g.hqCol)) &&
      g.sea.at(static_cast<int>(g.hqRow), static_cast<int>(g.hqCol)) == CellCode::Headquarters;
  if (!hqGone && !hqThere) {
    problems << "headquarters fields (" << g.hqRow << "," << g.hqCol << "," << g.hqSupplies
             << ") name no Headquarters cell; ";
  }
  // The negation makes a NaN depth count as a problem too.
  if (!(g.depth >= 0 && g.depth < 3000)) problems << "depth " << g.depth << "; ";
  return problems.str();
}

}  // namespace zeltar
