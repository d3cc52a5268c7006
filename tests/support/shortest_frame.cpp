#include "support/shortest_frame.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/common/cp437.h"
#include "platform/screen/ansi_view.h"

namespace zeltar::testing {

namespace {

constexpr int kRows = kScreenRows;
constexpr int kCols = kScreenCols;
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Row-end states carried to the next row, cheapest first.
constexpr std::size_t kMaxCarried = 16;

using Grid = std::array<std::array<VtScreen::Cell, kCols>, kRows>;
using Row = std::array<VtScreen::Cell, kCols>;

struct Spot {
  int row;
  int col;
};
using Cursor = std::optional<Spot>;

struct Look {
  char32_t ch;
  std::uint8_t byte;
  int fg;
  int bg;
  bool blank() const { return ch == U' '; }
};
using Looks = std::array<std::array<Look, kCols>, kRows>;

bool looksRight(const VtScreen::Cell& c, const Look& t) {
  return c.ch != VtScreen::kUnknown && c.ch == t.ch && c.bg == t.bg && (t.blank() || c.fg == t.fg);
}

// Bytes, each with a count of its length kept apart, so that a slip in either shows.
int digits(int n) {
  return n < 10 ? 1 : n < 100 ? 2 : 3;
}
int countedLen(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}
std::string counted(int n, char final) {
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}
std::string absolute(int n, char final) {  // CHA, VPA: 1 is the default
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}
int absoluteLen(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}
std::string cup(int row, int col) {
  return "\x1b[" + (row == 1 ? std::string() : std::to_string(row)) +
         (col == 1 ? std::string() : ";" + std::to_string(col)) + "H";
}
int cupLen(int row, int col) {
  return 3 + (row == 1 ? 0 : digits(row)) + (col == 1 ? 0 : 1 + digits(col));
}

int fgCode(int fg) {
  return fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8];
}
int bgCode(int bg) {
  return bg == kLightBackground ? 107 : 40 + kAnsi[bg];
}
std::string sgr(int fg0, int bg0, int fg1, int bg1) {
  std::string codes;
  if (fg0 != fg1) codes += std::to_string(fgCode(fg1));
  if (bg0 != bg1) codes += (codes.empty() ? "" : ";") + std::to_string(bgCode(bg1));
  return codes.empty() ? codes : "\x1b[" + codes + "m";
}
int sgrLen(int fg0, int bg0, int fg1, int bg1) {
  const int f = fg0 != fg1 ? 2 : 0;
  const int b = bg0 != bg1 ? (bg1 == kLightBackground ? 3 : 2) : 0;
  if (f + b == 0) return 0;
  return 3 + f + b + (f != 0 && b != 0 ? 1 : 0);
}

// Every way to move the cursor from a known place: up or down (relative or to the row), then
// across (right, left, backspaces, carriage return, to the column); a return and line feeds;
// or a jump to the position, the only way from an unknown place.
std::vector<std::string> moves(const Cursor& from, Spot to) {
  std::vector<std::string> all{cup(to.row, to.col)};
  if (!from) return all;
  const int dr = to.row - from->row;
  const int dc = to.col - from->col;
  std::vector<std::string> vertical{""};
  if (dr != 0) {
    vertical = {counted(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A'), absolute(to.row, 'd')};
  }
  std::vector<std::string> across{""};
  if (dc != 0) {
    across = {absolute(to.col, 'G'),
              "\r" + (to.col == 1 ? std::string() : counted(to.col - 1, 'C'))};
    if (dc > 0) across.push_back(counted(dc, 'C'));
    if (dc < 0) {
      across.push_back(counted(-dc, 'D'));
      across.push_back(std::string(static_cast<std::size_t>(-dc), '\b'));
    }
  }
  for (const std::string& v : vertical) {
    for (const std::string& a : across) all.push_back(v + a);
  }
  if (dr > 0) {
    all.push_back("\r" + std::string(static_cast<std::size_t>(dr), '\n') +
                  (to.col == 1 ? std::string() : counted(to.col - 1, 'C')));
  }
  return all;
}
std::string moveBytes(const Cursor& from, Spot to) {
  if (from && from->row == to.row && from->col == to.col) return "";
  std::vector<std::string> all = moves(from, to);
  return *std::min_element(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    return a.size() < b.size();
  });
}
int moveLen(const Cursor& from, Spot to) {
  int best = cupLen(to.row, to.col);
  if (!from) return best;
  const int dr = to.row - from->row;
  const int dc = to.col - from->col;
  if (dr == 0 && dc == 0) return 0;
  const int vertical = dr == 0 ? 0 : std::min(countedLen(dr > 0 ? dr : -dr), absoluteLen(to.row));
  int across = 0;
  if (dc != 0) {
    across = std::min(absoluteLen(to.col), 1 + (to.col == 1 ? 0 : countedLen(to.col - 1)));
    if (dc > 0) across = std::min(across, countedLen(dc));
    if (dc < 0) across = std::min({across, countedLen(-dc), -dc});
  }
  best = std::min(best, vertical + across);
  if (dr > 0) best = std::min(best, 1 + dr + (to.col == 1 ? 0 : countedLen(to.col - 1)));
  return best;
}
// The cost of standing at to, given one stands at from: nothing where to is unknown.
int reachLen(const Cursor& from, const Cursor& to) {
  return to ? moveLen(from, *to) : 0;
}

// What the terminal shows and where it stands, as the frame may count on it.
struct Term {
  Grid grid;
  Cursor cursor;
  int fg;
  int bg;
};

// One way to stand at the end of the rows drawn so far.
struct Way {
  int cost;
  Cursor cursor;
  int fg;
  int bg;
  std::string bytes;
};

enum Op : std::uint8_t { kEntry, kWrite, kJump, kErase, kEraseToEnd, kStop };
// How an entry erases the row before drawing: not, from column 1 to the end, all of it, or from
// column 1 to the cursor.
enum RowErase : std::uint8_t { kKeep, kToEnd, kWhole, kToCursor };

struct Node {
  int cost;
  int fg;
  int bg;
  int parent;  // a node, or for an entry -1 - the way it came from
  Op op;
  int col;   // 0-based column the op starts at
  int arg;   // cells erased; an entry's RowErase
  int next;  // 0-based column the cursor is left at; -1 for unknown (after column 80)
};

class RowSearch {
 public:
  RowSearch(int row, const Row& shown, const std::array<Look, kCols>& looks,
            const std::vector<int>& rowFgs)
      : row_(row), shown_(shown), looks_(looks), rowFgs_(rowFgs) {
    nextDirty_[kCols] = kCols;
    nextRunStart_[kCols] = kCols;
    for (int i = kCols - 1; i >= 0; --i) {
      const bool runStart =
          looks[i].blank() && !(i > 0 && looks[i - 1].blank() && looks[i - 1].bg == looks[i].bg);
      nextRunStart_[i] = runStart ? i : nextRunStart_[i + 1];
      dirty_[i] = !looksRight(shown[i], looks[i]);
      nextDirty_[i] = dirty_[i] ? i : nextDirty_[i + 1];
      if (looks[i].blank()) {
        const bool joins = i + 1 < kCols && looks[i + 1].blank() && looks[i + 1].bg == looks[i].bg;
        runEnd_[i] = joins ? runEnd_[i + 1] : i;
      }
    }
  }

  int firstDirty() const { return nextDirty_[0]; }

  void seed(int col, int cost, int fg, int bg, int way, RowErase erase) {
    relax(col, Node{cost, fg, bg, -1 - way, kEntry, col, erase, col});
  }

  // Runs the search; the row-end nodes found, every one.
  const std::vector<int>& run() {
    for (int i = 0; i < kCols; ++i) {
      for (std::size_t j = 0; j < slots_[i].size(); ++j) expand(i, slots_[i][j]);
    }
    return ends_;
  }

  const Node& node(int k) const { return nodes_[static_cast<std::size_t>(k)]; }

  // The bytes of the path to end node k, and the way it started from.
  std::string bytes(int k, const std::vector<Way>& ways, int& way) const {
    std::vector<int> path;
    for (int n = k; n >= 0; n = node(n).parent) path.push_back(n);
    const Node& entry = node(path.back());
    way = -1 - entry.parent;
    const Way& from = ways[static_cast<std::size_t>(way)];
    std::string out;
    int fg = from.fg;
    int bg = from.bg;
    Cursor cursor = from.cursor;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const Node& n = node(*it);
      switch (n.op) {
        case kEntry:
          out += moveBytes(cursor, Spot{row_, n.col + 1});
          out += sgr(fg, bg, n.fg, n.bg);
          if (n.arg == kToEnd) out += "\x1b[K";
          if (n.arg == kWhole) out += "\x1b[2K";
          if (n.arg == kToCursor) out += "\x1b[1K";
          break;
        case kWrite:
          out += sgr(fg, bg, n.fg, n.bg);
          out += cp437Glyph(looks_[static_cast<std::size_t>(n.col)].byte);
          break;
        case kJump:
          out += counted(n.next - n.col, 'C');
          break;
        case kErase:
          out += sgr(fg, bg, n.fg, n.bg) + counted(n.arg, 'X');
          if (n.next != n.col) out += counted(n.next - n.col, 'C');
          break;
        case kEraseToEnd:
          out += sgr(fg, bg, n.fg, n.bg) + "\x1b[K";
          break;
        case kStop:
          break;
      }
      fg = n.fg;
      bg = n.bg;
      cursor = n.next < 0 ? Cursor() : Cursor(Spot{row_, n.next + 1});
    }
    return out;
  }

 private:
  void relax(int col, const Node& n) {
    std::vector<int>& slot = slots_[static_cast<std::size_t>(col)];
    for (int k : slot) {
      const Node& e = node(k);
      if (e.cost + sgrLen(e.fg, e.bg, n.fg, n.bg) <= n.cost) return;
    }
    std::erase_if(slot, [&](int k) {
      const Node& e = node(k);
      return n.cost + sgrLen(n.fg, n.bg, e.fg, e.bg) <= e.cost;
    });
    nodes_.push_back(n);
    slot.push_back(static_cast<int>(nodes_.size() - 1));
  }
  void finish(const Node& n) {
    nodes_.push_back(n);
    ends_.push_back(static_cast<int>(nodes_.size() - 1));
  }

  // Every colour worth choosing with a blank: the one selected, or, where the background
  // changes anyway (so one sequence can name both), one a glyph of the row needs.
  std::vector<int> blankFgs(int fg, bool bgChanges) const {
    std::vector<int> all{fg};
    if (!bgChanges) return all;
    for (int f : rowFgs_) {
      if (f != fg) all.push_back(f);
    }
    return all;
  }

  void expand(int i, int k) {
    const Node n = node(k);
    const Look& t = looks_[static_cast<std::size_t>(i)];
    const int glyphLen = static_cast<int>(cp437Glyph(t.byte).size());
    for (int fg : t.blank() ? blankFgs(n.fg, n.bg != t.bg) : std::vector<int>{t.fg}) {
      const Node w{n.cost + sgrLen(n.fg, n.bg, fg, t.bg) + glyphLen,
                   fg,
                   t.bg,
                   k,
                   kWrite,
                   i,
                   0,
                   i + 1 < kCols ? i + 1 : -1};
      if (i + 1 < kCols) {
        relax(i + 1, w);
      } else {
        finish(w);
      }
    }
    if (!dirty_[i]) {
      const int d = nextDirty_[i];
      if (d == kCols) finish(Node{n.cost, n.fg, n.bg, k, kStop, i, 0, i});
      // To the next cell that looks wrong, or to a run of blanks on the way, to erase it.
      for (int j = nextRunStart_[i + 1]; j < d; j = nextRunStart_[j + 1]) {
        relax(j, Node{n.cost + countedLen(j - i), n.fg, n.bg, k, kJump, i, 0, j});
      }
      if (d < kCols) relax(d, Node{n.cost + countedLen(d - i), n.fg, n.bg, k, kJump, i, 0, d});
    }
    if (t.blank()) {
      const int e = runEnd_[i];
      int lastDirty = -1;
      for (int j = i; j <= e; ++j) {
        if (dirty_[j]) lastDirty = j;
      }
      for (int fg : blankFgs(n.fg, n.bg != t.bg)) {
        const int cost = n.cost + sgrLen(n.fg, n.bg, fg, t.bg);
        if (e == kCols - 1) finish(Node{cost + 3, fg, t.bg, k, kEraseToEnd, i, kCols - i, i});
        std::set<int> lengths{e - i + 1};
        if (lastDirty >= i) lengths.insert(lastDirty - i + 1);
        for (int m : lengths) {
          const int after = i + m;
          const int d = after < kCols ? nextDirty_[after] : kCols;
          const int erased = cost + countedLen(m);
          if (d == kCols) finish(Node{erased, fg, t.bg, k, kErase, i, m, i});
          for (int to : {d, after}) {
            if (to >= kCols || to <= i) continue;
            relax(to, Node{erased + countedLen(to - i), fg, t.bg, k, kErase, i, m, to});
          }
        }
      }
    }
  }

  int row_;
  const Row& shown_;
  const std::array<Look, kCols>& looks_;
  const std::vector<int>& rowFgs_;
  std::array<bool, kCols> dirty_{};
  std::array<int, kCols + 1> nextDirty_{};
  std::array<int, kCols> runEnd_{};
  std::array<int, kCols + 1> nextRunStart_{};
  std::vector<Node> nodes_;
  std::array<std::vector<int>, kCols> slots_;
  std::vector<int> ends_;
};

// Keeps the ways no other way beats after moving and changing colour to match it; past the
// limit, those that are cheapest with the move to where the cursor rests at the end.
template <typename W>
std::vector<W> keepBest(std::vector<W> ways, Spot rest) {
  std::vector<std::pair<int, std::size_t>> order;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    order.emplace_back(ways[i].cost + moveLen(ways[i].cursor, rest), i);
  }
  std::sort(order.begin(), order.end(), [&ways](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (ways[a.second].cost != ways[b.second].cost) {
      return ways[a.second].cost < ways[b.second].cost;
    }
    return a.second < b.second;
  });
  std::vector<W> kept;
  for (const auto& [key, i] : order) {
    W& w = ways[i];
    const bool beaten = std::any_of(kept.begin(), kept.end(), [&w](const W& k) {
      return k.cost <= w.cost &&
             k.cost + reachLen(k.cursor, w.cursor) + sgrLen(k.fg, k.bg, w.fg, w.bg) <= w.cost;
    });
    if (!beaten) kept.push_back(std::move(w));
    if (kept.size() == kMaxCarried) break;
  }
  return kept;
}

