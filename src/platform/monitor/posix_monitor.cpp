/*
 * Finds and checks the directory that holds a door's socket, then serves the sysop's screen over
 * that socket to several monitors. The door's loop calls addWatches, waits on the descriptors for
 * no longer than msToNext says, then calls afterWait, which accepts connections, flushes sockets
 * and reads requests and keys. A watch request gives its connection an AnsiView that writes
 * through a SocketSink and joins the shared fan-out, so drawing reaches it from there. Keys go the
 * other way, from the monitors into one bounded queue that readKey empties. A dropped monitor is
 * first marked dead and is erased at the end of afterWait.
 */
#include "platform/monitor/posix_monitor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zeltar {

namespace {

std::string errorText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// The steady clock keeps the due times right when the wall clock is set; the values mean nothing
// outside this process.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a key costs in the queue's budget: its length, its shift state and its characters, so 3 for
// a one-character key and 4 for a two-character one. It must equal what decodeKeys takes from room
// for the same key, or queuedKeyBytes_ drifts.
std::size_t wireSize(const KeyPress& key) {
  return 2 + key.chars.size();
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  // Equality is refused too, because the closing NUL needs a place: with the 108 bytes Linux gives
  // sun_path, the longest path is 107 characters.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a door still listens on the socket at path.
bool somebodyListens(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The file of a killed door is still there but refuses the connection. A live door sees this
  // probe as a monitor that hangs up without a request, and drops it.
  const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return live;
}

}  // namespace

MonitorPlace chooseMonitorPlace(const std::optional<std::string>& named, const char* runtimeDir,
                                bool boardUsable, uid_t uid) {
  // A name that is given wins even when it is empty; prepareMonitorDirectory then refuses the
  // empty path.
  if (named) return {*named, MonitorPlace::Kind::Named};
  if (runtimeDir != nullptr && runtimeDir[0] == '/') {
    return {std::string(runtimeDir) + "/zeltar", MonitorPlace::Kind::Runtime};
  }
  if (boardUsable) return {kBoardMonitorDirectory, MonitorPlace::Kind::Board};
  return {"/tmp/zeltar-" + std::to_string(uid), MonitorPlace::Kind::Temp};
}

MonitorPlace monitorPlace(const std::optional<std::string>& named) {
  struct stat st {};
  const bool board = ::lstat(kBoardMonitorDirectory, &st) == 0 && S_ISDIR(st.st_mode) &&
                     ::access(kBoardMonitorDirectory, W_OK | X_OK) == 0;
  return chooseMonitorPlace(named, std::getenv("XDG_RUNTIME_DIR"), board, ::geteuid());
}

std::string defaultMonitorDirectory() {
  return monitorPlace(std::nullopt).dir;
}

namespace {

std::string userText(uid_t uid) {
  return "user " + std::to_string(uid);
}

// Why the directories above dir do not show that only root or the watcher put dir there.
std::string placementProblem(const std::string& dir, uid_t watcher) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // True only while the directory directly above dir is looked at. There the sticky bit is no
  // excuse: in /tmp/x, anyone could have made x. For /tmp/x/y the parent /tmp/x must be closed to
  // other writers, and /tmp above it may then be sticky.
  bool parent = true;
  for (;;) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return dir + " is not an absolute path";
    path = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    // lstat is asked about one level at a time, so a symlink at any level above dir is seen as
    // such and fails the directory test below.
    if (::lstat(path.c_str(), &st) != 0) return errorText("cannot look at " + path, errno);
    const bool theirs = st.st_uid == 0 || st.st_uid == watcher;
    // Nobody can move another's entry out of a sticky directory; but anyone can make one.
    const bool closed = (st.st_mode & 022) == 0 || (!parent && (st.st_mode & S_ISVTX) != 0);
    if (!S_ISDIR(st.st_mode) || !theirs || !closed) {
      return path +
             (S_ISDIR(st.st_mode)
                  ? " may be written by users other than root and " + userText(watcher)
                  : " is not a directory") +
             ", so anyone could have made " + dir;
    }
    if (path == "/") return {};
    parent = false;
  }
}

}  // namespace

