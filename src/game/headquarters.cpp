// Orders #6 to #9: resupply at the headquarters, the sabotage raid, power conversion and
// surrender.
#include <cmath>
#include <string>

#include "game/game.h"

namespace zeltar {

namespace {

// Carries out four orders, each returning a Next that says where control goes. The first three
// begin with refusals that lead back to the orders prompt and change nothing; after that they
// change the shared state g_ and hand the turn to the enemy. The raid can win the game outright
// instead, and surrender simply loses it.
float numberOf(int count) {
  return static_cast<float>(count);
}

}  // namespace

Next Game::callHeadquarters() {
  if (g_.damageOf(Device::HeadquartersLink) < 0) {
    show(&Door::useYellow, "HEADQUARTERS IS DAMAGED. UNABLE TO HELP.");
    return Next::OrdersPrompt;
  }
  // A torpedo or missile that hits the headquarters sets hqSupplies to 0, so this test covers both
  // a used-up store and a destroyed one, before the position is looked at.
  if (g_.hqSupplies <= 0) {
    show(&Door::useWhite, "HEADQUARTERS IS DESERTED " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  const float dr = g_.subRow - g_.hqRow;
  const float dc = g_.subCol - g_.hqCol;
  // Reach is a straight-line distance and includes its limit, while the depth must stay below its
  // own. Being 3 rows and 4 columns away counts as 5 cells.
  if (!(g_.depth < kDockingDepth && std::sqrt(dr * dr + dc * dc) <= kDockingReach)) {
    show(&Door::useGreen, "UNABLE TO COMPLY WITH DOCKING ORDERS.");
    return Next::OrdersPrompt;
  }
  show(&Door::useBlue, "DIVERS FROM HEADQUARTERS BRING OUT SUPPLIES AND MEN.");
  // The stores are set to these levels, not topped up, so whatever was left is overwritten.
  g_.power = 4000;
  g_.torpedoes = 8;
  g_.missiles = 2;
  g_.fuel = 1500;
  g_.crew = 25;
  g_.hqSupplies -= 1;
  return Next::EnemyAnswer;
}

Next Game::sabotageRaid() {
  if (g_.damageOf(Device::Hatches) < 0) {
    show(&Door::useBlue, "HATCHES INACCESSIBLE " + playerName() + ".  NO SABOTAGE POSSIBLE.");
    return Next::OrdersPrompt;
  }
  if (g_.crew <= 10) {
    show(&Door::useWhite, "NOT ENOUGH CREW TO GO ON MISSION.");
    return Next::OrdersPrompt;
  }
  const int top = static_cast<int>(g_.subRow) - kRaidReach;
  const int left = static_cast<int>(g_.subCol) - kRaidReach;
  // The square is centred on the submarine, so a reach of 2 would give 5 cells a side. It may hang
  // over the edge of the sea, hence the inside() tests below.
  const int side = 2 * kRaidReach + 1;
  int shipsNear = 0;
  int monstersNear = 0;
  for (int r = top; r < top + side; ++r) {
    for (int c = left; c < left + side; ++c) {
      if (!SeaGrid::inside(r, c)) continue;
      if (g_.sea.at(r, c) == CellCode::EnemyShip) ++shipsNear;
      if (g_.sea.at(r, c) == CellCode::SeaMonster) ++monstersNear;
    }
  }
  if (shipsNear == 0) {
    showEmpty();
    show(&Door::useGreen, "NO SHIPS IN RANGE " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  showEmpty();
  show(&Door::useGreen, "THERE ARE" + numberToText(numberOf(shipsNear)) + " SHIPS IN RANGE.");

  float men = 0;
  for (;;) {
    men = textToNumber(askFor(&Door::useBlue, "HOW MANY MEN ARE GOING " + playerName() + "? "));
    if (men > 0 && g_.crew - men >= kCrewKeptOnBoard) break;
    show(&Door::useRed, "YOU MUST LEAVE AT LEAST 10 MEN ON BOARD.");
  }
  const float shipsPerMan = numberOf(shipsNear) / men;

  // Every cell of the square gets its two draws, in the sea or not.
  int destroyed = 0;
  for (int r = top; r < top + side; ++r) {
    for (int c = left; c < left + side; ++c) {
      const float u1 = draw();
      const float u2 = draw();
      if (!SeaGrid::inside(r, c) || g_.sea.at(r, c) != CellCode::EnemyShip) continue;
      // With 2 ships and 10 men the ratio is 0.2, so a ship survives only if u1 is above 0.8 and
      // u2 below 0.7.
      const bool survives = shipsPerMan > 1 - u1 && shipsPerMan + u2 < 0.9F;
      if (survives) continue;
      ++destroyed;
      g_.sea.at(r, c) = CellCode::Water;
      g_.shipsLeft -= 1;
      // Sinking the last ship returns at once, before any crew losses or power cost are worked
      // out.
      if (g_.shipsLeft == 0) return Next::GameWon;
    }
  }
  show(&Door::useBlue, numberToText(numberOf(destroyed)) + " SHIPS WERE DESTROYED.");

  float eaten = 0;
  // One draw is made for each whole man sent, even with no monster near; monstersNear decides
  // later whether the crew pays for it.
  for (float i = 0; i < floorOf(men); ++i) {
    if (draw() > 0.6F) eaten += 1;
  }
  // Only the men who were not eaten can come to grief on the way back, monster or not.
  float lost = 0;
  for (float i = 0; i < floorOf(men - eaten); ++i) {
    if (draw() < 0.15F) lost += 1;
  }
  if (monstersNear != 0) {
    show(&Door::useGreen, "A SEA MONSTER SMELLS MAN ON THE WAY BACK!!!");
    show(numberToText(eaten) + " MEN WERE EATEN.");
    g_.crew -= eaten;
  }
  show(&Door::useWhite, numberToText(lost) + " WERE LOST THROUGH ACCIDENTS.");
  g_.crew -= lost;

  g_.power -= floorOf(kRaidPowerPerMan * men + kRaidPowerPerMan * draw());
  return Next::EnemyAnswer;
}

Next Game::powerConversion() {
  if (g_.damageOf(Device::PowerConverter) < 0) {
    show(&Door::useRed, "POWER CONVERTER IS DAMAGED " + playerName() + ".");
    return Next::OrdersPrompt;
  }
  if (g_.crew <= 5) {
    show(&Door::useBlue, "NOT ENOUGH MEN TO WORK THE CONVERTER.");
    return Next::OrdersPrompt;
  }
  float option = 0;
  do {
    showEmpty();
    option = roundToWhole(textToNumber(
        askFor(&Door::useMagenta, "OPTION: (1 = FUEL TO POWER, 2 = POWER TO FUEL)? ")));
  } while (option != 1 && option != 2);

  if (option == 1) {
    float x = 0;
    do {
      x = textToNumber(askFor(&Door::useGreen,
                              "FUEL AVAILABLE =" + numberToText(g_.fuel) + ". Convert how much? "));
    } while (x < 0 || x > g_.fuel);
    g_.fuel -= x;
    // All of x is spent but only whole units come out, so fuel short of a full kFuelPerPower
    // yields nothing.
    g_.power += floorOf(x / kFuelPerPower);
  } else {
    // One unit of power always stays in the pile; below one there is nothing to convert.
    const float spare = g_.power - 1;
    // A power of exactly 1 passes with a spare of 0; the loop then accepts only 0, and the turn is
    // still used.
    if (spare < 0) {
      show(&Door::useGreen, "NO POWER TO CONVERT " + playerName() + ".");
      return Next::OrdersPrompt;
    }
    float x = 0;
    do {
      x = textToNumber(askFor(&Door::useGreen,
                              "POWER AVAILABLE =" + numberToText(spare) + ". Convert how much? "));
    } while (x < 0 || x > spare);
    g_.power -= x;
    g_.fuel += floorOf(kFuelPerPower * x);
  }
  showEmpty();
  show(&Door::useBlue, "CONVERSION COMPLETE. POWER =" + numberToText(g_.power) +
                           ". FUEL =" + numberToText(g_.fuel) + ".");
  return Next::EnemyAnswer;
}

Next Game::surrender() {
  // Defeats return GameLost too, so this flag is what marks the loss as a surrender.
  surrendered_ = true;
  showEmpty();
  show(&Door::useMagenta, "YOU ARE NOT VERY PATRIOTIC " + playerName() + "!!!");
  return Next::GameLost;
}

}  // namespace zeltar
