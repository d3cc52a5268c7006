/*
 * Feeds byte strings to a TelnetCodec and checks its two outputs: the data meant for the door, and
 * the replies owed to the client. The table tests go through feed(), which collects both from a
 * new codec, and expectCases() repeats each row under different read boundaries, so state carried
 * between reads is tested along with the result. The negotiation tests call start() first where
 * our own offer must be open, because the same command is answered differently with and without
 * one. The last tests play whole exchanges against simulated clients to show that they end, and
 * check encode() against fixed bytes and against decode().
 */
#include "platform/line/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace zeltar {
namespace {

using testing::hex;

constexpr char kIac = '\xff';
constexpr char kWill = '\xfb';
constexpr char kWont = '\xfc';
constexpr char kDo = '\xfd';
constexpr char kDont = '\xfe';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr char kEcho = 1;
constexpr char kSga = 3;
constexpr char kBinary = 0;
constexpr char kTtype = 24;
constexpr char kNaws = 31;

// Built from a list of chars, so option 0 (BINARY) stays in the string as a byte; a C string would
// end there.
std::string cmd(char verb, char option) {
  return {kIac, verb, option};
}

struct Outcome {
  std::string data;
  std::string replies;
};

Outcome feed(const std::vector<std::string_view>& chunks, bool started = false) {
  TelnetCodec codec;
  // The offer that start() returns is dropped here, so replies holds just what the codec answered
  // to the input. Rows that expect no reply after a start rely on this.
  if (started) codec.start();
  Outcome o;
  for (std::string_view chunk : chunks) {
    o.data += codec.decode(chunk);
    // Taken after each chunk and joined in order, so the result can be compared with that of a
    // single read.
    o.replies += codec.takeReplies();
  }
  return o;
}

struct Case {
  const char* what;
  std::string in;
  std::string data;
  // A row that leaves this out still checks something: that nothing was sent back.
  std::string replies = {};
};

// Whole, split in two at every point, and byte by byte: the same data and the same replies.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string_view in = c.in;
    Outcome whole = feed({in});
    EXPECT_EQ(hex(whole.data), hex(c.data)) << c.what;
    EXPECT_EQ(hex(whole.replies), hex(c.replies)) << c.what;
    // Both ends are included, so the first or the second read is empty once each. For IAC DO
    // TTYPE, a split at 1 leaves a lone 0xFF at the end of a read, which must be neither passed on
    // nor forgotten.
    for (std::size_t i = 0; i <= in.size(); ++i) {
      Outcome split = feed({in.substr(0, i), in.substr(i)});
      EXPECT_EQ(hex(split.data), hex(c.data)) << c.what << ", split at " << i;
      EXPECT_EQ(hex(split.replies), hex(c.replies)) << c.what << ", split at " << i;
    }
    // These views point into the row's own string, which outlives them.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
    Outcome bytewise = feed(bytes);
    EXPECT_EQ(hex(bytewise.data), hex(c.data)) << c.what << ", byte by byte";
    EXPECT_EQ(hex(bytewise.replies), hex(c.replies)) << c.what << ", byte by byte";
  }
}

