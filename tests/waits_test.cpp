// The door's waits, driven through one fixture: a signal that asks the door to leave, or a hot
// key, ends those that must end for it; a signal that asks for nothing leaves a wait waiting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/line/fd_stream.h"
#include "platform/os/posix_clock.h"
#include "support/wait_fixture.h"

namespace zeltar {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Wide on purpose: "ended for it" against "waited it out", not a speed.
constexpr int kLongMs = 20000;
constexpr milliseconds kPromptly{5000};

// Does what once the thread sleeps in a wait (as /proc tells).
std::thread whenWaiting(pid_t waiter, std::function<void()> what) {
  return std::thread([waiter, what = std::move(what)] {
    const auto end = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < end) {
      std::ifstream wchan("/proc/self/task/" + std::to_string(waiter) + "/wchan");
      std::string where;
      wchan >> where;
      if (where.find("poll") != std::string::npos) break;
      std::this_thread::sleep_for(milliseconds(1));
    }
    what();
  });
}

// A socket whose far end never reads, with more queued than it takes.
struct StuckSocket {
  StuckSocket() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    stream.attach(fds[0], fds[0], FdStream::Kind::Socket);
    stream.write(std::string(4 << 20, 'x'));
    stream.flush();
  }
  ~StuckSocket() {
    stream.detach();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
  FdStream stream;
};

TEST(Waits, EachEndsForWhatMustEndItAndOnlyForThat) {
  struct Case {
    const char* what;
    bool leave;   // the signal asks the door to leave
    bool hotKey;  // a hot key waits
    bool ends;    // the wait ends for it, before its own time
    std::function<void(testing::WaitFixture&)> wait;
  } cases[] = {
      {"the clock's pause, leaving", true, false, true,
       [](testing::WaitFixture& w) { PosixClock(w).sleepMs(kLongMs); }},
      {"the clock's pause, a hot key", false, true, false,
       [](testing::WaitFixture& w) { PosixClock(w).sleepMs(300); }},
      {"the clock's pause, another signal", false, false, false,
       [](testing::WaitFixture& w) { PosixClock(w).sleepMs(300); }},
      {"the line's write wait, leaving", true, false, true,
       [](testing::WaitFixture& w) {
         StuckSocket s;
         s.stream.waitWritable(0, kLongMs, w);
         EXPECT_FALSE(s.stream.hungUp());
       }},
      {"the line's write wait, a hot key", false, true, true,
       [](testing::WaitFixture& w) {
         StuckSocket s;
         s.stream.waitWritable(0, kLongMs, w);
         EXPECT_FALSE(s.stream.hungUp());
       }},
      {"the line's write wait, another signal", false, false, false,
       [](testing::WaitFixture& w) {
         StuckSocket s;
         s.stream.waitWritable(0, 300, w);
         EXPECT_TRUE(s.stream.hungUp()) << "stuck for its stall time";
       }},
      {"the line's drain, leaving", true, false, true,
       [](testing::WaitFixture& w) {
         StuckSocket s;
         EXPECT_FALSE(s.stream.drain(kLongMs, kLongMs, w));
       }},
      {"the line's drain, another signal", false, false, false,
       [](testing::WaitFixture& w) {
         StuckSocket s;
         EXPECT_FALSE(s.stream.drain(300, kLongMs, w));
       }},
  };
  for (const Case& c : cases) {
    testing::WaitFixture wait;
    std::thread other = whenWaiting(gettid(), [&] {
      wait.signalled = c.leave;
      wait.hotKeyWaiting = c.hotKey;
      EXPECT_TRUE(wait.wake());
    });
    const auto start = steady_clock::now();
    c.wait(wait);
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    other.join();
    if (c.ends) {
      EXPECT_LT(took, kPromptly) << c.what;
    } else {
      EXPECT_GE(took, milliseconds(250)) << c.what;  // of 300, in whole milliseconds
      EXPECT_GE(wait.drains.load(), 1) << c.what << ": woken, drained, and back to waiting";
    }
  }
}

}  // namespace
}  // namespace zeltar
