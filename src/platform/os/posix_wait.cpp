/*
 * Turns a deadline into a poll() timeout and runs one poll() over a copy of the caller's watches
 * with the wake pipe as last entry. The results are then copied back and summed up in a Waited.
 */
#include "platform/os/posix_wait.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace zeltar {

int Deadline::msLeft() const {
  if (!at_) return -1;
  const Clock::duration left = *at_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // With 0.4 ms left this gives 1; rounding down would give 0, and a caller looping until the
  // deadline would spin.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

Waited waitFor(std::span<pollfd> watches, Deadline deadline, int wakeFd) {
  // The watches and the pipe in one array; on the stack for the few a wait has.
  constexpr std::size_t kOnStack = 8;
  pollfd onStack[kOnStack];
  std::vector<pollfd> onHeap;
  // Eight watches and a wake pipe make 9 entries, one more than the stack array holds, so they go
  // to the heap.
  const std::size_t count = watches.size() + (wakeFd >= 0 ? 1 : 0);
  pollfd* all = onStack;
  if (count > kOnStack) {
    onHeap.resize(count);
    all = onHeap.data();
  }
  std::copy(watches.begin(), watches.end(), all);
  if (wakeFd >= 0) all[watches.size()] = {wakeFd, POLLIN, 0};
  for (std::size_t i = 0; i < count; ++i) all[i].revents = 0;

  Waited waited;
  if (::poll(all, count, deadline.msLeft()) < 0) {
    if (errno == EINTR) {
      waited.interrupted = true;
    } else {
      waited.error = errno;
    }
    for (std::size_t i = 0; i < count; ++i) all[i].revents = 0;  // nothing was looked at
  }
  for (std::size_t i = 0; i < watches.size(); ++i) {
    watches[i].revents = all[i].revents;
    if (all[i].revents != 0) ++waited.ready;
  }
  waited.woken = wakeFd >= 0 && all[watches.size()].revents != 0;
  return waited;
}

}  // namespace zeltar
