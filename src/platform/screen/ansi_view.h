// Mirrors the console model to an ANSI terminal that shows UTF-8. It remembers what the
// terminal shows and sends only what changed, once per frame, in about as few bytes as the
// terminal needs: a keystroke costs a few bytes, a scrolling conversation is moved by the
// terminal rather than redrawn, and cells that look the same are left alone.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/log.h"
#include "platform/screen/console.h"
#include "platform/screen/terminal_writer.h"

namespace zeltar {

// Every byte it sends is either one of its own sequences (cursor movement, colour, scroll
// region, reverse index, erase, cursor visibility, auto-wrap, backspace, line feed, carriage
// return, bell) or a glyph from the CP437 table: nothing the program prints can reach the
// terminal as a control.
//
// What it counts on: auto-wrap stays off while it draws. An erase (ED, EL, ECH) leaves blanks
// in the background then selected on xterm, tmux and the Linux console, but in the default
// one on GNU screen (unless told defbce on) and other terminals without background-colour
// erase: so it erases to a colour only where setColourErase() says the terminal does, and
// otherwise writes the blanks. Where terminals disagree it assumes nothing: the cursor after a
// glyph in column 80 and the rows a scroll brings in are unknown until drawn.
class AnsiView : public ConsoleView {
 public:
  explicit AnsiView(TerminalWriter& out) : out_(out) {}
  // Lets go of the console that shows through it, whichever of the two goes first.
  ~AnsiView() override;
  AnsiView(const AnsiView&) = delete;
  AnsiView& operator=(const AnsiView&) = delete;

  // Brings the terminal up to the model in one write: the model's region scrolls as real
  // scrolls, or a screen drawn again lower down is moved back down (when that is shorter than
  // drawing), then the cells that look different, then the bells, then the cursor; a frame
  // that moves the cursor anywhere but along what it types hides it meanwhile. Writes nothing
  // when nothing changed. Until enter() the first refresh clears the terminal and draws every
  // cell.
  void refresh(Console& console) override;
  bool stale() const override { return clearDue_; }
  void attach(Console* console) override { console_ = console; }

  // Takes the terminal over: attributes and scroll region reset, auto-wrap off (so the last
  // cell of the screen can be written without scrolling), screen cleared. The next refresh
  // draws every cell.
  void enter();
  // Hands the terminal back: the attached console's last frame first, if it has not been
  // presented, then attributes, scroll region, auto-wrap and cursor as a shell expects, the
  // status rows 24 and 25 erased, and the cursor at column 1 of row (off the screen: row 24,
  // below every scrolling row), so that what the door showed last stays on the screen. The
  // next refresh starts over as if invalidate() had been called.
  void leave(int row = kScreenRows + 1);
  // The bytes leave(row) writes, for whoever must hand the terminal back without the view (a
  // signal handler, which can only write bytes prepared before).
  static std::string handBack(int row = kScreenRows + 1);
  // Forgets what the terminal shows, for when something else has written to it or output
  // was lost: the next
  // refresh clears it and draws every cell.
  void invalidate();
  // True after a write the terminal did not take whole: refreshes wait (the model changes
  // freely meanwhile) until resume(), which draws everything once the terminal has room.
  bool redrawDue() const { return stalled_; }
  void resume(Console& console);
  // Frames the terminal missed while it was behind: the one it did not take whole and each
  // one after it that whoever presents frames held back (see ViewFanout) or dropFrame()
  // counted. The resume that brings it up to the model again says how many in log, once, as
  // who ("the sysop's terminal").
  void dropFrame() { ++framesDropped_; }
  int framesDropped() const { return framesDropped_; }
  void setLog(Log* log, std::string who) {
    log_ = log;
    who_ = std::move(who);
  }

  // The terminal's size. One smaller than the screen gets what fits of it, each changed row
  // drawn whole, and nothing beyond its last row and column.
  void fit(int rows, int cols);
  bool fits() const { return rows_ >= kScreenRows && cols_ >= kScreenCols; }
  // For a terminal that shows no UTF-8: every glyph as its ASCII stand-in.
  void setAscii(bool ascii);
  // Whether the terminal erases in the background selected (on by default). Off, blanks in a
  // colour are written as blanks: never erased, where the terminal would leave its default.
  void setColourErase(bool on);
  // Whether a terminal of that TERM erases in the background selected: xterm, the Linux
  // console and rxvt, whose terminfo says so (bce), and tmux, which erases so on its own screen
  // (its terminfo does not say it) and makes it up on a terminal outside that does not. Not
  // GNU screen, nor anything unknown or unset: erasing less costs bytes, never the picture.
  static bool erasesInColour(const char* term);

