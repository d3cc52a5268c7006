// The caller's line layers (telnet framing, UTF-8, both or neither) on arbitrary bytes: how a
// read splits the input never changes what the door reads or what is answered, the door's own
// bytes come back as they were sent, and what goes out is sound telnet and sound UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/line_codec.h"
#include "platform/line/telnet_codec.h"
#include "support/vt_screen.h"

namespace {

using zeltar::LineCodec;

struct Outcome {
  std::string door;
  std::string replies;
  bool operator==(const Outcome&) const = default;
};

Outcome decodeWhole(LineCodec codec, std::string_view wire) {
  Outcome o{codec.decode(wire), codec.takeReplies()};
  return o;
}

// In reads of 1 to 8 bytes, the plan taken from the input read backwards; readSize 1 is byte
// by byte.
Outcome decodeInReads(LineCodec codec, std::string_view wire, std::size_t readSize) {
  Outcome o;
  std::size_t at = 0;
  for (std::size_t i = 0; i < wire.size();) {
    const auto b = static_cast<std::uint8_t>(wire[wire.size() - 1 - at++ % wire.size()]);
    const std::size_t n = std::min<std::size_t>(readSize == 1 ? 1 : 1 + b % 8, wire.size() - i);
    o.door += codec.decode(wire.substr(i, n));
    o.replies += codec.takeReplies();
    i += n;
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size < 2) return 0;
  const bool telnet = (data[0] & 1) != 0;
  const bool utf8 = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Outcome whole = decodeWhole(LineCodec(telnet, utf8), bytes);
  FUZZ_CHECK(whole.door.size() <= bytes.size(), "no byte is made up");
  FUZZ_CHECK(telnet || whole.replies.empty(), "only telnet answers");
  FUZZ_CHECK(telnet || utf8 || whole.door == bytes, "without layers every byte stays");
  FUZZ_CHECK(decodeInReads(LineCodec(telnet, utf8), bytes, 8) == whole,
             "reads of any size give the same");
  FUZZ_CHECK(decodeInReads(LineCodec(telnet, utf8), bytes, 1) == whole,
             "byte by byte gives the same");

  // The input as the door's own bytes: what goes out is sound, and the door's bytes come back.
  const std::string wire = LineCodec(telnet, utf8).encode(bytes);
  if (utf8)
    FUZZ_CHECK(zeltar::testing::decodeUtf8(wire).has_value(), "the caller gets sound UTF-8");
  if (telnet) {
    TelnetCodec plain;
    const std::string decoded = plain.decode(wire);
    FUZZ_CHECK(plain.takeReplies().empty(), "the door's bytes hold no command");
    std::string expected = utf8 ? LineCodec(false, true).encode(bytes) : std::string(bytes);
    // Telnet's Enter rules: the byte after a CR may be taken as part of the line end.
    if (expected.find('\r') == std::string::npos) {
      FUZZ_CHECK(decoded == expected, "every 0xFF is doubled and nothing else changes");
    }
  }
  std::string sent(bytes);
  std::erase(sent, '\r');
  std::string expected = sent;
  if (utf8) std::replace(expected.begin(), expected.end(), '\xff', ' ');
  LineCodec back(telnet, utf8);
  FUZZ_CHECK(back.decode(LineCodec(telnet, utf8).encode(sent)) == expected,
             "what the door sends reads back the same, 0xFF as the blank it shows");
  return 0;
}
