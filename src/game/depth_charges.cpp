// The enemy's depth charges: the attack's strength, its damage band and effects, the call for
// help, and the check whether the submarine is still afloat.
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "game/game.h"

namespace zeltar {

namespace {

// The help code is cut from the first 19 characters; the rest only fills the pool.
constexpr std::string_view helpCodePool =
    "QAZWSXEDCRFVTGBYHNU/JMIK,OLP.MNBVCXZLKJHGFDSAPOIUYTREWQ/.,ZEBRAFOXTRO";
static_assert(helpCodePool.size() == 69);
static_assert([] {
  for (char ch : helpCodePool) {
    if (!((ch >= 'A' && ch <= 'Z') || ch == ',' || ch == '.' || ch == '/')) return false;
  }
  return true;
}());

struct Band {
  float intensityLimit;
  float drawLimit;
};

// no real damage, light, moderate, heavy; an attack that passes all four is critical.
constexpr std::array<Band, 4> kBands = {
    {{0.13F, 0.92F}, {0.36F, 0.96F}, {0.6F, 0.975F}, {0.9F, 0.983F}}};

// A device 1..9 drawn with floor(9u) + 1.
float& hitDevice(Game& game) {
  const int i = static_cast<int>(floorOf(9 * game.draw())) + 1;
  return game.state().damage[static_cast<std::size_t>(i)];
}

void lightEffects(Game& game) {
  GameState& g = game.state();
  g.power -= 50;
  float& level = hitDevice(game);
  level = -2 * game.draw();
}

}  // namespace

Next Game::depthChargeAttack() {
  const int subRow = static_cast<int>(g_.subRow);
  const int subCol = static_cast<int>(g_.subCol);
  float intensity = 0;
  for (int r = subRow - 4; r <= subRow + 4; ++r) {
    for (int c = subCol - 4; c <= subCol + 4; ++c) {
      if (!SeaGrid::inside(r, c) || g_.sea.at(r, c) != CellCode::EnemyShip) continue;
      const auto dr = static_cast<float>(subRow - r);
      const auto dc = static_cast<float>(subCol - c);
      intensity += draw() / std::sqrt(dr * dr + dc * dc);
    }
  }

  if (intensity == 0) {
    showEmpty();
    show(&Door::useWhite, "NO SHIPS IN RANGE TO DEPTH CHARGE YOU!!");
    return Next::SinkingCheck;
  }

  door_.useRed();
  door_.sayOpen("DEPTH CHARGES OFF ");
  if (draw() <= 0.5F) {
    show(&Door::useBlue, "PORT SIDE!!!");
  } else {
    show(&Door::useGreen, "STARBOARD SIDE!!!");
  }

  std::size_t band = 0;
  // Every band tried makes its draw, even when the intensity alone already rules it out.
  while (band < kBands.size()) {
    const float u = draw();
    if (intensity <= kBands[band].intensityLimit && u <= kBands[band].drawLimit) break;
    ++band;
  }
  switch (band) {
    case 0:
      show(&Door::useCyan, "NO REAL DAMAGE SUSTAINED " + playerName() + ".");
      return Next::SinkingCheck;
    case 1:
      show(&Door::useYellow, "LIGHT, SUPERFICIAL DAMAGE.");
      lightEffects(*this);
      return Next::SinkingCheck;
    case 2:
      show(&Door::useMagenta, "MODERATE DAMAGE. REPAIRS NEEDED.");
      return Next::ModerateDamage;
    case 3:
      show(&Door::useWhite, "HEAVY DAMAGE!!  REPAIRS IMMEDIATE!!!");
      return Next::HeavyDamage;
    default:
      return callForHelp();
  }
}

Next Game::moderateDamage() {
  g_.power = g_.power + floorOf(30 * draw()) - 75;
  for (int i = 0; i < 2; ++i) {
    float& level = hitDevice(*this);
    level -= 8 * draw();
  }
  return Next::SinkingCheck;
}

Next Game::heavyDamage() {
  g_.power -= floorOf(76 * draw()) + 200;
  const int hits = static_cast<int>(floorOf(2 * draw())) + 4;
  for (int i = 0; i < hits; ++i) {
    float& level = hitDevice(*this);
    level -= 11 * draw();
  }
  return Next::SinkingCheck;
}

Next Game::callForHelp() {
  showEmpty();
  show(&Door::useRed, "DAMAGE CRITICAL!!!!  WE NEED HELP!!!");
  const auto start = static_cast<std::size_t>(floorOf(16 * draw()));
  const std::string code(helpCodePool.substr(start, kHelpCodeLength));
  show(&Door::useBlue, "SEND `HELP` IN CODE. HERE IS THE CODE: " + code);
  waitSeconds(5);
  // Locally the stars stand under the code; the caller gets them at the start of the line.
  door_.localCursorToColumn(39);
  show(&Door::useWhite, " ****");
  const std::string answer = askFor(&Door::useMagenta, "ENTER CODE? ");
  showEmpty();
  if (answer == code) {
    showEmpty();
    show(&Door::useGreen, "FAST WORK " + playerName() + "!!  HELP ARRIVES IN TIME TO SAVE YOU!!!");
    return Next::HeavyDamage;
  }
  showEmpty();
  show(&Door::useRed, "MESSAGE GARBLED " + playerName() + "...NO HELP ARRIVES!!!");
  return Next::GameLost;
}

void Game::waitSeconds(int seconds) {
  if (seconds <= 0) return;
  door_.waitTicks(18 * seconds);
}

Next Game::sinkingCheck() {
  for (Device d :
       {Device::Engines, Device::TorpedoTubes, Device::MissileSilos, Device::BallastControls,
        Device::HeadquartersLink, Device::Hatches, Device::PowerConverter}) {
    if (g_.damageOf(d) >= 0) return Next::EnemyManeuver;
  }
  show(&Door::useRed, "DAMAGE TOO MUCH " + playerName() + "!!!   YOU'RE SUNK !!!");
  return Next::GameLost;
}

}  // namespace zeltar
