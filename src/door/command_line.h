// The door's command line: switches that choose how the caller's line is reached, and the
// command argument (the configuration file's path, or LOCAL).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zeltar {

struct DoorOptions {
  // The words that are not switches, joined with single blanks, as the BBS gave them.
  std::string commandArgument;
  // Stdio, Socket or Connect when a switch chose the line; otherwise the drop file says.
  std::optional<LineChoice::Kind> line;
  int socketFd = -1;       // --socket
  std::string connectTo;   // --connect, as given
  bool telnet = false;     // --telnet: the socket speaks telnet
  bool utf8 = false;       // --utf8: the caller's terminal speaks UTF-8
};

// Options of a command line without switches.
inline DoorOptions optionsFor(std::string commandArgument) {
  DoorOptions options;
  options.commandArgument = std::move(commandArgument);
  return options;
}

struct ParsedCommandLine {
  DoorOptions options;
  std::string error;  // empty when the command line is good; else one line saying what is wrong
};

// A switch begins with "-" (a path never does): --stdio, --socket FD (also -SOCKET FD, in any
// case, as door kits spell it), --connect PORT|HOST:PORT|PATH. A value may also follow an "=".
// --telnet and --utf8 go with any line; whether the line is a socket, as --telnet needs, shows
// only once it is open.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace zeltar