  // A screen drawn again lower down than the terminal shows it (redrawn after prompts scrolled
  // it up) can be moved back down by up to this many rows before it is drawn.
  static constexpr int kMostRowsBack = 3;

 private:
  // What the terminal is believed to show in one cell, packed so that cells that look alike
  // compare equal: the glyph, the background, and the foreground unless the glyph is a blank.
  // kUnknown where the terminal shows something the view did not draw.
  using Look = std::uint32_t;
  using Row = std::array<Look, kScreenCols>;
  static constexpr Look kUnknown = 0;
  static constexpr Look kFgBits = 0x1FU << 21;
  // Colours are PC colours, or -1 for the terminal's default.
  static constexpr Look lookOf(char32_t ch, int fg, int bg) {
    return 1U << 31 | static_cast<Look>(bg + 1) << 26 |
           (ch == U' ' ? 0 : static_cast<Look>(fg + 1) << 21) | static_cast<Look>(ch);
  }
  // A set of a row's cells, a bit a cell.
  struct Cells {
    std::uint64_t lo = 0;  // columns 1 to 64
    std::uint64_t hi = 0;  // columns 65 to 80
    void set(int i) {
      if (i < 64) {
        lo |= std::uint64_t{1} << i;
      } else {
        hi |= std::uint64_t{1} << (i - 64);
      }
    }
    void clear(int i) {
      if (i < 64) {
        lo &= ~(std::uint64_t{1} << i);
      } else {
        hi &= ~(std::uint64_t{1} << (i - 64));
      }
    }
    bool none() const { return (lo | hi) == 0; }
    bool has(int i) const { return ((i < 64 ? lo >> i : hi >> (i - 64)) & 1) != 0; }
    Cells operator&(Cells o) const { return {lo & o.lo, hi & o.hi}; }
    Cells operator~() const { return {~lo, ~hi & kHiCells}; }
    // The first cell in the set at or after i; kScreenCols where there is none.
    int next(int i) const {
      if (i < 64) {
        const std::uint64_t m = lo & (~std::uint64_t{0} << i);
        if (m != 0) return std::countr_zero(m);
        i = 64;
      }
      if (i >= kScreenCols) return kScreenCols;
      const std::uint64_t m = hi & (~std::uint64_t{0} << (i - 64));
      return m != 0 ? 64 + std::countr_zero(m) : kScreenCols;
    }
    // The last cell in the set at or before i; -1 where there is none.
    int lastUpTo(int i) const {
      if (i >= 64) {
        const std::uint64_t m = i >= 127 ? hi : hi & ((std::uint64_t{2} << (i - 64)) - 1);
        if (m != 0) return 127 - std::countl_zero(m);
        i = 63;
      }
      if (i < 0) return -1;
      const std::uint64_t m = i == 63 ? lo : lo & ((std::uint64_t{2} << i) - 1);
      return m != 0 ? 63 - std::countl_zero(m) : -1;
    }
    int last() const { return lastUpTo(kScreenCols - 1); }
    int count() const { return std::popcount(lo) + std::popcount(hi); }
    // Each cell's bit moved to the cell after it.
    Cells shiftedRight() const { return {lo << 1, (hi << 1 | lo >> 63) & kHiCells}; }
    static constexpr std::uint64_t kHiCells = (std::uint64_t{1} << (kScreenCols - 64)) - 1;
  };
  // The cells of a row whose looks differ between a and b.
  static Cells differing(const Row& a, const Row& b);
  // The background of each blank of a row, -1 for a glyph, with room after the last cell for
  // reading the row sixteen at a time.
  using BlankBgs = std::array<std::int8_t, kScreenCols + 16>;
  // The blanks followed by a blank on the same background.
  static Cells likeBlanksAfter(const BlankBgs& bg);
  struct Position {
    int row;
    int col;
    bool operator==(const Position&) const = default;
  };
  // The terminal as the view believes it to be.
  struct Screen {
    std::array<Row, kScreenRows> cells{};
    std::optional<Position> cursor;  // unknown after a glyph in column 80
    int fg = -1;                     // the colours now selected; -1 is the default
    int bg = -1;
  };
  // A model cell as it must be written; targetLooks_ holds how it must look.
  // Four bytes, so that a cell is made in one store.
  struct Target {
    std::uint8_t byte;  // the model's CP437 byte
    std::int8_t fg;
    std::int8_t bg;
    std::uint8_t glyph;  // the length of its glyph in UTF-8, and kBlank for a blank
    static constexpr std::uint8_t kBlank = 0x80;
    int bytes() const { return glyph & ~kBlank; }
    bool blank() const { return (glyph & kBlank) != 0; }
  };
  using Targets = std::array<std::array<Target, kScreenCols>, kScreenRows>;

