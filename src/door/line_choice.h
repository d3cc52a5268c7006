// Which line start-up opens for the caller, decided from the command line, the drop file and
// what the door's descriptors are. Pure: the descriptors are asked through a predicate.
#pragma once

#include <functional>
#include <string>

#include "door/caller_info.h"
#include "door/command_line.h"
#include "platform/platform.h"

namespace zeltar {

// Why CALLINFO.BBS's serial line cannot be set up: the file's port names no serial port, or
// the configuration gives a speed no serial line runs at.
class SerialLineMistake : public PlatformFailure {
 public:
  enum class Cause { NoPort, NoSpeed };
  explicit SerialLineMistake(Cause cause);
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// A Local choice is a LOCAL session: the sysop at the console, who has the hot keys (Alt-D is a
// shell) on the door's standard input. In order:
// 1. -L; and CALLINFO.BBS's line 28 "LOCAL", whatever switch is given: that BBS says the sysop is
//    the caller.
// 2. The line switches: --stdio, --socket FD, --connect. Otherwise CALLINFO.BBS's caller is on
//    the serial port its line 29 names, at lockedSpeed: the configuration's line 5 as read, where
//    "NONE" is the caller's speed and an empty text keeps the port's own.
// 3. The hosts' formats: a socket handle above 2 that isSocket says is a socket is the line;
//    otherwise the caller is on standard input and output. A file that says local (comm type 0,
//    COM0:, CHAIN.TXT's remote flag 0) never makes a LOCAL session: hosts write that for remote
//    callers on a pseudo-terminal they made, who must never get the sysop's keys. -L does.
// Throws SerialLineMistake for a serial line that cannot be set up, PlatformFailure for a
// connect target that is malformed.
LineChoice chooseLine(const DoorOptions& options, const CallerInfo& caller,
                      const std::string& lockedSpeed, const std::function<bool(int)>& isSocket);

// True when chooseLine gives a LOCAL session, told without building the line.
bool localSession(const DoorOptions& options, const CallerInfo& caller);

// ",E,7,1,CS,DS,CD" for a line of 7 data bits, else ",N,8,1,CS,DS,CD".
std::string lineParameters(const CallerInfo& caller);

// The sysop's words for a file whose port names no serial port: the port as written, and the
// file's line that gave it where the format has one ("line 29 of PATH names no serial port ...").
std::string noSerialPortText(const CallerInfo& caller, const std::string& dropFilePath);

}  // namespace zeltar
