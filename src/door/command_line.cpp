/*
 * Turns the program's arguments into one ParsedCommandLine, without opening a file or a line. A
 * single pass sorts each word: plain words are collected, while a switch is looked up in a table,
 * given its value and stored by its case in the switch statement. Rules about which switches go
 * together are checked only after the pass, when the order they were typed in no longer matters.
 * The first mistake found ends the work with a one-line text in the result's error. The node
 * choice, the usage text and the version text stand apart from the parser and keep no state.
 */
#include "door/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

#include "door/door_title.h"

namespace zeltar {

namespace {

// One value for each switch whatever its spelling, so that the repeat check and the combination
// checks compare meanings: -D and --dropfile are both DropFile.
enum class Id {
  DropFile,
  Node,
  Config,
  Bbs,
  Local,
  Stdio,
  Socket,
  Connect,
  Telnet,
  Utf8,
  Log,
  Watch,
  EscapeTime,
  MonitorDir,
  Scores,
  Bulletin,
  Ansi,
  Help,
  Version
};

struct Switch {
  Id id;
  std::string_view longName;                 // spelled exactly
  // Must be written in lower case here, because find lowers only the typed word. Unused places are
  // empty texts; they match nothing, since the parser looks up only names that begin with "-".
  std::array<std::string_view, 2> kitNames;  // door kits' spellings, lower case; any case works
  // Has to be true for valueOptional to have an effect, as --watch shows with both set.
  bool takesValue;
  bool valueOptional = false;  // the next word is its value only when it is not a switch
};

// A new switch needs an entry here, an Id, a case in parseCommandLine and its lines in usageText;
// nothing ties the four together.
constexpr std::array kSwitches = {
    Switch{Id::DropFile, "--dropfile", {"-d", "-dropfile"}, true},
    Switch{Id::Node, "--node", {"-n", "-node"}, true},
    Switch{Id::Config, "--config", {"-c", "-config"}, true},
    Switch{Id::Bbs, "--bbs", {}, true},
    Switch{Id::Local, "--local", {"-l", "-local"}, false},
    Switch{Id::Stdio, "--stdio", {}, false},
    Switch{Id::Socket, "--socket", {"-socket"}, true},
    Switch{Id::Connect, "--connect", {}, true},
    Switch{Id::Telnet, "--telnet", {}, false},
    Switch{Id::Utf8, "--utf8", {}, false},
    Switch{Id::Log, "--log", {}, true},
    Switch{Id::Watch, "--watch", {}, true, true},
    Switch{Id::EscapeTime, "--escape-time", {}, true},
    Switch{Id::MonitorDir, "--monitor-dir", {}, true},
    Switch{Id::Scores, "--scores", {}, true},
    Switch{Id::Bulletin, "--bulletin", {}, true},
    Switch{Id::Ansi, "--ansi", {}, false},
    Switch{Id::Help, "--help", {}, false},
    Switch{Id::Version, "--version", {}, false},
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Two dashes mean an exact comparison with longName, one dash a comparison of the lowered word
// with kitNames. So -NODE is found as "-node", but --NODE is unknown. The pointer returned leads
// into the constant table and stays valid; null means no such switch.
const Switch* find(std::string_view name) {
  const bool isLong = name.starts_with("--");
  const std::string kit = lower(name);
  for (const Switch& s : kSwitches) {
    if (isLong ? name == s.longName
               : std::find(s.kitNames.begin(), s.kitNames.end(), kit) != s.kitNames.end()) {
      return &s;
    }
  }
  return nullptr;
}

// A whole number of digits only, no larger than an int.
std::optional<int> wholeNumber(const std::string& text) {
  int value = 0;
  // The digits are checked first because from_chars would take a leading minus sign. Callers can
  // therefore count on a result of zero or more.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: 2147483648 does not fit a 32-bit int and gives no value
  // instead of a wrapped one.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  DoorOptions& options = parsed.options;
  std::vector<std::string> words;
  std::vector<Id> given;
  // Returns a copy of the result as filled so far, with the error added. Options read before the
  // mistake are still in it, so a caller has to look at error before using the rest.
  auto failed = [&parsed](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument counts as a plain word. A lone "-" goes on as a switch and fails as
    // unknown.
    if (arg.empty() || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first "=" divides, so --bbs=A=B gives the value "A=B". The name keeps its typed
    // spelling for the error messages.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const Switch* s = find(name);
    if (s == nullptr) return failed("unknown switch " + name);
    // "--watch --monitor-dir X" leaves the next word alone and stores an empty value, which means
    // no node was named. In "--watch 3" the next branch takes the 3.
    if (s->takesValue && !value && s->valueOptional &&
        (i + 1 >= args.size() || args[i + 1].starts_with("-"))) {
      value = "";
    } else if (s->takesValue && !value) {
      if (i + 1 >= args.size()) return failed(name + " needs a value");
      // The extra step of i keeps the value from being read again as a word or switch. A value
      // that must follow is taken even when it begins with "-": "--bbs -L" names the board "-L".
      value = args[++i];
    }
    // Catches --local=1 and also --local=, whose value is present though empty.
    if (!s->takesValue && value) return failed(name + " takes no value");
    // From here on a switch that takes a value has a non-empty one, --watch excepted, so the cases
    // below can use *value directly.
    if (s->takesValue && value->empty() && !s->valueOptional) {
      return failed(name + " needs a value");
    }
    if (std::find(given.begin(), given.end(), s->id) != given.end()) {
      return failed(name + " is given twice");
    }
    // Kept for the combination checks after the loop too, not just for finding repeats.
    given.push_back(s->id);

    switch (s->id) {
      // Returning here skips the words that follow and the combination checks: "--help --bogus"
      // gives the help, while "--bogus --help" stops at the unknown switch.
      case Id::Help:
        parsed.request = ParsedCommandLine::Request::Help;
        return parsed;
      case Id::Version:
        parsed.request = ParsedCommandLine::Request::Version;
        return parsed;
      case Id::DropFile:
        options.dropFile = *value;
        break;
      case Id::Node:
        options.node = wholeNumber(*value);
        if (!options.node) return failed(name + " needs a node number, not \"" + *value + "\"");
        // Kept apart from the check above so that the message fits: "abc" is no number at all,
        // while 0 and 70000 are numbers out of range.
        if (!isNodeNumber(*options.node)) {
          return failed(name + " needs a node number from 1 to 65535, not \"" + *value + "\"");
        }
        break;
      case Id::Config:
        options.config = *value;
        break;
      case Id::Bbs:
        options.bbsName = *value;
        break;
      case Id::Telnet:
        options.telnet = true;
        break;
      case Id::Utf8:
        options.utf8 = true;
        break;
      case Id::Log:
        options.logFile = *value;
        break;
      case Id::Watch:
        parsed.request = ParsedCommandLine::Request::Watch;
        if (!value->empty()) {
          parsed.watchNode = wholeNumber(*value);
          if (!parsed.watchNode)
            return failed(name + " needs a node number, not \"" + *value + "\"");
        }
        break;
      case Id::EscapeTime:
        parsed.escapeTimeMs = wholeNumber(*value);
        // Only the upper limit needs a test, as wholeNumber gives no negative values. Zero is
        // accepted.
        if (!parsed.escapeTimeMs || *parsed.escapeTimeMs > kMostEscapeTimeMs) {
          return failed(name + " needs milliseconds from 0 to " +
                        std::to_string(kMostEscapeTimeMs) + ", not \"" + *value + "\"");
        }
        break;
      case Id::MonitorDir:
        options.monitorDir = *value;
        break;
      case Id::Scores:
        options.scores = *value;
        break;
      case Id::Bulletin:
        options.bulletin = *value;
        break;
      case Id::Ansi:
        options.ansi = true;
        break;
      case Id::Local:
      case Id::Stdio:
      case Id::Socket:
      case Id::Connect:
        // The four share one test because each decides how the caller is reached. The same one
        // given twice has already been refused by the repeat check.
        if (options.local || options.line) {
          return failed("only one of -L, --stdio, --socket and --connect may be given");
        }
        if (s->id == Id::Local) {
          options.local = true;
        } else if (s->id == Id::Stdio) {
          options.line = LineChoice::Kind::Stdio;
        } else if (s->id == Id::Connect) {
          options.line = LineChoice::Kind::Connect;
          options.connectTo = *value;
        } else {
          const std::optional<int> fd = wholeNumber(*value);
          if (!fd) return failed(name + " needs a descriptor number, not \"" + *value + "\"");
          options.line = LineChoice::Kind::Socket;
          options.socketFd = *fd;
        }
        break;
    }
  }

  // Joining puts back together a path that arrived in pieces: "my" and "door.cfg" become "my
  // door.cfg".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) options.commandArgument += ' ';
    options.commandArgument += words[i];
  }
  // A list of what is allowed, so a switch added later is refused with --watch until it is named
  // here. Running before the --scores rules, it also keeps a watch from being turned into a
  // listing below.
  if (parsed.request == ParsedCommandLine::Request::Watch &&
      (!words.empty() || std::any_of(given.begin(), given.end(), [](Id id) {
        return id != Id::Watch && id != Id::MonitorDir && id != Id::EscapeTime;
      }))) {
    return failed("--watch goes with --monitor-dir and --escape-time only");
  }
  if (parsed.escapeTimeMs && parsed.request != ParsedCommandLine::Request::Watch) {
    return failed("--escape-time goes with --watch only");
  }
  if (options.bulletin && !options.scores) return failed("--bulletin needs --scores FILE");
  // The hall of fame's file alone: the sysop asks for the listing, no door runs.
  if (options.scores && words.empty() && !options.dropFile && !options.config && !options.local) {
    if (std::any_of(given.begin(), given.end(), [](Id id) {
          return id != Id::Scores && id != Id::Bulletin && id != Id::Ansi && id != Id::Log;
        })) {
      return failed("--scores FILE alone goes with --bulletin, --ansi and --log only");
    }
    // Changing the request also exempts the listing from the check below that a session has
    // something to run.
    parsed.request = ParsedCommandLine::Request::Scores;
  } else if (options.ansi) {
    return failed("--ansi goes with --scores FILE alone");
  }
  // Without a configuration, a drop file or LOCAL the door has nothing to run: its error screen
  // would name an empty file.
  if (parsed.request == ParsedCommandLine::Request::Run && words.empty() && !options.config &&
      !options.dropFile && !options.local) {
    // A line switch is not enough to get past this: --stdio alone says where the caller is, but
    // not what to run.
    return failed("no configuration file, drop file (-D) or LOCAL given");
  }
  // Any plain word counts as a second configuration here, LOCAL included, so "-c a.cfg LOCAL" is
  // refused.
  if (options.config && !words.empty()) {
    return failed("a configuration file is given twice: -c " + *options.config + " and " +
                  options.commandArgument);
  }
  return parsed;
}

// The command line's node is not checked again, since parseCommandLine has already held it to the
// range, and it hides a bad one in the drop file without a warning. A drop file's 0 becomes node 1
// with a warning; with no node from either, the result is empty and so is the warning.
NodeChoice chooseNode(std::optional<int> commandLine, std::optional<int> dropFile) {
  if (commandLine) return {commandLine, ""};
  if (!dropFile || isNodeNumber(*dropFile)) return {dropFile, ""};
  return {1, "the drop file's node " + std::to_string(*dropFile) +
                 " is no node number (1 to 65535): running as node 1"};
}

// Written by hand as one joined literal, so changes to the switches or their rules have to be
// repeated here.
std::string usageText() {
  return "usage: zeltar [-D FILE|DIR] [-N NODE] [-c CONFIG] [--bbs NAME]\n"
         "              [-L | --stdio | --socket FD | --connect PORT|HOST:PORT|PATH]\n"
         "              [--telnet] [--utf8] [--log FILE] [--monitor-dir DIR]\n"
         "              [--scores FILE [--bulletin PATH]] [CONFIG]\n"
         "       zeltar --watch [NODE] [--monitor-dir DIR] [--escape-time MS]\n"
         "       zeltar --scores FILE [--bulletin PATH | --ansi]\n"
         "       zeltar LOCAL\n"
         "       zeltar --help | --version\n"
         "\n"
         "  -D, --dropfile FILE|DIR  the host's drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF,\n"
         "                           CHAIN.TXT or CALLINFO.BBS, in any case), or the\n"
         "                           directory that holds it\n"
         "  -N, --node NODE          the node number\n"
         "  -c, --config FILE        the five-line configuration file (optional with -D)\n"
         "      --bbs NAME           the BBS's name, shown to the caller\n"
         "  -L, --local              a session at the console: no line, the sysop's keys\n"
         "      --stdio              the caller is on standard input and output\n"
         "      --socket FD          the caller is on the inherited socket FD (also -SOCKET)\n"
         "      --connect PORT|HOST:PORT|PATH\n"
         "                           the caller is on a socket the door connects to\n"
         "      --telnet             the caller's socket speaks telnet (WWIV's DOOR32 socket)\n"
         "      --utf8               the caller's terminal speaks UTF-8, not CP437\n"
         "      --log FILE           append the log to FILE instead of sending it to syslog\n"
         "      --monitor-dir DIR    where a remote session publishes the sysop's\n"
         "                           screen (default $XDG_RUNTIME_DIR/zeltar, /run/zeltar\n"
         "                           or /tmp/zeltar-UID)\n"
         "      --watch [NODE]       watch a running node's screen and take its sysop keys\n"
         "                           (Ctrl-] detaches); without NODE, list the nodes\n"
         "      --escape-time MS     with --watch: how long an ESC waits for the rest of a\n"
         "                           key's sequence before it is a key of its own (default\n"
         "                           50; more over a slow link)\n"
         "      --scores FILE        keep every game in the hall of fame FILE (SQLite); alone,\n"
         "                           list its best ten and its last ten games\n"
         "      --bulletin PATH      with --scores: write PATH.ans and PATH.asc (after each\n"
         "                           game, for a door)\n"
         "      --ansi               the listing in CP437 with ANSI colour, not UTF-8\n"
         "      --help               this text\n"
         "      --version            the door's version\n"
         "\n"
         "Line 28 of CALLINFO.BBS reading LOCAL gives a local session, whatever line\n"
         "switch is given.\n";
}

std::string versionText() {
  return std::string(kDoorTitle) + " " + std::string(kDoorVersion) + "\n";
}

}  // namespace zeltar
