#include "platform/screen/console.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zeltar {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kCursorLeft = 29;

// Bell, form feed, return and cursor left: the bytes print acts on; every other is a glyph.
constexpr bool isControl(std::uint8_t byte) {
  constexpr std::uint32_t kControls =
      1U << kBell | 1U << kFormFeed | 1U << kReturn | 1U << kCursorLeft;
  return byte < 32 && ((kControls >> byte) & 1U) != 0;
}

bool validRow(int row) {
  return row >= 1 && row <= kScreenRows;
}
bool validCol(int col) {
  return col >= 1 && col <= kScreenCols;
}

// Bits top - 1 .. bottom - 1.
std::uint32_t regionRows(int top, int bottom) {
  return ((1U << bottom) - 1) & ~((1U << (top - 1)) - 1);
}

}  // namespace

Console::Console() = default;

Console::~Console() {
  if (view_ != nullptr) view_->attach(nullptr);
}

void Console::setView(ConsoleView* view) {
  if (view_ != nullptr) view_->attach(nullptr);
  view_ = view;
  if (view_ != nullptr) view_->attach(this);
  bells_ = 0;
  scrolls_.clear();
  scrollsDropped_ = false;
  changed_ = true;
  changedRows_ = kAllRows;
}

void Console::present() {
  if (view_ == nullptr || !(changed_ || view_->stale())) return;
  changed_ = false;
  view_->refresh(*this);
}

void Console::clearScreen() {
  clearRegion();
  changed_ = true;
}

void Console::setScrollRegion(int top, int bottom) {
  if (!validRow(top) || !validRow(bottom) || top > bottom) {
    throw PlatformFailure("scroll region " + std::to_string(top) + ".." + std::to_string(bottom) +
                          " is not on the screen");
  }
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  col_ = 1;
  wrapPending_ = false;
  changed_ = true;
}

void Console::locate(std::optional<int> row, std::optional<int> col,
                     std::optional<bool> cursorVisible) {
  if ((row && !validRow(*row)) || (col && !validCol(*col))) {
    throw PlatformFailure("cursor position " + std::to_string(row.value_or(row_)) + "," +
                          std::to_string(col.value_or(col_)) + " is not on the screen");
  }
  if (row) row_ = *row;
  if (col) col_ = *col;
  if (row || col) wrapPending_ = false;
  if (cursorVisible) cursorVisible_ = *cursorVisible;
  changed_ = true;
}

void Console::setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 15 ||
      !((background >= 0 && background <= 7) || background == kLightBackground)) {
    throw PlatformFailure("colour " + std::to_string(foreground) + " on " +
                          std::to_string(background) + " does not exist");
  }
  // Only what is printed afterwards changes: nothing shown does.
  fg_ = foreground;
  bg_ = background;
}

void Console::print(std::string_view text, bool newline) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  // Most text is a few glyphs that end short of column 80 (a map's cell): written at once.
  if (!wrapPending_ && size < static_cast<std::size_t>(kScreenCols - col_ + 1)) {
    std::size_t k = 0;
    while (k < size && !isControl(static_cast<std::uint8_t>(bytes[k]))) ++k;
    if (k == size) {
      const auto fg = static_cast<std::uint8_t>(fg_);
      const auto bg = static_cast<std::uint8_t>(bg_);
      Cell* cell = &cells_[row_ - 1][col_ - 1];
      for (k = 0; k < size; ++k) cell[k] = Cell{static_cast<std::uint8_t>(bytes[k]), fg, bg};
      if (size > 0) changedRows_ |= 1U << (row_ - 1);
      col_ += static_cast<int>(size);
      if (newline) nextLine();
      changed_ = true;
      return;
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (!wrapPending_ && !isControl(byte)) {
      // A run of glyphs goes onto the row at once, up to column 80 or the next control. The
      // colours and the row are read once: a store to a cell could alias the members.
      const std::size_t end = std::min(size, i + static_cast<std::size_t>(kScreenCols - col_ + 1));
      const auto fg = static_cast<std::uint8_t>(fg_);
      const auto bg = static_cast<std::uint8_t>(bg_);
      Cell* cell = &cells_[row_ - 1][col_ - 1];
      std::size_t k = i;
      do {
        *cell++ = Cell{static_cast<std::uint8_t>(bytes[k]), fg, bg};
        ++k;
      } while (k < end && !isControl(static_cast<std::uint8_t>(bytes[k])));
      changedRows_ |= 1U << (row_ - 1);
      col_ += static_cast<int>(k - i);
      if (col_ > kScreenCols) {
        col_ = kScreenCols;
        wrapPending_ = true;
      }
      i = k - 1;
      continue;
    }
    switch (byte) {
      case kBell:
        if (bells_ < std::numeric_limits<int>::max()) ++bells_;
        break;
      case kFormFeed:
        clearRegion();
        break;
      case kReturn:
        nextLine();
        break;
      case kCursorLeft:
        if (wrapPending_) {
          wrapPending_ = false;  // back onto the glyph just written in column 80
        } else if (col_ > 1) {
          --col_;
        }
        break;
      default:
        put(byte);
    }
  }
  if (newline) nextLine();
  changed_ = true;
}

