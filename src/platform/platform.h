// The PC the door expects, as a set of small services. The door speaks only to these
// interfaces; main() builds the POSIX implementations and tests build fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/failure.h"
#include "platform/common/log.h"
#include "platform/common/numbers.h"
#include "platform/keys/keyboard.h"
#include "platform/score_store.h"
#include "platform/screen/console.h"

namespace zeltar {

// A serial line as it is opened.
struct LineSettings {
  std::string device;  // "/dev/ttyS1", or a path given as such
  long speed = 0;      // bits per second; 0 keeps the speed the device already has
  char parity = 'N';   // 'N', 'E' or 'O'
  int dataBits = 8;
  int stopBits = 1;
  bool operator==(const LineSettings&) const = default;
};

// Where a socket line connects to: a TCP port on a host, or a Unix socket's path.
struct ConnectTarget {
  std::string host;  // empty for a Unix socket
  std::string port;
  std::string path;
  bool operator==(const ConnectTarget&) const = default;
};

// "PORT" is that port on 127.0.0.1; "HOST:PORT" (a bracketed IPv6 host too) a TCP port on
// HOST; anything with a "/" a Unix socket. Throws PlatformFailure for anything else.
ConnectTarget parseConnectTarget(std::string_view text);

// How the caller reaches the door, as start-up decided it.
struct LineChoice {
  enum class Kind {
    Local,    // nobody on a line: the sysop at the console
    Serial,   // a serial port or a pseudo-terminal standing in for one
    Stdio,    // the door's own standard input and output
    Socket,   // a socket descriptor inherited from the BBS
    Connect,  // a socket the door connects to
  };
  Kind kind = Kind::Local;
  LineSettings serial;      // Serial
  std::string description;  // what was asked for, as text: the line description, the target
  int socketFd = -1;        // Socket
  ConnectTarget target;     // Connect
  bool telnet = false;      // the line speaks telnet: a socket only
  bool utf8 = false;        // the caller's terminal speaks UTF-8 rather than CP437
};

// What the caller's terminal is taken to expect, chosen once from the line kind. The serial
// line and a LOCAL session keep the bytes a DOS caller of the day got; today's lines (standard
// I/O and sockets) follow today's clients. The door and the line consult this, never the kind.
struct CallerConventions {
  bool eraseOnDel = false;        // DEL (127), today's Backspace, erases as character 8 does
  const char* noticeEnd = "\r";   // after a notice sent without say
  bool clearWithAnsi = false;     // a form feed is followed by ESC [2J ESC [H for an ANSI caller
  bool skipKeySequences = false;  // the caller's arrow and function keys are dropped whole in ask
  bool blankEchoOfFF = false;     // a typed 0xFF echoes as a blank: the host may not escape it
  bool promptAgain = false;       // after F2, F7 and Alt-D the prompt and answer are shown again
  bool plainHostNames = false;    // "the BBS" and "the shell" rather than Wildcat and DOS
  bool instructions = false;      // the title's pause offers the rules of the game
  bool seedWithNode = false;      // nodes of one board started in the same second get two seas
  bool hallOfFame = false;        // the hall of fame is shown after a game, where it is kept
};

inline CallerConventions conventionsFor(const LineChoice& choice) {
  CallerConventions c;
  if (choice.kind == LineChoice::Kind::Local || choice.kind == LineChoice::Kind::Serial) return c;
  c.eraseOnDel = true;
  c.noticeEnd = "\r\n";
  c.clearWithAnsi = true;
  c.skipKeySequences = true;
  // Telnet doubles it, and in UTF-8 it is a character of its own.
  c.blankEchoOfFF = !choice.telnet && !choice.utf8;
  c.promptAgain = true;
  c.plainHostNames = true;
  c.instructions = true;
  c.seedWithNode = true;
  c.hallOfFame = true;
  return c;
}

// The caller's line, whatever kind it is.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // Opens the line start-up chose; a Local choice opens nothing. Never waits for CTS, DSR or
  // carrier, never takes a controlling terminal, never so that closing drops DTR. Throws
  // PlatformFailure.
  virtual void openLine(const LineChoice& choice) = 0;
  virtual bool isOpen() const = 0;
  // Sends bytes as they are. They may be held until flush (a step's output goes out at once);
  // what the caller does not take then is queued. The call waits only while the queue is long,
  // and never past a signal or a sysop's hot key. On a line that has hung up the bytes are
  // dropped; the carrier check then sees the loss.
  virtual void send(std::string_view bytes) = 0;
  // Ends a step (the door is about to wait, pause or leave): what send held goes out, and a
  // hang-up that no I/O of the step has seen is looked for once.
  virtual void flush() {}
  // The same before the door's wait, which watches the line: output the line has refused since
  // its last wait is left to that wait, which writes it once there is room, and a hang-up to
  // its poll, with no look of its own.
  virtual void flushBeforeWait() { flush(); }
  virtual int bytesWaiting() = 0;
  // Up to n received bytes (fewer when fewer wait).
  virtual std::string receive(int n) = 0;
  // True while the caller is there: DCD on a modem, the other end still open on a
  // pseudo-terminal, a pipe or a socket, and output not stuck for the idle time-out's length.
  // Asked on every line, so it answers from what the line's I/O and waits have seen (and a
  // modem's status as last read at a step's end) without a system call of its own.
  virtual bool carrier() = 0;
  // Raises DTR, on a line that has it, so that the close cannot hang up on the caller.
  virtual void keepDtrUp() = 0;
  // Sends what is queued (for a bounded time, less when a signal asks to leave) and closes
  // without dropping DTR. Safe to call when not open.
  virtual void closeLine() = 0;
  // The door is on its way out: from now on send only queues, and the drain at close does the
  // waiting (bounded), so that a caller who stopped reading cannot hold up the exit.
  virtual void leaving() {}
  // True when a lost carrier shows only in a modem's status, which must then be read from time
  // to time; other lines wake the input waiter themselves when they hang up.
  virtual bool carrierNeedsPolling() const { return false; }
  // True when SIGHUP is the caller's hang-up (the caller is on the door's own terminal), rather
  // than the sysop's terminal going away.
  virtual bool hangupSignalIsCaller() const { return false; }
  // True when the door holds fd and it is a socket: a drop file's socket handle is trusted only
  // then. Lines that cannot be opened on an inherited socket say no.
  virtual bool inheritedSocket(int fd) const {
    (void)fd;
    return false;
  }

