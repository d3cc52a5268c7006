// The sysop's screen of a door without a terminal, watched with zeltar --watch from another
// pseudo-terminal: what the monitor shows, the keys it sends, and who may watch.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

const std::string kDetach = "\x1d";

// A scratch folder whose sub-folder the door makes for its socket.
class ScreenDir {
 public:
  ScreenDir() {
    char name[] = "/tmp/zeltar-monitor-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = name;
  }
  ~ScreenDir() { std::filesystem::remove_all(root_); }
  std::string dir() const { return root_ + "/screens"; }
  std::string socket(const std::string& node) const { return dir() + "/" + node; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool waitForFile(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A connection to a node's socket that the test drives by hand, as a monitor would.
int connectToNode(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM).
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The descriptors a process holds below a number (what counts against a RLIMIT_NOFILE of it).
std::size_t openDescriptors(pid_t pid, int below) {
  const std::map<int, std::string> fds = descriptorsOf(pid);
  return static_cast<std::size_t>(std::distance(fds.begin(), fds.lower_bound(below)));
}

// Every cell of two screens, glyph and colours; empty when they are the same.
std::string differences(const std::string& a, const std::string& b) {
  testing::VtScreen va;
  testing::VtScreen vb;
  va.write(a);
  vb.write(b);
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const auto& x = va.cell(r, c);
      const auto& y = vb.cell(r, c);
      const bool blank = x.ch == U' ' && y.ch == U' ';
      if (x.ch != y.ch || x.bg != y.bg || (!blank && x.fg != y.fg)) {
        out += "row " + std::to_string(r) + " col " + std::to_string(c) + "; ";
        if (out.size() > 200) return out;
      }
    }
  }
  return out;
}

class MonitorE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
  }
  // A headless door on the host's pty, as node 3, waiting at its first pause.
  void startDoor() {
    door = std::make_unique<DoorProcess>(
        host, std::vector<std::string>{"--stdio", "-N", "3", "--monitor-dir", screens.dir(),
                                       files.configPath()});
    ASSERT_TRUE(host.waitFor(kMore));
    ASSERT_TRUE(waitForFile(screens.socket("3")));
  }
  // At the orders prompt, the caller types far more command lists than the line and the door's
  // own queue hold and stops reading: the door blocks writing to it.
  void blockOnAStuckCaller(Pty& terminal) {
    host.write("\r");
    ASSERT_TRUE(host.waitFor(kOrders));
    std::string lists;
    for (int line = 0; line < 4; ++line) {
      for (int i = 0; i < 100; ++i) lists += "?;";
      lists += "?\r";
    }
    host.write(lists);
    waitUntilBlockedOn(door->pid(), host, terminal);
  }
  // The monitor run as another user, nobody; with DAC override it gets past the socket's mode
  // and meets the door's own check of who connected.
  std::unique_ptr<DoorProcess> watchAsNobody(Pty& terminal, bool pastTheMode) {
    Launch launch{{"--reuid=65534", "--regid=65534", "--clear-groups"}, {}, {}, true, {}};
    if (pastTheMode) {
      launch.args.push_back("--inh-caps=+dac_override");
      launch.args.push_back("--ambient-caps=+dac_override");
    }
    for (const std::string& a : {doorBinary(), std::string("--watch"), std::string("3"),
                                 std::string("--monitor-dir"), screens.dir()}) {
      launch.args.push_back(a);
    }
    launch.program = "/usr/bin/setpriv";
    return std::make_unique<DoorProcess>(terminal, launch);
  }
  std::unique_ptr<DoorProcess> watch(Pty& terminal, const std::string& node = "3",
                                     unsigned short rows = 25,
                                     const std::vector<std::string>& more = {}) {
    Launch launch{{"--watch", node, "--monitor-dir", screens.dir()}, {}, {}, true, {}};
    launch.args.insert(launch.args.end(), more.begin(), more.end());
    launch.rows = rows;
    return std::make_unique<DoorProcess>(terminal, launch);
  }
  // Reads both monitors until they show the same screen.
  static bool sameScreens(Pty& a, Pty& b) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!differences(a.received(), b.received()).empty()) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << differences(a.received(), b.received());
        return false;
      }
      a.pump(20ms);
      b.pump(20ms);
    }
    return true;
  }

  Pty host;
  DoorFiles files;
  ScreenDir screens;
  std::unique_ptr<DoorProcess> door;
};

