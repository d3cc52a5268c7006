/*
 * Checks the translation between the door's CP437 bytes and a caller's UTF-8, in both directions.
 * encode() is called without an object, while decode() keeps an unfinished sequence in its
 * Utf8Codec until later bytes complete or break it. For that reason the decoding tables are run
 * whole, split and byte by byte through expectDecoded(). The closing test joins the two directions
 * and pins down the one high byte that does not survive the round trip.
 */
#include "platform/line/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/cp437.h"
#include "support/hex_bytes.h"
#include "support/vt_screen.h"

namespace zeltar {
namespace {

using testing::hex;

// One codec sees all the chunks, so a character cut between two of them can still be completed. A
// sequence left open after the last chunk adds nothing to the result.
std::string decodeChunks(const std::vector<std::string_view>& chunks) {
  Utf8Codec codec;
  std::string out;
  for (std::string_view chunk : chunks) out += codec.decode(chunk);
  return out;
}

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// Whole, split in two at every point, and byte by byte.
void expectDecoded(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string_view in = c.in;
    EXPECT_EQ(hex(decodeChunks({in})), hex(c.out)) << c.what;
    // Splits at 0 and at the full length add an empty read, which must not disturb a pending
    // sequence.
    for (std::size_t i = 0; i <= in.size(); ++i) {
      EXPECT_EQ(hex(decodeChunks({in.substr(0, i), in.substr(i)})), hex(c.out))
          << c.what << ", split at " << i;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
    EXPECT_EQ(hex(decodeChunks(bytes)), hex(c.out)) << c.what << ", byte by byte";
  }
}

TEST(Utf8Codec, EncodeShowsGlyphsAndKeepsControls) {
  EXPECT_EQ(Utf8Codec::encode("caf\x82"), "caf\u00e9");
  EXPECT_EQ(Utf8Codec::encode("\xc9\xcd\xbb\xb3\xdb"), "╔═╗│█");
  EXPECT_EQ(Utf8Codec::encode("\xe1\xe6\xea\xfe"), "ßµΩ■");
  const std::string controls("\x1b[1;33m\r\n\a\b\f\t\0\x01\x1f\x7f", 16);
  EXPECT_EQ(hex(Utf8Codec::encode(controls)), hex(controls));
  EXPECT_EQ(Utf8Codec::encode("\xff"), " ") << "shown as a plain blank, as on the sysop's screen";
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string encoded = Utf8Codec::encode(std::string(1, static_cast<char>(b)));
    const auto decoded = testing::decodeUtf8(encoded);
    // Stops the test here, because the lines below read the first element and would have none if
    // decoding had failed.
    ASSERT_TRUE(decoded && decoded->size() == 1) << b;
    EXPECT_EQ((*decoded)[0], cp437CodePoint(static_cast<std::uint8_t>(b))) << b;
    // A terminal may act on code points 80 to 9F as controls, so no door byte may turn into one.
    EXPECT_FALSE((*decoded)[0] >= 0x80 && (*decoded)[0] <= 0x9F) << "C1 from " << b;
  }
}

TEST(Utf8Codec, TypedCharactersBecomeCp437) {
  // Several characters may share one byte: Greek beta gives E1, which encode() shows as ß. Glyphs
  // that CP437 keeps in its control range are dropped, since the left arrow, for one, sits at 1B
  // and would reach the door as ESC.
  expectDecoded({
      {"ASCII", "Fire 3", "Fire 3"},
      {"controls", std::string("\x1b[A\r\n\b\x7f\0\x03", 10),
       std::string("\x1b[A\r\n\b\x7f\0\x03", 10)},
      {"e acute, two bytes", "caf\xc3\xa9", "caf\x82"},
      {"box characters, three bytes", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", "\xc9\xcd\xbb"},
      {"shade and block", "\xe2\x96\x91\xe2\x96\x88", "\xb0\xdb"},
      {"look-alikes", "\xc2\xa0\xce\xb2\xce\xbc\xe2\x84\xa6", "\xff\xe1\xe6\xea"},
      {"four bytes: CP437 has nothing there",
       "a\xf0\x9f\x98\x80"
       "b",
       "ab"},
      {"no CP437 form",
       "\xc3\x80\xe2\x82\xac"
       "b",
       "b"},
      {"a control-range glyph never becomes a control", "\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82x",
       "x"},
      {"C1 characters dropped", "\xc2\x80\xc2\x85\xc2\x9bx", "x"},
  });
}

TEST(Utf8Codec, MalformedSequencesCostOnlyThemselves) {
  // The byte that breaks a sequence is not lost with it but looked at afresh: E2 95 followed by E2
  // 95 94 still gives C9. Overlong forms are refused, not converted: C0 AF would otherwise be a
  // second spelling of "/".
  expectDecoded({
      {"stray continuation",
       "a\x80\xbf"
       "b",
       "ab"},
      {"leads UTF-8 never uses",
       "a\xc0\xc1\xf5\xf8\xfe\xff"
       "b",
       "ab"},
      {"Latin-1 byte", "caf\xe9!", "caf!"},
      {"cut short by ASCII", "\xc3x\xe2\x95y\xf0\x9f\x98z", "xyz"},
      {"cut short by a new lead", "\xe2\x95\xe2\x95\x94", "\xc9"},
      {"cut short by a control", "\xc3\r", "\r"},
      {"overlong two bytes", "\xc0\xafx\xc1\xbfy", "xy"},
      {"overlong three bytes", "\xe0\x80\xafx\xe0\x83\xa9y", "xy"},
      {"overlong four bytes", "\xf0\x80\x80\xafx\xf0\x8f\xbf\xbfy", "xy"},
      {"surrogates", "\xed\xa0\x80x\xed\xbf\xbfy", "xy"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80x", "x"},
      {"too many continuations", "\xc3\xa9\xa9x", "\x82x"},
      {"a good character right after a bad one", "\xe0\x80\xc3\xa9\xed\xa0\xe2\x95\x94",
       "\x82\xc9"},
  });
}

TEST(Utf8Codec, SequenceCompletedByTheNextRead) {
  Utf8Codec codec;
  EXPECT_EQ(codec.decode("a\xe2"), "a");
  // Two bytes of three are now held; the 94 in the next read completes U+2554, which is C9.
  EXPECT_EQ(codec.decode("\x95"), "");
  EXPECT_EQ(hex(codec.decode("\x94"
                             "b")),
            hex("\xc9"
                "b"));
}

// Encoding then decoding gives each byte back, save 0xFF: its glyph is the blank of 0x20, and a
// typed no-break space is what gives 0xFF.
TEST(Utf8Codec, EveryHighByteComesBack) {
  // Stops short of FF, which is checked on its own below.
  for (int b = 0x80; b < 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    Utf8Codec codec;
    EXPECT_EQ(hex(codec.decode(Utf8Codec::encode(byte))), hex(byte)) << b;
  }
  Utf8Codec codec;
  EXPECT_EQ(codec.decode(Utf8Codec::encode("\xff")), " ");
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  // The same codec is used again, so this also shows that nothing was left pending by the read
  // before.
  EXPECT_EQ(hex(codec.decode(Utf8Codec::encode(ascii))), hex(ascii));
}

}  // namespace
}  // namespace zeltar
