// The sysop's side of a session: the door's own terminal (attached or none), the view of the
// console on it and the fan-out to monitors, the monitor server, the sysop's keys, the shell
// handed to the terminal, and what surrounds every wait (the signals, the hot keys, the
// monitors). Where the terminal goes follows sysopMode, as the caller's line is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/posix_line.h"
#include "platform/monitor/posix_monitor.h"
#include "platform/os/posix_log.h"
#include "platform/os/posix_signals.h"
#include "platform/os/posix_waiter.h"
#include "platform/screen/ansi_view.h"
#include "platform/screen/console.h"
#include "platform/screen/view_fanout.h"
#include "platform/sysop/sysop_mode.h"
#include "platform/terminal/posix_shell.h"
#include "platform/terminal/posix_terminal.h"
#include "platform/wait_context.h"

namespace zeltar {

struct SysopSetup {
  // The line a switch chose (Stdio, Socket or Connect), if any.
  std::optional<LineChoice::Kind> line;
  // The drop file says where the caller is, known only once it is read.
  bool lineFromDropFile = false;
  // --monitor-dir; the user's default without it.
  std::optional<std::string> monitorDir;
};

// What a monitor is told of the node, read each time it asks: the session's own fields, which
// must outlive the console.
struct SysopNodeFacts {
  const std::optional<int>* node = nullptr;
  const std::string* userName = nullptr;
  const std::string* shownMinutes = nullptr;
};

class SysopConsole final : public WaitContext {
 public:
  // Installs the signal handlers and takes the terminal over where the start says so.
  explicit SysopConsole(SysopSetup setup);
  ~SysopConsole() override;
  SysopConsole(const SysopConsole&) = delete;
  SysopConsole& operator=(const SysopConsole&) = delete;

  // The log's setup: standard error hears of the log only while it is neither the caller's
  // line (or may yet be) nor the screen the door draws on. The log must not outlive the console.
  LogSetup logSetup(std::optional<std::string> file) const;
  // Starts drawing, where the terminal is attached; warnings go to log, which must outlive the
  // console.
  void begin(Log& log, SysopNodeFacts node);
  // Follows the line: the terminal steps aside for a caller on it, and a remote session is
  // published once its line is open.
  void follow(PosixLine& line);
  // The last screen for the monitors and the terminal, the terminal handed back, and the
  // failure's reason on standard error where it cannot reach the caller.
  void finish(bool badConfiguration, const std::string& failureReason);

  Console& console() { return console_; }
  Keyboard& keyboard() { return keyboard_; }
  InputWaiter& waiter() { return waiter_; }
  SessionSignals& signals() { return signals_; }
  Shell& shell() { return shell_; }

  // What surrounds every other wait of the door.
  int wakeFd() const override { return signals_.wakeFd(); }
  void drainWake() override { signals_.drainWake(); }
  bool leaveNow() override { return signals_.terminateRequested() || signals_.hangupRequested(); }
  int keyboardFd() const override { return terminal_.inputFd(); }
  bool hotKey() override { return keyboard_.trapPending(); }
  void addWatches(std::vector<pollfd>& fds) override { monitors_.addWatches(fds); }
  void afterWait(const std::vector<pollfd>& fds) override { monitors_.afterWait(fds, console_); }
  std::optional<int> msToNext() const override { return monitors_.msToNext(); }

 private:
  // The sysop's keys come from the door's own terminal and from every monitor watching it.
  class Keys final : public KeySource {
   public:
    Keys(PosixTerminal& terminal, MonitorServer& monitors)
        : terminal_(terminal), monitors_(monitors) {}
    std::optional<KeyPress> readKey() override;
    // A sysop who watches from a monitor can still press a key.
    bool ended() const override { return terminal_.ended() && monitors_.watching() == 0; }
    // The door's wait watches the terminal and every monitor.
    bool leftToTheWait() const override {
      return !terminal_.holdsInput() && !monitors_.holdsKeys();
    }

   private:
    PosixTerminal& terminal_;
    MonitorServer& monitors_;
  };
  // The sysop's shell scribbles over the terminal: the view must redraw everything afterwards.
  class RedrawingShell final : public Shell {
   public:
    explicit RedrawingShell(SysopConsole& sysop) : sysop_(sysop) {}
    void runInteractive() override;

   private:
    SysopConsole& sysop_;
  };

  void apply(SysopMode::Terminal terminal);
  void attach();
  void headless();
  void lineChosen(const LineChoice& choice);
  void lineOpen(const StreamLine& opened);
  void publish(const StreamLine& opened);
  // Fits the view to the terminal's size; a terminal smaller than the door's screen is told so
  // once, in the log and (sayOnTerminal) on itself before the door draws on it.
  void fitTerminal(bool sayOnTerminal);
  // After a stop whoever had the terminal may have changed its mode and screen.
  void afterStop();
  // The door's wait for input: the terminal, the monitors and the line.
  void gatherInput(std::vector<pollfd>& fds, bool withLine);
  void dispatchInput(const std::vector<pollfd>& fds, bool woken);
  std::optional<int> inputDeadline() const;

  SysopSetup setup_;
  SysopFacts facts_;
  PosixSignals signals_;
  PosixTerminal terminal_;
  AnsiView view_;
  ViewFanout views_;
  Console console_;
  MonitorServer monitors_;
  Keys keys_;
  Keyboard keyboard_;
  PosixWaiter waiter_;
  PosixShell posixShell_;
  RedrawingShell shell_;
  PosixLine* line_ = nullptr;
  Log* log_ = nullptr;
  SysopNodeFacts node_;
  std::int64_t started_ = 0;
  bool callerOnStdio_ = false;
  bool lineChosen_ = false;
  bool sizeSaid_ = false;
  // A hang-up the line saw on its last read leaves it unwatched (it would wake every wait), so
  // a wait for it ends at once and the caller's loop finds the carrier gone.
  bool lineGone_ = false;
};

}  // namespace zeltar
