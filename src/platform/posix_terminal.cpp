#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace zeltar {
namespace {

// What a crash handler needs to put the terminal back. Set only outside handlers; the handler
// reads them and calls nothing but async-signal-safe functions.
volatile sig_atomic_t gGuardRaw = 0;
int gGuardFd = -1;
struct termios gGuardTermios {};
bool gGuardInstalled = false;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
struct sigaction gPreviousCrash[std::size(kCrashSignals)];

void crashHandler(int sig, siginfo_t* info, void*) {
  if (gGuardRaw) tcsetattr(gGuardFd, TCSANOW, &gGuardTermios);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) sigaction(sig, &gPreviousCrash[i], nullptr);
  }
  // A signal that was sent is sent again; a fault happens again on return. Either way the
  // previous action (normally the default: die) takes over.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

bool installCrashGuard() {
  if (gGuardInstalled) return false;
  struct sigaction sa {};
  sa.sa_sigaction = crashHandler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &sa, &gPreviousCrash[i]);
  }
  gGuardInstalled = true;
  return true;
}

void removeCrashGuard() {
  gGuardRaw = 0;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &gPreviousCrash[i], nullptr);
  }
  gGuardInstalled = false;
}

}  // namespace

PosixTerminal::PosixTerminal(int inFd, int outFd, int escTimeoutMs, bool attachNow)
    : originalIn_(inFd), originalOut_(outFd), escTimeoutMs_(escTimeoutMs), decoder_(escTimeoutMs) {
  if (attachNow) attach();
}

PosixTerminal::~PosixTerminal() {
  detach();
}

void PosixTerminal::attach() {
  if (attached_) return;
  attached_ = true;
  inFd_ = originalIn_;
  termFd_ = originalIn_;
  decoder_ = KeyDecoder(escTimeoutMs_);
  isTerminal_ = isatty(inFd_) == 1 && tcgetattr(inFd_, &saved_) == 0;
  if (isTerminal_) crashGuard_ = installCrashGuard();
  enterRaw();
  // A description of our own can be non-blocking without touching the one we share with
  // whoever started us; a socket cannot be opened again, so its flags are changed instead.
  const int flags = fcntl(originalOut_, F_GETFL);
  if (flags < 0) return;
  const std::string path = "/proc/self/fd/" + std::to_string(originalOut_);
  outFd_ = ::open(path.c_str(), O_WRONLY | (flags & O_APPEND) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ownOut_ = outFd_ >= 0;
  if (!ownOut_) {
    outFd_ = originalOut_;
    if ((flags & O_NONBLOCK) == 0 && fcntl(outFd_, F_SETFL, flags | O_NONBLOCK) == 0) {
      savedOutFlags_ = flags;
    }
  }
}

void PosixTerminal::releaseOutput() {
  if (ownOut_ && outFd_ >= 0) ::close(outFd_);
  if (savedOutFlags_ >= 0) fcntl(originalOut_, F_SETFL, savedOutFlags_);
  ownOut_ = false;
  savedOutFlags_ = -1;
  outFd_ = -1;
}

void PosixTerminal::detach() {
  if (!attached_) return;
  restore();
  if (crashGuard_) removeCrashGuard();
  crashGuard_ = false;
  releaseOutput();
  inFd_ = -1;
  isTerminal_ = false;
  attached_ = false;
}

void PosixTerminal::enterRaw() {
  if (!isTerminal_ || raw_) return;
  struct termios raw = saved_;
  cfmakeraw(&raw);
  if (crashGuard_) {
    gGuardFd = termFd_;
    gGuardTermios = saved_;
  }
  if (tcsetattr(termFd_, TCSAFLUSH, &raw) != 0) return;  // a terminal that is gone stays so
  raw_ = true;
  if (crashGuard_) gGuardRaw = 1;
}

void PosixTerminal::restore() {
  if (!raw_) return;
  if (crashGuard_) gGuardRaw = 0;
  tcsetattr(termFd_, TCSAFLUSH, &saved_);
  raw_ = false;
}

std::int64_t PosixTerminal::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int PosixTerminal::waitTimeoutMs(int maxMs) const {
  std::optional<std::int64_t> due = decoder_.deadline();
  if (!due) return maxMs;
  const std::int64_t left = std::max<std::int64_t>(*due - nowMs(), 0);
  return static_cast<int>(maxMs < 0 ? left : std::min<std::int64_t>(left, maxMs));
}

bool PosixTerminal::readInput() {
  if (inFd_ < 0) return false;
  struct pollfd p {};
  p.fd = inFd_;
  p.events = POLLIN;
  int ready = poll(&p, 1, 0);
  if (ready < 0 && errno == EINTR) return false;
  bool got = false;
  bool ended = ready < 0 || (p.revents & POLLNVAL) != 0;
  if (!ended && ready > 0) {
    char buf[256];
    ssize_t n = ::read(inFd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), nowMs());
      got = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      ended = true;  // end of file, or a terminal that hung up (EIO)
    }
  }
  if (ended) {
    // Nothing more can follow a pending ESC; and no fd means no poll() spinning on EOF.
    inFd_ = -1;
    if (std::optional<std::int64_t> due = decoder_.deadline()) decoder_.flush(*due);
  }
  return got;
}

std::optional<KeyPress> PosixTerminal::readKey() {
  // More reads when a read ended inside a sequence; each one takes bytes, so this ends.
  while (!decoder_.hasKey() && readInput()) {
  }
  decoder_.flush(nowMs());
  return decoder_.next();
}

bool PosixTerminal::write(std::string_view bytes) {
  while (!bytes.empty() && outFd_ >= 0) {
    const ssize_t n = ::write(outFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;  // full: the rest is dropped, and the screen redrawn once there is room
    } else {
      releaseOutput();  // EPIPE, EIO, EBADF: nobody is reading any more
    }
  }
  return true;
}

}  // namespace zeltar
