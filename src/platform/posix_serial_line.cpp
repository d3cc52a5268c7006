#include "platform/posix_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/line_description.h"

namespace zeltar {

namespace {

constexpr int kSendSliceMs = 100;
// A drain that sees no progress for this long is stuck (the other end does not read).
constexpr std::int64_t kDrainStallMs = 1000;
constexpr std::int64_t kDrainLimitMs = 10000;
constexpr int kDrainStepMs = 10;

constexpr std::uint8_t kMsrLines = kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;

[[noreturn]] void fail(const std::string& what) {
  throw PlatformFailure(what + ": " + std::strerror(errno));
}

std::int64_t monotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ioctl failures that mean the device simply has no modem lines.
bool isNoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

std::uint8_t msrFromTiocm(int bits) {
  std::uint8_t msr = 0;
  if (bits & TIOCM_CTS) msr |= kMsrCts;
  if (bits & TIOCM_DSR) msr |= kMsrDsr;
  if (bits & TIOCM_RI) msr |= kMsrRi;
  if (bits & TIOCM_CD) msr |= kMsrDcd;
  return msr;
}

std::uint8_t mcrFromTiocm(int bits) {
  std::uint8_t mcr = 0;
  if (bits & TIOCM_DTR) mcr |= kMcrDtr;
  if (bits & TIOCM_RTS) mcr |= kMcrRts;
  return mcr;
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
  closeLine();
}

void PosixSerialLine::openLine(std::string_view description, RegisterPorts ports) {
  LineSettings settings = parseLineDescription(description);
  closeLine();

  int fd = ::open(settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("cannot open the line " + settings.device);
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    fail("not a terminal device " + settings.device);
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
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (settings.speed != 0) {
    speed_t speed = *termiosSpeed(settings.speed);
    cfsetispeed(&raw, speed);
    cfsetospeed(&raw, speed);
  }
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot set up the line " + settings.device);
  }

  fd_ = fd;
  device_ = settings.device;
  ports_ = ports;
  portsKnown_ = true;
  original_ = original;
  hungUp_ = false;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    modemLines_ = true;
    lastStatus_ = msrFromTiocm(bits);
    mcr_ = mcrFromTiocm(bits);
  } else {
    modemLines_ = !isNoModemLines(errno);
    // A pseudo-terminal: the far end is there and DTR and RTS count as raised, as at the
    // open of a real port.
    lastStatus_ = modemLines_ ? 0 : kMsrCts | kMsrDsr | kMsrDcd;
    mcr_ = kMcrDtr | kMcrRts;
  }
}

bool PosixSerialLine::noteHangupErrno() {
  if (errno != EIO) return false;
  hungUp_ = true;
  return true;
}

void PosixSerialLine::checkHangup() {
  if (hungUp_) return;
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) hungUp_ = true;
}

void PosixSerialLine::send(std::string_view bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && !hungUp_ && done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitWritable()) return;
    } else if (!noteHangupErrno()) {
      fail("cannot send on the line");
    }
  }
}

// Waits for room in the output queue in short slices, so the abandon check is asked often.
// False when the line hung up or the caller gave up.
bool PosixSerialLine::waitWritable() {
  while (true) {
    if (abandoned()) return false;
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, kSendSliceMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("cannot wait on the line");
    }
    if (r == 0) continue;
    if (p.revents & (POLLHUP | POLLERR)) {
      hungUp_ = true;
      return false;
    }
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      fail("cannot wait on the line");
    }
    if (p.revents & POLLOUT) return true;
  }
}

int PosixSerialLine::bytesWaiting() {
  if (fd_ < 0 || hungUp_) return 0;
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) {
    if (noteHangupErrno()) return 0;
    fail("cannot count the bytes waiting on the line");
  }
  return n;
}

std::string PosixSerialLine::receive(int n) {
  std::string bytes;
  while (fd_ >= 0 && !hungUp_ && static_cast<int>(bytes.size()) < n) {
    char buffer[256];
    std::size_t want = std::min(sizeof buffer, static_cast<std::size_t>(n) - bytes.size());
    ssize_t r = ::read(fd_, buffer, want);
    if (r > 0) {
      bytes.append(buffer, static_cast<std::size_t>(r));
    } else if (r == 0) {
      // With VMIN = VTIME = 0 an empty read gives 0 as a hang-up does; poll tells them apart.
      checkHangup();
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (!noteHangupErrno()) {
      fail("cannot receive on the line");
    }
  }
  return bytes;
}

std::uint8_t PosixSerialLine::statusLines() {
  if (fd_ < 0) return 0;
  checkHangup();
  if (hungUp_) return 0;
  if (!modemLines_) return kMsrCts | kMsrDsr | kMsrDcd;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (noteHangupErrno()) return 0;
    fail("cannot read the modem status");
  }
  return msrFromTiocm(bits);
}

