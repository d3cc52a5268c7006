#include "platform/keys/key_decoder.h"

#include <array>
#include <charconv>

#include "platform/common/cp437.h"

namespace zeltar {
namespace {

// The PC scan codes of one key: alone, and with Shift, Ctrl or Alt held (the BIOS gives Alt
// precedence over Ctrl, and Ctrl over Shift). implied is shift state the key always carries.
struct KeyCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
  std::uint8_t implied = 0;
};

constexpr KeyCodes fKey(int n) {  // F1..F10
  return {static_cast<std::uint8_t>(0x3A + n), static_cast<std::uint8_t>(0x53 + n),
          static_cast<std::uint8_t>(0x5D + n), static_cast<std::uint8_t>(0x67 + n)};
}
constexpr KeyCodes kF11{0x85, 0x87, 0x89, 0x8B};
constexpr KeyCodes kF12{0x86, 0x88, 0x8A, 0x8C};
constexpr KeyCodes kHome{0x47, 0x47, 0x77, 0x97};
constexpr KeyCodes kUp{0x48, 0x48, 0x8D, 0x98};
constexpr KeyCodes kPgUp{0x49, 0x49, 0x84, 0x99};
constexpr KeyCodes kLeft{0x4B, 0x4B, 0x73, 0x9B};
constexpr KeyCodes kRight{0x4D, 0x4D, 0x74, 0x9D};
constexpr KeyCodes kEnd{0x4F, 0x4F, 0x75, 0x9F};
constexpr KeyCodes kDown{0x50, 0x50, 0x91, 0xA0};
constexpr KeyCodes kPgDn{0x51, 0x51, 0x76, 0xA1};
constexpr KeyCodes kIns{0x52, 0x52, 0x92, 0xA2};
constexpr KeyCodes kDel{0x53, 0x53, 0x93, 0xA3};
constexpr KeyCodes kBackTab{0x0F, 0x0F, 0x0F, 0x0F, kShiftEither};

// A sequence in normal form: the bytes after ESC with the modifier parameter taken out
// ("[1;5P" is "[P" with Ctrl, "[21;2~" is "[21~" with Shift, "O2P" is "OP" with Shift).
struct SequenceRow {
  std::string_view form;
  KeyCodes key;
};

// clang-format off
constexpr SequenceRow kSequences[] = {
    {"OP", fKey(1)},  {"OQ", fKey(2)},  {"OR", fKey(3)},  {"OS", fKey(4)},   // xterm, tmux: F1-F4 (SS3)
    {"[P", fKey(1)},  {"[Q", fKey(2)},  {"[R", fKey(3)},  {"[S", fKey(4)},   // xterm, tmux: modified F1-F4, ESC [ 1 ; m P..S
    {"[11~", fKey(1)}, {"[12~", fKey(2)}, {"[13~", fKey(3)}, {"[14~", fKey(4)},  // rxvt, PuTTY, old xterm: F1-F4
    {"[[A", fKey(1)}, {"[[B", fKey(2)}, {"[[C", fKey(3)}, {"[[D", fKey(4)}, {"[[E", fKey(5)},  // Linux console: F1-F5
    {"[15~", fKey(5)},                                                       // xterm, tmux: F5
    {"[17~", fKey(6)}, {"[18~", fKey(7)}, {"[19~", fKey(8)},                 // xterm, tmux, Linux console: F6-F8
    {"[20~", fKey(9)}, {"[21~", fKey(10)},                                   // xterm, tmux, Linux console: F9, F10
    {"[23~", kF11},   {"[24~", kF12},                                        // xterm, tmux, Linux console: F11, F12
    {"[A", kUp},      {"[B", kDown},    {"[C", kRight},   {"[D", kLeft},     // xterm, tmux, Linux console: arrows
    {"OA", kUp},      {"OB", kDown},    {"OC", kRight},   {"OD", kLeft},     // xterm, tmux: arrows, application cursor mode
    {"[H", kHome},    {"[F", kEnd},                                          // xterm: Home, End
    {"OH", kHome},    {"OF", kEnd},                                          // xterm: Home, End, application cursor mode
    {"[1~", kHome},   {"[4~", kEnd},                                         // tmux, Linux console: Home, End
    {"[7~", kHome},   {"[8~", kEnd},                                         // rxvt: Home, End
    {"[2~", kIns},    {"[3~", kDel},    {"[5~", kPgUp},   {"[6~", kPgDn},    // xterm, tmux, Linux console: Ins, Del, PgUp, PgDn
    {"[Z", kBackTab},                                                        // xterm, tmux: Shift-Tab
};
// clang-format on

// PC scan codes of the letter keys a..z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kScanO = 0x18;
constexpr std::uint8_t kScanAt = 0x03;  // Ctrl-@ gives code 0 with the 2 key's scan code
constexpr std::uint8_t kShiftAltShift = kShiftAlt | kShiftEither;

bool isFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// A character typed as UTF-8 becomes its CP437 byte; glyphs of the control range are not
// taken, so a typed character can never act as a control.
std::optional<std::uint8_t> cp437ForKey(char32_t cp) {
  const std::optional<std::uint8_t> b = cp437FromCodePoint(cp);
  if (!b || *b < 0x20 || *b == 0x7F) return std::nullopt;
  return b;
}

// A CSI or SS3 parameter: up to three digits; -1 when empty, -2 when malformed.
int parameter(std::string_view digits) {
  if (digits.empty()) return -1;
  if (digits.size() > 3) return -2;
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return -2;
  return value;
}

}  // namespace