TEST(TelnetCodec, CommandsLeaveTheData) {
  // In the option 255 row the third byte has the value of IAC but is read as the option number,
  // not as the start of a new command. In the cut-off row, IAC DO inside a subnegotiation ends it,
  // and the DO is answered as usual. Literals are broken before a "b" because a hex escape would
  // swallow that letter as another digit.
  std::vector<Case> cases = {
      {"plain text", "Hello", "Hello"},
      {"IAC IAC is the data byte 0xFF",
       "a\xff\xff"
       "b",
       "a\xff"
       "b"},
      {"two IAC IAC in a row", "\xff\xff\xff\xff", "\xff\xff"},
      {"negotiation between data", "a" + cmd(kDo, kTtype) + "b", "ab", cmd(kWont, kTtype)},
      {"negotiation for option 255", "a" + cmd(kWill, kIac) + "b", "ab", cmd(kDont, kIac)},
      {"subnegotiation", "a" + std::string{kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe} + "b", "ab"},
      {"IAC IAC inside a subnegotiation",
       "a" + std::string{kIac, kSb, kNaws, 0, kIac, kIac, 0, 24, kIac, kSe} + "b", "ab"},
      {"CR, LF and NUL inside a subnegotiation",
       "a" + std::string{kIac, kSb, kTtype, 0, 'X', '\r', '\n', '\0', kIac, kSe} + "b", "ab"},
      {"empty subnegotiation", "a" + std::string{kIac, kSb, kIac, kSe} + "b", "ab"},
      {"subnegotiation cut off by a negotiation",
       std::string{kIac, kSb, kNaws, 0, 80} + cmd(kDo, kTtype) + "b", "b", cmd(kWont, kTtype)},
      {"commands back to back",
       cmd(kDo, kTtype) + std::string{kIac, '\xf1', kIac, kSb, kNaws, 1, kIac, kSe} +
           cmd(kWill, kNaws) + "z",
       "z", cmd(kWont, kTtype) + cmd(kDont, kNaws)},
  };
  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE, and commands nobody defined.
  for (const int code : {241, 242, 243, 244, 245, 246, 247, 248, 249, 240, 0, 13, 200, 239}) {
    // The cast is required, since an int variable may not narrow to char inside braces. Codes 0
    // and 13 would be NUL and CR as data; after IAC they vanish with it.
    cases.push_back(
        {"two-byte command", "a" + std::string{kIac, static_cast<char>(code)} + "b", "ab"});
  }
  expectCases(cases);
}

TEST(TelnetCodec, EnterCountsOnce) {
  // A CR is handed on at once and the codec remembers it, so that one LF or NUL right after it is
  // dropped. In CR LF LF the first LF uses up that memory and the second is kept. Telnet commands
  // between CR and LF do not clear it: CR, IAC NOP, LF gives a single CR.
  expectCases({
      {"CR NUL", std::string("a\r\0b", 4), "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR", "a\r\rb", "a\r\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"CR LF LF: the second LF is a key of its own", "\r\n\n", "\r\n"},
      {"CR then a letter", "\rx", "\rx"},
      {"bare LF", "a\nb", "a\nb"},
      {"LF then CR", "\n\r", "\n\r"},
      {"NUL not after CR stays", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"CR then 0xFF", "\r\xff\xff", "\r\xff"},
      {"a command between CR and LF", "\r" + std::string{kIac, '\xf1'} + "\n", "\r"},
      {"CR LF around a negotiation", "\r" + cmd(kDo, kTtype) + "\nx", "\rx", cmd(kWont, kTtype)},
  });
}

TEST(TelnetCodec, LineFeedAfterCrInTheNextRead) {
  TelnetCodec codec;
  EXPECT_EQ(codec.decode("ok\r"), "ok\r");
  EXPECT_EQ(codec.decode("\nnext"), "next");
  EXPECT_EQ(codec.decode(std::string("\r", 1)), "\r");
  EXPECT_EQ(codec.decode(std::string("\0", 1)), "");
  // The NUL before this used up the memory of the CR, so this LF is a key of its own.
  EXPECT_EQ(codec.decode("\n"), "\n");
}

TEST(TelnetCodec, OffersEchoAndSuppressGoAhead) {
  TelnetCodec codec;
  EXPECT_FALSE(codec.echoing());
  EXPECT_EQ(hex(codec.start()), hex(cmd(kWill, kEcho) + cmd(kWill, kSga) + cmd(kDo, kSga)));
  // Echo counts as on from the moment it is offered, before the client has agreed.
  EXPECT_TRUE(codec.echoing());
  EXPECT_EQ(codec.start(), "") << "an open offer is not made again";
}

TEST(TelnetCodec, Negotiation) {
  struct NegotiationCase {
    const char* what;
    bool started;
    std::string in;
    std::string replies;
  };
  // An answer is due when a request changes a state, not when it repeats one. After DO ECHO
  // confirms the offer, the first DONT ECHO brings WONT and the second finds echo already off. A
  // DONT that meets the open offer is its answer and gets no reply. The two directions are kept
  // apart: DO TTYPE is refused with WONT, and a later WILL TTYPE still earns its own DONT.
  const NegotiationCase cases[] = {
      {"the client agrees to our offer: nothing more to say", true,
       cmd(kDo, kEcho) + cmd(kDo, kSga) + cmd(kWill, kSga), ""},
      {"the client agrees twice", true, cmd(kDo, kEcho) + cmd(kDo, kEcho), ""},
      {"the client refuses our offer: taken silently", true,
       cmd(kDont, kEcho) + cmd(kDont, kSga) + cmd(kWont, kSga), ""},
      {"asked without our offer: we agree once", false,
       cmd(kDo, kEcho) + cmd(kDo, kEcho) + cmd(kDo, kSga) + cmd(kWill, kSga) + cmd(kWill, kSga),
       cmd(kWill, kEcho) + cmd(kWill, kSga) + cmd(kDo, kSga)},
      {"DONT ECHO once agreed: WONT once", true,
       cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kDont, kEcho), cmd(kWont, kEcho)},
      {"echo off, then on again", true, cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kDo, kEcho),
       cmd(kWont, kEcho) + cmd(kWill, kEcho)},
      {"WONT SGA once agreed: DONT once", true,
       cmd(kWill, kSga) + cmd(kWont, kSga) + cmd(kWont, kSga), cmd(kDont, kSga)},
      {"the client offers to echo: refused", true, cmd(kWill, kEcho), cmd(kDont, kEcho)},
      {"other options refused, once each", false,
       cmd(kDo, kTtype) + cmd(kWill, kNaws) + cmd(kDo, kTtype) + cmd(kWill, kNaws) +
           cmd(kDo, kNaws) + cmd(kWill, kTtype),
       cmd(kWont, kTtype) + cmd(kDont, kNaws) + cmd(kWont, kNaws) + cmd(kDont, kTtype)},
      {"BINARY refused both ways", true, cmd(kDo, kBinary) + cmd(kWill, kBinary),
       cmd(kWont, kBinary) + cmd(kDont, kBinary)},
      {"disabling what is off needs no answer", false,
       cmd(kDont, kTtype) + cmd(kWont, kNaws) + cmd(kDont, kEcho) + cmd(kWont, kSga), ""},
  };
  for (const NegotiationCase& c : cases) {
    Outcome o = feed({c.in}, c.started);
    // No negotiation byte may reach the door as a typed key.
    EXPECT_EQ(o.data, "") << c.what;
    EXPECT_EQ(hex(o.replies), hex(c.replies)) << c.what;
  }
}

