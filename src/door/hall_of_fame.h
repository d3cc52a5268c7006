// The hall of fame as text: what a caller sees after a game, and the bulletins and listing the
// sysop gets. Pure: the hall is read elsewhere (score_store.h). Names and words come from drop
// files and from the file, so every character is checked on the way out: no control byte and
// no escape sequence ever reaches a screen or a bulletin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/score_store.h"

namespace zeltar {

// A line of the hall and the part it plays, which picks its colour.
struct HallLine {
  enum class Kind { Title, Heading, Row, Own, Note, Empty };
  Kind kind = Kind::Row;
  std::string text;  // UTF-8, every character printable
};

// CP437 text from a drop file or the game as UTF-8 for the file; controls (0x00-0x1F, 0x7F)
// become "?".
std::string utf8FromCp437(std::string_view cp437);

// UTF-8 text from the file for a CP437 screen: characters CP437 lacks, controls (also those
// CP437 draws as glyphs) and broken sequences become "?".
std::string cp437FromUtf8(std::string_view utf8);
// The same for a 7-bit ASCII bulletin: everything outside 0x20-0x7E becomes "?".
std::string asciiFromUtf8(std::string_view utf8);
// Valid UTF-8 without a control character (C0, DEL, C1): others become "?".
std::string printableUtf8(std::string_view utf8);

// What the caller is shown after a game: the best ten with the caller's own best marked and
// its rank, or that the caller has no victory yet. firstName addresses the caller.
std::vector<HallLine> callerHall(const HallOfFame& hall, std::string_view firstName);

// The sysop's listing and the bulletins: the hall of fame, then the last games.
std::vector<HallLine> bulletinHall(const HallOfFame& hall);

enum class HallEncoding {
  Utf8,       // plain UTF-8 text, LF line ends
  Cp437Ansi,  // CP437 with ANSI colour, CR LF line ends (a BBS's .ans bulletin)
  Ascii,      // 7-bit ASCII, CR LF line ends (a BBS's .asc bulletin)
};

std::string renderHall(const std::vector<HallLine>& lines, HallEncoding encoding);

}  // namespace zeltar