KeyDecoder::KeyDecoder(int escTimeoutMs) : escTimeoutMs_(escTimeoutMs) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  for (char c : bytes) {
    flush(nowMs);
    lastByteMs_ = nowMs;
    step(static_cast<std::uint8_t>(c));
  }
}

void KeyDecoder::flush(std::int64_t nowMs) {
  if (state_ != State::Ground && nowMs - lastByteMs_ >= escTimeoutMs_) settle();
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return lastByteMs_ + escTimeoutMs_;
}

std::optional<KeyPress> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  KeyPress key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::emit(std::string chars, std::uint8_t shift) {
  keys_.push_back(KeyPress{std::move(chars), shift});
}

void KeyDecoder::emitScan(std::uint8_t scan, std::uint8_t shift) {
  emit(std::string{'\0', static_cast<char>(scan)}, shift);
}

void KeyDecoder::reset() {
  state_ = State::Ground;
  seq_.clear();
  overflow_ = false;
  utf8Need_ = 0;
}

void KeyDecoder::startUtf8(char32_t leadBits, int continuations) {
  state_ = State::Utf8;
  codePoint_ = leadBits;
  utf8Need_ = continuations;
  utf8Len_ = continuations + 1;
}

void KeyDecoder::settle() {
  if (state_ == State::Esc) {
    emit(std::string(1, static_cast<char>(kEsc)), 0);
  } else if (state_ == State::Ss3 && seq_ == "O") {
    // ESC O is also what a terminal sends for Alt+Shift+O.
    emitScan(kScanO, kShiftAltShift);
  }
  reset();
}

