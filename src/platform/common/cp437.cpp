#include "platform/common/cp437.h"

#include <array>
#include <string_view>

namespace zeltar {

namespace {

// Sixteen bytes a line. 0x00 and 0xFF are blanks here; ASCII runs from 0x20 to 0x7E.
constexpr std::u32string_view kCodePoints =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";
static_assert(kCodePoints.size() == 256);

struct Utf8 {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

constexpr Utf8 encode(char32_t cp) {
  Utf8 u;
  auto add = [&u](char32_t b) { u.bytes[u.size++] = static_cast<char>(b); };
  if (cp < 0x80) {
    add(cp);
  } else if (cp < 0x800) {
    add(0xC0 | (cp >> 6));
    add(0x80 | (cp & 0x3F));
  } else {
    add(0xE0 | (cp >> 12));
    add(0x80 | ((cp >> 6) & 0x3F));
    add(0x80 | (cp & 0x3F));
  }
  return u;
}

constexpr std::array<Utf8, 256> makeGlyphs() {
  std::array<Utf8, 256> glyphs{};
  for (std::size_t i = 0; i < 256; ++i) glyphs[i] = encode(kCodePoints[i]);
  return glyphs;
}

constexpr std::array<Utf8, 256> kGlyphs = makeGlyphs();

constexpr bool safeToShow(char32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) && cp < 0x10000;
}

constexpr bool allSafe() {
  for (char32_t cp : kCodePoints) {
    if (!safeToShow(cp)) return false;
  }
  return true;
}
static_assert(allSafe(), "every glyph must be printable as it stands");

// What a terminal that shows no UTF-8 gets: the nearest printable ASCII character, sixteen a
// line as above. Lines drawn in boxes become + - | and =, shades and blocks #.
constexpr std::string_view kAscii =
    " oo*****#o#mf!!*"
    "><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";
static_assert(kAscii.size() == 256);

constexpr bool allPrintableAscii() {
  for (char c : kAscii) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}
static_assert(allPrintableAscii());

struct LookAlike {
  char32_t cp;
  std::uint8_t byte;
};
constexpr LookAlike kLookAlikes[] = {
    {U'\u00A0', 0xFF},  // no-break space, shown as a blank
    {U'\u03B2', 0xE1},  // Greek small beta, drawn as the sharp s
    {U'\u03BC', 0xE6},  // Greek small mu beside the micro sign
    {U'\u2126', 0xEA},  // ohm sign beside Greek capital omega
};

}  // namespace

char32_t cp437CodePoint(std::uint8_t byte) {
  return kCodePoints[byte];
}

std::string_view cp437Glyph(std::uint8_t byte) {
  const Utf8& g = kGlyphs[byte];
  return {g.bytes.data(), g.size};
}

std::string_view cp437Ascii(std::uint8_t byte) {
  return kAscii.substr(byte, 1);
}

std::optional<std::uint8_t> cp437FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  for (const LookAlike& l : kLookAlikes) {
    if (l.cp == cp) return l.byte;
  }
  // The control-range glyphs and 0x80 onwards; 0x00 and 0xFF stand for blanks and are not found.
  for (int b = 1; b < 256; ++b) {
    if ((b < 0x20 || b >= 0x7F) && kCodePoints[b] == cp) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out += cp437Glyph(b);
    }
  }
  return out;
}

}  // namespace zeltar
