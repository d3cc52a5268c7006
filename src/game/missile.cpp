// Order #3: one missile flown a distance set by its fuel, blasting the 3 by 3 square it
// lands on.
#include <string>
#include <vector>

#include "game/game.h"
#include "game/shot_cost.h"

namespace zeltar {

namespace {

// Outside this band a launch may blow up the submarine.
bool safeLaunchDepth(float depth) {
  return depth > kShallowDepth && depth < kDeepFiringDepth;
}

}  // namespace

// Refusals come first and cost nothing. A missile that leaves the sea still costs its fuel and
// goes through spendShot, while a blast that wins or loses the game returns before either charge.
Next Game::missileControl() {
  if (g_.damageOf(Device::MissileSilos) < 0) {
    show(&Door::useMagenta, "MISSILE SILOS ARE UNDER REPAIR.");
    return Next::OrdersPrompt;
  }
  if (g_.crew <= 23) {
    show(&Door::useGreen, "NOT ENOUGH CREW TO LAUNCH A MISSILE.");
    return Next::OrdersPrompt;
  }
  if (g_.missiles <= 0) {
    show(&Door::useCyan, "NO MISSILES LEFT " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  // With no fuel the fuel question could never be answered; refuse before anything is asked.
  if (g_.fuel <= 0) {
    show(&Door::useCyan, "NO FUEL LEFT " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  if (!safeLaunchDepth(g_.depth)) {
    const std::string answer =
        askFor(&Door::useWhite, "RECOMMEND THAT YOU DON'T FIRE AT THIS DEPTH....PROCEED (Y/N)? ");
    // Only an answer starting with N calls the launch off; an empty one goes ahead.
    if (!answer.empty() && answer.front() == 'N') return Next::OrdersPrompt;
    if (draw() >= 0.5F) {
      show(&Door::useRed, " MISSILE EXPLODES UPON FIRING,  YOU'RE DEAD!!");
      return Next::GameLost;
    }
  }
  const CourseStep course = askCourse();

  float f = 0;
  for (;;) {
    f = textToNumber(askFor(&Door::useMagenta, "FUEL (LBS.)? "));
    if (f > 0 && f <= g_.fuel) break;
    show(&Door::useGreen, "YOU HAVE" + numberToText(g_.fuel) + " LBS. LEFT " + playerName() + ".");
  }

  // Rounds to the nearest cell: 200 pounds gives 2.67 + 0.5, floored to 3. Below 112.5 pounds the
  // flight is 0 or 1 cells, which puts the submarine within its own blast if the target is in the
  // sea.
  const int d = static_cast<int>(floorOf(f / kFuelPerCell + 0.5F));
  const int hitRow = static_cast<int>(g_.subRow) + course.rowStep * d;
  const int hitCol = static_cast<int>(g_.subCol) + course.colStep * d;
  // Only the centre of the blast has to be in the sea; cells of the square beyond the edge are
  // skipped later.
  if (!SeaGrid::inside(hitRow, hitCol)) {
    show(&Door::useBlue, "MISSILE OUT OF SONAR TRACKING,    MISSILE LOST!");
    g_.fuel -= f;
    return spendShot(g_, g_.missiles, kMissilePower);
  }

  int ships = 0, monsters = 0, mines = 0, islands = 0;
  // Ships leave the sea only once the blast is over, so that a blast that takes the
  // submarine too leaves the fleet and its count in step.
  std::vector<CellCode*> shipCells;
  for (int r = hitRow - 1; r <= hitRow + 1; ++r) {
    for (int c = hitCol - 1; c <= hitCol + 1; ++c) {
      if (!SeaGrid::inside(r, c)) continue;
      CellCode& cell = g_.sea.at(r, c);
      switch (cell) {
        case CellCode::EnemyShip:
          ++ships;
          shipCells.push_back(&cell);
          // This continues the column loop and so skips the write of Water below, whereas a break
          // only leaves the switch.
          continue;
        case CellCode::SeaMonster:
          ++monsters;
          break;
        case CellCode::Mine:
          ++mines;
          break;
        case CellCode::Island:
          ++islands;
          break;
        case CellCode::Headquarters:
          show(&Door::useYellow, "YOU'VE DESTROYED YOUR HEADQUARTERS!!! ");
          // Clearing all three fields makes callHeadquarters answer that it is deserted, and
          // matches what checkInvariants accepts for a headquarters that is gone.
          g_.hqRow = 0;
          g_.hqCol = 0;
          g_.hqSupplies = 0;
          break;
        case CellCode::OwnSub:
          show(&Door::useWhite, "YOU JUST DESTROYED YOURSELF " + playerName() + "!!!   DUMMY!!");
          // Leaves in the middle of the scan: monsters, mines and islands already passed stay
          // cleared, but no ship has been removed yet.
          return Next::GameLost;
        case CellCode::Water:
          break;
      }
      cell = CellCode::Water;
    }
  }
  // The pointers are still good here, as the grid is a fixed array whose cells do not move.
  for (CellCode* cell : shipCells) *cell = CellCode::Water;

  if (islands != 0) show(&Door::useBlue, "YOU BLEW OUT SOME ISLAND!!");
  if (mines != 0) {
    show(&Door::useCyan, "YOU DESTROYED" + numberToText(static_cast<float>(mines)) + " MINES " +
                             playerName() + ".");
  }
  if (monsters != 0) {
    show(&Door::useBlue,
         "YOU GOT" + numberToText(static_cast<float>(monsters)) + " SEA MONSTERS!!!   GOOD WORK!!");
  }
  show(&Door::useBlue,
       "YOU DESTROYED" + numberToText(static_cast<float>(ships)) + " ENEMY SHIPS!!");
  // Takes off exactly the cells just cleared. The counts are whole numbers held in floats, so the
  // comparison with 0 is exact.
  g_.shipsLeft -= static_cast<float>(ships);
  if (g_.shipsLeft == 0) return Next::GameWon;

  g_.fuel -= f;
  return spendShot(g_, g_.missiles, kMissilePower);
}

}  // namespace zeltar
