/*
 * Checks CP437 against Unicode both ways: a byte's code point and its UTF-8 text have to name the
 * same character, and a typed character has to come back as its byte or as no byte.
 */
#include "platform/common/cp437.h"

#include <gtest/gtest.h>

#include "support/vt_screen.h"

namespace zeltar {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x0F, U'☼'}, {0x10, U'►'}, {0x1B, U'←'},
      {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x9B, U'¢'}, {0x9E, U'₧'}, {0xB3, U'│'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437CodePoint(c.byte), c.cp) << int{c.byte};
  }
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacterInUtf8) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const auto decoded = testing::decodeUtf8(cp437Glyph(byte));
    ASSERT_TRUE(decoded.has_value()) << b;
    ASSERT_EQ(decoded->size(), 1U) << b;
    const char32_t cp = (*decoded)[0];
    EXPECT_EQ(cp, cp437CodePoint(byte)) << b;
    // Control codes, DEL and 0x80 to 0x9F are ruled out because a terminal may act on them instead
    // of drawing a glyph.
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) << b;
  }
}

TEST(Cp437, TypedCharactersGoBackToTheirBytes) {
  // Byte 0 stays out since it shows as a blank, like 0x20, and a blank can go back to one byte
  // only; 255 is covered by U+00A0 below.
  for (int b = 1; b < 255; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437FromCodePoint(cp437CodePoint(byte)), byte) << b;
  }
  struct Case {
    char32_t cp;
    std::optional<std::uint8_t> byte;
  } cases[] = {
      {U'\r', 13},
      {U'\x7f', 0x7F},
      {U'\x1b', 0x1B},
      {U'\u00A0', 0xFF},
      {U'\u03B2', 0xE1},
      {U'\u03BC', 0xE6},
      {U'\u2126', 0xEA},
      {U'\u20AC', std::nullopt},
      {U'\u0085', std::nullopt},
      {U'\u4E2D', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437FromCodePoint(c.cp), c.byte) << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
}  // namespace zeltar
