// The cost of a torpedo or missile that left the submarine, shared by both weapons.
#pragma once

#include "game/game.h"

namespace zeltar {

// One round from the given store and the given power are gone; a pile left with no power
// sinks the submarine before the enemy can answer.
inline Next spendShot(GameState& g, float& rounds, float powerCost) {
  rounds -= 1;
  g.power -= powerCost;
  return g.power <= 0 ? Next::PileDead : Next::EnemyAnswer;
}

}  // namespace zeltar
