#include "platform/os/posix_waiter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zeltar {

PosixWaiter::PosixWaiter(Gather gather, Dispatch dispatch, NextDeadline nextDeadline, int wakeFd)
    : gather_(std::move(gather)),
      dispatch_(std::move(dispatch)),
      nextDeadline_(std::move(nextDeadline)),
      wakeFd_(wakeFd) {}

void PosixWaiter::waitForInput(int maxMs, bool line) {
  std::vector<pollfd> watched;
  if (gather_) gather_(watched, line);
  std::erase_if(watched, [](const pollfd& p) { return p.fd < 0; });
  int timeout = std::max(maxMs, 0);
  if (nextDeadline_) {
    if (std::optional<int> next = nextDeadline_()) timeout = std::clamp(*next, 0, timeout);
  }
  // A hang-up or an error comes back whether asked for or not, so a hang-up wakes us too.
  const Waited waited = waitFor(watched, Deadline::in(timeout), wakeFd_);
  if (waited.error != 0) {
    throw PlatformFailure(std::string("cannot wait for input: ") + std::strerror(waited.error));
  }
  // After a time-out too: something may have fallen due (a monitor's overdue request).
  if (!waited.interrupted && dispatch_) dispatch_(watched, waited.woken);
}

}  // namespace zeltar
