// The door session: start-up, output, input, clock and exits, colour, screens and sysop keys.
// Routines work on the one DoorSession record, as the door's design has them. Everything else
// shows text only through the output operations below (a line, an open line, a coloured piece,
// a line of pieces, a bell before the next text); only the door fills pendingText and friends.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_session.h"
#include "platform/line/key_sequence_filter.h"
#include "platform/platform.h"

namespace zeltar {

// How the program ends; main() returns it to the BBS.
enum class ExitStatus : int {
  Normal = 0,            // the player wanted no further game
  BadConfiguration = 1,  // the configuration or drop file could not be read
  CarrierLost = 2,       // the caller hung up (or SIGHUP)
  TimeOver = 3,          // the caller's time limit ran out
  IdleTimeout = 4,       // no answer within five minutes
  SysopReturn = 5,       // the sysop sent the caller back (F10)
  Failure = 6,           // an unexpected failure
  Terminated = 7,        // SIGTERM, or the sysop's own terminal went away in a local session
};

// The column of row 24 where the minutes left begin: 76, as the bar was laid out for four
// digits, and 75 for a figure of five digits, so that its last digit still shows in column 80.
inline int minutesColumn(const std::string& figure) {
  return figure.size() > 5 ? 75 : 76;
}

// Thrown by the door's exits once the line is closed; main() owns the one exit point.
struct DoorExit {
  ExitStatus status;
};

class Door {
 public:
  Door(DoorSession& session, Platform& platform);

  DoorSession& session() { return s_; }
  Platform& platform() { return p_; }

  // Start-up up to and including seeding the random source. Leaves through an exit on a bad
  // configuration or an early time-out.
  void startUp(const DoorOptions& options);
  void startUp(const std::string& commandArgument) { startUp(optionsFor(commandArgument)); }
  // The configuration-error screen, naming the file that could not be read.
  [[noreturn]] void configErrorExit(const std::string& subject);

  using Selector = void (Door::*)();
  // One piece of a line in several colours: its text and the selector that shows it.
  struct Piece {
    std::string_view text;
    Selector select;
  };

  // Message output.
  void say();
  void sayNotice(std::string_view text);
  // A notice to the caller alone, not through say: its text and the line end it gets.
  void sendNotice(std::string_view text);
  // Shorthands: say the text on a line of its own; say an empty line.
  void sayLine(std::string_view text);
  void sayEmpty() { sayLine(""); }
  // A coloured line: the text shown by the selector, then the line ended.
  void sayIn(Selector select, std::string_view text);
  // An open line: the text shown, the line kept open for what follows.
  void sayOpen(std::string_view text);
  // An open line in a colour: the text shown by the selector, the line kept open.
  void sayOpenIn(Selector select, std::string_view text);
  // A coloured piece: the text shown at once by the selector, the line left open, no checks
  // but the carrier's.
  void showIn(Selector select, std::string_view text);
  // A line of pieces, each shown by its selector, then ended, or kept open (for a question).
  void sayPieces(std::span<const Piece> pieces, bool keepOpen = false);
  // The bell goes to the caller just ahead of the next text.
  void prefixBell();
  // Moves the local cursor to a column of its row; nothing goes to the caller.
  void localCursorToColumn(int col);

  // Line input: shows pendingText as a prompt and leaves the answer, in capitals, in inputLine.
  void ask();
  // The same with the prompt given.
  void ask(std::string_view prompt);
  // Sleeps until input may be there, at most until the next check is due; at once when a hot
  // key waits for its handler. Without line, only the sysop's keys (and signals) end it.
  void idleWait(float deadline, int withinMs = std::numeric_limits<int>::max());
  void idleWait(bool line = true);
  // The longest single wait: short while a modem's carrier must be watched by polling.
  int waitSliceMs() const;
  // Waits for any key at the local keyboard and drops it.
  void waitForLocalKey();

  // Screens.
  void clearWithStatusBars();
  void askAnsiColor();
  void showTitleScreen();
  void morePrompt();
  // The title's pause, with the instructions offered where the caller may want them.
  void titlePause();
  // The pause's "- More - [C]ontinue [S]top" in its colours, then the tail that ends it.
  void sayPause(std::span<const Piece> tail);

