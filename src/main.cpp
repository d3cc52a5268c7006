// ZELTAR: builds the real platform on POSIX, runs one door session and returns its status to
// the BBS. Every exit of the door comes back here, so the sysop's terminal is always restored.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/door.h"
#include "door/hall_of_fame.h"
#include "game/game.h"
#include "platform/line/posix_line.h"
#include "platform/monitor/posix_monitor.h"
#include "platform/monitor/posix_watch.h"
#include "platform/os/posix_clock.h"
#include "platform/os/posix_descriptors.h"
#include "platform/os/posix_files.h"
#include "platform/os/posix_log.h"
#include "platform/os/posix_signals.h"
#include "platform/os/posix_waiter.h"
#include "platform/os/random.h"
#include "platform/scores/sqlite_score_store.h"
#include "platform/screen/ansi_view.h"
#include "platform/screen/view_fanout.h"
#include "platform/terminal/posix_shell.h"
#include "platform/terminal/posix_terminal.h"

namespace {

using namespace zeltar;

// Below the last thing the door showed, so that it stays on the sysop's screen.
int rowBelowCursor(const Console& console) {
  return console.cursorCol() == 1 ? console.cursorRow() : console.cursorRow() + 1;
}

// The sysop's shell scribbles over the terminal: the view must redraw everything afterwards.
class RedrawingShell : public Shell {
 public:
  RedrawingShell(Shell& shell, AnsiView& view, Console& console)
      : shell_(shell), view_(view), console_(console) {}
  void runInteractive() override {
    view_.leave(rowBelowCursor(console_));
    shell_.runInteractive();
    view_.invalidate();
  }

 private:
  Shell& shell_;
  AnsiView& view_;
  Console& console_;
};

// The sysop's keys come from the door's own terminal and from every monitor watching it.
class SysopKeys : public KeySource {
 public:
  SysopKeys(PosixTerminal& terminal, MonitorServer& monitors)
      : terminal_(terminal), monitors_(monitors) {}
  std::optional<KeyPress> readKey() override {
    if (std::optional<KeyPress> key = terminal_.readKey()) return key;
    return monitors_.readKey();
  }
  // A sysop who watches from a monitor can still press a key.
  bool ended() const override { return terminal_.ended() && monitors_.watching() == 0; }

 private:
  PosixTerminal& terminal_;
  MonitorServer& monitors_;
};

// A door started with 0, 1 or 2 closed would get them from its next open(): the caller's line
// could become its keyboard. /dev/null fills them first.
void fillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);  // cannot happen: open takes the lowest free
  }
}