std::string watchedDirectoryProblem(const MonitorPlace& place, uid_t watcher, uid_t& owner) {
  const std::string& dir = place.dir;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errorText("cannot look at " + dir, errno);
  // Set before the checks, so the caller has it for a refused directory too; it is left untouched
  // when lstat fails.
  owner = st.st_uid;
  if (S_ISLNK(st.st_mode)) return dir + " is a symlink, not a directory";
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if ((st.st_mode & 077) != 0) return dir + " may be entered by other users (mode 0700 needed)";
  if (place.kind == MonitorPlace::Kind::Temp) {
    // Anyone may make zeltar-UID in the shared temp directory: only UID's own is that user's.
    const std::string name = dir.substr(dir.rfind('/') + 1);
    // /tmp/zeltar-1000 owned by 1000 passes and the same name owned by 1001 does not. The
    // watcher's own id plays no part here.
    if (name != "zeltar-" + std::to_string(st.st_uid)) {
      return dir + " belongs to " + userText(st.st_uid) + ", not to the user it is named after";
    }
    return {};
  }
  if (st.st_uid == watcher || st.st_uid == 0) return {};
  if (std::string why = placementProblem(dir, watcher); !why.empty()) {
    return dir + " belongs to " + userText(st.st_uid) + ", and " + why;
  }
  return {};
}

std::string prepareMonitorDirectory(const std::string& dir) {
  if (dir.empty()) return "no directory for the sysop's screen";
  // A directory that exists already is no error here, since the checks below are made on whatever
  // now stands at dir, new or old.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return errorText("cannot make " + dir, errno);
  }
  // Whoever made it, it must be ours alone: another user's directory in /tmp could hand the
  // sysop's screen to them.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errorText("cannot look at " + dir, errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (st.st_uid != ::geteuid()) return dir + " belongs to another user";
  if ((st.st_mode & 077) != 0) return dir + " may be entered by other users (mode 0700 needed)";
  return {};
}

// The kernel fills in these credentials, not the peer, so they can be relied on before a byte is
// read. acceptAll asks about a monitor this way, and the watch client about the door it has
// reached.
std::optional<uid_t> peerUid(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return std::nullopt;
  }
  return cred.uid;
}

bool peerAllowed(uid_t peer) {
  return peer == ::geteuid() || peer == 0;
}

MonitorServer::~MonitorServer() {
  close();
}

std::string MonitorServer::open(const std::string& dir, const std::string& name) {
  // Opening again starts afresh: the old monitors, queued keys and socket file go first, even if
  // the new place is then refused.
  close();
  if (std::string why = prepareMonitorDirectory(dir); !why.empty()) return why;
  const std::string path = dir + "/" + name;
  sockaddr_un addr{};
  if (!fillAddress(path, addr)) return path + " is too long for a socket's name";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // Never followed and never removed unless it is a socket of ours nobody listens on.
    if (!S_ISSOCK(st.st_mode)) return path + " is there and is not a socket: left alone";
    if (st.st_uid != ::geteuid()) return path + " belongs to another user";
    if (somebodyListens(addr)) return "another door is running as " + path;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return errorText("cannot remove the stale " + path, errno);
    }
  } else if (errno != ENOENT) {
    return errorText("cannot look at " + path, errno);
  }
  // The listener must not block, because acceptAll calls accept4 until it reports that no
  // connection is left.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errorText("cannot make a socket", errno);
  // The socket's file gets its mode from the umask at bind: 0600 from the start.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Kept at once, as the calls before the message is built may overwrite errno.
  const int bindErr = errno;
  ::umask(old);
  if (bound != 0) {
    ::close(fd);
    return errorText("cannot bind " + path, bindErr);
  }
  if (::listen(fd, 8) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return errorText("cannot listen on " + path, err);
  }
  // Set only when everything has worked. After a failure listenFd_ stays -1, so close() does not
  // unlink a file this server did not bind.
  listenFd_ = fd;
  path_ = path;
  return {};
}

void MonitorServer::close() {
  for (auto& m : monitors_) drop(*m);
  monitors_.clear();
  keys_.clear();
  queuedKeyBytes_ = 0;
  acceptPaused_ = false;
  // The file is removed only together with an open listener. A second call finds -1 and leaves
  // alone a socket that another door may have bound at path_ since.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
  }
}

