// The caller as the host BBS describes it, whatever drop file it wrote. Filled by the parsers of
// drop_files.h; nothing else reads drop-file lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zeltar {

enum class DropFormat { Unknown, CallInfo, Door32, DoorSys, DorInfo, Chain };

// The values of the sysop's record page (F2), as texts; empty where the format lacks one.
struct RecordPage {
  std::string securityLevel;
  std::string location;
  std::string timeDoorEntered;
  std::string dateOfBirth;
  std::string phoneNumber;
  std::string totalUploads;
  std::string totalDownloads;
  std::string totalTimesOn;
  std::string lastCalledOn;

  bool operator==(const RecordPage&) const = default;
};

// A serial port as a drop file names it, and the line to open on it.
struct SerialPort {
  std::string name;       // "COM2", the letters in capitals, or the device's path as written
  int number = 0;         // n of COMn, the PC's port; 0 for a device given by its path
  LineSettings settings;  // the device, the caller's speed (0 keeps the port's own), the framing

  bool operator==(const SerialPort&) const = default;
};

// What the file says about the caller's line; the door decides later what to open.
struct LineInfo {
  std::string port;  // as written: "COM1", "COM1:", "COM0:SOCKET7", "com1"...
  int portLine = 0;  // the file's line that gave port; 0 where the format has none
  // CALLINFO.BBS's port, where it names one (COMn from COM1, or a device's path). The hosts'
  // formats name ports of their own kits, never one the door opens: for them it stays empty.
  std::optional<SerialPort> serial;
  std::string commType;             // DOOR32.SYS line 1 as written
  std::optional<int> socketHandle;  // DOOR32.SYS line 2, or the fd of DOOR.SYS "COM0:SOCKET<fd>"
  std::string speedText;            // CALLINFO.BBS: from its speed code; others: the baud text
  std::optional<int> dataBits;
  std::optional<char> parity;  // 'N', 'E'...

  bool operator==(const LineInfo&) const = default;
};

struct CallerInfo {
  DropFormat format = DropFormat::Unknown;
  // The name the door shows and calls the player by: the handle where the file has one, else
  // the real name. Kept as written (some hosts upper-case it).
  std::string userName;
  std::string realName;  // where the file has both a real name and a handle
  std::string alias;
  // The board's number for the caller (DOOR32.SYS line 5, DOOR.SYS line 26, CHAIN.TXT line 1);
  // empty where the format has none.
  std::string userNumber;
  // Minutes the host gives the caller: always finite and at most 32767; zero or negative stays,
  // so the time limit ends the session at once.
  float minutes = 0.0F;
  // The colour state to start from (none: leave it as it is), and whether to ask the caller.
  std::optional<bool> ansiColor;
  bool askColor = true;
  std::optional<bool> local;  // none: the file does not say (or cannot be trusted to)
  std::optional<int> node;
  std::string bbsName;  // empty for CALLINFO.BBS, whose board name comes from the configuration
  // "Local" when the file says local, otherwise the caller's speed text.
  std::string connectionLabel;
  LineInfo line;
  RecordPage page;

  bool operator==(const CallerInfo&) const = default;
};

// The player's name: the text of the user name before its first blank, the whole name when it
// has none, empty when it begins with a blank.
std::string firstNameOf(std::string_view userName);

// The caller of a session started with the argument LOCAL: the sysop at the console.
CallerInfo localCaller();

}  // namespace zeltar
