// Bytes as hex, so that a failing codec test shows exactly what came out.
#pragma once

#include <string>
#include <string_view>

namespace zeltar::testing {

inline std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    out += {kDigits[b >> 4], kDigits[b & 15], ' '};
  }
  return out;
}

}  // namespace zeltar::testing
