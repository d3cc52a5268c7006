// The naval game: one Game object holds the door and the one GameState, and runs a game as a
// single loop of hand-offs. Every order and every stage of the enemy's answer returns what
// comes next instead of calling it, so a game of any length runs in constant stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/game_state.h"

namespace zeltar {

// Where control goes next.
enum class Next {
  NewGame,
  OrdersPrompt,
  ShowCommands,
  EnemyAnswer,     // depthChargeAttack: the full enemy's answer
  ModerateDamage,  // the enemy's answer entered at moderateDamage, without an attack message
  HeavyDamage,     // heavyDamage's effects, then the sinking check
  SinkingCheck,
  EnemyManeuver,
  PileDead,
  GameLost,
  GameWon,
  AnotherGame,
};

class Game {
 public:
  Game(Door& door, GameState& state) : door_(door), g_(state) {}

  // Plays games until the player wants no more; leaves through the door's goodbye (or any
  // other door exit). Never returns.
  [[noreturn]] void play();
  // Runs one stage and returns the next one.
  Next step(Next next);

  // Set-up, the orders loop and the end of a game.
  Next newGame();
  Next ordersPrompt();
  Next showCommands();
  Next pileDead();
  Next gameLost();
  Next gameWon();
  Next anotherGame();

  // The ten orders.
  Next navigation();
  Next sonarSweep();
  Next torpedoControl();
  Next missileControl();
  Next maneuvering();
  Next statusReport();
  Next callHeadquarters();
  Next sabotageRaid();
  Next powerConversion();
  Next surrender();

  // The course question shared by navigation, torpedoes and missiles.
  CourseStep askCourse();

  // The enemy's answer.
  Next depthChargeAttack();
  Next moderateDamage();
  Next heavyDamage();
  Next callForHelp();
  Next sinkingCheck();
  Next enemyManeuver();
  void repairPass();
  // Pauses for 18 ticks of the PC clock per second.
  void waitSeconds(int seconds);

  GameState& state() { return g_; }
  Door& door() { return door_; }

  // The output idioms every order uses.
  using Selector = void (Door::*)();
  // The selector with nothing pending (it only changes the colour), then the text as a line.
  void show(Selector select, std::string_view text);
  // The text as a line in the colour in use.
  void show(std::string_view text);
  void showEmpty();
  // The selector with nothing pending, then ask with the prompt; the answer in capitals.
  std::string askFor(Selector select, std::string_view prompt);
  float draw() { return door_.draw(); }
  const std::string& playerName() const { return door_.session().playerName; }
  DoorSession& session() { return door_.session(); }

 private:
  // What the game ends with, for the hall of fame: the lines of the last message (one colour
  // selector begins a message), whether the player surrendered.
  std::vector<std::string> lastWords_;
  bool surrendered_ = false;

  Door& door_;
  GameState& g_;
};

// The rules of the game for a first-time player, screen by screen: what the title's pause
// shows on an answer I. Every figure in it is one the orders use.
std::vector<std::vector<std::string>> instructionScreens();

// Empty when the game's invariants hold, else what is wrong: exactly one OwnSub cell, at
// (subRow, subCol); shipsLeft equal to the number of EnemyShip cells; the headquarters fields
// naming a Headquarters cell or all 0; every cell a code 0 to 6; depth in [0, 3000).
std::string checkInvariants(const GameState& state);

}  // namespace zeltar
