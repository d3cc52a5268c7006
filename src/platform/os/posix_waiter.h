// Sleeps in the one wait until the keyboard or the line has something, so an idle door costs no
// CPU.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/os/posix_wait.h"
#include "platform/platform.h"

namespace zeltar {

class PosixWaiter final : public InputWaiter {
 public:
  // Adds the descriptors of one wait (asked anew each time: the line may open, close or hang
  // up in between); the line's input only when line is set. Negative descriptors are skipped.
  using Gather = std::function<void(std::vector<pollfd>& fds, bool line)>;
  // Acts on what the wait reported (woken: the signal pipe is readable, and not yet drained):
  // writes queued output, empties the signal pipe, and so on; called after a time-out too, for
  // what fell due meanwhile.
  using Dispatch = std::function<void(const std::vector<pollfd>& fds, bool woken)>;
  // Milliseconds until the next thing the input loop must see to besides input (a key
  // timeout, say), or nullopt for none.
  using NextDeadline = std::function<std::optional<int>()>;

  explicit PosixWaiter(Gather gather, Dispatch dispatch = {}, NextDeadline nextDeadline = {},
                       int wakeFd = kNoWakePipe);

  // Returns when a descriptor is ready, has hung up or failed, when a signal arrives, or after
  // the shorter of maxMs and the next deadline. Throws PlatformFailure if the wait fails.
  void waitForInput(int maxMs, bool line = true) override;

 private:
  Gather gather_;
  Dispatch dispatch_;
  NextDeadline nextDeadline_;
  int wakeFd_;
};

}  // namespace zeltar
