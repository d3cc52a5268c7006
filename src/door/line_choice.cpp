/*
 * Settles which line start-up opens for the caller, without opening it. A LOCAL session ends the
 * decision at once; after that a line switch beats the drop file, whose format and socket handle
 * decide between serial, socket and standard input and output. The two text helpers prepare the
 * port and the parameters from which Door::setUpLine builds the serial description it hands to
 * chooseLine.
 */
#include "door/line_choice.h"

#include <algorithm>

namespace zeltar {

bool localSession(const DoorOptions& options, const CallerInfo& caller) {
  // CALLINFO.BBS line 28 "LOCAL" wins over a switch: the BBS says the sysop is the caller.
  return options.local || (caller.format == DropFormat::CallInfo && caller.local == true);
}

LineChoice chooseLine(const DoorOptions& options, const CallerInfo& caller,
                      const std::string& serialDescription,
                      const std::function<bool(int)>& isSocket) {
  LineChoice choice;
  // The default choice goes back as it is, so telnet and utf8 from the options are not carried
  // into a LOCAL session.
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
  if (caller.format == DropFormat::CallInfo) {
    choice.kind = LineChoice::Kind::Serial;
    choice.description = serialDescription;
    choice.serial = parseLineDescription(serialDescription);
    return choice;
  }
  // Descriptors 0 to 2 are never the handle: a host that writes 0 means standard input.
  if (const std::optional<int> fd = caller.line.socketHandle; fd && *fd > 2 && isSocket(*fd)) {
    choice.kind = LineChoice::Kind::Socket;
    choice.socketFd = *fd;
    choice.description = "socket descriptor " + std::to_string(*fd);
    return choice;
  }
  choice.kind = LineChoice::Kind::Stdio;
  choice.description = "standard input and output";
  return choice;
}

std::string portName(std::string_view port) {
  // The size test comes first and keeps the three indexes in range. "com12" becomes "COM12", while
  // "com" alone or "/dev/ttyS1" is returned as written.
  const bool comN =
      port.size() > 3 &&
      std::all_of(port.begin() + 3, port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
      (port[2] == 'M' || port[2] == 'm');
  return comN ? "COM" + std::string(port.substr(3)) : std::string(port);
}

std::string lineParameters(const CallerInfo& caller) {
  return caller.line.dataBits == 7 ? ",E,7,1,CS,DS,CD" : ",N,8,1,CS,DS,CD";
}

}  // namespace zeltar
