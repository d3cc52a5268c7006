#include "platform/os/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zeltar {
namespace {

std::vector<float> draws(LcgRandom& random, int n) {
  std::vector<float> values;
  for (int i = 0; i < n; ++i) values.push_back(random.draw());
  return values;
}

TEST(LcgRandom, EveryStateComesRoundOnceAndEveryDrawIsInRange) {
  LcgRandom random;
  random.seed(1234);
  float first = random.draw();
  float lowest = first;
  float highest = first;
  std::uint32_t period = 1;
  for (float d = random.draw(); d != first; d = random.draw()) {
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
    ++period;
    ASSERT_LE(period, 1U << 24);
  }
  // A draw equals its state / 2^24, so a repeat of the first draw is a repeat of the state.
  EXPECT_EQ(period, 1U << 24);
  EXPECT_EQ(lowest, 0.0F);
  EXPECT_LT(highest, 1.0F);
  EXPECT_EQ(highest, 1.0F - 1.0F / (1 << 24));
}

TEST(LcgRandom, EqualSeedsGiveEqualSequences) {
  LcgRandom a;
  LcgRandom b;
  a.seed(1110);
  b.seed(1110);
  EXPECT_EQ(draws(a, 50), draws(b, 50));
  a.seed(0.0F);
  b.seed(-0.0F);
  EXPECT_EQ(draws(a, 50), draws(b, 50));
  // Reseeding mid-sequence starts over.
  a.seed(37);
  std::vector<float> fresh = draws(a, 10);
  draws(a, 5);
  a.seed(37);
  EXPECT_EQ(draws(a, 10), fresh);
}

TEST(LcgRandom, DifferentStartTimesGiveDifferentGames) {
  // The seeds start-up uses are the whole numbers 0 to 3481.
  LcgRandom a;
  LcgRandom b;
  a.seed(1);
  b.seed(2);
  EXPECT_NE(draws(a, 5), draws(b, 5));
  a.seed(0);
  EXPECT_EQ(a.draw(), static_cast<float>(0xC39EC3) / (1 << 24));  // state 0, one step
  a.seed(3481);
  b.seed(3480);
  EXPECT_NE(draws(a, 5), draws(b, 5));
}

}  // namespace
}  // namespace zeltar
