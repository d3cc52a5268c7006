// The one record of door state for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/command_line.h"

namespace zeltar {

inline constexpr int kDropLineCount = 35;

struct DoorSession {
  // Start-up and configuration.
  DoorOptions options;  // the command line's switches
  std::string commandArgument;
  bool localMode = false;
  std::string bbsName;
  std::string sysopFirstName;  // read and not used
  std::string sysopLastName;   // read and not used
  std::string dropFilePath;
  std::string lockedSpeed;
  std::array<std::string, kDropLineCount + 1> dropLines{};  // 1..35; entry 0 unused
  std::string userName;
  std::string firstName;
  std::string playerName;
  std::string connectionLabel;
  std::string comPort;
  std::uint16_t modemControlPort = 0;
  std::uint16_t modemStatusPort = 0;
  std::string speedText;
  std::string lineParameters;
  std::string doorTitle;
  std::string doorVersion;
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

  const std::string& dropLine(int n) const { return dropLines[static_cast<std::size_t>(n)]; }
};

}  // namespace zeltar
