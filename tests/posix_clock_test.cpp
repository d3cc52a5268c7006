#include "platform/posix_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>

namespace zeltar {
namespace {

// Runs the check under the given time zone, putting the old one back after.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

TEST(PosixClock, TimeOfDayAndDayFollowTheLocalCalendar) {
  PosixClock clock;
  std::int64_t utcDay = std::time(nullptr) / 86400;
  ClockReading reading;
  {
    // Fourteen hours ahead of UTC: a local day one ahead whenever the UTC time is past 10:00.
    TimeZone zone("XXX-14");
    reading = clock.now();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(reading.day, utcDay + (local.tm_hour >= 14 ? 0 : 1));
  }
  ASSERT_EQ(reading.timeOfDay.size(), 8U);
  for (int i : {0, 1, 3, 4, 6, 7}) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(reading.timeOfDay[i])));
  }
  EXPECT_EQ(reading.timeOfDay[2], ':');
  EXPECT_EQ(reading.timeOfDay[5], ':');
}

TEST(PosixClock, MonotonicCountGrowsBySleeps) {
  PosixClock clock;
  std::int64_t start = clock.monotonicMs();
  clock.sleepMs(25);
  EXPECT_GE(clock.monotonicMs() - start, 25);
}

}  // namespace
}  // namespace zeltar
