// Order #1: a blurred map of the whole sea, or the enemy ships counted along each course.
#include <vector>

#include "game/game.h"

namespace zeltar {

namespace {

// Answers the sonar order with either a map of the whole sea or a list of ships along each course.
// The sweep checks damage and crew, asks for the option, lets one of the two helpers print from
// the game state, and only then charges the power. The map hides some cells by random draws, while
// the list is exact.
constexpr std::string_view kBlurred = " . ";

bool onBorder(int row, int col) {
  return row == 1 || row == kSeaSize || col == 1 || col == kSeaSize;
}

// The three characters of one cell; draws as the cell needs them, up to two.
std::string_view cellOnMap(Game& game, int row, int col) {
  const GameState& g = game.state();
  const CellCode code = g.sea.at(row, col);
  if (code == CellCode::Water && onBorder(row, col)) return kBlurred;
  const bool alwaysSeen = code == CellCode::Island || code == CellCode::OwnSub;
  // The draw stands first in the condition so that it is made even for cells that cannot blur
  // here; moving it would shift the later draws.
  if (game.draw() < 0.23F && !alwaysSeen && g.depth < 50) return kBlurred;
  // This range test relies on the order in which CellCode declares its values.
  const bool object = code >= CellCode::EnemyShip && code <= CellCode::SeaMonster;
  if (game.draw() < 0.15F && object) return kBlurred;
  return CellSymbols[static_cast<std::size_t>(code)];
}

void showMap(Game& game) {
  game.door().clearWithStatusBars();
  game.door().useGreen();
  for (int row = 1; row <= kSeaSize; ++row) {
    for (int col = 1; col <= kSeaSize; ++col) game.door().sayOpen(cellOnMap(game, row, col));
    game.showEmpty();
  }
}

// Every ship on a course is listed, however many, nearest first.
void showDirections(Game& game) {
  const GameState& g = game.state();
  game.show(&Door::useBlue, "DIRECTION, # OF SHIPS, DISTANCES.........");
  for (int k = 1; k <= 8; ++k) {
    const CourseStep step = CourseTable[static_cast<std::size_t>(k)];
    std::vector<int> distances;
    // Starting at 1 skips the submarine's own cell, and rising t gives nearest first. Only the
    // edge stops the walk, so ships behind an island count too; a diagonal step counts as 1.
    for (int t = 1; t <= kSeaSize; ++t) {
      const int row = static_cast<int>(g.subRow) + t * step.rowStep;
      const int col = static_cast<int>(g.subCol) + t * step.colStep;
      if (!SeaGrid::inside(row, col)) break;
      if (g.sea.at(row, col) == CellCode::EnemyShip) distances.push_back(t);
    }
    if (distances.empty()) continue;
    game.door().useRed();
    game.door().sayOpen("   " + numberToText(static_cast<float>(k)) + "          " +
                        numberToText(static_cast<float>(distances.size())));
    for (int t : distances) game.door().sayOpen("        " + numberToText(static_cast<float>(t)));
    game.showEmpty();
  }
}

}  // namespace

Next Game::sonarSweep() {
  GameState& g = state();
  if (g.damageOf(Device::Sonar) < 0) {
    show(&Door::useGreen, "SONAR IS UNDER REPAIR " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  if (g.crew <= 5) {
    show(&Door::useBlue, "NOT ENOUGH CREW TO WORK SONAR.");
    return Next::OrdersPrompt;
  }

  float option = 0;
  do {
    // Adding 1 turns the answers 0 and 1 into options 1 and 2.
    option = roundToWhole(
        textToNumber(askFor(&Door::useMagenta, "OPTION #, 0)Map, 1)Directional Info? ")) + 1);
  } while (option != 1 && option != 2);

  if (option == 1) {
    showMap(*this);
  } else {
    showDirections(*this);
  }

  // The power is charged after the report, so a sweep that drains the pile still shows its result.
  // Otherwise the player gets another order without an enemy move.
  g.power -= kSonarPower;
  return g.power <= 0 ? Next::PileDead : Next::OrdersPrompt;
}

}  // namespace zeltar
