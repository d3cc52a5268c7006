// A caller on a real telnet client (Debian's inetutils telnet) reaching the door on the raw
// telnet socket a host such as WWIV hands down, and a caller whose terminal speaks UTF-8.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

// What follows the last occurrence of the text, without colour escapes: what the caller saw
// after it.
std::string shownAfter(const std::string& seen, const std::string& text) {
  const std::size_t at = seen.rfind(text);
  if (at == std::string::npos) return "(" + text + " not seen)";
  std::string out;
  for (std::size_t i = at + text.size(); i < seen.size(); ++i) {
    if (seen[i] == '\x1b') {
      i = seen.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out += seen[i];
  }
  return out;
}

// The telnet client on a pseudo-terminal of the test's, as its controlling terminal, with HOME
// where its .telnetrc is.
class TelnetClient {
 public:
  TelnetClient(Pty& terminal, const std::string& port, const std::string& home) {
    const std::string slave = terminal.slavePath();
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    winsize size{25, 80, 0, 0};
    ioctl(tty, TIOCSWINSZ, &size);
    for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    setenv("HOME", home.c_str(), 1);
    setenv("TERM", "xterm", 1);
    execlp("telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

 private:
  pid_t pid_ = -1;
};

// The caller's files, and the door started on the connection the client made.
class TelnetE2eTest : public ::testing::Test {
 protected:
  ~TelnetE2eTest() override { std::remove(telnetrc().c_str()); }
  void SetUp() override {
    if (!have("telnet")) GTEST_SKIP() << "telnet is not installed";
  }
  std::string telnetrc() const { return files.dir() + "/.telnetrc"; }
  // Accepts the client's connection and starts the door on it, its own descriptors 0 to 2 as
  // given; false when no client came.
  bool startDoor(std::vector<std::string> switches, Fd std) {
    const int doorEnd = listener.accept();
    if (doorEnd < 0) return false;
    switches.insert(switches.begin(), {"--socket", "5"});
    switches.push_back(files.configPath());
    door = std::make_unique<DoorProcess>(
        console, Launch{switches, {}, {std, std, std}, std == Fd::Console, {{doorEnd, 5}}});
    ::close(doorEnd);  // the door holds the only copy, as after a host's fork and exec
    return true;
  }

  DoorFiles files;
  Listener listener;
  Pty console;
  std::unique_ptr<DoorProcess> door;
};

// Enter from the client as CR NUL (its default) and as CR LF (toggle crlf).
class TelnetCallerE2eTest : public TelnetE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TelnetCallerE2eTest, PlaysWithEnterEndingOneAnswerAndClosingIsTheCarrierLoss) {
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
  if (GetParam()) std::ofstream(telnetrc()) << "127.0.0.1 toggle crlf\n";
  Pty terminal;
  TelnetClient client(terminal, listener.address(), files.dir());
  ASSERT_TRUE(startDoor({"--telnet"}, Fd::Null));
  if (GetParam()) {
    ASSERT_TRUE(terminal.waitFor("Will send carriage returns as telnet <CR><LF>."));
  }

  ASSERT_TRUE(terminal.waitFor(kMore));
  EXPECT_NE(terminal.received().find("< < ZELTAR > >"), std::string::npos);
  // The client took the door's offer of echo and go-ahead suppression: its terminal is in
  // character mode, each key sent as typed and echoed by the door alone.
  EXPECT_EQ(terminal.slaveAttributes().c_lflag & (ICANON | ECHO), 0u);
  terminal.write("\r");
  ASSERT_TRUE(terminal.waitFor(kOrders));
  // A second Enter would answer the orders prompt too and start navigation: the next key
  // typed must be the first thing after each question.
  std::string& seen = terminal.received();
  terminal.write("9\r");
  ASSERT_TRUE(terminal.waitFor("YOU ARE NOT VERY PATRIOTIC JOHN!!!"));
  EXPECT_EQ(count(seen, kOrders), 1u);
  EXPECT_EQ(shownAfter(seen, kOrders).substr(0, 3), "9\r\n") << "Enter answered two questions";
  ASSERT_TRUE(terminal.waitFor("WANT ANOTHER GAME JOHN? "));
  terminal.write("N");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (shownAfter(seen, "WANT ANOTHER GAME JOHN? ").empty() &&
         std::chrono::steady_clock::now() < end) {
    terminal.pump(20ms);
  }
  EXPECT_EQ(shownAfter(seen, "WANT ANOTHER GAME JOHN? "), "N")
      << "the surrender's Enter answered the next question too";
  EXPECT_EQ(count(seen, "WANT ANOTHER GAME JOHN? "), 1u);

  // The caller leaves through the client's own escape: the door sees the connection close.
  terminal.write("\x1d");
  ASSERT_TRUE(terminal.waitFor("telnet> "));
  terminal.write("quit\r");
  EXPECT_TRUE(terminal.waitFor("Connection closed."));
  EXPECT_EQ(door->wait(5s), 2);
}

INSTANTIATE_TEST_SUITE_P(CrNulAndCrLf, TelnetCallerE2eTest, ::testing::Values(false, true));

// The caller's terminal: tmux, UTF-8 throughout, running the telnet client.
class Tmux {
 public:
  explicit Tmux(const std::string& command) : socket_("zeltar-telnet-" + std::to_string(getpid())) {
    // History enough for every screen a test reads back, however fast the door draws them: a
    // row that scrolled out of tmux's default 2,000 would go missing from the counts.
    run(tmux() + " -f /dev/null start-server \\; set-option -g history-limit 1000000 \\; " +
        "new-session -d -s t -x 80 -y 25 '" + command + "'");
    run(tmux() + " set-option -t t remain-on-exit on");
  }
  ~Tmux() {
    run(tmux() + " list-panes -a -F '#{pane_pid}' 2>/dev/null | xargs -r kill -TERM");
    run(tmux() + " kill-server 2>/dev/null");
  }
  // The pane's row (1 to 25) that holds the text, without its trailing blanks; empty when none.
  std::string rowWith(const std::string& text) {
    const std::string pane = run(tmux() + " capture-pane -p -t t");
    std::size_t start = 0;
    while (start < pane.size()) {
      const std::size_t end = std::min(pane.find('\n', start), pane.size());
      std::string row = pane.substr(start, end - start);
      if (row.find(text) != std::string::npos) return row.erase(row.find_last_not_of(' ') + 1);
      start = end + 1;
    }
    return "";
  }
  // Every row of the pane (and of its history before it), top first, without trailing blanks.
  std::vector<std::string> rows(bool history = false) {
    std::vector<std::string> out;
    std::istringstream pane(run(tmux() + " capture-pane -p" + (history ? " -S -" : "") + " -t t"));
    for (std::string row; std::getline(pane, row);) {
      row.erase(row.find_last_not_of(' ') + 1);
      out.push_back(row);
    }
    return out;
  }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (!rowWith(text).empty()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void keys(const std::string& keys) { run(tmux() + " send-keys -t t " + keys); }

 private:
  std::string tmux() const { return "tmux -u -L " + socket_; }
  std::string socket_;
};

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return out;
}

// The sysop's screen row that holds the text, in UTF-8, without its trailing blanks.
std::string sysopRowWith(const std::string& output, const std::string& text) {
  testing::VtScreen vt;
  vt.write(output);
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row;
    for (int c = 1; c <= kScreenCols; ++c) {
      const char32_t ch = vt.cell(r, c).ch;
      row += ch == testing::VtScreen::kUnknown ? std::string(" ") : utf8(ch);
    }
    if (row.find(text) != std::string::npos) return row.erase(row.find_last_not_of(' ') + 1);
  }
  return "";
}

bool waitForSysopRow(Pty& console, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (sysopRowWith(console.received(), text).empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    console.pump(20ms);
  }
  return true;
}

// What the caller's terminal and the sysop's screen show in the row that holds the text.
void expectSameRow(Tmux& caller, Pty& console, const std::string& text) {
  ASSERT_TRUE(caller.waitFor(text)) << text;
  ASSERT_TRUE(waitForSysopRow(console, text)) << text;
  EXPECT_EQ(caller.rowWith(text), sysopRowWith(console.received(), text));
}

TEST_F(TelnetE2eTest, AUtf8CallerSeesWhatTheSysopSeesAndTypesCharactersNotBytes) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  // A name and a BBS name with CP437 letters and box characters, as a host's files hold them.
  files.write("\xc9\xcd TEST BBS \xcd\xbb",
              {{1, "J\x94RG SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
  Tmux caller("HOME=" + files.dir() + " TERM=xterm LANG=C.UTF-8 telnet 127.0.0.1 " +
              listener.address());
  ASSERT_TRUE(startDoor({"--telnet", "--utf8"}, Fd::Console));

  ASSERT_TRUE(caller.waitFor("- More - [C]ontinue [S]top [I]nstructions?"));
  caller.keys("Enter");
  const std::string orders = "WHAT ARE YOUR ORDERS J\u00f6RG, (? FOR HELP)?";
  expectSameRow(caller, console, orders);

  // Each typed character is echoed as the sysop sees it, and one erase takes it back whole.
  caller.keys("-l '\u00e9'");
  expectSameRow(caller, console, orders + " \u00e9");
  caller.keys("C-h");
  caller.keys("-l '\u2550'");
  expectSameRow(caller, console, orders + " \u2550");
  caller.keys("C-h");
  // A box character cut short: it alone is lost, and the 9 after it is the answer.
  caller.keys("-H e2 95");
  caller.keys("9 Enter");
  expectSameRow(caller, console, "YOU ARE NOT VERY PATRIOTIC J\u00f6RG!!!");

  expectSameRow(caller, console, "WANT ANOTHER GAME J\u00f6RG?");
  caller.keys("N Enter");
  expectSameRow(caller, console, "Returning to \u2554\u2550 TEST BBS \u2550\u2557.");
  EXPECT_EQ(door->wait(10s), 0);
}

// The row (0-based) of the last pane row that holds the text; -1 when none.
int lastRowWith(const std::vector<std::string>& rows, const std::string& text) {
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
    if (rows[static_cast<std::size_t>(r)].find(text) != std::string::npos) return r;
  }
  return -1;
}

TEST_F(TelnetE2eTest, ATodaysCallerOnDebiansTelnetInTmux) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  // Four minutes in the file: three in the door, so the time warning is due at once.
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "4"}, {6, "COLOR"}});
  Tmux caller("HOME=" + files.dir() + " TERM=xterm telnet 127.0.0.1 " + listener.address());
  ASSERT_TRUE(startDoor({"--telnet"}, Fd::Console));

  // I at the title: the rules, then the pause again, and the game goes on.
  ASSERT_TRUE(caller.waitFor("- More - [C]ontinue [S]top [I]nstructions?"));
  caller.keys("i Enter");
  ASSERT_TRUE(caller.waitFor("HOW TO PLAY"));
  caller.keys("Enter");
  ASSERT_TRUE(caller.waitFor("THE SONAR MAP"));
  ASSERT_TRUE(caller.waitFor("[I]nstructions?"));
  caller.keys("Enter");
  const std::string orders = "WHAT ARE YOUR ORDERS JOHN, (? FOR HELP)?";
  ASSERT_TRUE(caller.waitFor(orders));
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Sysop Shell   [F10]=Return to BBS"));

  // 9, Backspace (tmux sends DEL), 5: the status report; again until the warning comes.
  const std::string damage = "DO YOU WANT A DAMAGE REPORT (N/[Y])?";
  const std::string warning = "MINUTES REMAINING!! **";
  caller.keys("9 BSpace 5 Enter");
  ASSERT_TRUE(caller.waitFor(damage));
  EXPECT_FALSE(caller.rowWith("LBS. OF FUEL LEFT").empty());
  const auto end = std::chrono::steady_clock::now() + 20s;
  std::vector<std::string> rows = caller.rows(true);
  for (std::size_t reports = 1; lastRowWith(rows, warning) < 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no warning";
    caller.keys("N Enter 5 Enter");
    ++reports;
    // Until this report's question has come.
    for (;;) {
      rows = caller.rows(true);
      if (static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
            return r.find(damage) != std::string::npos;
          })) >= reports) {
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no report";
    }
  }
  const int at = lastRowWith(rows, warning);
  EXPECT_EQ(rows[static_cast<std::size_t>(at)], "** YOU HAVE 2 MINUTES REMAINING!! **");
  caller.keys("N Enter");
  ASSERT_TRUE(caller.waitFor(orders));
  // A row of its own, whichever line of the turn it followed (a fast door may cross the minute
  // in the middle of a report), and the next line below it, not over it.
  rows = caller.rows(true);
  EXPECT_EQ(rows[static_cast<std::size_t>(at)], "** YOU HAVE 2 MINUTES REMAINING!! **");
  std::string below;
  for (std::size_t r = static_cast<std::size_t>(at) + 1; r < rows.size(); ++r) below += rows[r];
  EXPECT_NE(below.find(orders), std::string::npos) << "nothing came below the warning";

  // F2's notices stand whole; after F7 the prompt and the typed 12 come back.
  console.write(kF2);
  ASSERT_TRUE(caller.waitFor("Please wait while the sysop preforms online viewing."));
  EXPECT_EQ(caller.rowWith("preforms online viewing."),
            "Please wait while the sysop preforms online viewing.");
  ASSERT_TRUE(console.waitFor("[Press any Key]"));
  console.write("x");
  ASSERT_TRUE(caller.waitFor("will now resume."));
  ASSERT_TRUE(caller.waitFor(orders));
  caller.keys("1 2");
  ASSERT_TRUE(caller.waitFor(orders + " 12"));
  console.write(kF7);
  ASSERT_TRUE(caller.waitFor("[Chat Mode Activated]"));
  ASSERT_TRUE(console.waitFor("to exit."));
  console.write("\x1b");
  ASSERT_TRUE(caller.waitFor("[Chat Mode Deactivated]"));
  const auto shown = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    rows = caller.rows(true);
    const int deactivated = lastRowWith(rows, "[Chat Mode Deactivated]");
    const int again = lastRowWith(rows, orders);
    if (again > deactivated && rows[static_cast<std::size_t>(again)] == orders + " 12") break;
    ASSERT_LT(std::chrono::steady_clock::now(), shown) << "no prompt again after the chat";
  }
  // The answer kept its 12: two erased, and a 9 surrenders.
  caller.keys("BSpace BSpace 9 Enter");
  ASSERT_TRUE(caller.waitFor("WANT ANOTHER GAME JOHN?"));
  caller.keys("N Enter");
  ASSERT_TRUE(caller.waitFor("Please wait while the BBS reloads . . ."));
  EXPECT_EQ(door->wait(10s), 0);
}

}  // namespace
}  // namespace zeltar::e2e
