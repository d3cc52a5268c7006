#include "platform/monitor/view_bytes_filter.h"

namespace zeltar {

namespace {

// Longer parameters than any the view writes: a sequence that long is no view's.
constexpr std::size_t kMaxCsi = 24;

bool isDigits(std::string_view s) {
  for (char c : s) {
    if (c != ';' && (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

void ViewBytesFilter::text(unsigned char c, std::string& out) {
  state_ = State::Text;
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c == '\r' || c == '\n' || c == '\b' || c == '\a') {
    out += static_cast<char>(c);
  } else if (c == 0x1B) {
    state_ = State::Esc;
  } else if (c >= 0xC2 && c <= 0xF4) {
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    seq_.assign(1, static_cast<char>(c));
    utf8Left_ = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    utf8Low_ = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    utf8High_ = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    state_ = State::Utf8;
  }
  // Any other control, DEL, and a byte that cannot start a UTF-8 character are dropped.
}

void ViewBytesFilter::endCsi(unsigned char final, std::string& out) {
  state_ = State::Text;
  if (bad_) return;
  const std::string_view params = std::string_view(seq_).substr(2);
  bool allowed = false;
  if (!params.empty() && params[0] == '?') {
    allowed = (final == 'h' || final == 'l') && (params == "?7" || params == "?25");
  } else {
    allowed = isDigits(params) && std::string_view("mHABCDdGKJrX").find(static_cast<char>(final)) !=
                                      std::string_view::npos;
  }
  if (allowed) (out += seq_) += static_cast<char>(final);
}

void ViewBytesFilter::filter(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Text:
        text(c, out);
        break;
      case State::Utf8:
        if (c < utf8Low_ || c > utf8High_) {
          text(c, out);  // a broken character is dropped; the byte starts afresh
          break;
        }
        seq_ += ch;
        utf8Low_ = 0x80;
        utf8High_ = 0xBF;
        if (--utf8Left_ == 0) {
          state_ = State::Text;
          // C2 80 to C2 9F are the C1 controls: a terminal may take C2 9B for CSI.
          const bool c1 = seq_.size() == 2 && static_cast<unsigned char>(seq_[0]) == 0xC2 &&
                          static_cast<unsigned char>(seq_[1]) < 0xA0;
          if (!c1) out += seq_;
        }
        break;
      case State::Esc:
        if (c == '[') {
          seq_ = "\x1b[";
          bad_ = false;
          state_ = State::Csi;
        } else if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
          state_ = State::String;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::EscIntermediate;
        } else if (c == 0x1B) {
          // the first ESC is dropped; this one starts again
        } else if (c == 'M') {
          out += "\x1bM";  // reverse index: the view moves rows back down with it
          state_ = State::Text;
        } else if (c >= 0x30 && c <= 0x7E) {
          state_ = State::Text;  // ESC 7, ESC c, ESC Z ...: none is the view's
        } else {
          text(c, out);
        }
        break;
      case State::EscIntermediate:
        if (c >= 0x20 && c <= 0x2F) break;
        if (c >= 0x30 && c <= 0x7E) {
          state_ = State::Text;
        } else {
          text(c, out);
        }
        break;
      case State::Csi:
        if (c >= 0x30 && c <= 0x3F) {
          if (seq_.size() < kMaxCsi) {
            seq_ += ch;
          } else {
            bad_ = true;
          }
        } else if (c >= 0x20 && c <= 0x2F) {
          bad_ = true;  // intermediates: DECRQM, DECSCUSR ... never the view's
        } else if (c >= 0x40 && c <= 0x7E) {
          endCsi(c, out);
        } else {
          text(c, out);  // cut short: dropped
        }
        break;
      case State::String:
        // Ended by BEL, ST (ESC \), or CAN and SUB, which abort it on a terminal.
        if (c == '\a' || c == 0x18 || c == 0x1A) {
          state_ = State::Text;
        } else if (c == 0x1B) {
          state_ = State::StringEsc;
        }
        break;
      case State::StringEsc:
        if (c == '\\') {
          state_ = State::Text;
        } else {
          state_ = State::Esc;  // the string ended there; what follows is read afresh
          filter(std::string_view(&ch, 1), out);
        }
        break;
    }
  }
}

}  // namespace zeltar
