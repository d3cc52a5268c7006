/*
 * Turns the hall's records into lines of text and renders those lines in one of three encodings.
 * callerHall and bulletinHall build UTF-8 HallLines with columns measured in characters, and
 * renderHall converts them and adds line ends and, for ANSI, colours. The conversions out of UTF-8
 * share decode, which splits the text into code points and marks broken bytes, so a replaced
 * character takes one place and the columns stay aligned. No state is kept between calls.
 */
#include "door/hall_of_fame.h"

#include <cstdio>

#include "platform/common/cp437.h"

namespace zeltar {

namespace {

constexpr char32_t kBroken = 0xFFFD;
constexpr std::size_t kNameWidth = 24;
constexpr std::size_t kListNameWidth = 16;
constexpr std::size_t kOutcomeWidth = 20;

// The characters of UTF-8 text; a broken sequence is one kBroken.
std::u32string decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four. A
    // stray continuation byte, or one from F8 up, gets 0 and counts as broken.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    // Tested before the loop reads ahead, so a sequence cut off by the end of the text is not read
    // past it.
    bool good = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
    for (int k = 1; good && k < length; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      good = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are broken too.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // A length of 0 has already cleared good, so kLeast is indexed with 1 to 4 only. C0 80 decodes
    // to 0, below the 0x80 that two bytes must reach, and is refused.
    if (good && (cp < kLeast[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) {
      good = false;
    }
    out += good ? cp : kBroken;
    // After a failure only one byte is skipped, so a good character right behind it is kept: E2 82
    // 41 gives kBroken, kBroken and "A".
    i += good ? static_cast<std::size_t>(length) : 1;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool printable(char32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) && cp != kBroken;
}

// The text cut or padded to width characters, on the left or the right.
std::string column(std::string_view utf8, std::size_t width, bool right = false) {
  // Controls and broken bytes become "?" before the count, so each takes one place and the cut
  // falls between characters, not inside a UTF-8 sequence. Once cut, the subtraction for the
  // padding cannot wrap.
  std::u32string chars = decode(printableUtf8(utf8));
  if (chars.size() > width) chars.resize(width);
  std::string text;
  for (char32_t cp : chars) appendUtf8(text, cp);
  const std::string pad(width - chars.size(), ' ');
  return right ? pad + text : text + pad;
}

// A number is never cut: a wider one pushes the line out.
std::string number(int value, std::size_t width) {
  const std::string digits = std::to_string(value);
  // Compared first because the sizes are unsigned and the subtraction would wrap: 12345 in width 4
  // goes out as five digits, 42 gets two leading spaces.
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

// "2026-12-24" of "2026-12-24T12:05:09Z".
std::string dateOf(const std::string& endedAt) {
  return endedAt.substr(0, 10);
}

}  // namespace

std::string utf8FromCp437(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else {
      out += cp437Glyph(b);
    }
  }
  return out;
}

std::string cp437FromUtf8(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode(utf8)) {
    const std::optional<std::uint8_t> b = cp == kBroken ? std::nullopt : cp437FromCodePoint(cp);
    // A character can map to a byte that CP437 draws as a glyph but a terminal obeys as a control,
    // so the byte is tested after the mapping.
    out += b && *b >= 0x20 && *b != 0x7F ? static_cast<char>(*b) : '?';
  }
  return out;
}

std::string asciiFromUtf8(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode(utf8)) out += cp >= 0x20 && cp < 0x7F ? static_cast<char>(cp) : '?';
  return out;
}

std::string printableUtf8(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode(utf8)) appendUtf8(out, printable(cp) ? cp : U'?');
  return out;
}

