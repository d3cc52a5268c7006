// What lies between the door's bytes and the caller's descriptor: telnet framing on a telnet
// socket, UTF-8 for a caller on a UTF-8 terminal, or nothing at all. Pure: bytes in, bytes out.
//
// Out, the door's CP437 bytes become UTF-8 first and are then escaped for telnet; in, telnet's
// commands come out first and the UTF-8 that is left becomes CP437 bytes, so that the door reads
// one byte per character the caller typed.
#pragma once

#include <string>
#include <string_view>

#include "platform/line/telnet_codec.h"
#include "platform/line/utf8_codec.h"

namespace zeltar {

class LineCodec {
 public:
  LineCodec() = default;
  LineCodec(bool telnet, bool utf8) : telnet_(telnet), utf8_(utf8) {}

  // Neither layer: every byte passes as it is.
  bool transparent() const { return !telnet_ && !utf8_; }
  bool telnet() const { return telnet_; }
  bool utf8() const { return utf8_; }

  // What to send as soon as the line is open: the telnet offer, or nothing.
  std::string opening();
  // The door's bytes as they go to the caller.
  std::string encode(std::string_view door) const;
  // The caller's bytes as the door reads them; a character or command split between reads is
  // completed by the next one.
  std::string decode(std::string_view received);
  // Answers to the caller's telnet negotiation, to send at once; empties the queue.
  std::string takeReplies();

 private:
  bool telnet_ = false;
  bool utf8_ = false;
  TelnetCodec telnetCodec_;
  Utf8Codec utf8Codec_;
};

}  // namespace zeltar
