#include "platform/line/posix_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/line/line_description.h"
#include "platform/os/posix_log.h"
#include "platform/os/posix_wait.h"

namespace zeltar {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw PlatformFailure(what + ": " + std::strerror(errno));
}

// What the system says about a device that cannot be the line. A device that is missing, is no
// terminal or has no port behind it, or that the door may not open, is the sysop's to fix;
// running out of descriptors or memory is not.
[[noreturn]] void unusable(const std::string& what, const std::string& device, int error) {
  const std::string text = what + ": " + systemErrorText(error, device);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENXIO:
    case ENODEV:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EROFS:
    case ENOTTY:
    case EINVAL:
      throw ConfigurationFailure(text);
    case EIO:
      // A pseudo-terminal whose other end has closed: the caller hung up before the door came.
      throw CallerGone(text);
    default:
      throw PlatformFailure(text);
  }
}

// ioctl failures that mean the device simply has no modem lines.
bool isNoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

int csize(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

PosixSerialLine::~PosixSerialLine() {
  try {
    closeLine();
  } catch (const PlatformFailure&) {
    // A destructor has nobody to tell: the door's exit closes the line first and says why.
  }
}

void PosixSerialLine::openLine(const LineChoice& choice) {
  open(choice.serial);
}

void PosixSerialLine::failClosing(const std::string& what, const std::string& device) {
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  unusable(what, device, error);
}

void PosixSerialLine::open(const LineSettings& settings) {
  closeLine();
  if (settings.speed != 0 && !termiosSpeed(settings.speed)) {
    throw ConfigurationFailure("no serial line runs at " + std::to_string(settings.speed) +
                               " bits per second");
  }
  const std::string& device = settings.device;
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) unusable("cannot open the line " + device, device, errno);
  termios original{};
  if (tcgetattr(fd_, &original) != 0) {
    failClosing(errno == ENOTTY ? device + " is not a terminal, so it cannot be the line"
                                : "cannot read the settings of the line " + device,
                device);
  }

  termios raw = original;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~(CRTSCTS | HUPCL | CSIZE | PARENB | PARODD | CSTOPB);
  raw.c_cflag |= csize(settings.dataBits);
  if (settings.parity != 'N') raw.c_cflag |= PARENB;
  if (settings.parity == 'O') raw.c_cflag |= PARODD;
  if (settings.stopBits == 2) raw.c_cflag |= CSTOPB;
  raw.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With the descriptor non-blocking, a read of nothing gives EAGAIN and a read of 0 is a
  // hang-up (VMIN 0 would give 0 for both).
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (settings.speed != 0) {
    const speed_t speed = *termiosSpeed(settings.speed);
    cfsetispeed(&raw, speed);
    cfsetospeed(&raw, speed);
  }
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) failClosing("cannot set up the line " + device, device);

  original_ = original;
  speed_ = settings.speed != 0 ? settings.speed : 0;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    modemLines_ = true;
    lastStatus_ = msrLinesFromTiocm(bits);
    mcr_ = mcrFromTiocm(bits);
  } else {
    modemLines_ = !isNoModemLines(errno);
    // A pseudo-terminal: the far end is there and DTR and RTS count as raised, as at the
    // open of a real port.
    lastStatus_ = modemLines_ ? 0 : kMsrCts | kMsrDsr | kMsrDcd;
    mcr_ = kMcrDtr | kMcrRts;
  }
  stream_.attach(fd_, fd_, FdStream::Kind::Other);
  statusDue_ = true;
  open_ = true;
}

std::uint8_t PosixSerialLine::statusLines() {
  if (!open_) return 0;
  // A pseudo-terminal shows its hang-up to a read; a modem's carrier is in its status.
  if (!modemLines_) return streamAlive() ? kMsrCts | kMsrDsr | kMsrDcd : 0;
  if (stream_.stalledMs() >= stallMs_) stream_.markHungUp();
  if (stream_.hungUp()) return 0;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (errno != EIO) fail("cannot read the modem status");
    stream_.markHungUp();
    return 0;
  }
  return msrLinesFromTiocm(bits);
}

