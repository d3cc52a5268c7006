#include "platform/posix_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pseudo_terminal.h"

namespace zeltar {
namespace {

using testing::PseudoTerminal;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void sawInt(int) {}

// Exit codes of the child that runs the door's side.
enum ChildResult {
  Ok = 0,
  NotRawBefore = 10,
  NotRawAfter,
  TerminalNotRawAfter,
  SigintNotRestored,
  SigquitNotRestored,
  Threw,
};

// The door's side, in a child whose controlling terminal is the pty: a terminal in raw mode,
// a SIGINT handler of its own, then the shell.
[[noreturn]] void runDoorSide(const std::string& slaveName, const std::string& shell) {
  setsid();
  int tty = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
  if (tty < 0) _exit(99);
  dup2(tty, STDIN_FILENO);
  dup2(tty, STDOUT_FILENO);
  if (tty > STDOUT_FILENO) ::close(tty);
  setenv("SHELL", shell.c_str(), 1);
  signal(SIGINT, sawInt);
  signal(SIGQUIT, SIG_DFL);
  try {
    PosixTerminal terminal;
    if (!terminal.isRaw()) _exit(NotRawBefore);
    PosixShell shellRunner(terminal);
    shellRunner.runInteractive();
    struct termios t {};
    tcgetattr(STDIN_FILENO, &t);
    if ((t.c_lflag & (ICANON | ECHO)) != 0) _exit(NotRawAfter);
    if (!terminal.isRaw()) _exit(TerminalNotRawAfter);
    struct sigaction sa {};
    sigaction(SIGINT, nullptr, &sa);
    if (sa.sa_handler != sawInt) _exit(SigintNotRestored);
    sigaction(SIGQUIT, nullptr, &sa);
    if (sa.sa_handler != SIG_DFL) _exit(SigquitNotRestored);
  } catch (...) {
    _exit(Threw);
  }
  _exit(Ok);
}

class PosixShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dirTemplate[] = "/tmp/zeltar-shell-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    for (const char* name : {"/shell.sh", "/marker"}) ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }

  // Runs the door's side with SHELL set to shell; returns its exit code, and in output what
  // it wrote to the terminal.
  int runDoor(const std::string& shell, std::string& output) {
    PseudoTerminal pty;
    pid_t child = fork();
    if (child == 0) {
      ::close(pty.master);
      runDoorSide(pty.slaveName, shell);
    }
    EXPECT_GT(child, 0);
    ::close(pty.slave);
    pty.slave = -1;
    // Keep reading so the child never blocks on a full terminal.
    int status = 0;
    for (;;) {
      struct pollfd p {
        pty.master, POLLIN, 0
      };
      if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
        char buf[512];
        ssize_t n = ::read(pty.master, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      }
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (done < 0) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  std::string writeScript(const std::string& body) {
    std::string path = dir_ + "/shell.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0700);
    return path;
  }

  std::string dir_;
};

TEST_F(PosixShellTest, ShellRunsOnACookedTerminalAndRawModeComesBack) {
  const std::string marker = dir_ + "/marker";
  // Records what the shell finds: its argument, the terminal's mode, its ignored signals.
  std::string shell =
      writeScript("{ echo \"arg $1\"; stty -a; grep SigIgn /proc/$$/status; } > " + marker + "\n");
  std::string output;
  EXPECT_EQ(runDoor(shell, output), Ok);

  const std::string seen = readFile(marker);
  ASSERT_FALSE(seen.empty()) << "the shell did not run";
  EXPECT_NE(seen.find("arg -i"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" icanon"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("-icanon"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" echo "), std::string::npos) << seen;
  EXPECT_EQ(seen.find("-isig"), std::string::npos) << seen;
  // SIGINT (bit 1) and SIGQUIT (bit 2) must not stay ignored in the shell.
  const std::size_t at = seen.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << seen;
  const unsigned long ignored = std::stoul(seen.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & 0x6UL, 0UL) << seen.substr(at);

  EXPECT_NE(output.find("\x1b[0m\x1b[r\x1b[?25h"), std::string::npos)
      << "colours, scroll region and cursor are reset before the shell";
}

TEST_F(PosixShellTest, ShellThatCannotStartStillGivesTheTerminalBack) {
  std::string output;
  EXPECT_EQ(runDoor(dir_ + "/no-such-shell", output), Ok);
}

}  // namespace
}  // namespace zeltar
