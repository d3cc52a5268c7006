#include "platform/ansi_view.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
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

constexpr int kCols = kScreenCols;
constexpr int kNever = 1 << 28;
// Labels kept per column of a row search; more than a few only arise in rows of many colours.
constexpr int kMaxLabels = 8;
constexpr std::uint8_t kRowEnds = 0xFF;

// What a label of the row search did to get where it is.
enum Op : std::uint8_t {
  kEntry,  // the cursor moved onto the row (and maybe erased it)
  kWrite,  // one glyph written
  kJump,   // the cursor moved right over cells that already look right
  kErase,  // blanks erased from the cursor on (ECH, or EL to the end of the row)
  kStop,   // the rest of the row already looks right
};

int digits(int n) {
  return n < 10 ? 1 : n < 100 ? 2 : 3;
}

void appendNumber(std::string& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// ESC [ n final, n left out where it is 1 (the default of CUU, CUD, CUF, CUB and ECH).
int countedCost(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}
void appendCounted(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

// CUP with its defaults left out: ESC [ H, ESC [ row H, ESC [ ; col H, ESC [ row ; col H.
int cupCost(int row, int col) {
  return 3 + (row == 1 ? 0 : digits(row)) + (col == 1 ? 0 : 1 + digits(col));
}
void appendCup(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row != 1) appendNumber(out, row);
  if (col != 1) {
    out += ';';
    appendNumber(out, col);
  }
  out += 'H';
}

int fgCode(int fg) {
  return fg < 8 ? 30 + kAnsiIndex[fg] : 90 + kAnsiIndex[fg - 8];
}
int bgCode(int bg) {
  return bg == kLightBackground ? 107 : 40 + kAnsiIndex[bg];
}

// SGR from the colours selected to the ones wanted, naming only what changes.
int sgrCost(int fg0, int bg0, int fg1, int bg1) {
  const bool fg = fg0 != fg1;
  const bool bg = bg0 != bg1;
  if (!fg && !bg) return 0;
  const int bgDigits = bg1 == kLightBackground ? 3 : 2;
  if (fg && bg) return 6 + bgDigits;
  return fg ? 5 : 3 + bgDigits;
}
void appendSgr(std::string& out, int fg0, int bg0, int fg1, int bg1) {
  const bool fg = fg0 != fg1;
  const bool bg = bg0 != bg1;
  if (!fg && !bg) return;
  out += "\x1b[";
  if (fg) appendNumber(out, fgCode(fg1));
  if (fg && bg) out += ';';
  if (bg) appendNumber(out, bgCode(bg1));
  out += 'm';
}

// The cheapest of the cursor movements the view uses, from a known or unknown place.
struct Move {
  enum Kind : std::uint8_t { kStay, kCup, kRelative, kReturnDown } kind;
  int cost;
  char vertical = 0;  // 'A' up, 'B' down, 'd' to the row, or none
  char across = 0;    // 'C' right, 'D' left, 'b' backspaces, 'r' CR, 'R' CR and right, 'G' column
};

template <typename P>
Move planMove(const std::optional<P>& from, int row, int col) {
  Move best{Move::kCup, cupCost(row, col)};
  if (!from) return best;
  if (from->row == row && from->col == col) return Move{Move::kStay, 0};
  const int dr = row - from->row;
  const int dc = col - from->col;
  Move rel{Move::kRelative, 0};
  if (dr != 0) {
    rel.cost = countedCost(dr > 0 ? dr : -dr);
    rel.vertical = dr > 0 ? 'B' : 'A';
    const int vpa = row == 1 ? 3 : 3 + digits(row);
    if (vpa < rel.cost) {
      rel.cost = vpa;
      rel.vertical = 'd';
    }
  }
  int across = 0;
  if (dc > 0) {
    across = countedCost(dc);
    rel.across = 'C';
  } else if (dc < 0) {
    across = -dc;
    rel.across = 'b';
    if (countedCost(-dc) < across) {
      across = countedCost(-dc);
      rel.across = 'D';
    }
    const int cr = col == 1 ? 1 : 1 + countedCost(col - 1);
    if (cr < across) {
      across = cr;
      rel.across = col == 1 ? 'r' : 'R';
    }
    const int cha = col == 1 ? 3 : 3 + digits(col);
    if (cha < across) {
      across = cha;
      rel.across = 'G';
    }
  }
  rel.cost += across;
  if (rel.cost < best.cost) best = rel;
  // Line feeds only after a carriage return: then a terminal in newline mode moves the same.
  if (dr > 0) {
    const int down = 1 + dr + (col == 1 ? 0 : countedCost(col - 1));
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
      appendCup(out, row, col);
      return;
    case Move::kReturnDown:
      out += '\r';
      out.append(static_cast<std::size_t>(row - from->row), '\n');
      if (col > 1) appendCounted(out, col - 1, 'C');
      return;
    case Move::kRelative:
      break;
  }
  if (m.vertical == 'd') {
    out += "\x1b[";
    if (row != 1) appendNumber(out, row);
    out += 'd';
  } else if (m.vertical != 0) {
    appendCounted(out, row > from->row ? row - from->row : from->row - row, m.vertical);
  }
  switch (m.across) {
    case 'C':
      appendCounted(out, col - from->col, 'C');
      break;
    case 'D':
      appendCounted(out, from->col - col, 'D');
      break;
    case 'b':
      out.append(static_cast<std::size_t>(from->col - col), '\b');
      break;
    case 'r':
      out += '\r';
      break;
    case 'R':
      out += '\r';
      appendCounted(out, col - 1, 'C');
      break;
    case 'G':
      out += "\x1b[";
      if (col != 1) appendNumber(out, col);
      out += 'G';
      break;
    default:
      break;
  }
}

}  // namespace

