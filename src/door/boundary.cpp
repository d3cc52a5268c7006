// The boundary between two steps: the signals, the sysop's hot keys and the carrier are acted on
// there, and a step's output goes out as one frame at its end.
#include <algorithm>

#include "door/door.h"

namespace zeltar {

void Door::endStep(bool beforeWait) {
  p_.console.present();
  if (beforeWait) {
    p_.line.flushBeforeWait();
  } else {
    p_.line.flush();
  }
}

void Door::checkCarrier() {
  serviceBoundary();
  if (!remote()) return;
  if (!p_.line.carrier()) carrierLost();
}

void Door::serviceBoundary() {
  if (p_.signals.anyRequested()) {
    if (p_.signals.terminateRequested()) closeAndExit(ExitStatus::Terminated);
    if (p_.signals.hangupRequested()) {
      if (s_.localMode) closeAndExit(ExitStatus::Terminated);
      if (p_.line.hangupSignalIsCaller()) carrierLost();
      // The sysop's terminal went away while the caller is on a line of their own: the game
      // goes on without the sysop's screen.
      p_.signals.clearHangup();
    }
  }
  // A local session whose keyboard has ended can never get another answer.
  if (s_.localMode && p_.keyboard.ended()) closeAndExit(ExitStatus::Terminated);
  while (std::optional<int> id = p_.keyboard.takeTrap()) {
    if (trapHandlers_.count(*id) != 0) pendingTraps_.push_back(*id);
  }
  // Every pending handler that is not already running, oldest first. A handler is never
  // re-entered; a key pressed while its own handler runs waits until that has returned.
  for (auto it = pendingTraps_.begin(); it != pendingTraps_.end();) {
    const TrapHandler handler = trapHandlers_.at(*it);
    if (std::find(runningHandlers_.begin(), runningHandlers_.end(), handler) !=
        runningHandlers_.end()) {
      ++it;
      continue;
    }
    pendingTraps_.erase(it);
    runningHandlers_.push_back(handler);
    {
      struct Done {
        std::vector<TrapHandler>& running;
        ~Done() { running.pop_back(); }
      } done{runningHandlers_};
      (this->*handler)();
    }
    // The handler may have queued or run others: look again from the start.
    it = pendingTraps_.begin();
  }
}

bool Door::trapRunnable() {
  if (p_.keyboard.trapPendingBeforeWait()) return true;
  return std::any_of(pendingTraps_.begin(), pendingTraps_.end(), [this](int id) {
    return std::find(runningHandlers_.begin(), runningHandlers_.end(), trapHandlers_.at(id)) ==
           runningHandlers_.end();
  });
}

}  // namespace zeltar
