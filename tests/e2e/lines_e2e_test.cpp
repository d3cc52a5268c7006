// The caller's line as today's BBS hosts hand it over, under the real binary: the door's own
// standard input and output on a pty the host made, an inherited socket with /dev/null on
// descriptors 0 to 2, and a socket the door connects to.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/e2e_fixture.h"
#include "e2e/host_emulation.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

// A colour caller's files, with no port on drop line 29: the switch says where the caller is.
void writeCaller(DoorFiles& files) {
  files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
}

// Nothing of the sysop's screen: no status bar, none of the view's own sequences.
void expectOnlyTheCallersBytes(const std::string& got) {
  EXPECT_EQ(got.find("[ALT-D]"), std::string::npos);
  EXPECT_EQ(got.find("\x1b[?7l"), std::string::npos);
  // The caller's own clear comes only after a form feed.
  for (std::size_t at = got.find("\x1b[2J"); at != std::string::npos;
       at = got.find("\x1b[2J", at + 1)) {
    EXPECT_TRUE(at > 0 && got[at - 1] == '\f') << "a clear of the sysop's view at " << at;
  }
}

// CPU the door spends over a second in which nothing happens. A door that spins costs the
// whole second; one that sleeps in poll() well under a hundredth of it.
long long idleCpuNs(pid_t pid) {
  const long long before = cpuNanoseconds(pid);
  std::this_thread::sleep_for(1s);
  return cpuNanoseconds(pid) - before;
}
constexpr long long kIdleBoundNs = 50'000'000;

// Ends within a second of the hang-up, as the carrier exit.
void expectCarrierExitWithinASecond(DoorProcess& door) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(door.wait(5s), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

class StdioLineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeCaller(files);
    cooked = host.slaveAttributes();
  }
  // The host's pty: its slave is the door's 0, 1 and 2 and its controlling terminal, cooked.
  Pty host;
  DoorFiles files;
  termios cooked{};
};

TEST_F(StdioLineE2eTest, ACallerPlaysAndThePtyIsPutBackAsTheHostGaveIt) {
  ASSERT_NE(cooked.c_lflag & (ICANON | ECHO), 0u);
  DoorProcess door(host, {"--stdio", files.configPath()});
  ASSERT_TRUE(host.waitFor(kMore));
  EXPECT_EQ(host.received().rfind("\f\x1b[2J\x1b[H\r\n", 0), 0u)
      << "the caller's bytes from the first";
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door.wait(10s), 0);
  const std::string& got = host.received();
  ASSERT_GE(got.size(), kTodaysGoodbye.size());
  EXPECT_EQ(got.substr(got.size() - kTodaysGoodbye.size()), kTodaysGoodbye);
  expectOnlyTheCallersBytes(got);
  EXPECT_TRUE(sameModes(host.slaveAttributes(), cooked)) << "the host's pty left changed";
}

TEST_F(StdioLineE2eTest, TheHostsOneSighupWithThePtyKeptOpenEndsTheDoor) {
  DoorProcess door(host, {"--stdio", files.configPath()});
  ASSERT_TRUE(host.waitFor(kMore));
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  ASSERT_EQ(kill(door.pid(), SIGHUP), 0);
  expectCarrierExitWithinASecond(door);
  EXPECT_TRUE(sameModes(host.slaveAttributes(), cooked));
}

TEST_F(StdioLineE2eTest, TheHostClosingThePtyEndsTheDoor) {
  DoorProcess door(host, {"--stdio", files.configPath()});
  ASSERT_TRUE(host.waitFor(kMore));
  EXPECT_LT(idleCpuNs(door.pid()), kIdleBoundNs);
  host.closeMaster();
  expectCarrierExitWithinASecond(door);
}

