#include "platform/posix_serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace zeltar {
namespace {

constexpr RegisterPorts kPorts{0x2FC, 0x2FE};
constexpr std::uint8_t kPresent = kMsrCts | kMsrDsr | kMsrDcd;

// A pseudo-terminal pair: the test holds the master and plays the caller; the line opens the
// slave as its device.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
  }
  void TearDown() override {
    line_.closeLine();
    if (master_ >= 0) ::close(master_);
  }

  std::string description(const std::string& settings) const { return slavePath_ + ":" + settings; }

  void closeMaster() {
    ::close(master_);
    master_ = -1;
  }

  static bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }

  // Reads what the line sent until n bytes came or a second passed.
  std::string readMaster(std::size_t n) {
    std::string got;
    while (got.size() < n && readable(master_, 1000)) {
      char buffer[256];
      ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

  int master_ = -1;
  std::string slavePath_;
  PosixSerialLine line_;
};

TEST_F(SerialLineTest, OpensRawAtTheSpeedAndRestoresTheOriginalWithoutHupcl) {
  // A second descriptor on the slave sees the settings the line leaves behind.
  int observer = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(observer, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(observer, &before), 0);
  before.c_cflag |= HUPCL;
  before.c_lflag |= ICANON | ECHO;
  cfsetospeed(&before, B38400);
  cfsetispeed(&before, B38400);
  ASSERT_EQ(tcsetattr(observer, TCSANOW, &before), 0);

  line_.openLine(description("2400,E,7,1,CS,DS,CD"), kPorts);
  ASSERT_TRUE(line_.isOpen());
  termios t{};
  ASSERT_EQ(tcgetattr(observer, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0U);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0U);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_TRUE(fcntl(line_.fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(line_.fd(), F_GETFL) & O_NONBLOCK);

  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ(line_.fd(), -1);
  ASSERT_EQ(tcgetattr(observer, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(t.c_cflag & HUPCL, 0U);
  ::close(observer);
}

TEST_F(SerialLineTest, EmptySpeedKeepsTheDeviceSpeed) {
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);  // a master's settings are its slave's
  cfsetospeed(&t, B1200);
  cfsetispeed(&t, B1200);
  ASSERT_EQ(tcsetattr(master_, TCSANOW, &t), 0);
  line_.openLine(description(",N,8,1,CS,DS,CD"), kPorts);
  ASSERT_EQ(tcgetattr(line_.fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_EQ(t.c_lflag & ICANON, 0U);
}

TEST_F(SerialLineTest, CarriesEveryByteBothWays) {
  line_.openLine(description("19200,N,8,1,CS,DS,CD"), kPorts);
  const std::string in("hi\0\x80\xff\r", 6);
  ASSERT_EQ(::write(master_, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  for (int i = 0; i < 100 && line_.bytesWaiting() < 6; ++i) readable(line_.fd(), 10);
  EXPECT_EQ(line_.bytesWaiting(), 6);
  EXPECT_FALSE(line_.noInput());
  EXPECT_EQ(line_.receive(2), "hi");
  EXPECT_EQ(line_.receive(100), in.substr(2));
  EXPECT_EQ(line_.receive(1), "");
  EXPECT_TRUE(line_.noInput());

  const std::string out("\x9b\n\0ok", 5);
  line_.send(out);
  line_.sendLine("end");
  EXPECT_EQ(readMaster(9), out + "end\r");
}

TEST_F(SerialLineTest, CarrierIsPresentUntilTheFarEndHangsUp) {
  line_.openLine(description("2400,N,8,1,CS,DS,CD"), kPorts);
  EXPECT_EQ(line_.readPort(kPorts.status), kPresent);
  EXPECT_EQ(line_.readPort(kPorts.status), kPresent);
  EXPECT_EQ(line_.readPort(0x3FE), 0xFF);

  closeMaster();
  EXPECT_EQ(line_.readPort(kPorts.status), kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd);
  EXPECT_EQ(line_.readPort(kPorts.status), 0);
  EXPECT_TRUE(line_.hungUp());
  EXPECT_EQ(line_.fd(), -1);
  // Everything after the hang-up goes on quietly.
  EXPECT_EQ(line_.bytesWaiting(), 0);
  EXPECT_EQ(line_.receive(10), "");
  line_.send("lost");
  EXPECT_EQ(line_.readPort(kPorts.status), 0);
  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
}

TEST_F(SerialLineTest, HangUpSeenByReadingIsKept) {
  line_.openLine(description("2400,N,8,1"), kPorts);
  closeMaster();
  EXPECT_EQ(line_.receive(10), "");
  EXPECT_TRUE(line_.hungUp());
  EXPECT_EQ(line_.readPort(kPorts.status) & kMsrDcd, 0);
}

TEST_F(SerialLineTest, ControlRegisterKeepsDtrAndRts) {
  EXPECT_EQ(line_.readPort(kPorts.control), 0xFF);  // nothing opened yet
  line_.openLine(description("2400,N,8,1"), kPorts);
  EXPECT_EQ(line_.readPort(kPorts.control), kMcrDtr | kMcrRts);
  line_.writePort(kPorts.control, kMcrRts);
  EXPECT_EQ(line_.readPort(kPorts.control), kMcrRts);
  line_.writePort(kPorts.control, kMcrDtr | kMcrOut2);
  EXPECT_EQ(line_.readPort(kPorts.control), kMcrDtr);
  line_.writePort(kPorts.status, 0);  // not a writable register
  EXPECT_EQ(line_.readPort(kPorts.control), kMcrDtr);

  // The exit raises DTR after the line is closed.
  line_.writePort(kPorts.control, 0);
  line_.closeLine();
  EXPECT_EQ(line_.readPort(kPorts.control), 0);
  line_.writePort(kPorts.control, line_.readPort(kPorts.control) | kMcrDtr);
  EXPECT_EQ(line_.readPort(kPorts.control), kMcrDtr);
}

TEST_F(SerialLineTest, CloseKeepsWhatWasSentForTheFarEnd) {
  line_.openLine(description("2400,N,8,1,CS,DS,CD"), kPorts);
  line_.send("Returning to BBS\r\n");
  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
  line_.closeLine();  // again: nothing to do
  EXPECT_EQ(readMaster(18), "Returning to BBS\r\n");
}

TEST_F(SerialLineTest, SendToAFarEndThatNeverReadsEndsAtItsHangUp) {
  line_.openLine(description("2400,N,8,1"), kPorts);
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::close(master_);
  });
  line_.send(std::string(1 << 20, 'x'));
  caller.join();
  master_ = -1;
  EXPECT_TRUE(line_.hungUp());
  EXPECT_EQ(line_.readPort(kPorts.status) & kMsrDcd, 0);
}

TEST_F(SerialLineTest, SendToAFarEndThatNeverReadsEndsWhenAbandoned) {
  line_.openLine(description("2400,N,8,1"), kPorts);
  int asked = 0;
  line_.setAbandonCheck([&asked] { return ++asked >= 3; });
  line_.send(std::string(1 << 20, 'x'));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(line_.hungUp());
  EXPECT_EQ(line_.readPort(kPorts.status), kPresent);
  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
  // What fitted before the give-up still reaches the far end.
  std::string got = readMaster(1);
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

TEST_F(SerialLineTest, OpenFailuresThrowAndLeaveTheLineClosed) {
  const std::string cases[] = {
      "/nonexistent/ttyS9:2400,N,8,1",
      "/dev/null:2400,N,8,1",
      description("2401,N,8,1"),
      "LPT1:2400,N,8,1",
  };
  for (const std::string& c : cases) {
    EXPECT_THROW(line_.openLine(c, kPorts), PlatformFailure) << c;
    EXPECT_FALSE(line_.isOpen()) << c;
  }
}

}  // namespace
}  // namespace zeltar
