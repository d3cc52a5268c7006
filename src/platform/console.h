// The PC's 80x25 text screen, modelled in memory. Every operation acts on the model; a view
// (ConsoleView) mirrors the model to a real terminal after each operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeltar {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
// Background 15 is the light background of the status bars.
inline constexpr int kLightBackground = 15;

struct Cell {
  std::uint8_t ch = ' ';  // a CP437 byte
  std::uint8_t fg = 7;    // 0..15
  std::uint8_t bg = 0;    // 0..7, or kLightBackground
  bool operator==(const Cell&) const = default;
};

class Console;

// Told after each console operation so it can bring a terminal up to date.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  virtual void refresh(Console& console) = 0;
};

class Console {
 public:
  Console();

  void setView(ConsoleView* view) { view_ = view; }

  // Blanks the rows of the scroll region in the current colour; cursor to its top-left cell.
  void clearScreen();
  // Only rows top..bottom scroll and are cleared; the cursor goes to (top, 1).
  // Throws PlatformFailure for rows outside 1..25 or top > bottom.
  void setScrollRegion(int top, int bottom);
  // Any argument left out keeps its value. Throws PlatformFailure outside the screen.
  void locate(std::optional<int> row, std::optional<int> col,
              std::optional<bool> cursorVisible = std::nullopt);
  // Foreground 0..15 on background 0..7 or 15. Throws PlatformFailure otherwise.
  void setColor(int foreground, int background);
  // Writes at the cursor in the current colours. Bytes 7 (bell), 12 (clear the scroll region,
  // cursor home), 13 (column 1 of the next row) and 29 (one column left) act as controls;
  // every other byte is a glyph. With newline the cursor goes to column 1 of the next row,
  // scrolling the region at its bottom.
  void print(std::string_view text, bool newline);
  // Moves right to column col of this row; when the cursor is already past it, to column col
  // of the next row. Columns beyond 80 are taken as 80.
  void tab(int col);

  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  int scrollTop() const { return top_; }
  int scrollBottom() const { return bottom_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  // Model inspection (1-based).
  const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  // The CP437 bytes of a row, trailing blanks kept.
  std::string rowText(int row) const;

  // Events for the view: bells rung and region scrolls done since the view last took them.
  struct Scroll {
    int top;
    int bottom;
  };
  int takeBells();
  std::optional<Scroll> takeScroll();  // oldest first
  bool hasPendingScrolls() const { return scrollCount_ > 0; }

 private:
  void put(std::uint8_t ch);
  void lineFeed();
  void scrollRegionUp();
  void notify();

  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  bool wrapPending_ = false;  // a glyph was written in column 80; the next one wraps first
  bool cursorVisible_ = true;
  int top_ = 1;
  int bottom_ = kScreenRows;
  int fg_ = 7;
  int bg_ = 0;
  int bells_ = 0;
  // Scrolls not yet taken by the view, as a small ring; a burst beyond its size is merged by
  // the view as a full redraw of the region.
  static constexpr int kScrollRing = 64;
  std::array<Scroll, kScrollRing> scrolls_{};
  int scrollHead_ = 0;
  int scrollCount_ = 0;
  bool scrollOverflow_ = false;
  ConsoleView* view_ = nullptr;

 public:
  // True once more scrolls happened than the ring holds; cleared when taken.
  bool takeScrollOverflow() {
    bool o = scrollOverflow_;
    scrollOverflow_ = false;
    return o;
  }
};

}  // namespace zeltar
