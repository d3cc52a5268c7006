/*
 * Sorts the keys a source delivers into two queues: ordinary keys, and the numbers of armed traps.
 * pollKey and takeTrapNow first go through pump, which when throttled may skip the look, then take
 * the oldest entry of their own queue. A look empties the source, so the traps armed at that
 * moment decide where a key goes, not those armed when it is taken.
 */
#include "platform/keys/keyboard.h"

#include <algorithm>

namespace zeltar {

void Keyboard::defineTrap(int id, TrapKey key) {
  auto it = std::find_if(traps_.begin(), traps_.end(), [id](const Trap& t) { return t.id == id; });
  if (it != traps_.end()) {
    *it = Trap{id, key, false};
  } else {
    traps_.push_back(Trap{id, key, false});
  }
}

void Keyboard::setTrap(int id, bool on) {
  for (Trap& t : traps_) {
    if (t.id == id) t.on = on;
  }
}

void Keyboard::throttle(std::function<std::int64_t()> nowMs, int intervalMs) {
  nowMs_ = std::move(nowMs);
  throttled_ = static_cast<bool>(nowMs_);
  intervalMs_ = intervalMs;
  lookDue_ = true;
}

void Keyboard::pump() {
  if (nowMs_) {
    // Even the clock is read only every few boundaries: they come a fraction of a microsecond
    // apart, and a clock read costs more than the rest of one.
    if (!lookDue_ && ++skipped_ < kBoundariesPerClockRead) return;
    // passWithoutLook advances the same count: after a clock read, fifteen boundaries pass and the
    // sixteenth reads it again.
    skipped_ = 0;
    const std::int64_t now = nowMs_();
    if (!lookDue_ && now - lastLookMs_ < intervalMs_) return;
    lastLookMs_ = now;
  }
  lookDue_ = false;
  pumpNow();
}

void Keyboard::pumpNow() {
  while (std::optional<KeyPress> key = source_.readKey()) {
    const Trap* hit = nullptr;
    if (key->chars.size() == 2 && key->chars[0] == '\0') {
      const auto scan = static_cast<std::uint8_t>(key->chars[1]);
      for (const Trap& t : traps_) {
        // Shift must match exactly: a trap on shift 8 lets the same scan code with shift 11
        // through as an ordinary key.
        if (t.on && t.key.scan == scan && t.key.shift == key->shift) {
          hit = &t;
          break;
        }
      }
    }
    if (hit != nullptr) {
      if (trapped_.size() < kMaxQueuedTraps) trapped_.push_back(hit->id);
    } else if (keys_.size() < kMaxQueuedKeys) {
      keys_.push_back(std::move(key->chars));
    }
  }
}

std::string Keyboard::pollKey() {
  pump();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool Keyboard::trapPending() {
  lookDue_ = true;
  pump();
  return !trapped_.empty();
}

std::optional<int> Keyboard::takeTrapNow() {
  pump();
  if (trapped_.empty()) return std::nullopt;
  int id = trapped_.front();
  trapped_.pop_front();
  return id;
}

}  // namespace zeltar
