// Runs the real door binary with one pseudo-terminal as the sysop's terminal and, when asked,
// another as the caller's serial line.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/pseudo_terminal.h"

namespace zeltar::e2e {

// One end of a connection the test holds: bytes to and from the door.
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int fd() const { return fd_; }
  void adopt(int fd) {
    close();
    fd_ = fd;
  }
  void write(std::string_view bytes);
  // Reads whatever is there within the time (appends to the buffer); false once the other
  // side has gone for good.
  bool pump(std::chrono::milliseconds wait);
  // Pumps until the buffer holds the text or the time is up.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void close();
  std::string& received() { return received_; }

 protected:
  int fd_ = -1;
  std::string received_;
};

// Both ends of a stream socket: the door's end to hand over, the caller's end to play on.
struct SocketPair {
  SocketPair();
  ~SocketPair();
  int doorEnd = -1;
  Peer caller;
};

// A TCP listener on 127.0.0.1 on a port the kernel chose, or a Unix socket in a scratch folder.
class Listener {
 public:
  Listener();                                 // TCP
  explicit Listener(const std::string& dir);  // Unix, as dir/door.sock
  ~Listener();
  std::string address() const { return address_; }  // the port, or the path
  // The next connection within the time; -1 when none came.
  int accept(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  int fd_ = -1;
  std::string address_;
  std::string path_;
};

// The two ends of a TCP connection on 127.0.0.1: the one that connected, the one accepted.
std::pair<int, int> tcpConnection();

// A pseudo-terminal pair; the test holds the master and, for inspection, the slave too.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return pty_.master; }
  const std::string& slavePath() const { return pty_.slaveName; }
  // Opens (once) and returns a descriptor of the slave held by the test.
  int slave();
  termios slaveAttributes();
  void write(std::string_view bytes);
  // Reads whatever is there within the time (appends to the buffer); false once the other
  // side has gone for good.
  bool pump(std::chrono::milliseconds wait);
  // Pumps until the buffer holds the text or the time is up.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void closeMaster();
  std::string& received() { return received_; }

 private:
  testing::PseudoTerminal pty_{false};
  std::string received_;
};

// A scratch folder with a configuration file and a drop file.
class DoorFiles {
 public:
  DoorFiles();
  ~DoorFiles();
  // Writes the configuration (five lines) and the drop file (lines 1..count, CR LF).
  void write(const std::string& bbs, const std::map<int, std::string>& drop,
             const std::string& speed = "NONE", int count = 30);
  std::string configPath() const { return dir_ + "/zeltar.cfg"; }
  std::string dropPath() const { return dir_ + "/CALLINFO.BBS"; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// How the door is started: its arguments and environment, what its descriptors 0 to 2 are, and
// what else it inherits.
struct Launch {
  enum class Fd { Console, Null, Closed };
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::array<Fd, 3> std{Fd::Console, Fd::Console, Fd::Console};
  // The console pty becomes the door's controlling terminal, the door leading its session.
  bool controllingTerminal = true;
  // The test's descriptors the door gets, at the numbers given (0 to 2 included).
  std::vector<std::pair<int, int>> pass;
  // Signals the door starts with blocked, or ignored; every other one has its default action.
  std::vector<int> blocked{};
  std::vector<int> ignored{};
  // Another program to run instead of the door (a shell to start it from, say).
  std::string program{};
  // The working directory; empty: the test's own.
  std::string cwd{};
  // The console's size as the door finds it (0 by 0: none set).
  unsigned short rows{25};
  unsigned short cols{80};
  // A process of the host's leads the session and waits for the door, deaf to SIGHUP, as a BBS
  // node that runs the door from its own terminal does; its status is the door's.
  bool hostLeadsSession{false};
  // With hostLeadsSession: the host forks the door into a process group of its own and keeps
  // the terminal's foreground.
  bool doorInItsOwnGroup{false};
};

// The door, started on the console pty as its controlling terminal.
class DoorProcess {
 public:
  DoorProcess(Pty& console, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
  DoorProcess(Pty& console, const Launch& launch);
  ~DoorProcess();
  // Waits for the exit, reading the console (and the line, if given) meanwhile so that
  // neither fills up. Returns the exit status, or nullopt on time-out (the door is killed).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10),
                          Pty* line = nullptr);
  // The exit status if the door has ended, without waiting; nullopt while it runs.
  std::optional<int> reap();
  pid_t pid() const { return pid_; }

 private:
  Pty& console_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The binary under test.
std::string doorBinary();

// Nanoseconds the process has spent on a CPU, from the scheduler.
long long cpuNanoseconds(pid_t pid);

// The process's open descriptors and what each one is, from /proc/PID/fd.
std::map<int, std::string> descriptorsOf(pid_t pid);

// A process as /proc/PID/stat shows it.
struct ProcessInfo {
  pid_t pid = 0;
  char state = 0;
  pid_t ppid = 0;
  pid_t session = 0;
};
// Every process there is now.
std::vector<ProcessInfo> processes();

// The processes still in the session, zombies left out.
int processesInSession(pid_t session);

}  // namespace zeltar::e2e
