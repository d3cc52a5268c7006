#include "platform/os/posix_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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

std::string localText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

TEST(PosixClock, TimeOfDayFollowsTheLocalZone) {
  PosixClock clock;
  // A half-hour zone: its minutes differ from those of UTC and of any whole-hour zone.
  TimeZone zone("XXX-13:30");
  const std::time_t before = std::time(nullptr);
  const std::string text = clock.now().timeOfDay;
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(text == localText(before) || text == localText(after)) << text;
  const std::tm* utc = std::gmtime(&before);
  const int expectedMinute = (utc->tm_min + 30) % 60;
  EXPECT_TRUE(std::stoi(text.substr(3, 2)) == expectedMinute ||
              std::stoi(text.substr(3, 2)) == (expectedMinute + 1) % 60)
      << text;
  ASSERT_EQ(text.size(), 8U);
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
}

TEST(PosixClock, MonotonicCountGrowsBySleeps) {
  PosixClock clock;
  std::int64_t start = clock.monotonicMs();
  clock.sleepMs(25);
  EXPECT_GE(clock.monotonicMs() - start, 25);
}

TEST(PosixClock, CoarseCountIsTheMonotonicOneAFewMillisecondsBehind) {
  PosixClock clock;
  for (int i = 0; i < 100; ++i) {
    const std::int64_t coarse = clock.coarseMonotonicMs();
    const std::int64_t fine = clock.monotonicMs();
    // Never ahead; behind by a timer tick at most (10 ms at the slowest common rate), with
    // room for a busy machine.
    EXPECT_LE(coarse, fine);
    EXPECT_LT(fine - coarse, 100);
  }
}

}  // namespace
}  // namespace zeltar
