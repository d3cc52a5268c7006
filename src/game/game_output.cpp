// The output idioms of the game: a selector with nothing pending, then a line.
#include "game/game.h"

namespace zeltar {

void Game::show(Selector select, std::string_view text) {
  (door_.*select)();
  door_.sayLine(text);
}

void Game::show(std::string_view text) {
  door_.sayLine(text);
}

void Game::showEmpty() {
  door_.sayEmpty();
}

std::string Game::askFor(Selector select, std::string_view prompt) {
  (door_.*select)();
  door_.ask(prompt);
  return session().inputLine;
}

}  // namespace zeltar
