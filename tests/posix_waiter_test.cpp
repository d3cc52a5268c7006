#include "platform/posix_waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix_clock.h"

namespace zeltar {
namespace {

// The bounds are wide on purpose: they tell "returned at once" from "slept the full wait",
// not how fast anything is.
constexpr int kLongWaitMs = 5000;
constexpr std::int64_t kPromptlyMs = 2000;

class WaiterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(pipe_), 0); }
  void TearDown() override {
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

  std::int64_t timeWait(PosixWaiter& waiter, int maxMs) {
    std::int64_t start = clock_.monotonicMs();
    waiter.waitForInput(maxMs);
    return clock_.monotonicMs() - start;
  }

  int pipe_[2] = {-1, -1};
  PosixClock clock_;
};

TEST_F(WaiterTest, ReturnsWhenADescriptorHasInputAndSkipsNegativeOnes) {
  PosixWaiter waiter([this] { return std::vector<int>{-1, pipe_[0]}; });
  ASSERT_EQ(::write(pipe_[1], "k", 1), 1);
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
}

TEST_F(WaiterTest, ReturnsWhenTheOtherEndGoesAway) {
  PosixWaiter waiter([this] { return std::vector<int>{pipe_[0]}; });
  ::close(pipe_[1]);
  pipe_[1] = -1;
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
}

TEST_F(WaiterTest, SleepsUntilTheEarlierOfMaxAndTheNextDeadline) {
  int deadline = 0;
  PosixWaiter waiter([this] { return std::vector<int>{pipe_[0]}; },
                     [&deadline] { return std::optional<int>(deadline); });
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
  deadline = kLongWaitMs;
  EXPECT_GE(timeWait(waiter, 30), 30);
  PosixWaiter noDeadline([] { return std::vector<int>{}; });
  EXPECT_GE(timeWait(noDeadline, 30), 30);
  EXPECT_LT(timeWait(noDeadline, -5), kPromptlyMs);
}

}  // namespace
}  // namespace zeltar
