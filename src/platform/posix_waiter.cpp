#include "platform/posix_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zeltar {

PosixWaiter::PosixWaiter(Descriptors descriptors, NextDeadline nextDeadline)
    : descriptors_(std::move(descriptors)), nextDeadline_(std::move(nextDeadline)) {}

void PosixWaiter::waitForInput(int maxMs) {
  std::vector<pollfd> watched;
  if (descriptors_) {
    for (int fd : descriptors_()) {
      if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
    }
  }
  int timeout = std::max(maxMs, 0);
  if (nextDeadline_) {
    if (std::optional<int> next = nextDeadline_()) timeout = std::clamp(*next, 0, timeout);
  }
  // POLLHUP and POLLERR come back whether asked for or not, so a hang-up wakes us too.
  if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
    throw PlatformFailure(std::string("cannot wait for input: ") + std::strerror(errno));
  }
}

}  // namespace zeltar