  // Session clock, time limit and exits.
  float secondsOfDay();
  void startTimeLimit();
  float minutesLeft();
  void checkTimeLimit();
  void checkTimeWarning();
  void checkCarrier();
  [[noreturn]] void carrierLost();
  [[noreturn]] void closeAndExit(ExitStatus status);
  [[noreturn]] void goodbye(ExitStatus status = ExitStatus::Normal);
  // The fatal-error lines and the goodbye; a mistake in the set-up ends as a bad configuration.
  [[noreturn]] void fatalErrorExit(ExitStatus status = ExitStatus::Failure);
  // True while start-up has not yet opened a line of today's hosts (--stdio, a socket) that it
  // set out to open; such a failure ends through setUpFailed, a serial line's through the
  // fatal-error lines.
  bool settingUpTodaysLine() const { return !lineUp_ && onTodaysLine(); }
  // The reason on the sysop's screen, a line to the caller if the line is open; then the exit.
  [[noreturn]] void setUpFailed(ExitStatus status);
  // The log's last line of the session: how it ended and the minutes it took.
  void logSessionEnd(ExitStatus status);

  // Colour.
  void ansiColorOn();
  void ansiColorOff();
  void sendPrefixed();
  void useBlue();
  void useGreen();
  void useCyan();
  void useRed();
  void useMagenta();
  void useYellow();
  void useWhite();

  // One uniform draw in [0, 1) from the session's random source.
  float draw() { return p_.random.draw(); }
  // A pause of the given number of ticks of the PC clock (about 18.2 a second), in which
  // nothing is shown, read or served.
  void waitTicks(int ticks);

  // True while a caller is on an open line.
  bool remote() const { return !s_.localMode && p_.line.isOpen(); }

  // A boundary between two steps: runs a pending hot-key handler and acts on signals.
  void serviceBoundary();
  // The end of a step, where the door waits or pauses: the sysop's screen and the caller's
  // output go out as one frame each (before a wait, output the line refused goes when that
  // wait sees room).
  void endStep(bool beforeWait = false);

  // The sysop's hot keys: arms the traps, and their handlers.
  void armSysopKeys();
  void chatMode();
  [[noreturn]] void sysopReturn();
  void dropToDos();
  void showUserStatus();

  // The hall of fame (--scores). A game counts from its fleet on; each order given counts.
  void gameStarted(int fleet);
  void orderGiven();
  // The game in play ended so (the game's own words in CP437, or kOutcomeWon ...): kept in the
  // hall and the bulletins rewritten. A file that fails is one line in the log, and the game
  // goes on. Does nothing when no game is in play.
  void gameEnded(std::string_view outcome, int shipsLeft);
  // The hall as it stood after the last game ended, on today's lines (stdio, socket, connect);
  // a serial line and LOCAL show nothing.
  void showHallOfFame();