void Console::tab(int col) {
  if (col < 1) throw PlatformFailure("tab to column " + std::to_string(col));
  col = std::min(col, kScreenCols);
  if (wrapPending_ || col_ > col) {
    wrapPending_ = false;
    lineFeed();
  }
  col_ = col;
  changed_ = true;
}

const Cell& Console::cell(int row, int col) const {
  if (!validRow(row) || !validCol(col)) {
    throw PlatformFailure("cell " + std::to_string(row) + "," + std::to_string(col) +
                          " is not on the screen");
  }
  return cells_[row - 1][col - 1];
}

std::string Console::rowText(int row) const {
  if (!validRow(row)) throw PlatformFailure("row " + std::to_string(row) + " is not on the screen");
  std::string text(kScreenCols, ' ');
  for (int c = 0; c < kScreenCols; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

int Console::takeBells() {
  return std::exchange(bells_, 0);
}

std::uint32_t Console::takeChangedRows() {
  return std::exchange(changedRows_, 0);
}

std::vector<Console::Scroll> Console::takeScrolls() {
  scrollsDropped_ = false;
  clearedRows_ = 0;
  return std::exchange(scrolls_, {});
}

void Console::putBackFrame(const FrameEvents& frame) {
  bells_ = frame.bells;
  scrolls_ = frame.scrolls;
  scrollsDropped_ = false;
  clearedRows_ = 0;
  changedRows_ = frame.changedRows;
}

void Console::put(std::uint8_t ch) {
  if (wrapPending_) nextLine();
  cells_[row_ - 1][col_ - 1] =
      Cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  changedRows_ |= 1U << (row_ - 1);
  if (col_ == kScreenCols) {
    wrapPending_ = true;
  } else {
    ++col_;
  }
}

void Console::nextLine() {
  col_ = 1;
  wrapPending_ = false;
  lineFeed();
}

void Console::lineFeed() {
  if (row_ == bottom_) {
    scrollRegionUp();
  } else if (row_ < kScreenRows) {
    ++row_;
  }
}

void Console::scrollRegionUp() {
  const std::uint32_t region = regionRows(top_, bottom_);
  changedRows_ |= region;
  for (int r = top_; r < bottom_; ++r) cells_[r - 1] = cells_[r];
  cells_[bottom_ - 1].fill(
      Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)});
  // Rows cleared this frame hold only what the frame drew: their scroll moves nothing the
  // terminal shows.
  if ((region & ~clearedRows_) == 0) return;

  // A run longer than the region is no cheaper to replay than a redraw, so counting stops there.
  if (!scrolls_.empty() && scrolls_.back().top == top_ && scrolls_.back().bottom == bottom_) {
    Scroll& run = scrolls_.back();
    run.count = std::min(run.count + 1, kScreenRows);
    return;
  }
  if (scrollsDropped_) return;
  if (scrolls_.size() == kMaxScrollRuns) {
    scrolls_.clear();
    scrollsDropped_ = true;
    return;
  }
  scrolls_.push_back(Scroll{top_, bottom_, 1});
}

void Console::clearRegion() {
  // What the region's scrolls moved is gone from the model, and replaying them on the terminal
  // would move only what is about to be drawn over.
  std::erase_if(scrolls_, [this](const Scroll& s) { return s.top >= top_ && s.bottom <= bottom_; });
  clearedRows_ |= regionRows(top_, bottom_);
  const Cell blank{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  // One row filled cell by cell, the others copied from it whole.
  cells_[top_ - 1].fill(blank);
  for (int r = top_ + 1; r <= bottom_; ++r) cells_[r - 1] = cells_[top_ - 1];
  changedRows_ |= regionRows(top_, bottom_);
  row_ = top_;
  col_ = 1;
  wrapPending_ = false;
}

}  // namespace zeltar
