// Conversions between numbers and text, and the roundings the door and the game use.
// Every quantity is single precision.
#pragma once

#include <string>
#include <string_view>

namespace zeltar {

// Skips leading blanks and reads the longest number at the start of the text (sign, digits,
// decimal point, exponent with E or D); the rest is ignored. A text that does not start with a
// number gives 0. A number too large for single precision gives an infinite value.
float textToNumber(std::string_view text);

// One blank before a number of 0 or more, a minus sign before a negative one, no trailing
// blank; whole numbers without a decimal point.
std::string numberToText(float value);

// The greatest whole number not above the value.
float floorOf(float value);

// The nearest whole number; halves go away from zero.
float roundToWhole(float value);

}  // namespace zeltar
