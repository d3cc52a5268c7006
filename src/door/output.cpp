// say and sayNotice: every line the door shows goes to the local screen first, then to the
// caller, and after each line the carrier and the time limit are watched. Around them, the
// operations the game shows its text through.
#include <algorithm>
#include <functional>
#include <utility>

#include "door/door.h"

namespace zeltar {

namespace {

// The bar's few characters, compared without a call into the C library on every line.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

void Door::say() {
  // This line's own: a handler that runs at the boundary says lines of its own first.
  const std::string_view tail = std::exchange(lineTail_, {});
  serviceBoundary();
  showLine(s_.pendingText, tail);
}

bool Door::boundaryQuiet() {
  // The keyboard is asked last: it counts a boundary it lets pass without a look.
  return !p_.signals.anyRequested() && !(s_.localMode && p_.keyboard.ended()) &&
         pendingTraps_.empty() && p_.keyboard.passWithoutLook();
}

void Door::showLine(std::string_view text, std::string_view tail) {
  Console& con = p_.console;

  // Keep the minutes on the status bar current before the line is shown; before the bars are
  // drawn there is nothing to keep current. Their text changes once a minute, so it is made only
  // when the number changes.
  // One reading of the clock for the line: the minutes shown and the time checks after it.
  const float now = secondsOfDay();
  if (!s_.shownMinutes.empty()) {
    const float left = minutesLeftAt(now);
    if (left != minutesValue_) {
      minutesValue_ = left;
      minutesText_ = numberToText(left);
    }
    if (!sameText(minutesText_, s_.shownMinutes)) showMinutes(minutesText_);
  }

  const bool open = s_.sameLine;
  s_.sameLine = false;
  con.print(text, !open);
  if (remote()) {
    if (s_.conventions.promptAgain) {
      if (open) {
        extendOpenLine(s_.pendingPrefix, text);
      } else {
        forgetOpenLine();
      }
    }
    // Prefix, text, and CR LF unless the line stays open, in one write. Most lines have no
    // prefix and stay open (a map's cells): those go as they are, without a copy.
    if (open && s_.pendingPrefix.empty() && tail.empty()) {
      p_.line.send(text);
    } else {
      lineOut_.assign(s_.pendingPrefix);
      lineOut_ += text;
      lineOut_ += tail;
      if (!open) lineOut_ += "\r\n";
      p_.line.send(lineOut_);
      s_.pendingPrefix.clear();
    }
    // The boundary was served as the line began, and nothing since can have queued a key.
    if (!p_.line.carrier()) carrierLost();
  }

  checkTimeLimitAt(now);
  checkTimeWarningAt(now);
  s_.pendingText.clear();
  s_.sameLine = false;
}

void Door::showMinutes(const std::string& minutes) {
  Console& con = p_.console;
  const int row = con.cursorRow();
  const int col = con.cursorCol();
  // The figure ends by column 80: anything longer is cut there, as the row would scroll.
  const auto width = [](int from) { return static_cast<std::size_t>(kScreenCols - from + 1); };
  const int oldCol = minutesColumn(s_.shownMinutes);
  const int newCol = minutesColumn(minutes);
  con.setScrollRegion(1, 24);
  con.locate(24, oldCol, false);
  con.setColor(0, kLightBackground);
  con.print(std::string(std::clamp<std::size_t>(s_.shownMinutes.size(), 4, width(oldCol)), ' '),
            false);
  con.locate(24, newCol, false);
  con.setColor(0, kLightBackground);
  con.print(std::string_view(minutes).substr(0, width(newCol)), false);
  con.setScrollRegion(1, 23);
  con.locate(row, col, true);
  s_.shownMinutes = minutes;
  con.setColor(14, 0);
}

void Door::setPendingText(std::string_view text) {
  std::string& pending = s_.pendingText;
  // A copy into the room the last line left, as a map's cells come by the hundred; text that
  // lies in the string itself is assigned as such.
  const std::less<const char*> before;
  if (!before(text.data(), pending.data()) &&
      !before(pending.data() + pending.size(), text.data())) {
    pending.assign(text);
    return;
  }
  pending.clear();
  pending.append(text);
}

void Door::sayLine(std::string_view text) {
  setPendingText(text);
  say();
}

void Door::sayIn(Selector select, std::string_view text) {
  setPendingText(text);
  (this->*select)();
  say();
}

void Door::sayOpen(std::string_view text) {
  // A map's cells come by the hundred: where nothing can happen at the boundary, the text is
  // shown as it is, without a copy into pendingText for a handler that will not run.
  if (boundaryQuiet()) {
    const std::string_view tail = std::exchange(lineTail_, {});
    s_.sameLine = true;
    showLine(text, tail);
    return;
  }
  setPendingText(text);
  s_.sameLine = true;
  say();
}

void Door::sayOpenIn(Selector select, std::string_view text) {
  setPendingText(text);
  s_.sameLine = true;
  (this->*select)();
  say();
}

void Door::showIn(Selector select, std::string_view text) {
  setPendingText(text);
  (this->*select)();
}

void Door::sayPieces(std::span<const Piece> pieces, bool keepOpen) {
  for (const Piece& piece : pieces) showIn(piece.select, piece.text);
  s_.sameLine = keepOpen;
  say();
}

// A prompt is the line ask shows; input.cpp owns the rest.
void Door::ask(std::string_view prompt) {
  s_.pendingText = prompt;
  ask();
}

void Door::prefixBell() {
  s_.pendingPrefix = "\a";
}

void Door::sayNotice(std::string_view text) {
  p_.console.print(text, true);
  if (remote()) sendNotice(text);
}

void Door::sendNotice(std::string_view text) {
  p_.line.send(text);
  p_.line.send(s_.conventions.noticeEnd);
  if (s_.conventions.promptAgain) forgetOpenLine();
}

void Door::extendOpenLine(std::string_view prefix, std::string_view text) {
  if (!prefix.empty()) {
    openPrefixes_.emplace_back(openLine_.size(), prefix.size());
    openLine_ += prefix;
  }
  openLine_ += text;
}

void Door::forgetOpenLine() {
  openLine_.clear();
  openPrefixes_.clear();
}

void Door::promptAgain() {
  if (!promptsAgain()) return;
  std::string answer = s_.inputLine;
  p_.console.setColor(11, 0);
  p_.console.print(promptLocal_ + answer, false);
  if (!remote()) return;
  for (char& c : answer) c = echoOf(std::string_view(&c, 1))[0];
  openLine_ = promptShown_;
  openPrefixes_ = promptPrefixes_;
  p_.line.send(promptShown_ + answer);
  checkCarrier();
}

void Door::localCursorToColumn(int col) {
  p_.console.locate(p_.console.cursorRow(), col);
}

}  // namespace zeltar
