#include "platform/terminal/posix_shell.h"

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
  dup2(tty, STDERR_FILENO);
  if (tty > STDERR_FILENO) ::close(tty);
  setenv("SHELL", shell.c_str(), 1);
  // A descriptor such as a BBS passes its line on, open across exec.
  const int extra = ::open("/dev/null", O_RDONLY);
  if (extra < 0 || dup2(extra, 7) != 7) _exit(98);
  signal(SIGINT, sawInt);
  signal(SIGQUIT, SIG_DFL);
  try {
    PosixTerminal terminal;
    if (!terminal.isRaw()) _exit(NotRawBefore);
    struct sigaction quitBefore {};
    sigaction(SIGQUIT, nullptr, &quitBefore);  // the terminal's guard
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
    if (sa.sa_sigaction != quitBefore.sa_sigaction) _exit(SigquitNotRestored);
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

  // Runs the door's side with SHELL set to shell, typing typed at its terminal once it has
  // written typeAfter (input that comes before the shell would be flushed with the mode
  // changes); returns its exit code, and in output what it wrote to the terminal.
  int runDoor(const std::string& shell, std::string& output, const std::string& typed = "",
              const std::string& typeAfter = "") {
    PseudoTerminal pty;
    pid_t child = fork();
    if (child == 0) {
      ::close(pty.master);
      runDoorSide(pty.slaveName, shell);
    }
    EXPECT_GT(child, 0);
    ::close(pty.slave);
    pty.slave = -1;
    bool toType = !typed.empty();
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
      if (toType && output.find(typeAfter) != std::string::npos) {
        EXPECT_EQ(::write(pty.master, typed.data(), typed.size()),
                  static_cast<ssize_t>(typed.size()));
        toType = false;
      }
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (done < 0) return -1;
    }
    // What the child wrote last may still wait in the terminal: read it until the end that
    // comes once every slave descriptor is closed.
    struct pollfd rest {
      pty.master, POLLIN, 0
    };
    while (poll(&rest, 1, 5000) > 0) {
      char buf[512];
      const ssize_t n = ::read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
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
  std::string shell = writeScript(
      "{ echo \"arg $1\"; stty -a; grep SigIgn /proc/$$/status;"
      " [ -e /proc/$$/fd/7 ] && echo fd7-open || echo fd7-closed; } > " +
      marker + "\n");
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
  EXPECT_NE(seen.find("fd7-closed"), std::string::npos) << "only 0 to 2 reach the shell";

  EXPECT_NE(output.find("\x1b[0m\x1b[?25h"), std::string::npos)
      << "colours and cursor are reset before the shell";
  EXPECT_EQ(output.find("\x1b[r"), std::string::npos) << "the cursor is left where it stands";
}

TEST_F(PosixShellTest, ShellIsSHELLOnlyWhenItNamesAnExecutableFileByItsPath) {
  const std::string notExecutable = writeScript("");
  chmod(notExecutable.c_str(), 0600);
  struct Case {
    const char* shell;  // nullptr: not set
    std::string use;
    std::string why;
  } cases[] = {
      {"/bin/sh", "/bin/sh", ""},
      {nullptr, "/bin/sh", "$SHELL is not set"},
      {"", "/bin/sh", "$SHELL is not set"},
      {"bash", "/bin/sh", "$SHELL (bash) is not an absolute path"},
      {"./shell.sh", "/bin/sh", "$SHELL (./shell.sh) is not an absolute path"},
      {"/no/such/shell", "/bin/sh",
       "$SHELL (/no/such/shell) cannot be run: No such file or directory"},
      {notExecutable.c_str(), "/bin/sh",
       "$SHELL (" + notExecutable + ") cannot be run: not an executable file"},
      {"/tmp", "/bin/sh", "$SHELL (/tmp) cannot be run: not an executable file"},
  };
  std::string old;
  if (const char* was = std::getenv("SHELL")) old = was;
  for (const Case& c : cases) {
    if (c.shell == nullptr) {
      unsetenv("SHELL");
    } else {
      setenv("SHELL", c.shell, 1);
    }
    std::string why;
    EXPECT_EQ(PosixShell::chooseShell(why), c.use) << (c.shell ? c.shell : "unset");
    EXPECT_EQ(why, c.why);
  }
  setenv("SHELL", old.c_str(), 1);
}

// Root runs anything with an execute bit, so the fallback is shown with a shell that is missing.
TEST_F(PosixShellTest, AShellThatCannotBeRunGivesWayToBinShAndSaysSo) {
  std::string output;
  EXPECT_EQ(runDoor(dir_ + "/no-such-shell", output, "echo RAN-$((6*7)); exit\n", "instead."), Ok);
  EXPECT_NE(output.find("zeltar: $SHELL (" + dir_ +
                        "/no-such-shell) cannot be run: No such file or directory; running "
                        "/bin/sh instead."),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("RAN-42"), std::string::npos) << output;
}

}  // namespace
}  // namespace zeltar