std::vector<Way> paintRow(int row, const Row& shown, const std::array<Look, kCols>& looks,
                          const std::vector<Way>& ways, Spot rest) {
  std::vector<int> rowFgs;
  std::set<int> blankBgs;
  for (const Look& t : looks) {
    if (t.blank()) {
      blankBgs.insert(t.bg);
    } else if (std::find(rowFgs.begin(), rowFgs.end(), t.fg) == rowFgs.end()) {
      rowFgs.push_back(t.fg);
    }
  }

  // Row ends from every search; only those no other beats get their bytes.
  struct End {
    int cost;
    Cursor cursor;
    int fg;
    int bg;
    std::size_t search;
    int node;
  };
  std::vector<std::unique_ptr<RowSearch>> searches;
  std::vector<End> ends;
  auto collect = [&](std::unique_ptr<RowSearch> search) {
    for (int k : search->run()) {
      const Node& n = search->node(k);
      ends.push_back(End{n.cost, n.next < 0 ? Cursor() : Cursor(Spot{row, n.next + 1}), n.fg, n.bg,
                         searches.size(), k});
    }
    searches.push_back(std::move(search));
  };
  auto finish = [&]() {
    std::vector<Way> kept;
    for (const End& e : keepBest(std::move(ends), rest)) {
      int way = 0;
      const std::string bytes = searches[e.search]->bytes(e.node, ways, way);
      const Way& from = ways[static_cast<std::size_t>(way)];
      if (static_cast<int>(bytes.size()) != e.cost - from.cost) {
        throw std::logic_error("row " + std::to_string(row) + ": bytes and count disagree");
      }
      kept.push_back(Way{e.cost, e.cursor, e.fg, e.bg, from.bytes + bytes});
    }
    return kept;
  };

  // A search that starts by erasing the row to bg costs at least the erase and a byte for every
  // cell left to draw; one that cannot beat the best end found, even after the longest move
  // that can follow it, is not run.
  int cheapestWay = ways.front().cost;
  for (const Way& w : ways) cheapestWay = std::min(cheapestWay, w.cost);
  auto bestEnd = [&ends] {
    int best = 1 << 29;
    for (const End& e : ends) best = std::min(best, e.cost + cupLen(kRows, kCols));
    return best;
  };
  auto drawnAfterErasing = [&looks](int bg, int fromCol) {
    int n = 0;
    for (int c = fromCol; c < kCols; ++c) {
      if (!(looks[c].blank() && looks[c].bg == bg)) ++n;
    }
    return n;
  };

  {
    auto plain = std::make_unique<RowSearch>(row, shown, looks, rowFgs);
    if (plain->firstDirty() == kCols) return ways;
    const int last = plain->firstDirty();
    for (std::size_t w = 0; w < ways.size(); ++w) {
      for (int c = 0; c <= last; ++c) {
        plain->seed(c, ways[w].cost + moveLen(ways[w].cursor, Spot{row, c + 1}), ways[w].fg,
                    ways[w].bg, static_cast<int>(w), kKeep);
      }
    }
    collect(std::move(plain));
  }

  for (int bg : blankBgs) {
    if (cheapestWay + 3 + drawnAfterErasing(bg, 0) >= bestEnd()) continue;
    // The whole row erased first, from column 1 or from anywhere on it.
    Row erased;
    erased.fill(VtScreen::Cell{U' ', -1, bg});
    auto search = std::make_unique<RowSearch>(row, erased, looks, rowFgs);
    const int last = std::min(search->firstDirty(), kCols - 1);
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const Way& way = ways[w];
      std::vector<int> fgs{way.fg};
      if (way.bg != bg) fgs.insert(fgs.end(), rowFgs.begin(), rowFgs.end());
      for (int fg : fgs) {
        for (int c = 0; c <= last; ++c) {
          const int cost = way.cost + moveLen(way.cursor, Spot{row, c + 1}) +
                           sgrLen(way.fg, way.bg, fg, bg) + (c == 0 ? 3 : 4);
          search->seed(c, cost, fg, bg, static_cast<int>(w), c == 0 ? kToEnd : kWhole);
        }
      }
    }
    collect(std::move(search));
  }

  // The row's leading blanks erased from the end of their run back to column 1.
  if (looks[0].blank()) {
    int e = 0;
    while (e + 1 < kCols && looks[e + 1].blank() && looks[e + 1].bg == looks[0].bg) ++e;
    Row erased = shown;
    for (int c = 0; c <= e; ++c) erased[c] = VtScreen::Cell{U' ', -1, looks[0].bg};
    int left = 0;
    for (int c = e + 1; c < kCols; ++c) left += looksRight(erased[c], looks[c]) ? 0 : 1;
    if (cheapestWay + 4 + left >= bestEnd()) return finish();
    auto search = std::make_unique<RowSearch>(row, erased, looks, rowFgs);
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const Way& way = ways[w];
      const int cost = way.cost + moveLen(way.cursor, Spot{row, e + 1}) +
                       sgrLen(way.fg, way.bg, way.fg, looks[0].bg) + 4;
      search->seed(e, cost, way.fg, looks[0].bg, static_cast<int>(w), kToCursor);
    }
    collect(std::move(search));
  }
  return finish();
}

