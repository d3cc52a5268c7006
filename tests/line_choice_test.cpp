#include "door/line_choice.h"

#include <gtest/gtest.h>

#include <optional>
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

// A CALLINFO.BBS of a caller at 2400 on the port given.
CallerInfo callInfo(const char* line28, const char* port = "COM2") {
  std::vector<std::string> file(35);
  file[0] = "JOHN SMITH";
  file[1] = "0";
  file[27] = line28;
  file[28] = port;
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
    const LineChoice choice =
        chooseLine(c.options, c.caller, "NONE", [&c](int fd) { return c.sockets.count(fd) != 0; });
    EXPECT_EQ(choice.kind, c.kind) << c.label;
    EXPECT_EQ(choice.socketFd, c.fd) << c.label;
    EXPECT_EQ(localSession(c.options, c.caller), c.kind == Kind::Local) << c.label;
    if (c.kind == Kind::Serial) {
      EXPECT_EQ(choice.description, serial) << c.label;
      EXPECT_EQ(choice.serial.device, "/dev/ttyS1") << c.label;
    }
    if (c.kind == Kind::Socket) {
      EXPECT_EQ(choice.description, "socket descriptor " + std::to_string(c.fd)) << c.label;
    }
  }
}

TEST(LineChoice, MalformedSerialLineOrTargetFails) {
  using Cause = SerialLineMistake::Cause;
  auto none = [](int) { return false; };
  auto cause = [&none](const CallerInfo& caller, const std::string& speed) {
    try {
      chooseLine({}, caller, speed, none);
    } catch (const SerialLineMistake& mistake) {
      return std::optional<Cause>(mistake.cause());
    }
    return std::optional<Cause>();
  };
  EXPECT_EQ(cause(callInfo("", ""), "NONE"), Cause::NoPort);
  EXPECT_EQ(cause(callInfo("", "LPT1"), "2400"), Cause::NoPort);
  EXPECT_EQ(cause(callInfo(""), "2401"), Cause::NoSpeed);
  EXPECT_EQ(cause(callInfo(""), "19200"), std::nullopt);
  EXPECT_THROW(chooseLine(with({"--connect", "no port"}), callInfo(""), "", none), PlatformFailure);
  // A line switch leaves the file's port and the configuration's speed alone.
  EXPECT_EQ(chooseLine(with({"--stdio"}), callInfo("", "LPT1"), "2401", none).kind, Kind::Stdio);
}

// The port and speed as the files give them: the configuration's speed, or the caller's for
// NONE, or the port's own for an empty line; described as the door always has for the sysop.
TEST(LineChoice, SerialLineFromThePortAndTheSpeed) {
  struct Case {
    const char* port;
    const char* speed;
    const char* description;
    LineSettings settings;
  } cases[] = {
      {"COM2", "NONE", "COM2:2400,N,8,1,CS,DS,CD", {"/dev/ttyS1", 2400, 'N', 8, 1}},
      {"com1", "19200", "COM1:19200,N,8,1,CS,DS,CD", {"/dev/ttyS0", 19200, 'N', 8, 1}},
      {"COM12", "0000300", "COM12:0000300,N,8,1,CS,DS,CD", {"/dev/ttyS11", 300, 'N', 8, 1}},
      {"COM2", "", "COM2:,N,8,1,CS,DS,CD", {"/dev/ttyS1", 0, 'N', 8, 1}},
      {"/dev/serial/by-path/pci-0000:00:16.3",
       "1200",
       "/dev/serial/by-path/pci-0000:00:16.3:1200,N,8,1,CS,DS,CD",
       {"/dev/serial/by-path/pci-0000:00:16.3", 1200, 'N', 8, 1}},
  };
  for (const Case& c : cases) {
    const LineChoice choice =
        chooseLine({}, callInfo("", c.port), c.speed, [](int) { return false; });
    EXPECT_EQ(choice.kind, Kind::Serial) << c.port;
    EXPECT_EQ(choice.description, c.description) << c.port;
    EXPECT_EQ(choice.serial, c.settings) << c.port;
  }
}

// Each format's parser says which of its lines gave the port; the sysop's words name it.
TEST(LineChoice, NoSerialPortNamesTheLineThatGaveThePort) {
  auto file = [](std::size_t lines, std::size_t portLine, const char* port) {
    std::vector<std::string> text(lines);
    if (portLine > 0) text[portLine - 1] = port;
    return text;
  };
  struct Case {
    DropFormat format;
    std::vector<std::string> lines;
    const char* path;
    const char* text;
  } cases[] = {
      {DropFormat::CallInfo, file(35, 29, "LPT1"), "/bbs/CALLINFO.BBS",
       "line 29 of /bbs/CALLINFO.BBS names no serial port (COM1, COM2, ... or a device's path): "
       "\"LPT1\""},
      {DropFormat::DoorSys, file(52, 1, "COM0:STDIO"), "/bbs/DOOR.SYS",
       "line 1 of /bbs/DOOR.SYS names no serial port (COM1, COM2, ... or a device's path): "
       "\"COM0:STDIO\""},
      {DropFormat::DorInfo, file(13, 4, "COM0"), "/bbs/DORINFO1.DEF",
       "line 4 of /bbs/DORINFO1.DEF names no serial port (COM1, COM2, ... or a device's path): "
       "\"COM0\""},
      {DropFormat::Chain, file(37, 21, "0"), "/bbs/CHAIN.TXT",
       "line 21 of /bbs/CHAIN.TXT names no serial port (COM1, COM2, ... or a device's path): "
       "\"0\""},
      // DOOR32.SYS names no port, only how the line is handed over.
      {DropFormat::Door32, file(11, 0, ""), "/bbs/DOOR32.SYS",
       "/bbs/DOOR32.SYS names no serial port (COM1, COM2, ... or a device's path): \"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(noSerialPortText(parseDropFile(c.format, c.lines), c.path), c.text) << c.path;
  }
}

TEST(LineChoice, LineParameters) {
  CallerInfo caller;
  EXPECT_EQ(lineParameters(caller), ",N,8,1,CS,DS,CD");
  caller.line.dataBits = 7;
  EXPECT_EQ(lineParameters(caller), ",E,7,1,CS,DS,CD");
}

}  // namespace
}  // namespace zeltar