// Lets go of the connection but leaves the Monitor in monitors_, because callers are looping over
// that vector or still hold a reference. Keys it has already sent stay queued. A second call does
// nothing harmful: the view is gone and fd is -1, so a descriptor number that has been reused is
// not closed.
void MonitorServer::drop(Monitor& m) {
  if (m.view) {
    // The fan-out must forget the view while it still exists, or the next drawing would reach a
    // destroyed one.
    fanout_.remove(*m.view);
    m.view.reset();
  }
  if (m.fd >= 0) {
    ::close(m.fd);
    acceptPaused_ = false;  // a descriptor for the next one
  }
  m.fd = -1;
  m.dead = true;
}

std::size_t MonitorServer::watching() const {
  return static_cast<std::size_t>(std::count_if(
      monitors_.begin(), monitors_.end(), [](const auto& m) { return m->watching && !m->dead; }));
}

void MonitorServer::addWatches(std::vector<pollfd>& fds) const {
  if (listenFd_ < 0) return;
  if (!acceptPaused_) fds.push_back({listenFd_, POLLIN, 0});
  for (const auto& m : monitors_) {
    if (m->dead) continue;
    // Room to write is asked for only while a monitor is behind: a monitor that does not read
    // wakes nobody.
    const bool behind = m->sink.holding() || (m->view && m->view->redrawDue());
    fds.push_back({m->fd, static_cast<short>(POLLIN | (behind ? POLLOUT : 0)), 0});
  }
}

// Takes the list addWatches added to, with revents filled in by the wait. Entries are matched by
// descriptor, so others in the list that belong to the door itself match nothing here.
void MonitorServer::afterWait(const std::vector<pollfd>& fds, Console& console) {
  if (listenFd_ < 0) return;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == listenFd_) {
      acceptAll(console);
      continue;
    }
    for (auto& m : monitors_) {
      if (m->dead || m->fd != p.fd) continue;
      // The kept rest must leave before the redraw, otherwise new sequences would land in the
      // middle of an old frame. If flush cannot send everything, the redraw waits for the next
      // POLLOUT.
      if ((p.revents & POLLOUT) != 0 && m->sink.flush() && m->view && m->view->redrawDue()) {
        fanout_.resume(*m->view, console);
      }
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) readFrom(*m, console);
      // A sink can fail inside flush or a redraw, where its view is still in use, so it merely
      // notes that and the monitor is dropped here.
      if (m->sink.dead()) drop(*m);
    }
  }
  const std::int64_t now = nowMs();
  for (auto& m : monitors_) {
    if (!m->dead && !m->watching && now >= m->requestDueMs) drop(*m);
  }
  if (acceptPaused_ && now >= acceptRetryMs_) acceptPaused_ = false;
  // The one place besides close() where monitors are destroyed, after the loops above have
  // finished with them.
  std::erase_if(monitors_, [](const auto& m) { return m->dead; });
}

std::optional<int> MonitorServer::msToNext() const {
  std::optional<std::int64_t> due;
  auto sooner = [&due](std::int64_t at) { due = due ? std::min(*due, at) : at; };
  for (const auto& m : monitors_) {
    if (!m->dead && !m->watching) sooner(m->requestDueMs);
  }
  if (listenFd_ >= 0 && acceptPaused_) sooner(acceptRetryMs_);
  if (!due) return std::nullopt;
  // A time already past gives 0, so the wait returns at once. The cap of 60000 keeps the value
  // within an int; a later due time just means one early wake and a new calculation.
  return static_cast<int>(std::clamp<std::int64_t>(*due - nowMs(), 0, 60000));
}

void MonitorServer::acceptAll(Console& console) {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays in the backlog, and the listener readable.
        acceptPaused_ = true;
        acceptRetryMs_ = nowMs() + kAcceptRetryMs;
      }
      return;
    }
    const std::optional<uid_t> uid = peerUid(fd);
    // Monitors dropped earlier in this pass are still in the vector and must not use up places.
    const auto held =
        std::count_if(monitors_.begin(), monitors_.end(), [](const auto& m) { return !m->dead; });
    if (!uid || !peerAllowed(*uid) || static_cast<std::size_t>(held) >= kMaxMonitors) {
      ::close(fd);
      continue;
    }
    // Allocated on its own so that its address holds while the vector grows: the view made later
    // keeps writing to the sink inside it.
    monitors_.push_back(std::make_unique<Monitor>(fd, nowMs() + requestTimeoutMs_));
    readFrom(*monitors_.back(), console);  // its request is often there already
  }
}

