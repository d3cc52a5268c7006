#include "platform/screen/ansi_view.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeltar {

namespace {

// Reset attributes and scroll region, auto-wrap off, erase the screen.
constexpr std::string_view kTakeOver = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
// Reset attributes and scroll region, auto-wrap and cursor on.
constexpr std::string_view kHandBack = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";
// The erases: to the end of the row, the whole row, the whole screen.
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr std::string_view kEraseRow = "\x1b[2K";
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr int kEraseToEndCost = static_cast<int>(kEraseToEnd.size());
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The PC orders its colours blue, green, red; ANSI orders them red, green, blue.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kCols = kScreenCols;
constexpr std::uint32_t kAllRows = (1U << kScreenRows) - 1;
constexpr int kNever = 1 << 28;

}  // namespace

// Found sixteen cells at a time, so that a row's passes visit only the cells that look wrong.
AnsiView::Cells AnsiView::differing(const Row& a, const Row& b) {
  Cells m;
#if defined(__SSE2__)
  static_assert(kCols == 80, "five groups of sixteen cells");
  auto group = [&a, &b](int c) {
    __m128i same[4];
    for (int k = 0; k < 4; ++k) {
      same[k] =
          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + c + 4 * k)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + c + 4 * k)));
    }
    // Each cell's all-ones or zero narrowed to a byte, so that one mask holds all sixteen.
    const __m128i bytes =
        _mm_packs_epi16(_mm_packs_epi32(same[0], same[1]), _mm_packs_epi32(same[2], same[3]));
    return ~static_cast<std::uint64_t>(_mm_movemask_epi8(bytes)) & 0xFFFF;
  };
  m.lo = group(0) | group(16) << 16 | group(32) << 32 | group(48) << 48;
  m.hi = group(64);
#else
  for (int c = 0; c < kCols; ++c) {
    if (a[c] != b[c]) m.set(c);
  }
#endif
  return m;
}

namespace {

// Every sequence has one emitter, written against a sink: a std::string takes the bytes, a
// Tally only counts them. The costs the planner weighs are the emitters run into a Tally, so
// what a way is thought to cost and what it writes cannot drift apart.
struct Tally {
  int n = 0;
  Tally& operator+=(char) {
    ++n;
    return *this;
  }
  Tally& operator+=(std::string_view bytes) {
    n += static_cast<int>(bytes.size());
    return *this;
  }
  void append(std::size_t count, char) { n += static_cast<int>(count); }
};

template <typename Emit>
int bytesOf(Emit emit) {
  Tally t;
  emit(t);
  return t.n;
}

template <typename Sink>
void emitNumber(Sink& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// ESC [ n final, n left out where it is 1 (the default of CUU, CUD, CUF, CUB, ECH, VPA, CHA).
template <typename Sink>
void emitCounted(Sink& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) emitNumber(out, n);
  out += final;
}
int countedCost(int n) {
  return bytesOf([n](auto& t) { emitCounted(t, n, 'C'); });
}

// CUP with its defaults left out: ESC [ H, ESC [ row H, ESC [ ; col H, ESC [ row ; col H.
template <typename Sink>
void emitCup(Sink& out, int row, int col) {
  out += "\x1b[";
  if (row != 1) emitNumber(out, row);
  if (col != 1) {
    out += ';';
    emitNumber(out, col);
  }
  out += 'H';
}
int cupCost(int row, int col) {
  return bytesOf([=](auto& t) { emitCup(t, row, col); });
}

// DECSTBM: rows top..bottom scroll.
template <typename Sink>
void emitScrollRegion(Sink& out, int top, int bottom) {
  out += "\x1b[";
  emitNumber(out, top);
  out += ';';
  emitNumber(out, bottom);
  out += 'r';
}

// SGR from the colours selected to the ones wanted, naming only what changes.
template <typename Sink>
void emitSgr(Sink& out, int fg0, int bg0, int fg1, int bg1) {
  const bool fg = fg0 != fg1;
  const bool bg = bg0 != bg1;
  if (!fg && !bg) return;
  // Written digit by digit, so that a count needs no look-up: 30-37 and 90-97, 40-47 and 107.
  out += "\x1b[";
  if (fg) {
    out += fg1 < 8 ? '3' : '9';
    out += static_cast<char>('0' + kAnsiIndex[fg1 & 7]);
  }
  if (fg && bg) out += ';';
  if (bg && bg1 == kLightBackground) {
    out += "107";
  } else if (bg) {
    out += '4';
    out += static_cast<char>('0' + kAnsiIndex[bg1]);
  }
  out += 'm';
}
int sgrCost(int fg0, int bg0, int fg1, int bg1) {
  if (fg0 == fg1 && bg0 == bg1) return 0;
  return bytesOf([=](auto& t) { emitSgr(t, fg0, bg0, fg1, bg1); });
}

// The cheapest of the cursor movements the view uses, from a known or unknown place.
struct Move {
  enum Kind : std::uint8_t { kStay, kCup, kRelative, kReturnDown } kind;
  int cost;
  char vertical = 0;  // 'A' up, 'B' down, 'd' to the row, or none
  char across = 0;    // 'C' right, 'D' left, 'b' backspaces, 'r' CR, 'R' CR and right, 'G' column
};

// The vertical part of a relative move.
// Inlined wherever it is counted, so that its switch folds away.
template <typename Sink>
[[gnu::always_inline]] inline void emitVertical(Sink& out, int fromRow, int row, char how) {
  if (how == 'd') {
    emitCounted(out, row, 'd');
  } else if (how != 0) {
    emitCounted(out, row > fromRow ? row - fromRow : fromRow - row, how);
  }
}

// The part across of a relative move.
// Inlined wherever it is counted, so that its switch folds away.
template <typename Sink>
[[gnu::always_inline]] inline void emitAcross(Sink& out, int fromCol, int col, char how) {
  switch (how) {
    case 'C':
      emitCounted(out, col - fromCol, 'C');
      break;
    case 'D':
      emitCounted(out, fromCol - col, 'D');
      break;
    case 'b':
      out.append(static_cast<std::size_t>(fromCol - col), '\b');
      break;
    case 'r':
      out += '\r';
      break;
    case 'R':
      out += '\r';
      emitCounted(out, col - 1, 'C');
      break;
    case 'G':
      emitCounted(out, col, 'G');
      break;
    default:
      break;
  }
}

// Line feeds only after a carriage return: then a terminal in newline mode moves the same.
template <typename Sink>
void emitReturnDown(Sink& out, int rows, int col) {
  out += '\r';
  out.append(static_cast<std::size_t>(rows), '\n');
  if (col > 1) emitCounted(out, col - 1, 'C');
}

// The counts of the two parts, each way named as a constant, so that the count folds to
// arithmetic.
template <char How>
int verticalBytes(int fromRow, int row) {
  return bytesOf([=](auto& t) { emitVertical(t, fromRow, row, How); });
}
template <char How>
int acrossBytes(int fromCol, int col) {
  return bytesOf([=](auto& t) { emitAcross(t, fromCol, col, How); });
}

template <typename P>
Move planMove(const std::optional<P>& from, int row, int col) {
  Move best{Move::kCup, cupCost(row, col)};
  if (!from) return best;
  if (from->row == row && from->col == col) return Move{Move::kStay, 0};
  const int dr = row - from->row;
  const int dc = col - from->col;
  const int fromRow = from->row;
  const int fromCol = from->col;
  Move rel{Move::kRelative, 0};
  if (dr != 0) {
    rel.vertical = dr > 0 ? 'B' : 'A';
    rel.cost = dr > 0 ? verticalBytes<'B'>(fromRow, row) : verticalBytes<'A'>(fromRow, row);
    if (const int vpa = verticalBytes<'d'>(fromRow, row); vpa < rel.cost) {
      rel.cost = vpa;
      rel.vertical = 'd';
    }
  }
  int acrossCost = 0;
  if (dc > 0) {
    rel.across = 'C';
    acrossCost = acrossBytes<'C'>(fromCol, col);
  } else if (dc < 0) {
    // The first of the cheapest, in this order.
    rel.across = 'b';
    acrossCost = acrossBytes<'b'>(fromCol, col);
    auto consider = [&](char how, int cost) {
      if (cost < acrossCost) {
        acrossCost = cost;
        rel.across = how;
      }
    };
    consider('D', acrossBytes<'D'>(fromCol, col));
    if (col == 1) {
      consider('r', acrossBytes<'r'>(fromCol, col));
    } else {
      consider('R', acrossBytes<'R'>(fromCol, col));
    }
    consider('G', acrossBytes<'G'>(fromCol, col));
  }
  rel.cost += acrossCost;
  if (rel.cost < best.cost) best = rel;
  if (dr > 0) {
    const int down = bytesOf([&](auto& t) { emitReturnDown(t, dr, col); });
    if (down < best.cost) best = Move{Move::kReturnDown, down};
  }
  return best;
}

template <typename P>
void appendMove(std::string& out, const std::optional<P>& from, int row, int col, const Move& m) {
  switch (m.kind) {
    case Move::kStay:
      return;
    case Move::kCup:
      emitCup(out, row, col);
      return;
    case Move::kReturnDown:
      emitReturnDown(out, row - from->row, col);
      return;
    case Move::kRelative:
      break;
  }
  emitVertical(out, from->row, row, m.vertical);
  emitAcross(out, from->col, col, m.across);
}

// Whether bytes the view wrote take the cursor anywhere but along the glyphs they write: a
// move, a line feed, a scroll region. Glyphs never hold these bytes (each goes through the
// CP437 table), and the view's only other sequences are colours and erases.
bool movesTheCursor(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n' || c == '\b') return true;
    if (c != '\x1b') continue;
    std::size_t end = i + 2;  // past ESC [
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    if (end < bytes.size() && std::string_view("mKXJ").find(bytes[end]) == std::string_view::npos)
      return true;
    i = end;
  }
  return false;
}