TEST(TelnetCodec, EchoStateFollowsTheClient) {
  TelnetCodec codec;
  codec.start();
  codec.decode(cmd(kDont, kEcho));
  EXPECT_FALSE(codec.echoing());
  codec.decode(cmd(kDo, kEcho));
  EXPECT_TRUE(codec.echoing());
  // Covers both decodes above: the DONT refused an open offer and was taken silently, so the
  // single reply is the WILL that answers the DO.
  EXPECT_EQ(hex(codec.takeReplies()), hex(cmd(kWill, kEcho)));
  EXPECT_EQ(codec.takeReplies(), "") << "taking the replies empties the queue";
}

// Runs an exchange until neither side has anything to say; the number of rounds it took.
template <typename Peer>
int settle(TelnetCodec& codec, std::string toCodec, Peer peer) {
  // The round in which the codec stays silent is counted too, so an exchange with one reply
  // settles in 2.
  for (int round = 1; round <= 20; ++round) {
    codec.decode(toCodec);
    const std::string back = codec.takeReplies();
    if (back.empty()) return round;
    toCodec = peer(back);
  }
  // Still talking after 20 rounds. Callers must reject -1 themselves, as an upper bound alone
  // would accept it.
  return -1;
}

TEST(TelnetCodec, NoNegotiationLoops) {
  const std::string requests = cmd(kDo, kTtype) + cmd(kWill, kNaws) + cmd(kDont, kEcho) +
                               cmd(kDo, kEcho) + cmd(kWont, kSga) + cmd(kWill, kSga) +
                               cmd(kWill, kEcho) + cmd(kDo, kBinary);
  {
    // A client that sends every command it gets straight back: the first echo of our answers
    // ends it...
    TelnetCodec codec;
    const std::string once = cmd(kDo, kTtype) + cmd(kWill, kNaws) + cmd(kDo, kEcho) +
                             cmd(kWont, kSga) + cmd(kWill, kEcho) + cmd(kDo, kBinary);
    // Round 1 draws refusals, among them DONT ECHO and DONT SGA. Sent back, these two read as
    // orders to stop, and round 2 answers WONT ECHO and WONT SGA. Those return in round 3 about
    // things the client is not doing anyway, so nothing is left to say.
    EXPECT_EQ(settle(codec, codec.start() + once, [](const std::string& b) { return b; }), 3);
  }
  {
    // ...and even when the client also switches an option off and on, it comes to an end.
    TelnetCodec codec;
    const std::string offer = codec.start();
    const int rounds = settle(codec, offer + requests, [](const std::string& b) { return b; });
    // The lower bound also catches settle()'s -1, which would pass the check below.
    EXPECT_GE(rounds, 2);
    // The limit grows with kMaxChanges, but settle() gives up after 20 rounds, so a much larger
    // value would need a higher cap there.
    EXPECT_LE(rounds, 2 * TelnetCodec::kMaxChanges + 2);
  }
  {
    // A client that will not take no for an answer and asks again after every refusal.
    TelnetCodec codec;
    // Turns each refusal into the request that provoked it: WONT 24 becomes DO 24, DONT 31 becomes
    // WILL 31. Agreements are ignored.
    auto insist = [](const std::string& b) {
      std::string again;
      // Replies are three-byte commands, hence the step. Adding to i rather than subtracting from
      // the size keeps an empty string from wrapping round.
      for (std::size_t i = 0; i + 2 < b.size(); i += 3) {
        if (b[i + 1] == kDont) again += cmd(kWill, b[i + 2]);
        if (b[i + 1] == kWont) again += cmd(kDo, b[i + 2]);
      }
      return again;
    };
    // Round 1 gives the refusals; the same requests in round 2 change nothing and meet silence.
    EXPECT_EQ(settle(codec, codec.start() + requests, insist), 2);
  }
  {
    // Two of us talking to each other.
    TelnetCodec a;
    TelnetCodec b;
    // Both offers are made before either side reads, so they cross on the way.
    std::string toA = b.start();
    std::string toB = a.start();
    int rounds = 0;
    while ((!toA.empty() || !toB.empty()) && rounds < 20) {
      a.decode(toA);
      b.decode(toB);
      // Replies are collected after both sides have decoded, so neither sees an answer from the
      // same round. Each refuses the other's ECHO in round 1, and that refusal closes an open
      // offer silently in round 2.
      toA = b.takeReplies();
      toB = a.takeReplies();
      ++rounds;
    }
    EXPECT_LE(rounds, 2);
  }
}

