#include "door/command_line.h"

#include <gtest/gtest.h>

namespace zeltar {
namespace {

using Kind = LineChoice::Kind;

TEST(CommandLine, SwitchesAndTheCommandArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string argument;
    std::optional<Kind> line;
    int socketFd;
    std::string connectTo;
    bool telnet = false;
    bool utf8 = false;
  } cases[] = {
      {{"/bbs/zeltar.cfg"}, "/bbs/zeltar.cfg", std::nullopt, -1, ""},
      {{"LOCAL"}, "LOCAL", std::nullopt, -1, ""},
      {{}, "", std::nullopt, -1, ""},
      // Words are joined with single blanks, as the door has always taken its command tail.
      {{"My", "Door.CFG"}, "My Door.CFG", std::nullopt, -1, ""},
      {{"--stdio", "/c"}, "/c", Kind::Stdio, -1, ""},
      {{"/c", "--stdio"}, "/c", Kind::Stdio, -1, ""},
      {{"--socket", "5", "/c"}, "/c", Kind::Socket, 5, ""},
      {{"--socket=0", "/c"}, "/c", Kind::Socket, 0, ""},
      {{"-SOCKET", "7", "/c"}, "/c", Kind::Socket, 7, ""},
      {{"-socket", "7", "/c"}, "/c", Kind::Socket, 7, ""},
      {{"--connect", "5000", "/c"}, "/c", Kind::Connect, -1, "5000"},
      {{"--connect=/run/x.sock", "/c"}, "/c", Kind::Connect, -1, "/run/x.sock"},
      // The layers go with any line, in any order, and with none: the drop file's line.
      {{"--socket", "5", "--telnet", "/c"}, "/c", Kind::Socket, 5, "", true, false},
      {{"--telnet", "--utf8", "--connect=5000", "/c"}, "/c", Kind::Connect, -1, "5000", true, true},
      {{"--utf8", "--stdio", "/c"}, "/c", Kind::Stdio, -1, "", false, true},
      {{"/c", "--utf8"}, "/c", std::nullopt, -1, "", false, true},
      {{"--telnet", "--telnet", "/c"}, "/c", std::nullopt, -1, "", true, false},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parseCommandLine(c.args);
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.commandArgument, c.argument);
    EXPECT_EQ(parsed.options.line, c.line);
    EXPECT_EQ(parsed.options.socketFd, c.socketFd);
    EXPECT_EQ(parsed.options.connectTo, c.connectTo);
    EXPECT_EQ(parsed.options.telnet, c.telnet);
    EXPECT_EQ(parsed.options.utf8, c.utf8);
  }
}

TEST(CommandLine, MistakesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--sockets", "5"}, "unknown switch --sockets"},
      {{"--STDIO", "/c"}, "unknown switch --STDIO"},
      {{"-x"}, "unknown switch -x"},
      {{"/c", "--socket"}, "--socket needs a value"},
      {{"--connect"}, "--connect needs a value"},
      {{"--connect="}, "--connect needs a value"},
      {{"--socket", "five"}, "--socket needs a descriptor number, not \"five\""},
      {{"--socket", "-1"}, "--socket needs a descriptor number, not \"-1\""},
      {{"--socket", "99999999999"}, "--socket needs a descriptor number, not \"99999999999\""},
      {{"--stdio=yes"}, "--stdio takes no value"},
      {{"--telnet=yes", "/c"}, "--telnet takes no value"},
      {{"--UTF8", "/c"}, "unknown switch --UTF8"},
      {{"-utf8", "/c"}, "unknown switch -utf8"},
      {{"--stdio", "--socket", "5"}, "only one of --stdio, --socket and --connect may be given"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.args).error, c.error);
  }
}

}  // namespace
}  // namespace zeltar
