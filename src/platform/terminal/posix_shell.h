// The sysop's command shell, run on the terminal the door has put back to cooked mode.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/terminal/posix_terminal.h"
#include "platform/wait_context.h"

namespace zeltar {

class PosixShell : public Shell {
 public:
  // A signal that asks the door to leave (wait's) ends the shell: SIGHUP to its process group,
  // SIGKILL after kEndGraceMs.
  explicit PosixShell(PosixTerminal& terminal, WaitContext& wait = WaitContext::none())
      : terminal_(terminal), wait_(wait) {}
  static constexpr int kEndGraceMs = 2000;

  // Restores the terminal's saved settings, resets colours, scroll region and cursor, and runs
  // the shell chooseShell() names with -i, in a process group of its own (the terminal's
  // foreground, where the door's was), with SIGINT and SIGQUIT ignored in the door meanwhile
  // and no descriptor but 0 to 2; a fallback is told on the terminal first. However the shell
  // ends (exit, killed), the door's process group has the terminal's foreground again, and its
  // signal handling and raw mode are back; the caller redraws the screen. Throws
  // PlatformFailure when no process can be started.
  void runInteractive() override;

  // $SHELL when it names an executable file by its absolute path; else /bin/sh, with the
  // reason in why (empty when $SHELL is used).
  static std::string chooseShell(std::string& why);

 private:
  // Waits for the shell to end, or ends it when a signal asks the door to leave.
  void waitForShell(pid_t child);
  PosixTerminal& terminal_;
  WaitContext& wait_;
};

}  // namespace zeltar