// Reads until the socket is empty or the monitor is dropped. Bytes gather in m.in, first as the
// request line and afterwards as keys, and an unfinished piece of either waits there for the next
// read.
void MonitorServer::readFrom(Monitor& m, Console& console) {
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(m.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      drop(m);  // gone: the first read of 0 is the hang-up
      return;
    }
    m.in.append(buf, static_cast<std::size_t>(n));
    if (!m.watching) {
      const std::size_t end = m.in.find('\n');
      if (end == std::string::npos) {
        // Checked after the append: 16 bytes without a line end may still wait for more, 17 may
        // not.
        if (m.in.size() > monitor::kMaxRequest) drop(m);
        if (m.dead) return;
        continue;
      }
      const std::string request = m.in.substr(0, end + 1);
      // Keys sent right behind the request stay in the buffer and are decoded further down in this
      // same pass.
      m.in.erase(0, end + 1);
      // Without an info function a list request falls through to the next test, which drops the
      // connection unanswered.
      if (request == monitor::kListRequest && info) {
        const std::string line = monitor::encodeInfo(info());
        ::send(m.fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        drop(m);
        return;
      }
      if (request != monitor::kWatchRequest && request != monitor::kWatchPlainRequest) {
        drop(m);
        return;
      }
      m.watching = true;
      m.view = std::make_unique<AnsiView>(m.sink);
      // Has to come before resume, which draws the first whole screen.
      m.view->setColourErase(request == monitor::kWatchRequest);
      m.view->setLog(log, "monitor " + std::to_string(++watchers_));
      fanout_.add(*m.view);
      fanout_.resume(*m.view, console);  // the screen as it stands, at once
    }
    // What does not fit is dropped as it is read, so that a flood costs no memory.
    std::size_t room = kMaxQueuedKeyBytes - queuedKeyBytes_;
    const bool good = monitor::decodeKeys(m.in, keys_, room);
    // room comes back smaller by what was kept. With 65530 bytes queued room is 6; two 3-byte keys
    // bring it to 0 and the count to 65536.
    queuedKeyBytes_ = kMaxQueuedKeyBytes - room;
    if (!good) {
      drop(m);
      return;
    }
  }
}

std::optional<KeyPress> MonitorServer::readKey() {
  // Loops so that a discarded Alt-D does not hide the keys behind it; its bytes are given back to
  // the budget as well.
  while (!keys_.empty()) {
    KeyPress key = std::move(keys_.front());
    keys_.pop_front();
    queuedKeyBytes_ -= wireSize(key);
    // The door's shell would run on its own descriptors, which are the caller's when it has
    // no terminal: Alt-D from a monitor never reaches the door (the monitor answers it).
    const bool altD = key.chars.size() == 2 && key.chars[0] == '\0' &&
                      static_cast<std::uint8_t>(key.chars[1]) == kScanD &&
                      (key.shift & kShiftAlt) != 0;
    if (!altD) return key;
  }
  return std::nullopt;
}

// Moves bytes past what the socket took. False means the socket is full and bytes is the unsent
// tail; true means nothing is left, either sent or thrown away because the peer is gone.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which would by default end
// the door.
bool MonitorServer::SocketSink::send(std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      dead_ = true;  // EPIPE, ECONNRESET: the monitor has gone
      bytes = {};
    }
  }
  return true;
}

// False has two meanings for the frame. If the socket takes 3000 of 5000 bytes, the other 2000 are
// kept in rest_; a frame that comes while they wait is refused whole and not kept. A dead sink
// says true, so that nothing waits for it.
bool MonitorServer::SocketSink::write(std::string_view bytes) {
  if (dead_) return true;
  if (!rest_.empty()) return false;
  if (send(bytes)) return true;
  rest_.assign(bytes);
  return false;
}

bool MonitorServer::SocketSink::flush() {
  if (dead_) return true;
  std::string_view left(rest_);
  const bool all = send(left);
  // left points into rest_, so the sent part is cut off only now: with 2000 kept and 500 taken,
  // left has 1500 and the first 500 go. On a dead socket left is empty and rest_ is cleared.
  rest_.erase(0, rest_.size() - left.size());
  return all || dead_;
}

}  // namespace zeltar
