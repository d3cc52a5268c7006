// Sleeps in poll() until the keyboard or the line has something, so an idle door costs no CPU.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace zeltar {

class PosixWaiter final : public InputWaiter {
 public:
  // The descriptors to watch, asked anew at each wait (the line may open, close or hang up in
  // between); negative ones are skipped.
  using Descriptors = std::function<std::vector<int>()>;
  // Milliseconds until the next thing the input loop must see to besides input (a key
  // timeout, say), or nullopt for none.
  using NextDeadline = std::function<std::optional<int>()>;

  explicit PosixWaiter(Descriptors descriptors, NextDeadline nextDeadline = {});

  // Returns when a descriptor has input, a hang-up or an error, when a signal arrives, or
  // after the shorter of maxMs and the next deadline. Throws PlatformFailure if poll fails.
  void waitForInput(int maxMs) override;

 private:
  Descriptors descriptors_;
  NextDeadline nextDeadline_;
};

}  // namespace zeltar
