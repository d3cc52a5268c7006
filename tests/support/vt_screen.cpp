/*
 * Plays a view's output into a grid of cells, a cursor, selected colours and modes, so that a test
 * can compare the result with a console model. Each write goes through apply, which splits the
 * bytes into text, controls and escape sequences and passes them on to the methods that change
 * that shared state. Rows, columns and region margins count from 1, while grid_ is indexed from 0.
 * Sequences the model does not know are recorded as errors and parsing goes on. No half-read
 * sequence is carried from one write to the next.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "platform/common/cp437.h"

namespace zeltar::testing {

namespace {

// ANSI colour order back to the PC's; the map is its own inverse.
constexpr int kPcIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string hex(unsigned value) {
  std::ostringstream s;
  s << "0x" << std::hex << value;
  return s.str();
}

}  // namespace

// The lead byte sets how many continuation bytes follow, and each adds six bits: E2 94 80 starts
// as 2, becomes 0x94, then 0x2500. One bad byte rejects the whole text; empty text gives an empty
// string, not nullopt.
std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // i + extra is the index of the last byte needed, so this keeps the loop below inside text. E2
    // 94 alone is refused, since 0 + 2 >= 2.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may carry, indexed by extra. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

VtScreen::VtScreen() = default;

bool VtScreen::write(std::string_view bytes) {
  ++writes_;
  output_ += bytes;
  apply(bytes);
  return true;
}

// The cursor's row 13 lies outside the region 5 to 9, so a view that relies on a full region, a
// known position or default colours ends up with differences.
void VtScreen::scribble() {
  for (auto& row : grid_) row.fill(Cell{U'#', 1, 2});
  row_ = 13;
  col_ = 40;
  top_ = 5;
  bottom_ = 9;
  fg_ = 3;
  bg_ = 3;
  autoWrap_ = true;
  cursorVisible_ = false;
}

void VtScreen::apply(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      // CSI sequences, complete within one write, and reverse index.
      std::size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == 'M') {
        reverseIndex();
        i = j + 1;
        continue;
      }
      if (j >= bytes.size() || bytes[j] != '[') {
        error("ESC not followed by [ at offset " + std::to_string(i));
        // Only the ESC is skipped; the bytes after it are then read as ordinary input.
        ++i;
        continue;
      }
      ++j;
      const bool privateMode = j < bytes.size() && bytes[j] == '?';
      if (privateMode) ++j;
      std::vector<int> params;
      std::string number;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          // An empty number is kept as 0 to hold its place: ESC[;5H gives {0, 5}, which the H case
          // reads as row 1, column 5.
          params.push_back(number.empty() ? 0 : std::stoi(number));
          number.clear();
        } else {
          number += bytes[j];
        }
        ++j;
      }
      // Closes the last number. ESC[5;H gives {5, 0}, while ESC[H leaves the list empty, so each
      // sequence can apply its own default.
      if (!number.empty() || !params.empty())
        params.push_back(number.empty() ? 0 : std::stoi(number));
      if (j >= bytes.size()) {
        error("sequence cut off at the end of a write");
        return;
      }
      sequence(privateMode, params, bytes[j]);
      i = j + 1;
    } else if (b == 0x07) {
      ++bells_;
      ++i;
    } else if (b == 0x0A) {
      lineFeed();
      ++i;
    } else if (b == 0x0D) {
      col_ = 1;
      wrapPending_ = false;
      ++i;
    } else if (b == 0x08) {
      if (col_ > 1) --col_;
      wrapPending_ = false;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      error("control byte " + hex(b));
      ++i;
    } else if (b < 0x80) {
      glyph(b);
      ++i;
    } else {
      // The length is only a guess from the lead byte; decodeUtf8 refuses stray continuation bytes
      // and characters cut off by the end of the write. After a refusal one byte is skipped, so
      // the leftover bytes may be reported too.
      std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      const auto decoded = decodeUtf8(bytes.substr(i, len));
      if (!decoded || decoded->size() != 1) {
        error("bad UTF-8 at offset " + std::to_string(i) + " lead " + hex(b));
        ++i;
        continue;
      }
      const char32_t cp = (*decoded)[0];
      if (cp >= 0x80 && cp <= 0x9F) error("C1 character " + hex(cp));
      glyph(cp);
      i += len;
    }
  }
}

void VtScreen::sequence(bool privateMode, const std::vector<int>& params, char final) {
  // A number left out and a number of 0 both mean the fallback.
  auto param = [&params](std::size_t k, int fallback) {
    return k < params.size() && params[k] != 0 ? params[k] : fallback;
  };
  const std::string name = std::string(privateMode ? "?" : "") + final;
  if (privateMode) {
    if (params.size() != 1 || (final != 'h' && final != 'l')) {
      error("unknown private sequence " + name);
    } else if (params[0] == 25) {
      cursorVisible_ = final == 'h';
    } else if (params[0] == 7) {
      autoWrap_ = final == 'h';
    } else {
      error("unknown private mode " + std::to_string(params[0]));
    }
    return;
  }
  const int n = param(0, 1);
  switch (final) {
    case 'H': {
      const int r = param(0, 1);
      const int c = param(1, 1);
      if (params.size() > 2 || r > kScreenRows || c > kScreenCols) {
        error("cursor position off the screen");
        return;
      }
      row_ = r;
      col_ = c;
      wrapPending_ = false;
      return;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'G':
    case 'd': {
      if (params.size() > 1) {
        error("cursor movement with more than one number " + name);
        return;
      }
      // Up and down stop at the region's margins when they start inside it.
      const bool inside = row_ >= top_ && row_ <= bottom_;
      // With region 5 to 9, moving up 10 from row 7 stops at 5, but from row 13 it reaches row 3.
      if (final == 'A') row_ = std::max(inside ? top_ : 1, row_ - n);
      if (final == 'B') row_ = std::min(inside ? bottom_ : kScreenRows, row_ + n);
      if (final == 'C') col_ = std::min(kScreenCols, col_ + n);
      if (final == 'D') col_ = std::max(1, col_ - n);
      if (final == 'G' || final == 'd') {
        if (n > (final == 'G' ? kScreenCols : kScreenRows)) {
          error("cursor position off the screen");
          return;
        }
        (final == 'G' ? col_ : row_) = n;
      }
      wrapPending_ = false;
      return;
    }
    case 'r': {
      const int t = param(0, 1);
      const int b = param(1, kScreenRows);
      if (params.size() > 2 || t >= b || b > kScreenRows) {
        error("bad scroll region");
        return;
      }
      top_ = t;
      bottom_ = b;
      // Setting a region also homes the cursor, so a view must position it again afterwards.
      row_ = 1;
      col_ = 1;
      wrapPending_ = false;
      return;
    }
    case 'X':
      if (params.size() > 1) {
        error("erase of characters with more than one number");
        return;
      }
      // The count includes the cursor's own cell and is cut at the right edge: 5 from column 78
      // erases 78 to 80. The cursor stays put.
      erase(row_, col_, std::min(kScreenCols, col_ + n - 1));
      return;
    case 'K':
    case 'J': {
      // Here 0 is a choice of its own: 0 erases from the cursor on, 1 up to and including it, 2
      // everything.
      const int how = params.empty() ? 0 : params[0];
      if (params.size() > 1 || how > 2) {
        error("unknown erase " + name);
        return;
      }
      const int from = how == 0 ? col_ : 1;
      const int to = how == 1 ? col_ : kScreenCols;
      erase(row_, from, to);
      if (final == 'J') {
        // The cursor's row is already done; J adds whole rows. From row 10, 0 clears 11 to 25, 1
        // clears 1 to 9, and 2 clears both.
        for (int r = 1; r <= kScreenRows; ++r) {
          if ((how != 0 && r < row_) || (how != 1 && r > row_)) erase(r, 1, kScreenCols);
        }
      }
      return;
    }
    case 'm': {
      const std::vector<int> codes = params.empty() ? std::vector<int>{0} : params;
      // Codes apply in order, so 0;37;44 resets and then selects foreground 7 on background 1.
      // Bright foregrounds come only from 90 to 97: 91 gives 8 + 4 = 12.
      for (int code : codes) {
        if (code == 0) {
          fg_ = -1;
          bg_ = -1;
        } else if (code >= 30 && code <= 37) {
          fg_ = kPcIndex[code - 30];
        } else if (code >= 90 && code <= 97) {
          fg_ = 8 + kPcIndex[code - 90];
        } else if (code >= 40 && code <= 47) {
          bg_ = kPcIndex[code - 40];
        } else if (code == 107) {
          bg_ = kLightBackground;
        } else {
          error("unknown colour code " + std::to_string(code));
        }
      }
      return;
    }
    default:
      error("unknown sequence " + name);
  }
}

// A glyph in column 80 leaves the cursor there. With auto-wrap on, the wrap waits for the next
// glyph, and a cursor movement in between cancels it; with it off, the next glyph overwrites
// column 80.
void VtScreen::glyph(char32_t cp) {
  if (wrapPending_) {
    col_ = 1;
    lineFeed();
  }
  grid_[row_ - 1][col_ - 1] = Cell{cp, fg_, bg_};
  if (col_ < kScreenCols) {
    ++col_;
  } else if (autoWrap_) {
    wrapPending_ = true;
  }
}

// Both columns are included. The foreground stored in a blank does not matter to differencesFrom.
void VtScreen::erase(int row, int fromCol, int toCol) {
  for (int c = fromCol; c <= toCol; ++c)
    grid_[row - 1][c - 1] = Cell{U' ', fg_, colourErase_ ? bg_ : -1};
}

// Keeps the column. Only the region's bottom row scrolls; on the screen's last row below a region,
// nothing moves.
void VtScreen::lineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_) {
    // Copies top down, so each row is read before it is overwritten.
    for (int r = top_; r < bottom_; ++r) grid_[r - 1] = grid_[r];
    grid_[bottom_ - 1].fill(Cell{});
  } else if (row_ < kScreenRows) {
    ++row_;
  }
}

// Up a row; from the region's top row the region scrolls down, and its new top row, like the
// rows a line feed brings in, shows what the terminal makes of it.
void VtScreen::reverseIndex() {
  wrapPending_ = false;
  if (row_ == top_) {
    // Copies bottom up, for the opposite shift; the other order would repeat the top row all the
    // way down.
    for (int r = bottom_; r > top_; --r) grid_[r - 1] = grid_[r - 2];
    grid_[top_ - 1].fill(Cell{});
  } else if (row_ > 1) {
    --row_;
  }
}

// Cell differences stop at five, but the cursor, its visibility and a leftover region are checked
// regardless.
std::string VtScreen::differencesFrom(const Console& console) const {
  std::ostringstream out;
  int found = 0;
  for (int r = 1; r <= kScreenRows && found < 5; ++r) {
    for (int c = 1; c <= kScreenCols && found < 5; ++c) {
      const Cell& shown = cell(r, c);
      const zeltar::Cell& model = console.cell(r, c);
      const char32_t ch = cp437CodePoint(model.ch);
      if (shown.ch != ch || shown.bg != model.bg || (ch != U' ' && shown.fg != model.fg)) {
        // The shown side prints a Unicode code point and the model side its CP437 byte, so 0x2500
        // and 0xc4 are the same glyph.
        out << "cell " << r << "," << c << ": shows " << hex(shown.ch) << " " << shown.fg << "/"
            << shown.bg << ", model " << hex(model.ch) << " " << int{model.fg} << "/"
            << int{model.bg} << "\n";
        ++found;
      }
    }
  }
  if (row_ != console.cursorRow() || col_ != console.cursorCol()) {
    out << "cursor at " << row_ << "," << col_ << ", model " << console.cursorRow() << ","
        << console.cursorCol() << "\n";
  }
  if (cursorVisible_ != console.cursorVisible()) out << "cursor visibility differs\n";
  if (top_ != 1 || bottom_ != kScreenRows) out << "scroll region left set\n";
  return out.str();
}

}  // namespace zeltar::testing
