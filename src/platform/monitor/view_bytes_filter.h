// What zeltar --watch passes from a door's socket to the sysop's terminal: only what a door's
// view sends. A process posing as a door (or a door gone wrong) must not retitle, reprogram or
// query the terminal, nor make it type an answer that would reach the door as the sysop's keys.
// Pure; a sequence may be split across calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeltar {

class ViewBytesFilter {
 public:
  // Appends to out what of bytes may reach the terminal. Text (printable ASCII and UTF-8 of
  // U+00A0 and above), CR, LF, BS and BEL pass, and the CSI sequences the view writes: cursor
  // moves (H A B C D d G), colours (m), erases (K J X), the scroll region (r), and only the
  // wrap and cursor modes (?7 and ?25, h and l), and reverse index (ESC M). Everything else is
  // dropped whole: string sequences (OSC, DCS, APC, PM, SOS) up to their end, other escapes and
  // CSI sequences (the queries DSR, DA, DECRQM and window reports among them), other controls,
  // C1 characters and broken UTF-8.
  void filter(std::string_view bytes, std::string& out);

 private:
  enum class State : std::uint8_t { Text, Utf8, Esc, EscIntermediate, Csi, String, StringEsc };
  void text(unsigned char c, std::string& out);
  void endCsi(unsigned char final, std::string& out);

  State state_ = State::Text;
  std::string seq_;  // the CSI sequence or UTF-8 character so far
  bool bad_ = false;
  int utf8Left_ = 0;
  unsigned char utf8Low_ = 0x80;  // the range the next continuation byte must fall in
  unsigned char utf8High_ = 0xBF;
};

}  // namespace zeltar
