// ZELTAR: builds the real platform on POSIX, runs one door session and returns its status to
// the BBS. Every exit of the door comes back here, so the sysop's terminal is always restored.
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "game/game.h"
#include "platform/ansi_view.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/posix_serial_line.h"
#include "platform/posix_shell.h"
#include "platform/posix_signals.h"
#include "platform/posix_terminal.h"
#include "platform/posix_waiter.h"
#include "platform/random.h"

namespace {

using namespace zeltar;

// Below the last thing the door showed, so that it stays on the sysop's screen.
int rowBelowCursor(const Console& console) {
  return console.cursorCol() == 1 ? console.cursorRow() : console.cursorRow() + 1;
}

// The sysop's shell scribbles over the terminal: the view must redraw everything afterwards.
class RedrawingShell : public Shell {
 public:
  RedrawingShell(Shell& shell, AnsiView& view, Console& console)
      : shell_(shell), view_(view), console_(console) {}
  void runInteractive() override {
    view_.leave(rowBelowCursor(console_));
    shell_.runInteractive();
    view_.invalidate();
  }

 private:
  Shell& shell_;
  AnsiView& view_;
  Console& console_;
};

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  PosixSignals signals;
  PosixTerminal terminal;
  AnsiView view(terminal);
  view.enter();
  Console console;
  console.setView(&view);
  Keyboard keyboard(terminal);

  PosixSerialLine line;
  line.setAbandonCheck(
      [&signals] { return signals.terminateRequested() || signals.hangupRequested(); });
  PosixClock clock;
  PosixWaiter waiter(
      [&] {
        return std::vector<int>{terminal.inputFd(), line.fd()};
      },
      [&]() -> std::optional<int> {
        const std::optional<std::int64_t> due = terminal.keyDeadlineMs();
        if (!due) return std::nullopt;
        const std::int64_t left = *due - PosixTerminal::nowMs();
        return static_cast<int>(left < 0 ? 0 : left);
      });
  LcgRandom random;
  PosixShell posixShell(terminal);
  RedrawingShell shell(posixShell, view, console);
  PosixTextFiles files;

  Platform platform{console, keyboard, line, clock, waiter, signals, random, shell, files};
  DoorSession session;
  const ExitStatus status = runDoor(session, platform, commandTail(argc, argv), [](Door& door) {
    GameState state;
    Game(door, state).play();
  });

  line.closeLine();
  view.leave(rowBelowCursor(console));
  terminal.restore();
  return static_cast<int>(status);
}