void AnsiView::refresh(Console& console) {
  handedBack_ = false;
  std::string out;
  const int bells = console.takeBells();
  const std::vector<Console::Scroll> scrolls = console.takeScrolls();
  const bool fresh = clearDue_;
  if (clearDue_) {
    out += kTakeOver;
    clearDue_ = false;
    forget();
  }

  int blanksOn[16] = {};
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = console.cell(r, c);
      Target& t = targets_[r - 1][c - 1];
      t.ch = cp437CodePoint(cell.ch);
      t.byte = cell.ch;
      t.bytes = static_cast<std::uint8_t>(cp437Glyph(cell.ch).size());
      t.fg = static_cast<std::int8_t>(cell.fg);
      t.bg = static_cast<std::int8_t>(cell.bg);
      if (t.blank()) ++blanksOn[cell.bg];
    }
  }

  // Three ways to the model, the shortest taken: draw what differs; replay the frame's scrolls
  // and then draw; erase the whole screen and then draw.
  const Position rest{console.cursorRow(), console.cursorCol()};
  Screen drawn = screen_;
  std::string drawing;
  paint(drawn, rest, drawing);
  Screen* best = &drawn;
  std::string* bestBytes = &drawing;

  Screen scrolled;
  std::string scrolling;
  if (!fresh && !scrolls.empty()) {
    scrolled = screen_;
    for (const Console::Scroll& s : scrolls) {
      const int height = s.bottom - s.top + 1;
      // The whole region was replaced: a redraw costs the same with or without the scroll.
      if (s.count >= height) continue;
      if (s.top == 1 && s.bottom == kScreenRows) {
        appendCup(scrolling, kScreenRows, 1);
        scrolling.append(static_cast<std::size_t>(s.count), '\n');
        scrolled.cursor = Position{kScreenRows, 1};
      } else {
        scrolling += "\x1b[";
        appendNumber(scrolling, s.top);
        scrolling += ';';
        appendNumber(scrolling, s.bottom);
        scrolling += 'r';
        appendCup(scrolling, s.bottom, 1);
        scrolling.append(static_cast<std::size_t>(s.count), '\n');
        scrolling += "\x1b[r";  // which also puts the cursor home
        scrolled.cursor = Position{1, 1};
      }
      for (int r = s.top; r <= s.bottom - s.count; ++r) {
        scrolled.cells[r - 1] = scrolled.cells[r - 1 + s.count];
      }
      // Terminals differ in the colour they give the new rows, so they count as unknown.
      for (int r = s.bottom - s.count + 1; r <= s.bottom; ++r) scrolled.cells[r - 1].fill(Shown{});
    }
    if (!scrolling.empty()) {
      paint(scrolled, rest, scrolling);
      if (scrolling.size() < bestBytes->size()) {
        best = &scrolled;
        bestBytes = &scrolling;
      }
    }
  }

  // Erasing to the background most blanks have leaves every other cell to be written.
  const int eraseBg = static_cast<int>(std::max_element(blanksOn, blanksOn + 16) - blanksOn);
  const int others = kScreenRows * kCols - blanksOn[eraseBg];
  Screen erased;
  std::string erasing;
  if (sgrCost(screen_.fg, screen_.bg, screen_.fg, eraseBg) + 4 + others <
      static_cast<int>(bestBytes->size())) {
    erased = screen_;
    appendSgr(erasing, erased.fg, erased.bg, erased.fg, eraseBg);
    erased.bg = eraseBg;
    erasing += "\x1b[2J";
    for (auto& row : erased.cells) {
      row.fill(Shown{U' ', static_cast<std::int8_t>(erased.fg), static_cast<std::int8_t>(eraseBg),
                     true});
    }
    paint(erased, rest, erasing);
    if (erasing.size() < bestBytes->size()) {
      best = &erased;
      bestBytes = &erasing;
    }
  }

  out += *bestBytes;
  screen_ = *best;
  out.append(static_cast<std::size_t>(bells), '\a');

  appendMove(out, screen_.cursor, rest.row, rest.col, planMove(screen_.cursor, rest.row, rest.col));
  screen_.cursor = rest;
  if (cursorVisible_ != console.cursorVisible()) {
    out += console.cursorVisible() ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = console.cursorVisible();
  }
  if (!out.empty()) out_.write(out);
}

