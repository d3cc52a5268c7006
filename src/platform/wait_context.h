// What every blocking wait of the door watches besides its own descriptor: the signals, and the
// sysop's hot keys. A wait that is cut short by either returns, so the door's next boundary can
// act on it.
#pragma once

#include <poll.h>

#include <functional>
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

  bool leaveNow() const { return signalled && signalled(); }
  int keyboard() const { return keyboardFd ? keyboardFd() : -1; }
  bool hotKey() const { return hotKeyWaiting && hotKeyWaiting(); }
  void drain() const {
    if (drainWake) drainWake();
  }
};

}  // namespace zeltar
