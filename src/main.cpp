// ZELTAR: builds the real platform on POSIX, runs one door session and returns its status to
// the BBS. Every exit of the door comes back here, so the sysop's terminal is always restored.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/door.h"
#include "door/hall_of_fame.h"
#include "game/game.h"
#include "platform/line/posix_line.h"
#include "platform/monitor/posix_watch.h"
#include "platform/os/posix_clock.h"
#include "platform/os/posix_descriptors.h"
#include "platform/os/posix_files.h"
#include "platform/os/posix_log.h"
#include "platform/os/posix_signals.h"
#include "platform/os/random.h"
#include "platform/scores/sqlite_score_store.h"
#include "platform/sysop/sysop_console.h"

namespace {

using namespace zeltar;

// zeltar --scores FILE [--bulletin PATH | --ansi]: the sysop's listing, or the bulletins.
int listScores(const DoorOptions& options) {
  SqliteScoreStore store(*options.scores, true);
  HallOfFame hall;
  if (const std::string error = store.read(10, "", 10, hall); !error.empty()) {
    std::fprintf(stderr, "zeltar: cannot read the hall of fame %s: %s\n", options.scores->c_str(),
                 error.c_str());
    return static_cast<int>(ExitStatus::BadConfiguration);
  }
  const std::vector<HallLine> lines = bulletinHall(hall);
  if (!options.bulletin) {
    const std::string text =
        renderHall(lines, options.ansi ? HallEncoding::Cp437Ansi : HallEncoding::Utf8);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : static_cast<int>(ExitStatus::BadConfiguration);
  }
  PosixTextFiles files;
  try {
    files.replaceFile(*options.bulletin + ".ans", renderHall(lines, HallEncoding::Cp437Ansi));
    files.replaceFile(*options.bulletin + ".asc", renderHall(lines, HallEncoding::Ascii));
  } catch (const PlatformFailure& failure) {
    std::fprintf(stderr, "zeltar: %s\n", failure.what());
    return static_cast<int>(ExitStatus::BadConfiguration);
  }
  return 0;
}

void playGame(Door& door) {
  GameState state;
  Game(door, state).play();
}

// Runs the door on the platform and closes the line, whatever way the door ends.
ExitStatus runSession(DoorSession& session, Platform& platform, PosixLine& line,
                      const DoorOptions& options) {
  ExitStatus status = ExitStatus::Failure;
  try {
    status = runDoor(session, platform, options, playGame);
  } catch (...) {
    // Nothing the door knows of: still leave with the line closed and the terminal back.
    status = ExitStatus::Failure;
    platform.log.error("failure: an unknown exception ended the door");
  }
  try {
    line.closeLine();  // already closed, unless the door ended by a path of its own
  } catch (const PlatformFailure& failure) {
    status = ExitStatus::Failure;
    platform.log.error(std::string("failure while closing the line: ") + failure.what());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  fillStandardDescriptors();
  // What the host left open, before the door opens anything of its own.
  std::vector<int> inherited = openDescriptorsAbove2();
  const ParsedCommandLine parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zeltar: %s\n%s", parsed.error.c_str(), usageText().c_str());
    LogSetup setup;
    setup.file = parsed.options.logFile;
    const std::unique_ptr<Log> log = openLog(std::move(setup));
    if (parsed.options.node) log->setNode(std::to_string(*parsed.options.node));
    log->error("bad command line: " + parsed.error);
    return static_cast<int>(ExitStatus::BadConfiguration);
  }
  if (parsed.request == ParsedCommandLine::Request::Watch) {
    return watchNodes(monitorPlace(parsed.options.monitorDir), parsed.watchNode,
                      parsed.escapeTimeMs.value_or(KeyDecoder::kDefaultEscTimeoutMs));
  }
  if (parsed.request == ParsedCommandLine::Request::Scores) return listScores(parsed.options);
  if (parsed.request != ParsedCommandLine::Request::Run) {
    const std::string text =
        parsed.request == ParsedCommandLine::Request::Help ? usageText() : versionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const DoorOptions& options = parsed.options;

  SysopSetup setup;
  setup.line = options.line;
  // From a drop file without a switch, where the caller is is known only once the file is read.
  setup.lineFromDropFile = options.dropFile && !options.line && !options.local;
  setup.monitorDir = options.monitorDir;
  SysopConsole sysop(std::move(setup));
  const std::unique_ptr<Log> log = openLog(sysop.logSetup(options.logFile));
  DoorSession session;
  sysop.begin(*log, {&session.node, &session.userName, &session.shownMinutes});
  PosixLine line(sysop);
  line.closeWhenChosen(std::move(inherited));
  sysop.follow(line);
  PosixClock clock(sysop);
  LcgRandom random;
  PosixTextFiles files(sysop);

  Platform platform{sysop.console(), sysop.keyboard(), line,          clock, sysop.waiter(),
                    sysop.signals(), random,           sysop.shell(), files, *log};
  std::optional<SqliteScoreStore> scores;
  if (options.scores) platform.scores = &scores.emplace(*options.scores);
  session.instructions = instructionScreens();
  const ExitStatus status = runSession(session, platform, line, options);
  sysop.finish(status == ExitStatus::BadConfiguration, session.failureReason);
  holdBackLateSignals();
  return static_cast<int>(status);
}