// How many bytes of a row of cells differ between a and b.
int differingBytes(const Cell* a, const Cell* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  constexpr int kBytes = kCols * static_cast<int>(sizeof(Cell));
#if defined(__SSE2__)
  // Each byte lane counts the bytes that are the same (a match is -1), then the lanes are
  // summed: no population count, which a baseline x86-64 does in software.
  __m128i same = _mm_setzero_si128();
  for (int k = 0; k < kBytes; k += 16) {
    same = _mm_sub_epi8(same,
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k))));
  }
  const __m128i sums = _mm_sad_epu8(same, _mm_setzero_si128());
  return kBytes - _mm_cvtsi128_si32(sums) - _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#else
  int n = 0;
  for (int k = 0; k < kBytes; ++k) n += x[k] != y[k] ? 1 : 0;
  return n;
#endif
}

// Calls f with each cell of a row whose bytes differ between a and b, left to right; the bytes
// are compared sixteen at a time.
template <typename F>
void forEachChangedCell(const Cell* a, const Cell* b, F f) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
#if defined(__SSE2__)
  constexpr int kBytes = kCols * static_cast<int>(sizeof(Cell));
  static_assert(kBytes % 16 == 0, "a row of cells is whole groups of sixteen bytes");
  int lastCell = -1;
  for (int k = 0; k < kBytes; k += 16) {
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k)));
    auto bits = static_cast<std::uint32_t>(~_mm_movemask_epi8(same) & 0xFFFF);
    while (bits != 0) {
      const int cell = (k + std::countr_zero(bits)) / static_cast<int>(sizeof(Cell));
      bits &= bits - 1;
      if (cell == lastCell) continue;
      lastCell = cell;
      f(cell);
    }
  }
#else
  for (int c = 0; c < kCols; ++c) {
    if (std::memcmp(x + c * sizeof(Cell), y + c * sizeof(Cell), sizeof(Cell)) != 0) f(c);
  }
#endif
}

// The CP437 glyphs as the view writes them, looked up once.
struct Glyph {
  char32_t ch;
  std::string_view utf8;
};
struct GlyphTable {
  explicit GlyphTable(bool ascii) {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      glyphs[b] = ascii ? Glyph{static_cast<char32_t>(cp437Ascii(byte)[0]), cp437Ascii(byte)}
                        : Glyph{cp437CodePoint(byte), cp437Glyph(byte)};
    }
  }
  std::array<Glyph, 256> glyphs;
};
const GlyphTable kGlyphTable(false);
const GlyphTable kAsciiTable(true);

}  // namespace

