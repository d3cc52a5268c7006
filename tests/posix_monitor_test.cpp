/*
 * Checks the directory that holds a door's monitor sockets and the MonitorServer that shows the
 * door's screen over them. The directory tests cover what is made, chosen and accepted by mode,
 * owner and parent. In the server tests, Console output goes through ViewFanout to a local
 * VtScreen and to connected sockets, while the helper serve plays the door's wait: collect
 * descriptors, poll, then afterWait. Client and server share one thread, so no connection is
 * accepted or read by the server until serve runs. Comparing a VtScreen fed with the received
 * bytes against the console shows whether a monitor has the right picture.
 */
#include "platform/monitor/posix_monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/memory_log.h"
#include "support/vt_screen.h"

namespace zeltar {
namespace {

using testing::VtScreen;

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/zeltar-monitor-test-XXXXXX";
    // A constructor cannot use the ASSERT macros, which return from the function, so failure is
    // thrown.
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    root = name;
  }
  ~Scratch() { std::filesystem::remove_all(root); }
  std::string root;
};

mode_t modeOf(const std::string& path) {
  // lstat looks at a link itself, so S_ISLNK can be tested on the result. If it fails, the zeroed
  // struct gives mode 0.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// A successful call gives the caller a descriptor to close; a failed connection closes its own and
// gives -1.
int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = addressOf(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(MonitorDirectory, OnlyADirectoryOfOursThatNobodyElseMayEnter) {
  Scratch s;
  const std::string made = s.root + "/made";
  EXPECT_EQ(prepareMonitorDirectory(made), "");
  EXPECT_EQ(modeOf(made) & 07777, 0700u);
  EXPECT_EQ(prepareMonitorDirectory(made), "") << "an existing one of ours";

  const std::string open = s.root + "/open";
  mkdir(open.c_str(), 0755);
  // mkdir's mode is cut by the umask, so chmod sets the exact bits the case is about.
  chmod(open.c_str(), 0755);
  const std::string group = s.root + "/group";
  mkdir(group.c_str(), 0700);
  // 0710 here and 0705 below each open the directory to just one class, the group or the others,
  // so both have to be checked by themselves.
  chmod(group.c_str(), 0710);
  const std::string others = s.root + "/others";
  mkdir(others.c_str(), 0700);
  chmod(others.c_str(), 0705);
  const std::string theirs = s.root + "/theirs";
  mkdir(theirs.c_str(), 0700);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const std::string link = s.root + "/link";
  // The link leads to a directory that passes by itself, so it is refused for being a link.
  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  const std::string file = s.root + "/file";
  std::ofstream(file) << "x";
  const std::pair<std::string, std::string> refused[] = {
      {open, open + " may be entered by other users (mode 0700 needed)"},
      {group, group + " may be entered by other users (mode 0700 needed)"},
      {others, others + " may be entered by other users (mode 0700 needed)"},
      {theirs, theirs + " belongs to another user"},
      {link, link + " is not a directory"},
      {file, file + " is not a directory"},
      {s.root + "/no/such", "cannot make " + s.root + "/no/such: No such file or directory"},
  };
  for (const auto& [dir, why] : refused) EXPECT_EQ(prepareMonitorDirectory(dir), why);
  // A refused directory keeps its mode: it is reported, not repaired.
  EXPECT_EQ(modeOf(open) & 07777, 0755u) << "left as it was";
}

TEST(MonitorDirectory, TheDefaultIsChosenFromTheSwitchTheEnvironmentAndRunZeltar) {
  using Kind = MonitorPlace::Kind;
  struct Row {
    std::optional<std::string> named;
    const char* runtime;
    bool board;
    MonitorPlace chosen;
  };
  // The rows run down the order of preference: a named directory first, then the runtime directory
  // if its path is absolute, then /run/zeltar if the board flag is set, and last /tmp with the
  // user number. "relative" and "" count as no runtime directory.
  const Row rows[] = {
      {"/srv/screens", "/run/user/1000", true, {"/srv/screens", Kind::Named}},
      {std::nullopt, "/run/user/1000", true, {"/run/user/1000/zeltar", Kind::Runtime}},
      {std::nullopt, "relative", true, {"/run/zeltar", Kind::Board}},
      {std::nullopt, nullptr, true, {"/run/zeltar", Kind::Board}},
      {std::nullopt, nullptr, false, {"/tmp/zeltar-0", Kind::Temp}},
      {std::nullopt, "", false, {"/tmp/zeltar-0", Kind::Temp}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(chooseMonitorPlace(r.named, r.runtime, r.board, 0), r.chosen) << r.chosen.dir;
  }
  EXPECT_EQ(chooseMonitorPlace(std::nullopt, nullptr, false, 1234).dir, "/tmp/zeltar-1234");
}

// What zeltar --watch, run by root, trusts: a directory only root or its owner could have made.
TEST(MonitorDirectory, TheWatchTrustsOnlyADirectoryNobodyElseCouldHavePutThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make directories of other users";
  using Kind = MonitorPlace::Kind;
  Scratch s;
  auto dir = [&s](const std::string& name, mode_t mode, uid_t uid) {
    const std::string path = s.root + "/" + name;
    mkdir(path.c_str(), 0700);
    chmod(path.c_str(), mode);
    EXPECT_EQ(chown(path.c_str(), uid, uid), 0);
    return path;
  };
  // The scratch folder stands for /run: root's, closed to others. "shared" stands for /tmp.
  const std::string root = dir("root", 0700, 0);
  const std::string bbs = dir("bbs", 0700, 65534);
  const std::string shared = dir("shared", 01777, 0);
  // The owner 65534 is neither root nor the user 0 who watches, and the parent has mode 01777, so
  // the directory could have been placed there by another user.
  const std::string planted = dir("shared/planted", 0700, 65534);
  const std::string theirs = dir("shared/zeltar-0", 0700, 65534);
  // For Kind::Temp the number in the name has to match the owner: zeltar-65534 belongs to user
  // 65534 and passes, while zeltar-0 above has the same owner and is refused.
  const std::string mine = dir("shared/zeltar-65534", 0700, 65534);
  const std::string grouped = dir("grouped", 0710, 0);
  const std::string others = dir("others", 0701, 0);
  const std::string writable = dir("writable", 0777, 65534);
  const std::string under = dir("writable/screens", 0700, 65534);
  const std::string link = s.root + "/link";
  ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
  struct Row {
    MonitorPlace place;
    std::string why;
  };
  const Row rows[] = {
      {{root, Kind::Named}, ""},
      {{bbs, Kind::Named}, ""},  // /run/zeltar given to the BBS's user
      {{bbs, Kind::Board}, ""},
      {{shared + "/planted", Kind::Named},
       planted + " belongs to user 65534, and " + shared +
           " may be written by users other than root and user 0, so anyone could have made " +
           planted},
      {{theirs, Kind::Temp}, theirs + " belongs to user 65534, not to the user it is named after"},
      {{mine, Kind::Temp}, ""},
      {{grouped, Kind::Named}, grouped + " may be entered by other users (mode 0700 needed)"},
      {{others, Kind::Named}, others + " may be entered by other users (mode 0700 needed)"},
      {{under, Kind::Named},
       under + " belongs to user 65534, and " + writable +
           " may be written by users other than root and user 0, so anyone could have made " +
           under},
      {{link, Kind::Named}, link + " is a symlink, not a directory"},
      {{s.root + "/none", Kind::Named},
       "cannot look at " + s.root + "/none: No such file or directory"},
  };
  for (const Row& r : rows) {
    uid_t owner = 12345;
    EXPECT_EQ(watchedDirectoryProblem(r.place, 0, owner), r.why) << r.place.dir;
  }
  uid_t owner = 0;
  EXPECT_EQ(watchedDirectoryProblem({bbs, Kind::Named}, 0, owner), "");
  EXPECT_EQ(owner, 65534u) << "the owner whose sockets are trusted";
  // The BBS's user watching its own directory.
  EXPECT_EQ(watchedDirectoryProblem({under, Kind::Named}, 65534, owner), "");
}

class MonitorServerTest : public ::testing::Test {
 protected:
  // Output travels from console to views and from there to the local screen; the server takes the
  // same views, which is how monitors are added to the output.
  MonitorServerTest() {
    views.add(local);
    console.setView(&views);
  }
  std::string dir() const { return scratch.root + "/screens"; }
  std::string path() const { return dir() + "/1"; }
  // One wait of the door's, as its waiter runs it.
  void serve(int ms = 20) {
    std::vector<pollfd> fds;
    // The descriptors are collected anew for each wait because connections come and go. afterWait
    // is called only when poll reports something, so a deadline passing is not seen through this
    // helper.
    server.addWatches(fds);
    if (poll(fds.data(), fds.size(), ms) > 0) server.afterWait(fds, console);
  }
  // What a monitor has been sent, read until nothing more comes.
  static std::string drain(int fd) {
    std::string got;
    char buf[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // 50 ms of quiet, an end of the connection and an error all end the loop, so an empty result
      // alone does not tell a closed connection from a silent one.
      if (poll(&p, 1, 50) <= 0) return got;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  int watcher() {
    const int fd = connectTo(path());
    EXPECT_GE(fd, 0);
    send(fd, monitor::kWatchRequest.data(), monitor::kWatchRequest.size(), 0);
    serve();
    // A second round, without waiting, lets the server go on with a connection it met only in the
    // first.
    serve(0);
    return fd;
  }

  Scratch scratch;
  VtScreen localScreen;
  AnsiView local{localScreen};
  ViewFanout views;
  Console console;
  // Declared last, the server is destroyed first, while the views and the scratch directory still
  // exist.
  MonitorServer server{views};
};

TEST_F(MonitorServerTest, PublishesAWatcherTheScreenAndTakesItsKeys) {
  // This text is on the console before the server opens, so a watcher can have it only from a full
  // drawing and not from later output.
  console.print("before anyone watched", true);
  console.present();
  ASSERT_EQ(server.open(dir(), "1"), "");
  EXPECT_EQ(modeOf(path()) & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(modeOf(path())));
  const int fd = watcher();
  EXPECT_EQ(server.watching(), 1u);
  VtScreen seen;
  seen.write(drain(fd));
  EXPECT_EQ(seen.differencesFrom(console), "");
  console.print("a new line", true);
  console.present();
  seen.write(drain(fd));
  EXPECT_EQ(seen.differencesFrom(console), "");

  // Alt-D in each of its shift states is dropped: the door's shell would be the caller's.
  const std::string keys =
      monitor::encodeKey({std::string("\0\x20", 2), kShiftAlt}) +
      monitor::encodeKey({std::string("\0\x41", 2), 0}) +
      monitor::encodeKey({std::string("\0\x20", 2), kShiftAlt | kShiftEither}) +
      monitor::encodeKey({std::string("\0\x20", 2), kShiftAlt | kShiftCapsLock}) +
      monitor::encodeKey({"y", 0});
  send(fd, keys.data(), keys.size(), 0);
  serve();
  // Five keys were sent and two come out, in order; the three sent as 0x20 with different shift
  // flags are gone. The explicit length 2 keeps the leading NUL byte in the string.
  EXPECT_EQ(server.readKey(), (KeyPress{std::string("\0\x41", 2), 0}));
  EXPECT_EQ(server.readKey(), (KeyPress{"y", 0}));
  EXPECT_EQ(server.readKey(), std::nullopt);

  // Something that is not a key ends that monitor only.
  send(fd, "\x07zz", 3, 0);
  serve();
  EXPECT_EQ(server.watching(), 0u);
  EXPECT_EQ(drain(fd), "");
  close(fd);
  server.close();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
}

// A monitor on a terminal without background-colour erase asks for "watch plain" and is sent
// no erase to a colour; the other is.
TEST_F(MonitorServerTest, APlainWatcherIsSentItsBlanksNotErases) {
  console.setColor(14, 1);
  console.clearScreen();
  console.print("on blue", true);
  console.present();
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int usual = watcher();
  const int plain = connectTo(path());
  send(plain, monitor::kWatchPlainRequest.data(), monitor::kWatchPlainRequest.size(), 0);
  serve();
  serve(0);
  EXPECT_EQ(server.watching(), 2u);
  // The take-over sequence has an erase of its own, made after the colours are reset, so the
  // searches below start behind it.
  const std::string take = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
  const std::string toUsual = drain(usual);
  const std::string toPlain = drain(plain);
  EXPECT_NE(toUsual.find("\x1b[2J", take.size()), std::string::npos);
  ASSERT_TRUE(toPlain.starts_with(take));
  // "X" alone stands for the erase-characters command, and it can be searched for like this
  // because the text on the screen holds no X.
  for (const char* erase : {"\x1b[K", "\x1b[2K", "\x1b[2J", "X"}) {
    EXPECT_EQ(toPlain.find(erase, take.size()), std::string::npos) << erase;
  }
  VtScreen seen;
  // This screen fills erased cells without colour, so the picture matches only if the blue blanks
  // were sent as characters.
  seen.setColourErase(false);
  seen.write(toPlain);
  EXPECT_EQ(seen.differencesFrom(console), "");
  close(usual);
  close(plain);
}

// At most kMaxMonitors connections at once: one more is closed at once, and one that never
// asks for anything is closed when its request is overdue, by a deadline the door's wait
// sleeps until (nothing is due while nobody waits to ask).
TEST(MonitorServerLimits, ACapOnMonitorsAndADeadlineForTheRequest) {
  Scratch scratch;
  VtScreen localScreen;
  AnsiView local{localScreen};
  ViewFanout views;
  views.add(local);
  Console console;
  console.setView(&views);
  MonitorServer server(views, 300);
  const std::string dir = scratch.root + "/screens";
  ASSERT_EQ(server.open(dir, "1"), "");
  auto serve = [&](int ms) {
    std::vector<pollfd> fds;
    server.addWatches(fds);
    poll(fds.data(), fds.size(), ms);
    // Unlike the fixture's helper, this one calls afterWait after a timeout too, since an overdue
    // request shows up with no descriptor ready.
    server.afterWait(fds, console);
  };
  auto closedByTheDoor = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // recv giving 0 is the end of the stream, which is how the door's close looks from here.
    return poll(&p, 1, 0) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  };
  EXPECT_EQ(server.msToNext(), std::nullopt) << "nothing due while nobody connects";
  std::vector<int> watching;
  // The loop fills all places but one; the silent connection then takes the last, so the next is
  // over the cap.
  for (std::size_t i = 0; i + 1 < MonitorServer::kMaxMonitors; ++i) {
    watching.push_back(connectTo(dir + "/1"));
    send(watching.back(), "watch\n", 6, 0);
    serve(20);
  }
  EXPECT_EQ(server.watching(), MonitorServer::kMaxMonitors - 1);
  EXPECT_EQ(server.msToNext(), std::nullopt) << "watchers are due nothing";
  const int silent = connectTo(dir + "/1");
  serve(20);
  const std::optional<int> due = server.msToNext();
  ASSERT_TRUE(due.has_value());
  EXPECT_GT(*due, 0);
  EXPECT_LE(*due, 300);
  const int ninth = connectTo(dir + "/1");
  serve(20);
  EXPECT_TRUE(closedByTheDoor(ninth)) << "a ninth connection is closed at once";
  EXPECT_FALSE(closedByTheDoor(silent));
  // The wait sleeps until the deadline, and the silent one goes.
  for (int i = 0; i < 20 && !closedByTheDoor(silent); ++i) {
    const std::optional<int> left = server.msToNext();
    ASSERT_TRUE(left.has_value());
    // One millisecond is added so that the wait ends past the deadline and not right on it.
    serve(*left + 1);
  }
  EXPECT_TRUE(closedByTheDoor(silent));
  EXPECT_EQ(server.msToNext(), std::nullopt);
  EXPECT_EQ(server.watching(), MonitorServer::kMaxMonitors - 1) << "the watchers stay";
  // Its place is free again.
  const int another = connectTo(dir + "/1");
  send(another, "watch\n", 6, 0);
  serve(20);
  EXPECT_EQ(server.watching(), MonitorServer::kMaxMonitors);
  for (int fd : watching) close(fd);
  for (int fd : {silent, ninth, another}) close(fd);
}

// A monitor that sends keys while the door takes none: the queue stops at its bound, and the
// keys that made it come out in order.
TEST_F(MonitorServerTest, KeysSentWhileTheDoorTakesNoneAreKeptOnlyUpToTheBound) {
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int fd = watcher();
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += monitor::encodeKey({"k", 0});
  std::string_view left(flood);
  while (!left.empty()) {
    // The client shares the thread with the server, so a blocking send on a full buffer would wait
    // for a reader that never runs. Short sends are normal here, and the rest is tried again after
    // serve.
    const ssize_t n = send(fd, left.data(), left.size(), MSG_DONTWAIT);
    if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
    serve(0);
  }
  for (int i = 0; i < 10; ++i) serve(5);
  std::size_t keys = 0;
  while (server.readKey()) ++keys;
  // Each "k" takes 3 bytes, so 100000 keys make 300000 bytes, and what is kept is the number of
  // whole 3-byte keys that fit in kMaxQueuedKeyBytes.
  EXPECT_EQ(keys, MonitorServer::kMaxQueuedKeyBytes / 3);
  EXPECT_EQ(server.watching(), 1u) << "the monitor stays";
  send(fd, monitor::encodeKey({"z", 0}).data(), 3, 0);
  serve();
  EXPECT_EQ(server.readKey(), (KeyPress{"z", 0})) << "room again once the door took them";
  close(fd);
}

TEST_F(MonitorServerTest, AListRequestIsAnsweredWithOneLine) {
  server.info = [] { return monitor::NodeInfo{"1", "JOHN SMITH", " 12", 42}; };
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int fd = connectTo(path());
  send(fd, monitor::kListRequest.data(), monitor::kListRequest.size(), 0);
  serve();
  // The fields are separated by tabs and not trimmed: " 12" keeps its blank.
  EXPECT_EQ(drain(fd), "1\tJOHN SMITH\t 12\t42\n");
  close(fd);
  const int odd = connectTo(path());
  send(odd, "hello there, door\n", 18, 0);
  serve();
  EXPECT_EQ(drain(odd), "");
  close(odd);
  EXPECT_EQ(server.watching(), 0u);
}

// A monitor that reads nothing while the door writes on: the door is never held up, what it
// keeps for the monitor stays one frame at most, and the monitor is redrawn as the model is
// once it reads again.
TEST_F(MonitorServerTest, AMonitorThatStopsReadingIsLeftBehindAndRedrawnWhole) {
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int fd = watcher();
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  for (int i = 0; i < 3000; ++i) {
    console.setColor(i % 16, i % 8);
    console.print("frame " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 70), '#'),
                  true);
    console.present();  // would block here if the door waited for the monitor
    serve(0);
  }
  EXPECT_EQ(localScreen.differencesFrom(console), "");
  VtScreen seen;
  std::string all;
  // Each round reads what has come and then serves, so the server can send the rest. The count of
  // 200 keeps a monitor that does not catch up from hanging the test.
  for (int i = 0; i < 200 && !seen.differencesFrom(console).empty(); ++i) {
    const std::string got = drain(fd);
    seen.write(got);
    all += got;
    serve(5);
  }
  EXPECT_EQ(seen.differencesFrom(console), "");
  // The first clear belongs to the take-over when the watcher joined; one more proves that it fell
  // out of the frame stream and was drawn afresh.
  std::size_t takeOvers = 0;
  for (std::size_t at = all.find("\x1b[2J"); at != std::string::npos;
       at = all.find("\x1b[2J", at + 1)) {
    ++takeOvers;
  }
  EXPECT_GE(takeOvers, 2u) << "never left behind: drawn once, never redrawn";
  // front() is evaluated only when the check fails, so an empty list does no harm.
  EXPECT_TRUE(seen.errors().empty()) << seen.errors().front();
  close(fd);
}

// The monitor left behind is named in the log, with the frames it missed, once it has caught up.
TEST_F(MonitorServerTest, AMonitorThatCatchesUpIsLoggedByItsNumber) {
  testing::MemoryLog log;
  server.log = &log;
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int first = watcher();
  const int fd = watcher();
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  VtScreen seenFirst;
  for (int i = 0; i < 3000; ++i) {
    console.setColor(i % 16, i % 8);
    console.print("frame " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 70), '#'),
                  true);
    console.present();
    serve(0);
    // The first keeps up: it reads what has come, without waiting.
    char buf[65536];
    for (ssize_t n; (n = recv(first, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      seenFirst.write(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }
  // Monitor 2 is far behind by now and still nothing is logged: the line waits until the number of
  // missed frames is known.
  EXPECT_TRUE(log.events.empty());
  VtScreen seen;
  for (int i = 0; i < 200 && !seen.differencesFrom(console).empty(); ++i) {
    seen.write(drain(fd));
    serve(5);
  }
  ASSERT_EQ(seen.differencesFrom(console), "");
  ASSERT_EQ(log.texts().size(), 1u);
  const std::string said = log.texts().front();
  EXPECT_TRUE(said.starts_with("monitor 2 could not keep up: ")) << said;
  EXPECT_TRUE(said.ends_with(" frames dropped, then the screen drawn whole")) << said;
  close(first);
  close(fd);
}

TEST_F(MonitorServerTest, AStaleSocketIsReplacedAndALiveOneOrAnythingElseIsLeftAlone) {
  ASSERT_EQ(prepareMonitorDirectory(dir()), "");
  {  // a socket a killed door left: bound, never removed
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = addressOf(path());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Nobody listens on the name now, so a connection to it is refused; that sets it apart from
    // the live door's socket below.
    close(fd);
  }
  ASSERT_EQ(server.open(dir(), "1"), "");
  const int fd = watcher();
  EXPECT_EQ(server.watching(), 1u);
  close(fd);

  MonitorServer second(views);
  EXPECT_EQ(second.open(dir(), "1"), "another door is running as " + path());
  // Closing a server whose open was refused must not remove the name, which belongs to the first
  // server.
  second.close();
  EXPECT_TRUE(S_ISSOCK(modeOf(path()))) << "the live door's socket kept";

  const std::string target = scratch.root + "/target";
  std::ofstream(target) << "keep";
  const std::string link = dir() + "/2";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(second.open(dir(), "2"), link + " is there and is not a socket: left alone");
  EXPECT_TRUE(S_ISLNK(modeOf(link)));
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(second.isOpen());
  // With 120 digits the path exceeds sun_path, which holds 108 bytes on Linux.
  EXPECT_EQ(second.open(dir(), std::string(120, '9')),
            dir() + "/" + std::string(120, '9') + " is too long for a socket's name");
}

}  // namespace
}  // namespace zeltar
