// The sysop's screen of a door without a terminal, published on a Unix socket so that a
// monitor (zeltar --watch) can show it and send the sysop's keys. The door never waits for a
// monitor: each one has a view of its own writing into its socket without blocking, and one that
// does not read is left behind and redrawn whole once it reads again.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ansi_view.h"
#include "platform/keyboard.h"
#include "platform/monitor_protocol.h"
#include "platform/terminal_writer.h"
#include "platform/view_fanout.h"

namespace zeltar {

// Where a board's nodes are published: $XDG_RUNTIME_DIR/zeltar, else /run/zeltar when it is
// a directory we may write to, else /tmp/zeltar-UID.
std::string defaultMonitorDirectory();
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
  // The monitors' views join fanout beside the sysop's own.
  explicit MonitorServer(ViewFanout& fanout) : fanout_(fanout) {}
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

  // The descriptors one wait of the door watches: new connections, keys, room to write.
  void addWatches(std::vector<pollfd>& fds) const;
  // Acts on them: takes connections in, reads keys, redraws a monitor that has room again.
  void afterWait(const std::vector<pollfd>& fds, Console& console);

  // The next key from any monitor; keys from each are kept in order. Alt-D is never given.
  std::optional<KeyPress> readKey() override;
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
    explicit Monitor(int socket) : fd(socket), sink(socket) {}
    int fd;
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
  int listenFd_ = -1;
  std::string path_;
  std::vector<std::unique_ptr<Monitor>> monitors_;
  std::deque<KeyPress> keys_;
};

}  // namespace zeltar
