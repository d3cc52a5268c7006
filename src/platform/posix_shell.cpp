#include "platform/posix_shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zeltar {
namespace {

// Attributes off, cursor shown: what a shell expects to start on. The scroll region is handed
// back by whoever drew the screen, as resetting it homes the cursor onto the text above.
constexpr std::string_view kResetScreen = "\x1b[0m\x1b[?25h";
constexpr const char* kFallbackShell = "/bin/sh";

[[noreturn]] void execShell(const std::string& shell) {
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
  pid_t child = fork();
  if (child == 0) execShell(shell);
  const int forkError = errno;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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