// What lies past the last cell is read but not counted.
AnsiView::Cells AnsiView::likeBlanksAfter(const BlankBgs& bg) {
  Cells joins;
#if defined(__SSE2__)
  auto group = [&bg](int c) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bg.data() + c));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bg.data() + c + 1));
    const __m128i joined =
        _mm_and_si128(_mm_cmpeq_epi8(here, after), _mm_cmpgt_epi8(here, _mm_set1_epi8(-1)));
    return static_cast<std::uint64_t>(_mm_movemask_epi8(joined));
  };
  joins.lo = group(0) | group(16) << 16 | group(32) << 32 | group(48) << 48;
  joins.hi = group(64);
#else
  for (int c = 0; c < kCols - 1; ++c) {
    if (bg[c] >= 0 && bg[c] == bg[c + 1]) joins.set(c);
  }
#endif
  joins.clear(kCols - 1);
  return joins;
}

std::uint32_t AnsiView::takeModel(Console& console, const std::vector<Console::Scroll>& scrolls) {
  static_assert(sizeof(Cell) == 3, "rows of cells are compared as bytes");
  std::uint32_t changed = console.takeChangedRows();
  // Every row's glyphs are made again for a new size or character set.
  if (retarget_) {
    retarget_ = false;
    modelRows_ = 0;
    changed = kAllRows;
  }
  const GlyphTable& table = ascii_ ? kAsciiTable : kGlyphTable;
  // The row each row's cells came from if the scrolls were all that happened to it; rows only
  // move up, so going down the screen a source is read before it is written.
  std::array<int, kScreenRows + 1> from;
  for (int r = 1; r <= kScreenRows; ++r) from[r] = r;
  for (const Console::Scroll& s : scrolls) {
    for (int r = s.top; r <= s.bottom; ++r)
      from[r] = r + s.count <= s.bottom ? from[r + s.count] : 0;
  }
  auto takeRow = [this](int r, int source) {
    model_[r - 1] = model_[source - 1];
    targets_[r - 1] = targets_[source - 1];
    targetLooks_[r - 1] = targetLooks_[source - 1];
    blanksOnRow_[r - 1] = blanksOnRow_[source - 1];
    blankBgs_[r - 1] = blankBgs_[source - 1];
    blankCells_[r - 1] = blankCells_[source - 1];
    likeBlankAfter_[r - 1] = likeBlankAfter_[source - 1];
    floorOverBlanks_[r - 1] = floorOverBlanks_[source - 1];
  };
  // Without scrolls the rows go up the screen, so that a row above is read as it was: a screen
  // drawn again a few rows lower down (after prompts scrolled it up) starts from it.
  const bool upwards = scrolls.empty();
  std::uint32_t differ = 0;
  for (int k = 0; k < kScreenRows; ++k) {
    const int r = upwards ? kScreenRows - k : k + 1;
    const std::uint32_t bit = 1U << (r - 1);
    if ((changed & bit) == 0) continue;
    const Cell* cells = &console.cell(r, 1);
    std::array<Cell, kCols>& kept = model_[r - 1];
    // A row written over with what it held (the status bars, each turn) looks the same.
    bool had = (modelRows_ & bit) != 0;
    if (had && std::memcmp(cells, kept.data(), sizeof kept) == 0) continue;
    modelRows_ |= bit;
    differ |= bit;
    // A row that scrolled up takes what was made for it where it was.
    const int source = from[r];
    if (source > r && (modelRows_ >> (source - 1) & 1) != 0 &&
        std::memcmp(cells, model_[source - 1].data(), sizeof kept) == 0) {
      takeRow(r, source);
      continue;
    }
    if (upwards) {
      // The row a few above that is most like it, where more like it than its own.
      int fewest = had ? differingBytes(cells, kept.data()) : kCols * 3 + 1;
      int like = r;
      for (int above = r - 1; above >= std::max(1, r - kMostRowsBack); --above) {
        if ((modelRows_ >> (above - 1) & 1) == 0) continue;
        const int n = differingBytes(cells, model_[above - 1].data());
        if (n < fewest) {
          fewest = n;
          like = above;
        }
      }
      if (like != r) {
        takeRow(r, like);
        had = true;
      }
    }
    std::array<int, 16>& rowBlanks = blanksOnRow_[r - 1];
    std::array<Target, kCols>& targets = targets_[r - 1];
    Row& looks = targetLooks_[r - 1];
    BlankBgs& blankBg = blankBgs_[r - 1];
    Cells& blanks = blankCells_[r - 1];
    if (!had) {
      rowBlanks.fill(0);
      blanks = Cells{};
    }
    // Only the cells that changed are made again (a map drawn anew over itself changes few).
    auto make = [&](int c) {
      const Cell& cell = cells[c];
      if (had && blankBg[c] >= 0) --rowBlanks[blankBg[c]];
      const Glyph& glyph = table.glyphs[cell.ch];
      const bool blank = glyph.ch == U' ';
      const auto bytes = static_cast<std::uint8_t>(glyph.utf8.size());
      targets[c] =
          Target{cell.ch, static_cast<std::int8_t>(cell.fg), static_cast<std::int8_t>(cell.bg),
                 static_cast<std::uint8_t>(bytes | (blank ? Target::kBlank : 0))};
      looks[c] = lookOf(glyph.ch, cell.fg, cell.bg);
      blankBg[c] = static_cast<std::int8_t>(blank ? cell.bg : -1);
      if (blank) {
        ++rowBlanks[cell.bg];
        blanks.set(c);
      } else {
        blanks.clear(c);
      }
    };
    if (!had) {
      for (int c = 0; c < kCols; ++c) make(c);
    } else {
      forEachChangedCell(cells, kept.data(), make);
    }
    std::memcpy(kept.data(), cells, sizeof kept);
    // floorOfRow over blanks on the way: every glyph is to be written.
    int floor = 0;
    int previous = -1;
    const Cells glyphs = ~blanks;
    for (int c = glyphs.next(0); c < kCols; c = glyphs.next(c + 1)) {
      const Target& t = targets[c];
      floor += t.bytes();
      if (previous >= 0) {
        const Target& p = targets[previous];
        floor += std::min(c - previous - 1, 4) + (p.fg != t.fg || p.bg != t.bg ? 5 : 0);
      }
      previous = c;
    }
    floorOverBlanks_[r - 1] = floor;
    likeBlankAfter_[r - 1] = likeBlanksAfter(blankBg);
  }
  return differ;
}

