/*
 * Each handler sets a process-wide flag and then writes a byte to a non-blocking pipe, so that a
 * wait polling the pipe's reading end wakes. The constructor clears the flags and makes the pipe
 * before it installs the handlers; the destructor puts the old handlers back before it closes the
 * pipe. The door's loops read the flags through the query methods.
 */
#include "platform/os/posix_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zeltar {
namespace {

volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gTerminate = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gResized = 0;
int gWakeWrite = -1;

void wake() {
  // A handler may run between a failed system call and the reading of its errno, so the write must
  // not leave its own value there.
  const int saved = errno;
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWakeWrite, &byte, 1);  // full: already awake
  }
  errno = saved;
}

void onHangup(int) {
  gHangup = 1;
  wake();
}
void onTerminate(int) {
  gTerminate = 1;
  wake();
}
void onContinue(int) {
  gContinued = 1;
  wake();
}
void onResize(int) {
  gResized = 1;
  wake();
}

// Without SA_RESTART poll() returns EINTR (it does anyway); other calls are retried.
void install(int sig, void (*handler)(int), struct sigaction* previous, int flags = 0) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, previous);
}

}  // namespace

void wakeTheWait() {
  wake();
}

void holdBackLateSignals() {
  sigset_t late;
  sigemptyset(&late);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&late, sig);
  sigprocmask(SIG_BLOCK, &late, nullptr);
}

PosixSignals::PosixSignals() {
  gHangup = 0;
  gTerminate = 0;
  gContinued = 0;
  gResized = 0;
  int pipeFds[2];
  // Non-blocking at both ends: a full pipe must not hang a handler, and drainWake() must stop at
  // an empty one.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = pipeFds[0];
    gWakeWrite = pipeFds[1];
  }
  install(SIGHUP, onHangup, &previousHup_);
  install(SIGTERM, onTerminate, &previousTerm_);
  install(SIGINT, onTerminate, &previousInt_);
  install(SIGPIPE, SIG_IGN, &previousPipe_);
  install(SIGCONT, onContinue, &previousCont_, SA_RESTART);
  install(SIGWINCH, onResize, &previousWinch_, SA_RESTART);
  // Unblocking comes last, since a signal already pending is delivered at once and needs its
  // handler and the pipe in place.
  sigset_t ours;
  sigemptyset(&ours);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGCONT, SIGWINCH}) sigaddset(&ours, sig);
  sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

PosixSignals::~PosixSignals() {
  sigaction(SIGHUP, &previousHup_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGPIPE, &previousPipe_, nullptr);
  sigaction(SIGCONT, &previousCont_, nullptr);
  sigaction(SIGWINCH, &previousWinch_, nullptr);
  // The global goes to -1 before the close, so that a wakeTheWait() from a handler elsewhere
  // cannot write to a closed or reused descriptor.
  const int write = gWakeWrite;
  gWakeWrite = -1;
  if (write >= 0) ::close(write);
  if (wakeRead_ >= 0) ::close(wakeRead_);
}

bool PosixSignals::hangupRequested() {
  return gHangup != 0;
}
bool PosixSignals::terminateRequested() {
  return gTerminate != 0;
}
bool PosixSignals::anyRequested() {
  return gTerminate != 0 || gHangup != 0;
}
void PosixSignals::clearHangup() {
  gHangup = 0;
}
bool PosixSignals::takeContinued() {
  if (gContinued == 0) return false;
  // Cleared before the caller acts, so a SIGCONT during that work shows in the next call; several
  // before one call count as one.
  gContinued = 0;
  return true;
}

bool PosixSignals::takeResized() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

void PosixSignals::drainWake() {
  char buffer[64];
  while (wakeRead_ >= 0 && ::read(wakeRead_, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace zeltar
