#include "platform/os/posix_waiter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zeltar {

PosixWaiter::PosixWaiter(Gather gather, Dispatch dispatch, NextDeadline nextDeadline)
    : gather_(std::move(gather)),
      dispatch_(std::move(dispatch)),
      nextDeadline_(std::move(nextDeadline)) {}

void PosixWaiter::waitForInput(int maxMs, bool line) {
  std::vector<pollfd> watched;
  if (gather_) gather_(watched, line);
  std::erase_if(watched, [](const pollfd& p) { return p.fd < 0; });
  int timeout = std::max(maxMs, 0);
  if (nextDeadline_) {
    if (std::optional<int> next = nextDeadline_()) timeout = std::clamp(*next, 0, timeout);
  }
  // POLLHUP and POLLERR come back whether asked for or not, so a hang-up wakes us too.
  const int ready = ::poll(watched.data(), watched.size(), timeout);
  if (ready < 0 && errno != EINTR) {
    throw PlatformFailure(std::string("cannot wait for input: ") + std::strerror(errno));
  }
  // After a time-out too: something may have fallen due (a monitor's overdue request).
  if (ready >= 0 && dispatch_) dispatch_(watched);
}

}  // namespace zeltar