// A signal that ends the door puts the host's pty back as it was, as every other exit does.
TEST_F(StdioLineE2eTest, ASignalThatEndsTheDoorPutsThePtyBack) {
  // The sanitizers' own handlers would turn a crash signal into an exit status.
  const std::map<std::string, std::string> plainCrashes = {
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"}};
  for (int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1}) {
    const std::string what = "signal " + std::to_string(sig);
    host.received().clear();
    DoorProcess door(host, {"--stdio", files.configPath()}, plainCrashes);
    ASSERT_TRUE(host.waitFor(kMore)) << what;
    ASSERT_FALSE(sameModes(host.slaveAttributes(), cooked)) << what << ": raw while it runs";
    kill(door.pid(), sig);
    EXPECT_EQ(door.wait(10s), 128 + sig) << what;
    EXPECT_TRUE(sameModes(host.slaveAttributes(), cooked)) << what << ": the pty left raw";
  }
}

// A host that forks the door into a process group of its own and leaves the pty's foreground
// to itself: the door neither stops on its terminal calls nor on reading the caller.
TEST_F(StdioLineE2eTest, InABackgroundGroupOfItsOwnTheDoorRunsAndLeaves) {
  Launch launch;
  launch.args = {"--stdio", files.configPath()};
  launch.hostLeadsSession = true;
  launch.doorInItsOwnGroup = true;
  DoorProcess node(host, launch);
  pid_t door = -1;
  char state = 0;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (host.received().find(kMore) == std::string::npos && state != 'T' &&
         std::chrono::steady_clock::now() < end) {
    host.pump(20ms);
    for (const ProcessInfo& p : processes()) {
      if (p.ppid == node.pid()) {
        door = p.pid;
        state = p.state;
      }
    }
  }
  ASSERT_GT(door, 0);
  ASSERT_NE(state, 'T') << "the door stopped";
  ASSERT_TRUE(host.waitFor(kMore));
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders)) << "the caller's answer was never read";
  ASSERT_EQ(kill(door, SIGTERM), 0);
  EXPECT_EQ(node.wait(10s), 7);
  EXPECT_TRUE(sameModes(host.slaveAttributes(), cooked));
}

// WWIV's STDIO mode reads the pty only while the door runs, and stops as soon as it sees the
// door end. The door stays a moment on the pty after its last write, so that the goodbye is all
// there for a host that reads in that time; the host's hang-up ends that, the status unchanged.
TEST_F(StdioLineE2eTest, TheDoorStaysOnThePtyUntilTheHostHasReadItsGoodbye) {
  for (const bool hostHangsUp : {false, true}) {
    SCOPED_TRACE(hostHangsUp ? "the host hangs up" : "the host reads");
    Pty pty;
    DoorProcess door(pty, {"--stdio", files.configPath()});
    ASSERT_TRUE(pty.waitFor(kMore));
    pty.write("\r");
    ASSERT_TRUE(pty.waitFor(kOrders));
    pty.write("9\r");
    ASSERT_TRUE(pty.waitFor("WANT ANOTHER GAME "));
    ASSERT_TRUE(waitUntilSleeping(door.pid()));
    pty.pump(0ms);
    pty.received().clear();
    pty.write("N\r");
    // The host reads nothing more until the door has written its goodbye and sleeps.
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      int unread = 0;
      ioctl(pty.master(), FIONREAD, &unread);
      if (unread >= static_cast<int>(kTodaysGoodbye.size()) && sleeping(door.pid())) break;
      ASSERT_FALSE(door.reap()) << "the door ended with " << unread << " bytes unread";
      ASSERT_LT(std::chrono::steady_clock::now(), end) << unread << " bytes unread";
      std::this_thread::sleep_for(1ms);
    }
    if (hostHangsUp) {
      pty.closeMaster();
    } else {
      pty.pump(0ms);
      const std::string& got = pty.received();
      ASSERT_GE(got.size(), kTodaysGoodbye.size());
      EXPECT_EQ(got.substr(got.size() - kTodaysGoodbye.size()), kTodaysGoodbye);
    }
    EXPECT_EQ(door.wait(10s), 0);
  }
}

