// Telnet framing for the caller's line on a telnet socket. Pure: bytes in, bytes out, no I/O.
//
// Input loses every command, wherever a read splits it; the caller's Enter (CR NUL, CR LF or
// a bare CR) becomes one CR. Negotiation follows the Q-method of RFC 1143: the door echoes
// and suppresses go-ahead, asks the client to suppress go-ahead, and refuses every other
// option, so the client's terminal stays in character-at-a-time mode with no local echo.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeltar {

class TelnetCodec {
 public:
  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kDont = 254;
  static constexpr std::uint8_t kDo = 253;
  static constexpr std::uint8_t kWont = 252;
  static constexpr std::uint8_t kWill = 251;
  static constexpr std::uint8_t kSb = 250;
  static constexpr std::uint8_t kSe = 240;
  static constexpr std::uint8_t kEcho = 1;
  static constexpr std::uint8_t kSuppressGoAhead = 3;
  // How often the client may switch one side of an option. The Q-method keeps two sound ends
  // out of a loop, but a client that sends our answers back and also switches an option both
  // ways would keep both ends busy for ever; past this its requests go unanswered.
  static constexpr int kMaxChanges = 8;

  // The opening offer: IAC WILL ECHO, IAC WILL SGA, IAC DO SGA. The client's agreement is then
  // taken without a further answer. An option already settled is not offered again.
  std::string start();

  // The data bytes in a chunk read from the socket. Answers to the client's negotiation
  // collect for takeReplies().
  std::string decode(std::string_view bytes);

  // The bytes to send back to the client, oldest first; empties the queue.
  std::string takeReplies();

  // Data for the socket: each 0xFF doubled, each CR not followed by LF followed by NUL.
  static std::string encode(std::string_view data);

  // Whether the door's echo is on (offered, or agreed) as far as the client has told us.
  bool echoing() const { return us_[kEcho] != Side::No; }

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
  // One side of an option. WantYes: we asked for it and wait for the answer.
  enum class Side : std::uint8_t { No, Yes, WantYes };

  void command(std::uint8_t byte, std::string& out);
  void negotiate(std::uint8_t verb, std::uint8_t option);
  void reply(std::uint8_t verb, std::uint8_t option);
  void data(std::uint8_t byte, std::string& out);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::array<Side, 256> us_{};   // options on the door's side (WILL / WONT)
  std::array<Side, 256> him_{};  // options on the client's side (DO / DONT)
  // Options refused once already; a client that asks again gets no answer, so a client that
  // keeps repeating its request cannot start an endless exchange.
  std::bitset<256> refusedUs_;
  std::bitset<256> refusedHim_;
  std::array<std::uint8_t, 256> usChanges_{};
  std::array<std::uint8_t, 256> himChanges_{};
  std::string replies_;
};

}  // namespace zeltar
