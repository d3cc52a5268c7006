// A sysop's usual set-up mistakes, on the real binary: what standard error, the sysop's screen
// and the log say, and the status. On today's lines the sysop's screen gives the reason and a
// caller on an open line only hears that the door could not start; the serial line keeps the
// fatal-error lines.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

const std::string kCouldNotStart = "The door could not start. The sysop has been told.\r\n";
const std::string kFatal = "A fatal error has occurred that the error trapping could not handle!";

// Every row of the screen the terminal was sent, joined.
std::string screenText(const std::string& output) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += screenRow(output, row) + "\n";
  return text;
}

class SetUpMistakesE2eTest : public DoorE2eTest {
 protected:
  void TearDown() override {
    for (const std::string& path : {logPath(), plainFile()}) std::remove(path.c_str());
  }
  std::string logPath() const { return files.dir() + "/zeltar.log"; }
  std::string plainFile() const { return files.dir() + "/plain"; }
  std::string readLog() const {
    std::stringstream text;
    text << std::ifstream(logPath()).rdbuf();
    return text.str();
  }
};

// A port bound and never listened on refuses every connection and stays the test's own.
struct RefusingPort {
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof in;
    ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    port = std::to_string(ntohs(in.sin_port));
  }
  ~RefusingPort() { ::close(fd); }
  int fd = -1;
  std::string port;
};

TEST_F(SetUpMistakesE2eTest, EachMistakeSaysItsReasonWhereTheSysopLooks) {
  std::ofstream(plainFile()) << "not a socket\n";
  const int plain = ::open(plainFile().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  RefusingPort refusing;
  // A Unix socket its user may not connect to: a host's, set up for another user.
  Listener guarded(files.dir());
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(guarded.address().c_str(), root ? 0600 : 0), 0);
  ASSERT_EQ(chmod(files.dir().c_str(), 0755), 0);
  writeFiles({});
  ASSERT_EQ(chmod(files.configPath().c_str(), 0644), 0);
  ASSERT_EQ(chmod(files.dropPath().c_str(), 0644), 0);
  const std::string cfg = files.configPath();

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after --log FILE
    std::vector<std::pair<int, int>> pass;
    bool asNobody = false;          // root starts the door as another user
    bool callerOnTerminal = false;  // --stdio: the terminal is the caller's line
    std::string stderrStarts;       // empty: nothing on standard error
    std::string screen;             // on the terminal; empty: nothing was drawn there
    std::string logged;
    int status;
  } cases[] = {
      {"a descriptor that is not a socket",
       {"--socket", "5", cfg},
       {{plain, 5}},
       false,
       false,
       "zeltar: descriptor 5 is not a socket\n",
       "descriptor 5 is not a socket",
       "error: bad configuration: descriptor 5 is not a socket",
       1},
      {"%h left unreplaced",
       {"-D", files.dropPath(), "--socket", "%h"},
       {},
       false,
       false,
       "zeltar: --socket needs a descriptor number, not \"%h\"\nusage: zeltar ",
       "",
       "error: bad command line: --socket needs a descriptor number, not \"%h\"",
       1},
      {"a refused --connect",
       {"--connect", refusing.port, cfg},
       {},
       false,
       false,
       "zeltar: cannot connect to " + refusing.port + ": Connection refused\n",
       "cannot connect to " + refusing.port + ": Connection refused",
       "error: failure: cannot connect to " + refusing.port + ": Connection refused",
       6},
      {"no permission on the host's socket",
       {"--connect", guarded.address(), cfg},
       {},
       root,
       false,
       "zeltar: cannot connect to " + guarded.address() + ": Permission denied\n",
       "cannot connect to " + guarded.address() + ": Permission denied",
       "error: failure: cannot connect to " + guarded.address() + ": Permission denied",
       6},
      // The caller's line is open here: the caller is told, the sysop has the log.
      {"--telnet on the host's pty",
       {"--stdio", "--telnet", cfg},
       {},
       false,
       true,
       "",
       "",
       "error: bad configuration: telnet needs a socket line, and standard input and output is "
       "not one",
       1},
      // The serial line keeps the door's own fatal-error lines.
      {"a serial device that is missing",
       {"-c", cfg, "--log", logPath()},
       {},
       false,
       false,
       "zeltar: cannot open the line /dev/ttyZELTAR9: no such file or directory\n",
       kFatal,
       "cannot open the line /dev/ttyZELTAR9: no such file or directory",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(logPath().c_str());
    std::ofstream(logPath()) << "";
    // The log is a file of the user the door runs as, or the door refuses it.
    if (c.asNobody) {
      ASSERT_EQ(chown(logPath().c_str(), 65534, 65534), 0);
    }
    writeFiles({{29, c.screen == kFatal ? "/dev/ttyZELTAR9" : line.slavePath()}});
    console.received().clear();
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    Launch launch;
    launch.args = {"--log", logPath()};
    if (c.screen == kFatal) launch.args.clear();  // the row gives its own
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    if (c.asNobody) {
      launch.program = "/usr/bin/setpriv";
      launch.args.insert(launch.args.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", doorBinary()});
    }
    launch.pass = c.pass;
    launch.pass.push_back({err[1], 2});
    std::optional<int> status;
    {
      DoorProcess door(console, launch);
      ::close(err[1]);
      status = door.wait(10s);
    }
    Peer standardError(err[0]);
    while (standardError.pump(200ms)) {
    }
    EXPECT_EQ(status, c.status);
    const std::string& said = standardError.received();
    if (c.stderrStarts.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said.substr(0, c.stderrStarts.size()), c.stderrStarts);
    }
    const std::string log = readLog();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    if (c.callerOnTerminal) {
      EXPECT_EQ(console.received().find(kCouldNotStart), 0u) << console.received();
      EXPECT_EQ(console.received().find("fatal error"), std::string::npos);
    } else if (c.screen.empty()) {
      EXPECT_EQ(console.received(), "") << "nothing drawn on the terminal";
    } else {
      const std::string shown = screenText(beforeHandBack(console.received()));
      EXPECT_NE(shown.find(c.screen), std::string::npos) << shown;
      if (c.screen != kFatal) {
        EXPECT_EQ(shown.find("fatal error"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Returning to"), std::string::npos) << shown;
      }
    }
    expectTerminalRestored();
  }
  ::close(plain);
}

}  // namespace
}  // namespace zeltar::e2e
