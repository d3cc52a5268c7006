#include "platform/line/utf8_codec.h"

#include <cstdint>
#include <optional>

#include "platform/common/cp437.h"

namespace zeltar {

std::string Utf8Codec::encode(std::string_view cp437) {
  return cp437ToUtf8(cp437);
}

std::string Utf8Codec::decode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto b = static_cast<std::uint8_t>(c);
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        if (--need_ == 0) finish(out);
        continue;
      }
      need_ = 0;  // cut short: the sequence is lost, this byte starts afresh
    }
    auto start = [this](char32_t bits, int continuations) {
      codePoint_ = bits;
      need_ = continuations;
      length_ = continuations + 1;
    };
    if (b < 0x80) {
      out.push_back(c);
    } else if (b >= 0xC2 && b <= 0xDF) {
      start(b & 0x1F, 1);
    } else if (b >= 0xE0 && b <= 0xEF) {
      start(b & 0x0F, 2);
    } else if (b >= 0xF0 && b <= 0xF4) {
      start(b & 0x07, 3);
    }  // else a stray continuation, or a lead UTF-8 never uses (C0, C1, F5-FF): dropped
  }
  return out;
}

void Utf8Codec::finish(std::string& out) const {
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t cp = codePoint_;
  if (cp < kMinimum[length_] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  // A glyph of the control range (a typed smiling face) must not turn into a control.
  const std::optional<std::uint8_t> b = cp437FromCodePoint(cp);
  if (b && *b >= 0x80) out.push_back(static_cast<char>(*b));
}

}  // namespace zeltar