// Rows in the given order; the frame ends with the bells and the cursor's place and visibility.
std::string paintInOrder(const Term& term, const Looks& looks, const Console& console, int bells,
                         bool visible, const std::vector<int>& order) {
  const Spot home{console.cursorRow(), console.cursorCol()};
  std::vector<Way> ways{Way{0, term.cursor, term.fg, term.bg, ""}};
  for (int r : order) {
    ways = paintRow(r, term.grid[static_cast<std::size_t>(r - 1)],
                    looks[static_cast<std::size_t>(r - 1)], ways, home);
  }
  std::string best;
  bool found = false;
  for (const Way& w : ways) {
    std::string frame =
        w.bytes + std::string(static_cast<std::size_t>(bells), '\a') + moveBytes(w.cursor, home);
    if (visible != console.cursorVisible())
      frame += console.cursorVisible() ? "\x1b[?25h" : "\x1b[?25l";
    if (!found || frame.size() < best.size()) best = std::move(frame);
    found = true;
  }
  return best;
}

// The rows top to bottom, and again with the cursor's row last.
std::string paintFrom(const Term& term, const Looks& looks, const Console& console, int bells,
                      bool visible) {
  std::vector<int> down;
  std::vector<int> cursorLast;
  for (int r = 1; r <= kRows; ++r) {
    down.push_back(r);
    if (r != console.cursorRow()) cursorLast.push_back(r);
  }
  cursorLast.push_back(console.cursorRow());
  std::string a = paintInOrder(term, looks, console, bells, visible, down);
  std::string b = paintInOrder(term, looks, console, bells, visible, cursorLast);
  return a.size() <= b.size() ? a : b;
}

}  // namespace