TEST(TelnetCodec, EncodeDoublesIacAndEndsEveryCrWithLfOrNul) {
  struct Encoded {
    std::string door, wire;
  };
  // A CR already followed by LF is left alone; before anything else, or at the end of the text, it
  // gains a NUL. So CR CR LF becomes 0D 00 0D 0A.
  const Encoded cases[] = {
      {"a\xff"
       "b",
       "a\xff\xff"
       "b"},
      {"line\r\n", "line\r\n"},
      {"\r \rPlease", std::string("\r\0 \r\0Please", 11)},
      {"notice\r", std::string("notice\r\0", 8)},  // the LF may never come
      {"\r\r\n", std::string("\r\0\r\n", 4)},
      {"\r\xff", std::string("\r\0\xff\xff", 4)},
  };
  for (const Encoded& c : cases) EXPECT_EQ(hex(TelnetCodec::encode(c.door)), hex(c.wire)) << c.door;
  // Every byte comes back as it went, a CR included.
  std::string all;
  // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  TelnetCodec codec;
  // Here CR is followed by 0E, so it travels as 0D 00 and decode drops the NUL again; 0xFF travels
  // doubled.
  EXPECT_EQ(hex(codec.decode(TelnetCodec::encode(all))), hex(all));
  EXPECT_EQ(codec.takeReplies(), "");
}

}  // namespace
}  // namespace zeltar
