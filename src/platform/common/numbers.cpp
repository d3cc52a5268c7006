#include "platform/common/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace zeltar {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

float textToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Collect the longest well-formed number: digits, one point, digits, then an exponent only
  // when at least one digit follows it.
  std::string number;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) {
    number += text[i++];
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && isDigit(text[i])) {
      number += text[i++];
      ++digits;
    }
  }
  if (digits == 0) return 0.0F;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    std::size_t expDigits = 0;
    while (j < text.size() && isDigit(text[j])) {
      exponent += text[j++];
      ++expDigits;
    }
    if (expDigits > 0) number += exponent;
  }
  if (number.front() == '.') number.insert(number.begin(), '0');

  // strtod in the C locale the door keeps, correctly rounded as from_chars is; from_chars would
  // link the maths library, a third of a megabyte resident per process.
  errno = 0;
  double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE) {
    // Too small underflows to 0; too large reads as infinite, which every range check refuses.
    const bool tiny = number.find("e-") != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  float result = 0.0F;
  if (value > static_cast<double>(std::numeric_limits<float>::max())) {
    result = std::numeric_limits<float>::infinity();
  } else {
    result = static_cast<float>(value);
  }
  return negative ? -result : result;
}

std::string numberToText(float value) {
  if (std::isnan(value)) return " NAN";
  if (std::isinf(value)) return value > 0 ? " INF" : "-INF";
  if (value == 0.0F) return " 0";  // also for -0
  std::string sign = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  char buffer[64];
  if (magnitude == std::floor(magnitude) && magnitude < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
  } else {
    // Seven significant digits, as single precision holds, without trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.7G", magnitude);
    std::string text = buffer;
    const std::size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    const std::string exponent = e == std::string::npos ? "" : text.substr(e);
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    return sign + mantissa + exponent;
  }
  return sign + buffer;
}

float floorOf(float value) {
  return std::floor(value);
}

// Half away from zero, as std::round, without the maths library.
float roundToWhole(float value) {
  if (!(std::fabs(value) < 8388608.0F)) return value;  // whole already, infinite or NaN
  const float whole = static_cast<float>(static_cast<std::int32_t>(value));
  const float away = std::fabs(value - whole) >= 0.5F ? whole + (value < 0 ? -1.0F : 1.0F) : whole;
  return std::copysign(away, value);
}

}  // namespace zeltar