std::uint32_t AnsiView::scrollBack(int top, int bottom, Screen& scrolled, std::string& bytes) {
  const std::uint32_t region = ((1U << bottom) - 1) & ~((1U << (top - 1)) - 1);
  // A frame that changes a row or two (a keystroke, a line) is never worth the look.
  if (std::popcount(region & ~cleanRows_) < 4 || bottom - top < kMostRowsBack) return 0;
  // A guess at what drawing the region costs in place and with its rows moved down n: a byte
  // for each cell that looks wrong and four more for each run of them (the move onto it); a
  // row brought in is erased and its glyphs written. The first n that looks cheapest is tried,
  // where it looks cheaper than in place; the frame is then told by what each way draws.
  auto guess = [this](const Row& shown, int row) {
    const Cells wrong = differing(shown, targetLooks_[row - 1]);
    return wrong.count() + 4 * (wrong & ~wrong.shiftedRight()).count();
  };
  int cheapest = 0;
  for (int r = top; r <= bottom; ++r) cheapest += guess(screen_.cells[r - 1], r);
  const int moveBytes = bottom - top == kScreenRows - 1 ? 3 : 14;  // around the reverse indexes
  int rows = 0;
  int broughtIn = 0;
  for (int n = 1; n <= kMostRowsBack; ++n) {
    broughtIn += 7 + floorOverBlanks_[top + n - 2];
    int cost = moveBytes + 2 * n + broughtIn;
    for (int r = top + n; r <= bottom && cost < cheapest; ++r) {
      cost += guess(screen_.cells[r - 1 - n], r);
    }
    if (cost < cheapest) {
      cheapest = cost;
      rows = n;
    }
  }
  if (rows == 0) return 0;
  scrolled = screen_;
  if (top == 1 && bottom == kScreenRows) {
    bytes += "\x1b[H";
  } else {
    emitScrollRegion(bytes, top, bottom);
    emitCup(bytes, top, 1);
  }
  // Reverse index: up a row, or from the region's top row the region down one.
  for (int n = 0; n < rows; ++n) bytes += "\x1bM";
  if (top != 1 || bottom != kScreenRows) bytes += "\x1b[r";  // which also puts the cursor home
  scrolled.cursor = Position{1, 1};
  for (int r = bottom; r >= top + rows; --r) scrolled.cells[r - 1] = scrolled.cells[r - 1 - rows];
  // Terminals differ in the colour they give the new rows, so they count as unknown.
  for (int r = top; r < top + rows; ++r) scrolled.cells[r - 1].fill(kUnknown);
  return cleanRows_ & ~region;
}

