// textToNumber on arbitrary text, and numberToText of what it reads: never a NaN, blanks before
// and text after the number change nothing, and a finite number reads back from its own text
// (whole numbers exactly, others to the seven digits shown).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_check.h"
#include "platform/common/numbers.h"

namespace {

bool same(float a, float b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const float value = textToNumber(text);
  FUZZ_CHECK(!std::isnan(value), "text never reads as NaN");
  FUZZ_CHECK(same(textToNumber("  " + text), value), "leading blanks are skipped");
  // '#' can never continue a number, so it ends the text as far as the number goes.
  FUZZ_CHECK(same(textToNumber(text + "#"), value), "what follows the number is ignored");

  const std::string shown = numberToText(value);
  FUZZ_CHECK(!shown.empty() && (shown[0] == ' ' || shown[0] == '-'),
             "a number is shown after a blank or a minus sign");
  FUZZ_CHECK(shown.back() != ' ', "no trailing blank");
  FUZZ_CHECK(shown.size() <= 17, "a single-precision number takes at most 17 characters");
  if (!std::isfinite(value)) {
    FUZZ_CHECK(shown == (value > 0 ? " INF" : "-INF"), "infinite values are named");
    return 0;
  }

  const float back = textToNumber(shown);
  FUZZ_CHECK(std::isfinite(back), "a finite number reads back finite");
  if (value == std::floor(value) && std::fabs(value) < 1e15F) {
    FUZZ_CHECK(shown.find('.') == std::string::npos && shown.find('E') == std::string::npos,
               "whole numbers are shown without a point or exponent");
    FUZZ_CHECK(back == value, "whole numbers read back exactly");
  } else {
    const double error = std::fabs(static_cast<double>(back) - static_cast<double>(value));
    const double allowed = std::max(1e-6 * std::fabs(static_cast<double>(value)),
                                    static_cast<double>(std::numeric_limits<float>::denorm_min()));
    FUZZ_CHECK(error <= allowed, "a number reads back to seven significant digits");
  }
  return 0;
}