std::string shortestFrame(const VtScreen& screen, const Console& console,
                          const std::vector<Console::Scroll>& scrolls, int bells) {
  if (screen.autoWrap() || !screen.fullRegion()) {
    throw std::logic_error("the screen is not in the state a view draws in");
  }
  Looks looks{};
  std::set<int> blankBgs;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = console.cell(r, c);
      Look& look = looks[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      look = Look{cp437CodePoint(cell.ch), cell.ch, cell.fg, cell.bg};
      if (look.blank()) blankBgs.insert(cell.bg);
    }
  }
  Term now{};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      now.grid[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] =
          screen.cell(r, c);
    }
  }
  now.cursor = Spot{screen.cursorRow(), screen.cursorCol()};
  now.fg = screen.foreground();
  now.bg = screen.background();
  const bool visible = screen.cursorVisible();

  std::string best = paintFrom(now, looks, console, bells, visible);

  if (!scrolls.empty()) {
    Term scrolled = now;
    std::string replay;
    for (const Console::Scroll& s : scrolls) {
      if (s.count >= s.bottom - s.top + 1) continue;
      if (s.top == 1 && s.bottom == kRows) {
        replay += cup(kRows, 1) + std::string(static_cast<std::size_t>(s.count), '\n');
        scrolled.cursor = Spot{kRows, 1};
      } else {
        replay += "\x1b[" + std::to_string(s.top) + ";" + std::to_string(s.bottom) + "r" +
                  cup(s.bottom, 1) + std::string(static_cast<std::size_t>(s.count), '\n') +
                  "\x1b[r";
        scrolled.cursor = Spot{1, 1};
      }
      for (int r = s.top; r <= s.bottom - s.count; ++r) {
        scrolled.grid[static_cast<std::size_t>(r - 1)] =
            scrolled.grid[static_cast<std::size_t>(r - 1 + s.count)];
      }
      for (int r = s.bottom - s.count + 1; r <= s.bottom; ++r) {
        scrolled.grid[static_cast<std::size_t>(r - 1)].fill(VtScreen::Cell{});
      }
    }
    if (!replay.empty()) {
      std::string frame = replay + paintFrom(scrolled, looks, console, bells, visible);
      if (frame.size() < best.size()) best = std::move(frame);
    }
  }

  // The rows of the region moved back down first, by as many as the view may move them.
  const int top = console.scrollTop();
  const int bottom = console.scrollBottom();
  for (int n = 1; n <= AnsiView::kMostRowsBack && n <= bottom - top; ++n) {
    Term back = now;
    std::string moves =
        top == 1 && bottom == kRows
            ? "\x1b[H"
            : "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r" + cup(top, 1);
    for (int k = 0; k < n; ++k) moves += "\x1bM";
    if (top != 1 || bottom != kRows) moves += "\x1b[r";
    back.cursor = Spot{1, 1};
    for (int r = bottom; r >= top + n; --r) {
      back.grid[static_cast<std::size_t>(r - 1)] = back.grid[static_cast<std::size_t>(r - 1 - n)];
    }
    for (int r = top; r < top + n; ++r)
      back.grid[static_cast<std::size_t>(r - 1)].fill(VtScreen::Cell{});
    std::string frame = moves + paintFrom(back, looks, console, bells, visible);
    if (frame.size() < best.size()) best = std::move(frame);
  }

  for (int bg : blankBgs) {
    int others = 0;
    for (const auto& row : looks) {
      for (const Look& t : row) others += t.blank() && t.bg == bg ? 0 : 1;
    }
    if (4 + others >= static_cast<int>(best.size())) continue;
    Term erased = now;
    for (auto& row : erased.grid) row.fill(VtScreen::Cell{U' ', now.fg, bg});
    erased.bg = bg;
    std::string frame = sgr(now.fg, now.bg, now.fg, bg) + "\x1b[2J" +
                        paintFrom(erased, looks, console, bells, visible);
    if (frame.size() < best.size()) best = std::move(frame);
  }
  return best;
}

}  // namespace zeltar::testing
