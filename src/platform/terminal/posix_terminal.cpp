#include "platform/terminal/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/os/posix_signals.h"
#include "platform/os/posix_wait.h"
#include "platform/os/terminal_mode.h"

namespace zeltar {
namespace {

// What the handlers need to hand the terminal back. Set only outside handlers (gGuardRaw or
// gHandBackLength cleared while the rest changes); the handlers call nothing but
// async-signal-safe functions.
volatile sig_atomic_t gGuardRaw = 0;  // raw now: mode and screen must be handed back
int gGuardFd = -1;
struct termios gGuardTermios {};
volatile sig_atomic_t gGuardOutFd = -1;
char gHandBack[128];
volatile sig_atomic_t gHandBackLength = 0;
volatile sig_atomic_t gStopped = 0;  // SIGTSTP handed the terminal back: raw mode and screen due
bool gGuardInstalled = false;
// The caller's terminal on the door's own standard input, raw while the line is open.
volatile sig_atomic_t gLineRaw = 0;
int gLineFd = -1;
struct termios gLineTermios {};
int gFatalUsers = 0;  // the sysop's terminal and the caller's line each hold the fatal handlers

// Every signal whose default action ends the process, but those the door catches to leave
// cleanly (SIGHUP, SIGINT, SIGTERM) or ignores (SIGPIPE); the real-time ones are added at run
// time.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                 SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
struct sigaction gPrevious[NSIG];
bool gCaught[NSIG];
struct sigaction gPreviousStop;
// A stack of its own, so that a stack overflow still reaches the handler.
alignas(16) char gAltStack[64 * 1024];

void handBack() {
  if (!gGuardRaw) return;
  gGuardRaw = 0;
  const int out = gGuardOutFd;
  const sig_atomic_t length = gHandBackLength;
  if (out >= 0 && length > 0) {
    [[maybe_unused]] const ssize_t n = ::write(out, gHandBack, static_cast<std::size_t>(length));
  }
  setTerminalMode(gGuardFd, TCSANOW, gGuardTermios);
}

void onFatal(int sig, siginfo_t* info, void*) {
  handBack();
  if (gLineRaw) {
    gLineRaw = 0;
    setTerminalMode(gLineFd, TCSANOW, gLineTermios);
  }
  sigaction(sig, &gPrevious[sig], nullptr);
  // A fault of an instruction happens again on return; anything else is raised again, to be
  // delivered on return. Either way the previous action (normally the default) takes over.
  const bool faults = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
  if (!faults || info == nullptr || info->si_code <= 0 || info->si_code == SI_KERNEL) raise(sig);
}

void onStop(int) {
  const int saved = errno;
  handBack();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  // Stops here until SIGCONT; the kernel drops the stop of an orphaned process group.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  gStopped = 1;
  // An orphaned group is never stopped, so no SIGCONT wakes the wait that may be about to start.
  wakeTheWait();
  errno = saved;
}

void installFatal() {
  if (gFatalUsers++ > 0) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = gAltStack;
    ours.ss_size = sizeof gAltStack;
    sigaltstack(&ours, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = onFatal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  auto guard = [&sa](int sig) {
    gCaught[sig] = false;
    if (sigaction(sig, nullptr, &gPrevious[sig]) != 0) return;
    // A signal the parent chose to ignore stays ignored.
    if ((gPrevious[sig].sa_flags & SA_SIGINFO) == 0 && gPrevious[sig].sa_handler == SIG_IGN) return;
    gCaught[sig] = sigaction(sig, &sa, nullptr) == 0;
  };
  for (int sig : kFatalSignals) guard(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) guard(sig);
}

void removeFatal() {
  if (gFatalUsers == 0 || --gFatalUsers > 0) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gCaught[sig]) sigaction(sig, &gPrevious[sig], nullptr);
    gCaught[sig] = false;
  }
}

bool installGuard() {
  if (gGuardInstalled) return false;
  installFatal();
  struct sigaction stop {};
  stop.sa_handler = onStop;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &gPreviousStop);
  gGuardInstalled = true;
  return true;
}

