// The sysop's screen of a door without a terminal, published on a Unix socket so that a
// monitor (zeltar --watch) can show it and send the sysop's keys. The door never waits for a
// monitor: each one has a view of its own writing into its socket without blocking, and one that
// does not read is left behind and redrawn whole once it reads again.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/keyboard.h"
#include "platform/monitor/monitor_protocol.h"
#include "platform/screen/ansi_view.h"
#include "platform/screen/terminal_writer.h"
#include "platform/screen/view_fanout.h"

namespace zeltar {

// Where a board's nodes are published, and how that was chosen: the rule for who may own it
// follows from that.
struct MonitorPlace {
  enum class Kind : std::uint8_t {
    Named,    // --monitor-dir
    Runtime,  // $XDG_RUNTIME_DIR/zeltar
    Board,    // /run/zeltar
    Temp,     // zeltar-UID in the shared temp directory
  };
  std::string dir;
  Kind kind = Kind::Named;
  bool operator==(const MonitorPlace&) const = default;
};
inline constexpr const char* kBoardMonitorDirectory = "/run/zeltar";
// The choice itself: the named one; else $XDG_RUNTIME_DIR/zeltar when that is an absolute
// path; else /run/zeltar when boardUsable (a directory this user may write to); else
// /tmp/zeltar-UID.
MonitorPlace chooseMonitorPlace(const std::optional<std::string>& named, const char* runtimeDir,
                                bool boardUsable, uid_t uid);
// The same from this process's environment and the file system.
MonitorPlace monitorPlace(const std::optional<std::string>& named);
std::string defaultMonitorDirectory();
// Why zeltar --watch, run as watcher, must not trust place.dir; empty when it may. It must be a
// real directory closed to group and others, owned by the UID in its name when it is zeltar-UID
// in the temp directory; otherwise by the watcher, by root, or by another user (the BBS's, whose
// doors publish there) only where nobody but root and the watcher could have put it: each
// directory above it is theirs and no one else may write there (one with the sticky bit above
// the parent excepted). owner is set to the directory's owner.
std::string watchedDirectoryProblem(const MonitorPlace& place, uid_t watcher, uid_t& owner);
// Makes dir ready to hold the sockets: created with mode 0700 when it does not exist (its
// parent must); an existing one must be a real directory (not a symlink) of this user with
// no access for group or others. Empty when ready; otherwise why not.
std::string prepareMonitorDirectory(const std::string& dir);
// The user id a socket's peer had when it connected; nullopt when it cannot be told.
std::optional<uid_t> peerUid(int fd);
// Whether a peer of that user may see the sysop's screen: this user and root only.
bool peerAllowed(uid_t peer);

class MonitorServer final : public KeySource {
 public:
  // Connections held at once, watching or not yet asking; one more is closed at once.
  static constexpr std::size_t kMaxMonitors = 8;
  // A connection that has not asked for anything by then is closed.
  static constexpr int kRequestTimeoutMs = 5000;
  // The sysop's keys queued while the door takes none, counted as the monitors sent them (the
  // watch client keeps as much); what comes beyond is dropped.
  static constexpr std::size_t kMaxQueuedKeyBytes = 64 * 1024;
  // Out of descriptors, the listener is left unwatched until one of ours is freed, or this long.
  static constexpr int kAcceptRetryMs = 2000;

  // The monitors' views join fanout beside the sysop's own.
  explicit MonitorServer(ViewFanout& fanout, int requestTimeoutMs = kRequestTimeoutMs)
      : fanout_(fanout), requestTimeoutMs_(requestTimeoutMs) {}
  ~MonitorServer() override;
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  // Publishes the node as dir/name. A socket a killed door left is replaced; a live door's,
  // or anything that is not a socket, is left alone. Empty when published; otherwise why not.
  std::string open(const std::string& dir, const std::string& name);
  // Ends every monitor's connection and removes the socket. Safe to call twice.
  void close();
  bool isOpen() const { return listenFd_ >= 0; }
  const std::string& path() const { return path_; }

  // What a "list" request is answered with.
  std::function<monitor::NodeInfo()> info;
  // Where a monitor that could not keep up is said, once it has caught up; none when null.
  Log* log = nullptr;

  // The descriptors one wait of the door watches: new connections, keys, room to write.
  void addWatches(std::vector<pollfd>& fds) const;
  // Acts on them: takes connections in, reads keys, redraws a monitor that has room again; and,
  // after a wait that timed out too, closes connections whose request is overdue.
  void afterWait(const std::vector<pollfd>& fds, Console& console);
  // Milliseconds until something is due without any descriptor waking the door (an overdue
  // request, a retry of the listener); nullopt while nothing is.
  std::optional<int> msToNext() const;

  // The next key from any monitor; keys from each are kept in order. Alt-D is never given.
  std::optional<KeyPress> readKey() override;
  // True when keys read from the monitors wait to be taken.
  bool holdsKeys() const { return !keys_.empty(); }
  // Monitors watching now.
  std::size_t watching() const;

 private:
  // Writes into a monitor's socket what it takes at once. What a full socket did not take of a
  // frame is kept (one frame at most) and sent first once there is room, so that the stream
  // stays whole sequences; the view meanwhile waits and then redraws everything.
  class SocketSink final : public TerminalWriter {
   public:
    explicit SocketSink(int fd) : fd_(fd) {}
    bool write(std::string_view bytes) override;
    // Sends the kept rest; true once nothing is kept.
    bool flush();
    bool dead() const { return dead_; }
    bool holding() const { return !rest_.empty(); }

   private:
    bool send(std::string_view& bytes);
    int fd_;
    std::string rest_;
    bool dead_ = false;
  };
  struct Monitor {
    Monitor(int socket, std::int64_t due) : fd(socket), requestDueMs(due), sink(socket) {}
    int fd;
    std::int64_t requestDueMs;
    bool watching = false;
    bool dead = false;
    std::string in;  // the request, then keys not yet whole
    SocketSink sink;
    std::unique_ptr<AnsiView> view;
  };
  void acceptAll(Console& console);
  void readFrom(Monitor& m, Console& console);
  void drop(Monitor& m);

  ViewFanout& fanout_;
  int requestTimeoutMs_;
  int listenFd_ = -1;
  // Set while accept4 has no descriptor to give: the listener stays readable, and watching it
  // would spin.
  bool acceptPaused_ = false;
  std::int64_t acceptRetryMs_ = 0;
  std::size_t queuedKeyBytes_ = 0;
  int watchers_ = 0;  // monitors that have asked to watch, each named by its number
  std::string path_;
  std::vector<std::unique_ptr<Monitor>> monitors_;
  std::deque<KeyPress> keys_;
};

}  // namespace zeltar
