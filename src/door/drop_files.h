// One pure parser per drop-file format. Each takes the file's lines as TextFiles::readLines
// gives them (split at LF, a CR before the LF dropped), read up to dropLineCount lines.
//
// CALLINFO.BBS is read as the door always has: every line exactly as written, compared whole
// and case-sensitively. The other formats come from many hosts, so their lines lose trailing
// blanks and stray CRs, a ^Z ends the file, missing lines read as empty and extra ones are
// ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_info.h"

namespace zeltar {

// The format named by a file name or path, in any letter case: CALLINFO.BBS, DOOR32.SYS,
// DOOR.SYS, DORINFOx.DEF (x a digit or a letter), CHAIN.TXT.
DropFormat formatFromFileName(std::string_view name);

// The drop file to read from a directory's file names, in any letter case; none when no name
// is a drop file. Preference: DOOR32.SYS, DOOR.SYS, CHAIN.TXT, DORINFOx.DEF, CALLINFO.BBS; among
// names of one format, the first by upper-cased name (DORINFO1.DEF before DORINFO2.DEF), except
// that the node's own DORINFOx.DEF (x its digit, nodes 1 to 9) comes before the others. With a
// node, another node's DORINFOx.DEF (dorInfoForNode) is never chosen.
std::optional<std::string> chooseDropFile(const std::vector<std::string>& names,
                                          std::optional<int> node = std::nullopt);

// False for a DORINFOx.DEF that is another node's: x a digit 2 to 9 not the node's, or a letter
// or 0 (hosts name nodes above 9 so, each its own way) for a node of 1 to 9. DORINFO1.DEF serves
// every node, as Mystic, WWIV and ENiGMA write that one whatever the node. True for any other name.
bool dorInfoForNode(std::string_view name, int node);

// ASCII letters in capitals, as the drop files' names and values are compared.
std::string upperCase(std::string_view text);

// "COMn" at the start of a text: the letters in any case, then the digits of n. None when the
// text does not begin so, or n is too large for a port.
struct ComName {
  int number = 0;
  std::string_view digits;  // n as written: "01" too
  std::string_view rest;    // what follows the digits
  bool capitals = false;    // "COM" in capitals, as the hosts' formats write it
};
std::optional<ComName> comName(std::string_view text);

// The serial port a port's text names: COMn (from COM1, nothing after the digits) is
// /dev/ttyS(n-1), and a text that begins with "/" is the device itself. The settings' speed is
// 0 and their framing 8N1. None for any other text.
std::optional<SerialPort> serialPortNamed(std::string_view port);

// How many lines of the format to read: 35, 11, 52, 13, 37; 0 for Unknown.
std::size_t dropLineCount(DropFormat format);

CallerInfo parseCallInfo(const std::vector<std::string>& lines);
CallerInfo parseDoor32(const std::vector<std::string>& lines);
CallerInfo parseDoorSys(const std::vector<std::string>& lines);  // 52 lines, or the 31 of GAP
CallerInfo parseDorInfo(const std::vector<std::string>& lines);
CallerInfo parseChain(const std::vector<std::string>& lines);

// The parser of the format; Unknown gives an empty record (no name, no minutes).
CallerInfo parseDropFile(DropFormat format, const std::vector<std::string>& lines);

}  // namespace zeltar
