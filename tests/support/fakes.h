// Test doubles for the platform services, and a fixture that wires a Door to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/platform.h"
#include "support/door_files.h"
#include "support/memory_log.h"

namespace zeltar::testing {

// A caller's line that records what the door sends and serves scripted received bytes.
class FakeLine : public CallerLine {
 public:
  void openLine(const LineChoice& choice) override;
  bool isOpen() const override { return open; }
  void send(std::string_view bytes) override;
  void flush() override;
  int bytesWaiting() override { return static_cast<int>(incoming.size()); }
  std::string receive(int n) override;
  bool carrier() override {
    if (onCarrier) onCarrier();
    return hasCarrier;
  }
  void keepDtrUp() override;
  void leaving() override { ++leavings; }
  void closeLine() override;
  bool carrierNeedsPolling() const override { return modemLines; }
  bool hangupSignalIsCaller() const override {
    return choice && choice->kind == LineChoice::Kind::Stdio;
  }
  bool inheritedSocket(int fd) const override { return sockets.count(fd) != 0; }

  bool open = false;
  bool modemLines = true;
  bool failOpen = false;
  bool goneOnOpen = false;  // the caller hung up before the line could be opened
  bool failClose = false;   // closing fails (what is queued cannot be sent), once closed
  int opens = 0;            // lines opened (a Local choice opens none)
  int localOpens = 0;       // Local choices handed over
  int closes = 0;
  std::optional<LineChoice> choice;  // the last line opened
  std::string sent;
  std::string incoming;
  bool hasCarrier = true;
  std::set<int> sockets;  // the descriptors the door holds that are sockets
  int dtrRaises = 0;      // keepDtrUp calls on an open line
  int leavings = 0;       // leaving calls
  bool dtrRaisedBeforeClose = false;
  // Called after every send, e.g. to drop the carrier after a given text.
  std::function<void(FakeLine&)> onSend;
  // As the real lines do: a step's bytes are held until flush (or the close), which moves them
  // to sent and tells onFlush.
  bool framed = false;
  std::string held;
  std::function<void(FakeLine&)> onFlush;
  // Called at every carrier check, before it is answered.
  std::function<void()> onCarrier;
};

// Time of day that moves only when a test (or a wait) moves it. The wall clock runs with the
// monotonic count, and can also step on its own, as a real one does.
class FakeClock : public Clock {
 public:
  ClockReading now() override;
  std::int64_t monotonicMs() override { return ms; }
  void sleepMs(int n) override {
    ms += n;
    if (onSleep) onSleep();
  }
  // Both clocks at that time of day (the step of the wall clock forgotten).
  void set(int hours, int minutes, int seconds, std::int64_t dayNumber = 20000);
  void advanceSeconds(double seconds) { ms += static_cast<std::int64_t>(seconds * 1000); }
  // The wall clock alone steps, forward or back.
  void stepWallClock(double seconds) { wallStepMs += static_cast<std::int64_t>(seconds * 1000); }

  std::int64_t ms = 0;  // since the midnight of day 0 of the fake calendar
  std::int64_t wallStepMs = 0;
  int reads = 0;
  // Called after every sleep, e.g. to hang up during a pause.
  std::function<void()> onSleep;
};

// Waiting passes fake time; a hook can act at each wait (type a key, drop the carrier).
class FakeWaiter : public InputWaiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}
  void waitForInput(int maxMs, bool line = true) override;
  std::function<void()> onWait;
  int waits = 0;
  int keyOnlyWaits = 0;  // waits that left the line out
  // The most a wait lasts, for a caller who always answers within it: a wait ends at its
  // first key, not at its bound.
  int longestMs = std::numeric_limits<int>::max();

 private:
  FakeClock& clock_;
};

class FakeKeys : public KeySource {
 public:
  std::optional<KeyPress> readKey() override;
  bool ended() const override { return endOfInput && keys.empty(); }
  void type(std::string_view text);  // one key per byte
  bool endOfInput = false;
  int reads = 0;  // looks at the keyboard
  void press(KeyPress key) { keys.push_back(std::move(key)); }
  std::deque<KeyPress> keys;
};

class FakeSignals : public SessionSignals {
 public:
  bool hangupRequested() override { return hangup; }
  bool terminateRequested() override { return terminate; }
  void clearHangup() override { hangup = false; }
  bool hangup = false;
  bool terminate = false;
};

// Draws come from a script; running dry or leaving values unused fails the test.
class ScriptedRandom : public Random {
 public:
  ~ScriptedRandom() override;
  void seed(float value) override { seeds.push_back(value); }
  float draw() override;
  void script(std::initializer_list<float> values) { draws.insert(draws.end(), values); }
  std::deque<float> draws;
  std::vector<float> seeds;
  int drawn = 0;
};

class FakeShell : public Shell {
 public:
  void runInteractive() override {
    ++runs;
    if (onRun) onRun();
  }
  int runs = 0;
  std::function<void()> onRun;
};

// Files by their whole paths; a directory is any path with files under it, or one named in
// directories.
class FakeFiles : public TextFiles {
 public:
  std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
  // Keeps the bytes in written; a path in refused fails.
  void replaceFile(const std::string& path, std::string_view bytes) override;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> written;
  std::set<std::string> refused;
  std::set<std::string> directories;
  // What a directory lists instead, whatever is in it (a file gone by the time it is read).
  std::map<std::string, std::vector<std::string>> listings;
  std::vector<std::string> opened;
};

// A complete platform of fakes around the real console model; the door's draws come from the
// script, or from the generator given.
struct FakePlatform {
  explicit FakePlatform(Random* generator = nullptr);
  Console console;
  FakeKeys keys;
  Keyboard keyboard{keys};
  FakeLine line;
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeSignals signals;
  ScriptedRandom random;
  FakeShell shell;
  FakeFiles files;
  MemoryLog log;
  Platform platform;
};

// A serial line as start-up chooses it for a caller at 2400 on COM2.
LineChoice serialChoice();

// Runs f and expects it to leave through a door exit; returns its status.
ExitStatus expectExit(const std::function<void()>& f);

}  // namespace zeltar::testing
