// A small VT-like terminal for view tests. It applies what a view writes to an 80x25 grid the
// way xterm would, and records as an error anything a real terminal would act on that the view
// has no business sending: unknown sequences, stray control bytes, C1 characters, bad UTF-8.
// Erased cells are blanks in the background then selected (the default one after a reset), as
// in xterm and tmux, or in the default one always, as in GNU screen, after
// setColourErase(false); scrolled-in cells hold a marker, since terminals differ there, so a
// view that counts on their colour is caught.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen/console.h"
#include "platform/screen/terminal_writer.h"

namespace zeltar::testing {

// Decodes strict UTF-8 (no overlong forms, no surrogates); nullopt when text is not that.
std::optional<std::u32string> decodeUtf8(std::string_view text);

class VtScreen : public TerminalWriter {
 public:
  static constexpr char32_t kUnknown = U'\uFFFD';
  struct Cell {
    char32_t ch = kUnknown;
    int fg = -1;  // PC colour, or -1 for the terminal's default
    int bg = -1;
  };

  VtScreen();

  bool write(std::string_view bytes) override;

  // Fills the screen with markers and leaves odd modes behind, as a shell might.
  void scribble();
  // Whether an erase leaves the background selected (true, the default) or the default one.
  void setColourErase(bool on) { colourErase_ = on; }

  // Empty when the grid shows the model (glyph and colours of every cell, a blank's background
  // only) with the cursor in the model's place and visibility; else the first few differences.
  std::string differencesFrom(const Console& console) const;

  const Cell& cell(int row, int col) const { return grid_[row - 1][col - 1]; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool autoWrap() const { return autoWrap_; }
  bool fullRegion() const { return top_ == 1 && bottom_ == kScreenRows; }
  // The colours now selected, -1 for the default.
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  // The modes a shell expects back: auto-wrap, the whole screen scrolling, the cursor shown,
  // no colour selected.
  bool wholeScreenScrolls() const { return top_ == 1 && bottom_ == kScreenRows; }
  bool defaultColours() const { return fg_ == -1 && bg_ == -1; }
  const std::vector<std::string>& errors() const { return errors_; }
  int bells() const { return bells_; }
  int writes() const { return writes_; }
  // Everything written since the last takeOutput().
  std::string takeOutput() { return std::exchange(output_, {}); }

 private:
  void apply(std::string_view bytes);
  void sequence(bool privateMode, const std::vector<int>& params, char final);
  void glyph(char32_t cp);
  void lineFeed();
  void reverseIndex();
  void erase(int row, int fromCol, int toCol);
  void error(std::string what) { errors_.push_back(std::move(what)); }

  std::array<std::array<Cell, kScreenCols>, kScreenRows> grid_{};
  int row_ = 1;
  int col_ = 1;
  bool wrapPending_ = false;
  bool autoWrap_ = true;
  bool cursorVisible_ = true;
  bool colourErase_ = true;
  int top_ = 1;
  int bottom_ = kScreenRows;
  int fg_ = -1;
  int bg_ = -1;
  int bells_ = 0;
  int writes_ = 0;
  std::string output_;
  std::vector<std::string> errors_;
};

}  // namespace zeltar::testing