  bool noInput() { return bytesWaiting() == 0; }
  // noInput() for a loop that goes to the door's wait (which watches the line) when it says
  // so: a line whose last read or wait found nothing more may answer without a read, as a byte
  // that came since ends that wait at once.
  virtual bool noInputUntilWait() { return noInput(); }
};

// One reading of the wall clock.
struct ClockReading {
  std::string timeOfDay;  // "hh:mm:ss", 24-hour, local time
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock: for what is shown and for the random seed, never for elapsed time, as it
  // can step.
  virtual ClockReading now() = 0;
  // A steady millisecond count: elapsed time, waits and key timeouts.
  virtual std::int64_t monotonicMs() = 0;
  // The same count as last updated by the system's timer tick (a few ms behind), far cheaper
  // to read: for whole-second checks made on every line shown.
  virtual std::int64_t coarseMonotonicMs() { return monotonicMs(); }
  virtual void sleepMs(int ms) = 0;
};

// Sleeps until the keyboard (or the line, when asked) has input, a signal arrives, or maxMs
// pass. Output queued for the caller goes out meanwhile.
class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void waitForInput(int maxMs, bool line = true) = 0;
};

// Signals seen since start; the handlers only set these.
class SessionSignals {
 public:
  virtual ~SessionSignals() = default;
  virtual bool hangupRequested() = 0;     // SIGHUP: the caller or the terminal went away
  virtual bool terminateRequested() = 0;  // SIGTERM, SIGINT from outside
  // Either of the two: asked at every line, where most often neither is.
  virtual bool anyRequested() { return terminateRequested() || hangupRequested(); }
  // Forgets a SIGHUP that has been dealt with (the sysop's terminal went away, the game goes on).
  virtual void clearHangup() = 0;
};

// Uniform draws in [0, 1).
class Random {
 public:
  virtual ~Random() = default;
  virtual void seed(float value) = 0;
  virtual float draw() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the sysop's command interpreter on a cooked terminal; returns when it exits.
  virtual void runInteractive() = 0;
};

class TextFiles {
 public:
  virtual ~TextFiles() = default;
  // Reads up to maxLines lines; a line ends at LF and a CR before the LF is dropped; a last
  // line without LF counts. Throws PlatformFailure when the file cannot be opened or read.
  virtual std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) = 0;
  // The names in a directory ("." and ".." left out), in no order; none when the path is not a
  // directory. Throws PlatformFailure when it is one that cannot be read.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
  // Writes bytes as the whole of path in one step: readers see the old file or the new one,
  // never a part. Throws PlatformFailure, leaving the old file as it was, when it cannot.
  virtual void replaceFile(const std::string& path, std::string_view bytes) = 0;
};

// Everything the door uses, handed over by main() or by a test.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  CallerLine& line;
  Clock& clock;
  InputWaiter& waiter;
  SessionSignals& signals;
  Random& random;
  Shell& shell;
  TextFiles& files;
  // Where the door tells the sysop what happened; never the caller's line.
  Log& log = quietLog();
  // The hall of fame, where the door keeps one (--scores).
  ScoreStore* scores = nullptr;
};

}  // namespace zeltar
