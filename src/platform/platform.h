// The PC the door expects, as a set of small services. The door speaks only to these
// interfaces; main() builds the POSIX implementations and tests build fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/keyboard.h"
#include "platform/numbers.h"

namespace zeltar {

// 16550 modem status register bits, as the door reads them.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;
inline constexpr std::uint8_t kMsrTrailingRi = 0x04;
inline constexpr std::uint8_t kMsrDeltaDcd = 0x08;
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRi = 0x40;
inline constexpr std::uint8_t kMsrDcd = 0x80;
// 16550 modem control register bits.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut1 = 0x04;
inline constexpr std::uint8_t kMcrOut2 = 0x08;
inline constexpr std::uint8_t kMcrLoop = 0x10;

// The I/O port numbers at which the open line's two modem registers answer.
struct RegisterPorts {
  std::uint16_t control = 0;
  std::uint16_t status = 0;
};

// What a line description such as "COM2:2400,N,8,1,CS,DS,CD" asks for.
struct LineSettings {
  std::string device;  // "/dev/ttyS1", or a path given as such
  long speed = 0;      // bits per second; 0 keeps the speed the device already has
  char parity = 'N';   // 'N', 'E' or 'O'
  int dataBits = 8;
  int stopBits = 1;
};

// Parses a line description: port ":" speed "," parity "," data "," stop [",..." options].
// "COMn" names /dev/ttyS(n-1); a port that begins with "/" is the device path itself (it may
// hold colons, so the speed follows the last one). Throws PlatformFailure when malformed.
LineSettings parseLineDescription(std::string_view description);

// The caller's serial line with its modem registers.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Opens without waiting for CTS, DSR or carrier, never as the controlling terminal and
  // never so that closing it drops DTR. Throws PlatformFailure.
  virtual void openLine(std::string_view description, RegisterPorts ports) = 0;
  virtual bool isOpen() const = 0;
  // Sends bytes as they are. On a line that has hung up the bytes are dropped; the carrier
  // check then sees the loss.
  virtual void send(std::string_view bytes) = 0;
  virtual int bytesWaiting() = 0;
  // Up to n received bytes (fewer when fewer wait).
  virtual std::string receive(int n) = 0;
  // Reads a modem register by its port number; unknown ports read 0xFF.
  virtual std::uint8_t readPort(std::uint16_t port) = 0;
  // Writes the modem control register (DTR, RTS); other ports are ignored.
  virtual void writePort(std::uint16_t port, std::uint8_t value) = 0;
  // Drains and closes the line without dropping DTR. Safe to call when not open.
  virtual void closeLine() = 0;
  // True when a lost carrier shows only in the modem status, which must then be read from time
  // to time; a line without modem lines wakes the input waiter itself when it hangs up.
  virtual bool carrierNeedsPolling() const { return true; }

  void sendLine(std::string_view text) {
    send(text);
    send("\r");
  }
  bool noInput() { return bytesWaiting() == 0; }
};

// One reading of the wall clock.
struct ClockReading {
  std::int64_t day = 0;   // local calendar day number; grows by one at each local midnight
  std::string timeOfDay;  // "hh:mm:ss", 24-hour, local time
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading now() = 0;
  // A steady millisecond count for short waits and key timeouts.
  virtual std::int64_t monotonicMs() = 0;
  virtual void sleepMs(int ms) = 0;
};

// Sleeps until the keyboard or the line has input, a signal arrives, or maxMs pass.
class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void waitForInput(int maxMs) = 0;
};

// Signals seen since start; the handlers only set these.
class SessionSignals {
 public:
  virtual ~SessionSignals() = default;
  virtual bool hangupRequested() = 0;     // SIGHUP: the caller or the terminal went away
  virtual bool terminateRequested() = 0;  // SIGTERM, SIGINT from outside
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
};

// Everything the door uses, handed over by main() or by a test.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  SerialLine& line;
  Clock& clock;
  InputWaiter& waiter;
  SessionSignals& signals;
  Random& random;
  Shell& shell;
  TextFiles& files;
};

}  // namespace zeltar
