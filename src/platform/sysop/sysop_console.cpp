#include "platform/sysop/sysop_console.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/os/posix_wait.h"

namespace zeltar {

namespace {

// Below the last thing the door showed, so that it stays on the sysop's screen.
int rowBelowCursor(const Console& console) {
  return console.cursorCol() == 1 ? console.cursorRow() : console.cursorRow() + 1;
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

SysopFacts startFacts(const SysopSetup& setup) {
  SysopFacts facts;
  facts.line = setup.line;
  facts.lineFromDropFile = setup.lineFromDropFile;
  return facts;
}

}  // namespace

std::optional<KeyPress> SysopConsole::Keys::readKey() {
  if (std::optional<KeyPress> key = terminal_.readKey()) return key;
  return monitors_.readKey();
}

void SysopConsole::RedrawingShell::runInteractive() {
  sysop_.view_.leave(rowBelowCursor(sysop_.console_));
  sysop_.posixShell_.runInteractive();
  sysop_.view_.invalidate();
}

SysopConsole::SysopConsole(SysopSetup setup)
    : setup_(std::move(setup)),
      facts_(startFacts(setup_)),
      terminal_(STDIN_FILENO, STDOUT_FILENO, KeyDecoder::kDefaultEscTimeoutMs,
                sysopMode(facts_).terminal == SysopMode::Terminal::Attached),
      view_(terminal_),
      monitors_(views_),
      keys_(terminal_, monitors_),
      keyboard_(keys_),
      waiter_([this](std::vector<pollfd>& fds, bool withLine) { gatherInput(fds, withLine); },
              [this](const std::vector<pollfd>& fds, bool woken) { dispatchInput(fds, woken); },
              [this] { return inputDeadline(); }, signals_.wakeFd()),
      posixShell_(terminal_, *this),
      shell_(*this) {
  callerOnStdio_ = setup_.line == LineChoice::Kind::Stdio;
  view_.setAscii(!localeIsUtf8());
  view_.setColourErase(AnsiView::erasesInColour(std::getenv("TERM")));
  PosixTerminal::setHandBack(AnsiView::handBack());
}

SysopConsole::~SysopConsole() = default;

LogSetup SysopConsole::logSetup(std::optional<std::string> file) const {
  LogSetup setup;
  setup.file = std::move(file);
  setup.errorIsFree = [this] {
    const bool stdio =
        sameFile(STDERR_FILENO, STDIN_FILENO) || sameFile(STDERR_FILENO, STDOUT_FILENO);
    return !stdio ||
           (!callerOnStdio_ && !(setup_.lineFromDropFile && !lineChosen_) && !terminal_.attached());
  };
  return setup;
}

void SysopConsole::begin(Log& log, SysopNodeFacts node) {
  log_ = &log;
  node_ = node;
  view_.setLog(&log, "the sysop's terminal");
  monitors_.log = &log;
  if (terminal_.attached()) {
    fitTerminal(true);
    view_.enter();
    views_.add(view_);
  }
  console_.setView(&views_);
  // The terminal is looked at when the door waits, and otherwise at most once a millisecond.
  keyboard_.throttle(&PosixTerminal::nowMs, 1);
  started_ = static_cast<std::int64_t>(std::time(nullptr));
}

void SysopConsole::follow(PosixLine& line) {
  line_ = &line;
  line.beforeOpen = [this](const LineChoice& choice) { lineChosen(choice); };
  line.afterOpen = [this](const StreamLine& opened) { lineOpen(opened); };
}

void SysopConsole::fitTerminal(bool sayOnTerminal) {
  const std::optional<std::pair<int, int>> size = windowSize(terminal_.outputFd());
  if (!size) return;
  const auto [rows, cols] = *size;
  view_.fit(rows, cols);
  if (view_.fits() || sizeSaid_) return;
  sizeSaid_ = true;
  const std::string text = "the sysop's terminal is " + std::to_string(cols) + "x" +
                           std::to_string(rows) +
                           ", smaller than the door's 80x25 screen: " + "only what fits is shown";
  if (log_ != nullptr) log_->warning(text);
  if (!sayOnTerminal) return;
  terminal_.write("zeltar: " + text + "\r\n");
  // Long enough to be read before the door clears it; a key or a signal cuts it short.
  pollfd key{terminal_.inputFd(), POLLIN, 0};
  waitFor({&key, 1}, Deadline::in(3000), signals_.wakeFd());
}

// Without a terminal the view is out of the fan-out: no frame is made for nobody, and the
// monitors that attach get their own views, drawn whole.
void SysopConsole::headless() {
  if (!terminal_.attached()) return;
  view_.leave(rowBelowCursor(console_));
  terminal_.detach();
  views_.remove(view_);
}

void SysopConsole::attach() {
  if (terminal_.attached()) return;
  terminal_.attach();
  fitTerminal(true);
  views_.add(view_, true);
  view_.invalidate();
}

void SysopConsole::apply(SysopMode::Terminal terminal) {
  if (terminal == SysopMode::Terminal::Attached) attach();
  if (terminal == SysopMode::Terminal::Headless) headless();
}

void SysopConsole::lineChosen(const LineChoice& choice) {
  lineChosen_ = true;
  callerOnStdio_ = callerOnStdio_ || choice.kind == LineChoice::Kind::Stdio;
  facts_.stage = SysopFacts::Stage::LineChosen;
  facts_.line = choice.kind;
  facts_.stdioIsTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  apply(sysopMode(facts_).terminal);
}

void SysopConsole::lineOpen(const StreamLine& opened) {
  facts_.stage = SysopFacts::Stage::LineOpen;
  facts_.lineOnStdio = false;
  for (int fd : {opened.readFd(), opened.writeFd()}) {
    if (sameFile(fd, STDIN_FILENO) || sameFile(fd, STDOUT_FILENO)) facts_.lineOnStdio = true;
  }
  const SysopMode mode = sysopMode(facts_);
  apply(mode.terminal);
  if (mode.publishing) publish(opened);
}

void SysopConsole::publish(const StreamLine& opened) {
  if (monitors_.isOpen()) return;
  const std::string node = std::to_string(node_.node != nullptr ? node_.node->value_or(1) : 1);
  monitors_.info = [this, node] {
    return monitor::NodeInfo{node, node_.userName != nullptr ? *node_.userName : "",
                             node_.shownMinutes != nullptr ? *node_.shownMinutes : "", started_};
  };
  const std::string why =
      monitors_.open(setup_.monitorDir.value_or(defaultMonitorDirectory()), node);
  if (why.empty()) return;
  if (log_ != nullptr) log_->warning("the sysop's screen is not published: " + why);
  // Said on standard error too, for a host's log; never on the caller's line, nor on the
  // sysop's terminal the door draws on.
  const bool callers =
      sameFile(STDERR_FILENO, opened.readFd()) || sameFile(STDERR_FILENO, opened.writeFd());
  const bool drawnOn = terminal_.attached() && sameFile(STDERR_FILENO, terminal_.outputFd());
  if (!callers && !drawnOn) {
    std::fprintf(stderr, "zeltar: the sysop's screen is not published: %s\n", why.c_str());
  }
}

void SysopConsole::afterStop() {
  if (signals_.takeResized() && terminal_.attached()) {
    fitTerminal(false);
    view_.invalidate();
    view_.refresh(console_);
  }
  const bool continued = signals_.takeContinued();
  const bool stopped = PosixTerminal::takeStopped();
  if (!(continued || stopped) || !terminal_.attached()) return;
  terminal_.reenterRaw();
  view_.invalidate();
  console_.present();
}

void SysopConsole::gatherInput(std::vector<pollfd>& fds, bool withLine) {
  afterStop();
  fds.push_back({terminal_.inputFd(), POLLIN, 0});
  // A terminal that dropped output gets the whole screen once it has room.
  if (view_.redrawDue()) fds.push_back({terminal_.outputFd(), POLLOUT, 0});
  monitors_.addWatches(fds);
  if (line_ != nullptr) line_->addWatches(fds, withLine);
  lineGone_ =
      withLine && line_ != nullptr && line_->current() != nullptr && line_->current()->hungUp();
}

void SysopConsole::dispatchInput(const std::vector<pollfd>& fds, bool woken) {
  if (woken) {
    signals_.drainWake();
    afterStop();
  }
  for (const pollfd& p : fds) {
    if (p.fd == terminal_.inputFd() && (p.events & POLLIN) != 0 && p.revents == 0 && !woken)
      terminal_.waitSawNoInput();
    if (p.fd == terminal_.outputFd() && (p.revents & POLLOUT) != 0 && view_.redrawDue()) {
      views_.resume(view_, console_);
    }
  }
  monitors_.afterWait(fds, console_);
  if (line_ != nullptr) line_->afterWait(fds);
}

std::optional<int> SysopConsole::inputDeadline() const {
  if (lineGone_) return 0;
  std::optional<int> next = monitors_.msToNext();
  if (const std::optional<std::int64_t> due = terminal_.keyDeadlineMs()) {
    const std::int64_t left = std::max<std::int64_t>(*due - PosixTerminal::nowMs(), 0);
    if (!next || left < *next) next = static_cast<int>(left);
  }
  return next;
}

void SysopConsole::finish(bool badConfiguration, const std::string& failureReason) {
  // The monitors see the door's last screen before their connections end.
  console_.present();
  monitors_.close();
  if (badConfiguration) {
    facts_.stage = SysopFacts::Stage::Refused;
    if (sysopMode(facts_).terminal == SysopMode::Terminal::Attached) {
      attach();
      console_.present();
    }
  }
  if (terminal_.attached()) view_.leave(rowBelowCursor(console_));
  terminal_.detach();
  // The reason for a failure, where it cannot reach the caller.
  if (!failureReason.empty() && !callerOnStdio_) {
    std::fprintf(stderr, "zeltar: %s\n", failureReason.c_str());
  }
}

}  // namespace zeltar
