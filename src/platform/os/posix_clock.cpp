#include "platform/os/posix_clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/os/posix_wait.h"

namespace zeltar {

ClockReading PosixClock::now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &local) == nullptr) {
    throw PlatformFailure("cannot read the local time");
  }
  ClockReading reading;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  reading.timeOfDay = text;
  return reading;
}

std::int64_t PosixClock::monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t PosixClock::coarseMonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PosixClock::sleepMs(int ms) {
  if (ms <= 0) return;
  for (const Deadline end = Deadline::in(ms); !end.passed();) {
    if (wait_.leaveNow()) return;
    if (waitFor({}, end, wait_.wakeFd()).woken) wait_.drainWake();
  }
}

}  // namespace zeltar
