// The local key decoder on arbitrary bytes in arbitrary reads: every key it yields is a key a PC
// keyboard can give, how the bytes are split into reads (within the Esc time-out) never changes
// the keys, and its deadline always settles what pends.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/keys/key_decoder.h"

namespace zeltar {
namespace {

constexpr int kTimeoutMs = KeyDecoder::kDefaultEscTimeoutMs;

void checkKey(const KeyPress& key) {
  if (key.chars.size() == 1) {
    const auto c = static_cast<std::uint8_t>(key.chars[0]);
    FUZZ_CHECK(c != 0 && c != 0x7F, "a character key is never NUL or DEL");
    FUZZ_CHECK(key.shift == 0, "a character key carries no shift state");
    return;
  }
  FUZZ_CHECK(key.chars.size() == 2, "a key is one character or code 0 and a scan code");
  FUZZ_CHECK(key.chars[0] == '\0', "a two-byte key starts with code 0");
  FUZZ_CHECK(key.chars[1] != '\0', "a scan code is never 0");
  FUZZ_CHECK((key.shift & ~(kShiftEither | kShiftCtrl | kShiftAlt)) == 0,
             "only Shift, Ctrl and Alt come from a terminal");
}

std::vector<KeyPress> drain(KeyDecoder& decoder) {
  std::vector<KeyPress> keys;
  while (std::optional<KeyPress> key = decoder.next()) {
    checkKey(*key);
    keys.push_back(*key);
  }
  FUZZ_CHECK(!decoder.hasKey(), "hasKey agrees with next");
  return keys;
}

// The read plan comes from the input's own bytes, read backwards, so seeds stay plain key bytes.
struct Plan {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t take() {
    const std::uint8_t b = data[size - 1 - at % size];
    ++at;
    return b;
  }
};

void checkDeadline(const KeyDecoder& decoder, std::int64_t lastByteMs) {
  if (std::optional<std::int64_t> due = decoder.deadline()) {
    FUZZ_CHECK(*due == lastByteMs + kTimeoutMs, "the deadline is the time-out after the last byte");
  }
}

}  // namespace
}  // namespace zeltar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // All at once.
  KeyDecoder whole(kTimeoutMs);
  whole.feed(bytes, 0);
  checkDeadline(whole, 0);
  whole.flush(kTimeoutMs);
  FUZZ_CHECK(!whole.deadline(), "nothing pends once the deadline has passed");
  const std::vector<KeyPress> expected = drain(whole);
  FUZZ_CHECK(expected.size() <= size, "every key takes at least one byte");

  // In reads of 1 to 8 bytes, each less than the time-out after the one before.
  {
    KeyDecoder split(kTimeoutMs);
    Plan plan{data, size};
    std::int64_t now = 0;
    std::vector<KeyPress> keys;
    for (std::size_t i = 0; i < size;) {
      const std::size_t n = std::min<std::size_t>(1 + plan.take() % 8, size - i);
      now += plan.take() % kTimeoutMs;
      split.feed(bytes.substr(i, n), now);
      checkDeadline(split, now);
      i += n;
      // Taking keys between reads must not disturb what is still pending.
      if (plan.take() % 2 == 0) {
        for (KeyPress& k : drain(split)) keys.push_back(std::move(k));
      }
    }
    split.flush(now + kTimeoutMs);
    for (KeyPress& k : drain(split)) keys.push_back(std::move(k));
    FUZZ_CHECK(keys == expected, "the keys do not depend on how the bytes were split into reads");
  }

  // With pauses past the time-out here and there, settled through deadline() as the keyboard
  // does: the keys must still be valid, and no more than the bytes.
  {
    KeyDecoder paused(kTimeoutMs);
    Plan plan{data, size};
    std::int64_t now = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < size;) {
      const std::size_t n = std::min<std::size_t>(1 + plan.take() % 4, size - i);
      paused.feed(bytes.substr(i, n), now);
      checkDeadline(paused, now);
      i += n;
      const std::uint8_t gap = plan.take();
      if (gap % 3 == 0) {
        if (std::optional<std::int64_t> due = paused.deadline()) {
          paused.flush(*due - 1);
          FUZZ_CHECK(paused.deadline() == due, "nothing settles before the deadline");
          paused.flush(*due);
          FUZZ_CHECK(!paused.deadline(), "the deadline settles everything pending");
        }
        now += kTimeoutMs + gap;
      } else {
        now += gap % kTimeoutMs;
      }
      count += drain(paused).size();
    }
    paused.flush(now + kTimeoutMs);
    count += drain(paused).size();
    FUZZ_CHECK(count <= size, "every key takes at least one byte");
  }
  return 0;
}
