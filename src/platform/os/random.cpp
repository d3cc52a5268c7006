/*
 * Steps a 24-bit state in 32-bit unsigned arithmetic, where overflow wraps at 2^32 and leaves the
 * low 24 bits exact.
 */
#include "platform/os/random.h"

#include <bit>

namespace zeltar {

namespace {

constexpr std::uint32_t kMultiplier = 0x43FD43FD;
constexpr std::uint32_t kIncrement = 0xC39EC3;
constexpr std::uint32_t kMask = 0xFFFFFF;

}  // namespace

void LcgRandom::seed(float value) {
  // -0 equals 0 and must seed alike.
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value == 0.0F ? 0.0F : value);
  // 1.0F has the bits 0x3F800000, which give state 0x3F8000.
  state_ = ((bits >> 8) ^ (bits & 0xFF)) & kMask;
}

float LcgRandom::draw() {
  state_ = (state_ * kMultiplier + kIncrement) & kMask;
  return static_cast<float>(state_) / static_cast<float>(1U << 24);
}

}  // namespace zeltar
