// The line main() hands the door, with the telnet and UTF-8 layers on real descriptors.
#include "platform/line/posix_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/os/posix_signals.h"
#include "support/pseudo_terminal.h"
#include "support/read_for.h"

namespace zeltar {
namespace {

using testing::readFor;

using namespace std::string_literals;

constexpr char kIac = '\xff';
const std::string kOffer = {kIac, '\xfb', 1, kIac, '\xfb', 3, kIac, '\xfd', 3};

// What the far end got: the first bytes within a bound, then the rest until a moment of quiet.
std::string arrived(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return "";
  return readFor(fd, 100);
}

// Writes the bytes and waits until the receiving end has them to read.
void put(int fd, int receiver, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  pollfd p{receiver, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
}

// Everything the door would read now, one byte at a time as ask takes it.
std::string drain(CallerLine& line) {
  std::string got;
  while (line.bytesWaiting() > 0) got += line.receive(1);
  return got;
}

struct Caller {
  int door = -1;
  int far = -1;
  Caller() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      door = fds[0];
      far = fds[1];
    }
  }
  ~Caller() { ::close(far); }
};

LineChoice socketChoice(int fd, bool telnet, bool utf8) {
  LineChoice choice;
  choice.kind = LineChoice::Kind::Socket;
  choice.socketFd = fd;
  choice.description = "socket descriptor " + std::to_string(fd);
  choice.telnet = telnet;
  choice.utf8 = utf8;
  return choice;
}

TEST(PosixLine, TelnetAndUtf8OnASocket) {
  PosixSignals signals;
  Caller caller;
  PosixLine line;
  line.openLine(socketChoice(caller.door, true, true));
  EXPECT_EQ(arrived(caller.far), kOffer) << "the offer goes out at open";

  line.send("\x82 \xcd\xff\r\n");
  line.flush();
  EXPECT_EQ(arrived(caller.far), "\u00e9 ═ \r\n");

  // The client agrees, asks for a terminal type, and types é, a box character and Enter.
  put(caller.far, caller.door,
      std::string{kIac, '\xfd', 1, kIac, '\xfd', 24} + "\xc3\xa9\xe2\x95\x90\r\0"s);
  EXPECT_EQ(line.bytesWaiting(), 3) << "three characters";
  EXPECT_EQ(drain(line), "\x82\xcd\r");
  EXPECT_EQ(arrived(caller.far), (std::string{kIac, '\xfc', 24}))
      << "the refusal goes out without the door sending anything";

  // A read of nothing but commands and half a character leaves nothing to read yet.
  put(caller.far, caller.door, std::string{kIac, '\xf1'} + "\xe2\x95");
  EXPECT_EQ(line.bytesWaiting(), 0);
  put(caller.far, caller.door, "\x94");
  EXPECT_EQ(drain(line), "\xc9");
  line.closeLine();
}

TEST(PosixLine, TelnetAloneDoublesTheDataByte0xFF) {
  PosixSignals signals;
  Caller caller;
  PosixLine line;
  line.openLine(socketChoice(caller.door, true, false));
  EXPECT_EQ(arrived(caller.far), kOffer);
  line.send("\xff\x82");
  line.flush();
  EXPECT_EQ(arrived(caller.far), "\xff\xff\x82");
  put(caller.far, caller.door, "\xff\xff\x82\r\n");
  EXPECT_EQ(drain(line), "\xff\x82\r");
  line.closeLine();
}

TEST(PosixLine, WithoutTheSwitchesASocketStaysRaw) {
  PosixSignals signals;
  Caller caller;
  PosixLine line;
  line.openLine(socketChoice(caller.door, false, false));
  line.send("\xff\x82");
  line.flush();
  EXPECT_EQ(arrived(caller.far), "\xff\x82") << "no offer, nothing doubled";
  const std::string typed = std::string{kIac, '\xfd', 1} + "\xc3\xa9\r\0"s;
  put(caller.far, caller.door, typed);
  EXPECT_EQ(drain(line), typed);
  EXPECT_EQ(readFor(caller.far, 50), "") << "nothing answered";
  line.closeLine();
}

LineChoice serialChoice(const std::string& device, bool telnet, bool utf8) {
  LineChoice choice;
  choice.kind = LineChoice::Kind::Serial;
  choice.serial.device = device;
  choice.description = device;
  choice.telnet = telnet;
  choice.utf8 = utf8;
  return choice;
}

TEST(PosixLine, Utf8OnASerialLine) {
  testing::PseudoTerminal pty;
  PosixLine line;
  line.openLine(serialChoice(pty.slaveName, false, true));
  line.send("\xc9\xcd\xbb \x82");
  line.flush();
  EXPECT_EQ(arrived(pty.master), "╔═╗ \u00e9");
  put(pty.master, pty.slave,
      "\xc3\xa9\xc3"
      "9\r");
  EXPECT_EQ(drain(line),
            "\x82"
            "9\r");
  line.closeLine();
}

TEST(PosixLine, TelnetOnALineThatIsNoSocketIsRefused) {
  testing::PseudoTerminal pty;
  PosixLine line;
  try {
    line.openLine(serialChoice(pty.slaveName, true, false));
    ADD_FAILURE() << "telnet on a terminal";
  } catch (const PlatformFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "telnet needs a socket line, and " + pty.slaveName + " is not one");
  }
  EXPECT_FALSE(line.isOpen());
  EXPECT_EQ(readFor(pty.master, 50), "") << "no offer reached the terminal";
}

}  // namespace
}  // namespace zeltar
