#include "platform/os/posix_waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os/posix_clock.h"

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
    // A test that closes an end itself sets it to -1, so it is not closed twice.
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

// Watches the given descriptors for input.
PosixWaiter::Gather reading(std::vector<int> fds) {
  // The callback keeps its own copy of the list, so a temporary may be passed in.
  return [fds](std::vector<pollfd>& out, bool) {
    for (int fd : fds) out.push_back({fd, POLLIN, 0});
  };
}

TEST_F(WaiterTest, ReturnsWhenADescriptorHasInputAndSkipsNegativeOnes) {
  int dispatched = 0;
  PosixWaiter waiter(reading({-1, pipe_[0]}), [&](const std::vector<pollfd>& fds, bool) {
    ++dispatched;
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0].fd, pipe_[0]);
    EXPECT_NE(fds[0].revents & POLLIN, 0);
  });
  ASSERT_EQ(::write(pipe_[1], "k", 1), 1);
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
  EXPECT_EQ(dispatched, 1);
}

TEST_F(WaiterTest, ReturnsWhenTheOtherEndGoesAway) {
  PosixWaiter waiter(reading({pipe_[0]}));
  ::close(pipe_[1]);
  pipe_[1] = -1;
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
}

TEST_F(WaiterTest, AsksWhetherTheLineIsWanted) {
  std::vector<bool> asked;
  PosixWaiter waiter([&](std::vector<pollfd>&, bool line) { asked.push_back(line); });
  waiter.waitForInput(0);
  waiter.waitForInput(0, false);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST_F(WaiterTest, SleepsUntilTheEarlierOfMaxAndTheNextDeadline) {
  int deadline = 0;
  // The deadline is captured by reference, so the change below reaches the same waiter. A deadline
  // of 0 returns at once; with 5000 the limit of 30 is the earlier.
  PosixWaiter waiter(reading({pipe_[0]}), {}, [&deadline] { return std::optional<int>(deadline); });
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
  deadline = kLongWaitMs;
  EXPECT_GE(timeWait(waiter, 30), 30);
  PosixWaiter noDeadline(reading({}));
  EXPECT_GE(timeWait(noDeadline, 30), 30);
  // A negative limit means no wait here, whereas poll() itself would take it as endless.
  EXPECT_LT(timeWait(noDeadline, -5), kPromptlyMs);
}

TEST_F(WaiterTest, TheSignalPipeWakesItAndDispatchIsTold) {
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  std::vector<bool> woken;
  PosixWaiter waiter(
      reading({pipe_[0]}), [&](const std::vector<pollfd>&, bool w) { woken.push_back(w); }, {},
      wake[0]);
  ASSERT_EQ(::write(wake[1], "s", 1), 1);
  EXPECT_LT(timeWait(waiter, kLongWaitMs), kPromptlyMs);
  char byte = 0;
  ASSERT_EQ(::read(wake[0], &byte, 1), 1);
  EXPECT_GE(timeWait(waiter, 30), 30);
  EXPECT_EQ(woken, (std::vector<bool>{true, false}));
  ::close(wake[0]);
  ::close(wake[1]);
}

}  // namespace
}  // namespace zeltar
