// The IBM PC character set (code page 437) as a UTF-8 terminal shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeltar {

// The character shown for a CP437 byte: the PC's glyph for every byte, the control range
// included (0x01 is a smiling face, 0x7F a house). 0x00 and 0xFF (no-break space) show as a
// plain blank. Never a control character and never in U+0080..U+009F, so the result is safe
// to send to any terminal.
char32_t cp437CodePoint(std::uint8_t byte);
// The same character in UTF-8 (one to three bytes).
std::string_view cp437Glyph(std::uint8_t byte);

// CP437 text in UTF-8: ASCII as it is, every other byte as its glyph.
std::string cp437ToUtf8(std::string_view text);

// The same character for a terminal that shows no UTF-8: one printable ASCII character, the
// byte itself from 0x20 to 0x7E, else the nearest look-alike (a box's lines as + - | =).
std::string_view cp437Ascii(std::uint8_t byte);

// The CP437 byte for a character typed at a UTF-8 terminal: ASCII (controls included) as
// itself, the PC's glyphs as their bytes, and a few look-alikes (no-break space, Greek beta,
// mu and omega). Nothing for a character that CP437 does not have.
std::optional<std::uint8_t> cp437FromCodePoint(char32_t cp);

}  // namespace zeltar
