// The one way the door waits: the descriptors a wait watches, a deadline on the monotonic
// clock and the signal wake pipe, in a single poll().
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace zeltar {

// When a wait gives up, on the monotonic clock; or never.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline never() { return Deadline(std::nullopt); }
  // A look: whatever is ready now, without sleeping.
  static Deadline now() { return Deadline(Clock::now()); }
  // ms from now; 0 or less is now.
  static Deadline in(std::int64_t ms) {
    return Deadline(Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0));
  }

  bool bounded() const { return at_.has_value(); }
  bool passed() const { return at_ && Clock::now() >= *at_; }
  // Milliseconds left, rounded up so that a wait never ends before its deadline; -1 for none.
  int msLeft() const;

 private:
  explicit Deadline(std::optional<Clock::time_point> at) : at_(at) {}
  std::optional<Clock::time_point> at_;
};

// What ended a wait. Each watch's revents says what its descriptor has.
struct Waited {
  int ready = 0;             // watched descriptors with something to report
  bool woken = false;        // the wake pipe is readable: a signal came (it is not drained)
  bool interrupted = false;  // a signal cut the wait short
  int error = 0;             // errno of a wait that failed (never EINTR); 0 when it did not
  bool timedOut() const { return ready == 0 && !woken && !interrupted && error == 0; }
};

// The wake pipe of a wait that a signal must not cut short, or of one with no signals to hear.
inline constexpr int kNoWakePipe = -1;

// Sleeps until a watched descriptor is ready (a hang-up or an error counts, asked for or not),
// the wake pipe is readable, a signal interrupts, or the deadline passes. Descriptors below 0
// are not watched and report nothing. wakeFd is watched for input on top of the watches, unless
// it is kNoWakePipe; draining it is the caller's job.
Waited waitFor(std::span<pollfd> watches, Deadline deadline, int wakeFd);

}  // namespace zeltar
