/*
 * Settles which kind of line the caller is on and fills in its details, without opening anything.
 * chooseLine tries its rules in order and returns at the first that fits, so moving one changes
 * who gets which line. Remote choices also carry a description in words; a serial line that cannot
 * be set up ends in an exception instead of a fallback.
 */
#include "door/line_choice.h"

#include "platform/line/line_description.h"

namespace zeltar {

namespace {

LineChoice serialLine(LineChoice choice, const CallerInfo& caller, const std::string& lockedSpeed) {
  using Cause = SerialLineMistake::Cause;
  if (!caller.line.serial) throw SerialLineMistake(Cause::NoPort);
  const SerialPort& port = *caller.line.serial;
  choice.kind = LineChoice::Kind::Serial;
  choice.serial = port.settings;
  const bool callersSpeed = lockedSpeed == "NONE";
  if (!callersSpeed) {
    // "NONE" skips this block and keeps the speed that came with the port's settings. Otherwise
    // the speed starts at 0, which stays for an empty lockedSpeed and is replaced when the text
    // names a known speed.
    choice.serial.speed = 0;
    if (!lockedSpeed.empty()) {
      const std::optional<long> speed = lineSpeed(lockedSpeed);
      if (!speed) throw SerialLineMistake(Cause::NoSpeed);
      choice.serial.speed = *speed;
    }
  }
  // As the door has always described it, for the sysop: COM2:2400,N,8,1,CS,DS,CD.
  choice.description = port.name + ":" + (callersSpeed ? caller.line.speedText : lockedSpeed) +
                       lineParameters(caller);
  return choice;
}

}  // namespace

SerialLineMistake::SerialLineMistake(Cause cause)
    : PlatformFailure(cause == Cause::NoPort ? "the drop file names no serial port"
                                             : "no speed a serial line runs at"),
      cause_(cause) {}

bool localSession(const DoorOptions& options, const CallerInfo& caller) {
  // CALLINFO.BBS line 28 "LOCAL" wins over a switch: the BBS says the sysop is the caller.
  return options.local || (caller.format == DropFormat::CallInfo && caller.local == true);
}

LineChoice chooseLine(const DoorOptions& options, const CallerInfo& caller,
                      const std::string& lockedSpeed, const std::function<bool(int)>& isSocket) {
  LineChoice choice;
  // The choice goes back untouched, so a local session takes over neither the line switch nor the
  // telnet and utf8 options.
  if (localSession(options, caller)) return choice;
  choice.telnet = options.telnet;
  choice.utf8 = options.utf8;
  if (options.line) {
    choice.kind = *options.line;
    switch (choice.kind) {
      case LineChoice::Kind::Socket:
        choice.socketFd = options.socketFd;
        choice.description = "socket descriptor " + std::to_string(options.socketFd);
        break;
      case LineChoice::Kind::Connect:
        choice.target = parseConnectTarget(options.connectTo);
        choice.description = options.connectTo;
        break;
      default:
        choice.description = "standard input and output";
        break;
    }
    return choice;
  }
  // CALLINFO.BBS does not reach the handle or standard input below: without a serial port,
  // serialLine throws.
  if (caller.format == DropFormat::CallInfo) return serialLine(choice, caller, lockedSpeed);
  // Descriptors 0 to 2 are never the handle: a host that writes 0 means standard input.
  if (const std::optional<int> fd = caller.line.socketHandle; fd && *fd > 2 && isSocket(*fd)) {
    choice.kind = LineChoice::Kind::Socket;
    choice.socketFd = *fd;
    choice.description = "socket descriptor " + std::to_string(*fd);
    return choice;
  }
  // Reached with no handle, with handle 0, and with a handle such as 5 that isSocket denies.
  choice.kind = LineChoice::Kind::Stdio;
  choice.description = "standard input and output";
  return choice;
}

std::string lineParameters(const CallerInfo& caller) {
  // Seven data bits go with even parity; other values, whatever they are, read as eight bits
  // without parity.
  return caller.line.dataBits == 7 ? ",E,7,1,CS,DS,CD" : ",N,8,1,CS,DS,CD";
}

std::string noSerialPortText(const CallerInfo& caller, const std::string& dropFilePath) {
  const int line = caller.line.portLine;
  // With a portLine of 0 the text starts at the path.
  return (line > 0 ? "line " + std::to_string(line) + " of " : std::string()) + dropFilePath +
         " names no serial port (COM1, COM2, ... or a device's path): \"" + caller.line.port + "\"";
}

}  // namespace zeltar
