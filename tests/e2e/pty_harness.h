// Runs the real door binary with one pseudo-terminal as the sysop's terminal and, when asked,
// another as the caller's serial line.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeltar::e2e {

// A pseudo-terminal pair; the test holds the master and, for inspection, the slave too.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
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
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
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

// The door, started on the console pty as its controlling terminal.
class DoorProcess {
 public:
  DoorProcess(Pty& console, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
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

}  // namespace zeltar::e2e
