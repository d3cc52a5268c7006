/*
 * Checks the conversions between text and single-precision numbers, and the rounding to whole
 * ones. Reading never fails: text without a number gives 0, and a value too large gives infinity.
 */
#include "platform/common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zeltar {
namespace {

// An exponent without digits is dropped, so 1E reads as 1, and D serves as an exponent letter like
// E. Leading blanks are skipped, but a tab is not.
TEST(TextToNumber, ReadsTheLongestNumberAtTheStart) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"", 0},       {"abc", 0},    {"  42", 42},   {"42abc", 42}, {"-3.5", -3.5F},
      {"+7", 7},     {".5", 0.5F},  {"1.5e2", 150}, {"1E", 1},     {"1e+", 1},
      {"2D3", 2000}, {"  -", 0},    {"-.", 0},      {"3.", 3},     {"1.2.3", 1.2F},
      {"\t5", 0},    {"1e-999", 0}, {"0.4", 0.4F},  {"1 2", 1},    {"4.49", 4.49F},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(textToNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(TextToNumber, TooLargeForSinglePrecisionIsInfinite) {
  EXPECT_TRUE(std::isinf(textToNumber("1e39")));
  EXPECT_TRUE(std::isinf(textToNumber("1e999")));
  EXPECT_TRUE(std::isinf(textToNumber(std::string(400, '9'))));
  // Infinity has a sign that isinf ignores, so this line and the next together prove minus
  // infinity.
  EXPECT_LT(textToNumber("-1e39"), 0.0F);
  EXPECT_TRUE(std::isinf(textToNumber("-1e39")));
}

// Negative zero counts as non-negative here and gets the blank.
TEST(NumberToText, BlankBeforeNonNegativeMinusBeforeNegative) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0, " 0"},         {-0.0F, " 0"},  {5, " 5"},         {-3, "-3"},
      {6000, " 6000"},   {0.5F, " 0.5"}, {-2.25F, "-2.25"}, {16777216, " 16777216"},
      {1e20F, " 1E+20"}, {0.1F, " 0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToText(c.value), c.text) << c.value;
  }
}

TEST(Rounding, FloorAndNearest) {
  // Cutting off the fraction would give 0 here.
  EXPECT_EQ(floorOf(-0.5F), -1);
  EXPECT_EQ(floorOf(2.999F), 2);
  EXPECT_EQ(roundToWhole(1.4F), 1);
  EXPECT_EQ(roundToWhole(1.5F), 2);
  EXPECT_EQ(roundToWhole(0.4F), 0);
  EXPECT_EQ(roundToWhole(-1.5F), -2);
  EXPECT_TRUE(std::isinf(roundToWhole(textToNumber("1e40"))));
}

// Half away from zero to the bit, sign of zero included, where adding a half and flooring is not.
TEST(Rounding, NearestAsTheLibraryRounds) {
  // Adding 0.5 to 0.49999997 gives exactly 1 in single precision, so flooring the sum would yield
  // 1 instead of 0. From 8388608 (2 to the 23rd) on, floats have no fraction left to round.
  const float cases[] = {0.49999997F, -0.49999997F,    0.5F,        -0.5F,      -0.3F,      2.5F,
                         -2.5F,       4194303.5F,      -0.0F,       8388607.0F, 8388608.0F, 1e20F,
                         -1e20F,      1.17549435e-38F, 0.99999994F, -1.0000001F};
  for (const float v : cases) {
    const float got = roundToWhole(v);
    EXPECT_EQ(got, std::round(v)) << v;
    // -0.0 equals 0.0 in the comparison above, so only the sign bit shows that -0.3 rounds to
    // -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(std::round(v))) << v;
  }
  // NaN is unequal even to itself and would fail the table's comparison.
  EXPECT_TRUE(std::isnan(roundToWhole(std::nanf(""))));
}

}  // namespace
}  // namespace zeltar
