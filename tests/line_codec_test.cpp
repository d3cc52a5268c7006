/*
 * Runs LineCodec with its telnet and UTF-8 layers switched on separately and together. Door output
 * passes the UTF-8 layer before telnet, and the caller's bytes pass them in the opposite order.
 * Answers to telnet negotiation stay out of the decoded text and are fetched with takeReplies.
 * Bytes are compared as hex, so that control bytes can be read in a failure.
 */
#include "platform/line/line_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace zeltar {
namespace {

using testing::hex;

// Telnet's command byte: it starts a command, and as data it is sent twice.
constexpr char kIac = '\xff';

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(LineCodec, WithoutLayersEveryByteStays) {
  LineCodec codec;
  EXPECT_TRUE(codec.transparent());
  EXPECT_EQ(codec.opening(), "");
  EXPECT_EQ(hex(codec.encode(allBytes())), hex(allBytes()));
  // The explicit length keeps the NUL, at which a plain literal would end. A negotiation, CR NUL
  // and a UTF-8 character are what the two layers would change.
  const std::string telnetLike = std::string{kIac, '\xfd', '\x01'} + std::string("\r\0\xc3\xa9", 4);
  EXPECT_EQ(hex(codec.decode(telnetLike)), hex(telnetLike));
  EXPECT_EQ(codec.takeReplies(), "");
}

TEST(LineCodec, OutputIsUtf8FirstThenTelnet) {
  struct Case {
    const char* what;
    bool telnet;
    bool utf8;
    std::string door;
    std::string wire;
  } cases[] = {
      {"telnet doubles 0xFF and leaves CP437 bytes", true, false, "\xff\x82\xcd\r\n",
       "\xff\xff\x82\xcd\r\n"},
      {"UTF-8 shows the glyphs", false, true, "caf\x82 \xc9\xcd\xbb\r\n", "caf\u00e9 ╔═╗\r\n"},
      {"both: the blank that 0xFF shows leaves nothing to double", true, true, "\xff\x82",
       " \u00e9"},
      {"colour escapes pass both layers", true, true, "\x1b[1;33mX\b \b", "\x1b[1;33mX\b \b"},
  };
  for (const Case& c : cases) {
    // With both layers 0xFF turns into a blank before telnet looks for bytes to double. The other
    // order would double it first and send two blanks.
    EXPECT_EQ(hex(LineCodec(c.telnet, c.utf8).encode(c.door)), hex(c.wire)) << c.what;
  }
}

// Decoded whole, split in two at every point and byte by byte: the same bytes for the door and
// the same answers for the client.
TEST(LineCodec, InputLosesTelnetFirstThenUtf8) {
  struct Case {
    const char* what;
    bool telnet;
    bool utf8;
    std::string wire;
    std::string door;
    // Left empty, it still asserts that the codec answers nothing.
    std::string replies = {};
  } cases[] = {
      {"telnet: Enter as CR NUL", true, false, std::string("9\r\0", 3), "9\r"},
      {"telnet: Enter as CR LF", true, false, "9\r\n", "9\r"},
      {"telnet: CP437 bytes and IAC IAC", true, false, "\x82\xff\xff", "\x82\xff"},
      {"UTF-8: e acute and a box character are one byte each", false, true,
       "\xc3\xa9\xe2\x95\x90\r", "\x82\xcd\r"},
      {"UTF-8 alone keeps CR NUL: telnet's Enter is telnet's own", false, true,
       std::string("\r\0", 2), std::string("\r\0", 2)},
      {"both: a command inside a character", true, true,
       "\xc3" + std::string{kIac, '\xf1'} + "\xa9", "\x82"},
      {"both: a negotiation inside a character is answered", true, true,
       "\xe2\x95" + std::string{kIac, '\xfd', 24} + "\x90", "\xcd", std::string{kIac, '\xfc', 24}},
      {"both: Enter after a character", true, true, std::string("\xc3\xa9\r\0", 4), "\x82\r"},
      {"both: a malformed sequence costs only itself", true, true,
       "\xc3"
       "9\r\n",
       "9\r"},
      {"both: a 0xFF data byte is no UTF-8", true, true,
       "a\xff\xff"
       "b",
       "ab"},
  };
  for (const Case& c : cases) {
    auto run = [&c](const std::vector<std::string_view>& chunks) {
      // A new codec for each run, since a sequence left half read by one split would leak into the
      // next.
      LineCodec codec(c.telnet, c.utf8);
      std::string door, replies;
      for (std::string_view chunk : chunks) {
        door += codec.decode(chunk);
        replies += codec.takeReplies();
      }
      // The separator keeps a byte that ends up among the replies from passing as one for the
      // door.
      return hex(door) + "| " + hex(replies);
    };
    const std::string expected = hex(c.door) + "| " + hex(c.replies);
    // A view, so that substr gives views into c.wire. On a std::string it would give temporaries,
    // and the views kept in bytes would dangle.
    const std::string_view wire = c.wire;
    EXPECT_EQ(run({wire}), expected) << c.what;
    // Both ends are included, so an empty chunk comes first once and last once.
    for (std::size_t i = 0; i <= wire.size(); ++i) {
      EXPECT_EQ(run({wire.substr(0, i), wire.substr(i)}), expected) << c.what << ", split at " << i;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < wire.size(); ++i) bytes.push_back(wire.substr(i, 1));
    EXPECT_EQ(run(bytes), expected) << c.what << ", byte by byte";
  }
}

TEST(LineCodec, OnlyTelnetOpensWithAnOffer) {
  LineCodec telnet(true, true);
  // WILL echo, WILL suppress go-ahead and DO suppress go-ahead, in that order.
  EXPECT_EQ(hex(telnet.opening()),
            hex(std::string{kIac, '\xfb', 1, kIac, '\xfb', 3, kIac, '\xfd', 3}));
  EXPECT_EQ(LineCodec(false, true).opening(), "");
}

}  // namespace
}  // namespace zeltar
