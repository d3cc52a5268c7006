#include "platform/sysop/sysop_mode.h"

namespace zeltar {

SysopMode sysopMode(const SysopFacts& facts) {
  using Kind = LineChoice::Kind;
  using Terminal = SysopMode::Terminal;
  switch (facts.stage) {
    case SysopFacts::Stage::Starting:
      // With the caller on the door's own terminal, nothing of the sysop's may ever reach it;
      // until a drop file says where the caller is, the terminal is left as the host gave it.
      if (facts.line == Kind::Stdio) return {Terminal::Headless, false};
      if (facts.lineFromDropFile) return {Terminal::Keep, false};
      return {Terminal::Attached, false};
    case SysopFacts::Stage::LineChosen:
      if (facts.line == Kind::Local) return {Terminal::Attached, false};
      if (facts.line == Kind::Stdio || !facts.stdioIsTerminal) return {Terminal::Headless, false};
      return {Terminal::Attached, false};
    case SysopFacts::Stage::LineOpen:
      // Every remote session publishes, with a terminal of its own or without (a host may give
      // it one nobody looks at); a local one is at the console.
      return {facts.lineOnStdio ? Terminal::Headless : Terminal::Keep, facts.line != Kind::Local};
    case SysopFacts::Stage::Refused:
      // A drop file that could not be read: its screen is for the sysop's terminal all the same.
      return {facts.lineFromDropFile ? Terminal::Attached : Terminal::Keep, false};
  }
  return {};
}

}  // namespace zeltar
