// The door as people see it: the sysop's screen inside tmux, and the caller's screen in a real
// terminal program (picocom) on the far end of a linked pair of pseudo-terminals (socat).
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "e2e/e2e_fixture.h"

extern char** environ;

namespace zeltar::e2e {
namespace {

// A tmux server of the test's own, with one 80x25 window.
class Tmux {
 public:
  explicit Tmux(const std::string& command) : socket_("zeltar-test-" + std::to_string(getpid())) {
    run(tmux() + " -f /dev/null new-session -d -s t -x 80 -y 25 '" + command + "'");
    run(tmux() + " set-option -t t remain-on-exit on");
  }
  ~Tmux() {
    // A terminal program may outlive the server's hang-up: end it first.
    run(tmux() + " list-panes -a -F '#{pane_pid}' 2>/dev/null | xargs -r kill -TERM");
    run(tmux() + " kill-server 2>/dev/null");
  }
  // The pane's rows, plain or with colour escapes.
  std::vector<std::string> rows(bool escapes = false) {
    const std::string text = run(tmux() + " capture-pane -p " + (escapes ? "-e " : "") + "-t t");
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  // The pane and what scrolled off it, plain or with colour escapes.
  std::string history(bool escapes = false) {
    return run(tmux() + " capture-pane -p -S - " + (escapes ? "-e " : "") + "-t t");
  }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (history().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void keys(const std::string& keys) { run(tmux() + " send-keys -t t " + keys); }
  bool paneDead() { return run(tmux() + " display-message -p -t t '#{pane_dead}'") == "1\n"; }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
};

// Two linked pseudo-terminals, named by links, for as long as the object lives. Nothing is
// carried until a program has opened the second one: what comes first waits in the first.
class Socat {
 public:
  Socat(const std::string& a, const std::string& b) : a_(a), b_(b) {
    const std::string left = "pty,raw,echo=0,link=" + a;
    const std::string right = "pty,raw,echo=0,wait-slave,pty-interval=0.01,link=" + b;
    const char* argv[] = {"socat", left.c_str(), right.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
  }
  ~Socat() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(a_.c_str());
    std::remove(b_.c_str());
  }
  // True once both links are there.
  bool ready() const {
    struct stat st {};
    for (int i = 0; pid_ > 0 && i < 100; ++i) {
      if (stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  std::string a_, b_;
  pid_t pid_ = -1;
};

std::string rowAt(const std::vector<std::string>& rows, int row) {
  return row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : "";
}

TEST(TerminalProgramsE2eTest, LocalScreenInTmuxKeepsItsStatusBars) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux("TERM=tmux-256color " + doorBinary() + " LOCAL");
  ASSERT_TRUE(tmux.waitFor("Want your ANSI color turned on Sysop  (Y/[N])?"));
  std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rowAt(rows, 24).substr(0, 6), " Sysop");
  EXPECT_EQ(rowAt(rows, 24).substr(31, 14), "ZELTAR - v1.13");
  EXPECT_EQ(rowAt(rows, 24).substr(59, 7), "(Local)");
  EXPECT_EQ(rowAt(rows, 24).substr(75, 4), " 998");
  // capture-pane leaves out the bar's last blank.
  EXPECT_EQ(rowAt(rows, 25),
            " [ALT-D]=Drop to DOS   [F10]=Return to Wildcat  [F7]=Chat On  [F2]=User's Stats");
  // Black on the light background: the bar's escapes in the pane.
  EXPECT_NE(rowAt(tmux.rows(true), 24).find("107m"), std::string::npos);
  EXPECT_NE(rowAt(tmux.rows(true), 24).find("30"), std::string::npos);

  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor("- More - [C]ontinue [S]top?"));
  rows = tmux.rows();
  // The title screen scrolled above the bars, which stayed where they were.
  EXPECT_NE(rowAt(rows, 23).find("- More - [C]ontinue [S]top?"), std::string::npos);
  EXPECT_EQ(rowAt(rows, 24).substr(0, 6), " Sysop");
  EXPECT_EQ(rowAt(rows, 25).substr(0, 20), " [ALT-D]=Drop to DOS");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor("WHAT ARE YOUR ORDERS Sysop, (? FOR HELP)?"));
  tmux.keys("9 Enter");
  ASSERT_TRUE(tmux.waitFor("WANT ANOTHER GAME Sysop?"));
  tmux.keys("N Enter");
  ASSERT_TRUE(tmux.waitFor("Closing the ZELTAR DOOR . . . Purrr !"));
}

TEST(TerminalProgramsE2eTest, CallerOnPicocomSeesTheScreensInColour) {
  for (const char* program : {"tmux", "socat", "picocom"}) {
    if (!have(program)) GTEST_SKIP() << program << " is not installed";
  }
  DoorFiles files;
  const std::string doorSide = files.dir() + "/door-line";
  const std::string callerSide = files.dir() + "/caller-line";
  Socat link(doorSide, callerSide);
  ASSERT_TRUE(link.ready());
  Tmux caller("TERM=xterm picocom -q -b 2400 " + callerSide);
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {29, doorSide}});
  Pty console;
  DoorProcess door(console, {files.configPath()});

  ASSERT_TRUE(caller.waitFor("Want your ANSI color turned on JOHN  (Y/[N])?"));
  caller.keys("y Enter");
  ASSERT_TRUE(caller.waitFor("ANSI COLOR ACTIVATED!"));
  ASSERT_TRUE(caller.waitFor("- More - [C]ontinue [S]top?"));
  EXPECT_TRUE(caller.waitFor("< < ZELTAR > >"));
  // The banner's last word in green, as picocom's terminal drew it.
  const std::string coloured = caller.history(true);
  const std::size_t activated = coloured.find("ACTIVATED!");
  ASSERT_NE(activated, std::string::npos);
  EXPECT_NE(coloured.rfind("32m", activated), std::string::npos) << "no green in the banner";
  caller.keys("Enter");
  ASSERT_TRUE(caller.waitFor("WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)?"));
  caller.keys("9 Enter");
  ASSERT_TRUE(caller.waitFor("YOU ARE NOT VERY PATRIOTIC JOHN!!!"));
  ASSERT_TRUE(caller.waitFor("WANT ANOTHER GAME JOHN?"));
  caller.keys("N Enter");
  ASSERT_TRUE(caller.waitFor("Closing the ZELTAR DOOR . . . Purrr !"));
  EXPECT_TRUE(caller.waitFor("Returning to TEST BBS.  Please wait while Wildcat reloads . . ."));
  EXPECT_EQ(door.wait(10s), 0);
}

}  // namespace
}  // namespace zeltar::e2e
