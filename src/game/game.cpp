// The game loop: a fresh sea, the orders prompt with its dispatch, and the ends of a game.
#include "game/game.h"

#include <string>
#include <utility>

#include "game/order_choice.h"

namespace zeltar {

namespace {

// A whole number drawn from base .. base + count - 1.
int pick(Game& game, int count, int base) {
  // For example, count 16 and base 15 with a draw of 0.5 give floor(8) + 15 = 23.
  return static_cast<int>(floorOf(static_cast<float>(count) * game.draw())) + base;
}

// Draws a cell (row first) until it holds Water, within rows and columns base .. base+count-1.
void placeOnWater(Game& game, int count, int base, int& row, int& col) {
  // The loop ends only on a Water cell, so the sea must already be filled. newGame places at most
  // 74 things on 400 cells, which leaves plenty of room.
  SeaGrid& sea = game.state().sea;
  for (;;) {
    row = pick(game, count, base);
    col = pick(game, count, base);
    if (sea.at(row, col) == CellCode::Water) return;
  }
}

// The course indexes the table unchecked, so callers must pass 1 to 8; entry 0 would give a step
// that goes nowhere.
void setCourse(int course, float& rowStep, float& colStep) {
  const CourseStep& step = CourseTable[static_cast<std::size_t>(course)];
  rowStep = static_cast<float>(step.rowStep);
  colStep = static_cast<float>(step.colStep);
}

Next runOrder(Game& game, int n) {
  switch (n) {
    case 0:
      return game.navigation();
    case 1:
      return game.sonarSweep();
    case 2:
      return game.torpedoControl();
    case 3:
      return game.missileControl();
    case 4:
      return game.maneuvering();
    case 5:
      return game.statusReport();
    case 6:
      return game.callHeadquarters();
    case 7:
      return game.sabotageRaid();
    case 8:
      return game.powerConversion();
    default:
      // Only 9 arrives here, because chosenOrder lets nothing outside 0 to 9 through.
      return game.surrender();
  }
}

}  // namespace

std::optional<int> chosenOrder(std::string_view answer) {
  if (answer == "?") return std::nullopt;
  // An infinite or undefined number fails the range test like any other.
  const float n = floorOf(textToNumber(answer));
  // The negated form matters: an undefined number fails both comparisons and is refused here,
  // where a test for n < 0 or n > 9 would let it reach the cast.
  if (!(n >= 0 && n <= 9)) return std::nullopt;
  return static_cast<int>(n);
}

void Game::play() {
  try {
    Next next = newGame();
    for (;;) next = step(next);
  } catch (const DoorExit&) {
    // Hung up, out of time, sent back: a game in play is kept as unfinished.
    door_.gameEnded(kOutcomeUnfinished, static_cast<int>(g_.shipsLeft));
    // The exit must travel on to the caller, since play has no normal return.
    throw;
  }
}

Next Game::step(Next next) {
  switch (next) {
    case Next::NewGame:
      return newGame();
    case Next::OrdersPrompt:
      return ordersPrompt();
    case Next::ShowCommands:
      return showCommands();
    case Next::EnemyAnswer:
      return depthChargeAttack();
    case Next::ModerateDamage:
      return moderateDamage();
    case Next::HeavyDamage:
      return heavyDamage();
    case Next::SinkingCheck:
      return sinkingCheck();
    case Next::EnemyManeuver:
      return enemyManeuver();
    case Next::PileDead:
      return pileDead();
    case Next::GameLost:
      return gameLost();
    case Next::GameWon:
      return gameWon();
    case Next::AnotherGame:
      return anotherGame();
  }
  // Every enumerator has its case above, so only a value outside the enum gets here.
  return Next::OrdersPrompt;
}

// The same GameState serves game after game, so every field has to be set again here. The order
// counts too: island and submarine go down first, and each later piece looks for a cell that is
// still Water.
Next Game::newGame() {
  showEmpty();
  g_.sea.fill(CellCode::Water);
  for (std::size_t r = 0; r < IslandBlock.size(); ++r) {
    for (std::size_t c = 0; c < IslandBlock[r].size(); ++c) {
      g_.sea.at(kIslandTop + static_cast<int>(r), kIslandLeft + static_cast<int>(c)) =
          static_cast<CellCode>(IslandBlock[r][c]);
    }
  }
  g_.subRow = 10;
  g_.subCol = 10;
  // This cell is IslandBlock[3][3], a 0 in the block, so the submarine replaces no island.
  g_.sea.at(10, 10) = CellCode::OwnSub;

  g_.shipsLeft = static_cast<float>(pick(*this, 16, 15));
  door_.gameStarted(static_cast<int>(g_.shipsLeft));
  // Only courses 1, 3, 5 and 7 can come out, so the fleet moves straight along a row or column;
  // wrapMove relies on that when it searches from the far end.
  setCourse(2 * pick(*this, 4, 0) + 1, g_.fleetRowStep, g_.fleetColStep);
  int row = 0;
  int col = 0;
  // One cell per ship counted in shipsLeft: the win is declared when that count reaches 0, so the
  // two must agree.
  for (int i = 0; i < static_cast<int>(g_.shipsLeft); ++i) {
    placeOnWater(*this, kSeaSize, 1, row, col);
    g_.sea.at(row, col) = CellCode::EnemyShip;
  }

  door_.prefixBell();
  showEmpty();
  show(&Door::useMagenta, "You must destroy" + numberToText(g_.shipsLeft) + " enemy ships to win " +
                              playerName() + ".");

  placeOnWater(*this, kSeaSize, 1, row, col);
  g_.hqRow = static_cast<float>(row);
  g_.hqCol = static_cast<float>(col);
  g_.sea.at(row, col) = CellCode::Headquarters;

  const int mines = pick(*this, 8, 8);
  for (int i = 0; i < mines; ++i) {
    placeOnWater(*this, kSeaSize, 1, row, col);
    g_.sea.at(row, col) = CellCode::Mine;
  }

  setCourse(pick(*this, 8, 1), g_.monsterRowStep, g_.monsterColStep);
  // Monsters keep off the outer ring of the sea.
  for (int i = 0; i < 4; ++i) {
    // Rows and columns 2 to 19, so a first step on any course still lands inside the sea.
    placeOnWater(*this, kSeaSize - 2, 2, row, col);
    g_.sea.at(row, col) = CellCode::SeaMonster;
  }

  // Zero counts as working; sinkingCheck looks for levels below 0.
  g_.damage.fill(0);
  g_.crew = 30;
  g_.power = 6000;
  g_.fuel = 2500;
  g_.torpedoes = 10;
  g_.missiles = 3;
  // Deeper than 50, so enemy ships are blocked by the submarine instead of ramming it.
  g_.depth = 100;
  g_.hqSupplies = kHeadquartersSupplies;
  return Next::OrdersPrompt;
}

Next Game::ordersPrompt() {
  // Stages that spend power don't test it themselves; a shortfall ends the game once control
  // returns here. Exactly 0 still plays on.
  if (g_.power < 0) return Next::PileDead;
  showEmpty();
  showEmpty();
  const std::string answer =
      askFor(&Door::useWhite, "WHAT ARE YOUR ORDERS " + playerName() + ", (? FOR HELP)? ");
  const std::optional<int> order = chosenOrder(answer);
  // An unusable answer leads to the command list and back to the prompt, so it costs no enemy
  // move.
  if (!order) return Next::ShowCommands;
  door_.orderGiven();
  return runOrder(*this, *order);
}

Next Game::showCommands() {
  door_.clearWithStatusBars();
  showEmpty();
  showEmpty();
  showEmpty();
  show(&Door::useBlue, "THE COMMANDS ARE: ");
  showEmpty();
  door_.useRed();
  for (const char* line :
       {"     #0: NAVIGATION", "     #1: SONAR", "     #2: TORPEDO CONTROL",
        "     #3: POLARIS MISSILE CONTROL", "     #4: MANUEVERING", "     #5: STATUS/DAMAGE REPORT",
        "     #6: HEADQUARTERS", "     #7: SABOTAGE", "     #8: POWER CONVERSION",
        "     #9: SURRENDER"}) {
    show(line);
  }
  return Next::OrdersPrompt;
}

Next Game::pileDead() {
  show(&Door::useRed, "ATOMIC PILE HAS GONE DEAD!!!  SUB SINKS, CREW SUFFOCATES");
  return Next::GameLost;
}

// Joins the last message into one line for the hall of fame, so "  A " and "B" become "A B". This
// must come before any output here, because showEmpty clears lastWords_.
Next Game::gameLost() {
  std::string words;
  for (const std::string& line : lastWords_) {
    const std::size_t first = line.find_first_not_of(' ');
    // A blank line has no first character to cut from; substr would throw on npos.
    if (first == std::string::npos) continue;
    if (!words.empty()) words += ' ';
    words += line.substr(first, line.find_last_not_of(' ') - first + 1);
  }
  // Reading the flag also clears it, or a later defeat in the same session would count as a
  // surrender.
  const bool surrendered = std::exchange(surrendered_, false);
  door_.gameEnded(surrendered ? kOutcomeSurrendered : words, static_cast<int>(g_.shipsLeft));
  showEmpty();
  door_.useWhite();
  door_.prefixBell();
  showEmpty();
  show("THERE ARE STILL" + numberToText(g_.shipsLeft) + " ENEMY SHIPS LEFT " + playerName() + ".");
  showEmpty();
  show(&Door::useGreen, "BETTER LUCK NEXT MISSION!");
  return Next::AnotherGame;
}

Next Game::gameWon() {
  door_.gameEnded(kOutcomeWon, static_cast<int>(g_.shipsLeft));
  for (int i = 0; i < 5; ++i) {
    door_.prefixBell();
    showEmpty();
  }
  show(&Door::useGreen, "GOOD WORK " + playerName() + "!   YOU GOT THEM ALL!!!!!!!");
  showEmpty();
  show(&Door::useBlue, "PROMOTINS WILL BE IMMEDIATLY RECOMMENDED!!!!!");
  return Next::AnotherGame;
}

Next Game::anotherGame() {
  door_.showHallOfFame();
  showEmpty();
  const std::string answer = askFor(&Door::useRed, "WANT ANOTHER GAME " + playerName() + "? ");
  // Only the first letter counts, and the empty test guards the index. goodbye leaves by a door
  // exit, so what follows runs only for a yes.
  if (answer.empty() || answer[0] != 'Y') door_.goodbye();
  // The session goes on as it is: no start-up, no new seed.
  door_.clearWithStatusBars();
  showEmpty();
  return Next::NewGame;
}

}  // namespace zeltar