void removeGuard() {
  gGuardRaw = 0;
  gGuardOutFd = -1;
  removeFatal();
  sigaction(SIGTSTP, &gPreviousStop, nullptr);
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
  if (isTerminal_) guard_ = installGuard();
  enterRaw();
  // Screen sequences are for a terminal alone: a file or pipe the host gave (its own log, say)
  // gets none of them, and is never opened afresh, which would lose its offset.
  if (isatty(originalOut_) != 1) return;
  // A description of our own can be non-blocking without touching the one we share with
  // whoever started us; where the kernel cannot make one, the flags are changed instead.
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
  if (guard_) gGuardOutFd = outFd_;
}

void PosixTerminal::setHandBack(std::string_view bytes) {
  gHandBackLength = 0;
  const std::size_t length = std::min(bytes.size(), sizeof gHandBack);
  std::copy_n(bytes.data(), length, gHandBack);
  gHandBackLength = static_cast<sig_atomic_t>(length);
}

void PosixTerminal::guardCallerTerminal(int fd, const termios& saved) {
  releaseCallerTerminal();
  gLineFd = fd;
  gLineTermios = saved;
  installFatal();
  gLineRaw = 1;
}

void PosixTerminal::releaseCallerTerminal() {
  if (gLineFd < 0) return;
  gLineRaw = 0;
  gLineFd = -1;
  removeFatal();
}

bool PosixTerminal::takeStopped() {
  if (gStopped == 0) return false;
  gStopped = 0;
  return true;
}

void PosixTerminal::releaseOutput() {
  if (guard_) gGuardOutFd = -1;
  if (ownOut_ && outFd_ >= 0) ::close(outFd_);
  if (savedOutFlags_ >= 0) fcntl(originalOut_, F_SETFL, savedOutFlags_);
  ownOut_ = false;
  savedOutFlags_ = -1;
  outFd_ = -1;
}

void PosixTerminal::detach() {
  if (!attached_) return;
  restore();
  releaseOutput();
  if (guard_) removeGuard();
  guard_ = false;
  inFd_ = -1;
  isTerminal_ = false;
  attached_ = false;
}

void PosixTerminal::enterRaw() {
  if (!isTerminal_ || raw_) return;
  rawSettings_ = saved_;
  cfmakeraw(&rawSettings_);
  if (guard_) {
    gGuardFd = termFd_;
    gGuardTermios = saved_;
  }
  if (tcsetattr(termFd_, TCSAFLUSH, &rawSettings_) != 0) return;  // a terminal that is gone
  raw_ = true;
  if (guard_) gGuardRaw = 1;
}

void PosixTerminal::reenterRaw() {
  if (!raw_) return;
  tcsetattr(termFd_, TCSAFLUSH, &rawSettings_);
  if (guard_) gGuardRaw = 1;
}

bool PosixTerminal::inForeground() const {
  return isTerminal_ && tcgetpgrp(termFd_) == getpgrp();
}

void PosixTerminal::takeForeground() {
  if (!isTerminal_ || inForeground()) return;
  setForegroundGroup(termFd_, getpgrp());
}

void PosixTerminal::restore() {
  if (!raw_) return;
  if (guard_) gGuardRaw = 0;
  setTerminalMode(termFd_, TCSAFLUSH, saved_);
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
  if (lookNeedless_) {
    lookNeedless_ = false;
    return false;
  }
  // A look, not a wait: no signal to be woken by.
  pollfd p{inFd_, POLLIN, 0};
  const Waited looked = waitFor({&p, 1}, Deadline::now(), kNoWakePipe);
  if (looked.interrupted) return false;
  bool got = false;
  bool ended = looked.error != 0 || (p.revents & POLLNVAL) != 0;
  if (!ended && looked.ready > 0) {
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
