/*
 * Passes bytes through two optional layers, in opposite orders for the two directions. encode()
 * keeps no state, while decode() goes through the member codecs, whose telnet replies
 * takeReplies() then collects.
 */
#include "platform/line/line_codec.h"

namespace zeltar {

std::string LineCodec::opening() {
  return telnet_ ? telnetCodec_.start() : std::string();
}

std::string LineCodec::encode(std::string_view door) const {
  std::string out = utf8_ ? Utf8Codec::encode(door) : std::string(door);
  return telnet_ ? TelnetCodec::encode(out) : out;
}

std::string LineCodec::decode(std::string_view received) {
  std::string out = telnet_ ? telnetCodec_.decode(received) : std::string(received);
  return utf8_ ? utf8Codec_.decode(out) : out;
}

std::string LineCodec::takeReplies() {
  return telnet_ ? telnetCodec_.takeReplies() : std::string();
}

}  // namespace zeltar
