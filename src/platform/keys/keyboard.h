// The local keyboard: keys as the PC's BIOS gives them, and hot-key traps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeltar {

// PC shift-state bits as a trap names them.
inline constexpr std::uint8_t kShiftRight = 0x01;
inline constexpr std::uint8_t kShiftLeft = 0x02;
inline constexpr std::uint8_t kShiftEither = 0x03;
inline constexpr std::uint8_t kShiftCtrl = 0x04;
inline constexpr std::uint8_t kShiftAlt = 0x08;
inline constexpr std::uint8_t kShiftCapsLock = 0x40;

// PC scan codes the door names.
inline constexpr std::uint8_t kScanF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t kScanF2 = 0x3C;
inline constexpr std::uint8_t kScanF7 = 0x41;
inline constexpr std::uint8_t kScanF10 = 0x44;
inline constexpr std::uint8_t kScanD = 0x20;

// One key: chars is one character, or two (code 0, then the scan code) for a key without a
// character. shift is the PC shift state that came with it, as far as a terminal can tell.
struct KeyPress {
  std::string chars;
  std::uint8_t shift = 0;
  bool operator==(const KeyPress&) const = default;
};

// Where keys come from: the real terminal, or a script in tests. Never blocks.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::optional<KeyPress> readKey() = 0;
  // True once no key can come any more (the input ended, or there is none).
  virtual bool ended() const { return false; }
  // True when the source holds nothing it has read, and whatever it has not read is on
  // descriptors that the door's next wait watches: a look just before that wait would only ask
  // the system what the wait's poll asks too.
  virtual bool leftToTheWait() const { return false; }
};

// A key combination a trap ties to: a shift state and a scan code. A function key Fn is shift
// state 0 with its scan code.
struct TrapKey {
  std::uint8_t shift = 0;
  std::uint8_t scan = 0;
};

// pollKey() over a key source, with traps: a key that matches an armed trap is never returned
// by pollKey(); it is queued as that trap's number for the door to run at its next boundary.
class Keyboard {
 public:
  explicit Keyboard(KeySource& source) : source_(source) {}

  // Defines trap number id (replacing any earlier one of that number), switched off.
  void defineTrap(int id, TrapKey key);
  void setTrap(int id, bool on);

  // Looks at the source at most once every intervalMs on the clock given (a clock read costs
  // no system call, a look at a terminal does), or when lookNow asks: the door checks for keys
  // at every line, and a look there each time would cost a system call per line. Without it,
  // every call looks.
  void throttle(std::function<std::int64_t()> nowMs, int intervalMs);
  // The next pollKey or takeTrap looks, whenever the last look was: after a wait, so that
  // what woke it is read at once.
  void lookNow() { lookDue_ = true; }

  // The next key that is not trapped: "" when none waits.
  std::string pollKey();
  // The next trapped key's trap number, if one was pressed. Asked at every line: between looks
  // it answers without a call.
  std::optional<int> takeTrap() {
    if (passWithoutLook()) return std::nullopt;
    return takeTrapNow();
  }
  // What takeTrap does when it would neither look nor find a key: true, and the boundary is
  // counted as one that passed. False, counting nothing, when takeTrap would do more.
  bool passWithoutLook() {
    if (throttled_ && !lookDue_ && skipped_ + 1 < kBoundariesPerClockRead && trapped_.empty()) {
      ++skipped_;
      return true;
    }
    return false;
  }
  // Reads the keys that wait, at once (the door is about to wait); true when a trapped key
  // waits to be taken.
  bool trapPending();
  // The same just before the door's wait. A source whose keys are all left to that wait
  // (KeySource::leftToTheWait) is not looked at: a key that came meanwhile ends the wait at
  // once, and the look after it reads the key before anything else is served.
  bool trapPendingBeforeWait() {
    return source_.leftToTheWait() ? !trapped_.empty() : trapPending();
  }
  // True when a key that is not trapped waits to be taken by pollKey() (read by an earlier look).
  bool keyQueued() const { return !keys_.empty(); }
  // True once the source can give no more keys and none is queued.
  bool ended() const { return source_.ended() && keys_.empty() && trapped_.empty(); }

  // Type-ahead kept while the door takes no keys; what comes beyond it is dropped, so that a
  // flood (a monitor's, a pasted file) costs no memory. A hot key still gets through.
  static constexpr std::size_t kMaxQueuedKeys = 65536;
  static constexpr std::size_t kMaxQueuedTraps = 64;

 private:
  // Reads everything the source has, sorting keys into the two queues; when throttled, only
  // while a look is due.
  void pump();
  void pumpNow();
  std::optional<int> takeTrapNow();

  struct Trap {
    int id;
    TrapKey key;
    bool on;
  };
  KeySource& source_;
  std::vector<Trap> traps_;
  std::deque<std::string> keys_;
  std::deque<int> trapped_;
  std::function<std::int64_t()> nowMs_;
  bool throttled_ = false;  // nowMs_ is set
  int intervalMs_ = 0;
  static constexpr int kBoundariesPerClockRead = 16;
  std::int64_t lastLookMs_ = 0;
  int skipped_ = 0;
  bool lookDue_ = true;
};

}  // namespace zeltar