// A socket the BBS hands down, the door's 0 to 2 on /dev/null as Synchronet gives them.
class SocketLineE2eTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    writeCaller(files);
    if (GetParam()) {
      // An accepted TCP connection on 127.0.0.1.
      const auto [client, accepted] = tcpConnection();
      doorEnd = accepted;
      ASSERT_GE(doorEnd, 0);
      caller.adopt(client);
    } else {
      int fds[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      doorEnd = fds[0];
      caller.adopt(fds[1]);
    }
  }
  std::unique_ptr<DoorProcess> start() {
    auto door = std::make_unique<DoorProcess>(console, Launch{{"--socket", "5", files.configPath()},
                                                              {},
                                                              {Fd::Null, Fd::Null, Fd::Null},
                                                              false,
                                                              {{doorEnd, 5}}});
    ::close(doorEnd);  // the door holds the only copy, as after a host's fork and exec
    return door;
  }
  Pty console;  // not the door's: it gets /dev/null
  DoorFiles files;
  int doorEnd = -1;
  Peer caller;
};

TEST_P(SocketLineE2eTest, ACallerPlaysAGame) {
  auto door = start();
  ASSERT_TRUE(caller.waitFor(kMore));
  caller.write("\r");
  surrenderAndLeave(caller);
  EXPECT_EQ(door->wait(10s), 0);
  while (caller.pump(1s)) {
  }
  const std::string& got = caller.received();
  EXPECT_EQ(got.rfind("\f\x1b[2J\x1b[H\r\n", 0), 0u);
  EXPECT_EQ(got.substr(got.size() - kTodaysGoodbye.size()), kTodaysGoodbye);
  expectOnlyTheCallersBytes(got);
}

TEST_P(SocketLineE2eTest, ThePeerClosingEndsTheDoorAndTheWaitBeforeCostsNothing) {
  auto door = start();
  ASSERT_TRUE(caller.waitFor(kMore));
  EXPECT_LT(idleCpuNs(door->pid()), kIdleBoundNs);
  caller.close();
  expectCarrierExitWithinASecond(*door);
}

INSTANTIATE_TEST_SUITE_P(SocketPairAndTcp, SocketLineE2eTest, ::testing::Values(false, true));

// A datagram socket cannot carry a caller's bytes: refused at start-up as a set-up mistake.
TEST(DatagramSocketE2eTest, IsRefusedAsASetUpMistake) {
  DoorFiles files;
  writeCaller(files);
  Pty console;
  for (const bool pair : {true, false}) {
    SCOPED_TRACE(pair ? "a connected pair" : "UDP");
    int fds[2] = {-1, -1};
    if (pair) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    } else {
      fds[0] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fds[0], 0);
    }
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    DoorProcess door(console, Launch{{"--socket", "5", files.configPath()},
                                     {},
                                     {Fd::Null, Fd::Null, Fd::Null},
                                     false,
                                     {{fds[0], 5}, {err[1], 2}}});
    ::close(fds[0]);
    ::close(err[1]);
    EXPECT_EQ(door.wait(10s), 1);
    Peer stderrOfTheDoor(err[0]);
    while (stderrOfTheDoor.pump(100ms)) {
    }
    EXPECT_EQ(stderrOfTheDoor.received(), "zeltar: descriptor 5 is not a stream socket\n");
    if (fds[1] >= 0) ::close(fds[1]);
  }
}

