// Where the sysop's side goes, from what start-up has found so far: the door's own terminal is
// the sysop's only while the caller is somewhere else, and a remote session's screen is
// published for monitors.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace zeltar {

struct SysopFacts {
  enum class Stage {
    Starting,    // nothing opened yet
    LineChosen,  // the caller's line is about to open
    LineOpen,    // it has opened
    Refused,     // the door ended on a bad configuration
  };
  Stage stage = Stage::Starting;
  // A switch's choice at the start; the line's kind once chosen.
  std::optional<LineChoice::Kind> line;
  // The drop file says where the caller is, known only once it is read.
  bool lineFromDropFile = false;
  // The door's standard input and output are both terminals.
  bool stdioIsTerminal = false;
  // The open line reads or writes the door's own standard input or output.
  bool lineOnStdio = false;
};

struct SysopMode {
  enum class Terminal {
    Attached,  // the door draws on its own terminal and reads the sysop's keys there
    Headless,  // nothing of the sysop's is read from it or written to it
    Keep,      // as it is (at the start: left as the host gave it)
  };
  Terminal terminal = Terminal::Keep;
  bool publishing = false;  // the screen goes out to monitors
  bool operator==(const SysopMode&) const = default;
};

SysopMode sysopMode(const SysopFacts& facts);

}  // namespace zeltar
