// What every blocking wait of the door watches besides its own descriptor: the signals, and the
// sysop's hot keys. A wait that is cut short by either returns, so the door's next boundary can
// act on it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zeltar {

struct WaitContext {
  // Readable when a signal has come; drained by drainWake. -1 for none.
  int wakeFd = -1;
  std::function<void()> drainWake;
  // True when a signal asks the door to leave (or to look at the sysop's terminal).
  std::function<bool()> signalled;
  // The sysop's keyboard, -1 when there is none.
  std::function<int()> keyboardFd;
  // Reads the keys that wait; true when a hot key waits for its handler.
  std::function<bool()> hotKeyWaiting;
  // Further descriptors a long wait serves while it lasts (the sysop's monitors, whose keys
  // must reach the door while it waits on a caller who stopped reading).
  std::function<void(std::vector<pollfd>&)> addWatches;
  std::function<void(const std::vector<pollfd>&)> afterWait;
  // Milliseconds until those need afterWait without any descriptor waking (a monitor's overdue
  // request); nullopt while nothing is due. afterWait is called after a timed-out wait too.
  std::function<std::optional<int>()> msToNext;

  bool leaveNow() const { return signalled && signalled(); }
  int keyboard() const { return keyboardFd ? keyboardFd() : -1; }
  bool hotKey() const { return hotKeyWaiting && hotKeyWaiting(); }
  std::int64_t timeout(std::int64_t ms) const {
    const std::optional<int> next = msToNext ? msToNext() : std::nullopt;
    return next && *next < ms ? *next : ms;
  }
  void drain() const {
    if (drainWake) drainWake();
  }
};

}  // namespace zeltar
