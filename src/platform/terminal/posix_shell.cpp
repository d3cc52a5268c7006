#include "platform/terminal/posix_shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os/posix_wait.h"
#include "platform/os/terminal_mode.h"

namespace zeltar {
namespace {

// Attributes off, cursor shown: what a shell expects to start on. The scroll region is handed
// back by whoever drew the screen, as resetting it homes the cursor onto the text above.
constexpr std::string_view kResetScreen = "\x1b[0m\x1b[?25h";
constexpr const char* kFallbackShell = "/bin/sh";

[[noreturn]] void execShell(const std::string& shell, int terminal) {
  // A group of its own, so that ending it never reaches the door; the terminal's foreground,
  // so that a shell without job control can read it.
  setpgid(0, 0);
  if (terminal >= 0) setForegroundGroup(terminal, getpgrp());
  // Ignored signals stay ignored across exec; caught ones fall back to the default anyway.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The shell gets the terminal and nothing else: not the BBS's own handle on the caller's line,
  // nor any other descriptor the door was given.
  if (close_range(3, ~0U, 0) != 0) {
    for (long fd = sysconf(_SC_OPEN_MAX) - 1; fd >= 3; --fd) ::close(static_cast<int>(fd));
  }
  execl(shell.c_str(), shell.c_str(), "-i", static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

std::string PosixShell::chooseShell(std::string& why) {
  why.clear();
  const char* named = std::getenv("SHELL");
  if (named == nullptr || *named == '\0') {
    why = "$SHELL is not set";
    return kFallbackShell;
  }
  const std::string shell = named;
  if (shell.front() != '/') {
    why = "$SHELL (" + shell + ") is not an absolute path";
    return kFallbackShell;
  }
  struct stat info {};
  if (stat(shell.c_str(), &info) != 0) {
    why = "$SHELL (" + shell + ") cannot be run: " + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode) || access(shell.c_str(), X_OK) != 0) {
    why = "$SHELL (" + shell + ") cannot be run: not an executable file";
  } else {
    return shell;
  }
  return kFallbackShell;
}

void PosixShell::waitForShell(pid_t child) {
  // A descriptor that is readable once the shell has ended, in the same wait as the signals.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  auto reaped = [child] {
    int status = 0;
    pid_t r;
    while ((r = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return r != 0;  // the shell, or no child left to wait for
  };
  // Sleeps until the shell ends, a signal comes, or ms pass (-1: no bound); without a
  // descriptor for the shell's end, a few times a second.
  auto sleep = [&](int ms) {
    pollfd end{ended, POLLIN, 0};
    const int slice = ended >= 0 ? ms : (ms < 0 || ms > 100 ? 100 : ms);
    if (waitFor({&end, 1}, slice < 0 ? Deadline::never() : Deadline::in(slice), wait_.wakeFd())
            .woken) {
      wait_.drainWake();
    }
  };
  bool done = reaped();
  while (!done && !wait_.leaveNow()) {
    sleep(-1);
    done = reaped();
  }
  if (!done) {
    // The door must leave: the shell's whole group is told the terminal has gone, and what is
    // left of it after the grace is killed (a command the shell ran may outlive it).
    kill(-child, SIGHUP);
    kill(-child, SIGCONT);
    const std::int64_t until = PosixTerminal::nowMs() + kEndGraceMs;
    for (std::int64_t left = kEndGraceMs; left > 0; left = until - PosixTerminal::nowMs()) {
      done = done || reaped();
      if (done && kill(-child, 0) != 0) break;
      sleep(static_cast<int>(done ? std::min<std::int64_t>(left, 50) : left));
    }
    kill(-child, SIGKILL);
    int status = 0;
    while (!done && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (ended >= 0) ::close(ended);
}

void PosixShell::runInteractive() {
  terminal_.restore();
  terminal_.write(kResetScreen);
  std::string why;
  const std::string shell = chooseShell(why);
  if (!why.empty()) terminal_.write("zeltar: " + why + "; running " + shell + " instead.\r\n");

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousInt {};
  struct sigaction previousQuit {};
  sigaction(SIGINT, &ignore, &previousInt);
  sigaction(SIGQUIT, &ignore, &previousQuit);

  const bool foreground = terminal_.inForeground();
  const int terminal = foreground ? terminal_.terminalFd() : -1;
  pid_t child = fork();
  if (child == 0) execShell(shell, terminal);
  const int forkError = errno;
  if (child > 0) {
    // Both sides set the group, whichever runs first.
    setpgid(child, child);
    if (terminal >= 0) setForegroundGroup(terminal, child);
    waitForShell(child);
  }

  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGQUIT, &previousQuit, nullptr);
  // A job-control shell makes its own process group the terminal's foreground; one that was
  // killed never gives it back, and the door would be stopped at its next write.
  if (foreground) terminal_.takeForeground();
  terminal_.enterRaw();
  if (child < 0) {
    throw PlatformFailure("cannot start the shell: fork failed, errno " +
                          std::to_string(forkError));
  }
}

}  // namespace zeltar
