/*
 * A state machine fed one byte at a time. swallow() moves from ESC through the introducer to the
 * final byte, dropping what it consumes. State and last byte time persist between calls, so a
 * sequence may span reads.
 */
#include "platform/line/key_sequence_filter.h"

namespace zeltar {

namespace {

constexpr unsigned char kEsc = 0x1B;

bool parameter(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool intermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool finalByte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

}  // namespace

bool KeySequenceFilter::swallow(unsigned char b, std::int64_t nowMs) {
  // Must run before lastMs_ is overwritten: with ESC at 1000 and "[" at 1050, the ESC has expired
  // and "[" is the caller's own.
  expire(nowMs);
  lastMs_ = nowMs;
  switch (state_) {
    case State::Ground:
      break;
    case State::Escape:
      if (b == '[' || b == 'O') {
        state_ = State::Parameters;
        return true;
      }
      break;
    case State::Parameters:
      if (parameter(b)) return true;
      [[fallthrough]];
    case State::Intermediates:
      // A digit after an intermediate byte matches neither range, so it ends the sequence and
      // counts.
      if (intermediate(b)) {
        state_ = State::Intermediates;
        return true;
      }
      if (finalByte(b)) {
        state_ = State::Ground;
        return true;
      }
      break;
  }
  // Not part of a sequence: the one under way, if any, ends here, and this byte counts.
  state_ = b == kEsc ? State::Escape : State::Ground;
  return b == kEsc;
}

std::optional<std::int64_t> KeySequenceFilter::deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return lastMs_ + kTimeoutMs;
}

void KeySequenceFilter::expire(std::int64_t nowMs) {
  if (state_ != State::Ground && nowMs >= lastMs_ + kTimeoutMs) state_ = State::Ground;
}

}  // namespace zeltar
