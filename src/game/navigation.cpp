// Order #0: the submarine moves along a course, one cell per step, meeting what lies ahead.
#include "game/game.h"

namespace zeltar {

namespace {

bool passedBeneath(CellCode code) {
  return code == CellCode::EnemyShip || code == CellCode::Headquarters;
}

// One move in progress: where the submarine is along its course, and what it has met.
class Move {
 public:
  Move(Game& game, CourseStep course) : game_(game), g_(game.state()), course_(course) {
    r_ = static_cast<int>(g_.subRow);
    c_ = static_cast<int>(g_.subCol);
  }

  // Takes up to n steps; returns where control goes next.
  Next run(int n) {
    for (int i = 0; i < n; ++i) {
      const int nr = r_ + course_.rowStep;
      const int nc = c_ + course_.colStep;
      if (!SeaGrid::inside(nr, nc)) {
        game_.show(&Door::useBlue, "YOU CAN'T LEAVE THE AREA " + game_.playerName() + "!!");
        return end();
      }
      const bool shallow = g_.depth <= kShallowDepth;
      switch (g_.sea.at(nr, nc)) {
        case CellCode::Water:
        case CellCode::OwnSub:  // never ahead: the start lies behind on a straight course
          if (!advance(nr, nc)) return Next::GameLost;
          break;
        case CellCode::Island:
          game_.show(&Door::useRed, "YOU ALMOST RAN AGROUND " + game_.playerName() + "!!");
          return end();
        case CellCode::EnemyShip:
          if (!shallow) {
            if (!advance(nr, nc)) return Next::GameLost;
            break;
          }
          game_.show(&Door::useMagenta, "YOU RAMMED A SHIP!!!  YOU'RE BOTH SUNK!!");
          g_.shipsLeft -= 1;
          g_.sea.at(nr, nc) = CellCode::Water;  // sunk, so the sea keeps counting true
          return g_.shipsLeft == 0 ? Next::GameWon : Next::GameLost;
        case CellCode::Headquarters:
          if (!shallow) {
            if (!advance(nr, nc)) return Next::GameLost;
            break;
          }
          game_.show(&Door::useYellow, "YOU RAMMED YOUR HEADCQUARTERS!!  YOU'RE SUNK!!");
          return Next::GameLost;
        case CellCode::Mine:
          game_.show(&Door::useRed, "YOU WERE BLOWN UP BY A MINE!!");
          return Next::GameLost;
        case CellCode::SeaMonster:
          // A miss uses the step up, so the next step faces the same monster.
          if (game_.draw() >= 0.21F) {
            eaten();
            return Next::GameLost;
          }
          break;
      }
    }
    game_.show(&Door::useWhite, "NAVIGATION COMPLETE. POWER LEFT =" + numberToText(g_.power) + ".");
    if (g_.power <= 0) return Next::PileDead;
    return end();
  }

 private:
  // False when a monster eats the submarine on the new cell.
  bool advance(int nr, int nc) {
    r_ = nr;
    c_ = nc;
    g_.power -= kPowerPerCell;
    return survivesMonsters();
  }

  // Every monster in the 5 by 5 square around the submarine gets one try at it.
  bool survivesMonsters() {
    for (int row = r_ - 2; row <= r_ + 2; ++row) {
      for (int col = c_ - 2; col <= c_ + 2; ++col) {
        if (!SeaGrid::inside(row, col) || g_.sea.at(row, col) != CellCode::SeaMonster) continue;
        if (game_.draw() < 0.25F) {
          eaten();
          return false;
        }
        if (!escapeShown_) {
          game_.show(&Door::useCyan, "YOU JUST HAD A NARROW ESCAPE WITH A SEA MONSTER!!");
          escapeShown_ = true;
        }
      }
    }
    return true;
  }

  void eaten() { game_.show(&Door::useBlue, "YOU WERE EATEN BY A SEA MONSTER!!"); }

  // A deep move may end beneath a ship or the headquarters; taking that cell would take them
  // off the sea, so the submarine surfaces at the last open water behind it on its track.
  Next end() {
    while (passedBeneath(g_.sea.at(r_, c_))) {
      r_ -= course_.rowStep;
      c_ -= course_.colStep;
    }
    g_.sea.at(static_cast<int>(g_.subRow), static_cast<int>(g_.subCol)) = CellCode::Water;
    g_.sea.at(r_, c_) = CellCode::OwnSub;
    g_.subRow = static_cast<float>(r_);
    g_.subCol = static_cast<float>(c_);
    return Next::EnemyAnswer;
  }

  Game& game_;
  GameState& g_;
  CourseStep course_;
  int r_ = 0;
  int c_ = 0;
  bool escapeShown_ = false;
};

}  // namespace

Next Game::navigation() {
  GameState& g = state();
  if (g.damageOf(Device::Engines) < 0) {
    show(&Door::useCyan, "THE ENGINES ARE UNDER REPAIR. ");
    return Next::OrdersPrompt;
  }
  if (g.crew <= 8) {
    show(&Door::useGreen, "NOT ENOUGH CREW TO MAN THE ENGINES");
    return Next::OrdersPrompt;
  }

  // Drawn at any depth, so the draws that follow do not depend on it.
  const float d = draw();
  const float factor = g.depth <= kShallowDepth ? 1 - (d / 10 + 0.23F) : 1.0F;

  const CourseStep course = askCourse();

  float u = 0;
  for (;;) {
    u = textToNumber(
        askFor(&Door::useGreen, "POWER AVAILABLE =" + numberToText(g.power) + ". POWER TO USE? "));
    if (u >= 0 && u <= g.power) break;
  }

  if (u > kSafeMovePower && draw() >= 0.43F) {
    for (int i = 0; i < 5; ++i) {
      door().prefixBell();
      showEmpty();
    }
    show(&Door::useRed, "ATOMIC PILE GOES SUPERCRITICAL!   HEADQUARTERS");
    show("WILL WARN ALL SUBS TO STAY FROM RADIOACTIVE AREA!!!");
    return Next::GameLost;
  }

  const int steps = static_cast<int>(floorOf(floorOf(u / kPowerPerCell + 0.5F) * factor + 0.5F));
  return Move(*this, course).run(steps);
}

}  // namespace zeltar
