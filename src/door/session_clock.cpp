// The door's clock, the caller's time limit, the carrier watch and every exit.
#include <algorithm>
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

void Door::endStep() {
  p_.console.present();
  p_.line.flush();
}

void Door::checkCarrier() {
  serviceBoundary();
  if (!remote()) return;
  if (!p_.line.carrier()) carrierLost();
}

void Door::carrierLost() {
  Console& con = p_.console;
  con.setScrollRegion(1, 25);
  con.clearScreen();
  for (int i = 0; i < 4; ++i) con.print("", true);
  con.setColor(12, 0);
  const float column = floorOf((51 - static_cast<float>(s_.bbsName.size())) * 0.5F);
  con.tab(column < 1 ? 1 : static_cast<int>(column));
  con.print("Carrier Dropped - Returning to " + s_.bbsName, true);
  closeAndExit(ExitStatus::CarrierLost);
}

void Door::closeAndExit(ExitStatus status) {
  p_.console.present();  // the sysop sees the last lines while the line drains
  // DTR is raised before the line is closed: once closed there is no register to write, and
  // the line is closed without dropping DTR, so the BBS keeps its caller.
  if (remote()) p_.line.keepDtrUp();
  try {
    p_.line.closeLine();
  } catch (const PlatformFailure& failure) {
    // The line is closed all the same; the session ends as a failure, with its own status.
    if (s_.failureReason.empty()) s_.failureReason = failure.what();
    p_.log.error(std::string("failure while closing the line: ") + failure.what());
    status = ExitStatus::Failure;
  }
  throw DoorExit{status};
}

void Door::goodbye(ExitStatus status) {
  p_.line.leaving();
  sayEmpty();
  const Piece closing[] = {
      {"Closing the ", &Door::useCyan},
      {s_.doorTitle, &Door::useGreen},
      {" DOOR . . .", &Door::useCyan},
      {" Purrr !", &Door::useMagenta},
  };
  sayPieces(closing);
  const Piece returning[] = {
      {"Returning to ", &Door::useYellow},
      {s_.bbsName, &Door::useRed},
      {".", &Door::useYellow},
      {"  Please wait while ", &Door::useGreen},
      {s_.conventions.plainHostNames ? "the BBS " : "Wildcat ", &Door::useYellow},
      {"reloads . . .", &Door::useGreen},
  };
  sayPieces(returning);
  sayEmpty();
  closeAndExit(status);
}

void Door::fatalErrorExit(ExitStatus status) {
  p_.line.leaving();
  useMagenta();
  say();
  sayLine("A fatal error has occurred that the error trapping could not handle!");
  sayLine("Notify Sysop if you think there is a program bug...");
  goodbye(status);
}

void Door::serviceBoundary() {
  if (p_.signals.terminateRequested()) closeAndExit(ExitStatus::Terminated);
  if (p_.signals.hangupRequested()) {
    if (s_.localMode) closeAndExit(ExitStatus::Terminated);
    if (p_.line.hangupSignalIsCaller()) carrierLost();
    // The sysop's terminal went away while the caller is on a line of their own: the game goes
    // on without the sysop's screen.
    p_.signals.clearHangup();
  }
  // A local session whose keyboard has ended can never get another answer.
  if (s_.localMode && p_.keyboard.ended()) closeAndExit(ExitStatus::Terminated);
  while (std::optional<int> id = p_.keyboard.takeTrap()) {
    if (trapHandlers_.count(*id) != 0) pendingTraps_.push_back(*id);
  }
  // Every pending handler that is not already running, oldest first. A handler is never
  // re-entered; a key pressed while its own handler runs waits until that has returned.
  for (auto it = pendingTraps_.begin(); it != pendingTraps_.end();) {
    const TrapHandler handler = trapHandlers_.at(*it);
    if (std::find(runningHandlers_.begin(), runningHandlers_.end(), handler) !=
        runningHandlers_.end()) {
      ++it;
      continue;
    }
    pendingTraps_.erase(it);
    runningHandlers_.push_back(handler);
    {
      struct Done {
        std::vector<TrapHandler>& running;
        ~Done() { running.pop_back(); }
      } done{runningHandlers_};
      (this->*handler)();
    }
    // The handler may have queued or run others: look again from the start.
    it = pendingTraps_.begin();
  }
}

bool Door::trapRunnable() {
  if (p_.keyboard.trapPending()) return true;
  return std::any_of(pendingTraps_.begin(), pendingTraps_.end(), [this](int id) {
    return std::find(runningHandlers_.begin(), runningHandlers_.end(), trapHandlers_.at(id)) ==
           runningHandlers_.end();
  });
}

}  // namespace zeltar