void AnsiView::enter() {
  out_.write(kTakeOver);
  clearDue_ = false;
  handedBack_ = false;
  forget();
}

void AnsiView::leave(int row) {
  if (!handedBack_ && console_ != nullptr) console_->present();
  std::string out(kHandBack);
  if (row >= 1 && row <= kScreenRows) {
    out += "\x1b[";
    appendNumber(out, row);
    out += ";1H";
  } else {
    out += "\x1b[25;1H\r\n";
  }
  out_.write(out);
  invalidate();
  handedBack_ = true;
}

void AnsiView::invalidate() {
  clearDue_ = true;
  screen_ = Screen{};
  cursorVisible_.reset();
}

void AnsiView::forget() {
  // As the take-over leaves it: blanks in the default colours, the cursor home.
  for (auto& row : screen_.cells) row.fill(Shown{U' ', -1, -1, true});
  screen_.cursor = Position{1, 1};
  screen_.fg = -1;
  screen_.bg = -1;
  cursorVisible_.reset();
}

void AnsiView::paint(Screen& screen, Position rest, std::string& out) {
  auto clean = [&](int r) {
    for (int i = 0; i < kCols; ++i) {
      if (!looksSame(screen.cells[r - 1][i], targets_[r - 1][i])) return false;
    }
    return true;
  };
  // Rows top to bottom, the cursor's own row last: it then ends where the cursor rests, which
  // saves the move back to it (and leaves a prompt whole, its last blank included).
  std::array<int, kScreenRows> order;
  int n = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (r != rest.row && !clean(r)) order[n++] = r;
  }
  if (!clean(rest.row)) order[n++] = rest.row;
  for (int k = 0; k < n; ++k) {
    paintRow(order[k], screen, k == n - 1 ? std::optional<Position>(rest) : std::nullopt, out);
  }
}