// A host's own log as standard output, as wwivd gives it in its socket modes: the door's screen
// never reaches it, and what was there stays.
TEST(StandardOutputFileE2eTest, GetsNoScreenAndKeepsTheHostsText) {
  DoorFiles files;
  writeCaller(files);
  Pty console;
  const std::string log = files.dir() + "/host.log";
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appending" : "at its end");
    { std::ofstream(log, std::ios::binary) << "HOST LOG LINE ONE\nHOST LOG LINE TWO\n"; }
    const int out = ::open(log.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0));
    ASSERT_GE(out, 0);
    ASSERT_GT(::lseek(out, 0, SEEK_END), 0);
    SocketPair pair;
    DoorProcess door(console, Launch{{"--socket", "5", files.configPath()},
                                     {},
                                     {Fd::Null, Fd::Null, Fd::Null},
                                     false,
                                     {{pair.doorEnd, 5}, {out, 1}}});
    ::close(out);
    ::close(pair.doorEnd);
    pair.doorEnd = -1;
    ASSERT_TRUE(pair.caller.waitFor(kMore));
    pair.caller.close();
    EXPECT_EQ(door.wait(10s), 2);
    std::ifstream read(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(read), {}};
    EXPECT_EQ(text, "HOST LOG LINE ONE\nHOST LOG LINE TWO\n");
  }
  std::remove(log.c_str());
}

