// Signals from outside, turned into flags the door's loops look at.
#pragma once

#include <signal.h>

#include "platform/platform.h"

namespace zeltar {

// Installs the handlers while it lives: SIGHUP sets the hang-up flag, SIGTERM and SIGINT the
// terminate flag, SIGPIPE is ignored (a write to a vanished reader fails with EPIPE instead).
// No SA_RESTART, so a signal cuts a poll() short and the loop sees the flag at once. The
// flags are the process's; constructing clears them. Only one should be live at a time.
class PosixSignals : public SessionSignals {
 public:
  PosixSignals();
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  bool hangupRequested() override;
  bool terminateRequested() override;

 private:
  struct sigaction previousHup_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
  struct sigaction previousPipe_ {};
};

}  // namespace zeltar
