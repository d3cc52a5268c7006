/*
 * Checks waitFor() on two pipes that the fixture opens afresh for each test: one carries data, the
 * other serves as the wake pipe. A test fills or closes an end to bring about input, a hang-up, a
 * wake-up or an error, then reads both the Waited result and the revents left in its watches.
 * timed() adds how long the call slept, which tells a prompt return from one at the deadline.
 */
#include "platform/os/posix_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zeltar {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Wide on purpose: "returned at once" against "slept the whole wait", not a speed.
constexpr int kLongMs = 5000;
constexpr milliseconds kPromptly{2000};

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(data_), 0);
    ASSERT_EQ(::pipe(wake_), 0);
  }
  void TearDown() override {
    // A test that closes an end itself sets its slot to -1. Closing the same number twice could
    // hit a descriptor opened in between.
    for (int fd : {data_[0], data_[1], wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // How long a wait took, and what it said.
  Waited timed(std::span<pollfd> watches, Deadline deadline, int wakeFd, milliseconds& took) {
    const auto start = steady_clock::now();
    const Waited waited = waitFor(watches, deadline, wakeFd);
    took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    return waited;
  }

  int data_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
};

TEST_F(WaitTest, EachWatchSaysWhatItsDescriptorHas) {
  ASSERT_EQ(::write(data_[1], "k", 1), 1);
  struct Case {
    const char* what;
    pollfd watch;
    short want;  // in revents
  } cases[] = {
      {"input waits", {data_[0], POLLIN, 0}, POLLIN},
      {"room to write", {data_[1], POLLOUT, 0}, POLLOUT},
      {"input asked of the writing end: nothing", {data_[1], POLLIN, 0}, 0},
  };
  for (Case& c : cases) {
    // A negative descriptor beside it is not watched and reports nothing.
    pollfd watches[] = {{-1, POLLIN, 7}, c.watch};
    milliseconds took{};
    // The case that has nothing to report must run into its 20 ms deadline. The others get 5000 ms
    // and must be back within 2000.
    const Waited waited = timed(watches, Deadline::in(c.want == 0 ? 20 : kLongMs), wake_[0], took);
    // revents started at 7, so a zero shows that the wait cleared the stale value.
    EXPECT_EQ(watches[0].revents, 0) << c.what;
    EXPECT_EQ(watches[1].revents, c.want) << c.what;
    EXPECT_EQ(waited.ready, c.want == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(waited.timedOut(), c.want == 0) << c.what;
    EXPECT_FALSE(waited.woken) << c.what;
    if (c.want != 0) {
      EXPECT_LT(took, kPromptly) << c.what;
    }
  }
}

TEST_F(WaitTest, AHangUpWakesAWaitThatAskedForNothing) {
  ::close(data_[1]);
  data_[1] = -1;
  // poll() reports POLLHUP whether asked for or not, so zero events is enough. With no deadline
  // and no wake pipe, a missed hang-up would leave this test waiting for ever.
  pollfd watch{data_[0], 0, 0};
  milliseconds took{};
  const Waited waited = timed({&watch, 1}, Deadline::never(), kNoWakePipe, took);
  EXPECT_EQ(waited.ready, 1);
  EXPECT_NE(watch.revents & POLLHUP, 0);
  EXPECT_LT(took, kPromptly);
}

TEST_F(WaitTest, TheDeadlineEndsTheWaitNotBefore) {
  pollfd watch{data_[0], POLLIN, 0};
  milliseconds took{};
  Waited waited = timed({&watch, 1}, Deadline::in(30), wake_[0], took);
  EXPECT_TRUE(waited.timedOut());
  // The time is cut to whole milliseconds, so a wait that ended after 29.9 ms would count as 29
  // and fail.
  EXPECT_GE(took, milliseconds(30));
  // Now, or a time already past, is a look that does not sleep.
  for (Deadline look : {Deadline::now(), Deadline::in(-5), Deadline::in(0)}) {
    waited = timed({&watch, 1}, look, wake_[0], took);
    EXPECT_TRUE(waited.timedOut());
    EXPECT_LT(took, kPromptly);
  }
  // -1 is poll()'s own value for a wait without limit.
  EXPECT_EQ(Deadline::never().msLeft(), -1);
  EXPECT_FALSE(Deadline::never().bounded());
  const int left = Deadline::in(kLongMs).msLeft();
  // Allows for a second lost between making the deadline and asking it: 4001 to 5000 passes.
  EXPECT_GT(left, kLongMs - 1000);
  EXPECT_LE(left, kLongMs);
}

TEST_F(WaitTest, TheWakePipeWakesTheWaitAndStaysFull) {
  ASSERT_EQ(::write(wake_[1], "s", 1), 1);
  pollfd watch{data_[0], POLLIN, 0};
  milliseconds took{};
  const Waited waited = timed({&watch, 1}, Deadline::in(kLongMs), wake_[0], took);
  EXPECT_TRUE(waited.woken);
  EXPECT_EQ(waited.ready, 0) << "the pipe is not one of the watches";
  EXPECT_EQ(watch.revents, 0);
  EXPECT_LT(took, kPromptly);
  char byte = 0;
  EXPECT_EQ(::read(wake_[0], &byte, 1), 1) << "draining is the caller's";
  // No pipe: a wait that a signal must not cut short does not see it.
  ASSERT_EQ(::write(wake_[1], "s", 1), 1);
  const Waited deaf = timed({&watch, 1}, Deadline::in(30), kNoWakePipe, took);
  EXPECT_TRUE(deaf.timedOut());
  EXPECT_GE(took, milliseconds(30));
}

void onAlarm(int) {}

TEST_F(WaitTest, ASignalThatInterruptsIsSaid) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = onAlarm;  // no SA_RESTART
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  // Again and again, as one that comes before the wait begins is lost to it.
  std::thread other([waiter, &done] {
    while (!done) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  pollfd watch{data_[0], POLLIN, 0};
  milliseconds took{};
  const Waited waited = timed({&watch, 1}, Deadline::in(kLongMs), wake_[0], took);
  // The sender must be stopped and joined before the old action is put back: SIGUSR1 ends the
  // process by default, so one late signal would kill the test run.
  done = true;
  other.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(waited.interrupted);
  // The interruption has a flag of its own and is not reported as an error.
  EXPECT_EQ(waited.error, 0);
  EXPECT_FALSE(waited.timedOut());
  EXPECT_LT(took, kPromptly);
}

TEST_F(WaitTest, ManyWatchesAreAllWatched) {
  // More than the wait keeps on its stack.
  std::vector<pollfd> watches(12, pollfd{data_[1], POLLIN, 0});
  // Only this last watch can become ready, as the eleven before it ask for input on the pipe's
  // writing end. A count of 1 with POLLIN here shows that the whole list was polled and the
  // results copied back to their places.
  watches.back() = {data_[0], POLLIN, 0};
  ASSERT_EQ(::write(data_[1], "k", 1), 1);
  const Waited waited = waitFor(watches, Deadline::in(kLongMs), wake_[0]);
  EXPECT_EQ(waited.ready, 1);
  EXPECT_EQ(watches.back().revents, POLLIN);
}

TEST_F(WaitTest, ABadDescriptorIsSaidNotWaitedOn) {
  pollfd watch{data_[0], POLLIN, 0};
  ::close(data_[0]);
  const int closed = data_[0];
  data_[0] = -1;
  // poll() does not fail as a whole for a closed descriptor: it returns at once, marks that entry
  // POLLNVAL and counts it as ready. Since the deadline is never(), a wait that passed over the
  // entry would not end.
  watch.fd = closed;
  const Waited waited = waitFor({&watch, 1}, Deadline::never(), kNoWakePipe);
  EXPECT_EQ(waited.ready, 1);
  EXPECT_NE(watch.revents & POLLNVAL, 0);
}

}  // namespace
}  // namespace zeltar
