// The telnet codec on arbitrary bytes: how the bytes are split into reads never changes the data
// or the answers, every answer is one well-formed negotiation, and a client that sends our
// answers back cannot keep the exchange going. The same bytes also describe a stream of data
// and commands built here, whose data must come out exactly, with nothing from a command in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/telnet_codec.h"

namespace zeltar {
namespace {

constexpr char kIac = static_cast<char>(TelnetCodec::kIac);

struct Outcome {
  std::string data;
  std::string replies;
  bool operator==(const Outcome&) const = default;
};

// The read plan comes from the input's own bytes, read backwards, so seeds stay plain bytes.
struct Plan {
  std::string_view bytes;
  std::size_t at = 0;
  std::uint8_t take() {
    const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - 1 - at % bytes.size()]);
    ++at;
    return b;
  }
};

Outcome decodeWhole(std::string_view wire) {
  TelnetCodec codec;
  Outcome o{codec.decode(wire), codec.takeReplies()};
  return o;
}

Outcome decodeInReads(std::string_view wire, Plan plan) {
  TelnetCodec codec;
  Outcome o;
  for (std::size_t i = 0; i < wire.size();) {
    if (plan.take() % 8 == 0) o.data += codec.decode({});  // an empty read changes nothing
    const std::size_t n = std::min<std::size_t>(1 + plan.take() % 8, wire.size() - i);
    o.data += codec.decode(wire.substr(i, n));
    i += n;
    // Taking the answers between reads or only at the end must not matter.
    if (plan.take() % 2 == 0) o.replies += codec.takeReplies();
  }
  o.replies += codec.takeReplies();
  return o;
}

Outcome decodeBytewise(std::string_view wire) {
  TelnetCodec codec;
  Outcome o;
  for (std::size_t i = 0; i < wire.size(); ++i) o.data += codec.decode(wire.substr(i, 1));
  o.replies = codec.takeReplies();
  return o;
}

void checkReplies(std::string_view replies) {
  FUZZ_CHECK(replies.size() % 3 == 0, "answers are whole negotiations");
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
    FUZZ_CHECK(replies[i] == kIac, "an answer starts with IAC");
    FUZZ_CHECK(verb >= TelnetCodec::kWill && verb <= TelnetCodec::kDont,
               "an answer is WILL, WONT, DO or DONT");
  }
}

// Builds a stream of data runs (no bare CR), Enter as CR NUL or CR LF, negotiations, two-byte
// commands and subnegotiations from the input; gives the wire bytes and the data they carry.
struct Built {
  std::string wire;
  std::string data;
  std::size_t negotiations = 0;
};

Built build(std::string_view in) {
  Built b;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < in.size() ? in[i++] : 0; };
  auto addData = [&b](char c) {
    b.wire += c;
    if (c == kIac) b.wire += c;
  };
  while (i < in.size()) {
    const std::uint8_t op = next();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        for (int n = next() % 16; n > 0 && i < in.size(); --n) {
          const char c = static_cast<char>(next());
          if (c == '\r') continue;
          addData(c);
          b.data += c;
        }
        break;
      }
      case 3:
        b.wire += {'\r', op & 8 ? '\n' : '\0'};
        b.data += '\r';
        break;
      case 4:
        b.wire +=
            {kIac, static_cast<char>(TelnetCodec::kWill + next() % 4), static_cast<char>(next())};
        ++b.negotiations;
        break;
      case 5: {
        std::uint8_t c = next();
        if (c >= TelnetCodec::kSb) c = 241;  // NOP in place of IAC, SB and the negotiations
        b.wire += {kIac, static_cast<char>(c)};
        break;
      }
      default: {
        b.wire += {kIac, static_cast<char>(TelnetCodec::kSb)};
        for (int n = next() % 16; n > 0 && i < in.size(); --n) addData(static_cast<char>(next()));
        b.wire += {kIac, static_cast<char>(TelnetCodec::kSe)};
        break;
      }
    }
  }
  return b;
}

}  // namespace
}  // namespace zeltar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The input as it came off the socket.
  const Outcome whole = decodeWhole(bytes);
  checkReplies(whole.replies);
  FUZZ_CHECK(whole.data.size() <= size, "no data is made up");
  FUZZ_CHECK(whole.replies.size() <= size, "no more than one answer per negotiation");
  FUZZ_CHECK(decodeInReads(bytes, Plan{bytes}) == whole, "reads of any size give the same");
  FUZZ_CHECK(decodeBytewise(bytes) == whole, "byte by byte gives the same");

  // A client that sends everything back: the exchange ends.
  {
    TelnetCodec codec;
    std::string toCodec = codec.start() + std::string(bytes);
    int rounds = 0;
    while (!toCodec.empty()) {
      codec.decode(toCodec);
      toCodec = codec.takeReplies();
      FUZZ_CHECK(++rounds <= 2 * TelnetCodec::kMaxChanges + 4, "a mirror cannot start a loop");
    }
  }

  // A stream built from the input: exactly its data comes out, however it is read.
  {
    const Built built = build(bytes);
    const Outcome o = decodeWhole(built.wire);
    FUZZ_CHECK(o.data == built.data, "the data is the data sent, and nothing of a command");
    checkReplies(o.replies);
    FUZZ_CHECK(o.replies.size() <= 3 * built.negotiations, "at most one answer per negotiation");
    FUZZ_CHECK(decodeInReads(built.wire, Plan{bytes}) == o, "reads of any size give the same");
  }

  // Data without a CR goes through encode and decode unchanged.
  {
    std::string plain(bytes);
    std::erase(plain, '\r');
    TelnetCodec codec;
    FUZZ_CHECK(codec.decode(TelnetCodec::encode(plain)) == plain, "encode is undone by decode");
    FUZZ_CHECK(codec.takeReplies().empty(), "encoded data asks nothing");
  }
  return 0;
}
