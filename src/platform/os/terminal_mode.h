// Setting a terminal's mode from outside its foreground process group.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace zeltar {

// Runs a terminal call with SIGTTOU blocked: a process outside the terminal's foreground group
// (a host that forked the door into a group of its own) would be stopped by it; blocked, the
// call takes effect. Safe in a signal handler.
template <typename Call>
int withoutTtou(Call call) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  const int result = call();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

inline int setTerminalMode(int fd, int when, const termios& mode) {
  return withoutTtou([&] { return tcsetattr(fd, when, &mode); });
}

inline int setForegroundGroup(int fd, pid_t group) {
  return withoutTtou([&] { return tcsetpgrp(fd, group); });
}

}  // namespace zeltar
