// Mirrors the console model to an ANSI terminal that shows UTF-8. It remembers what the
// terminal shows and sends only what changed, so a keystroke costs a few bytes and a
// scrolling conversation is moved by the terminal rather than redrawn.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/terminal_writer.h"

namespace zeltar {

// Every byte it sends is either one of its own sequences (cursor position, colour, scroll
// region, erase, cursor visibility, auto-wrap, line feed, carriage return, bell) or a glyph
// from the CP437 table: nothing the program prints can reach the terminal as a control.
class AnsiView : public ConsoleView {
 public:
  explicit AnsiView(TerminalWriter& out) : out_(out) {}

  // Brings the terminal up to the model in one write: the model's region scrolls as real
  // scrolls, then the changed cells, then the bells, then the cursor. Writes nothing when
  // nothing changed. Until enter() the first refresh clears the terminal and draws every cell.
  void refresh(Console& console) override;

  // Takes the terminal over: attributes and scroll region reset, auto-wrap off (so the last
  // cell of the screen can be written without scrolling), screen cleared. The next refresh
  // draws every cell.
  void enter();
  // Hands the terminal back: attributes, scroll region, auto-wrap and cursor as a shell
  // expects, with the cursor at column 1 of row (below row 25: a fresh line at the bottom),
  // so that what the door showed last stays on the screen. The next refresh starts over as if
  // invalidate() had been called.
  void leave(int row = kScreenRows + 1);
  // The bytes leave(row) writes, for whoever must hand the terminal back without the view (a
  // signal handler, which can only write bytes prepared before).
  static std::string handBack(int row = kScreenRows + 1);
  // Forgets what the terminal shows, for when something else has written to it: the next
  // refresh clears it and draws every cell.
  void invalidate();
  // True after a write the terminal did not take whole: refreshes wait (the model changes
  // freely meanwhile) until resume(), which draws everything once the terminal has room.
  bool redrawDue() const { return stalled_; }
  void resume(Console& console);

 private:
  struct Shown {
    Cell cell;
    bool known = false;  // false where the terminal shows something the view did not draw
  };
  struct Position {
    int row;
    int col;
    bool operator==(const Position&) const = default;
  };

  void forget();
  void replayScroll(const Console::Scroll& scroll, std::string& out);
  void drawChangedCells(const Console& console, std::string& out);
  void placeCursor(const Console& console, std::string& out);

  TerminalWriter& out_;
  std::array<std::array<Shown, kScreenCols>, kScreenRows> shown_{};
  bool clearDue_ = true;
  bool stalled_ = false;
  bool nothingKnown_ = true;                // every cell of shown_ unknown: scrolls are moot
  std::optional<Position> cursor_;          // unknown after a glyph in column 80 or a scroll
  std::optional<std::pair<int, int>> sgr_;  // foreground and background now selected
  std::optional<bool> cursorVisible_;
};

}  // namespace zeltar