void AnsiView::paintRow(int row, Screen& screen, const std::optional<Position>& rest,
                        std::string& out) {
  std::array<Shown, kCols>& shown = screen.cells[row - 1];
  const std::array<Target, kCols>& targets = targets_[row - 1];
  int dirty = 0;
  int dirtyBlanksOn[16] = {};
  for (int i = 0; i < kCols; ++i) {
    if (looksSame(shown[i], targets[i])) continue;
    ++dirty;
    if (targets[i].blank()) ++dirtyBlanksOn[targets[i].bg];
  }
  if (dirty == 0) return;

  labels_.clear();
  std::int32_t best = searchRow(row, shown, screen, -1, rest);
  // Erasing the row first pays where it has many blanks to draw.
  const int eraseBg =
      static_cast<int>(std::max_element(dirtyBlanksOn, dirtyBlanksOn + 16) - dirtyBlanksOn);
  if (dirtyBlanksOn[eraseBg] >= 4) {
    std::array<Shown, kCols> erased;
    erased.fill(
        Shown{U' ', static_cast<std::int8_t>(screen.fg), static_cast<std::int8_t>(eraseBg), true});
    const std::int32_t other = searchRow(row, erased, screen, eraseBg, rest);
    if (endKey(labels_[other], row, rest) < endKey(labels_[best], row, rest)) best = other;
  }

  std::vector<std::int32_t>& path = path_;
  path.clear();
  for (std::int32_t k = best; k >= 0; k = labels_[k].parent) path.push_back(k);
  [[maybe_unused]] const std::size_t before = out.size();
  int fg = screen.fg;
  int bg = screen.bg;
  std::optional<Position> cursor = screen.cursor;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Label& l = labels_[*it];
    const int col = l.col + 1;
    switch (l.op) {
      case kEntry:
        appendMove(out, cursor, row, col, planMove(cursor, row, col));
        cursor = Position{row, col};
        if (l.arg != 0) {
          appendSgr(out, fg, bg, fg, l.bg);
          bg = l.bg;
          out += col == 1 ? "\x1b[K" : "\x1b[2K";
          shown.fill(Shown{U' ', static_cast<std::int8_t>(fg), static_cast<std::int8_t>(bg), true});
        }
        break;
      case kWrite: {
        appendSgr(out, fg, bg, l.fg, l.bg);
        fg = l.fg;
        bg = l.bg;
        const Target& t = targets[l.col];
        out += cp437Glyph(t.byte);
        shown[l.col] = Shown{t.ch, l.fg, l.bg, true};
        // Terminals disagree on where the cursor is after the last column.
        cursor = col < kCols ? std::optional<Position>(Position{row, col + 1}) : std::nullopt;
        break;
      }
      case kJump:
        appendCounted(out, l.next - l.col, 'C');
        cursor = Position{row, l.next + 1};
        break;
      case kErase:
        appendSgr(out, fg, bg, l.fg, l.bg);
        fg = l.fg;
        bg = l.bg;
        if (l.col + l.arg == kCols) {
          out += "\x1b[K";
        } else {
          appendCounted(out, l.arg, 'X');
        }
        for (int i = l.col; i < l.col + l.arg; ++i) {
          shown[i] = Shown{U' ', l.fg, l.bg, true};
        }
        if (l.next != kRowEnds) {
          appendCounted(out, l.next - l.col, 'C');
          cursor = Position{row, l.next + 1};
        }
        break;
      case kStop:
        break;
    }
  }
  assert(static_cast<int>(out.size() - before) == labels_[best].cost);
  screen.fg = fg;
  screen.bg = bg;
  screen.cursor = cursor;
}

// What a row's end costs with what follows: the move to where the cursor rests after the last
// row, or, where the cursor is left unknown, about a full move to the next row.
int AnsiView::endKey(const Label& l, int row, const std::optional<Position>& rest) {
  std::optional<Position> at;
  if (l.next != kRowEnds) {
    at = Position{row, l.next + 1};
  } else if (l.op != kWrite) {
    at = Position{row, l.col + 1};
  }
  if (rest) return l.cost + planMove(at, rest->row, rest->col).cost;
  return l.cost + (at ? 0 : 4);
}

