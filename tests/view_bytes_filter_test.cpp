/*
 * Checks which bytes a ViewBytesFilter lets through to a terminal. One table pairs input with
 * expected output: the first rows must come out unchanged, and the later ones lose their unwanted
 * sequences while the text around them stays. The second test cuts one mixed input into three
 * reads, because the filter has to hold an unfinished sequence until it can be judged. Its output
 * is appended to the caller's string, so the pieces add up to what a single read gives.
 */
#include "platform/monitor/view_bytes_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace zeltar {
namespace {

std::string filtered(std::string_view in) {
  ViewBytesFilter f;
  std::string out;
  f.filter(in, out);
  return out;
}

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// What the view writes passes unchanged; anything that could retitle, reprogram or query the
// terminal goes, whole, with what the door sends after it kept.
TEST(ViewBytesFilter, PassesTheViewsBytesAndDropsEverythingElse) {
  // Private modes pass by number: ?7 and ?25 are kept, ?1 and ?1000 are not. An ESC inside a
  // string ends the string and starts a sequence judged on its own, so the colour change after a
  // cut title survives. A C1 introducer, raw or as C2 9B, is removed alone; the "6n" behind it is
  // then plain text and stays.
  const Case cases[] = {
      {"text and line controls", "ab c\r\n\b\a~", "ab c\r\n\b\a~"},
      {"the view's take-over and hand-back", "\x1b[0m\x1b[r\x1b[?7l\x1b[2J\x1b[?7h\x1b[?25h",
       "\x1b[0m\x1b[r\x1b[?7l\x1b[2J\x1b[?7h\x1b[?25h"},
      {"moves, colours, erases, region",
       "\x1b[H\x1b[24;1H\x1b[;5H\x1b[3A\x1b[B\x1b[12C\x1b[D\x1b[7d\x1b[40G\x1b[1;37;44m\x1b[K"
       "\x1b[2K\x1b[J\x1b[5X\x1b[1;23r",
       "\x1b[H\x1b[24;1H\x1b[;5H\x1b[3A\x1b[B\x1b[12C\x1b[D\x1b[7d\x1b[40G\x1b[1;37;44m\x1b[K"
       "\x1b[2K\x1b[J\x1b[5X\x1b[1;23r"},
      {"reverse index", "\x1b[1;23r\x1b[H\x1bM\x1bM\x1b[r", "\x1b[1;23r\x1b[H\x1bM\x1bM\x1b[r"},
      {"CP437 glyphs in UTF-8", "\xe2\x95\x90\xe2\x98\xba\xc2\xa0\xf0\x9f\x98\x80",
       "\xe2\x95\x90\xe2\x98\xba\xc2\xa0\xf0\x9f\x98\x80"},
      {"OSC ended by BEL", "a\x1b]0;owned\ab", "ab"},
      {"OSC 52 (clipboard) ended by ST", "a\x1b]52;c;ZWNobw==\x1b\\b", "ab"},
      {"DCS (DECRQSS)", "a\x1bP$qm\x1b\\b", "ab"},
      {"APC, PM, SOS", "a\x1b_x\x1b\\b\x1b^y\x1b\\c\x1bXz\x1b\\d", "abcd"},
      {"a string aborted by CAN",
       "a\x1b]0;x\x18"
       "b",
       "ab"},
      {"a string cut by another escape", "a\x1b]0;x\x1b[1mb", "a\x1b[1mb"},
      {"DSR and CPR requests", "a\x1b[5n\x1b[6nb", "ab"},
      {"device attributes", "a\x1b[c\x1b[>c\x1b[=c\x1b[0cb", "ab"},
      {"DECRQM and DECSCUSR (intermediates)", "a\x1b[?25$p\x1b[2 qb", "ab"},
      {"window reports and moves", "a\x1b[14t\x1b[3;0;0tb", "ab"},
      {"other private modes (mouse, alternate screen, paste)",
       "a\x1b[?1000h\x1b[?1049h\x1b[?2004h\x1b[?1hb", "ab"},
      {"ANSI modes (insert, newline)", "a\x1b[4h\x1b[20hb", "ab"},
      {"single escapes: DECID, reset, save, keypad, charset",
       "a\x1bZ\x1b"
       "c\x1b"
       "7\x1b=\x1b(0b",
       "ab"},
      {"C0 controls: ENQ (answerback), SO, VT, FF, DEL",
       "a\x05\x0e\x0b\x0c\x7f"
       "b",
       "ab"},
      {"8-bit C1: CSI, OSC, DCS raw",
       "a\x9b"
       "6n\x9d"
       "0;x\a\x90"
       "b",
       "a6n0;x\ab"},
      {"C1 in UTF-8 (C2 9B is CSI on the Linux console)",
       "a\xc2\x9b"
       "6nb",
       "a6nb"},
      {"broken UTF-8, overlong, surrogate",
       "a\xc3(\xc0\xaf\xed\xa0\x80\xe2\x82"
       "b",
       "a(b"},
      {"a CSI with colon parameters or too long",
       "a\x1b[38:2:1:2:3m\x1b[" + std::string(40, '1') + "mb", "ab"},
      {"ESC ESC [ m keeps the second", "a\x1b\x1b[1mb", "a\x1b[1mb"},
  };
  for (const Case& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.what;
}

// However the socket's reads cut the bytes, the terminal gets the same.
TEST(ViewBytesFilter, ASequenceSplitAcrossReadsIsJudgedWhole) {
  const std::string in =
      "x\x1b[1;37;44m\xe2\x95\x90\x1b]0;title\x1b\\\x1b[6n\x1b[?25l\xc2\x9b"
      "5n\x1bP$q\ay";
  const std::string whole = filtered(in);
  // Pins the uncut result to fixed text first; otherwise the loop could agree on an output that is
  // wrong everywhere.
  EXPECT_EQ(whole,
            "x\x1b[1;37;44m\xe2\x95\x90\x1b[?25l"
            "5ny");
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    // The middle read is 0, 3, 6 or more bytes long. With 3, a colour sequence such as ESC
    // [1;37;44m can be spread over all three reads; with 0, an empty read falls inside it.
    for (std::size_t cut2 = cut; cut2 <= in.size(); cut2 += 3) {
      ViewBytesFilter f;
      std::string out;
      f.filter(std::string_view(in).substr(0, cut), out);
      f.filter(std::string_view(in).substr(cut, cut2 - cut), out);
      f.filter(std::string_view(in).substr(cut2), out);
      // Ends the test at the first bad pair of cuts, as the rest would mostly repeat the same
      // failure.
      ASSERT_EQ(out, whole) << "cut at " << cut << " and " << cut2;
    }
  }
}

}  // namespace
}  // namespace zeltar
