#include "platform/line/telnet_codec.h"

namespace zeltar {

namespace {

// The door's own options, and the one it asks of the client; every other option is refused.
bool wantedHere(std::uint8_t option) {
  return option == TelnetCodec::kEcho || option == TelnetCodec::kSuppressGoAhead;
}
bool wantedThere(std::uint8_t option) {
  return option == TelnetCodec::kSuppressGoAhead;
}

}  // namespace

std::string TelnetCodec::start() {
  std::string offer;
  auto ask = [&offer](Side& side, std::uint8_t verb, std::uint8_t option) {
    if (side != Side::No) return;
    side = Side::WantYes;
    offer += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
  };
  ask(us_[kEcho], kWill, kEcho);
  ask(us_[kSuppressGoAhead], kWill, kSuppressGoAhead);
  ask(him_[kSuppressGoAhead], kDo, kSuppressGoAhead);
  return offer;
}

std::string TelnetCodec::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          data(b, out);
        }
        break;
      case State::Iac:
        command(b, out);
        break;
      case State::Option:
        state_ = State::Data;
        negotiate(verb_, b);
        break;
      case State::Sub:
        // The option code and its parameters alike: nothing the door takes up is sent this way.
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        if (b == kIac) {
          state_ = State::Sub;  // a parameter byte 0xFF
        } else if (b == kSe) {
          state_ = State::Data;
        } else {
          // A client that never closes its subnegotiation: the command it sent instead counts.
          command(b, out);
        }
        break;
    }
  }
  return out;
}

void TelnetCodec::command(std::uint8_t b, std::string& out) {
  switch (b) {
    case kIac:
      state_ = State::Data;
      data(kIac, out);
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      state_ = State::Option;
      verb_ = b;
      break;
    case kSb:
      state_ = State::Sub;
      break;
    default:
      // NOP, data mark, break, interrupt, abort output, are-you-there, erase character or line,
      // go-ahead, or a command we do not know: none has a meaning for the door. Are-you-there
      // gets no answer either: text of ours would land in the middle of the caller's screen,
      // and the game answers every key anyway.
      state_ = State::Data;
      break;
  }
}

void TelnetCodec::data(std::uint8_t b, std::string& out) {
  // Enter arrives as CR NUL, CR LF or a bare CR; the byte after a CR may come in the next read.
  if (afterCr_) {
    afterCr_ = false;
    if (b == '\0' || b == '\n') return;
  }
  out.push_back(static_cast<char>(b));
  afterCr_ = b == '\r';
}

// Q-method, RFC 1143. The door only ever asks to enable (in start), so a side is never
// waiting to be disabled. A request that matches the current state gets no answer, and an
// answer to our own request is taken silently: that is what keeps both ends out of a loop.
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option) {
  const bool enable = verb == kDo || verb == kWill;
  const bool here = verb == kDo || verb == kDont;
  Side& side = here ? us_[option] : him_[option];
  std::uint8_t& changes = here ? usChanges_[option] : himChanges_[option];
  if (enable) {
    if (side == Side::Yes) return;
    if (side == Side::WantYes) {
      side = Side::Yes;
      return;
    }
    if (here ? wantedHere(option) : wantedThere(option)) {
      if (changes >= kMaxChanges) return;
      ++changes;
      side = Side::Yes;
      reply(here ? kWill : kDo, option);
      return;
    }
    std::bitset<256>& refused = here ? refusedUs_ : refusedHim_;
    if (!refused[option]) {
      refused.set(option);
      reply(here ? kWont : kDont, option);
    }
    return;
  }
  if (side == Side::No) return;
  if (side == Side::WantYes) {
    side = Side::No;  // a refusal of our own request needs no answer
    return;
  }
  if (changes >= kMaxChanges) return;
  ++changes;
  side = Side::No;
  reply(here ? kWont : kDont, option);
}

void TelnetCodec::reply(std::uint8_t verb, std::uint8_t option) {
  replies_ += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string TelnetCodec::takeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

// RFC 854: a CR is followed by LF or NUL. A bare CR becomes CR NUL, so that no client reads the
// byte after it as part of a line end; one at the end of the data gets its NUL at once, since
// what follows may never come.
std::string TelnetCodec::encode(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
    if (c == '\r' && (i + 1 == data.size() || data[i + 1] != '\n')) out.push_back('\0');
  }
  return out;
}

}  // namespace zeltar
