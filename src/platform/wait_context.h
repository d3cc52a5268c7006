// What every blocking wait of the door watches besides its own descriptor: the signals, and the
// sysop's hot keys and monitors. A wait that is cut short by either returns, so the door's next
// boundary can act on it. The sysop's console provides the door's; none() is a wait with
// nothing around it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zeltar {

class WaitContext {
 public:
  virtual ~WaitContext() = default;

  // Readable when a signal has come; drained by drainWake. -1 for none.
  virtual int wakeFd() const { return -1; }
  virtual void drainWake() {}
  // True when a signal asks the door to leave (or to look at the sysop's terminal).
  virtual bool leaveNow() { return false; }
  // The sysop's keyboard, -1 when there is none.
  virtual int keyboardFd() const { return -1; }
  // Reads the keys that wait; true when a hot key waits for its handler.
  virtual bool hotKey() { return false; }
  // Further descriptors a long wait serves while it lasts (the sysop's monitors, whose keys
  // must reach the door while it waits on a caller who stopped reading).
  virtual void addWatches(std::vector<pollfd>& /*fds*/) {}
  virtual void afterWait(const std::vector<pollfd>& /*fds*/) {}
  // Milliseconds until those need afterWait without any descriptor waking (a monitor's overdue
  // request); nullopt while nothing is due. afterWait is called after a timed-out wait too.
  virtual std::optional<int> msToNext() const { return std::nullopt; }

  // ms, or less when something around the wait falls due sooner.
  std::int64_t timeout(std::int64_t ms) const {
    const std::optional<int> next = msToNext();
    return next && *next < ms ? *next : ms;
  }

  // A wait with nothing around it: no signals, no keys, no monitors.
  static WaitContext& none() {
    static WaitContext nothing;
    return nothing;
  }
};

}  // namespace zeltar
