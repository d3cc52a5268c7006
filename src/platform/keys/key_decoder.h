// Turns the bytes a terminal sends for keys into keys as a PC keyboard gives them. Pure: no
// I/O and no clock of its own; the caller says when each byte arrived.
//
// Keys without a character come as {'\0', scan code}, with the shift state the sequence tells
// (Shift 3, Ctrl 4, Alt 8). ESC + a lower-case letter is Alt + that letter (ESC d is Alt-D,
// shift 8); ESC + a capital is Alt+Shift (ESC D is shift 11). CR is 13, DEL is backspace 8,
// NUL is Ctrl-@ {'\0', 3}. UTF-8 characters become their CP437 byte, or nothing. Unknown or
// broken sequences are dropped whole and never come out as separate keys.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys/keyboard.h"

namespace zeltar {

class KeyDecoder {
 public:
  static constexpr int kDefaultEscTimeoutMs = 50;
  // Longest escape sequence kept; a longer one is still swallowed up to its final byte.
  static constexpr std::size_t kMaxSequence = 32;

  // escTimeoutMs: how long after the last byte a pending ESC is taken as the Esc key.
  explicit KeyDecoder(int escTimeoutMs = kDefaultEscTimeoutMs);

  // Decodes bytes that arrived at nowMs. A pending ESC or partial sequence whose timeout has
  // already passed at nowMs is settled first, as flush(nowMs) would.
  void feed(std::string_view bytes, std::int64_t nowMs);
  // Settles a pending ESC or partial sequence once escTimeoutMs have passed since its last
  // byte: a lone ESC becomes key 27, ESC O becomes Alt+Shift+O, anything else is dropped.
  void flush(std::int64_t nowMs);
  // When flush() must next be called to settle pending bytes; nullopt when nothing pends.
  std::optional<std::int64_t> deadline() const;

  // The next decoded key, oldest first.
  std::optional<KeyPress> next();
  bool hasKey() const { return !keys_.empty(); }

 private:
  enum class State { Ground, Esc, Csi, CsiLinux, Ss3, Utf8 };

  void step(std::uint8_t byte);
  void settle();
  void startUtf8(char32_t leadBits, int continuations);
  void finishSequence();
  void emit(std::string chars, std::uint8_t shift);
  void emitScan(std::uint8_t scan, std::uint8_t shift);
  void reset();

  int escTimeoutMs_;
  State state_ = State::Ground;
  std::string seq_;  // bytes after ESC, up to kMaxSequence
  bool overflow_ = false;
  char32_t codePoint_ = 0;
  int utf8Need_ = 0;
  int utf8Len_ = 0;
  std::int64_t lastByteMs_ = 0;
  std::deque<KeyPress> keys_;
};

}  // namespace zeltar