// The monitor shows the sysop's screen, both bars included; one that attaches later is drawn
// whole and shows the same; F7 from a monitor opens a chat both sides type into, and F10 ends
// the door with its status.
TEST_F(MonitorE2eTest, WatchesChatsReattachesAndSendsTheCallerBack) {
  startDoor();
  Pty first;
  auto monitor = watch(first);
  ASSERT_TRUE(waitForRow(first, 24, "JOHN SMITH"));
  struct stat st {};
  ASSERT_EQ(lstat(screens.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(screens.socket("3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  ASSERT_TRUE(waitForRow(first, 25, "[F10]=Return to BBS"));
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  ASSERT_TRUE(waitForScreen(first, "WHAT ARE YOUR ORDERS"));

  // Attached mid-game: the whole screen at once, the same as the one watching all along.
  Pty second;
  auto later = watch(second);
  ASSERT_TRUE(waitForRow(second, 25, "[F10]=Return to BBS"));
  ASSERT_TRUE(sameScreens(first, second));
  second.write(kDetach);
  EXPECT_EQ(later->wait(5s), 0);
  EXPECT_NE(second.received().find("detached from node 3"), std::string::npos);

  // The game goes on while nobody else watches; a monitor back is drawn whole again.
  host.received().clear();
  host.write("?\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  Pty third;
  auto again = watch(third);
  ASSERT_TRUE(waitForRow(third, 25, "[F10]=Return to BBS"));
  ASSERT_TRUE(sameScreens(first, third));

  host.received().clear();
  first.write(kF7);
  ASSERT_TRUE(host.waitFor("[Chat Mode Activated]"));
  ASSERT_TRUE(waitForScreen(first, "Sysop, press ESC to exit."));
  host.write("hello\r");
  ASSERT_TRUE(host.waitFor("hello\r\n"));
  ASSERT_TRUE(waitForScreen(first, "hello"));
  ASSERT_TRUE(waitForScreen(third, "hello"));
  third.write("hi caller\r");  // keys from every monitor
  ASSERT_TRUE(host.waitFor("hi caller\r\n"));
  ASSERT_TRUE(waitForScreen(first, "hi caller"));
  first.write("\x1b");
  ASSERT_TRUE(host.waitFor("[Chat Mode Deactivated]"));
  ASSERT_TRUE(sameScreens(first, third));

  first.write(kF10);
  EXPECT_EQ(door->wait(10s), 5);
  EXPECT_NE(host.received().find("has requested that you "), std::string::npos);
  EXPECT_EQ(monitor->wait(5s), 0);
  EXPECT_EQ(again->wait(5s), 0);
  EXPECT_NE(first.received().find("node 3: the door has ended"), std::string::npos);
  EXPECT_FALSE(exists(screens.socket("3"))) << "the socket outlived the door";
}

// --escape-time: a sequence the link splits later than the decoder's default wait is still one
// key, and a lone ESC is taken only once that time is over.
TEST_F(MonitorE2eTest, TheEscapeTimeHoldsASplitSequenceTogether) {
  constexpr auto kEscapeTime = 1500ms;
  startDoor();
  Pty terminal;
  auto monitor = watch(terminal, "3", 25, {"--escape-time", "1500"});
  ASSERT_TRUE(waitForRow(terminal, 25, "[F10]=Return to BBS"));
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  host.received().clear();
  // F7's ESC, then the rest well after the default 50 ms (the gap is what is tried here).
  terminal.write(kF7.substr(0, 1));
  std::this_thread::sleep_for(300ms);
  terminal.write(kF7.substr(1));
  ASSERT_TRUE(host.waitFor("[Chat Mode Activated]"));
  ASSERT_TRUE(waitForScreen(terminal, "Sysop, press ESC to exit."));
  const auto pressed = std::chrono::steady_clock::now();
  terminal.write("\x1b");
  ASSERT_TRUE(host.waitFor("[Chat Mode Deactivated]"));
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, kEscapeTime);
  terminal.write(kDetach);
  EXPECT_EQ(monitor->wait(5s), 0);
}

// A caller who stops reading holds the door in a wait to send; a monitor's F10 still sends
// the caller back at once.
TEST_F(MonitorE2eTest, ACallerWhoStopsReadingHoldsUpNoMonitorsF10) {
  startDoor();
  Pty terminal;
  auto monitor = watch(terminal);
  ASSERT_TRUE(waitForRow(terminal, 25, "[F10]=Return to BBS"));
  blockOnAStuckCaller(terminal);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(door->reap());
  const auto start = std::chrono::steady_clock::now();
  terminal.write(kF10);
  // Not door->wait(), which reads the caller's side and so would unblock the door itself.
  std::optional<int> status;
  while (!(status = door->reap()) && std::chrono::steady_clock::now() - start < 10s) {
    terminal.pump(20ms);
  }
  EXPECT_EQ(status, 5);
  // The goodbye may wait a moment for the caller, no more.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(monitor->wait(5s), 0);
}

// F2 from a monitor: the record page on the sysop's screen, which waits for the monitor's key.
TEST_F(MonitorE2eTest, F2ShowsTheRecordOnTheMonitorUntilItsKey) {
  startDoor();
  Pty terminal;
  auto monitor = watch(terminal);
  ASSERT_TRUE(waitForRow(terminal, 25, "[F2]=User's Stats"));
  terminal.write("\x1bOQ");
  ASSERT_TRUE(host.waitFor("Please wait while the sysop preforms online viewing."));
  ASSERT_TRUE(waitForScreen(terminal, "Displaying user status for JOHN SMITH"));
  ASSERT_TRUE(waitForScreen(terminal, "[Press any Key]"));
  // Asleep in its wait for the key, with all it wrote before on the caller's side.
  ASSERT_TRUE(waitUntilSleeping(door->pid()));
  host.pump(0ms);
  EXPECT_EQ(host.received().find("Sysop is finished."), std::string::npos) << "it waits";
  terminal.write("x");
  ASSERT_TRUE(host.waitFor("\aSysop is finished.  The ZELTAR will now resume."));
  ASSERT_TRUE(waitForScreen(terminal, "ZELTAR has sucessfully resumed."));
  terminal.write(kDetach);
  EXPECT_EQ(monitor->wait(5s), 0);
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
}

// On a terminal taller than the door's screen the monitor keeps a row of its own below it, and
// Alt-D is answered there: the shell is the monitor's own terminal.
TEST_F(MonitorE2eTest, ATallerTerminalShowsTheMonitorsOwnRowAndAltDIsAnsweredThere) {
  startDoor();
  Pty tall;
  auto monitor = watch(tall, "3", 30);
  ASSERT_TRUE(tall.waitFor("Ctrl-] detaches"));
  ASSERT_TRUE(tall.waitFor("\x1b[1;25r"));  // its scrolls kept to the door's rows
  tall.write(
      "\x1b"
      "d");
  ASSERT_TRUE(tall.waitFor("the shell is this terminal's own"));
  host.write("\r");
  ASSERT_TRUE(host.waitFor(kOrders));
  EXPECT_EQ(host.received().find("Sysop has dropped to DOS"), std::string::npos);
  tall.write(kDetach);
  EXPECT_EQ(monitor->wait(5s), 0);
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
}

TEST_F(MonitorE2eTest, AnotherUserIsRefusedByTheModesAndByTheDoorItself) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a monitor as another user";
  startDoor();
  Pty stopped;
  auto byMode = watchAsNobody(stopped, false);
  EXPECT_EQ(byMode->wait(5s), 1);
  EXPECT_NE(stopped.received().find("Permission denied"), std::string::npos) << stopped.received();
  Pty refused;
  auto byDoor = watchAsNobody(refused, true);
  EXPECT_EQ(byDoor->wait(5s), 1);
  EXPECT_NE(refused.received().find("node 3 did not let this monitor in"), std::string::npos)
      << refused.received();
  EXPECT_EQ(refused.received().find("[F10]"), std::string::npos) << "nothing of the screen";
  // The door never noticed: its own user still watches, and the caller plays on.
  Pty own;
  auto monitor = watch(own);
  ASSERT_TRUE(waitForRow(own, 25, "[F10]=Return to BBS"));
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
  EXPECT_EQ(monitor->wait(5s), 0);
}

// Another local user plants a node where anyone may make a folder (as in the temp directory):
// root's watch pointed at it refuses it before connecting. A folder only root could have handed
// to that user (as /run/zeltar given to the BBS's user) is watched.
TEST_F(MonitorE2eTest, AWatchByRootRefusesANodeAnotherUserPlantedAndWatchesTheBbsUsersDoors) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(screens.root().c_str(), 0711), 0);  // root's: others may only pass
  const std::string shared = screens.root() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/planted";
  const std::string heard = shared + "/heard";
  // nobody's fake door: whatever a watch would send it lands in a file.
  Pty plantersTerminal;
  Launch plant{{"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                "mkdir -m 700 " + planted + " && exec socat -u UNIX-LISTEN:" + planted +
                    "/3,fork OPEN:" + heard + ",creat,append"},
               {},
               {},
               true,
               {}};
  plant.program = "/usr/bin/setpriv";
  DoorProcess planter(plantersTerminal, plant);
  ASSERT_TRUE(waitForFile(planted + "/3")) << plantersTerminal.received();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--watch", "3", "--monitor-dir", planted},
        std::vector<std::string>{"--watch", "--monitor-dir", planted}}) {
    Pty terminal;
    DoorProcess watch(terminal, Launch{args, {}, {}, true, {}});
    EXPECT_EQ(watch.wait(5s), 1);
    EXPECT_NE(terminal.received().find(planted + " belongs to user 65534, and " + shared +
                                       " may be written by users other than root and user 0"),
              std::string::npos)
        << terminal.received();
  }
  EXPECT_FALSE(exists(heard)) << "the watch connected to the planted node";

  // The BBS's user's own folder, in one that only root may write to.
  ASSERT_EQ(chmod(files.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(files.configPath().c_str(), 0644), 0);
  ASSERT_EQ(chmod(files.dropPath().c_str(), 0644), 0);
  ASSERT_EQ(mkdir(screens.dir().c_str(), 0700), 0);
  ASSERT_EQ(chown(screens.dir().c_str(), 65534, 65534), 0);
  Launch asBbs{{"--reuid=65534", "--regid=65534", "--clear-groups", doorBinary(), "--stdio", "-N",
                "3", "--monitor-dir", screens.dir(), files.configPath()},
               {},
               {},
               true,
               {}};
  asBbs.program = "/usr/bin/setpriv";
  door = std::make_unique<DoorProcess>(host, asBbs);
  ASSERT_TRUE(host.waitFor(kMore));
  ASSERT_TRUE(waitForFile(screens.socket("3")));
  Pty terminal;
  auto monitor = watch(terminal);
  ASSERT_TRUE(waitForRow(terminal, 24, "JOHN SMITH")) << terminal.received();
  terminal.write(kF10);
  EXPECT_EQ(door->wait(10s), 5);
  EXPECT_EQ(monitor->wait(5s), 0);
}

