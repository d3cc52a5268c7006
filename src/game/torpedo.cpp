// Order #2: one torpedo along a course, cell by cell, until it meets something or runs out.
#include <string>

#include "game/game.h"
#include "game/shot_cost.h"

namespace zeltar {

Next Game::torpedoControl() {
  if (g_.damageOf(Device::TorpedoTubes) < 0) {
    show(&Door::useRed, "TORPEDO TUBES ARE UNDER REPAIR.");
    return Next::OrdersPrompt;
  }
  if (g_.crew < 10) {
    show(&Door::useMagenta, " NOT ENOUGH CREW TO FIRE TORPEDO.");
    return Next::OrdersPrompt;
  }
  if (g_.torpedoes <= 0) {
    show(&Door::useWhite, "NO TORPEDOS LEFT " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  if (g_.depth >= kDeepFiringDepth && draw() <= 0.5F) {
    show(&Door::useRed, "PRESSURE IMPLODES SUB UPON FIRING...YOU'RE CRUSHED!!");
    return Next::GameLost;
  }
  const CourseStep course = askCourse();
  int r = static_cast<int>(g_.subRow);
  int c = static_cast<int>(g_.subCol);
  const float deep = g_.depth > kShallowDepth ? 1.0F : 0.0F;
  const int range = static_cast<int>(floorOf(7 - 4 * draw() + 5 * deep + 0.5F));

  for (int step = 1; step <= range; ++step) {
    const int nr = r + course.rowStep;
    const int nc = c + course.colStep;
    if (!SeaGrid::inside(nr, nc)) {
      show(&Door::useBlue, "TORPEDO OUT OF SONAR RANGE.....INNEFECTUAL.");
      return spendShot(g_, g_.torpedoes, kTorpedoPower);
    }
    CellCode& target = g_.sea.at(nr, nc);
    switch (target) {
      case CellCode::Water:
        r = nr;
        c = nc;
        // The marks of the run build up on one open line.
        door_.useBlue();
        door_.sayOpen("..!..");
        continue;
      case CellCode::Island:
        show(&Door::useCyan, "YOU TOOK OUT SOME ISLAND!!");
        target = CellCode::Water;
        break;
      case CellCode::EnemyShip:
        show(&Door::useRed, "OUCH!!  YOU GOT ONE " + playerName() + "!!");
        g_.shipsLeft -= 1;
        target = CellCode::Water;
        // The last ship ends the game before anything is spent.
        if (g_.shipsLeft == 0) return Next::GameWon;
        break;
      case CellCode::Headquarters:
        show(&Door::useRed, "YOU BLEW UP YOUR HEADQUARTERS!!");
        g_.hqRow = 0;
        g_.hqCol = 0;
        g_.hqSupplies = 0;
        target = CellCode::Water;
        break;
      case CellCode::Mine:
        show(&Door::useRed, "BLAM!!   SHOT WASTED ON A MINE!!");
        target = CellCode::Water;
        break;
      case CellCode::SeaMonster:
        show(&Door::useBlue, "A SEA MONSTER HAD A TORPEDO FOR LUNCH!!");
        break;
      case CellCode::OwnSub:
        // A straight run away from the submarine never comes back to it.
        break;
    }
    return spendShot(g_, g_.torpedoes, kTorpedoPower);
  }
  show(&Door::useWhite, "DUD");
  return spendShot(g_, g_.torpedoes, kTorpedoPower);
}

}  // namespace zeltar
