#include "platform/posix_shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zeltar {
namespace {

// Attributes off, whole screen scrolls, cursor shown: what a shell expects to start on.
constexpr std::string_view kResetScreen = "\x1b[0m\x1b[r\x1b[?25h";

[[noreturn]] void execShell() {
  // Ignored signals stay ignored across exec; caught ones fall back to the default anyway.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  execl(shell, shell, "-i", static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

void PosixShell::runInteractive() {
  terminal_.restore();
  terminal_.write(kResetScreen);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousInt {};
  struct sigaction previousQuit {};
  sigaction(SIGINT, &ignore, &previousInt);
  sigaction(SIGQUIT, &ignore, &previousQuit);

  pid_t child = fork();
  if (child == 0) execShell();
  const int forkError = errno;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }

  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGQUIT, &previousQuit, nullptr);
  terminal_.enterRaw();
  if (child < 0) {
    throw PlatformFailure("cannot start the shell: fork failed, errno " +
                          std::to_string(forkError));
  }
}

}  // namespace zeltar