// True when the sysop's locale says the terminal shows UTF-8. The door itself keeps the C
// locale, so that nothing it does with bytes depends on the sysop's settings.
bool localeIsUtf8() {
  const char* set = std::setlocale(LC_CTYPE, "");
  const bool utf8 = set != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// Rows and columns of the terminal on fd; nothing when it does not say.
std::optional<std::pair<int, int>> windowSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return std::pair<int, int>(size.ws_row, size.ws_col);
}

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
    return watchNodes(monitorPlace(parsed.options.monitorDir), parsed.watchNode);
  }
  if (parsed.request == ParsedCommandLine::Request::Scores) return listScores(parsed.options);
  if (parsed.request != ParsedCommandLine::Request::Run) {
    const std::string text =
        parsed.request == ParsedCommandLine::Request::Help ? usageText() : versionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const DoorOptions& options = parsed.options;
  // With the caller on the door's own terminal, nothing of the sysop's may ever reach it.
  bool callerOnStdio = options.line == LineChoice::Kind::Stdio;
  // From a drop file without a switch, where the caller is is known only once the file is read:
  // until then the door's terminal is left as the host gave it.
  const bool lineFromDropFile = options.dropFile && !options.line && !options.local;

  PosixSignals signals;
  PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO, KeyDecoder::kDefaultEscTimeoutMs,
                         !callerOnStdio && !lineFromDropFile);
  AnsiView view(terminal);
  view.setAscii(!localeIsUtf8());
  PosixTerminal::setHandBack(AnsiView::handBack());
  // Set once the door knows where the caller is.
  bool lineChosen = false;
  LogSetup logSetup;
  logSetup.file = options.logFile;
  // Standard error hears of a log file given up (and gets the log where there is no syslog),
  // unless it is the caller's line, or may yet be, or the sysop's screen the door draws on.
  logSetup.errorIsFree = [&] {
    const bool stdio =
        sameFile(STDERR_FILENO, STDIN_FILENO) || sameFile(STDERR_FILENO, STDOUT_FILENO);
    return !stdio || (!callerOnStdio && !(lineFromDropFile && !lineChosen) && !terminal.attached());
  };
  const std::unique_ptr<Log> log = openLog(std::move(logSetup));
  // A terminal smaller than the door's screen is told so once, in the log and on itself before
  // the door draws on it; the view then shows what fits, and follows every change of size.
  bool sizeSaid = false;
  auto fitTerminal = [&](bool sayOnTerminal) {
    const std::optional<std::pair<int, int>> size = windowSize(terminal.outputFd());
    if (!size) return;
    const auto [rows, cols] = *size;
    view.fit(rows, cols);
    if (view.fits() || sizeSaid) return;
    sizeSaid = true;
    const std::string text = "the sysop's terminal is " + std::to_string(cols) + "x" +
                             std::to_string(rows) +
                             ", smaller than the door's 80x25 screen: " + "only what fits is shown";
    log->warning(text);
    if (!sayOnTerminal) return;
    terminal.write("zeltar: " + text + "\r\n");
    // Long enough to be read before the door clears it; a key or a signal cuts it short.
    pollfd wait[2] = {{terminal.inputFd(), POLLIN, 0}, {signals.wakeFd(), POLLIN, 0}};
    poll(wait, 2, 3000);
  };
  if (terminal.attached()) {
    fitTerminal(true);
    view.enter();
  }
  ViewFanout views;
  if (terminal.attached()) views.add(view);
  Console console;
  console.setView(&views);
  MonitorServer monitors(views);
  SysopKeys sysopKeys(terminal, monitors);
  Keyboard keyboard(sysopKeys);
  // The terminal is looked at when the door waits, and otherwise at most once a millisecond.
  keyboard.throttle([] { return PosixTerminal::nowMs(); }, 1);
  const std::int64_t started = static_cast<std::int64_t>(std::time(nullptr));

  WaitContext wait;
  wait.wakeFd = signals.wakeFd();
  wait.drainWake = [&signals] { signals.drainWake(); };
  wait.signalled = [&signals] { return signals.terminateRequested() || signals.hangupRequested(); };
  wait.keyboardFd = [&terminal] { return terminal.inputFd(); };
  wait.hotKeyWaiting = [&keyboard] { return keyboard.trapPending(); };
  wait.addWatches = [&monitors](std::vector<pollfd>& fds) { monitors.addWatches(fds); };
  wait.afterWait = [&monitors, &console](const std::vector<pollfd>& fds) {
    monitors.afterWait(fds, console);
  };
  wait.msToNext = [&monitors] { return monitors.msToNext(); };

  // The sysop's side follows the line: the door's own terminal is the sysop's only while the
  // caller is somewhere else.
  // Without a terminal the view is out of the fan-out: no frame is made for nobody, and the
  // monitors that attach get their own views, drawn whole.
  auto headless = [&] {
    if (!terminal.attached()) return;
    view.leave(rowBelowCursor(console));
    terminal.detach();
    views.remove(view);
  };
  PosixLine line(wait);
  auto attach = [&] {
    if (terminal.attached()) return;
    terminal.attach();
    fitTerminal(true);
    views.add(view, true);
    view.invalidate();
  };
  line.beforeOpen = [&](const LineChoice& choice) {
    lineChosen = true;
    // The caller's line is known: the rest the host left open (its listening socket, a node's
    // lock file) would be held for as long as the door runs. Once only, as the numbers are
    // free for the door's own from then on.
    closeDescriptors(inherited, choice.kind == LineChoice::Kind::Socket ? choice.socketFd : -1);
    inherited.clear();
    if (choice.kind == LineChoice::Kind::Local) {
      attach();
    } else if (choice.kind == LineChoice::Kind::Stdio || isatty(STDIN_FILENO) != 1 ||
               isatty(STDOUT_FILENO) != 1) {
      callerOnStdio = callerOnStdio || choice.kind == LineChoice::Kind::Stdio;
      headless();
    } else {
      attach();
    }
  };
  DoorSession session;
  // Every remote session publishes the sysop's screen for monitors to watch, with a terminal of
  // its own or without (a host may give it one nobody looks at); a local one is at the console.
  auto publish = [&](const StreamLine& opened) {
    if (monitors.isOpen()) return;
    const std::string node = std::to_string(session.node.value_or(1));
    monitors.info = [&session, &started, node] {
      return monitor::NodeInfo{node, session.userName, session.shownMinutes, started};
    };
    const std::string why =
        monitors.open(options.monitorDir.value_or(defaultMonitorDirectory()), node);
    if (why.empty()) return;
    log->warning("the sysop's screen is not published: " + why);
    // Said on standard error too, for a host's log; never on the caller's line, nor on the
    // sysop's terminal the door draws on.
    const bool callers =
        sameFile(STDERR_FILENO, opened.readFd()) || sameFile(STDERR_FILENO, opened.writeFd());
    const bool drawnOn = terminal.attached() && sameFile(STDERR_FILENO, terminal.outputFd());
    if (!callers && !drawnOn) {
      std::fprintf(stderr, "zeltar: the sysop's screen is not published: %s\n", why.c_str());
    }
  };
  line.afterOpen = [&](const StreamLine& opened) {
    for (int fd : {opened.readFd(), opened.writeFd()}) {
      if (sameFile(fd, STDIN_FILENO) || sameFile(fd, STDOUT_FILENO)) headless();
    }
    publish(opened);
  };

  PosixClock clock(wait);
  // After a stop whoever had the terminal may have changed its mode and screen.
  auto afterStop = [&] {
    if (signals.takeResized() && terminal.attached()) {
      fitTerminal(false);
      view.invalidate();
      view.refresh(console);
    }
    const bool continued = signals.takeContinued();
    const bool stopped = PosixTerminal::takeStopped();
    if (!(continued || stopped) || !terminal.attached()) return;
    terminal.reenterRaw();
    view.invalidate();
    console.present();
  };
  // A hang-up the line saw on its last read leaves it unwatched (it would wake every poll), so a
  // wait for it ends at once and the caller's loop finds the carrier gone.
  bool lineGone = false;
  PosixWaiter waiter(
      [&](std::vector<pollfd>& fds, bool withLine) {
        afterStop();
        fds.push_back({terminal.inputFd(), POLLIN, 0});
        fds.push_back({signals.wakeFd(), POLLIN, 0});
        // A terminal that dropped output gets the whole screen once it has room.
        if (view.redrawDue()) fds.push_back({terminal.outputFd(), POLLOUT, 0});
        monitors.addWatches(fds);
        line.addWatches(fds, withLine);
        lineGone = withLine && line.current() != nullptr && line.current()->hungUp();
      },
      [&](const std::vector<pollfd>& fds) {
        for (const pollfd& p : fds) {
          if (p.fd == signals.wakeFd() && p.revents != 0) {
            signals.drainWake();
            afterStop();
          }
          if (p.fd == terminal.outputFd() && (p.revents & POLLOUT) != 0 && view.redrawDue()) {
            views.resume(view, console);
          }
        }
        monitors.afterWait(fds, console);
        line.afterWait(fds);
      },
      [&]() -> std::optional<int> {
        if (lineGone) return 0;
        std::optional<int> next = monitors.msToNext();
        if (const std::optional<std::int64_t> due = terminal.keyDeadlineMs()) {
          const std::int64_t left = std::max<std::int64_t>(*due - PosixTerminal::nowMs(), 0);
          if (!next || left < *next) next = static_cast<int>(left);
        }
        return next;
      });
  LcgRandom random;
  PosixShell posixShell(terminal, wait);
  RedrawingShell shell(posixShell, view, console);
  PosixTextFiles files(wait);

  Platform platform{console, keyboard, line, clock, waiter, signals, random, shell, files, *log};
  std::optional<SqliteScoreStore> scores;
  if (options.scores) platform.scores = &scores.emplace(*options.scores);
  session.instructions = instructionScreens();
  ExitStatus status = ExitStatus::Failure;
  try {
    status = runDoor(session, platform, options, [](Door& door) {
      GameState state;
      Game(door, state).play();
    });
  } catch (...) {
    // Nothing the door knows of: still leave with the line closed and the terminal back.
    status = ExitStatus::Failure;
    log->error("failure: an unknown exception ended the door");
  }

  try {
    line.closeLine();  // already closed, unless the door ended by a path of its own
  } catch (const PlatformFailure& failure) {
    status = ExitStatus::Failure;
    log->error(std::string("failure while closing the line: ") + failure.what());
  }
  // The monitors see the door's last screen before their connections end.
  console.present();
  monitors.close();
  // A drop file that could not be read: its screen is for the sysop's terminal all the same.
  if (status == ExitStatus::BadConfiguration && lineFromDropFile) {
    attach();
    console.present();
  }
  if (terminal.attached()) view.leave(rowBelowCursor(console));
  terminal.detach();
  // The reason for a failure, where it cannot reach the caller.
  if (!session.failureReason.empty() && !callerOnStdio) {
    std::fprintf(stderr, "zeltar: %s\n", session.failureReason.c_str());
  }
  // The status is settled. The handlers go back to the defaults on the way out, and a host's
  // SIGHUP that comes just after the connection's end (ENiGMA's does) would then kill the door
  // with that signal in place of its status: held back, it dies with the process.
  sigset_t late;
  sigemptyset(&late);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&late, sig);
  sigprocmask(SIG_BLOCK, &late, nullptr);
  return static_cast<int>(status);
}
