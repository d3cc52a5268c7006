/*
 * Feeds lists of arguments to parseCommandLine and checks the request, options and error text that
 * come back, without starting a door. Accepted lines are flattened to one string by shown, so a
 * row also proves that options not given stayed unset. Refused lines are judged by their error
 * alone, compared whole, with the switch named as it was typed. The watch and the hall of fame
 * have tables of their own, because they accept or refuse other switches depending on what else is
 * given. No case depends on another, since every row is parsed afresh.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <tuple>

namespace zeltar {
namespace {

using Kind = LineChoice::Kind;
using Request = ParsedCommandLine::Request;

// Every option as one line of text, "-" for one not given.
std::string shown(const DoorOptions& o) {
  std::ostringstream out;
  // Generic, because the options passed to it hold different types: the node is a number, the
  // others are text. The bar is written even when there is no value, so each option keeps its
  // place in the line.
  auto opt = [&out](const auto& value) {
    if (value) {
      out << *value;
    } else {
      out << '-';
    }
    out << '|';
  };
  // Quoted, so that an empty argument shows as a pair of quotes and blanks inside it can be seen.
  out << '"' << o.commandArgument << "\"|";
  if (o.line == Kind::Stdio) out << "stdio";
  if (o.line == Kind::Socket) out << "socket " << o.socketFd;
  if (o.line == Kind::Connect) out << "connect " << o.connectTo;
  // -L sets a flag of its own and not a line kind, yet it is shown in the line's place. With none
  // of the four given the place stays empty, as in "/c"||.
  if (o.local) out << "local";
  out << '|';
  opt(o.dropFile);
  opt(o.node);
  opt(o.config);
  opt(o.bbsName);
  // From here on a field appears only when its option is given, so rows without these options end
  // after the four dashes or values. For --telnet --utf8 the order is the one written here, not
  // that of the command line.
  if (o.telnet) out << "telnet|";
  if (o.utf8) out << "utf8|";
  if (o.logFile) out << "log " << *o.logFile << '|';
  if (o.monitorDir) out << "monitors " << *o.monitorDir << '|';
  return out.str();
}

// Two spellings are covered. With one dash the case of the letters does not matter, so -SOCKET and
// -Config work; with two dashes the name must match exactly. A value may be the next word or
// follow an equals sign. Words that belong to no switch become the command argument, whereas -c
// fills the config field and leaves that argument empty.
TEST(CommandLine, SwitchesAndTheCommandArgument) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"/bbs/zeltar.cfg"}, "\"/bbs/zeltar.cfg\"||-|-|-|-|"},
      {{"LOCAL"}, "\"LOCAL\"||-|-|-|-|"},
      // Words are joined with single blanks, as the door has always taken its command tail.
      {{"My", "Door.CFG"}, "\"My Door.CFG\"||-|-|-|-|"},
      {{"--stdio", "/c"}, "\"/c\"|stdio|-|-|-|-|"},
      {{"/c", "--stdio"}, "\"/c\"|stdio|-|-|-|-|"},
      {{"--socket", "5", "/c"}, "\"/c\"|socket 5|-|-|-|-|"},
      {{"--socket=0", "/c"}, "\"/c\"|socket 0|-|-|-|-|"},
      {{"-SOCKET", "7", "/c"}, "\"/c\"|socket 7|-|-|-|-|"},
      {{"-socket", "7", "/c"}, "\"/c\"|socket 7|-|-|-|-|"},
      {{"--connect", "5000", "/c"}, "\"/c\"|connect 5000|-|-|-|-|"},
      {{"--connect=/run/x.sock", "/c"}, "\"/c\"|connect /run/x.sock|-|-|-|-|"},
      // As hosts start door kits' doors: Synchronet, Mystic, ENiGMA, WWIV.
      {{"-D", "/sbbs/node1/DOOR32.SYS", "-N", "1"}, "\"\"||/sbbs/node1/DOOR32.SYS|1|-|-|"},
      {{"-D", "/mystic/temp2/door32.sys", "-N", "2", "--stdio"},
       "\"\"|stdio|/mystic/temp2/door32.sys|2|-|-|"},
      {{"--dropfile", "/enigma/drop/node3/DOOR.SYS", "--node", "3"},
       "\"\"||/enigma/drop/node3/DOOR.SYS|3|-|-|"},
      {{"-d", "/wwiv/e/4/temp", "-n", "4", "--socket", "9"}, "\"\"|socket 9|/wwiv/e/4/temp|4|-|-|"},
      {{"-DROPFILE", "/x", "-NODE", "12", "-Config", "/c"}, "\"\"||/x|12|/c|-|"},
      {{"--dropfile=/x", "--node=7", "--config=/c", "--bbs=My BBS"}, "\"\"||/x|7|/c|My BBS|"},
      {{"-D", "/x", "--bbs", "Starlight Harbour", "/door/zeltar.cfg"},
       "\"/door/zeltar.cfg\"||/x|-|-|Starlight Harbour|"},
      {{"-L"}, "\"\"|local|-|-|-|-|"},
      {{"-local", "-D", "/x"}, "\"\"|local|/x|-|-|-|"},
      {{"--local", "/c"}, "\"/c\"|local|-|-|-|-|"},
      {{"-c", "/c"}, "\"\"||-|-|/c|-|"},
      // The layers go with any line, in any order, and with none: the drop file's line.
      {{"--socket", "5", "--telnet", "/c"}, "\"/c\"|socket 5|-|-|-|-|telnet|"},
      {{"--telnet", "--utf8", "--connect=5000", "/c"}, "\"/c\"|connect 5000|-|-|-|-|telnet|utf8|"},
      {{"--utf8", "--stdio", "/c"}, "\"/c\"|stdio|-|-|-|-|utf8|"},
      {{"/c", "--utf8"}, "\"/c\"||-|-|-|-|utf8|"},
      // The log goes with anything; its file may be any path, a relative one included.
      {{"--log", "/var/log/zeltar.log", "-D", "/x", "-N", "1"},
       "\"\"||/x|1|-|-|log /var/log/zeltar.log|"},
      {{"/c", "--log=node 2.log"}, "\"/c\"||-|-|-|-|log node 2.log|"},
      {{"--utf8", "--log", "-z.log", "/c"}, "\"/c\"||-|-|-|-|utf8|log -z.log|"},
      // A value is the next word, whatever it looks like.
      {{"-D", "-weird-name"}, "\"\"||-weird-name|-|-|-|"},
      {{"--stdio", "--monitor-dir", "/run/b", "/c"}, "\"/c\"|stdio|-|-|-|-|monitors /run/b|"},
  };
  // The expected text serves as the message, since it tells the failing row apart from the others.
  for (const auto& [args, expected] : cases) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.error, "") << expected;
    EXPECT_EQ(parsed.request, Request::Run) << expected;
    EXPECT_EQ(shown(parsed.options), expected);
  }
}

// Parsing ends at the first of the two that it meets. The --bogus behind --help is therefore not
// reported, and --version before --help gives the version.
TEST(CommandLine, HelpAndVersionAreAnsweredWhenMet) {
  const std::pair<std::vector<std::string>, Request> cases[] = {
      {{"--help"}, Request::Help},
      {{"-D", "/x", "--help", "--bogus"}, Request::Help},
      {{"--version"}, Request::Version},
      {{"--version", "--help"}, Request::Version},
  };
  for (const auto& [args, request] : cases) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.error, "") << args[0];
    EXPECT_EQ(parsed.request, request) << args[0];
  }
  // A mistake before them is still a mistake.
  EXPECT_EQ(parseCommandLine({"--bogus", "--help"}).error, "unknown switch --bogus");
  EXPECT_EQ(versionText(), "ZELTAR v1.13\n");
  // Looks for fragments only, so the wording around the switches can change freely, but a switch
  // dropped from the help is noticed.
  for (const char* name :
       {"-D, --dropfile", "-N, --node", "-c, --config", "--bbs NAME", "-L, --local", "--stdio",
        "--socket FD", "--connect", "--log FILE", "zeltar LOCAL"}) {
    EXPECT_NE(usageText().find(name), std::string::npos) << name;
  }
}

// --watch takes a node only as a word that is not a switch, and nothing but --monitor-dir.
TEST(CommandLine, WatchWithOrWithoutANode) {
  // Each row gives the words, the node and the directory. In the fourth, --monitor-dir follows
  // --watch directly and is not taken for a node, unlike the value of -D, which may begin with a
  // dash.
  const std::tuple<std::vector<std::string>, std::optional<int>, std::optional<std::string>>
      cases[] = {
          {{"--watch"}, std::nullopt, std::nullopt},
          {{"--watch", "3"}, 3, std::nullopt},
          {{"--watch=12"}, 12, std::nullopt},
          {{"--watch", "--monitor-dir", "/d"}, std::nullopt, "/d"},
          {{"--monitor-dir=/d", "--watch", "2"}, 2, "/d"},
      };
  for (const auto& [args, node, dir] : cases) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.error, "") << args.size();
    EXPECT_EQ(parsed.request, Request::Watch);
    // Both sides are optionals, so a row without a node fails if the parser fills in a default
    // such as 0.
    EXPECT_EQ(parsed.watchNode, node);
    EXPECT_EQ(parsed.options.monitorDir, dir);
  }
  // The word one is read as a bad node and not as a configuration file. The fourth row puts -N in
  // front: the restriction holds whatever the order of the switches.
  const std::pair<std::vector<std::string>, std::string> mistakes[] = {
      {{"--watch", "one"}, "--watch needs a node number, not \"one\""},
      {{"--watch", "1", "/c"}, "--watch goes with --monitor-dir and --escape-time only"},
      {{"--watch", "--stdio"}, "--watch goes with --monitor-dir and --escape-time only"},
      {{"-N", "1", "--watch"}, "--watch goes with --monitor-dir and --escape-time only"},
      {{"--monitor-dir"}, "--monitor-dir needs a value"},
  };
  for (const auto& [args, error] : mistakes) EXPECT_EQ(parseCommandLine(args).error, error);
}

// The watch's wait for the rest of an ESC's sequence: a whole number of milliseconds, with
// --watch only; without it the watch keeps the decoder's own.
TEST(CommandLine, TheWatchsEscapeTime) {
  // No value, and not 0: zero is a valid time that the caller can ask for, so the two must stay
  // distinguishable.
  EXPECT_EQ(parseCommandLine({"--watch", "3"}).escapeTimeMs, std::nullopt);
  // Both ends of the range, 0 and 10000, are accepted, and the switch may stand before or after
  // --watch.
  const std::pair<std::vector<std::string>, int> good[] = {
      {{"--watch", "3", "--escape-time", "400"}, 400},
      {{"--escape-time=0", "--watch"}, 0},
      {{"--watch", "--escape-time", "10000", "--monitor-dir", "/d"}, 10000},
  };
  for (const auto& [args, ms] : good) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.error, "") << ms;
    EXPECT_EQ(parsed.request, Request::Watch);
    EXPECT_EQ(parsed.escapeTimeMs, ms);
  }
  // 10001 is the first number past the range. The -5 is taken as the value in spite of its dash
  // and then refused, so the message quotes it and does not call it an unknown switch.
  const std::pair<std::vector<std::string>, std::string> mistakes[] = {
      {{"--watch", "--escape-time", "fast"},
       "--escape-time needs milliseconds from 0 to 10000, not \"fast\""},
      {{"--watch", "--escape-time", "10001"},
       "--escape-time needs milliseconds from 0 to 10000, not \"10001\""},
      {{"--watch", "--escape-time", "-5"},
       "--escape-time needs milliseconds from 0 to 10000, not \"-5\""},
      {{"--escape-time", "100", "-L"}, "--escape-time goes with --watch only"},
  };
  for (const auto& [args, error] : mistakes) EXPECT_EQ(parseCommandLine(args).error, error);
}

// Whether --scores lists the scores or runs the door depends on the company it keeps. A drop file,
// a configuration or a command argument makes it a run; with --bulletin, --ansi or --log alone it
// remains a listing.
TEST(CommandLine, TheHallOfFameAloneIsTheSysopsListingWithADoorItIsKept) {
  const struct {
    std::vector<std::string> args;
    Request request;
    // A null pointer stands for a bulletin that was not given.
    const char* bulletin;
    bool ansi;
  } cases[] = {
      {{"--scores", "/s.db"}, Request::Scores, nullptr, false},
      {{"--scores=/s.db", "--ansi"}, Request::Scores, nullptr, true},
      {{"--bulletin", "/b/z", "--scores", "/s.db", "--log", "/l"}, Request::Scores, "/b/z", false},
      {{"-D", "/d", "--stdio", "--scores", "/s.db", "--bulletin", "/b/z"},
       Request::Run,
       "/b/z",
       false},
      {{"--scores", "/s.db", "/c"}, Request::Run, nullptr, false},
      {{"-c", "/c", "--scores", "/s.db"}, Request::Run, nullptr, false},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = parseCommandLine(c.args);
    EXPECT_EQ(parsed.error, "") << c.args.size();
    EXPECT_EQ(parsed.request, c.request) << c.args.size();
    // Every accepted row names the same file, so the path needs no column of its own.
    EXPECT_EQ(parsed.options.scores, "/s.db");
    // The null is turned into an empty optional before comparing, because a std::string must not
    // be built from a null pointer.
    EXPECT_EQ(parsed.options.bulletin,
              c.bulletin ? std::optional<std::string>(c.bulletin) : std::nullopt);
    EXPECT_EQ(parsed.options.ansi, c.ansi);
  }
  // A node or a line kind is not enough to make a run: --scores with -N 2 is refused as a listing
  // with a switch too many. In the last row the watch's own rule is the one reported.
  const std::pair<std::vector<std::string>, std::string> mistakes[] = {
      {{"--bulletin", "/b", "/c"}, "--bulletin needs --scores FILE"},
      {{"--ansi", "/c"}, "--ansi goes with --scores FILE alone"},
      {{"--scores", "/s", "--ansi", "-D", "/d"}, "--ansi goes with --scores FILE alone"},
      {{"--scores", "/s", "-N", "2"},
       "--scores FILE alone goes with --bulletin, --ansi and --log only"},
      {{"--scores", "/s", "--stdio"},
       "--scores FILE alone goes with --bulletin, --ansi and --log only"},
      {{"--scores"}, "--scores needs a value"},
      {{"--watch", "--scores", "/s"}, "--watch goes with --monitor-dir and --escape-time only"},
  };
  for (const auto& [args, error] : mistakes) EXPECT_EQ(parseCommandLine(args).error, error);
}

// Besides unknown names, the rows fix which of several possible complaints is made. --socket -1
// takes -1 as its value and calls it no descriptor. Node 0 and 65536 are numbers and get the
// message with the range, while -3 is treated like a word. An empty value after an equals sign
// counts as missing, and 99999999999 is refused as too large for an int.
TEST(CommandLine, MistakesSayWhatIsWrong) {
  // Repeats are found by option, not by spelling: -D and --dropfile are one option, and the
  // message names the later spelling. --stdio twice is a repeat, whereas --stdio with --socket is
  // a clash of lines. The last rows show that a line, a node, a BBS name or a layer alone gives
  // the door nothing to run.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--sockets", "5"}, "unknown switch --sockets"},
      {{"--STDIO", "/c"}, "unknown switch --STDIO"},
      {{"--D", "/x"}, "unknown switch --D"},
      {{"-x"}, "unknown switch -x"},
      {{"-"}, "unknown switch -"},
      {{"/c", "--socket"}, "--socket needs a value"},
      {{"--connect"}, "--connect needs a value"},
      {{"--connect="}, "--connect needs a value"},
      {{"-D"}, "-D needs a value"},
      {{"-N", "1", "-D"}, "-D needs a value"},
      {{"--dropfile="}, "--dropfile needs a value"},
      {{"-c"}, "-c needs a value"},
      {{"--bbs"}, "--bbs needs a value"},
      {{"--socket", "five"}, "--socket needs a descriptor number, not \"five\""},
      {{"--socket", "-1"}, "--socket needs a descriptor number, not \"-1\""},
      {{"--socket", "99999999999"}, "--socket needs a descriptor number, not \"99999999999\""},
      {{"-N", "one"}, "-N needs a node number, not \"one\""},
      {{"--node", "-3"}, "--node needs a node number, not \"-3\""},
      {{"-N", "0"}, "-N needs a node number from 1 to 65535, not \"0\""},
      {{"-N", "65536"}, "-N needs a node number from 1 to 65535, not \"65536\""},
      {{"--stdio=yes"}, "--stdio takes no value"},
      {{"-L=1"}, "-L takes no value"},
      {{"--help=me"}, "--help takes no value"},
      {{"--stdio", "--socket", "5"},
       "only one of -L, --stdio, --socket and --connect may be given"},
      {{"-L", "--stdio"}, "only one of -L, --stdio, --socket and --connect may be given"},
      {{"--connect", "1", "--local"},
       "only one of -L, --stdio, --socket and --connect may be given"},
      {{"-D", "/a", "--dropfile", "/b"}, "--dropfile is given twice"},
      {{"-N", "1", "-n", "2"}, "-n is given twice"},
      {{"--stdio", "--stdio"}, "--stdio is given twice"},
      {{"--telnet", "--telnet", "/c"}, "--telnet is given twice"},
      {{"--utf8=yes"}, "--utf8 takes no value"},
      {{"/c", "--log"}, "--log needs a value"},
      {{"--log="}, "--log needs a value"},
      {{"--log", "/a", "--log=/b"}, "--log is given twice"},
      {{"--LOG", "/a"}, "unknown switch --LOG"},
      {{"-c", "/a", "/b", "c"}, "a configuration file is given twice: -c /a and /b c"},
      // Nothing to run: no configuration, no drop file, not LOCAL.
      {{}, "no configuration file, drop file (-D) or LOCAL given"},
      {{"--stdio"}, "no configuration file, drop file (-D) or LOCAL given"},
      {{"--socket", "5", "-N", "2", "--bbs", "B", "--telnet"},
       "no configuration file, drop file (-D) or LOCAL given"},
  };
  for (const Case& c : cases) {
    // Only the error is compared, so these rows say nothing of the request or the options left
    // behind by a refused line.
    EXPECT_EQ(parseCommandLine(c.args).error, c.error);
  }
}

}  // namespace
}  // namespace zeltar
