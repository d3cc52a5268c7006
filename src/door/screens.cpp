// The screen layout (conversation above, two status bars below), the ANSI question, the title
// screen and the "- More -" pause.
#include <algorithm>
#include <iterator>
#include <vector>

#include "door/door.h"

namespace zeltar {

namespace {

// floor(count) blanks; a negative count (a very long name) gives none rather than failing.
std::string blanks(float count) {
  const float n = floorOf(count);
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

float half(float total, const std::string& text) {
  return (total - static_cast<float>(text.size())) * 0.5F;
}

// Row 24 as the layout draws it on a row without end (name at column 2, the title centred or
// one blank after a long name, the label at 60, the minutes at minutesColumn), cut at column 80 so
// that the bars never scroll. What a tab would push onto the next row lies under the lower bar and
// is dropped. Control bytes in the name show as blanks: they would move the cursor.
std::string upperBar(const std::string& userName, const std::string& title,
                     const std::string& label, const std::string& minutes) {
  std::string row(kScreenCols, ' ');
  int col = 1;
  bool belowTheBar = false;
  const auto print = [&](const std::string& text) {
    for (char c : text) {
      if (!belowTheBar && col <= kScreenCols) row[static_cast<std::size_t>(col - 1)] = c;
      ++col;
    }
  };
  const auto tab = [&](int to) {
    to = std::min(to, kScreenCols);  // as the console's tab has it
    if (col > to) belowTheBar = true;
    col = to;
  };

  int titleCol = static_cast<int>(floorOf(half(79, title)));
  tab(2);
  print(userName);
  if (col > titleCol) titleCol = col + 1;
  tab(titleCol);
  print(title);
  tab(60);
  print("(" + label + ")");
  tab(minutesColumn(minutes));
  const bool figureInColumn80 =
      !belowTheBar && col + static_cast<int>(minutes.size()) > kScreenCols;
  print(minutes + " ");
  // Column 80 is a blank, unless a figure of five characters or more fills it.
  if (!figureInColumn80) row[kScreenCols - 1] = ' ';
  for (char& c : row) {
    if (c == '\a' || c == '\f' || c == '\r' || c == '\x1d') c = ' ';
  }
  return row;
}

}  // namespace

void Door::clearWithStatusBars() {
  Console& con = p_.console;
  con.setScrollRegion(1, 25);
  con.clearScreen();
  // Today's clients ignore a form feed, or take it as a line feed: an ANSI caller gets the
  // clear and the cursor home after it.
  if (s_.conventions.clearWithAnsi && !s_.colorEscapes.yellow.empty()) {
    lineTail_ = "\x1b[2J\x1b[H";
  }
  sayLine("\f");
  con.setScrollRegion(1, 25);

  const std::string minutes = numberToText(minutesLeft());
  s_.shownMinutes = minutes;
  con.locate(24, 1, false);
  con.setColor(0, kLightBackground);
  con.print(
      upperBar(s_.userName, s_.doorTitle + " - " + s_.doorVersion, s_.connectionLabel, minutes),
      false);

  con.locate(25, 1);
  con.setColor(0, kLightBackground);
  con.print(std::string(79, ' '), false);
  const bool plain = s_.conventions.plainHostNames;
  con.locate(25, 2);
  con.print(plain ? "[ALT-D]=Sysop Shell" : "[ALT-D]=Drop to DOS", false);
  con.locate(25, 24);
  con.print(plain ? "[F10]=Return to BBS" : "[F10]=Return to Wildcat", false);
  con.locate(25, 49);
  con.print("[F7]=Chat On", false);
  con.locate(25, 63);
  con.print("[F2]=User's Stats ", false);
  con.setScrollRegion(1, 23);

  useYellow();
  say();
  con.locate(1, 1, true);
}

void Door::askAnsiColor() {
  if (!s_.caller.askColor) return;
  sayEmpty();
  sayEmpty();
  prefixBell();
  sayEmpty();
  ask("Want your ANSI color turned on " + s_.firstName + "  (Y/[N])? ");
  const bool yes = !s_.inputLine.empty() && s_.inputLine[0] == 'Y';
  clearWithStatusBars();
  if (yes) {
    ansiColorOn();
    sayEmpty();
    static constexpr Piece kBanner[] = {
        {"A", &Door::useGreen}, {"N", &Door::useYellow},    {"S", &Door::useRed},
        {"I", &Door::useBlue},  {" COLOR", &Door::useCyan}, {" ACTIVATED!", &Door::useGreen},
    };
    sayPieces(kBanner);
  }
  useYellow();
}

void Door::showTitleScreen() {
  for (int i = 0; i < 4; ++i) sayEmpty();
  sayIn(&Door::useMagenta, blanks(half(67, s_.bbsName)) + " < < " + s_.bbsName + " > >");
  sayEmpty();
  sayEmpty();
  sayIn(&Door::useWhite, "             [P]   [R]   [E]   [S]   [E]   [N]   [T]   [S]   [!]");
  sayEmpty();
  sayIn(&Door::useGreen, blanks(half(67, s_.doorTitle)) + " < < " + s_.doorTitle + " > >");
  sayIn(&Door::useCyan, blanks(half(67, s_.doorVersion)) + " - = " + s_.doorVersion + " = -");
  sayEmpty();
  sayIn(&Door::useRed, "            A tale of the deep, surfaced for your bulletin board");
  sayEmpty();
  sayIn(&Door::useYellow, "       ---------------------------------------------------------------");
  sayEmpty();
  sayIn(&Door::useWhite, "          Captain's orders ............. the ZELTAR crew");
  sayIn(&Door::useRed, "          Depth charges ................ the ZELTAR crew");
  sayIn(&Door::useMagenta, "          Sea monsters ................. the ZELTAR crew");
  sayIn(&Door::useGreen, "          Charts and soundings ......... the ZELTAR crew");
  sayIn(&Door::useBlue, "          Thanks to every sysop who keeps a board afloat!");
  sayEmpty();
  useYellow();
  sayEmpty();
  titlePause();
  clearWithStatusBars();
  sayEmpty();
  sayEmpty();
}

void Door::titlePause() {
  if (!s_.conventions.instructions || s_.instructions.empty()) {
    morePrompt();
    return;
  }
  static constexpr Piece kTail[] = {
      {"top ", &Door::useYellow},
      {"[", &Door::useWhite},
      {"I", &Door::useRed},
      {"]", &Door::useWhite},
      {"nstructions? ", &Door::useYellow},
  };
  for (;;) {
    sayEmpty();
    sayPause(kTail);
    ask();
    if (s_.inputLine.empty() || s_.inputLine[0] != 'I') return;
    // Each screen on a clear screen, with the plain pause between; the last one's pause is
    // the title's again.
    for (std::size_t i = 0; i < s_.instructions.size(); ++i) {
      if (i > 0) morePrompt();
      clearWithStatusBars();
      for (const std::string& line : s_.instructions[i]) {
        sayIn(!line.empty() && line[0] != ' ' ? &Door::useYellow : &Door::useCyan, line);
      }
    }
  }
}

void Door::morePrompt() {
  sayEmpty();
  static constexpr Piece kTail[] = {{"top? ", &Door::useYellow}};
  sayPause(kTail);
  ask();
}

void Door::sayPause(std::span<const Piece> tail) {
  static constexpr Piece kHead[] = {
      {"- More - ", &Door::useYellow},
      {"[", &Door::useWhite},
      {"C", &Door::useRed},
      {"]", &Door::useWhite},
      {"ontinue ", &Door::useYellow},
      {"[", &Door::useWhite},
      {"S", &Door::useRed},
      {"]", &Door::useWhite},
  };
  std::vector<Piece> pieces(std::begin(kHead), std::end(kHead));
  pieces.insert(pieces.end(), tail.begin(), tail.end());
  sayPieces(pieces, true);
}

}  // namespace zeltar
