// The wall clock in local time and a monotonic clock.
#pragma once

#include "platform/platform.h"
#include "platform/wait_context.h"

namespace zeltar {

class PosixClock final : public Clock {
 public:
  // A sleep ends early when a signal asks the door to leave (see WaitContext).
  explicit PosixClock(WaitContext& wait = WaitContext::none()) : wait_(wait) {}

  // Throws PlatformFailure when the local time cannot be had.
  ClockReading now() override;
  std::int64_t monotonicMs() override;
  std::int64_t coarseMonotonicMs() override;
  // Sleeps the whole time unless a signal asks the door to leave; a negative time does not
  // sleep.
  void sleepMs(int ms) override;

 private:
  WaitContext& wait_;
};

}  // namespace zeltar
