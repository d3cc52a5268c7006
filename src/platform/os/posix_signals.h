// Signals from outside, turned into flags the door's loops look at.
#pragma once

#include <signal.h>

#include "platform/platform.h"

namespace zeltar {

// Installs the handlers while it lives: SIGHUP sets the hang-up flag, SIGTERM and SIGINT the
// terminate flag, SIGCONT the continued flag, SIGWINCH the resized flag, SIGPIPE is ignored (a
// write to a vanished reader fails with EPIPE instead). A handler also writes a byte to a pipe
// whose reading end every wait watches, so a signal that comes just before a poll() still wakes it;
// but for SIGCONT no SA_RESTART, so one that comes during a system call cuts it short. The five
// signals are unblocked, whatever the parent left blocked or ignored. The flags are the process's;
// constructing clears them. Only one should be live at a time.
// Wakes the wait of the live PosixSignals, from a signal handler of another unit (a stop that
// never happened must still be acted on). Async-signal-safe.
void wakeTheWait();

// Blocks SIGHUP, SIGTERM and SIGINT for good, once the door's status is settled: the handlers go
// back to the defaults on the way out, and a host's SIGHUP that comes just after the
// connection's end would then kill the door with that signal in place of its status. Held
// back, it dies with the process.
void holdBackLateSignals();

class PosixSignals : public SessionSignals {
 public:
  PosixSignals();
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  bool hangupRequested() override;
  bool terminateRequested() override;
  bool anyRequested() override;
  void clearHangup() override;
  // True once after SIGCONT: the process was stopped, and whoever had the terminal meanwhile
  // may have changed its mode and screen.
  bool takeContinued();
  // True once after SIGWINCH: the terminal's size may have changed.
  bool takeResized();

  // Readable once a signal has come; drainWake() empties it.
  int wakeFd() const { return wakeRead_; }
  void drainWake();

 private:
  struct sigaction previousHup_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
  struct sigaction previousPipe_ {};
  struct sigaction previousCont_ {};
  struct sigaction previousWinch_ {};
  int wakeRead_ = -1;
};

}  // namespace zeltar
