// The caller's line for a caller on a UTF-8 terminal: the door's CP437 bytes go out as the
// characters they show, and what the caller types comes back as CP437 bytes. Pure: bytes in,
// bytes out, no I/O.
#pragma once

#include <string>
#include <string_view>

namespace zeltar {

class Utf8Codec {
 public:
  // Controls (0x00-0x1F, 0x7F) go out as they are, since the door drives the caller's terminal
  // with them; ASCII as itself; 0x80-0xFF as the UTF-8 of the glyph the sysop's screen shows.
  // Never a character in U+0080..U+009F.
  static std::string encode(std::string_view cp437);

  // ASCII, controls included, as itself; a character CP437 draws as its byte 0x80-0xFF; any
  // other character, and every malformed sequence, is dropped without the bytes after it. A
  // character split between reads is completed by the next one.
  std::string decode(std::string_view utf8);

 private:
  void finish(std::string& out) const;

  char32_t codePoint_ = 0;
  int need_ = 0;    // continuation bytes still to come
  int length_ = 0;  // of the sequence under way
};

}  // namespace zeltar
