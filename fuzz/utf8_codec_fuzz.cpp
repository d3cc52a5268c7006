// The UTF-8 codec on arbitrary bytes: how they are split into reads never changes what is
// decoded, every ASCII byte typed comes through however broken the rest, what is decoded
// survives being shown and typed again, and nothing encoded is a C1 control.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/utf8_codec.h"
#include "support/vt_screen.h"

namespace {

std::string asciiOnly(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (static_cast<std::uint8_t>(c) < 0x80) out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Utf8Codec whole;
  const std::string decoded = whole.decode(bytes);
  FUZZ_CHECK(decoded.size() <= size, "no byte is made up");
  FUZZ_CHECK(asciiOnly(decoded) == asciiOnly(bytes), "a malformed sequence costs only itself");

  // In reads of 1 to 8 bytes, the plan taken from the input read backwards.
  {
    Utf8Codec split;
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < size;) {
      const auto b = static_cast<std::uint8_t>(bytes[size - 1 - at++ % size]);
      const std::size_t n = std::min<std::size_t>(1 + b % 8, size - i);
      out += split.decode(bytes.substr(i, n));
      i += n;
    }
    FUZZ_CHECK(out == decoded, "the reads do not change what is decoded");
  }

  // Shown and typed back, the decoded bytes stay as they are; 0xFF shows as the blank 0x20.
  {
    std::string expected = decoded;
    std::replace(expected.begin(), expected.end(), '\xff', ' ');
    Utf8Codec again;
    FUZZ_CHECK(again.decode(Utf8Codec::encode(decoded)) == expected, "decode undoes encode");
  }

  // The input taken as CP437: well-formed UTF-8, ASCII and controls as they were, no C1.
  {
    const std::string encoded = Utf8Codec::encode(bytes);
    const auto chars = zeltar::testing::decodeUtf8(encoded);
    FUZZ_CHECK(chars && chars->size() == size, "one character for each byte");
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      const char32_t cp = (*chars)[i];
      if (b < 0x80) {
        FUZZ_CHECK(cp == b, "ASCII and controls go out as they are");
      } else {
        FUZZ_CHECK(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F),
                   "a high byte is a printable glyph, never a control");
      }
    }
  }
  return 0;
}