std::uint8_t PosixSerialLine::readModemStatus() {
  const std::uint8_t now = statusLines();
  const std::uint8_t msr = modemStatusRegister(now, lastStatus_);
  lastStatus_ = now;
  return msr;
}

bool PosixSerialLine::carrier() {
  if (!modemLines_) return StreamLine::carrier();
  if (statusDue_) {
    statusDue_ = false;
    readModemStatus();
  }
  return open_ && !stream_.hungUp() && (lastStatus_ & kMsrDcd) != 0;
}

void PosixSerialLine::flush() {
  StreamLine::flush();
  statusDue_ = true;
}

void PosixSerialLine::flushBeforeWait() {
  StreamLine::flushBeforeWait();
  statusDue_ = true;
}

std::uint8_t PosixSerialLine::readModemControl() {
  if (open_ && modemLines_ && !stream_.hungUp()) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      mcr_ = mcrFromTiocm(bits);
    } else if (errno == EIO) {
      stream_.markHungUp();
    } else {
      fail("cannot read the modem control lines");
    }
  }
  return mcr_;
}

void PosixSerialLine::writeModemControl(std::uint8_t value) {
  const std::uint8_t mcr = value & (kMcrDtr | kMcrRts);
  if (!open_) return;
  if (modemLines_ && !stream_.hungUp()) {
    int raise = 0;
    int drop = 0;
    ((mcr & kMcrDtr) ? raise : drop) |= TIOCM_DTR;
    ((mcr & kMcrRts) ? raise : drop) |= TIOCM_RTS;
    if ((raise != 0 && ioctl(fd_, TIOCMBIS, &raise) != 0) ||
        (drop != 0 && ioctl(fd_, TIOCMBIC, &drop) != 0)) {
      if (isNoModemLines(errno)) {
        modemLines_ = false;
      } else if (errno == EIO) {
        stream_.markHungUp();
      } else {
        fail("cannot set the modem control lines");
      }
    }
  }
  mcr_ = mcr;
}

void PosixSerialLine::keepDtrUp() {
  writeModemControl(readModemControl() | kMcrDtr);
}

bool PosixSerialLine::drainTransmitter() {
  // Ten bits a byte at the line's speed, and never less than a short pause.
  const long bitsPerSecond = speed_ > 0 ? speed_ : 9600;
  int lastQueued = -1;
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    if (queued == 0) {
      // A UART's FIFO still holds a few bytes after the queue is empty.
      int lsr = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT)) return true;
    }
    if (lastQueued >= 0 && queued >= lastQueued) return false;  // nothing takes the bytes
    lastQueued = queued;
    if (wait_->leaveNow()) return false;
    const long ms = std::max<long>(20, (queued + 16) * 10L * 1000 / bitsPerSecond);
    if (waitFor({}, Deadline::in(std::min<long>(ms, 10000)), wait_->wakeFd()).woken) {
      wait_->drainWake();
    }
  }
}

void PosixSerialLine::closeLine() {
  if (!open_) return;
  // What cannot be sent is lost; the line is let go all the same, and then the failure told.
  std::exception_ptr failure;
  try {
    const bool alive = !stream_.hungUp();
    if (alive) readModemControl();  // keep the last DTR and RTS for reads after the close
    const bool sent = drainOutput();
    if (alive && modemLines_ && (!sent || !drainTransmitter())) {
      // Discard what is stuck, or the kernel's own drain at close would wait for it.
      tcflush(fd_, TCOFLUSH);
    }
  } catch (const PlatformFailure&) {
    failure = std::current_exception();
    tcflush(fd_, TCOFLUSH);
  }
  // Never HUPCL: at the last close it would drop DTR and hang up on the caller, and the BBS
  // takes the line back after the door. Fails harmlessly after a hang-up.
  termios restore = original_;
  restore.c_cflag &= ~HUPCL;
  tcsetattr(fd_, TCSANOW, &restore);
  stream_.detach();
  ::close(fd_);
  fd_ = -1;
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zeltar
