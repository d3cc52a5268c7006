// The door's random source: a 24-bit linear congruential generator.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zeltar {

// x = (x * 0x43FD43FD + 0xC39EC3) mod 2^24, and each draw is the new x / 2^24. The increment is
// odd and the multiplier is 1 mod 4, so every state comes round once in 2^24 draws, and every
// draw is exactly representable and lies in [0, 1).
//
// seed() takes the bits of the float (with -0 as 0): the top 24 bits, with the low 8 folded in
// by xor, become the state. Equal seeds give equal sequences; seed(0) gives state 0. Before
// any seed the state is 0x50000.
class LcgRandom final : public Random {
 public:
  void seed(float value) override;
  float draw() override;

 private:
  std::uint32_t state_ = 0x50000;
};

}  // namespace zeltar