std::uint8_t PosixSerialLine::controlLines() {
  if (fd_ >= 0 && modemLines_ && !hungUp_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      mcr_ = mcrFromTiocm(bits);
    } else if (!noteHangupErrno()) {
      fail("cannot read the modem control lines");
    }
  }
  return mcr_;
}

std::uint8_t PosixSerialLine::readPort(std::uint16_t port) {
  if (!portsKnown_) return 0xFF;
  if (port == ports_.status) {
    std::uint8_t now = statusLines();
    std::uint8_t changed = now ^ lastStatus_;
    std::uint8_t msr = now;
    if (changed & kMsrCts) msr |= kMsrDeltaCts;
    if (changed & kMsrDsr) msr |= kMsrDeltaDsr;
    if ((lastStatus_ & kMsrRi) && !(now & kMsrRi)) msr |= kMsrTrailingRi;
    if (changed & kMsrDcd) msr |= kMsrDeltaDcd;
    lastStatus_ = now & kMsrLines;
    return msr;
  }
  if (port == ports_.control) return controlLines();
  return 0xFF;
}

void PosixSerialLine::applyControlLines(int fd, std::uint8_t mcr) {
  int raise = 0;
  int drop = 0;
  ((mcr & kMcrDtr) ? raise : drop) |= TIOCM_DTR;
  ((mcr & kMcrRts) ? raise : drop) |= TIOCM_RTS;
  if ((raise == 0 || ioctl(fd, TIOCMBIS, &raise) == 0) &&
      (drop == 0 || ioctl(fd, TIOCMBIC, &drop) == 0)) {
    return;
  }
  if (isNoModemLines(errno)) {
    modemLines_ = false;
  } else if (!noteHangupErrno()) {
    fail("cannot set the modem control lines");
  }
}

// Best effort: the line is already closed and the program is on its way out, so a device
// that has gone away leaves nothing to do.
void PosixSerialLine::reopenToApply(std::uint8_t mcr) {
  int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  termios t{};
  if (tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL)) {
    t.c_cflag &= ~HUPCL;
    tcsetattr(fd, TCSANOW, &t);
  }
  int raise = 0;
  int drop = 0;
  ((mcr & kMcrDtr) ? raise : drop) |= TIOCM_DTR;
  ((mcr & kMcrRts) ? raise : drop) |= TIOCM_RTS;
  if (raise != 0) ioctl(fd, TIOCMBIS, &raise);
  if (drop != 0) ioctl(fd, TIOCMBIC, &drop);
  ::close(fd);
}

void PosixSerialLine::writePort(std::uint16_t port, std::uint8_t value) {
  if (!portsKnown_ || port != ports_.control) return;
  std::uint8_t mcr = value & (kMcrDtr | kMcrRts);
  if (fd_ >= 0) {
    if (modemLines_ && !hungUp_) applyControlLines(fd_, mcr);
  } else if (modemLines_ && mcr != mcr_) {
    reopenToApply(mcr);
  }
  mcr_ = mcr;
}

// Waits until the output queue and the transmitter are empty. Gives up when they make no
// progress for a while (nothing takes the bytes), after an overall limit, or when the abandon
// check says so. False when output was left behind.
bool PosixSerialLine::drain() {
  std::int64_t start = monotonicNowMs();
  std::int64_t lastProgress = start;
  int lastQueued = -1;
  while (true) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return !noteHangupErrno();
    if (queued == 0) {
      // A UART's FIFO still holds a few bytes after the queue is empty; other devices have
      // no transmitter to ask about.
      int lsr = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT)) return true;
    }
    std::int64_t now = monotonicNowMs();
    if (lastQueued < 0 || queued < lastQueued) lastProgress = now;
    lastQueued = queued;
    if (now - lastProgress > kDrainStallMs || now - start > kDrainLimitMs || abandoned()) {
      return false;
    }
    ::poll(nullptr, 0, kDrainStepMs);
  }
}

void PosixSerialLine::closeLine() {
  if (fd_ < 0) return;
  // Keep the last DTR and RTS for reads after the close.
  int bits = 0;
  if (modemLines_ && !hungUp_ && ioctl(fd_, TIOCMGET, &bits) == 0) mcr_ = mcrFromTiocm(bits);
  if (!hungUp_ && !drain()) {
    // Discard what is stuck, or the kernel's own drain at close would wait for it.
    tcflush(fd_, TCOFLUSH);
  }
  // Never HUPCL: at the last close it would drop DTR and hang up on the caller, and the BBS
  // takes the line back after the door. Fails harmlessly after a hang-up.
  termios restore = original_;
  restore.c_cflag &= ~HUPCL;
  tcsetattr(fd_, TCSANOW, &restore);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zeltar
