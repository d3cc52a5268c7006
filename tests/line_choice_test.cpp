/*
 * Checks how the door picks its line to the caller from the command line, the drop file and the
 * descriptors it holds. Small builders make a CallerInfo through the real drop file parsers and
 * DoorOptions through the real command line parser, and chooseLine then weighs them. The expected
 * order is explicit switches, then CALLINFO's own local or serial line, then a socket handle named
 * by the file, and at last standard input and output. One exception is that a CALLINFO caller
 * marked LOCAL outranks --stdio.
 */
#include "door/line_choice.h"

#include <gtest/gtest.h>

#include <set>

#include "door/drop_files.h"

namespace zeltar {
namespace {

using Kind = LineChoice::Kind;

std::vector<std::string> lines(std::initializer_list<const char*> texts) {
  return {texts.begin(), texts.end()};
}

// A DOOR32.SYS with the comm type and handle given.
CallerInfo door32(const char* commType, const char* handle, const char* bbs = "Mystic 1.12") {
  // The parser goes by position: comm type first, handle second and BBS name fourth. The other
  // values are filler that no case here depends on.
  return parseDoor32(
      lines({commType, handle, "38400", bbs, "1", "Jane Doe", "Jade", "20", "45", "1", "2"}));
}

CallerInfo doorSys(const char* port) {
  // Lines left blank still count, since the fields are found by their place: index 0 is the port
  // and index 9 the user's name.
  std::vector<std::string> file(52);
  file[0] = port;
  file[9] = "JOHN SMITH";
  return parseDoorSys(file);
}

CallerInfo callInfo(const char* line28) {
  std::vector<std::string> file(35);
  file[0] = "JOHN SMITH";
  file[27] = line28;
  return parseCallInfo(file);
}

DoorOptions with(std::vector<std::string> args) {
  return parseCommandLine(args).options;
}

TEST(LineChoice, SwitchesThenDescriptorsThenTheFile) {
  const std::string serial = "COM2:2400,N,8,1,CS,DS,CD";
  struct Case {
    const char* label;
    DoorOptions options;
    CallerInfo caller;
    // The descriptors that count as sockets in this case; no real one is opened. An expected fd of
    // -1 means the choice carries no socket.
    std::set<int> sockets;
    Kind kind;
    int fd;
  } cases[] = {
      // The switches first, whatever the file says.
      {"-L over a remote file", with({"-L"}), door32("2", "7"), {7}, Kind::Local, -1},
      {"--stdio over a live handle", with({"--stdio"}), door32("2", "7"), {7}, Kind::Stdio, -1},
      {"--socket over the file's handle",
       with({"--socket", "9"}),
       door32("2", "7"),
       {7, 9},
       Kind::Socket,
       9},
      {"CALLINFO's LOCAL over --stdio", with({"--stdio"}), callInfo("LOCAL"), {}, Kind::Local, -1},
      {"--connect over CALLINFO's port",
       with({"--connect", "5000"}),
       callInfo(""),
       {},
       Kind::Connect,
       -1},
      // CALLINFO.BBS as it always was.
      {"CALLINFO local", {}, callInfo("LOCAL"), {}, Kind::Local, -1},
      {"CALLINFO remote: its port", {}, callInfo(""), {}, Kind::Serial, -1},
      // A handle the door holds as a socket is the line, whatever the comm type (WWIV writes 0).
      {"Synchronet socket",
       {},
       door32("2", "7", "Synchronet BBS for Linux  Version 3.22a"),
       {7},
       Kind::Socket,
       7},
      {"WWIV socket, comm type 0", {}, door32("0", "7", "WWIV 5.9.0.3500"), {7}, Kind::Socket, 7},
      {"OpenDoors COM0:SOCKET", {}, doorSys("COM0:SOCKET6"), {6}, Kind::Socket, 6},
      // Anything else is standard input and output: a handle not held, not a socket, or 0 to 2.
      {"handle closed", {}, door32("2", "7"), {}, Kind::Stdio, -1},
      {"Mystic: handle 0 is standard input", {}, door32("2", "0"), {0}, Kind::Stdio, -1},
      {"handle 2 never", {}, door32("2", "2"), {2}, Kind::Stdio, -1},
      {"ENiGMA: handle -1", {}, door32("2", "-1"), {}, Kind::Stdio, -1},
      {"DOOR.SYS COM1:", {}, doorSys("COM1:"), {1}, Kind::Stdio, -1},
      // A file that says local is not believed: its caller may be on a host's pty.
      {"Synchronet Standard: comm type 0", {}, door32("0", "-1"), {}, Kind::Stdio, -1},
      {"ENiGMA stdio: COM0:", {}, doorSys("COM0:"), {}, Kind::Stdio, -1},
      {"WWIV: COM0", {}, doorSys("COM0"), {}, Kind::Stdio, -1},
  };
  for (const Case& c : cases) {
    // The callback answers from the case's own set. The case with handle 2 puts 2 in that set and
    // still expects Stdio, so the standard descriptors are refused even when they are sockets.
    const LineChoice choice =
        chooseLine(c.options, c.caller, serial, [&c](int fd) { return c.sockets.count(fd) != 0; });
    EXPECT_EQ(choice.kind, c.kind) << c.label;
    EXPECT_EQ(choice.socketFd, c.fd) << c.label;
    // localSession decides without the descriptors or the serial description, yet must agree with
    // chooseLine in each case. A file with comm type 0 and handle -1 is therefore not a local
    // session.
    EXPECT_EQ(localSession(c.options, c.caller), c.kind == Kind::Local) << c.label;
    if (c.kind == Kind::Serial) {
      EXPECT_EQ(choice.description, serial) << c.label;
      // COM ports count from 1 and ttyS devices from 0, so COM2 opens /dev/ttyS1.
      EXPECT_EQ(choice.serial.device, "/dev/ttyS1") << c.label;
    }
    if (c.kind == Kind::Socket) {
      EXPECT_EQ(choice.description, "socket descriptor " + std::to_string(c.fd)) << c.label;
    }
  }
}

TEST(LineChoice, MalformedSerialDescriptionOrTargetFails) {
  auto none = [](int) { return false; };
  EXPECT_THROW(chooseLine({}, callInfo(""), ":2400,N,8,1,CS,DS,CD", none), PlatformFailure);
  EXPECT_THROW(chooseLine(with({"--connect", "no port"}), callInfo(""), "", none), PlatformFailure);
}

// Only "com" followed by digits up to the end is put in capitals. A trailing colon, a letter or
// missing digits leave the name as it was, and so does a device path, whose case matters on Linux.
TEST(LineChoice, PortNamesAndParameters) {
  const std::pair<const char*, const char*> ports[] = {
      {"COM1", "COM1"}, {"com1", "COM1"},   {"Com2", "COM2"}, {"cOm12", "COM12"},
      {"com", "com"},   {"com1:", "com1:"}, {"comx", "comx"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"", ""},
  };
  for (const auto& [port, name] : ports) EXPECT_EQ(portName(port), name) << port;

  CallerInfo caller;
  // The text starts at the comma because a default CallerInfo gives no speed. Parity follows the
  // data bits: 8 goes with N and 7 with E.
  EXPECT_EQ(lineParameters(caller), ",N,8,1,CS,DS,CD");
  caller.line.dataBits = 7;
  EXPECT_EQ(lineParameters(caller), ",E,7,1,CS,DS,CD");
}

}  // namespace
}  // namespace zeltar