void AnsiView::refresh(Console& console) {
  handedBack_ = false;
  std::string& out = frame_;
  out.clear();
  const int bells = console.takeBells();
  const std::vector<Console::Scroll> scrolls = console.takeScrolls();
  if (stalled_) return;  // the whole screen goes once the terminal has room again
  if (!fits()) {
    refreshClipped(console, bells);
    return;
  }
  const bool fresh = clearDue_;
  if (clearDue_) {
    out += kTakeOver;
    clearDue_ = false;
    forget();
  }

  // Only the rows the model changed can look different from what the last frame drew.
  cleanRows_ &= ~takeModel(console, scrolls);
  int blanksOn[16] = {};
  for (const std::array<int, 16>& rowBlanks : blanksOnRow_) {
    for (int b = 0; b < 16; ++b) blanksOn[b] += rowBlanks[b];
  }

  // Three ways to the model, the shortest taken, the first of them on a tie: draw what
  // differs; replay the frame's scrolls and then draw; erase the whole screen and then draw.
  // A way is drawn only as far as it can still win; which is tried first changes nothing
  // but the work.
  const Position rest{console.cursorRow(), console.cursorCol()};
  // Drawn in place: the other ways start from what the terminal showed before, which is
  // copied for the scrolls and, for the erase, is only the cursor and the colours.
  Screen& drawn = screen_;
  const std::optional<Position> cursorBefore = screen_.cursor;
  const int fgBefore = screen_.fg;
  const int bgBefore = screen_.bg;
  std::string& drawing = drawing_;
  drawing.clear();

  Screen& scrolled = scrolled_;
  std::string& scrolling = scrolling_;
  scrolling.clear();
  std::uint32_t still = 0;
  if (!fresh && !scrolls.empty()) {
    scrolled = screen_;
    std::uint32_t moved = 0;
    for (const Console::Scroll& s : scrolls) {
      const int height = s.bottom - s.top + 1;
      // The whole region was replaced: a redraw costs the same with or without the scroll.
      if (s.count >= height) continue;
      if (s.top == 1 && s.bottom == kScreenRows) {
        emitCup(scrolling, kScreenRows, 1);
        scrolling.append(static_cast<std::size_t>(s.count), '\n');
        scrolled.cursor = Position{kScreenRows, 1};
      } else {
        emitScrollRegion(scrolling, s.top, s.bottom);
        emitCup(scrolling, s.bottom, 1);
        scrolling.append(static_cast<std::size_t>(s.count), '\n');
        scrolling += "\x1b[r";  // which also puts the cursor home
        scrolled.cursor = Position{1, 1};
      }
      for (int r = s.top; r <= s.bottom - s.count; ++r) {
        scrolled.cells[r - 1] = scrolled.cells[r - 1 + s.count];
      }
      for (int r = s.top; r <= s.bottom; ++r) moved |= 1U << (r - 1);
      // Terminals differ in the colour they give the new rows, so they count as unknown.
      for (int r = s.bottom - s.count + 1; r <= s.bottom; ++r) {
        scrolled.cells[r - 1].fill(kUnknown);
      }
    }
    still = cleanRows_ & ~moved;
  } else if (!fresh) {
    still = scrollBack(console.scrollTop(), console.scrollBottom(), scrolled, scrolling);
  }

  Screen* best = &drawn;
  std::string* bestBytes = &drawing;
  if (scrolling.empty()) {
    paint(drawn, rest, drawing, SIZE_MAX, cleanRows_);
  } else {
    // The scrolls are taken where they leave less to draw and come in under the drawing's
    // own floor: both can be told without drawing. The drawing's floor is worked out only as
    // far as the choice needs: it only grows row by row.
    RowFloors drawnFloors;
    RowFloors scrolledFloors;
    const std::size_t scrolledFloor =
        scrolling.size() + floorOfRows(scrolled, still, scrolledFloors);
    const std::size_t scrolledEstimate = scrolling.size() + floorOfPaint(scrolled, still);
    RowsFloor drawnFloor{drawnFloors};
    if (drawnFloor.above(*this, drawn, cleanRows_, scrolledFloor)) {
      paint(scrolled, rest, scrolling, SIZE_MAX, still);
      // The drawing wins unless it is longer than both of these.
      const std::size_t beat = std::max(scrolling.size(), scrolledEstimate);
      if (!drawnFloor.above(*this, drawn, cleanRows_, beat) &&
          paint(drawn, rest, drawing, beat + 1, cleanRows_, &drawnFloors)) {
        // drawn stays best
      } else {
        best = &scrolled;
        bestBytes = &scrolling;
      }
    } else {
      paint(drawn, rest, drawing, SIZE_MAX, cleanRows_);
      if (scrolledFloor < drawing.size() && scrolledEstimate < drawing.size() &&
          paint(scrolled, rest, scrolling, drawing.size(), still, &scrolledFloors) &&
          scrolling.size() < drawing.size()) {
        best = &scrolled;
        bestBytes = &scrolling;
      }
    }
  }

  // Erasing to the background most blanks have leaves every other cell to be written.
  const int eraseBg = static_cast<int>(std::max_element(blanksOn, blanksOn + 16) - blanksOn);
  const int others = kScreenRows * kCols - blanksOn[eraseBg];
  Screen& erased = erased_;
  std::string& erasing = erasing_;
  erasing.clear();
  if (colourErase_ && sgrCost(fgBefore, bgBefore, fgBefore, eraseBg) +
                              static_cast<int>(kEraseScreen.size()) + others <
                          static_cast<int>(bestBytes->size())) {
    emitSgr(erasing, fgBefore, bgBefore, fgBefore, eraseBg);
    erasing += kEraseScreen;
    int rows = 0;
    std::size_t floor = erasing.size();
    for (int r = 0; r < kScreenRows; ++r) {
      if (blanksOnRow_[r][eraseBg] == kCols) continue;
      floor += static_cast<std::size_t>(floorOverBlanks_[r]);
      ++rows;
    }
    floor += 2 * static_cast<std::size_t>(std::max(rows - 1, 0));
    if (floor < bestBytes->size()) {
      erased.cursor = cursorBefore;
      erased.fg = fgBefore;
      erased.bg = eraseBg;
      for (Row& row : erased.cells) row.fill(lookOf(U' ', erased.fg, eraseBg));
      RowFloors erasedFloors;
      for (int r = 0; r < kScreenRows; ++r) {
        erasedFloors[r] = blanksOnRow_[r][eraseBg] == kCols ? 0 : floorOverBlanks_[r];
      }
      if (erasing.size() + floorOfPaint(erased, 0) < bestBytes->size() &&
          paint(erased, rest, erasing, bestBytes->size(), 0, &erasedFloors) &&
          erasing.size() < bestBytes->size()) {
        best = &erased;
        bestBytes = &erasing;
      }
    }
  }

  // A cursor that darts about the screen while a frame draws is hidden meanwhile: a frame
  // that goes anywhere but along what it types shows it again only at its rest.
  if (cursorVisible_ != false && movesTheCursor(*bestBytes)) {
    out += kHideCursor;
    cursorVisible_ = false;
  }
  out += *bestBytes;
  if (best != &screen_) screen_ = *best;
  cleanRows_ = kAllRows;  // every row now looks as the model
  out.append(static_cast<std::size_t>(bells), '\a');

  appendMove(out, screen_.cursor, rest.row, rest.col, planMove(screen_.cursor, rest.row, rest.col));
  screen_.cursor = rest;
  if (cursorVisible_ != console.cursorVisible()) {
    out += console.cursorVisible() ? kShowCursor : kHideCursor;
    cursorVisible_ = console.cursorVisible();
  }
  // What the terminal did not take is lost: everything is drawn again once it has room.
  if (!out.empty() && !out_.write(out)) {
    invalidate();
    stalled_ = true;
    ++framesDropped_;
  }
}

void AnsiView::resume(Console& console) {
  stalled_ = false;
  refresh(console);
  if (stalled_ || framesDropped_ == 0) return;
  if (log_ != nullptr) {
    const int n = framesDropped_;
    log_->warning(who_ + " could not keep up: " + std::to_string(n) +
                  (n == 1 ? " frame" : " frames") + " dropped, then the screen drawn whole");
  }
  framesDropped_ = 0;
}

AnsiView::~AnsiView() {
  if (console_ != nullptr) console_->setView(nullptr);
}

void AnsiView::enter() {
  if (!out_.write(kTakeOver)) {
    invalidate();
    stalled_ = true;
    return;
  }
  clearDue_ = false;
  handedBack_ = false;
  forget();
}

std::string AnsiView::handBack(int row) {
  std::string out(kHandBack);
  // The status bars are the door's, not the shell's: they go, in the default colours.
  out += "\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K";
  out += "\x1b[";
  emitNumber(out, row >= 1 && row <= kScreenRows ? row : kScreenRows - 1);
  out += ";1H";
  return out;
}

void AnsiView::leave(int row) {
  if (!handedBack_ && console_ != nullptr) console_->present();
  if (fits()) {
    out_.write(handBack(row));
  } else {
    // Only the rows the terminal has: a bar row is erased if it showed, and below the last
    // row a fresh line is made by scrolling.
    std::string out(kHandBack);
    for (int bar = kScreenRows - 1; bar <= std::min(rows_, kScreenRows); ++bar) {
      emitCup(out, bar, 1);
      out += "\x1b[2K";
    }
    if (row < 1 || row > kScreenRows) row = kScreenRows - 1;
    emitCup(out, std::min(row, rows_), 1);
    if (row > rows_) out += "\r\n";
    out_.write(out);
  }
  invalidate();
  handedBack_ = true;
}