std::vector<HallLine> callerHall(const HallOfFame& hall, std::string_view firstName) {
  using K = HallLine::Kind;
  std::vector<HallLine> lines;
  if (!hall.top.empty()) {
    lines.push_back({K::Title, "HALL OF FAME: THE FEWEST ORDERS TO SINK A WHOLE FLEET"});
    lines.push_back(
        {K::Heading, "RANK  " + column("PLAYER", kNameWidth) + "  ORDERS  FLEET  DATE"});
    for (const HallRow& row : hall.top) {
      const bool own = hall.own && hall.own->player == row.player;
      lines.push_back(
          {own ? K::Own : K::Row, number(row.rank, 3) + ".  " + column(row.name, kNameWidth) +
                                      "  " + number(row.orders, 6) + "  " + number(row.fleet, 5) +
                                      "  " + dateOf(row.endedAt) + (own ? "  <- YOU" : "")});
    }
  }
  const std::string name = printableUtf8(firstName);
  // A rank within the list adds no line here, as the table carries the mark: with ten rows, rank 7
  // adds nothing, while rank 14 adds the caller's best below them.
  if (!hall.own) {
    lines.push_back({K::Note, "NO VICTORY OF YOURS IS IN THE HALL OF FAME YET, " + name + "."});
  } else if (static_cast<std::size_t>(hall.own->rank) > hall.top.size()) {
    const HallRow& own = *hall.own;
    lines.push_back({K::Own, "YOUR BEST, " + name + ": RANK " + std::to_string(own.rank) + ", " +
                                 std::to_string(own.orders) + " ORDERS AGAINST " +
                                 std::to_string(own.fleet) + " SHIPS ON " + dateOf(own.endedAt) +
                                 "."});
  }
  return lines;
}

std::vector<HallLine> bulletinHall(const HallOfFame& hall) {
  using K = HallLine::Kind;
  std::vector<HallLine> lines;
  lines.push_back({K::Title, "ZELTAR - HALL OF FAME: the fewest orders to sink a whole fleet"});
  lines.push_back({K::Empty, ""});
  lines.push_back({K::Heading, "Rank  " + column("Player", kNameWidth) + "  Orders  Fleet  Date"});
  for (const HallRow& row : hall.top) {
    lines.push_back({K::Row, number(row.rank, 4) + "  " + column(row.name, kNameWidth) + "  " +
                                 number(row.orders, 6) + "  " + number(row.fleet, 5) + "  " +
                                 dateOf(row.endedAt)});
  }
  if (hall.top.empty()) lines.push_back({K::Note, "No victories yet."});
  lines.push_back({K::Empty, ""});
  lines.push_back({K::Title, "The last games"});
  lines.push_back({K::Empty, ""});
  // The four number columns at the end include their separating space in their width: " Fleet" is
  // six wide, like number(r.fleet, 6). A row whose numbers fit is 78 characters; a changed width
  // needs the same change in this heading.
  lines.push_back({K::Heading, "Date        Node  " + column("Player", kListNameWidth) + "  " +
                                   column("Outcome", kOutcomeWidth) + " Fleet Sunk Orders Min"});
  for (const ScoreRecord& r : hall.last) {
    // A recorded node number wins over the kind of line, so "L" appears only for a local game
    // without one.
    const std::string node = r.node ? std::to_string(*r.node) : r.lineKind == "local" ? "L" : "-";
    lines.push_back({K::Row, column(dateOf(r.endedAt), 10) + " " + column(node, 5, true) + "  " +
                                 column(shownName(r), kListNameWidth) + "  " +
                                 column(r.outcome, kOutcomeWidth) + number(r.fleet, 6) +
                                 number(r.sunk, 5) + number(r.orders, 7) + number(r.minutes, 4)});
  }
  if (hall.last.empty()) lines.push_back({K::Note, "No games yet."});
  return lines;
}

std::string renderHall(const std::vector<HallLine>& lines, HallEncoding encoding) {
  std::string out;
  const char* end = encoding == HallEncoding::Utf8 ? "\n" : "\r\n";
  for (const HallLine& line : lines) {
    switch (encoding) {
      case HallEncoding::Utf8:
        out += printableUtf8(line.text);
        break;
      case HallEncoding::Ascii:
        out += asciiFromUtf8(line.text);
        break;
      case HallEncoding::Cp437Ansi: {
        const char* colour = "";
        switch (line.kind) {
          case HallLine::Kind::Title:
            colour = "\x1b[1;33m";
            break;
          case HallLine::Kind::Heading:
            colour = "\x1b[0;36m";
            break;
          case HallLine::Kind::Own:
            colour = "\x1b[1;32m";
            break;
          case HallLine::Kind::Note:
            colour = "\x1b[0;35m";
            break;
          case HallLine::Kind::Row:
          case HallLine::Kind::Empty:
            colour = "\x1b[0;37m";
            break;
        }
        out += colour;
        // The text is converted apart from the colour, so an ESC inside it becomes "?" while the
        // sequence chosen above goes out intact.
        out += cp437FromUtf8(line.text);
        break;
      }
    }
    out += end;
  }
  // Without this reset, whatever follows on the terminal would keep the last line's colour.
  if (encoding == HallEncoding::Cp437Ansi) out += "\x1b[0m";
  return out;
}

}  // namespace zeltar
