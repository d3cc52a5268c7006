// Setting a terminal's mode from outside its foreground process group.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace zeltar {

// tcsetattr with SIGTTOU blocked: a process outside the terminal's foreground group (a host
// that forked the door into a group of its own) would be stopped by it; blocked, the call takes
// effect. Safe in a signal handler.
inline int setTerminalMode(int fd, int when, const termios& mode) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  const int result = tcsetattr(fd, when, &mode);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// tcsetpgrp with SIGTTOU blocked, for the same reason.
inline int setForegroundGroup(int fd, pid_t group) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  const int result = tcsetpgrp(fd, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace zeltar