// A door's socket may bring anything: the watch passes its terminal only what a door's view
// writes, never a sequence that retitles the terminal or makes it answer.
TEST_F(MonitorE2eTest, TheWatchPassesItsTerminalOnlyWhatADoorsViewWrites) {
  ASSERT_EQ(mkdir(screens.dir().c_str(), 0700), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", screens.socket("3").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  Pty terminal;
  auto monitor = watch(terminal);
  Peer fake(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(fake.waitFor("watch\n"));
  fake.write(
      "\x1b]0;owned\a\x1b]52;c;ZWNobw==\x1b\\\x1bP$qm\x1b\\\x1b[6n\x1b[c\x1b[14t\x05\x1bZ"
      "\xc2\x9b"
      "5n\x1b[1;32mHELLO\x1b[0m");
  ASSERT_TRUE(terminal.waitFor("HELLO"));
  const std::string& got = terminal.received();
  EXPECT_NE(got.find("\x1b[1;32mHELLO\x1b[0m"), std::string::npos) << "the view's own bytes pass";
  for (const std::string bad :
       {"\x1b]", "\x1bP", "\x1b[6n", "\x1b[c", "\x1b[14t", "\x05", "\x1bZ", "\xc2\x9b", "owned"}) {
    EXPECT_EQ(got.find(bad), std::string::npos) << ::testing::PrintToString(bad);
  }
  terminal.write(kDetach);
  EXPECT_EQ(monitor->wait(5s), 0);
  close(listener);
}

// In a directory it trusts, the watch still takes only a socket of the directory's owner, with
// a door of that owner's listening on it.
TEST_F(MonitorE2eTest, TheWatchTakesOnlyASocketAndADoorOfTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  ASSERT_EQ(mkdir(screens.dir().c_str(), 0700), 0);
  struct Row {
    uid_t dirOwner;
    uid_t socketOwner;
    std::string why;
  };
  const Row rows[] = {
      {0, 65534,
       screens.socket("3") + " belongs to user 65534, not to user 0 whose directory it is in"},
      {65534, 65534,
       screens.socket("3") + " is served by user 0, not by user 65534 whose directory it is in"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(chown(screens.dir().c_str(), r.dirOwner, r.dirOwner), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", screens.socket("3").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(lchown(screens.socket("3").c_str(), r.socketOwner, r.socketOwner), 0);
    Pty terminal;
    auto monitor = watch(terminal);
    EXPECT_EQ(monitor->wait(5s), 1);
    EXPECT_NE(terminal.received().find(r.why), std::string::npos) << terminal.received();
    EXPECT_EQ(terminal.received().find("\x1b[2J"), std::string::npos) << "it watched";
    close(listener);
    unlink(screens.socket("3").c_str());
  }
}

// Out of descriptors, a connection the door cannot accept stays in the backlog: the door must
// not spin on its readable listener, and takes the connection once a descriptor is free again.
TEST_F(MonitorE2eTest, OutOfDescriptorsTheDoorSleepsAndTakesTheNextMonitorOnceOneIsFree) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan reads memory for its vptr check through a pipe of its own; a door at its descriptor
  // limit has none to give, and the check then reports every object as bad.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors this test takes away";
#endif
  constexpr int kLimit = 14;
  Launch launch{{"--nofile=" + std::to_string(kLimit), doorBinary(), "--stdio", "-N", "3",
                 "--monitor-dir", screens.dir(), files.configPath()},
                {},
                {},
                true,
                {}};
  launch.program = "/usr/bin/prlimit";
  door = std::make_unique<DoorProcess>(host, launch);
  ASSERT_TRUE(host.waitFor(kMore));
  ASSERT_TRUE(waitForFile(screens.socket("3")));
  const pid_t pid = door->pid();
  const std::size_t held = openDescriptors(pid, kLimit);
  const std::size_t room = kLimit - held;
  ASSERT_TRUE(held < kLimit && room < 8)
      << "the cap on monitors would come first: " << held << " held";
  std::vector<std::unique_ptr<Peer>> monitors;
  for (std::size_t i = 0; i < room; ++i) {
    monitors.push_back(std::make_unique<Peer>(connectToNode(screens.socket("3"))));
    monitors.back()->write("watch\n");
    ASSERT_TRUE(monitors.back()->waitFor("\x1b[2J")) << "monitor " << i;
  }
  ASSERT_EQ(openDescriptors(pid, kLimit), static_cast<std::size_t>(kLimit));
  const long long before = cpuNanoseconds(pid);
  Peer waiting(connectToNode(screens.socket("3")));
  ASSERT_GE(waiting.fd(), 0) << "the backlog takes it";
  waiting.write("watch\n");
  // The door has run since (woken by the connection, or by its retry of the listener while out
  // of descriptors), and sleeps again rather than spinning on its readable listener.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!(cpuNanoseconds(pid) > before && sleeping(pid)) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(sleeping(pid)) << "the door never went back to sleep";
  const long long start = cpuNanoseconds(pid);
  int asleep = 0;
  constexpr int kLooks = 50;
  for (int i = 0; i < kLooks; ++i) {
    std::this_thread::sleep_for(10ms);
    asleep += sleeping(pid) ? 1 : 0;
  }
  EXPECT_GE(asleep, kLooks - 5) << "the door ran where it should sleep";
  EXPECT_LT(cpuNanoseconds(pid) - start, 50'000'000) << "an idle door used a CPU";
  EXPECT_EQ(waiting.received(), "") << "accepted with no descriptor to spare?";
  // One monitor leaves: its descriptor serves the one that waited.
  monitors.front()->close();
  EXPECT_TRUE(waiting.waitFor("\x1b[2J")) << "the waiting monitor was never served";
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
}

// A monitor floods the door with keys while the door takes none (it waits on a caller who
// stopped reading): the door's memory stays bounded.
TEST_F(MonitorE2eTest, AKeyFloodWhileTheDoorTakesNoKeysLeavesItsMemoryBounded) {
  startDoor();
  Pty terminal;
  blockOnAStuckCaller(terminal);
  if (HasFatalFailure()) return;
  const long before = statusKb(door->pid(), "VmHWM");
  ASSERT_GT(before, 0);
  Peer flood(connectToNode(screens.socket("3")));
  flood.write("watch\n");
  std::string keys;
  for (int i = 0; i < 1 << 20; ++i) keys += std::string("\x01\x00x", 3);  // 3 MiB of keys
  for (int round = 0; round < 8; ++round) flood.write(keys);
  // Everything sent has been read by the door.
  const auto end = std::chrono::steady_clock::now() + 30s;
  int unread = 1;
  while ((unread != 0 || !sleeping(door->pid())) && std::chrono::steady_clock::now() < end) {
    ioctl(flood.fd(), TIOCOUTQ, &unread);
    std::this_thread::yield();
  }
  ASSERT_EQ(unread, 0) << "the door stopped reading the monitor";
  const long after = statusKb(door->pid(), "VmHWM");
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's quarantine holds freed reads for a while; an unbounded queue still grows
  // by hundreds of megabytes.
  constexpr long kGrowthKb = 64 * 1024;
#else
  constexpr long kGrowthKb = 8 * 1024;
#endif
  EXPECT_LT(after - before, kGrowthKb)
      << "peak resident memory grew from " << before << " to " << after << " kB";
  EXPECT_FALSE(door->reap());
}

// A connection that never asks for anything is closed within seconds, the door asleep meanwhile:
// at a prompt, and while it waits on a caller who stopped reading.
TEST_F(MonitorE2eTest, AConnectionThatNeverAsksIsClosed) {
  startDoor();
  for (const bool stuck : {false, true}) {
    if (stuck) {
      Pty terminal;
      blockOnAStuckCaller(terminal);
      if (HasFatalFailure()) return;
    }
    Peer silent(connectToNode(screens.socket("3")));
    ASSERT_GE(silent.fd(), 0);
    const auto start = std::chrono::steady_clock::now();
    while (silent.pump(100ms) && std::chrono::steady_clock::now() - start < 30s) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "never closed; stuck " << stuck;
    EXPECT_EQ(silent.received(), "");
  }
  EXPECT_FALSE(door->reap());
}

// Without a node: the running nodes listed, the only one watched, or the one the sysop names.
TEST_F(MonitorE2eTest, WatchWithoutANodeListsTheNodes) {
  Launch list{{"--watch", "--monitor-dir", screens.dir()}, {}, {}, true, {}};
  // Nothing running: where it looked, and where other users' doors publish.
  Launch byDefault{{"--watch"}, {{"XDG_RUNTIME_DIR", screens.root()}}, {}, true, {}};
  const std::string own = screens.root() + "/zeltar";
  struct Row {
    const Launch* launch;
    bool made;
    std::string said;
  };
  const Row rows[] = {
      {&list, false,
       "no node is running in " + screens.dir() +
           ": there is no such directory\r\nzeltar: looked in " + screens.dir() +
           " only, as --monitor-dir says: the doors must be given the same --monitor-dir\r\n"},
      {&list, true,
       "no node is running in " + screens.dir() + "\r\nzeltar: looked in " + screens.dir() +
           " only, as --monitor-dir says"},
      {&byDefault, false,
       "no node is running in " + own + ": there is no such directory\r\nzeltar: looked in " + own +
           " only, this user's default (XDG_RUNTIME_DIR is set)\r\nzeltar: doors run by another "
           "user publish in that user's own default directory (/tmp/zeltar-UID, or "
           "$XDG_RUNTIME_DIR/zeltar): give the doors --monitor-dir /run/zeltar"},
  };
  for (const Row& r : rows) {
    if (r.made) mkdir(screens.dir().c_str(), 0700);
    Pty none;
    DoorProcess nothing(none, *r.launch);
    EXPECT_EQ(nothing.wait(5s), 1);
    EXPECT_NE(none.received().find(r.said), std::string::npos) << none.received();
  }

  startDoor();
  Pty one;
  auto only = std::make_unique<DoorProcess>(one, list);
  ASSERT_TRUE(waitForRow(one, 24, "JOHN SMITH"));
  EXPECT_NE(one.received().find("Node  Player"), std::string::npos);
  one.write(kDetach);
  EXPECT_EQ(only->wait(5s), 0);

  Pty otherHost;
  DoorProcess four(otherHost,
                   {"--stdio", "-N", "4", "--monitor-dir", screens.dir(), files.configPath()});
  ASSERT_TRUE(otherHost.waitFor(kMore));
  ASSERT_TRUE(waitForFile(screens.socket("4")));
  Pty two;
  auto asks = std::make_unique<DoorProcess>(two, list);
  ASSERT_TRUE(two.waitFor("Which node? "));
  const std::string& table = two.received();
  const std::size_t three = table.find("\r\n3     JOHN SMITH");
  const std::size_t fourth = table.find("\r\n4     JOHN SMITH");
  EXPECT_NE(three, std::string::npos) << table;
  EXPECT_NE(fourth, std::string::npos) << table;
  EXPECT_LT(three, fourth);
  two.write("4\r");
  otherHost.write("\r");
  ASSERT_TRUE(waitForScreen(two, "WHAT ARE YOUR ORDERS"));
  two.write(kDetach);
  EXPECT_EQ(asks->wait(5s), 0);
  EXPECT_NE(two.received().find("detached from node 4"), std::string::npos);
  surrenderAndLeave(otherHost);
  EXPECT_EQ(four.wait(10s), 0);
}

// However the door leaves by itself, its socket goes with it.
class MonitorExitE2eTest : public MonitorE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(MonitorExitE2eTest, NoSocketIsLeftAfterTheExit) {
  startDoor();
  Pty terminal;
  auto monitor = watch(terminal);
  ASSERT_TRUE(waitForRow(terminal, 25, "[F10]"));
  const int expected = GetParam();
  if (expected == 0) {
    host.write("\r");
    surrenderAndLeave(host);
  } else if (expected == 7) {
    kill(door->pid(), SIGTERM);
  } else {
    host.closeMaster();  // the caller hangs up
  }
  EXPECT_EQ(door->wait(10s), expected);
  EXPECT_FALSE(exists(screens.socket("3")));
  EXPECT_EQ(monitor->wait(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(GoodbyeTerminatedCarrierLost, MonitorExitE2eTest,
                         ::testing::Values(0, 7, 2));

// A door killed outright leaves its socket; the next door on the node takes its place. A
// symlink where the socket would go is never followed: the door plays without publishing.
TEST_F(MonitorE2eTest, AKilledDoorsSocketIsReplacedAndASymlinkIsNeverFollowed) {
  startDoor();
  kill(door->pid(), SIGKILL);
  door->wait(5s);
  ASSERT_TRUE(exists(screens.socket("3"))) << "a killed door cannot clean up";
  host.received().clear();
  startDoor();
  Pty terminal;
  auto monitor = watch(terminal);
  ASSERT_TRUE(waitForRow(terminal, 25, "[F10]=Return to BBS"));
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
  EXPECT_EQ(monitor->wait(5s), 0);

  const std::string target = screens.root() + "/target";
  std::ofstream(target) << "untouched\n";
  ASSERT_EQ(symlink(target.c_str(), screens.socket("3").c_str()), 0);
  host.received().clear();
  door = std::make_unique<DoorProcess>(
      host, std::vector<std::string>{"--stdio", "-N", "3", "--monitor-dir", screens.dir(),
                                     files.configPath()});
  ASSERT_TRUE(host.waitFor(kMore));
  host.write("\r");
  surrenderAndLeave(host);
  EXPECT_EQ(door->wait(10s), 0);
  struct stat st {};
  ASSERT_EQ(lstat(screens.socket("3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "untouched\n");
}

}  // namespace
}  // namespace zeltar::e2e
