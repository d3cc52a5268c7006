// What surrounds every wait of the door, as a test drives it: a wake pipe that stands for the
// signals' own, a signal asking to leave, a hot key, a keyboard, and counts of what the wait did.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/wait_context.h"

namespace zeltar::testing {

class WaitFixture final : public WaitContext {
 public:
  WaitFixture() {
    if (::pipe2(pipe_, O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~WaitFixture() override {
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  WaitFixture(const WaitFixture&) = delete;
  WaitFixture& operator=(const WaitFixture&) = delete;

  // What a signal handler does: a byte down the pipe, after its flag (if any) is set.
  bool wake() { return ::write(pipe_[1], "s", 1) == 1; }

  int wakeFd() const override { return pipe_[0]; }
  void drainWake() override {
    ++drains;
    if (!drainsPipe) return;
    char buffer[64];
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
  }
  bool leaveNow() override { return signalled.load(); }
  int keyboardFd() const override { return keys; }
  bool hotKey() override { return hotKeyWaiting.load(); }

  std::atomic<bool> signalled{false};
  std::atomic<bool> hotKeyWaiting{false};
  int keys = -1;  // the sysop's keyboard
  // Off: the pipe keeps its bytes for the test to read.
  bool drainsPipe = true;
  std::atomic<int> drains{0};

 private:
  int pipe_[2] = {-1, -1};
};

}  // namespace zeltar::testing