void AnsiView::fit(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  retarget_ = true;
  invalidate();
}

void AnsiView::setAscii(bool ascii) {
  if (ascii == ascii_) return;
  ascii_ = ascii;
  retarget_ = true;
  invalidate();
}

void AnsiView::setColourErase(bool on) {
  if (on == colourErase_) return;
  colourErase_ = on;
  invalidate();
}

bool AnsiView::erasesInColour(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name(term);
  auto family = [&name](std::string_view stem) {
    return name.starts_with(stem) &&
           (name.size() == stem.size() || name[stem.size()] == '-' || name[stem.size()] == '+');
  };
  // Most terminals of a desktop (VTE's, Konsole, iTerm2, PuTTY, Windows Terminal) call
  // themselves xterm-256color.
  for (std::string_view stem : {"xterm", "tmux", "linux", "rxvt"}) {
    if (family(stem)) return true;
  }
  return false;
}

std::string_view AnsiView::glyph(std::uint8_t byte) const {
  return (ascii_ ? kAsciiTable : kGlyphTable).glyphs[byte].utf8;
}

void AnsiView::refreshClipped(Console& console, int bells) {
  console.takeChangedRows();
  std::string out;
  if (clearDue_) {
    out += kTakeOver;
    clearDue_ = false;
    forget();
  }
  const std::size_t body = out.size();
  const int rows = std::min(rows_, kScreenRows);
  const int cols = std::min(cols_, kScreenCols);
  std::string row;
  for (int r = 1; r <= rows; ++r) {
    // Each row from the default colours, so that it can be compared and sent on its own.
    row.clear();
    int fg = -1;
    int bg = -1;
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = console.cell(r, c);
      emitSgr(row, fg, bg, cell.fg, cell.bg);
      fg = cell.fg;
      bg = cell.bg;
      row += glyph(cell.ch);
    }
    std::string& drawn = clippedRows_[static_cast<std::size_t>(r - 1)];
    if (row == drawn) continue;
    emitCup(out, r, 1);
    out += "\x1b[0m";
    out += row;
    drawn = row;
  }
  // Every row drawn is a move of the cursor there: hidden meanwhile, as in refresh().
  if (out.size() > body && cursorVisible_ != false) {
    out.insert(body, kHideCursor);
    cursorVisible_ = false;
  }
  out += "\x1b[0m";
  out.append(static_cast<std::size_t>(bells), '\a');
  emitCup(out, std::min(console.cursorRow(), rows), std::min(console.cursorCol(), cols));
  if (cursorVisible_ != console.cursorVisible()) {
    out += console.cursorVisible() ? kShowCursor : kHideCursor;
    cursorVisible_ = console.cursorVisible();
  }
  screen_.cursor.reset();
  screen_.fg = -1;
  screen_.bg = -1;
  if (!out_.write(out)) {
    invalidate();
    stalled_ = true;
    ++framesDropped_;
  }
}

void AnsiView::invalidate() {
  clearDue_ = true;
  screen_ = Screen{};
  cleanRows_ = 0;
  cursorVisible_.reset();
}

void AnsiView::forget() {
  clippedRows_.assign(static_cast<std::size_t>(kScreenRows), std::string());
  // As the take-over leaves it: blanks in the default colours, the cursor home.
  for (Row& row : screen_.cells) row.fill(lookOf(U' ', -1, -1));
  screen_.cursor = Position{1, 1};
  screen_.fg = -1;
  screen_.bg = -1;
  cleanRows_ = 0;
  cursorVisible_.reset();
}

std::size_t AnsiView::floorOfPaint(const Screen& screen, std::uint32_t clean) const {
  std::size_t n = 0;
  bool rowBefore = false;
  for (int r = 0; r < kScreenRows; ++r) {
    if ((clean >> r & 1) != 0) continue;
    const Cells wrong = differing(screen.cells[r], targetLooks_[r]);
    if (wrong.none()) continue;
    const std::array<Target, kCols>& targets = targets_[r];
    int fg = -2;
    int bg = -2;
    for (int c = wrong.next(0); c < kCols; c = wrong.next(c + 1)) {
      const Target& t = targets[c];
      // A colour that differs from the last cell drawn takes a sequence of its own.
      if (bg != -2 && (t.bg != bg || (!t.blank() && fg != -2 && t.fg != fg))) n += 5;
      bg = t.bg;
      if (!t.blank()) {
        fg = t.fg;
        n += t.bytes();
      }
    }
    if (rowBefore) n += 2;  // onto the row: a return and a line feed at least
    rowBefore = true;
  }
  return n;
}

int AnsiView::floorOfRow(Cells wrong, int row) const {
  const std::array<Target, kCols>& targets = targets_[row - 1];
  int n = 0;
  int previous = -1;
  int blanks = 0;  // blanks that look wrong since the last glyph that does
  for (int c = wrong.next(0); c < kCols; c = wrong.next(c + 1)) {
    const Target& t = targets[c];
    if (t.blank()) {
      ++blanks;
      continue;
    }
    n += t.bytes();
    if (previous >= 0) {
      // Across: every cell written, or a jump (three bytes for one cell, four for more) with
      // the blanks on the way erased (three bytes) or written.
      const int gap = c - previous - 1;
      const Target& p = targets[previous];
      n += std::min(gap, (gap >= 2 ? 4 : 3) + std::min(blanks, 3)) +
           (p.fg != t.fg || p.bg != t.bg ? 5 : 0);
    } else {
      n += std::min(blanks, 3);
    }
    previous = c;
    blanks = 0;
  }
  n += std::min(blanks, 3);
  // Or the row is erased first, and then every glyph on it is written.
  return std::min(n, 3 + floorOverBlanks_[row - 1]);
}

int AnsiView::floorOfRows(const Screen& screen, std::uint32_t clean, RowFloors& floors) const {
  RowsFloor all{floors};
  all.above(*this, screen, clean, SIZE_MAX);
  return static_cast<int>(all.value());
}