// A caller's client that crashes resets the connection (linger on, no time): that is a hang-up
// too, not a failure of the line.
TEST(TcpResetE2eTest, AResetConnectionIsTheCarrierLost) {
  DoorFiles files;
  writeCaller(files);
  Pty console;
  const auto [client, accepted] = tcpConnection();
  ASSERT_GE(accepted, 0);
  Peer caller(client);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // A folder of its own for the sysop's screen: a door of another test on the same node would
  // make this one say on standard error that it does not publish.
  char screens[] = "/tmp/zeltar-reset-XXXXXX";
  ASSERT_NE(::mkdtemp(screens), nullptr);
  DoorProcess door(console, Launch{{"--socket", "5", "--monitor-dir",
                                    std::string(screens) + "/screens", files.configPath()},
                                   {},
                                   {Fd::Null, Fd::Null, Fd::Null},
                                   false,
                                   {{accepted, 5}, {err[1], 2}}});
  ::close(accepted);
  ::close(err[1]);
  ASSERT_TRUE(caller.waitFor(kMore));
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(caller.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  caller.close();
  EXPECT_EQ(door.wait(10s), 2);
  // A failure of the line would be said there, before the hang-up its goodbye then meets.
  Peer stderrOfTheDoor(err[0]);
  while (stderrOfTheDoor.pump(100ms)) {
  }
  EXPECT_EQ(stderrOfTheDoor.received(), "");
  std::filesystem::remove_all(screens);
}

// What each of a process's descriptors leads to, as /proc shows it ("socket:[inode]" for a
// socket).
std::string socketName(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return "socket:[" + std::to_string(st.st_ino) + "]";
}

// A host's own descriptors the door inherits (WWIV leaves wwivd's listening socket and a node's
// lock file open) are closed once the caller's line is known. The caller's socket is kept,
// whether --socket or the drop file names it, and the door's own log, opened before, goes on.
TEST(InheritedDescriptorsE2eTest, OnlyTheCallersSocketIsKept) {
  for (const bool bySwitch : {true, false}) {
    SCOPED_TRACE(bySwitch ? "--socket 5" : "the drop file's handle 5");
    NodeDirs dirs;
    const std::string drop =
        dirs.write("node1/door32.sys",
                   door32(bySwitch ? "0" : "2", bySwitch ? "0" : "5", "Board", "Marlin", "\n"));
    const std::string lockPath = dirs.write("nodeinuse.1", "");
    const std::string logPath = dirs.path("zeltar.log");
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    SocketPair callers;
    const std::string callersSocket = socketName(callers.doorEnd);
    std::vector<std::string> args{"-D", drop, "-N", "1", "--log", logPath};
    if (bySwitch) args.insert(args.end(), {"--socket", "5"});
    Pty console;
    DoorProcess door(console, Launch{args,
                                     {},
                                     {Fd::Null, Fd::Null, Fd::Null},
                                     false,
                                     {{listening, 3}, {callers.doorEnd, 5}, {lock, 7}}});
    ASSERT_TRUE(callers.caller.waitFor(kMore));
    const std::map<int, std::string> held = descriptorsOf(door.pid());
    for (const auto& [fd, target] : held) {
      EXPECT_NE(target, socketName(listening)) << "the host's listening socket, as " << fd;
      EXPECT_NE(target, lockPath) << "the host's lock file, as " << fd;
    }
    EXPECT_EQ(held.count(5) == 1 ? held.at(5) : "", callersSocket);
    callers.caller.write("\r");
    ASSERT_TRUE(callers.caller.waitFor(kOrders));
    surrenderAndLeave(callers.caller);
    EXPECT_EQ(door.wait(10s), 0);
    std::ifstream log(logPath);
    const std::string logged((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("end: "), std::string::npos) << logged;
    ::close(lock);
    ::close(listening);
  }
}

class ConnectLineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { writeCaller(files); }
  Launch connectTo(const std::string& address) {
    return Launch{
        {"--connect", address, files.configPath()}, {}, {Fd::Null, Fd::Null, Fd::Null}, false, {}};
  }
  Pty console;
  DoorFiles files;
};

TEST_F(ConnectLineE2eTest, ConnectsToAPortOrAUnixSocketAndPlays) {
  for (bool tcp : {true, false}) {
    std::unique_ptr<Listener> listener =
        tcp ? std::make_unique<Listener>() : std::make_unique<Listener>(files.dir());
    DoorProcess door(console, connectTo(listener->address()));
    Peer caller(listener->accept());
    ASSERT_GE(caller.fd(), 0) << listener->address();
    ASSERT_TRUE(caller.waitFor(kMore));
    caller.write("\r");
    ASSERT_TRUE(caller.waitFor(kOrders));
    caller.close();
    expectCarrierExitWithinASecond(door);
  }
}

// A Unix listener whose backlog is full refuses at once; a moment later it accepts.
TEST_F(ConnectLineE2eTest, AUnixListenerWithAFullBacklogIsTriedAgain) {
  const std::string path = files.dir() + "/busy.sock";
  Peer listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::snprintf(un.sun_path, sizeof un.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
  ASSERT_EQ(::listen(listener.fd(), 0), 0);
  std::vector<std::unique_ptr<Peer>> waiting;
  for (;;) {
    auto filler =
        std::make_unique<Peer>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(filler->fd(), reinterpret_cast<sockaddr*>(&un), sizeof un) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    waiting.push_back(std::move(filler));
  }
  DoorProcess door(console, connectTo(path));
  // The door waits for room; one that gave up has ended.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!sleeping(door.pid()) && std::chrono::steady_clock::now() < end) {
    ASSERT_FALSE(door.reap()) << "the door gave up on a busy listener";
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(door.reap()) << "the door gave up on a busy listener";
  for (std::size_t i = 0; i < waiting.size(); ++i)
    ::close(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  pollfd p{listener.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  Peer caller(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(caller.waitFor(kMore));
  caller.close();
  EXPECT_EQ(door.wait(10s), 2);
  ::unlink(path.c_str());
}

TEST_F(ConnectLineE2eTest, NobodyListeningIsSaidOnStandardErrorAndIsAFailure) {
  // A port bound and never listened on refuses every connection and stays ours, so a test
  // running beside this one cannot be handed it for its own listener.
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&in), &length), 0);
  const std::string port = std::to_string(ntohs(in.sin_port));
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  Launch launch = connectTo(port);
  launch.pass = {{err[1], 2}};
  DoorProcess door(console, launch);
  ::close(err[1]);
  EXPECT_EQ(door.wait(10s), 6);
  Peer stderrOfTheDoor(err[0]);
  stderrOfTheDoor.pump(1s);
  EXPECT_EQ(stderrOfTheDoor.received(),
            "zeltar: cannot connect to " + port + ": Connection refused\n");
  ::close(bound);
}

// Faults of the waits and exits, each shown on the real binary.
class WaitsE2eTest : public DoorE2eTest {
 protected:
  // The door's drawing filled the sysop's terminal: the pty takes no byte more until it is read.
  bool sysopsTerminalFull() {
    pollfd room{console.slave(), POLLOUT, 0};
    return ::poll(&room, 1, 0) == 0;
  }
  // A status turn, each answer given only once the door waits for it: it draws its frame
  // before each wait, and would draw one frame for the two answers found together.
  ::testing::AssertionResult statusTurn(pid_t door) {
    for (const auto& [answer, prompt] : {std::pair{"5\r", "(N/[Y])? "}, {"Y\r", kOrders}}) {
      line.received().clear();
      line.write(answer);
      if (!line.waitFor(prompt)) return ::testing::AssertionFailure() << "no " << prompt;
      if (::testing::AssertionResult slept = waitUntilSleeping(door); !slept) return slept;
    }
    return ::testing::AssertionSuccess();
  }
  // Status turns from the orders prompt until the sysop's terminal, read by nobody, is full.
  // Input sent at once would not fill it: a frame is only what changed since the last one.
  // Full, the pty's last buffer may still take part of a frame: the test takes that itself, so
  // that the door's next frame is refused.
  void fillTheSysopsTerminal(pid_t door) {
    for (int turns = 0; !sysopsTerminalFull(); ++turns) {
      ASSERT_LT(turns, 400) << "the sysop's terminal never filled";
      ASSERT_TRUE(statusTurn(door));
    }
    const int flags = fcntl(console.slave(), F_GETFL);
    ASSERT_EQ(fcntl(console.slave(), F_SETFL, flags | O_NONBLOCK), 0);
    const std::string blanks(256, ' ');
    while (::write(console.slave(), blanks.data(), blanks.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(console.slave(), F_SETFL, flags), 0);
  }
  // A terminal the door writes blanks to, not erases: more to each frame, fewer turns to fill.
  static std::map<std::string, std::string> plainTerminal() { return {{"TERM", "screen"}}; }
  std::string logPath() const { return files.dir() + "/zeltar.log"; }
  std::string readLog() const {
    std::ifstream in(logPath());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(WaitsE2eTest, ADoorStartedWithoutStandardInputTakesNoKeyFromTheCaller) {
  writeFiles({});
  DoorProcess door(
      console, Launch{{files.configPath()}, {}, {Fd::Closed, Fd::Console, Fd::Console}, true, {}});
  ASSERT_TRUE(line.waitFor("(Y/[N])? "));
  // Filled first thing: nothing the door opens later (its signal pipe, the line) takes it.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(door.pid()) + "/fd/0"),
            "/dev/null");
  // F10, Alt-D and F7 as a terminal sends them: only ever characters of an answer.
  line.write(
      "\x1b[21~\x1b"
      "d\x1b[18~\r");
  ASSERT_TRUE(line.waitFor(kMore));
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
  EXPECT_EQ(line.received().find("Sysop has"), std::string::npos);
  EXPECT_EQ(line.received().find("[Chat Mode"), std::string::npos);
}

TEST_F(WaitsE2eTest, ALocalSessionWhoseInputEndsIsTerminated) {
  DoorProcess door(console, Launch{{"LOCAL"}, {}, {Fd::Null, Fd::Console, Fd::Console}, true, {}});
  EXPECT_EQ(door.wait(5s), 7);
  expectTerminalRestored();
}

// The terminal goes away while the door waits, with no SIGHUP: its input ends (a pipe's
// writer gone), or fails (a pty that is not the door's controlling terminal, closed).
TEST_F(WaitsE2eTest, ALocalSessionWhoseTerminalGoesAwayWhileItWaitsEndsAtOnce) {
  for (const bool pipeInput : {true, false}) {
    SCOPED_TRACE(pipeInput ? "input a pipe" : "a pty closed");
    Pty terminal;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Launch launch{{"LOCAL"}, {}, {Fd::Console, Fd::Console, Fd::Console}, pipeInput, {}};
    if (pipeInput) launch.pass = {{fds[0], 0}};
    DoorProcess door(terminal, launch);
    ::close(fds[0]);
    ASSERT_TRUE(waitForScreen(terminal, "(Y/[N])?"));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!sleeping(door.pid()) && std::chrono::steady_clock::now() < end) terminal.pump(10ms);
    ASSERT_TRUE(sleeping(door.pid())) << "the door never waited";
    ::close(fds[1]);
    if (!pipeInput) terminal.closeMaster();
    EXPECT_EQ(door.wait(10s), 7);
  }
}

TEST_F(WaitsE2eTest, TheRecordPageWaitsForTheSysopWithoutSpinning) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  console.write("\x1bOQ");  // F2
  ASSERT_TRUE(waitForScreen(console, "[Press any Key]"));
  line.write("x");  // the caller types meanwhile; the page never reads the line
  EXPECT_LT(idleCpuNs(door.pid()), kIdleBoundNs);
  line.closeMaster();  // and hangs up: still no spin
  EXPECT_LT(idleCpuNs(door.pid()), kIdleBoundNs);
  console.write(" ");
  EXPECT_EQ(door.wait(10s), 2);
}

// Command lists asked for at once, far more than a terminal's buffer holds: lines of 81
// answers each (a line keeps 255 characters).
constexpr std::size_t kManyLists = 405;
std::string manyCommandLists(int count = 5) {
  std::string lines;
  for (int line = 0; line < count; ++line) {
    for (int i = 0; i < 80; ++i) lines += "99;";
    lines += "99\r";
  }
  return lines;
}

TEST_F(WaitsE2eTest, ASysopsTerminalThatStopsReadingNeverHoldsUpTheCallerNorASignal) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()}, plainTerminal());
  ASSERT_TRUE(line.waitFor(kMore));
  line.write("\r");
  ASSERT_TRUE(line.waitFor(kOrders));
  // From here the test reads only the caller's side: the sysop's terminal fills up.
  fillTheSysopsTerminal(door.pid());
  line.received().clear();
  line.write(manyCommandLists());
  const auto end = std::chrono::steady_clock::now() + 20s;
  std::size_t lists = 0;
  while (lists < kManyLists && std::chrono::steady_clock::now() < end) {
    line.pump(20ms);
    lists = 0;
    for (std::size_t at = 0;
         (at = line.received().find("THE COMMANDS ARE", at)) != std::string::npos; ++at) {
      ++lists;
    }
  }
  EXPECT_EQ(lists, kManyLists) << "the caller's game froze behind the sysop's terminal";
  ASSERT_TRUE(sysopsTerminalFull());
  ASSERT_EQ(kill(door.pid(), SIGTERM), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(door.wait(5s, &line), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  expectTerminalRestored();
}

// The frames a full terminal missed are said once it reads again, and it is drawn whole.
TEST_F(WaitsE2eTest, ASysopsTerminalThatFellBehindIsDrawnWholeAndLoggedOnceItReadsAgain) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {"--log", logPath(), files.configPath()}, plainTerminal());
  ASSERT_TRUE(line.waitFor(kMore));
  line.write("\r");
  ASSERT_TRUE(line.waitFor(kOrders));
  fillTheSysopsTerminal(door.pid());
  // Each prompt the door waits at is a frame it draws, and the terminal misses.
  constexpr int kTurnsBehind = 5;
  for (int i = 0; i < kTurnsBehind; ++i) ASSERT_TRUE(statusTurn(door.pid()));
  ASSERT_TRUE(sysopsTerminalFull());
  const std::string said = "the sysop's terminal could not keep up: ";
  EXPECT_EQ(readLog().find(said), std::string::npos) << "said while still behind";
  // Read again: the door, waiting for the caller, sees the room.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (readLog().find(said) == std::string::npos && std::chrono::steady_clock::now() < end) {
    console.pump(20ms);
  }
  const std::string log = readLog();
  const std::size_t at = log.find(said);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string rest = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
  EXPECT_GE(std::stoi(rest), 2 * kTurnsBehind) << rest;
  EXPECT_TRUE(rest.ends_with(" frames dropped, then the screen drawn whole")) << rest;
  // The redraw, from its take-over of the terminal to the cursor shown at its end, is the whole
  // screen: what came before it ends in a frame cut off anywhere, a sequence's middle included.
  const std::string takeOver = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
  const std::string shown = "\x1b[?25h";
  std::string redraw;
  const auto drawn = std::chrono::steady_clock::now() + 10s;
  while (redraw.empty() && std::chrono::steady_clock::now() < drawn) {
    console.pump(20ms);
    const std::string& got = console.received();
    const std::size_t from = got.rfind(takeOver);
    const std::size_t to = from == std::string::npos ? from : got.find(shown, from);
    if (to != std::string::npos) redraw = got.substr(from, to + shown.size() - from);
  }
  ASSERT_FALSE(redraw.empty()) << "the screen was not drawn again";
  bool prompt = false;
  for (int r = 1; r <= 23; ++r)
    prompt = prompt || screenRow(redraw, r).find(kOrders) != std::string::npos;
  EXPECT_TRUE(prompt) << screenText(redraw);
  EXPECT_EQ(screenRow(redraw, 25).substr(0, 20), " [ALT-D]=Drop to DOS") << screenText(redraw);
  EXPECT_TRUE(statusTurn(door.pid()));
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
  EXPECT_EQ(count(readLog(), said), 1u);
}

