// ask: the one way the door reads an answer, from queued answers, the keyboard and the line.
#include <algorithm>

#include "door/door.h"

namespace zeltar {

namespace {

constexpr char kIdleMinutes[] = "5";
constexpr char kLocalBackspace[] = "\x1d \x1d";
constexpr char kRemoteBackspace[] = "\b \b";
// The longest wait between two passes: the carrier of a real modem is only seen by polling
// its register, so the door looks this often while a prompt waits. A second is soon enough for
// a hang-up (the BBS waits for the door meanwhile), and one wake a second costs next to nothing.
constexpr int kWaitSliceMs = 1000;
// Nothing needs a look while the door waits without a modem's carrier to watch: keys, a
// hang-up and signals all end the wait, and a remote wait ends in time for the idle deadline.
// The bound only keeps a missed wake-up from lasting.
constexpr int kQuietSliceMs = 60000;

}  // namespace

int Door::waitSliceMs() const {
  return remote() && p_.line.carrierNeedsPolling() ? kWaitSliceMs : kQuietSliceMs;
}

// Drawing the sysop's screen takes a while, and a look for hot keys moves what was typed
// meanwhile into the keyboard's queue, out of the wait's sight: a key queued, or a keyboard that
// has ended (a local session's terminal gone), ends the wait at once.
bool Door::waitNeedless() {
  if (trapRunnable() || p_.keyboard.keyQueued()) return true;
  return s_.localMode && p_.keyboard.ended();
}

void Door::idleWait(float deadline, int withinMs) {
  endStep(true);
  if (waitNeedless()) return;
  float slice = static_cast<float>(std::min(waitSliceMs(), withinMs));
  if (remote()) {
    // Wake in time for the idle deadline (whole seconds).
    const float untilDeadline = (deadline - secondsOfDay() + 1) * 1000;
    if (untilDeadline < slice) slice = untilDeadline < 1 ? 1 : untilDeadline;
  }
  p_.waiter.waitForInput(static_cast<int>(slice));
  p_.keyboard.lookNow();
}

void Door::idleWait(bool line) {
  // A wait that leaves the line out would not see its hang-up: the step ends as before a pause.
  endStep(line);
  if (waitNeedless()) return;
  p_.waiter.waitForInput(waitSliceMs(), line);
  p_.keyboard.lookNow();
}

void Door::waitForLocalKey() {
  for (;;) {
    serviceBoundary();
    // A sysop whose terminal has gone can press no key.
    if (!p_.keyboard.pollKey().empty() || p_.keyboard.ended()) return;
    // Only the keyboard: a line that is never read here would wake every wait at once.
    idleWait(false);
  }
}

void Door::ask() {
  s_.sameLine = true;
  say();
  useCyan();
  // What the caller is shown again after a sysop's key: this line as it stands, the answer's
  // colour included.
  if (s_.conventions.promptAgain) {
    promptShown_ = openLine_;
    promptPrefixes_ = openPrefixes_;
    promptLocal_.clear();
    std::size_t from = 0;
    for (const auto& [start, length] : openPrefixes_) {
      promptLocal_.append(openLine_, from, start - from);
      from = start + length;
    }
    promptLocal_.append(openLine_, from);
  }
  struct Asking {
    bool& flag;
    explicit Asking(bool& f) : flag(f) { flag = true; }
    ~Asking() { flag = false; }
  } asking{asking_};
  s_.warnArmed = true;
  s_.inputLine.clear();
  s_.idleDeadline = secondsOfDay() + 60 * textToNumber(kIdleMinutes);

  for (;;) {
    if (remote() && secondsOfDay() > s_.idleDeadline) {
      p_.line.leaving();
      sayNotice(std::string("No input in ") + kIdleMinutes +
                " minutes! You will now be returned to the BBS.");
      closeAndExit(ExitStatus::IdleTimeout);
    }

    std::string c;
    if (!s_.typeAhead.empty()) {
      c = s_.typeAhead.substr(0, 1);
      s_.typeAhead.erase(0, 1);
    } else {
      checkCarrier();
      c = p_.keyboard.pollKey();  // the keyboard is served first
      if (c.empty() && remote() && !p_.line.noInputUntilWait()) {
        c = p_.line.receive(1);
        if (s_.conventions.skipKeySequences && !c.empty() &&
            callerKeys_.swallow(static_cast<unsigned char>(c[0]), p_.clock.monotonicMs())) {
          continue;
        }
      }
      if (c.empty()) {
        // An unfinished key sequence is given up when its time comes, and only then.
        int withinMs = std::numeric_limits<int>::max();
        if (const auto due = callerKeys_.deadline()) {
          const std::int64_t now = p_.clock.monotonicMs();
          callerKeys_.expire(now);
          if (callerKeys_.deadline()) withinMs = static_cast<int>(*due - now);
        }
        idleWait(s_.idleDeadline, withinMs);
        continue;
      }
    }

    if (c == "\r") {
      asking_ = false;
      s_.sameLine = false;
      s_.pendingText.clear();
      say();
      break;
    }
    if (c == "\b" || c == "\a" || (c == "\x7f" && s_.conventions.eraseOnDel)) {
      if (!s_.inputLine.empty()) {
        s_.inputLine.pop_back();
        p_.console.print(kLocalBackspace, false);
        if (remote()) p_.line.send(kRemoteBackspace);
      }
      continue;
    }
    if (static_cast<unsigned char>(c[0]) < 32) continue;  // controls and keys without a character

    p_.console.print(c, false);
    if (remote()) p_.line.send(echoOf(c));
    if (s_.inputLine.size() <= 254) {
      s_.inputLine += c;
      s_.pendingText = c;
      s_.sameLine = true;
      checkCarrier();
    }
  }

  const std::size_t semicolon = s_.inputLine.find(';');
  if (semicolon != std::string::npos) {
    s_.typeAhead += s_.inputLine.substr(semicolon + 1);
    s_.inputLine.resize(semicolon);
    for (char& ch : s_.typeAhead) {
      if (ch == ';') ch = '\r';
    }
    s_.typeAhead += '\r';
  }
  s_.sameLine = false;
  s_.pendingText.clear();
  s_.pendingPrefix.clear();
  for (char& ch : s_.inputLine) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  useYellow();
}

}  // namespace zeltar
