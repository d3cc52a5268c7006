// A BBS host as the door meets it: the drop file in the host's tree, the command line after the
// host's substitution and exec rules, the descriptors, pty and environment it hands over, and
// the way it hangs up.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_harness.h"
#include "support/host_drop_files.h"

namespace zeltar::e2e {

// A scratch folder standing for a host's tree (node directories, temp folders), removed whole.
class NodeDirs {
 public:
  NodeDirs();
  ~NodeDirs();
  NodeDirs(const NodeDirs&) = delete;
  NodeDirs& operator=(const NodeDirs&) = delete;
  // Writes the file (its folders made first) and returns its path.
  std::string write(const std::string& relative, const std::string& bytes);
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  std::string root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

using testing::joined;

// A DOOR32.SYS of a caller with 45 minutes and ANSI.
std::string door32(const std::string& commType, const std::string& handle, const std::string& bbs,
                   const std::string& alias, const char* eol, const std::string& node = "1");

// How the host runs the line it was configured with.
enum class Exec {
  Split,   // split at blanks and exec'd; through /bin/sh -c when it holds one of <>|;" (Synchronet)
  Shell,   // /bin/sh -c (Mystic)
  Bash,    // /bin/bash -c (WWIV)
  Script,  // the configured script run by /bin/sh with the node number (Talisman's RUNDOOR)
  CmdArgs,  // cmd and args of the configuration, no shell (ENiGMA's abracadabra)
};

// Where the door's descriptors 0 to 2 are.
enum class Fds {
  Pty,   // a pty the host made, the door's controlling terminal
  Null,  // /dev/null, no controlling terminal
};

// Where the caller is.
enum class Line {
  Stdio,       // on the pty
  Socket,      // a TCP socket the door inherits
  ListenTcp,   // the host listens on 127.0.0.1; the door connects
  ListenUnix,  // the host listens on a Unix socket in its tree
};

enum class HangUp {
  SighupThenTermThenKill,  // SIGHUP, SIGTERM 5 s later, SIGKILL 5 s after that; the pty stays
  OneSighup,               // one SIGHUP, the pty kept open and read
  CloseLineThenOneSighup,  // the connection ends, one SIGHUP follows; the pty kept open
  ClosePty,                // the pty's master closed: the kernel hangs the terminal up
  CloseSocket,             // the socket closed, and the host waits
  Kill,                    // SIGKILL at once, and the socket closed
};

struct HostRecipe {
  const char* test;  // the row's name among the tests
  const char* name;  // the README's recipe: "<!-- recipe: NAME -->" before a fenced block
  Exec exec;
  std::string node;
  // The host's codes in the command line and what it puts there, in this order. In the values
  // $ROOT is the host's tree and $PORT the listener's port or path.
  std::vector<std::pair<std::string, std::string>> codes{};
  std::string dropFile{};  // in the host's tree
  std::string dropBytes{};
  Fds fds;
  Line line;
  int socketFd = -1;              // Line::Socket: the number the door gets it at
  bool stderrToHost = false;      // descriptor 2 a pipe the host reads (its log), not the pty
  bool rawPty = false;            // the host sets its pty raw before the door (Envy)
  bool hostLeadsSession = false;  // the host's node leads the pty's session (Mystic)
  unsigned short rows = 25;
  unsigned short cols = 80;
  // $ROOT as in the codes; $ROOT/bin holds the door as `zeltar`, as an install on PATH would.
  std::map<std::string, std::string> env{};
  int straySocketFd = -1;  // a socket of the host's left open in the door at this number
  HangUp hangUp;
  std::string enter{};   // the caller's Enter as it reaches the door
  bool telnet = false;   // the door speaks telnet to the caller
  bool utf8 = false;     // the caller's terminal is UTF-8
  std::string player{};  // as the caller reads them
  std::string bbs{};
  std::size_t lineLimit = 0;  // the host keeps no more characters of a command line; 0: all
  // The status the host gets after its hang-up, where a shell it put in between dies of it.
  std::optional<int> hostSees{};
};

// The README's recipes: the text of the fenced block after each "<!-- recipe: NAME -->".
std::map<std::string, std::string> readmeRecipes();

// The host running one recipe, from the README's text of it.
class EmulatedHost {
 public:
  EmulatedHost(const HostRecipe& recipe, const std::string& recipeText);
  ~EmulatedHost();
  EmulatedHost(const EmulatedHost&) = delete;
  EmulatedHost& operator=(const EmulatedHost&) = delete;

  // The program and arguments the host execs.
  const std::vector<std::string>& command() const { return command_; }
  // The caller's side: what the host passes on to the door and what it got back.
  void send(std::string_view bytes);
  // Reads until what came after the first `from` bytes holds the text, or the time is up.
  bool waitFor(std::string_view text, std::size_t from = 0,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  const std::string& received();

  struct Ending {
    std::optional<int> status;  // nullopt: still running when the test gave up
    std::chrono::milliseconds after;
  };
  // The caller hangs up and the host does what it does then.
  Ending hangUp();

  pid_t session() const { return door_->pid(); }
  // The door's own process in the session (under the host's shell or node), -1 when none.
  pid_t doorPid() const;
  // What the door's descriptor 2 is now: "the caller's line", "the host's log", "/dev/null",
  // "a socket", "a pipe" or where it points.
  std::string doorsStderr() const;
  // What the door wrote on its standard error, when that is the host's pipe.
  std::string hostLog();
  // The host's pty's modes now, and as the host gave them.
  termios ptyModes() { return pty_.slaveAttributes(); }
  const termios& givenModes() const { return given_; }
  // The host's copy of the socket the door shares, -1 when none.
  int sharedSocket() const { return sharedSocket_; }
  // What reached the host's end of the stray socket.
  std::string strayBytes();

 private:
  bool callerOnPty() const { return recipe_.line == Line::Stdio; }
  void pumpAll(std::chrono::milliseconds wait);
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

  const HostRecipe& recipe_;
  NodeDirs dirs_;
  Pty pty_;
  std::unique_ptr<Listener> listener_;
  Peer line_;
  Peer log_;
  Peer stray_;
  int sharedSocket_ = -1;
  termios given_{};
  std::vector<std::string> command_;
  std::unique_ptr<DoorProcess> door_;
};

}  // namespace zeltar::e2e
