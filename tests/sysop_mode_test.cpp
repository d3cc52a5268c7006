/*
 * Runs a table of start-up facts through sysopMode and compares both halves of the answer: what
 * becomes of the sysop's terminal, and whether the session is published. The rows are grouped by
 * stage, from Starting through LineChosen and LineOpen to Refused. Neighbouring rows often differ
 * in a single fact, so a failing pair points at the fact that was misjudged. The expected values
 * are written out by hand, which makes the table the reference for how the stages differ.
 */
#include "platform/sysop/sysop_mode.h"

#include <gtest/gtest.h>

namespace zeltar {
namespace {

using Kind = LineChoice::Kind;
using Stage = SysopFacts::Stage;
using Terminal = SysopMode::Terminal;

const char* name(Terminal t) {
  switch (t) {
    case Terminal::Attached:
      return "attached";
    case Terminal::Headless:
      return "headless";
    case Terminal::Keep:
      return "kept";
  }
  // With no default label above, a compiler that checks switches can point out an enumerator added
  // later and not named here.
  return "?";
}

TEST(SysopMode, FollowsWhatStartUpFound) {
  // The facts are filled by position: stage, line kind or nullopt, then three flags. Swapping two
  // flags in SysopFacts would still compile and quietly change what the rows mean.
  struct Case {
    const char* what;
    SysopFacts facts;
    SysopMode want;
  } cases[] = {
      // Before anything opens.
      {"a switch puts the caller on stdio",
       {Stage::Starting, Kind::Stdio, false, true, false},
       {Terminal::Headless, false}},
      {"the drop file will say",
       {Stage::Starting, std::nullopt, true, true, false},
       {Terminal::Keep, false}},
      {"a socket switch",
       {Stage::Starting, Kind::Socket, false, false, false},
       {Terminal::Attached, false}},
      {"LOCAL, or a configuration file",
       {Stage::Starting, std::nullopt, false, true, false},
       {Terminal::Attached, false}},
      // The line is chosen.
      {"local at a terminal",
       {Stage::LineChosen, Kind::Local, true, true, false},
       {Terminal::Attached, false}},
      {"local without one",
       {Stage::LineChosen, Kind::Local, false, false, false},
       {Terminal::Attached, false}},
      {"stdio at a terminal",
       {Stage::LineChosen, Kind::Stdio, true, true, false},
       {Terminal::Headless, false}},
      {"serial at a terminal",
       {Stage::LineChosen, Kind::Serial, true, true, false},
       {Terminal::Attached, false}},
      {"serial without one",
       {Stage::LineChosen, Kind::Serial, true, false, false},
       {Terminal::Headless, false}},
      {"socket at a terminal",
       {Stage::LineChosen, Kind::Socket, false, true, false},
       {Terminal::Attached, false}},
      {"connect without one",
       {Stage::LineChosen, Kind::Connect, false, false, false},
       {Terminal::Headless, false}},
      // The line is open: every remote one is published.
      {"serial open elsewhere",
       {Stage::LineOpen, Kind::Serial, false, true, false},
       {Terminal::Keep, true}},
      {"serial open on the door's own terminal",
       {Stage::LineOpen, Kind::Serial, false, true, true},
       {Terminal::Headless, true}},
      {"stdio open", {Stage::LineOpen, Kind::Stdio, true, true, true}, {Terminal::Headless, true}},
      {"socket open", {Stage::LineOpen, Kind::Socket, false, false, false}, {Terminal::Keep, true}},
      {"connect open",
       {Stage::LineOpen, Kind::Connect, false, true, false},
       {Terminal::Keep, true}},
      // A bad configuration at the end.
      {"the drop file could not be read",
       {Stage::Refused, std::nullopt, true, false, false},
       {Terminal::Attached, false}},
      {"a drop file's stdio line refused",
       {Stage::Refused, Kind::Stdio, true, true, true},
       {Terminal::Attached, false}},
      {"a switch's line refused",
       {Stage::Refused, Kind::Socket, false, true, false},
       {Terminal::Keep, false}},
  };
  for (const Case& c : cases) {
    const SysopMode got = sysopMode(c.facts);
    // One side is made a std::string so that the texts are compared, not two pointers, and a
    // failure prints "kept" rather than a number.
    EXPECT_EQ(name(got.terminal), std::string(name(c.want.terminal))) << c.what;
    EXPECT_EQ(got.publishing, c.want.publishing) << c.what;
  }
}

}  // namespace
}  // namespace zeltar
