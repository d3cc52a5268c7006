// The one record of door state for the whole run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/command_line.h"
#include "platform/platform.h"

namespace zeltar {

struct DoorSession {
  // Start-up and configuration.
  DoorOptions options;  // the command line's switches
  std::string commandArgument;
  bool localMode = false;
  std::string bbsName;
  std::string configPath;      // the configuration file read; empty when none was
  std::string sysopFirstName;  // read and not used
  std::string sysopLastName;   // read and not used
  std::string dropFilePath;  // the file read: from -D (a directory's drop file), else config line 4
  std::string lockedSpeed;
  // The caller as the drop file describes it; only its parser read the file's lines.
  CallerInfo caller;
  std::optional<int> node;                              // -N, else the drop file's
  LineChoice::Kind lineKind = LineChoice::Kind::Local;  // the line opened for the caller
  std::string userName;
  std::string firstName;
  std::string playerName;
  std::string connectionLabel;
  std::string speedText;
  std::string lineParameters;
  std::string doorTitle;
  std::string doorVersion;
  // The rules of the game, screen by screen, offered at the title where the conventions want.
  std::vector<std::vector<std::string>> instructions;
  // What the caller's terminal expects, from the line start-up chose.
  CallerConventions conventions;
  // What went wrong, when the door ends through a failure; for the sysop, never the caller.
  std::string failureReason;

  // Message output.
  std::string pendingText;
  std::string pendingPrefix;
  bool sameLine = false;
  std::string shownMinutes;

  // Line input.
  std::string inputLine;
  std::string typeAhead;
  float idleDeadline = 0.0F;

  // Session clock.
  float endTime = 0.0F;
  bool warnArmed = false;

  // Colour: the seven escape texts, empty while ANSI colour is off.
  struct ColorEscapes {
    std::string blue, green, cyan, red, magenta, yellow, white;
  } colorEscapes;
};

}  // namespace zeltar