bool AnsiView::RowsFloor::above(const AnsiView& view, const Screen& screen, std::uint32_t clean,
                                std::size_t bound) {
  while (value() <= bound) {
    if (next == kScreenRows) return false;
    const int r = next++;
    floors[r] = 0;
    if ((clean >> r & 1) != 0) continue;
    const Cells wrong = differing(screen.cells[r], view.targetLooks_[r]);
    if (wrong.none()) continue;
    floors[r] = view.floorOfRow(wrong, r + 1);
    sum += static_cast<std::size_t>(floors[r]);
    ++rows;
  }
  return true;
}

bool AnsiView::paint(Screen& screen, Position rest, std::string& out, std::size_t limit,
                     std::uint32_t known, const RowFloors* floors) {
  auto clean = [&](int r) {
    if ((known >> (r - 1) & 1) != 0) return true;
    return std::memcmp(screen.cells[r - 1].data(), targetLooks_[r - 1].data(), sizeof(Row)) == 0;
  };
  // Rows top to bottom, the cursor's own row last: it then ends where the cursor rests, which
  // saves the move back to it (and leaves a prompt whole, its last blank included).
  std::array<int, kScreenRows> order;
  int n = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (r != rest.row && !clean(r)) order[n++] = r;
  }
  if (!clean(rest.row)) order[n++] = rest.row;
  // What the rows still to draw cost at least, with the moves onto them.
  std::size_t ahead = 0;
  if (floors != nullptr && n > 0) {
    for (int k = 0; k < n; ++k) ahead += static_cast<std::size_t>((*floors)[order[k] - 1]) + 2;
    ahead -= 2;
  }
  for (int k = 0; k < n; ++k) {
    if (floors != nullptr && out.size() + ahead >= limit) return false;
    paintRow(order[k], screen, k == n - 1 ? std::optional<Position>(rest) : std::nullopt, out);
    if (out.size() >= limit) return false;
    if (floors != nullptr)
      ahead -= static_cast<std::size_t>((*floors)[order[k] - 1]) + (k == 0 ? 0 : 2);
  }
  return true;
}

// What the cursor's place costs after a row: the move to where it rests after the last row,
// or, where it is left unknown, about a full move to the next row.
int AnsiView::endCost(const Pen& pen, const std::optional<Position>& rest) {
  if (rest) return planMove(pen.cursor, rest->row, rest->col).cost;
  return pen.cursor ? 0 : 4;
}

void AnsiView::paintRow(int row, Screen& screen, const std::optional<Position>& rest,
                        std::string& out) {
  Row& shown = screen.cells[row - 1];
  const Row& looks = targetLooks_[row - 1];
  const std::array<Target, kCols>& targets = targets_[row - 1];
  const Cells wrong = differing(shown, looks);
  if (wrong.none()) return;
  int dirtyBlanksOn[16] = {};
  const Cells wrongBlanks = wrong & blankCells_[row - 1];
  for (int i = wrongBlanks.next(0); i < kCols; i = wrongBlanks.next(i + 1)) {
    ++dirtyBlanksOn[targets[i].bg];
  }

  const Pen start{screen.cursor, screen.fg, screen.bg};
  Pen pen = start;
  // Erasing the row first pays where it has many blanks to draw; it costs at least the erase
  // and a byte for each cell it leaves to draw, and the erase and the floor of every glyph.
  const int eraseBg =
      static_cast<int>(std::max_element(dirtyBlanksOn, dirtyBlanksOn + 16) - dirtyBlanksOn);
  std::string& bytes = rowPlain_;
  bytes.clear();
  if (!colourErase_ || dirtyBlanksOn[eraseBg] < 4) {
    // Not worth an erase: drawn in place.
    drawRow(row, shown, pen, -1, rest, bytes);
    out += bytes;
    screen.cursor = pen.cursor;
    screen.fg = pen.fg;
    screen.bg = pen.bg;
    return;
  }
  Row drawn = shown;
  drawRow(row, drawn, pen, -1, rest, bytes);
  const int leftToDraw = kCols - blanksOnRow_[row - 1][eraseBg];
  const int plain = static_cast<int>(bytes.size()) + endCost(pen, rest);
  if (kEraseToEndCost + leftToDraw < plain && kEraseToEndCost + floorOverBlanks_[row - 1] < plain) {
    Pen other = start;
    Row erased = shown;
    std::string& erasing = rowErased_;
    erasing.clear();
    drawRow(row, erased, other, eraseBg, rest, erasing);
    if (static_cast<int>(erasing.size()) + endCost(other, rest) < plain) {
      pen = other;
      drawn = erased;
      bytes.swap(erasing);
    }
  }
  out += bytes;
  shown = drawn;
  screen.cursor = pen.cursor;
  screen.fg = pen.fg;
  screen.bg = pen.bg;
}

