// The enemy's move: one scan of the sea moves every ship and monster with its encounters, then
// the crew repairs devices.
#include <optional>

#include "game/game.h"

namespace zeltar {

namespace {

// Set when a visit ends the game; empty when the scan goes on.
using Outcome = std::optional<Next>;

int courseDrawn(Game& game) {
  return static_cast<int>(floorOf(8 * game.draw())) + 1;
}

// True when no neighbouring cell in the sea passes the test, so a redrawn course could never
// get anywhere and would be drawn without end.
template <typename Blocks>
bool boxedIn(const SeaGrid& sea, int r, int c, Blocks blocks) {
  for (int k = 1; k <= 8; ++k) {
    const CourseStep& s = CourseTable[static_cast<std::size_t>(k)];
    const int tr = r + s.rowStep;
    const int tc = c + s.colStep;
    if (SeaGrid::inside(tr, tc) && !blocks(sea.at(tr, tc))) return false;
  }
  return true;
}

bool shipBoxedIn(const GameState& g, int r, int c) {
  return boxedIn(g.sea, r, c, [&g](CellCode code) {
    return code == CellCode::Island || code == CellCode::EnemyShip ||
           (code == CellCode::OwnSub && g.depth > 50);
  });
}

bool monsterBoxedIn(const GameState& g, int r, int c) {
  return boxedIn(g.sea, r, c, [](CellCode code) { return code == CellCode::Island; });
}

// A ship facing off the sea re-enters at the first Water cell counted from the far end of its
// row or column; with none there it stays where it is.
void wrapMove(GameState& g, int r, int c) {
  const int dr = static_cast<int>(g.fleetRowStep);
  const int dc = static_cast<int>(g.fleetColStep);
  for (int k = kSeaSize - 1; k >= 1; --k) {
    const int tr = r - k * dr;
    const int tc = c - k * dc;
    if (!SeaGrid::inside(tr, tc) || g.sea.at(tr, tc) != CellCode::Water) continue;
    g.sea.at(tr, tc) = CellCode::EnemyShip;
    g.sea.at(r, c) = CellCode::Water;
    return;
  }
}

void moveTo(GameState& g, int r, int c, int tr, int tc) {
  g.sea.at(tr, tc) = g.sea.at(r, c);
  g.sea.at(r, c) = CellCode::Water;
}

void headquartersGone(GameState& g) {
  g.hqRow = 0;
  g.hqCol = 0;
  g.hqSupplies = 0;
}

enum class Attempt { Done, Blocked, End };

// The ship at (r, c) tries the cell (tr, tc).
Attempt shipTries(Game& game, int r, int c, int tr, int tc, Next& end) {
  GameState& g = game.state();
  bool lost = false;
  switch (g.sea.at(tr, tc)) {
    case CellCode::Water:
      moveTo(g, r, c, tr, tc);
      return Attempt::Done;
    case CellCode::Island:
    case CellCode::EnemyShip:
      return Attempt::Blocked;
    case CellCode::OwnSub:
      if (g.depth > 50) return Attempt::Blocked;
      game.show(&Door::useRed, "*** YOU'VE BEEN RAMMED BY A SHIP!!!");
      end = Next::GameLost;
      return Attempt::End;
    case CellCode::Headquarters:
      if (game.draw() < 0.15F) return Attempt::Blocked;
      game.show(&Door::useBlue, "*** YOUR HEADQUARTERS WAS RAMMED!!!");
      headquartersGone(g);
      g.sea.at(tr, tc) = CellCode::Water;
      lost = true;
      break;
    case CellCode::Mine:
      if (game.draw() < 0.7F) return Attempt::Blocked;
      game.show(&Door::useRed, "*** SHIP DESTROYED BY A MINE ***");
      lost = true;
      break;
    case CellCode::SeaMonster:
      if (game.draw() < 0.8F) return Attempt::Blocked;
      game.show(&Door::useBlue, "*** SHIP EATEN BY A SEA MONSTER!!!");
      lost = true;
      break;
  }
  if (!lost) return Attempt::Blocked;
  g.shipsLeft -= 1;
  // The lost ship leaves the sea before the win is decided, so the sea keeps counting true.
  g.sea.at(r, c) = CellCode::Water;
  if (g.shipsLeft == 0) {
    end = Next::GameWon;
    return Attempt::End;
  }
  return Attempt::Done;
}

Outcome shipVisit(Game& game, int r, int c) {
  GameState& g = game.state();
  int dr = static_cast<int>(g.fleetRowStep);
  int dc = static_cast<int>(g.fleetColStep);
  if (!SeaGrid::inside(r + dr, c + dc)) {
    wrapMove(g, r, c);
    return std::nullopt;
  }
  // A boxed-in ship stays put; deciding it before any draw keeps every other visit's draws.
  bool boxChecked = false;
  for (;;) {
    Next end{};
    switch (shipTries(game, r, c, r + dr, c + dc, end)) {
      case Attempt::Done:
        return std::nullopt;
      case Attempt::End:
        return end;
      case Attempt::Blocked:
        break;
    }
    if (!boxChecked) {
      boxChecked = true;
      if (shipBoxedIn(g, r, c)) return std::nullopt;
    }
    // Only this visit's course changes; the fleet keeps its own.
    do {
      const CourseStep& s = CourseTable[static_cast<std::size_t>(courseDrawn(game))];
      dr = s.rowStep;
      dc = s.colStep;
    } while (!SeaGrid::inside(r + dr, c + dc));
  }
}

// The monster at (r, c) tries the cell one step along the shared monster course.
Attempt monsterTries(Game& game, int r, int c, Next& end) {
  GameState& g = game.state();
  const int tr = r + static_cast<int>(g.monsterRowStep);
  const int tc = c + static_cast<int>(g.monsterColStep);
  switch (g.sea.at(tr, tc)) {
    case CellCode::Water:
    case CellCode::Mine:
      moveTo(g, r, c, tr, tc);
      return Attempt::Done;
    case CellCode::Island:
      return Attempt::Blocked;
    case CellCode::OwnSub:
      game.show(&Door::useCyan, "*** YOU'VE BEEN EATEN BY A MONSTER!!");
      end = Next::GameLost;
      return Attempt::End;
    case CellCode::EnemyShip:
      if (game.draw() > 0.2F) return Attempt::Blocked;
      game.show(&Door::useWhite, "*** SHIP EATEN BY A SEA MONSTER!!");
      g.shipsLeft -= 1;
      if (g.shipsLeft == 0) {
        g.sea.at(tr, tc) = CellCode::Water;  // eaten, even when the game ends at once
        end = Next::GameWon;
        return Attempt::End;
      }
      moveTo(g, r, c, tr, tc);
      return Attempt::Done;
    case CellCode::Headquarters:
      game.show(&Door::useGreen, "*** A SEA MONSTER ATE YOUR HEADQUARTERS!!");
      headquartersGone(g);
      moveTo(g, r, c, tr, tc);
      return Attempt::Done;
    case CellCode::SeaMonster: {
      if (game.draw() < 0.75F) return Attempt::Blocked;
      game.door().useBlue();
      game.door().sayOpen("*** A SEA MONSTER FIGHT!!  ");
      if (game.draw() >= 0.8F) {
        game.show(&Door::useRed, "***AND ONE DIES***");
        moveTo(g, r, c, tr, tc);
        return Attempt::Done;
      }
      game.show(&Door::useRed, "IT'S A TIE !!!");
      return Attempt::Blocked;
    }
  }
  return Attempt::Blocked;
}

Outcome monsterVisit(Game& game, int r, int c) {
  GameState& g = game.state();
  bool boxChecked = false;
  // Draws a new course for every monster from here on; false when none could lead anywhere.
  auto newCourse = [&]() {
    if (!boxChecked) {
      boxChecked = true;
      if (monsterBoxedIn(g, r, c)) return false;
    }
    do {
      const CourseStep& s = CourseTable[static_cast<std::size_t>(courseDrawn(game))];
      g.monsterRowStep = static_cast<float>(s.rowStep);
      g.monsterColStep = static_cast<float>(s.colStep);
    } while (!SeaGrid::inside(r + static_cast<int>(g.monsterRowStep),
                              c + static_cast<int>(g.monsterColStep)));
    return true;
  };
  if (!SeaGrid::inside(r + static_cast<int>(g.monsterRowStep),
                       c + static_cast<int>(g.monsterColStep)) &&
      !newCourse()) {
    return std::nullopt;
  }
  for (;;) {
    Next end{};
    switch (monsterTries(game, r, c, end)) {
      case Attempt::Done:
        return std::nullopt;
      case Attempt::End:
        return end;
      case Attempt::Blocked:
        if (!newCourse()) return std::nullopt;
        break;
    }
  }
}

void showBanner(Game& game) {
  Door& door = game.door();
  game.showEmpty();
  game.showEmpty();
  door.useMagenta();
  door.sayOpen("---***> ");
  door.sayOpenIn(&Door::useGreen, "RESULT OF LAST ENEMY MANUEVER ");
  door.sayIn(&Door::useMagenta, "<***---");
  game.showEmpty();
  door.useGreen();
}

}  // namespace

Next Game::enemyManeuver() {
  showBanner(*this);
  // The code a cell holds when the scan reaches it decides, so whatever moved ahead of the
  // scan is visited again there.
  for (int r = 1; r <= kSeaSize; ++r) {
    for (int c = 1; c <= kSeaSize; ++c) {
      Outcome end;
      if (g_.sea.at(r, c) == CellCode::EnemyShip) {
        end = shipVisit(*this, r, c);
      } else if (g_.sea.at(r, c) == CellCode::SeaMonster) {
        end = monsterVisit(*this, r, c);
      }
      if (end) return *end;
    }
  }
  repairPass();
  return Next::OrdersPrompt;
}

void Game::repairPass() {
  const float boost = (g_.depth > 2000 || g_.depth < 51) ? 2.0F : 1.0F;
  for (int n = 0; n < 9; ++n) {
    const int i = static_cast<int>(floorOf(9 * draw())) + 1;
    const float a = draw();
    const float b = draw();
    float& level = g_.damage[static_cast<std::size_t>(i)];
    if (level < 3) level += a * (2 * b + 2) * boost;
  }
}

}  // namespace zeltar
