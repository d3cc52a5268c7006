// The wall clock in local time and a monotonic clock.
#pragma once

#include "platform/platform.h"

namespace zeltar {

class PosixClock final : public Clock {
 public:
  // Throws PlatformFailure when the local time cannot be had.
  ClockReading now() override;
  std::int64_t monotonicMs() override;
  // Sleeps the whole time even when signals arrive; a negative time does not sleep.
  void sleepMs(int ms) override;
};

}  // namespace zeltar