 private:
  void selectColor(int foreground, const std::string& escape);
  // Reads the configuration and the drop file into the session; the error screen if they fail.
  void readFiles();
  // The configuration-error screen naming the subject; why goes to standard error.
  [[noreturn]] void unreadable(const std::string& subject, const std::string& why);
  // The drop file -D could not give: its own screen, the reason on standard error.
  [[noreturn]] void dropFileUnreadable(const std::string& why);
  // " (there is NAME, ...)" when the path's folder holds its name in other letter case.
  std::string caseHint(const std::string& path);
  // The drop file -D names: the path itself, or the one a directory holds.
  std::string dropFileIn(const std::string& path);
  // The fields of a remote session's line, its colour, and the line opened.
  void setUpLine();
  // Opens the line and logs the session's start. A caller gone meanwhile is a lost carrier.
  void openCallerLine(const LineChoice& choice);
  // The line chosen (or being chosen) is one of today's hosts': standard input and output, a
  // socket handed over or connected to.
  bool onTodaysLine() const;
  // Where in the sysop's or the host's files a line that cannot be chosen went wrong.
  std::string lineMistake(const PlatformFailure& bad) const;
  // The minutes left, as the status bar shows them, drawn over the figure shown before.
  void showMinutes(const std::string& minutes);
  // The text of the next line shown.
  void setPendingText(std::string_view text);
  // True when serving the boundary now would do nothing at all: no signal, no hot key or its
  // handler waiting, no look at the keyboard due. Counts the boundary as served.
  bool boundaryQuiet();
  // say past its boundary: the line's text (pendingText, or the text itself where nothing ran
  // at the boundary) and its tail.
  void showLine(std::string_view text, std::string_view tail);
  // The caller's open line grows by a prefix and a text; a line end forgets it.
  void extendOpenLine(std::string_view prefix, std::string_view text);
  void forgetOpenLine();
  // minutesLeft, and the time checks, against a reading of secondsOfDay.
  float minutesLeftAt(float now);
  void checkTimeLimitAt(float now);
  void checkTimeWarningAt(float now);
  // True when a pending hot key's handler could run now.
  bool trapRunnable();
  // A typed character as it is echoed to the caller.
  std::string_view echoOf(std::string_view c) const {
    return c == "\xff" && s_.conventions.blankEchoOfFF ? std::string_view(" ") : c;
  }
  // After a sysop's key gave the caller back inside ask: its prompt and the answer so far, on a
  // fresh line, where the conventions want it.
  void promptAgain();
  // True in the handler of a key that interrupted ask itself, on a line that shows the prompt
  // again: one pressed inside a chat goes back there.
  bool promptsAgain() const {
    return asking_ && s_.conventions.promptAgain && runningHandlers_.size() == 1;
  }
  // True when a wait for input would only delay what is already there to act on.
  bool waitNeedless();

  DoorSession& s_;
  Platform& p_;
  // secondsOfDay at the first reading, and the monotonic count then.
  double startSeconds_ = 0;
  std::int64_t startMs_ = 0;
  bool clockStarted_ = false;
  std::int64_t lastMs_ = 0;  // the last reading, and secondsOfDay then
  float lastSeconds_ = 0;
  // minutesLeft's last answer, and the reading and end time it was for.
  float leftAt_ = std::numeric_limits<float>::quiet_NaN();
  float leftEnd_ = 0;
  float left_ = 0;
  float minutesValue_ = std::numeric_limits<float>::quiet_NaN();  // what minutesText_ shows
  std::string minutesText_;
  std::string lineOut_;  // a line's bytes to the caller, kept to reuse its room
  // Where the conventions want the prompt shown again: the caller's open line as sent (escapes
  // included) and as shown locally, and ask's prompt as it stood when the answer began.
  // As shown locally, the line is what was sent without its prefixes (colours, bells): where
  // they lie is kept, so that a map's hundreds of cells are copied once, not twice.
  std::string openLine_;
  std::vector<std::pair<std::size_t, std::size_t>> openPrefixes_;  // start, length
  std::string promptShown_;
  std::vector<std::pair<std::size_t, std::size_t>> promptPrefixes_;
  std::string promptLocal_;
  bool asking_ = false;  // ask is reading an answer
  // Sent after the text of the next line, before its end: the ANSI clear after a form feed.
  std::string_view lineTail_;
  KeySequenceFilter callerKeys_;
  bool timeLimitStarted_ = false;
  std::optional<LineChoice::Kind> lineKind_;  // the line start-up chose, or set out to
  bool lineUp_ = false;                       // the line is open and the start logged
  using TrapHandler = void (Door::*)();
  std::map<int, TrapHandler> trapHandlers_;
  std::vector<TrapHandler> runningHandlers_;
  std::vector<int> pendingTraps_;
  struct ScoreTally {
    bool running = false;
    int fleet = 0;
    int orders = 0;
    std::int64_t startMs = 0;
  } tally_;
  std::optional<HallOfFame> hall_;  // read after the last game, until shown
};

// Runs a whole session: start-up, then the game when one is given (else the goodbye), with the
// failure handler in force around it. Returns how the door ended.
ExitStatus runDoor(DoorSession& session, Platform& platform, const DoorOptions& options,
                   const std::function<void(Door&)>& game);
inline ExitStatus runDoor(DoorSession& session, Platform& platform,
                          const std::string& commandArgument,
                          const std::function<void(Door&)>& game) {
  return runDoor(session, platform, optionsFor(commandArgument), game);
}

}  // namespace zeltar
