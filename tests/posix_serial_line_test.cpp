#include "platform/line/posix_serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/pseudo_terminal.h"
#include "support/wait_fixture.h"

namespace zeltar {
namespace {

// The three input lines as a steady reading, with no delta bits.
constexpr std::uint8_t kPresent = kMsrCts | kMsrDsr | kMsrDcd;

// A pseudo-terminal pair: the test holds the master and plays the caller; the line opens the
// slave as its device.
class SerialLineTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, also after a failed assertion. Tests that already
  // closed the line rely on a second close doing nothing.
  void TearDown() override { line_.closeLine(); }

  // The slave at a speed (0 keeps its own) and framing, one stop bit.
  void open(long speed, char parity = 'N', int dataBits = 8) {
    line_.open(LineSettings{slavePath_, speed, parity, dataBits, 1});
  }

  void closeMaster() { pty_.closeMaster(); }

  static bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up also makes poll return 1, so true does not promise that there are bytes to read.
    return ::poll(&p, 1, ms) == 1;
  }

  // Reads what the line sent until n bytes came or a second passed.
  std::string readMaster(std::size_t n) {
    std::string got;
    // The second is allowed anew for each wait, not for the whole read.
    while (got.size() < n && readable(master_, 1000)) {
      char buffer[256];
      ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

  // Waits until the far end holds all a pty passes before its writer must wait, and the
  // thread that writes sleeps in that wait.
  void waitUntilSendWaits(pid_t writer) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      int queued = 0;
      ioctl(master_, FIONREAD, &queued);
      // wchan names the kernel function in which a thread sleeps.
      std::ifstream wchan("/proc/self/task/" + std::to_string(writer) + "/wchan");
      std::string where;
      wchan >> where;
      // Both conditions are needed: a full queue alone could be seen while the writer is still
      // running, and a sleep in poll alone could be seen before the queue filled.
      if (queued >= 4000 && where.find("poll") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only records the failure and returns, so the helper thread goes on to its release step and
    // the blocked send can still end.
    ADD_FAILURE() << "the send never waited for the far end";
  }

  // The slave is the line's to open.
  testing::PseudoTerminal pty_{false};
  // A reference, so it follows whatever value pty_ holds for the master.
  int& master_ = pty_.master;
  const std::string slavePath_ = pty_.slaveName;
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

  open(2400, 'E', 7);
  ASSERT_TRUE(line_.isOpen());
  termios t{};
  ASSERT_EQ(tcgetattr(observer, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0U);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0U);
  // Non-blocking with VMIN 1: a read of nothing is EAGAIN, a read of 0 a hang-up.
  EXPECT_EQ(t.c_cc[VMIN], 1);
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
  open(0);
  ASSERT_EQ(tcgetattr(line_.fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_EQ(t.c_lflag & ICANON, 0U);
}

TEST_F(SerialLineTest, CarriesEveryByteBothWays) {
  open(19200);
  EXPECT_TRUE(line_.noInput());
  const std::string in("hi\0\x80\xff\r", 6);
  ASSERT_EQ(::write(master_, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  for (int i = 0; i < 100 && line_.bytesWaiting() < 6; ++i) readable(line_.fd(), 10);
  EXPECT_EQ(line_.bytesWaiting(), 6);
  EXPECT_FALSE(line_.noInput());
  EXPECT_EQ(line_.receive(2), "hi");
  EXPECT_EQ(line_.receive(100), in.substr(2));
  EXPECT_EQ(line_.receive(1), "");
  EXPECT_TRUE(line_.noInput());
  EXPECT_TRUE(line_.carrier());

  const std::string out("\x9b\n\0ok", 5);
  line_.send(out);
  line_.send("end\r");
  line_.flush();  // a step's bytes go out together, at its end
  EXPECT_EQ(readMaster(9), out + "end\r");
}

TEST_F(SerialLineTest, CarrierIsPresentUntilTheFarEndHangsUp) {
  open(2400);
  EXPECT_FALSE(line_.carrierNeedsPolling()) << "a pty reports its own hang-up";
  EXPECT_EQ(line_.readModemStatus(), kPresent);
  EXPECT_EQ(line_.readModemStatus(), kPresent);
  EXPECT_TRUE(line_.carrier());

  closeMaster();
  EXPECT_EQ(line_.readModemStatus(), kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd);
  EXPECT_EQ(line_.readModemStatus(), 0);
  EXPECT_TRUE(line_.hungUp());
  EXPECT_FALSE(line_.carrier());
  // Everything after the hang-up goes on quietly, and no wait watches the line any more.
  EXPECT_EQ(line_.bytesWaiting(), 0);
  EXPECT_EQ(line_.receive(10), "");
  line_.send("lost");
  std::vector<pollfd> watched;
  line_.addWatches(watched, true);
  EXPECT_TRUE(watched.empty());
  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
}

TEST_F(SerialLineTest, HangUpSeenByReadingIsKept) {
  open(2400);
  closeMaster();
  EXPECT_EQ(line_.receive(10), "");
  EXPECT_TRUE(line_.hungUp());
  EXPECT_EQ(line_.readModemStatus() & kMsrDcd, 0);
}

TEST_F(SerialLineTest, ControlRegisterKeepsDtrAndRts) {
  open(2400);
  EXPECT_EQ(line_.readModemControl(), kMcrDtr | kMcrRts);
  line_.writeModemControl(kMcrRts);
  EXPECT_EQ(line_.readModemControl(), kMcrRts);
  line_.writeModemControl(kMcrDtr | 0x08);  // OUT2 is not modelled
  EXPECT_EQ(line_.readModemControl(), kMcrDtr);
  line_.writeModemControl(0);
  line_.keepDtrUp();
  EXPECT_EQ(line_.readModemControl(), kMcrDtr);
  line_.closeLine();
  EXPECT_EQ(line_.readModemControl(), kMcrDtr) << "the last value stays readable";
}

TEST_F(SerialLineTest, CloseKeepsWhatWasSentForTheFarEnd) {
  open(2400);
  line_.send("Returning to BBS\r\n");
  line_.closeLine();
  EXPECT_FALSE(line_.isOpen());
  line_.closeLine();  // again: nothing to do
  EXPECT_EQ(readMaster(18), "Returning to BBS\r\n");
}

TEST_F(SerialLineTest, SendToAFarEndThatNeverReadsEndsAtItsHangUp) {
  open(2400);
  std::thread caller([this, writer = gettid()] {
    waitUntilSendWaits(writer);
    closeMaster();
  });
  line_.send(std::string(1 << 20, 'x'));
  caller.join();
  EXPECT_TRUE(line_.hungUp());
  EXPECT_EQ(line_.readModemStatus() & kMsrDcd, 0);
}

TEST_F(SerialLineTest, OutputStuckForTheStallTimeIsALostCarrier) {
  open(2400);
  line_.setStallMs(200);
  line_.send(std::string(1 << 20, 'x'));
  EXPECT_TRUE(line_.hungUp());
  EXPECT_FALSE(line_.carrier());
}

TEST_F(SerialLineTest, SendToAFarEndThatNeverReadsReturnsForASignalOrAHotKey) {
  testing::WaitFixture wait;
  wait.drainsPipe = false;
  line_.setWaitContext(wait);
  open(2400);
  for (std::atomic<bool>* flag : {&wait.hotKeyWaiting, &wait.signalled}) {
    std::thread other([&, writer = gettid()] {
      waitUntilSendWaits(writer);
      flag->store(true);
      ASSERT_TRUE(wait.wake());
    });
    line_.send(std::string(1 << 20, 'x'));
    other.join();
    EXPECT_TRUE(line_.carrier()) << "still there: the door decides what comes next";
    flag->store(false);
    char drained[8];
    ASSERT_EQ(::read(wait.wakeFd(), drained, sizeof drained), 1);
  }
  wait.signalled = true;
  line_.closeLine();  // a signal asks to leave: the drain does not wait
  EXPECT_FALSE(line_.isOpen());
  // What fitted before the give-up still reaches the far end.
  std::string got = readMaster(1);
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

TEST_F(SerialLineTest, OpenFailuresThrowAndLeaveTheLineClosed) {
  // One fault each: a missing device, a device that is not a terminal, and a real slave with 2401,
  // which is not a termios speed.
  const LineSettings cases[] = {
      {"/nonexistent/ttyS9", 2400, 'N', 8, 1},
      {"/dev/null", 2400, 'N', 8, 1},
      {slavePath_, 2401, 'N', 8, 1},
  };
  for (const LineSettings& c : cases) {
    EXPECT_THROW(line_.open(c), PlatformFailure) << c.device << " " << c.speed;
    EXPECT_FALSE(line_.isOpen()) << c.device;
  }
}

TEST(ModemStatusRegister, DeltaBitsAgainstThePreviousRead) {
  struct Case {
    // Columns run before, now, msr, while modemStatusRegister takes now first.
    std::uint8_t before, now, msr;
  } cases[] = {
      {kPresent, kPresent, kPresent},
      {0, kPresent, kPresent | kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd},
      {kPresent, kMsrCts | kMsrDsr, kMsrCts | kMsrDsr | kMsrDeltaDcd},
      {kMsrCts, 0, kMsrDeltaCts},
      {0, kMsrDsr, kMsrDsr | kMsrDeltaDsr},
      // The ring bit shows its trailing edge only: falling, never rising.
      {kMsrRi, 0, kMsrTrailingRi},
      {0, kMsrRi, kMsrRi},
      {kMsrRi | kMsrDcd, kMsrRi | kMsrDcd, kMsrRi | kMsrDcd},
      // Delta bits of the previous reading do not carry over.
      {0xFF, 0xFF, kMsrLines},
  };
  for (const Case& c : cases) {
    // int{} prints the readings as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(modemStatusRegister(c.now, c.before), c.msr) << int{c.before} << " -> " << int{c.now};
  }
}

TEST(ModemStatusRegister, TermiosLinesInRegisterPositions) {
  EXPECT_EQ(msrLinesFromTiocm(TIOCM_CTS), kMsrCts);
  EXPECT_EQ(msrLinesFromTiocm(TIOCM_DSR), kMsrDsr);
  EXPECT_EQ(msrLinesFromTiocm(TIOCM_RI), kMsrRi);
  EXPECT_EQ(msrLinesFromTiocm(TIOCM_CD), kMsrDcd);
  // DTR and RTS are outputs and must not leak into the status register.
  EXPECT_EQ(msrLinesFromTiocm(TIOCM_DTR | TIOCM_RTS), 0);
  EXPECT_EQ(mcrFromTiocm(TIOCM_DTR), kMcrDtr);
  EXPECT_EQ(mcrFromTiocm(TIOCM_RTS), kMcrRts);
  EXPECT_EQ(mcrFromTiocm(TIOCM_CTS | TIOCM_CD), 0);
}

}  // namespace
}  // namespace zeltar
