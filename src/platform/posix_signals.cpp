/*
 * Turns signals into process-wide flags that the handlers set and the query methods read; the
 * destructor puts back the actions saved at construction.
 */
#include "platform/posix_signals.h"

namespace zeltar {
namespace {

// Volatile, so each query reads memory again after a handler's store.
volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gTerminate = 0;

void onHangup(int) {
  gHangup = 1;
}
void onTerminate(int) {
  gTerminate = 1;
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = 0;  // no SA_RESTART: poll() returns EINTR
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, previous);
}

}  // namespace

PosixSignals::PosixSignals() {
  // Cleared before the handlers go in, so a signal arriving during construction is not lost.
  gHangup = 0;
  gTerminate = 0;
  install(SIGHUP, onHangup, &previousHup_);
  install(SIGTERM, onTerminate, &previousTerm_);
  install(SIGINT, onTerminate, &previousInt_);
  install(SIGPIPE, SIG_IGN, &previousPipe_);
}

PosixSignals::~PosixSignals() {
  sigaction(SIGHUP, &previousHup_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGPIPE, &previousPipe_, nullptr);
}

// Stays true once set: reading does not clear the flag.
bool PosixSignals::hangupRequested() {
  return gHangup != 0;
}
bool PosixSignals::terminateRequested() {
  return gTerminate != 0;
}

}  // namespace zeltar
