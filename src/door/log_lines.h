// The texts of the door's log events: a session's start and end, and its failures. Pure; the
// door hands them to its Log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"

namespace zeltar {

// "normal", "bad configuration", "carrier lost", "time over", "idle time-out", "sysop return",
// "failure", "terminated".
std::string_view exitStatusName(ExitStatus status);

// "local", "serial", "stdio", "socket", "connect".
std::string_view lineKindName(LineChoice::Kind kind);

// "CALLINFO.BBS", "DOOR32.SYS", "DOOR.SYS", "DORINFOx.DEF", "CHAIN.TXT"; "unknown".
std::string_view dropFormatName(DropFormat format);

// What a session started with. Empty fields are left out of the line.
struct SessionStartFacts {
  std::string user;        // the caller's name as the drop file gives it
  std::string lineKind;    // "local", "serial", "stdio", "socket", ...
  std::string lineWhere;   // the device, descriptor or address; empty for a local session
  std::string dropFile;    // its path; empty when none was read
  std::string dropFormat;  // "CALLINFO.BBS", "DOOR32.SYS", ...
};

// start: user JOHN DOE, line serial /dev/ttyS1, drop file /bbs/node1/CALLINFO.BBS (CALLINFO.BBS)
std::string sessionStartText(const SessionStartFacts& facts);

// end: carrier lost (status 2), 12 minutes used
std::string sessionEndText(ExitStatus status, long minutesUsed);

// Whole minutes between two readings of the door's clock, whose count of seconds runs on past
// midnight; never below 0.
long minutesUsed(float startSeconds, float endSeconds);

}  // namespace zeltar
