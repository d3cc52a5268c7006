// Today's callers under the real binary: a caller on a host's pty (standard I/O), and one on a
// raw telnet socket with the sysop at the door's terminal.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

// Pumps until the text has come n times.
template <typename Side>
bool waitForCount(Side& side, const std::string& text, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (count(side.received(), text) < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    side.pump(20ms);
  }
  return true;
}

// What came after the nth occurrence of the text (1-based), colour escapes left out.
std::string shownAfter(const std::string& seen, const std::string& text, std::size_t nth) {
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i < nth; ++i) at = seen.find(text, at == std::string::npos ? 0 : at + 1);
  if (at == std::string::npos) return "(" + text + " not seen)";
  std::string out;
  for (std::size_t i = at + text.size(); i < seen.size(); ++i) {
    if (seen[i] == '\x1b' && i + 1 < seen.size() && seen[i + 1] == '[') {
      const std::size_t m = seen.find('m', i);
      if (m != std::string::npos && m - i < 12) {
        i = m;
        continue;
      }
    }
    out += seen[i];
  }
  return out;
}

// Neither Wildcat nor DOS as a word (TORPEDOS is the game's).
void expectNoHostProgramNamed(const std::string& got) {
  EXPECT_EQ(got.find("Wildcat"), std::string::npos);
  for (std::size_t at = got.find("DOS"); at != std::string::npos; at = got.find("DOS", at + 1)) {
    EXPECT_TRUE(at > 0 && std::isalpha(static_cast<unsigned char>(got[at - 1])))
        << got.substr(at < 40 ? 0 : at - 40, 60);
  }
}

const std::string kDamageQuestion = "DO YOU WANT A DAMAGE REPORT (N/[Y])? ";

TEST(CallersE2eTest, ATodaysCallerOnAHostsPty) {
  DoorFiles files;
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
  Pty host;
  DoorProcess door(host, {"--stdio", files.configPath()});

  // The rules at the title, two screens, then the pause again; the game goes on after them.
  ASSERT_TRUE(host.waitFor("31;40mI" + kEsc + "37;40m]" + kEsc + "33;40mnstructions? "));
  host.write("i\r");
  ASSERT_TRUE(host.waitFor("HOW TO PLAY"));
  ASSERT_TRUE(host.waitFor("top? "));
  host.write("\r");
  ASSERT_TRUE(host.waitFor("THE SONAR MAP"));
  ASSERT_TRUE(waitForCount(host, "nstructions? ", 2));
  const std::size_t pauseAgain = host.received().rfind("nstructions? ");
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  // The title's form feed comes with the ANSI clear, for clients that ignore a form feed.
  EXPECT_NE(host.received().find("\f\x1b[2J\x1b[H\r\n", pauseAgain), std::string::npos);

  // 9, Backspace as today's clients send it (DEL), 5: the status report, not a surrender.
  host.write(
      "9\x7f"
      "5\r");
  ASSERT_TRUE(host.waitFor(kDamageQuestion));
  EXPECT_EQ(shownAfter(host.received(), kOrders, 1).substr(0, 7), "9\b \b5\r\n");
  EXPECT_NE(host.received().find("LBS. OF FUEL LEFT"), std::string::npos);
  host.write("N\r");
  ASSERT_TRUE(waitForCount(host, kOrders, 2));

  // A typed 0xFF comes back as a blank (and is erased); an arrow key leaves nothing.
  host.write("\xff\x7f\x1b[A5\r");
  ASSERT_TRUE(waitForCount(host, kDamageQuestion, 2));
  EXPECT_EQ(shownAfter(host.received(), kOrders, 2).substr(0, 7), " \b \b5\r\n");
  host.write("N\r");

  surrenderAndLeave(host);
  EXPECT_EQ(door.wait(10s), 0);
  const std::string& got = host.received();
  ASSERT_GE(got.size(), kTodaysGoodbye.size());
  EXPECT_EQ(got.substr(got.size() - kTodaysGoodbye.size()), kTodaysGoodbye);
  expectNoHostProgramNamed(got);
  EXPECT_EQ(got.find('\xff'), std::string::npos);
}

// Every CR the door sent is followed by LF or NUL: the position of the first that is not.
std::size_t bareCr(const std::string& wire) {
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r' && (i + 1 == wire.size() || (wire[i + 1] != '\n' && wire[i + 1] != '\0'))) {
      return i;
    }
  }
  return std::string::npos;
}

TEST(CallersE2eTest, OnATelnetSocketEveryCrIsFollowedByLfOrNul) {
  DoorFiles files;
  // Four minutes in the file: three in the door, so the warning is due at once.
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "4"}, {6, "COLOR"}});
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Peer caller(fds[1]);
  Pty console;
  DoorProcess door(console, Launch{{"--socket", "5", "--telnet", files.configPath()},
                                   {},
                                   {Fd::Console, Fd::Console, Fd::Console},
                                   true,
                                   {{fds[0], 5}}});
  ::close(fds[0]);
  ASSERT_TRUE(caller.waitFor(kMore));
  caller.write("\r");
  ASSERT_TRUE(caller.waitFor(kOrders));
  EXPECT_TRUE(waitForRow(console, 25, " [ALT-D]=Sysop Shell   [F10]=Return to BBS"));

  // Answers until the warning comes: the first line shown once a second has passed.
  const std::string warning = " MINUTES REMAINING!! **";
  const auto end = std::chrono::steady_clock::now() + 10s;
  for (std::size_t round = 1; caller.received().find(warning) == std::string::npos; ++round) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no warning";
    caller.write("5\r");
    ASSERT_TRUE(waitForCount(caller, kDamageQuestion, round));
    caller.write("N\r");
    ASSERT_TRUE(waitForCount(caller, kOrders, round + 1));
  }
  // It stands on a line of its own: the next line starts below it.
  EXPECT_NE(caller.received().find(warning + "\r\n"), std::string::npos);

  console.write(kF2);
  ASSERT_TRUE(console.waitFor("[Press any Key]"));
  console.write("x");
  ASSERT_TRUE(caller.waitFor("will now resume."));
  console.write(kF7);
  ASSERT_TRUE(caller.waitFor("[Chat Mode Activated]"));
  ASSERT_TRUE(console.waitFor("to exit."));
  caller.write("hi\r");
  ASSERT_TRUE(caller.waitFor("hi\r\n"));
  console.write("\x1b");
  ASSERT_TRUE(caller.waitFor("[Chat Mode Deactivated]"));
  surrenderAndLeave(caller);
  EXPECT_EQ(door.wait(10s), 0);
  while (caller.pump(1s)) {
  }
  const std::string& wire = caller.received();
  EXPECT_NE(wire.find(" \r\n \r\nPlease wait while the sysop preforms online viewing.\r\n"),
            std::string::npos);
  const std::size_t bare = bareCr(wire);
  EXPECT_EQ(bare, std::string::npos) << wire.substr(bare < 40 ? 0 : bare - 40, 60);
  EXPECT_NE(wire.find("the BBS " + kEsc + "32;40mreloads"), std::string::npos);
  expectNoHostProgramNamed(wire);
}

}  // namespace
}  // namespace zeltar::e2e
