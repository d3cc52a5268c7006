// The door's clock, its pauses, the caller's time limit and the warning before it runs out.
#include <cmath>

#include "door/door.h"

namespace zeltar {

float Door::secondsOfDay() {
  // The time of day is read once; from then on the count runs on the monotonic clock, so that a
  // step of the wall clock (daylight saving time, NTP) cannot end a wait or a time limit, and
  // midnight does not set the count back. It is read on every line shown, and a count of whole
  // seconds needs no finer clock than the timer tick's.
  const std::int64_t nowMs = p_.clock.coarseMonotonicMs();
  if (clockStarted_ && nowMs == lastMs_) return lastSeconds_;
  if (!clockStarted_) {
    const std::string t = p_.clock.now().timeOfDay;
    auto field = [&t](std::size_t at) {
      return static_cast<double>(textToNumber(t.size() > at ? t.substr(at, 2) : ""));
    };
    startSeconds_ = std::floor(field(0) * 3600 + field(3) * 60 + field(6));
    startMs_ = nowMs;
    clockStarted_ = true;
  }
  const double elapsed = std::floor(static_cast<double>(nowMs - startMs_) / 1000.0);
  lastMs_ = nowMs;
  lastSeconds_ = static_cast<float>(startSeconds_ + elapsed);
  return lastSeconds_;
}

void Door::waitTicks(int ticks) {
  // The PC's clock ticks 1193182 / 65536 times a second.
  constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
  if (ticks <= 0) return;
  endStep();
  p_.clock.sleepMs(static_cast<int>(ticks * 1000.0 / kTicksPerSecond + 0.5));
  p_.keyboard.lookNow();
}

void Door::startTimeLimit() {
  timeLimitStarted_ = true;
  s_.endTime = secondsOfDay() + 60 * s_.caller.minutes - 60;
}

float Door::minutesLeft() {
  return minutesLeftAt(secondsOfDay());
}

float Door::minutesLeftAt(float now) {
  // Asked on every line shown, and the same until the second or the end time changes.
  if (now != leftAt_ || s_.endTime != leftEnd_) {
    leftAt_ = now;
    leftEnd_ = s_.endTime;
    left_ = floorOf((s_.endTime - now) / 60);
  }
  return left_;
}

void Door::checkTimeLimit() {
  checkTimeLimitAt(secondsOfDay());
}

void Door::checkTimeLimitAt(float now) {
  // A failure before the limit is set (a line that cannot be opened) must end with its own
  // messages, not with a time-out against an end time of zero.
  if (!timeLimitStarted_) return;
  if (now > s_.endTime) {
    p_.line.leaving();
    sayNotice("TIME LIMIT EXCEEDED!");
    closeAndExit(ExitStatus::TimeOver);
  }
}

void Door::checkTimeWarning() {
  checkTimeWarningAt(secondsOfDay());
}

void Door::checkTimeWarningAt(float now) {
  if (s_.warnArmed && now > s_.endTime - 180) {
    sayNotice("** YOU HAVE" + numberToText(minutesLeft()) + " MINUTES REMAINING!! **");
    s_.warnArmed = false;
  }
}

}  // namespace zeltar
