// The PC's 80x25 text screen, modelled in memory. Every operation acts on the model; a view
// (ConsoleView) mirrors the model to a real terminal once per step, when present() is called.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/failure.h"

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

// Brings a terminal up to the console model when the console presents a frame.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  virtual void refresh(Console& console) = 0;
  // True when the terminal must be redrawn though the model has not changed (it was written
  // over, or lost output).
  virtual bool stale() const { return false; }
  // Told which console it now shows (null when none), so it can present before it lets go.
  virtual void attach(Console* /*console*/) {}
};

// A glyph written in column 80 leaves the cursor there with a wrap pending: the next glyph
// goes to column 1 of the next row, so that writing the last cell of the screen never scrolls.
// While a wrap is pending the cursor counts as just past column 80 (cursorCol still reports
// 80): a newline or byte 13 moves one row only, byte 29 cancels the wrap, and any tab goes to
// the next row.
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The view that present() refreshes. Bells and scrolls from before it was set are dropped.
  // Null detaches.
  void setView(ConsoleView* view);
  // Ends a frame: refreshes the view once if anything it shows changed since the last
  // present (or the view is stale); otherwise does nothing. Call it where the program is
  // about to wait, sleep or exit, so the terminal gets one write per step.
  void present();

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
  // cursor home), 13 (column 1 of the next row) and 29 (one column left, none from column 1)
  // act as controls; every other byte is a glyph. With newline the cursor goes to column 1 of
  // the next row. Moving down from the region's bottom row scrolls the region; from a row
  // below the region the cursor moves down without scrolling, and on row 25 it stays.
  void print(std::string_view text, bool newline);
  // Moves right to column col of this row; when the cursor is already past it, to column col
  // of the next row (scrolling as a newline does). Writes nothing. Columns beyond 80 are taken
  // as 80; a column below 1 throws PlatformFailure.
  void tab(int col);

  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  int scrollTop() const { return top_; }
  int scrollBottom() const { return bottom_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  // Model inspection (1-based). Throw PlatformFailure outside the screen.
  const Cell& cell(int row, int col) const;
  // The CP437 bytes of a row, trailing blanks kept.
  std::string rowText(int row) const;

  // Events for the view, each taken once, gathered since the last take. A run is count
  // scrolls by one row of rows top..bottom, back to back (count stops at 25: the whole region
  // is new by then); runs are oldest first. When more runs pile up than are kept, the frame
  // keeps none and the view draws the changed cells instead. A clear of the region drops the
  // runs inside it, and rows cleared this frame scroll without a run: what they move is only
  // what the frame drew, which the view draws anyway.
  struct Scroll {
    int top;
    int bottom;
    int count;
    bool operator==(const Scroll&) const = default;
  };
  int takeBells();
  std::vector<Scroll> takeScrolls();
  // The rows whose cells changed since the last take, bit r - 1 for row r.
  std::uint32_t takeChangedRows();
  // What the next takes would give, without taking it.
  int pendingBells() const { return bells_; }
  const std::vector<Scroll>& pendingScrolls() const { return scrolls_; }
  // A frame's events as a whole, so that several views can each take the same frame: one is
  // handed to each view in turn, put back before the next takes it.
  struct FrameEvents {
    int bells = 0;
    std::vector<Scroll> scrolls;
    std::uint32_t changedRows = 0;
  };
  FrameEvents pendingFrame() const { return {bells_, scrolls_, changedRows_}; }
  void putBackFrame(const FrameEvents& frame);

 private:
  void put(std::uint8_t ch);
  void nextLine();
  void lineFeed();
  void scrollRegionUp();
  void clearRegion();

  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  bool wrapPending_ = false;
  bool cursorVisible_ = true;
  int top_ = 1;
  int bottom_ = kScreenRows;
  int fg_ = 7;
  int bg_ = 0;
  int bells_ = 0;
  // A frame's runs: a run ends only when the region changes between two scrolls, which the
  // door does a few times a step. Past the limit replaying them would cost more than drawing.
  static constexpr std::size_t kMaxScrollRuns = 64;
  std::vector<Scroll> scrolls_;
  bool scrollsDropped_ = false;    // the limit was passed: nothing more is gathered this frame
  std::uint32_t clearedRows_ = 0;  // rows of a region cleared whole since the scrolls were taken
  bool changed_ = true;            // something the view shows changed since the last present
  static constexpr std::uint32_t kAllRows = (1U << kScreenRows) - 1;
  std::uint32_t changedRows_ = kAllRows;
  ConsoleView* view_ = nullptr;
};

}  // namespace zeltar
