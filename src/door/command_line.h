// The door's command line, as door kits' doors take it: where the drop file is, the node, the
// configuration, the BBS's name, and how the caller's line is reached; the other words are the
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
  int socketFd = -1;                    // --socket
  std::string connectTo;                // --connect, as given
  bool local = false;                   // -L: the sysop at the console, whatever the drop file says
  std::optional<std::string> dropFile;  // -D: a drop file, or a directory holding one
  std::optional<int> node;              // -N
  std::optional<std::string> config;    // -c: the configuration file, in place of the argument
  std::optional<std::string> bbsName;   // --bbs
  bool telnet = false;                  // --telnet: the socket speaks telnet
  bool utf8 = false;                    // --utf8: the caller's terminal speaks UTF-8
  std::optional<std::string> logFile;   // --log: the file the log goes to, in place of syslog
  std::optional<std::string> monitorDir;  // --monitor-dir: where the sysop's screen is published
  std::optional<std::string> scores;      // --scores: the hall of fame's file
  std::optional<std::string> bulletin;    // --bulletin: PATH.ans and PATH.asc, rewritten
  bool ansi = false;                      // --ansi: the sysop's listing in CP437 with colour
};

// Options of a command line without switches.
inline DoorOptions optionsFor(std::string commandArgument) {
  DoorOptions options;
  options.commandArgument = std::move(commandArgument);
  return options;
}

struct ParsedCommandLine {
  enum class Request { Run, Help, Version, Watch, Scores };
  DoorOptions options;
  Request request = Request::Run;
  std::optional<int> watchNode;     // --watch NODE; without one the running nodes are listed
  std::optional<int> escapeTimeMs;  // --escape-time: the watch's wait for an ESC's sequence
  std::string error;  // empty when the command line is good; else one line saying what is wrong
};

// A switch begins with "-" (a path never does). Long switches are spelled exactly; the short and
// single-dash ones of door kits (-D, -DROPFILE, -N, -NODE, -C, -CONFIG, -L, -LOCAL, -SOCKET) in
// any case. A value follows as the next word or after an "=". Each switch may be given once, and
// at most one of -L, --stdio, --socket and --connect. --telnet and --utf8 go with any line;
// whether the line is a socket, as --telnet needs, shows only once it is open. --help and
// --version are answered as soon as they are met. --watch takes a node number as its next word
// when there is one, and goes with --monitor-dir and --escape-time only (milliseconds, 0 to
// kMostEscapeTimeMs, with --watch only). --scores FILE without a drop file, a
// configuration or a command argument is the sysop's listing of the hall of fame (Scores), with
// --bulletin, --ansi and --log only; --bulletin needs --scores, --ansi the listing.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// Longer than any link splits a key's sequence for.
constexpr int kMostEscapeTimeMs = 10000;

// Nodes are numbered 1 to 65535, on the command line and in a drop file.
constexpr int kMostNode = 65535;
inline bool isNodeNumber(int node) {
  return node >= 1 && node <= kMostNode;
}

// The node a session runs as: -N's, else the drop file's. A drop file's node that is no node
// number is node 1, and warning says so; otherwise warning is empty.
struct NodeChoice {
  std::optional<int> node;
  std::string warning;
};
NodeChoice chooseNode(std::optional<int> commandLine, std::optional<int> dropFile);

// The usage, for --help on standard output and after a mistake on standard error.
std::string usageText();

// The answer to --version.
std::string versionText();

}  // namespace zeltar