// One pass along the row. Clean cells between cells to draw are jumped over or written again,
// whichever is shorter; runs of blanks are written or erased, whichever is shorter with the
// move that follows; a blank that changes the background takes the foreground of the glyph
// after it, so one sequence names both. With eraseBg the row is erased to it first.
void AnsiView::drawRow(int row, Row& shown, Pen& pen, int eraseBg,
                       const std::optional<Position>& rest, std::string& out) const {
  const std::array<Target, kCols>& t = targets_[row - 1];
  const Row& looks = targetLooks_[row - 1];
  if (eraseBg >= 0) shown.fill(lookOf(U' ', pen.fg, eraseBg));
  const Cells runGoesOn = likeBlankAfter_[row - 1];
  const Cells dirty = differing(shown, looks);
  const Cells glyphs = dirty & ~blankCells_[row - 1];  // the cells to draw that are no blanks
  const int last = dirty.last();
  const int restCol = rest && rest->row == row ? rest->col - 1 : -1;

  int fg = pen.fg;
  int bg = pen.bg;
  // The colours to write cell i with, given the colours selected.
  auto colourFor = [&t, &glyphs](int i, int f, int b) {
    const Target& c = t[i];
    if (!c.blank()) return std::pair<int, int>{c.fg, c.bg};
    const int g = glyphs.next(i);
    if (c.bg != b && g < kCols && t[g].bg == c.bg) return std::pair<int, int>{t[g].fg, c.bg};
    return std::pair<int, int>{f, c.bg};
  };
  // The bytes of writing cells from..to-1 again from colours f, b, which it leaves behind.
  auto rewriteCost = [&](int from, int to, int& f, int& b) {
    int cost = 0;
    for (int i = from; i < to; ++i) {
      const auto [nf, nb] = colourFor(i, f, b);
      cost += sgrCost(f, b, nf, nb) + t[i].bytes();
      f = nf;
      b = nb;
    }
    return cost;
  };
  // What the colour of cell i costs from f, b.
  auto colourCost = [&](int i, int f, int b) {
    const auto [nf, nb] = colourFor(i, f, b);
    return sgrCost(f, b, nf, nb);
  };
  const GlyphTable& table = ascii_ ? kAsciiTable : kGlyphTable;
  // Writes cells from..to-1.
  auto write = [&](int from, int to) {
    if (from >= to) return;
    for (int i = from; i < to; ++i) {
      const auto [nf, nb] = colourFor(i, fg, bg);
      if (nf != fg || nb != bg) {
        emitSgr(out, fg, bg, nf, nb);
        fg = nf;
        bg = nb;
      }
      const std::string_view g = table.glyphs[t[i].byte].utf8;
      if (g.size() == 1) {
        out.push_back(g[0]);
      } else {
        out.append(g.data(), g.size());
      }
      shown[i] = looks[i];
    }
    // Terminals disagree on where the cursor is after the last column.
    pen.cursor = to < kCols ? std::optional<Position>(Position{row, to + 1}) : std::nullopt;
  };
  // The move from column from (on this row) that ends the row, to the cursor's rest.
  auto tailCost = [&](int from) {
    return restCol < 0
               ? 0
               : planMove(std::optional<Position>(Position{row, from + 1}), rest->row, rest->col)
                     .cost;
  };

  // An erase from the row's first cell is EL, shorter than EL 2 from elsewhere.
  const int eraseFromStart = static_cast<int>(kEraseToEnd.size() - kEraseRow.size());

  // Onto the row: at the first cell to draw, or a few cells before it, written again.
  int first = std::min(dirty.next(0), kCols - 1);
  int entry = first;
  {
    int best = kNever;
    const int cursorCol = pen.cursor && pen.cursor->row == row ? pen.cursor->col - 1 : -1;
    for (int e = std::max(0, first - 5); e <= first; ++e) {
      int f = fg;
      int b = eraseBg >= 0 ? eraseBg : bg;
      const int cost = planMove(pen.cursor, row, e + 1).cost + rewriteCost(e, first, f, b) +
                       (eraseBg >= 0 && e == 0 ? eraseFromStart : 0);
      if (cost < best) {
        best = cost;
        entry = e;
      }
    }
    // Nothing left to draw after erasing: erase from wherever is cheapest to reach.
    if (last < 0) {
      for (int e : {0, cursorCol, restCol}) {
        if (e < 0) continue;
        const int cost =
            planMove(pen.cursor, row, e + 1).cost + (e == 0 ? eraseFromStart : 0) + tailCost(e);
        if (cost < best + tailCost(entry)) {
          best = cost - tailCost(e);
          entry = e;
        }
      }
      first = entry;
    }
  }
  appendMove(out, pen.cursor, row, entry + 1, planMove(pen.cursor, row, entry + 1));
  pen.cursor = Position{row, entry + 1};
  if (eraseBg >= 0) {
    emitSgr(out, fg, bg, fg, eraseBg);
    bg = eraseBg;
    out += entry == 0 ? kEraseToEnd : kEraseRow;
  }
  write(entry, first);

  int i = first;
  while (i <= last) {
    if (!dirty.has(i)) {
      const int j = dirty.next(i);
      int f = fg;
      int b = bg;
      const int jump = countedCost(j - i) + colourCost(j, fg, bg);
      if (j - i <= 5 && rewriteCost(i, j, f, b) + colourCost(j, f, b) < jump) {
        write(i, j);
        i = j;
      } else {
        emitCounted(out, j - i, 'C');
        pen.cursor = Position{row, j + 1};
        i = j;
      }
      continue;
    }
    if (!t[i].blank()) {
      // A run of glyphs to draw goes in one write.
      const int j = std::min((~glyphs).next(i), kCols);
      write(i, j);
      i = j;
      continue;
    }
    // A run of blanks: write up to its last cell to draw, or erase all of it.
    const int e = (~runGoesOn).next(i);  // where the run of like blanks ends
    const int lastToDraw = dirty.lastUpTo(e);
    const int after = e + 1 < kCols ? dirty.next(e + 1) : kCols;
    int f = fg;
    int b = bg;
    int spaces = rewriteCost(i, lastToDraw + 1, f, b);
    if (after < kCols) {
      spaces += after == lastToDraw + 1 ? 0 : countedCost(after - lastToDraw - 1);
    } else if (lastToDraw + 1 < kCols) {
      spaces += tailCost(lastToDraw + 1);
    }
    const auto [ef, eb] = colourFor(i, fg, bg);
    int erase =
        sgrCost(fg, bg, ef, eb) + (e == kCols - 1 ? kEraseToEndCost : countedCost(e - i + 1));
    erase += after < kCols ? countedCost(after - i) : tailCost(i);
    if (!colourErase_ || spaces <= erase) {
      write(i, lastToDraw + 1);
      i = lastToDraw + 1;
      continue;
    }
    emitSgr(out, fg, bg, ef, eb);
    fg = ef;
    bg = eb;
    if (e == kCols - 1) {
      out += kEraseToEnd;
    } else {
      emitCounted(out, e - i + 1, 'X');
    }
    std::fill(shown.begin() + i, shown.begin() + e + 1, lookOf(U' ', fg, bg));
    pen.cursor = Position{row, i + 1};
    if (after >= kCols) break;
    emitCounted(out, after - i, 'C');
    pen.cursor = Position{row, after + 1};
    i = after;
  }

  // A few clean cells before where the cursor rests are cheaper written again than moved over.
  if (pen.cursor && pen.cursor->row == row && restCol >= pen.cursor->col &&
      restCol - pen.cursor->col < 5) {
    int f = fg;
    int b = bg;
    const int from = pen.cursor->col - 1;
    if (rewriteCost(from, restCol, f, b) < tailCost(from)) {
      write(from, restCol);
    }
  }
  pen.fg = fg;
  pen.bg = bg;
}

}  // namespace zeltar
