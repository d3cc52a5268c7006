/*
 * Raises real signals in the test process and checks what a living PosixSignals object makes of
 * them: flags for a hang-up or a request to end, an ignored SIGPIPE, and the earlier SIGHUP
 * handler back in place once the object is gone.
 */
#include "platform/os/posix_signals.h"

#include <gtest/gtest.h>

namespace zeltar {
namespace {

void otherHandler(int) {}

struct sigaction actionOf(int sig) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  return sa;
}

TEST(PosixSignals, SignalsOnlySetFlags) {
  struct Case {
    int sig;
    bool hangup;
    bool terminate;
  } cases[] = {{SIGHUP, true, false}, {SIGTERM, false, true}, {SIGINT, false, true}};
  for (const Case& c : cases) {
    PosixSignals signals;
    EXPECT_FALSE(signals.hangupRequested());
    EXPECT_FALSE(signals.terminateRequested());
    raise(c.sig);
    EXPECT_EQ(signals.hangupRequested(), c.hangup) << c.sig;
    EXPECT_EQ(signals.terminateRequested(), c.terminate) << c.sig;
    raise(SIGPIPE);  // ignored: still here
  }
}

TEST(PosixSignals, HandlersInterruptSystemCallsAndAreRemovedAfterwards) {
  signal(SIGHUP, otherHandler);
  {
    PosixSignals signals;
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
      // With SA_RESTART a blocking read would resume by itself after the handler, and its caller
      // would not get to look at the flags.
      EXPECT_EQ(actionOf(sig).sa_flags & SA_RESTART, 0) << sig;
    }
    EXPECT_EQ(actionOf(SIGPIPE).sa_handler, SIG_IGN);
  }
  EXPECT_EQ(actionOf(SIGHUP).sa_handler, otherHandler);
  signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace zeltar