TEST_F(WaitsE2eTest, ACallerWhoStopsReadingHoldsUpNeitherTheSysopsF10NorASignal) {
  for (const bool byF10 : {true, false}) {
    SCOPED_TRACE(byF10 ? "F10" : "SIGTERM");
    Pty callerLine;
    callerLine.slave();
    DoorFiles callerFiles;
    std::map<int, std::string> drop{{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}};
    drop[29] = callerLine.slavePath();
    callerFiles.write("TEST BBS", drop);
    DoorProcess door(console, {callerFiles.configPath()});
    ASSERT_TRUE(callerLine.waitFor(kMore));
    callerLine.write("\r");
    ASSERT_TRUE(callerLine.waitFor(kOrders));
    // The caller asks for far more than the line holds and reads none of it.
    callerLine.write(manyCommandLists(40));
    waitUntilBlockedOn(door.pid(), callerLine, console);
    ASSERT_FALSE(door.reap());
    const auto start = std::chrono::steady_clock::now();
    if (byF10) {
      console.write("\x1b[21~");
    } else {
      ASSERT_EQ(kill(door.pid(), SIGTERM), 0);
    }
    EXPECT_EQ(door.wait(10s), byF10 ? 5 : 7);
    // F10's goodbye may wait a moment for the caller, no more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

TEST_F(WaitsE2eTest, TheSysopsTerminalGoingAwayLeavesTheCallerPlaying) {
  writeFiles({{6, "COLOR"}});
  DoorProcess door(console, {files.configPath()});
  ASSERT_TRUE(line.waitFor(kMore));
  ASSERT_EQ(kill(door.pid(), SIGHUP), 0);
  line.write("\r");
  ASSERT_TRUE(line.waitFor(kOrders));
  console.closeMaster();  // and the terminal itself: end of file, then EIO
  line.write("5\r");
  ASSERT_TRUE(line.waitFor("DAMAGE REPORT (N/[Y])? "));
  line.received().clear();
  line.write("N\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door.wait(10s, &line), 0);
}

}  // namespace
}  // namespace zeltar::e2e
