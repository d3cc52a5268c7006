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
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace zeltar
