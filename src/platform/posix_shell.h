// The sysop's command shell, run on the terminal the door has put back to cooked mode.
#pragma once

#include "platform/platform.h"
#include "platform/posix_terminal.h"

namespace zeltar {

class PosixShell : public Shell {
 public:
  explicit PosixShell(PosixTerminal& terminal) : terminal_(terminal) {}

  // Restores the terminal's saved settings, resets colours, scroll region and cursor, and runs
  // $SHELL (or /bin/sh when unset or empty) with -i, with SIGINT and SIGQUIT ignored in the
  // door meanwhile. Afterwards the door's signal handling and raw mode are back; the caller
  // redraws the screen. Throws PlatformFailure when no process can be started.
  void runInteractive() override;

 private:
  PosixTerminal& terminal_;
};

}  // namespace zeltar
