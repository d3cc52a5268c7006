// The output idioms of the game: a selector with nothing pending, then a line.
#include "game/game.h"

namespace zeltar {

void Game::show(Selector select, std::string_view text) {
  lastWords_.assign(1, std::string(text));
  (door_.*select)();
  door_.sayLine(text);
}

void Game::show(std::string_view text) {
  lastWords_.emplace_back(text);
  door_.sayLine(text);
}

void Game::showEmpty() {
  lastWords_.clear();
  door_.sayEmpty();
}

std::string Game::askFor(Selector select, std::string_view prompt) {
  lastWords_.clear();
  (door_.*select)();
  door_.ask(prompt);
  return session().inputLine;
}

}  // namespace zeltar
