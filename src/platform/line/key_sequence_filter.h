// The caller's arrow, function and other ANSI keys, taken whole so that none of their bytes
// reaches an answer: ESC, "[" or "O", parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F
// and one final byte 0x40-0x7E, however the reads split them. Pure: bytes and times in.
#pragma once

#include <cstdint>
#include <optional>

namespace zeltar {

class KeySequenceFilter {
 public:
  // A sequence that has not gone on this long after its last byte is given up as far as it
  // came: a lone ESC, or a key typed by hand after one.
  static constexpr std::int64_t kTimeoutMs = 50;

  // True when the byte, taken at nowMs, belongs to a sequence and is dropped; false when it is
  // the caller's own (it may end a sequence cut short, and then counts afresh).
  bool swallow(unsigned char byte, std::int64_t nowMs);
  // When the sequence under way is given up; none while there is none.
  std::optional<std::int64_t> deadline() const;
  // Gives up a sequence whose deadline has come.
  void expire(std::int64_t nowMs);

 private:
  enum class State : std::uint8_t { Ground, Escape, Parameters, Intermediates };
  State state_ = State::Ground;
  std::int64_t lastMs_ = 0;
};

}  // namespace zeltar