void KeyDecoder::step(std::uint8_t b) {
  auto append = [this](std::uint8_t byte) {
    if (seq_.size() < kMaxSequence) {
      seq_.push_back(static_cast<char>(byte));
    } else {
      overflow_ = true;
    }
  };
  // A byte that cannot belong to the sequence ends it unread; the byte then counts afresh.
  auto abandon = [this](std::uint8_t byte) {
    reset();
    step(byte);
  };

  switch (state_) {
    case State::Ground:
      if (b == kEsc) {
        state_ = State::Esc;
      } else if (b == 0x7F) {
        emit("\x08", 0);  // the Backspace key, as a PC gives it
      } else if (b == 0x00) {
        emitScan(kScanAt, kShiftCtrl);
      } else if (b < 0x80) {
        emit(std::string(1, static_cast<char>(b)), 0);
      } else if (b >= 0xC2 && b <= 0xDF) {
        startUtf8(b & 0x1F, 1);
      } else if (b >= 0xE0 && b <= 0xEF) {
        startUtf8(b & 0x0F, 2);
      } else if (b >= 0xF0 && b <= 0xF4) {
        startUtf8(b & 0x07, 3);
      }  // else a stray continuation or a byte UTF-8 never uses: dropped
      return;

    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        seq_ = "[";
      } else if (b == 'O') {
        state_ = State::Ss3;
        seq_ = "O";
      } else if (b == kEsc) {
        emit(std::string(1, static_cast<char>(kEsc)), 0);  // Esc pressed twice; the second pends
      } else if (b >= 'a' && b <= 'z') {
        emitScan(kLetterScan[b - 'a'], kShiftAlt);
        reset();
      } else if (b >= 'A' && b <= 'Z') {
        emitScan(kLetterScan[b - 'A'], kShiftAltShift);
        reset();
      } else {
        emit(std::string(1, static_cast<char>(kEsc)), 0);
        abandon(b);
      }
      return;

    case State::Csi:
      if (seq_ == "[" && b == '[') {
        state_ = State::CsiLinux;
        append(b);
      } else if (b >= 0x20 && b <= 0x3F) {
        append(b);
      } else if (isFinal(b)) {
        append(b);
        finishSequence();
      } else {
        abandon(b);
      }
      return;

    case State::CsiLinux:
      if (isFinal(b)) {
        append(b);
        finishSequence();
      } else {
        abandon(b);
      }
      return;

    case State::Ss3:
      if ((b >= '0' && b <= '9') || b == ';') {
        append(b);
      } else if (isFinal(b)) {
        append(b);
        finishSequence();
      } else {
        abandon(b);
      }
      return;

    case State::Utf8:
      if ((b & 0xC0) != 0x80) {
        abandon(b);
        return;
      }
      codePoint_ = (codePoint_ << 6) | (b & 0x3F);
      if (--utf8Need_ > 0) return;
      {
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        char32_t cp = codePoint_;
        bool valid = cp >= kMinimum[utf8Len_] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (valid) {
          if (std::optional<std::uint8_t> glyph = cp437ForKey(cp)) {
            emit(std::string(1, static_cast<char>(*glyph)), 0);
          }
        }
      }
      reset();
      return;
  }
}

void KeyDecoder::finishSequence() {
  const std::string seq = seq_;
  const bool overflow = overflow_;
  reset();
  if (overflow || seq.size() < 2) return;

  std::string form;
  int modifier = -1;
  if (seq.size() == 3 && seq[0] == '[' && seq[1] == '[') {
    form = seq;  // Linux console: no modifiers
  } else {
    const char intro = seq[0];
    const char final = seq.back();
    std::string_view body(seq.data() + 1, seq.size() - 2);
    if (body.find_first_not_of("0123456789;") != std::string_view::npos) return;
    const std::size_t semi = body.find(';');
    if (semi != std::string_view::npos && body.find(';', semi + 1) != std::string_view::npos) {
      return;  // more than two parameters: no key sends that
    }
    const int first = parameter(body.substr(0, semi));
    const int second = semi == std::string_view::npos ? -1 : parameter(body.substr(semi + 1));
    if (first == -2 || second == -2) return;
    if (intro == 'O') {
      // Some terminals put the modifier straight after ESC O.
      if (semi != std::string_view::npos) return;
      modifier = first;
      form = std::string{'O', final};
    } else if (final == '~') {
      if (first < 0) return;
      modifier = second;
      form = "[" + std::to_string(first) + "~";
    } else {
      if (first >= 0 && first != 1) return;
      modifier = second;
      form = std::string{'[', final};
    }
  }

  const SequenceRow* row = nullptr;
  for (const SequenceRow& r : kSequences) {
    if (r.form == form) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return;

  // xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta counts as Alt.
  if (modifier < 0) modifier = 1;
  if (modifier < 1 || modifier > 16) return;
  const int bits = modifier - 1;
  const bool shift = (bits & 1) != 0;
  const bool alt = (bits & (2 | 8)) != 0;
  const bool ctrl = (bits & 4) != 0;
  const KeyCodes& k = row->key;
  const std::uint8_t scan = alt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain;
  std::uint8_t state = k.implied;
  if (shift) state |= kShiftEither;
  if (ctrl) state |= kShiftCtrl;
  if (alt) state |= kShiftAlt;
  emitScan(scan, state);
}

}  // namespace zeltar
