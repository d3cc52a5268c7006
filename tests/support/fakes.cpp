/*
 * Implements the in-memory platform the door runs on in tests: line, clock, waiter, keys, random
 * source and files. The fakes record what the door does in public counters and buffers, and fail
 * or call a hook where a test asks for it. Time moves only when a test or the waiter moves it, so
 * no test really waits. FakePlatform ties the fakes together into the one platform a door is
 * given.
 */
#include "support/fakes.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/posix_files.h"

namespace zeltar::testing {

// A local open is only counted; the line stays closed and choice unset.
void FakeLine::openLine(const LineChoice& c) {
  if (c.kind == LineChoice::Kind::Local) {
    ++localOpens;
    return;
  }
  // The attempt is recorded before either throw, so a test can see what was asked for even when
  // open stays false.
  ++opens;
  choice = c;
  if (failOpen) throw PlatformFailure("cannot open " + c.description);
  if (goneOnOpen) throw CallerGone("cannot open " + c.description + ": input/output error");
  open = true;
}

// While framed is set, bytes are held back until flush moves them to sent. onSend runs last, so a
// hook that throws does so with the bytes already stored.
void FakeLine::send(std::string_view bytes) {
  EXPECT_TRUE(open) << "sent on a closed line: " << bytes;
  (framed ? held : sent) += bytes;
  if (onSend) onSend(*this);
}

void FakeLine::flush() {
  // Returns early so that onFlush runs only when something was really released.
  if (held.empty()) return;
  sent += held;
  held.clear();
  if (onFlush) onFlush(*this);
}

// Gives at most n bytes and removes them from incoming; with fewer waiting it returns those, or an
// empty string.
std::string FakeLine::receive(int n) {
  std::string out = incoming.substr(0, static_cast<std::size_t>(n));
  incoming.erase(0, out.size());
  return out;
}

void FakeLine::keepDtrUp() {
  if (!open) return;
  ++dtrRaises;
  dtrRaisedBeforeClose = true;
}

// Closing twice counts once. open is cleared before failClose throws, so the line is closed even
// when closing reports a failure.
void FakeLine::closeLine() {
  flush();  // what was held is drained
  const bool wasOpen = open;
  if (open) ++closes;
  open = false;
  if (wasOpen && failClose) throw PlatformFailure("cannot send on the line: broken");
}

ClockReading FakeClock::now() {
  ++reads;
  // The wall step is added only here and leaves ms alone; the remainder by 86400 wraps the time at
  // midnight.
  const std::int64_t sec = (ms + wallStepMs) / 1000 % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(sec / 3600),
                static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
  return ClockReading{text};
}

void FakeClock::set(int hours, int minutes, int seconds, std::int64_t dayNumber) {
  ms = (dayNumber * 86400 + hours * 3600 + minutes * 60 + seconds) * 1000LL;
  wallStepMs = 0;
}

// Moves the clock instead of sleeping, by longestMs at most, then lets onWait add input as if it
// had come meanwhile.
void FakeWaiter::waitForInput(int maxMs, bool line) {
  ++waits;
  if (!line) ++keyOnlyWaits;
  clock_.ms += std::min(maxMs, longestMs);
  if (onWait) onWait();
}

std::optional<KeyPress> FakeKeys::readKey() {
  ++reads;
  if (keys.empty()) return std::nullopt;
  KeyPress k = std::move(keys.front());
  keys.pop_front();
  return k;
}

void FakeKeys::type(std::string_view text) {
  for (char c : text) keys.push_back(KeyPress{std::string(1, c), 0});
}

// A draw left over means that the code took fewer random numbers than the test planned, so it
// fails the test.
ScriptedRandom::~ScriptedRandom() {
  EXPECT_TRUE(draws.empty()) << draws.size() << " scripted draws left unused after " << drawn;
}

float ScriptedRandom::draw() {
  if (draws.empty()) {
    ADD_FAILURE() << "random source ran dry after " << drawn << " draws";
    // There is no sensible value to return, so the throw stops the code under test as well.
    throw std::logic_error("random source ran dry");
  }
  ++drawn;
  float v = draws.front();
  draws.pop_front();
  return v;
}

std::vector<std::string> FakeFiles::readLines(const std::string& path, std::size_t maxLines) {
  opened.push_back(path);
  auto it = files.find(path);
  if (it == files.end()) throw PlatformFailure("no file " + path);
  // The real reader's bounds: a line of more than kMaxLineBytes (a CR before its LF aside), or
  // more than kMaxFileBytes taken before the lines wanted are in, fails.
  constexpr std::size_t kLongest = PosixTextFiles::kMaxLineBytes;
  std::vector<std::string> lines;
  const std::string& text = it->second;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < maxLines) {
    std::size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t taken = (end == std::string::npos ? text.size() : end + 1);
    // The extra byte allows for a CR that is cut off just below.
    if (line.size() > kLongest + 1 || taken > PosixTextFiles::kMaxFileBytes) {
      throw PlatformFailure("too long: " + path);
    }
    // A CR is dropped only before an LF; on a last line without one it stays part of the text.
    if (!line.empty() && line.back() == '\r' && end != std::string::npos) line.pop_back();
    if (line.size() > kLongest) throw PlatformFailure("line too long: " + path);
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void FakeFiles::replaceFile(const std::string& path, std::string_view bytes) {
  if (refused.count(path) != 0) throw PlatformFailure("cannot write " + path + ": refused");
  // Goes to written, not to files, so a later readLines does not see it.
  written[path] = std::string(bytes);
}

// A listing set by the test wins. Otherwise names come from the stored paths: "/n/a/b" makes "/n"
// list "a", once and in sorted order. A path with nothing below it gives no value unless it is in
// directories, which makes it an empty list.
std::optional<std::vector<std::string>> FakeFiles::listDirectory(const std::string& path) {
  if (auto listed = listings.find(path); listed != listings.end()) return listed->second;
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  std::set<std::string> names;
  for (const auto& [file, bytes] : files) {
    if (file.size() > prefix.size() && file.starts_with(prefix)) {
      const std::string rest = file.substr(prefix.size());
      names.insert(rest.substr(0, rest.find('/')));
    }
  }
  if (names.empty() && directories.count(path) == 0) return std::nullopt;
  return std::vector<std::string>(names.begin(), names.end());
}

FakePlatform::FakePlatform(Random* generator)
    : platform{console,
               keyboard,
               line,
               clock,
               waiter,
               signals,
               generator != nullptr ? *generator : random,
               shell,
               files,
               log} {
  // Starts at noon exactly, where minutes times seconds is 0.
  clock.set(12, 0, 0);
}

LineChoice serialChoice() {
  LineChoice choice;
  choice.kind = LineChoice::Kind::Serial;
  choice.description = "COM2:2400,N,8,1,CS,DS,CD";
  choice.serial = {"/dev/ttyS1", 2400, 'N', 8, 1};
  return choice;
}

// Only DoorExit is caught. The status returned after a missing exit just completes the function,
// as the test has already failed.
ExitStatus expectExit(const std::function<void()>& f) {
  try {
    f();
  } catch (const DoorExit& e) {
    return e.status;
  }
  ADD_FAILURE() << "expected the door to exit";
  return ExitStatus::Normal;
}

}  // namespace zeltar::testing