// A shortest-path search along the row, left to right. A label is a way to stand at a column
// with a colour selected, every cell to its left right; it is kept unless another label there
// costs no more even after changing colour to it. Each label goes on by writing its cell,
// jumping to the next cell that looks wrong, or erasing a run of blanks.
std::int32_t AnsiView::searchRow(int row, const std::array<Shown, kCols>& shown,
                                 const Screen& screen, int eraseBg,
                                 const std::optional<Position>& rest) {
  const std::array<Target, kCols>& t = targets_[row - 1];
  std::array<std::uint8_t, kCols + 1> nextDirty;  // first column from here that looks wrong
  std::array<std::uint8_t, kCols> runEnd{};       // last column of a run of like blanks
  std::array<std::int8_t, kCols + 1> nextFg;      // foreground of the next glyph that is no blank
  std::array<bool, kCols> dirty;
  nextDirty[kCols] = kCols;
  nextFg[kCols] = -1;
  for (int i = kCols - 1; i >= 0; --i) {
    dirty[i] = !looksSame(shown[i], t[i]);
    nextDirty[i] = dirty[i] ? static_cast<std::uint8_t>(i) : nextDirty[i + 1];
    nextFg[i] = t[i].blank() ? nextFg[i + 1] : t[i].fg;
    if (t[i].blank()) {
      const bool joins = i + 1 < kCols && t[i + 1].blank() && t[i + 1].bg == t[i].bg;
      runEnd[i] = joins ? runEnd[i + 1] : static_cast<std::uint8_t>(i);
    }
  }

  std::array<std::array<std::int32_t, kMaxLabels>, kCols> slots;
  std::array<int, kCols> counts{};
  std::int32_t end = -1;
  int bestKey = kNever;

  auto relax = [&](int at, const Label& l) {
    std::array<std::int32_t, kMaxLabels>& slot = slots[at];
    int& n = counts[at];
    for (int j = 0; j < n; ++j) {
      Label& e = labels_[slot[j]];
      if (e.fg == l.fg && e.bg == l.bg) {
        if (l.cost < e.cost) e = l;
        return;
      }
      if (e.cost + sgrCost(e.fg, e.bg, l.fg, l.bg) <= l.cost) return;
    }
    int kept = 0;
    for (int j = 0; j < n; ++j) {
      const Label& e = labels_[slot[j]];
      if (l.cost + sgrCost(l.fg, l.bg, e.fg, e.bg) > e.cost) slot[kept++] = slot[j];
    }
    n = kept;
    if (n == kMaxLabels) {
      int worst = 0;
      for (int j = 1; j < n; ++j) {
        if (labels_[slot[j]].cost > labels_[slot[worst]].cost) worst = j;
      }
      if (labels_[slot[worst]].cost > l.cost) labels_[slot[worst]] = l;
      return;
    }
    labels_.push_back(l);
    slot[n++] = static_cast<std::int32_t>(labels_.size() - 1);
  };
  auto finish = [&](const Label& l) {
    const int key = endKey(l, row, rest);
    if (key >= bestKey) return;
    labels_.push_back(l);
    end = static_cast<std::int32_t>(labels_.size() - 1);
    bestKey = key;
  };

  const int first = std::min<int>(nextDirty[0], kCols - 1);
  for (int i = 0; i <= first; ++i) {
    Label l{planMove(screen.cursor, row, i + 1).cost,
            -1,
            static_cast<std::int8_t>(screen.fg),
            static_cast<std::int8_t>(screen.bg),
            kEntry,
            static_cast<std::uint8_t>(i),
            0,
            0};
    if (eraseBg >= 0) {
      l.cost += sgrCost(screen.fg, screen.bg, screen.fg, eraseBg) + (i == 0 ? 3 : 4);
      l.bg = static_cast<std::int8_t>(eraseBg);
      l.arg = 1;
    }
    relax(i, l);
  }

  for (int i = 0; i < kCols; ++i) {
    for (int j = 0; j < counts[i]; ++j) {
      const std::int32_t from = slots[i][j];
      const Label l = labels_[from];
      const Target& c = t[i];
      const auto col = static_cast<std::uint8_t>(i);

      // Write the cell; a blank keeps the foreground, or takes the next glyph's at once.
      Label w{l.cost + c.bytes, from, c.blank() ? l.fg : c.fg, c.bg, kWrite, col, 0, 0};
      const int wFg = w.fg;
      for (int variant = 0; variant < 2; ++variant) {
        if (variant == 1) {
          if (!c.blank() || l.bg == c.bg || nextFg[i] < 0 || nextFg[i] == l.fg) break;
          w.fg = nextFg[i];
        }
        Label v = w;
        v.cost += sgrCost(l.fg, l.bg, v.fg, v.bg);
        if (i + 1 < kCols) {
          v.next = static_cast<std::uint8_t>(i + 1);
          relax(i + 1, v);
        } else {
          v.next = kRowEnds;
          finish(v);
        }
        w.fg = static_cast<std::int8_t>(wFg);
      }

      if (!dirty[i]) {
        const int d = nextDirty[i];
        if (d == kCols) {
          finish(Label{l.cost, from, l.fg, l.bg, kStop, col, 0, kRowEnds});
        } else {
          relax(d, Label{l.cost + countedCost(d - i), from, l.fg, l.bg, kJump, col, 0,
                         static_cast<std::uint8_t>(d)});
        }
      }

      if (c.blank()) {
        const int e = runEnd[i];
        const auto n = static_cast<std::uint8_t>(e - i + 1);
        for (int variant = 0; variant < 2; ++variant) {
          std::int8_t fg = l.fg;
          if (variant == 1) {
            if (l.bg == c.bg || nextFg[i] < 0 || nextFg[i] == l.fg) break;
            fg = nextFg[i];
          }
          const int cost = l.cost + sgrCost(l.fg, l.bg, fg, c.bg);
          if (e == kCols - 1) {
            finish(Label{cost + 3, from, fg, c.bg, kErase, col, n, kRowEnds});
            continue;
          }
          const int d = nextDirty[e + 1];
          if (d == kCols) {
            finish(Label{cost + countedCost(n), from, fg, c.bg, kErase, col, n, kRowEnds});
          } else {
            relax(d, Label{cost + countedCost(n) + countedCost(d - i), from, fg, c.bg, kErase, col,
                           n, static_cast<std::uint8_t>(d)});
          }
        }
      }
    }
  }
  return end;
}

}  // namespace zeltar
