#include "platform/monitor/posix_watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/common/cp437.h"
#include "platform/monitor/monitor_protocol.h"
#include "platform/monitor/posix_monitor.h"
#include "platform/monitor/view_bytes_filter.h"
#include "platform/os/posix_signals.h"
#include "platform/os/posix_wait.h"
#include "platform/screen/ansi_view.h"
#include "platform/terminal/posix_terminal.h"

namespace zeltar {

namespace {

constexpr int kStatusFailed = 1;

void say(const std::string& text) {
  std::fprintf(stderr, "zeltar: %s\n", text.c_str());
}

// A drop file's name as the sysop's terminal may show it: glyphs only, never a control.
std::string shown(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += cp437Glyph(static_cast<std::uint8_t>(c));
  return out;
}

// Connects to the node's socket; -1 with why on failure. The socket and the door listening on
// it must both be the directory's owner's, so that nobody else's program can pose as the door.
int connectTo(const std::string& path, uid_t owner, std::string& why) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    why = path + " is too long for a socket's name";
    return -1;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    why = errno == ENOENT ? "no door is running as " + path
                          : "cannot look at " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != owner) {
    why = path +
          (S_ISSOCK(st.st_mode) ? " belongs to user " + std::to_string(st.st_uid)
                                : " is not a socket") +
          ", not to user " + std::to_string(owner) + " whose directory it is in: left alone";
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    why = err == ECONNREFUSED || err == ENOENT ? "no door is running as " + path
                                               : "cannot reach " + path + ": " + std::strerror(err);
    return -1;
  }
  const std::optional<uid_t> door = peerUid(fd);
  if (!door || *door != owner) {
    ::close(fd);
    why = path + " is served by " +
          (door ? "user " + std::to_string(*door) : std::string("an unknown user")) +
          ", not by user " + std::to_string(owner) + " whose directory it is in: left alone";
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One node's answer to "list", or nullopt when it gives none within a second.
std::optional<monitor::NodeInfo> askNode(const std::string& path, uid_t owner) {
  std::string why;
  const int fd = connectTo(path, owner, why);
  if (fd < 0) {
    if (why.rfind("no door is running", 0) != 0) say(why);
    return std::nullopt;
  }
  std::string line;
  if (sendAll(fd, monitor::kListRequest)) {
    const Deadline end = Deadline::in(1000);
    while (line.find('\n') == std::string::npos && line.size() < 4096) {
      pollfd p{fd, POLLIN, 0};
      if (end.passed() || waitFor({&p, 1}, end, kNoWakePipe).ready <= 0) break;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const std::size_t eol = line.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  return monitor::decodeInfo(std::string_view(line).substr(0, eol));
}

bool isNodeName(const std::string& name) {
  return !name.empty() && name.size() <= 9 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The rows of the terminal the monitor runs in; 0 when it cannot tell.
int terminalRows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

// The door's frames on a terminal taller than the door's screen: its scrolls of the whole
// screen must stay within the door's 25 rows, and a clear of the screen takes the monitor's own
// row with it, to be drawn again.
class FrameFilter {
 public:
  explicit FrameFilter(bool taller) : taller_(taller) {}
  void setTaller(bool taller) { taller_ = taller; }
  // Appends bytes to out as the terminal should get them; true when the monitor's own row was
  // erased.
  bool filter(std::string_view bytes, std::string& out) {
    if (!taller_) {
      // What a sequence cut by the switch had begun goes first, unchanged.
      static constexpr std::string_view kBegun[] = {"", "\x1b", "\x1b[", "\x1b[2"};
      out += kBegun[state_];
      state_ = 0;
      out.append(bytes);
      return false;
    }
    bool erased = false;
    for (char c : bytes) {
      switch (state_) {
        case 0:
          if (c == '\x1b') {
            state_ = 1;
          } else {
            out += c;
          }
          break;
        case 1:
          if (c == '[') {
            state_ = 2;
          } else if (c != '\x1b') {
            (out += '\x1b') += c;
            state_ = 0;
          } else {
            out += '\x1b';
          }
          break;
        case 2:
          if (c == 'r') {
            out += "\x1b[1;25r";
            state_ = 0;
          } else if (c == '2') {
            state_ = 3;
          } else {
            out += "\x1b[";
            if (c != '\x1b') out += c;
            state_ = c == '\x1b' ? 1 : 0;
          }
          break;
        default:
          out += "\x1b[2";
          if (c != '\x1b') out += c;
          erased = erased || c == 'J';
          state_ = c == '\x1b' ? 1 : 0;
          break;
      }
    }
    return erased;
  }

 private:
  bool taller_;
  int state_ = 0;
};

class Watch {
 public:
  Watch(int fd, std::string node, int escTimeoutMs)
      : fd_(fd), node_(std::move(node)), escTimeoutMs_(escTimeoutMs) {}
  int run();

 private:
  void ownRow(const std::string& text);
  bool writeOut(std::string_view bytes);
  void key(const KeyPress& key);

  int fd_;
  std::string node_;
  int escTimeoutMs_;
  int rows_ = 0;
  std::string toTerminal_;  // frames the terminal has not taken yet
  std::string toDoor_;      // keys the socket has not taken yet
  std::string rowText_;
  PosixTerminal* terminal_ = nullptr;
  bool detached_ = false;
};

void Watch::ownRow(const std::string& text) {
  rowText_ = text;
  if (rows_ <= kScreenRows) return;
  // Saved and restored around it, so that the door's frames go on from where they were.
  std::string out =
      "\x1b"
      "7\x1b[" +
      std::to_string(rows_) + ";1H\x1b[0m\x1b[7m" + text +
      "\x1b[0m\x1b[K\x1b"
      "8";
  toTerminal_ += out;
}

void Watch::key(const KeyPress& k) {
  if (k.chars.size() == 1 && k.chars[0] == kDetachKey) {
    detached_ = true;
    return;
  }
  const bool altD = k.chars.size() == 2 && k.chars[0] == '\0' &&
                    static_cast<std::uint8_t>(k.chars[1]) == kScanD && (k.shift & kShiftAlt) != 0;
  if (altD) {
    ownRow(" Node " + node_ + ": the shell is this terminal's own. Ctrl-] detaches. ");
    return;
  }
  // A door that takes no keys for long gets no more than this; the rest are dropped.
  if (toDoor_.size() < 64 * 1024) toDoor_ += monitor::encodeKey(k);
}

int Watch::run() {
  rows_ = terminalRows();
  PosixSignals signals;
  PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO, escTimeoutMs_);
  terminal_ = &terminal;
  PosixTerminal::setHandBack(AnsiView::handBack());
  ViewBytesFilter onlyTheViews;
  FrameFilter filter(rows_ > kScreenRows);
  toTerminal_ = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
  ownRow(" Watching node " + node_ + ". Ctrl-] detaches. ");
  bool gone = false;
  bool any = false;
  while (!detached_ && !gone) {
    if (signals.terminateRequested() || signals.hangupRequested()) break;
    // A terminal resized meanwhile: the monitor's own row follows its bottom (looked at on each
    // wake, as the door's frames come often enough).
    if (const int rows = terminalRows(); rows != rows_) {
      rows_ = rows;
      filter.setTaller(rows_ > kScreenRows);
      ownRow(rowText_);
    }
    if (signals.takeContinued() || PosixTerminal::takeStopped()) terminal.reenterRaw();
    std::vector<pollfd> fds;
    // Nothing more is read from the door while the terminal is behind: the door drops frames
    // for a monitor that does not read, and redraws it once it does.
    fds.push_back(
        {fd_,
         static_cast<short>((toTerminal_.empty() ? POLLIN : 0) | (toDoor_.empty() ? 0 : POLLOUT)),
         0});
    fds.push_back({terminal.inputFd(), POLLIN, 0});
    fds.push_back({toTerminal_.empty() ? -1 : terminal.outputFd(), POLLOUT, 0});
    const int timeout = terminal.waitTimeoutMs(-1);
    const Waited waited =
        waitFor(fds, timeout < 0 ? Deadline::never() : Deadline::in(timeout), signals.wakeFd());
    if (waited.error != 0) break;
    if (waited.woken) signals.drainWake();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buf[8192];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        any = true;
        std::string fromDoor;
        onlyTheViews.filter(std::string_view(buf, static_cast<std::size_t>(n)), fromDoor);
        if (filter.filter(fromDoor, toTerminal_)) {
          ownRow(rowText_);
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        gone = true;
      }
    }
    while (std::optional<KeyPress> k = terminal.readKey()) key(*k);
    if (!toDoor_.empty()) {
      const ssize_t n = ::send(fd_, toDoor_.data(), toDoor_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) toDoor_.erase(0, static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) gone = true;
    }
    if (!toTerminal_.empty() && terminal.outputFd() >= 0) {
      const ssize_t n = ::write(terminal.outputFd(), toTerminal_.data(), toTerminal_.size());
      if (n > 0) toTerminal_.erase(0, static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    if (terminal.ended()) break;
  }
  // What the door sent last is left on the screen.
  std::string_view rest(toTerminal_);
  while (!rest.empty() && terminal.outputFd() >= 0) {
    const ssize_t n = ::write(terminal.outputFd(), rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{terminal.outputFd(), POLLOUT, 0};
      if (waitFor({&p, 1}, Deadline::in(1000), kNoWakePipe).ready <= 0) break;
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  // The monitor's own row goes; the door's screen stays above the shell's next line.
  std::string back;
  if (rows_ > kScreenRows) back = "\x1b[0m\x1b[" + std::to_string(rows_) + ";1H\x1b[2K";
  back += AnsiView::handBack();
  [[maybe_unused]] const ssize_t w = ::write(terminal.outputFd(), back.data(), back.size());
  terminal.detach();
  ::close(fd_);
  if (detached_) {
    say("detached from node " + node_ + "; the door goes on");
    return 0;
  }
  if (gone && !any) {
    say("node " + node_ + " did not let this monitor in");
    return kStatusFailed;
  }
  if (gone) {
    say("node " + node_ + ": the door has ended");
    return 0;
  }
  return 0;
}

std::string sinceText(std::int64_t since) {
  const std::time_t t = static_cast<std::time_t>(since);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%H:%M", &local);
  return buf;
}

int watchOne(const std::string& dir, uid_t owner, const std::string& node, int escTimeoutMs) {
  std::string why;
  const int fd = connectTo(dir + "/" + node, owner, why);
  if (fd < 0) {
    say(why);
    return kStatusFailed;
  }
  const bool colour = AnsiView::erasesInColour(std::getenv("TERM"));
  if (!sendAll(fd, colour ? monitor::kWatchRequest : monitor::kWatchPlainRequest)) {
    ::close(fd);
    say("node " + node + " did not let this monitor in");
    return kStatusFailed;
  }
  return Watch(fd, node, escTimeoutMs).run();
}

// Where the watch looked, and where doors of other users publish: a watch by root finds only
// root's own doors in its default directory.
void sayWhereToLook(const MonitorPlace& place) {
  if (place.kind == MonitorPlace::Kind::Named) {
    say("looked in " + place.dir +
        " only, as --monitor-dir says: the doors must be given the same "
        "--monitor-dir");
    return;
  }
  // The reason follows the choice monitorPlace made.
  std::string why = "XDG_RUNTIME_DIR is set";
  if (place.kind == MonitorPlace::Kind::Board) {
    why = std::string("XDG_RUNTIME_DIR is not set; ") + kBoardMonitorDirectory +
          " is this user's to write to";
  } else if (place.kind == MonitorPlace::Kind::Temp) {
    struct stat st {};
    const bool board = ::lstat(kBoardMonitorDirectory, &st) == 0;
    why = std::string("XDG_RUNTIME_DIR is not set; ") + kBoardMonitorDirectory +
          (board ? " is not this user's to write to" : " is not there");
  }
  say("looked in " + place.dir + " only, this user's default (" + why + ")");
  say("doors run by another user publish in that user's own default directory (/tmp/zeltar-UID, "
      "or $XDG_RUNTIME_DIR/zeltar): give the doors --monitor-dir " +
      std::string(kBoardMonitorDirectory) +
      " (a directory root makes and gives to the BBS's user, mode 0700) and watch with the same "
      "--monitor-dir, or watch as the doors' user (sudo -u USER zeltar --watch)");
}

}  // namespace

int watchNodes(const MonitorPlace& place, const std::optional<int>& node, int escTimeoutMs) {
  const std::string& dir = place.dir;
  uid_t owner = 0;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (node) {
      say("no door is running as " + dir + "/" + std::to_string(*node));
    } else {
      say("no node is running in " + dir + ": there is no such directory");
    }
    sayWhereToLook(place);
    return kStatusFailed;
  }
  if (std::string why = watchedDirectoryProblem(place, ::geteuid(), owner); !why.empty()) {
    say(why + ": nothing there is watched");
    return kStatusFailed;
  }
  if (node) return watchOne(dir, owner, std::to_string(*node), escTimeoutMs);
  std::vector<monitor::NodeInfo> running;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      const std::string path = dir + "/" + name;
      if (!isNodeName(name) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      if (std::optional<monitor::NodeInfo> info = askNode(path, owner)) running.push_back(*info);
    }
    ::closedir(d);
  }
  if (running.empty()) {
    say("no node is running in " + dir);
    sayWhereToLook(place);
    return kStatusFailed;
  }
  std::sort(running.begin(), running.end(), [](const auto& a, const auto& b) {
    return a.node.size() != b.node.size() ? a.node.size() < b.node.size() : a.node < b.node;
  });
  std::printf("Node  Player                          Minutes left  Since\n");
  for (const monitor::NodeInfo& n : running) {
    std::string player = shown(n.player);
    std::printf("%-5s %-31s %12s  %s\n", n.node.c_str(), player.c_str(), n.minutesLeft.c_str(),
                sinceText(n.since).c_str());
  }
  std::fflush(stdout);
  if (running.size() == 1) return watchOne(dir, owner, running.front().node, escTimeoutMs);
  std::printf("Which node? ");
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return kStatusFailed;
  answer.erase(std::remove(answer.begin(), answer.end(), ' '), answer.end());
  const bool known = std::any_of(running.begin(), running.end(),
                                 [&answer](const auto& n) { return n.node == answer; });
  if (!known) {
    say("no node " + answer + " is running");
    return kStatusFailed;
  }
  return watchOne(dir, owner, answer, escTimeoutMs);
}

}  // namespace zeltar
