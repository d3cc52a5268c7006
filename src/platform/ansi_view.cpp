#include "platform/ansi_view.h"

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace zeltar {

namespace {

// Reset attributes and scroll region, auto-wrap off, erase the screen.
constexpr std::string_view kTakeOver = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
// Reset attributes and scroll region, auto-wrap and cursor on.
constexpr std::string_view kHandBack = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";

// The PC orders its colours blue, green, red; ANSI orders them red, green, blue.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendCursorTo(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

void appendColour(std::string& out, int fg, int bg) {
  const int fgCode = fg < 8 ? 30 + kAnsiIndex[fg] : 90 + kAnsiIndex[fg - 8];
  const int bgCode = bg == kLightBackground ? 107 : 40 + kAnsiIndex[bg];
  out += "\x1b[";
  out += std::to_string(fgCode);
  out += ';';
  out += std::to_string(bgCode);
  out += 'm';
}

}  // namespace

void AnsiView::refresh(Console& console) {
  std::string out;
  const int bells = console.takeBells();
  const std::vector<Console::Scroll> scrolls = console.takeScrolls();
  if (stalled_) return;  // the whole screen goes once the terminal has room again
  if (clearDue_) {
    out += kTakeOver;
    clearDue_ = false;
    forget();
  } else if (!nothingKnown_) {
    for (const Console::Scroll& s : scrolls) replayScroll(s, out);
  }
  drawChangedCells(console, out);
  out.append(static_cast<std::size_t>(bells), '\a');
  placeCursor(console, out);
  // What the terminal did not take is lost: everything is drawn again once it has room.
  if (!out.empty() && !out_.write(out)) {
    invalidate();
    stalled_ = true;
  }
}

void AnsiView::resume(Console& console) {
  stalled_ = false;
  refresh(console);
}

void AnsiView::enter() {
  if (!out_.write(kTakeOver)) {
    invalidate();
    stalled_ = true;
    return;
  }
  clearDue_ = false;
  forget();
}

std::string AnsiView::handBack(int row) {
  std::string out(kHandBack);
  if (row >= 1 && row <= kScreenRows) {
    out += "\x1b[" + std::to_string(row) + ";1H";
  } else {
    out += "\x1b[25;1H\r\n";
  }
  return out;
}

void AnsiView::leave(int row) {
  out_.write(handBack(row));
  invalidate();
}

void AnsiView::invalidate() {
  clearDue_ = true;
  forget();
}

void AnsiView::forget() {
  for (auto& row : shown_) row.fill(Shown{});
  nothingKnown_ = true;
  cursor_.reset();
  sgr_.reset();
  cursorVisible_.reset();
}

void AnsiView::replayScroll(const Console::Scroll& scroll, std::string& out) {
  const int height = scroll.bottom - scroll.top + 1;
  // The whole region was replaced: drawing it costs the same with or without the scroll.
  if (scroll.count >= height) return;

  out += "\x1b[";
  out += std::to_string(scroll.top);
  out += ';';
  out += std::to_string(scroll.bottom);
  out += 'r';
  appendCursorTo(out, scroll.bottom, 1);
  out.append(static_cast<std::size_t>(scroll.count), '\n');
  out += "\x1b[r";

  for (int r = scroll.top; r <= scroll.bottom - scroll.count; ++r) {
    shown_[r - 1] = shown_[r - 1 + scroll.count];
  }
  // Terminals differ in the colour they give the new rows, so they count as unknown.
  for (int r = scroll.bottom - scroll.count + 1; r <= scroll.bottom; ++r) {
    shown_[r - 1].fill(Shown{});
  }
  cursor_.reset();
}

void AnsiView::drawChangedCells(const Console& console, std::string& out) {
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell& cell = console.cell(r, c);
      Shown& shown = shown_[r - 1][c - 1];
      if (shown.known && shown.cell == cell) continue;

      if (cursor_ != Position{r, c}) appendCursorTo(out, r, c);
      const std::pair<int, int> colour{cell.fg, cell.bg};
      if (sgr_ != colour) {
        appendColour(out, cell.fg, cell.bg);
        sgr_ = colour;
      }
      out += cp437Glyph(cell.ch);
      shown = Shown{cell, true};
      // Terminals disagree on where the cursor is after the last column.
      if (c < kScreenCols) {
        cursor_ = Position{r, c + 1};
      } else {
        cursor_.reset();
      }
    }
  }
  nothingKnown_ = false;
}

void AnsiView::placeCursor(const Console& console, std::string& out) {
  const Position target{console.cursorRow(), console.cursorCol()};
  if (cursor_ != target) {
    appendCursorTo(out, target.row, target.col);
    cursor_ = target;
  }
  if (cursorVisible_ != console.cursorVisible()) {
    out += console.cursorVisible() ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = console.cursorVisible();
  }
}

}  // namespace zeltar