  void forget();
  // Where the scroll region top..bottom looks more like the model with its rows moved down a
  // few, the bytes that move them (appended to bytes) and scrolled as they leave it; the rows
  // of the frame known to look right after them. Zero bytes where that looks no better.
  std::uint32_t scrollBack(int top, int bottom, Screen& scrolled, std::string& bytes);
  // Brings targets_ up to the model's changed rows, after the frame's scrolls; the rows whose
  // cells really changed.
  std::uint32_t takeModel(Console& console, const std::vector<Console::Scroll>& scrolls);
  // A floor under what paint() sends for screen: the bytes of each glyph that looks wrong
  // (blanks may be erased many at a time), a colour sequence wherever the colour the cells
  // to draw need changes along a row, and a move onto each further row.
  // Rows in clean are known to look right.
  std::size_t floorOfPaint(const Screen& screen, std::uint32_t clean) const;
  // A bound paint() can never go below, row by row: each glyph that looks wrong; between two
  // such glyphs on a row the way across (written, or jumped with the blanks that look wrong
  // on the way erased) and a colour sequence where their colours differ; the wrong blanks
  // before the first and after the last, written or erased. Or, where less, the row erased
  // and every glyph on it written. A move onto each further row comes on top. Zero for rows
  // in clean.
  using RowFloors = std::array<int, kScreenRows>;
  int floorOfRows(const Screen& screen, std::uint32_t clean, RowFloors& floors) const;
  // floorOfRows worked out row by row, only as far as a question needs.
  struct RowsFloor {
    RowFloors& floors;
    int next = 0;  // the first row not yet looked at
    std::size_t sum = 0;
    int rows = 0;
    std::size_t value() const { return sum + 2 * static_cast<std::size_t>(std::max(rows - 1, 0)); }
    // Whether the floor is above bound; where it is not, the floors are all worked out.
    bool above(const AnsiView& view, const Screen& screen, std::uint32_t clean, std::size_t bound);
  };
  int floorOfRow(Cells wrong, int row) const;
  // Draws every cell of screen that does not look like its target, appending to out; the last
  // row drawn ends where the cursor is cheapest to bring to rest. Rows in known are known to
  // look right already. Gives up, false, once out holds limit bytes, or once floors (where
  // given, those of floorOfRows) show that it must come to that.
  bool paint(Screen& screen, Position rest, std::string& out, std::size_t limit,
             std::uint32_t known, const RowFloors* floors = nullptr);
  void paintRow(int row, Screen& screen, const std::optional<Position>& rest, std::string& out);
  // The colours selected and the cursor, as a row is drawn.
  struct Pen {
    std::optional<Position> cursor;
    int fg;
    int bg;
  };
  void drawRow(int row, Row& shown, Pen& pen, int eraseBg, const std::optional<Position>& rest,
               std::string& out) const;
  static int endCost(const Pen& pen, const std::optional<Position>& rest);
  std::string_view glyph(std::uint8_t byte) const;
  void refreshClipped(Console& console, int bells);

  TerminalWriter& out_;
  Console* console_ = nullptr;
  Screen screen_;
  Targets targets_{};
  std::array<Row, kScreenRows> targetLooks_{};
  // The model's cells targets_ was made from, for the rows in modelRows_.
  std::array<std::array<Cell, kScreenCols>, kScreenRows> model_{};
  std::uint32_t modelRows_ = 0;
  std::array<std::array<int, 16>, kScreenRows> blanksOnRow_{};  // blanks of each background
  std::array<Cells, kScreenRows> blankCells_{};                 // the blanks of each row's targets
  std::array<BlankBgs, kScreenRows> blankBgs_{};                // of each row's targets
  // The blanks followed by a blank on the same background.
  std::array<Cells, kScreenRows> likeBlankAfter_{};
  // floorOfRow of each row over a screen of blanks: every glyph to be written.
  RowFloors floorOverBlanks_{};
  std::uint32_t cleanRows_ = 0;  // rows of screen_ known to look as targets_ after a frame
  // Scratch room kept from frame to frame.
  Screen scrolled_;
  Screen erased_;
  std::string frame_;
  std::string drawing_;
  std::string scrolling_;
  std::string erasing_;
  std::string rowPlain_;
  std::string rowErased_;
  bool clearDue_ = true;
  bool stalled_ = false;
  bool handedBack_ = false;
  std::optional<bool> cursorVisible_;
  bool ascii_ = false;
  bool colourErase_ = true;
  int framesDropped_ = 0;
  Log* log_ = nullptr;
  std::string who_;
  bool retarget_ = false;  // every row's targets must be worked out again
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  std::vector<std::string> clippedRows_;  // the bytes of each row drawn on a small terminal
};

}  // namespace zeltar
