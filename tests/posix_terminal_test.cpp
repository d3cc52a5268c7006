/*
 * Drives PosixTerminal over pseudo-terminals: a test types and reads on the master, the terminal
 * object works on the slave, and the slave's termios settings are compared before, during and
 * after. Pipes, /dev/null and a plain file serve as input or output that is no terminal. Where a
 * signal kills or stops a process, the test forks first: the child takes the signal, and the
 * parent judges the wait status, the settings left behind and the bytes that reached the master.
 */
#include "platform/terminal/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/posix_signals.h"
#include "platform/screen/ansi_view.h"
#include "platform/screen/view_fanout.h"
#include "support/memory_log.h"
#include "support/pseudo_terminal.h"
#include "support/read_for.h"

namespace zeltar {
namespace {

using testing::readFor;

using testing::PseudoTerminal;

struct termios settingsOf(int fd) {
  struct termios t {};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

// Compares the four flag words and the two c_cc entries that govern reads outside line mode. Line
// speeds and the other control characters are not compared.
bool sameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Raw means here: no line editing, echo or signal keys, no output processing, and neither CR-to-NL
// translation nor XON/XOFF on input. Each group must be wholly clear, so a mode with just ECHO
// left on does not count.
bool looksRaw(const struct termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_iflag & (ICRNL | IXON)) == 0;
}

void writeAll(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Keys readKey() gives once the bytes have had time to cross the pty.
std::vector<KeyPress> keysAfter(PosixTerminal& terminal, int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  // The result is not looked at: after a second without input readKey() gives nothing and the list
  // comes back empty, which is what the test of a lone ESC expects.
  poll(&p, 1, 1000);
  std::vector<KeyPress> keys;
  while (std::optional<KeyPress> k = terminal.readKey()) keys.push_back(*k);
  return keys;
}

// Input for tests that only write: never the terminal the tests run on.
struct NullInput {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ~NullInput() { ::close(fd); }
};

// An extended key is two chars, a NUL and then the code, so scan(0x44) holds "\0D". The brace list
// is needed because a plain C string would end at the NUL.
KeyPress scan(int code) {
  return KeyPress{std::string{'\0', static_cast<char>(code)}, 0};
}

TEST(PosixTerminal, EntersRawModeAndRestoresTheSavedSettings) {
  PseudoTerminal pty;
  const struct termios before = settingsOf(pty.slave);
  ASSERT_FALSE(looksRaw(before));
  {
    PosixTerminal terminal(pty.slave, pty.slave);
    EXPECT_TRUE(terminal.isTerminal());
    EXPECT_TRUE(terminal.isRaw());
    EXPECT_TRUE(looksRaw(settingsOf(pty.slave)));

    terminal.restore();
    EXPECT_FALSE(terminal.isRaw());
    EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
    terminal.restore();  // twice is harmless
    EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));

    terminal.enterRaw();
    EXPECT_TRUE(terminal.isRaw());
    EXPECT_TRUE(looksRaw(settingsOf(pty.slave)));
  }
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before)) << "the destructor restores";
}

TEST(PosixTerminal, DecodesKeysTypedOnTheTerminal) {
  PseudoTerminal pty;
  PosixTerminal terminal(pty.slave, pty.slave);
  // These 11 bytes must come out as five keys: the two escape sequences, of five and three bytes,
  // each become one scan() key, and DEL (0x7f) becomes a backspace. No ESC is left pending at the
  // end, hence no deadline.
  writeAll(pty.master, "a\r\x1b[21~\x1bOQ\x7f");
  std::vector<KeyPress> keys = keysAfter(terminal, pty.slave);
  std::vector<KeyPress> want = {{"a", 0}, {"\r", 0}, scan(0x44), scan(0x3C), {"\b", 0}};
  EXPECT_EQ(keys, want);
  EXPECT_FALSE(terminal.keyDeadlineMs());
}

TEST(PosixTerminal, LoneEscComesOutAtItsDeadline) {
  PseudoTerminal pty;
  PosixTerminal terminal(pty.slave, pty.slave, 100);
  writeAll(pty.master, "\x1b");
  EXPECT_TRUE(keysAfter(terminal, pty.slave).empty());
  // The ESC has been read but is held back, as it may be the start of a sequence. The deadline
  // says when it stops waiting for more bytes and counts as a key of its own.
  ASSERT_TRUE(terminal.keyDeadlineMs());
  // waitTimeoutMs() gives the smaller of the caller's limit and the time left to the deadline.
  // With at most 100 ms left, 5000 is cut to 100 or less, while 20 stays the upper bound.
  const int wait = terminal.waitTimeoutMs(5000);
  EXPECT_LE(wait, 100);
  EXPECT_LE(terminal.waitTimeoutMs(20), 20);
  EXPECT_LE(terminal.waitTimeoutMs(-1), 100) << "no limit but the deadline";
  // poll() takes a negative timeout as no limit, so the time left must come out as zero or more,
  // or the pending ESC would sit there until another key is typed.
  EXPECT_GE(terminal.waitTimeoutMs(-1), 0);
  while (PosixTerminal::nowMs() < *terminal.keyDeadlineMs()) usleep(5000);
  std::optional<KeyPress> key = terminal.readKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->chars, "\x1b");
  EXPECT_FALSE(terminal.keyDeadlineMs());
  EXPECT_EQ(terminal.waitTimeoutMs(5000), 5000);
}

TEST(PosixTerminal, InputThatIsNotATerminalIsReadWithoutRawMode) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The three bytes fit in the pipe's buffer, so this write does not block with nobody reading
  // yet. Closing the writing end then lets the reads reach end of input right behind the ESC.
  writeAll(fds[1], "ab\x1b");
  ::close(fds[1]);
  PosixTerminal terminal(fds[0], STDERR_FILENO);
  EXPECT_FALSE(terminal.isTerminal());
  EXPECT_FALSE(terminal.isRaw());
  EXPECT_EQ(terminal.inputFd(), fds[0]);
  std::vector<KeyPress> keys;
  while (std::optional<KeyPress> k = terminal.readKey()) keys.push_back(*k);
  // At end of input a pending ESC cannot grow into a sequence: it is the Esc key at once.
  std::vector<KeyPress> want = {{"a", 0}, {"b", 0}, {"\x1b", 0}};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(terminal.inputFd(), -1);
  EXPECT_FALSE(terminal.keyDeadlineMs());
  ::close(fds[0]);
}

TEST(PosixTerminal, EndOfFileStopsReadingAndPolling) {
  NullInput input;
  ASSERT_GE(input.fd, 0);
  PosixTerminal terminal(input.fd, STDERR_FILENO);
  EXPECT_FALSE(terminal.isRaw());
  EXPECT_FALSE(terminal.readKey());
  EXPECT_EQ(terminal.inputFd(), -1) << "an fd at EOF would make every poll() return at once";
  EXPECT_FALSE(terminal.readKey());
}

TEST(PosixTerminal, TerminalThatHangsUpStopsBeingPolled) {
  PseudoTerminal pty;
  PosixTerminal terminal(pty.slave, pty.slave);
  // With the master closed the slave is hung up: a read there finds no more input and a write
  // fails. Both directions have to notice it, the input by giving up its descriptor and the output
  // by reporting itself gone.
  pty.closeMaster();
  EXPECT_FALSE(terminal.readKey());
  EXPECT_EQ(terminal.inputFd(), -1);
  terminal.write("dropped");  // EIO: dropped without fuss
  EXPECT_TRUE(terminal.outputGone());
}

TEST(PosixTerminal, WritesBytesUnchanged) {
  PseudoTerminal pty;
  PosixTerminal terminal(pty.slave, pty.slave);
  terminal.write("line\n\x1b[2J");
  terminal.write("");
  EXPECT_EQ(readFor(pty.master, 200), "line\n\x1b[2J") << "raw output: no CR added";
  EXPECT_FALSE(terminal.outputGone());
}

TEST(PosixTerminal, OutputTheTerminalDoesNotTakeAtOnceIsDroppedAndReported) {
  PseudoTerminal pty;
  // Far more than a pseudo-terminal buffers, so the write is bound to be cut short while nobody
  // reads the master.
  const std::string sent(512 * 1024, 'a');
  {
    NullInput input;
    PosixTerminal terminal(input.fd, pty.slave);
    EXPECT_FALSE(terminal.write(sent)) << "nobody reads: the rest is dropped, not waited for";
    // A full terminal is not a lost one: false from write() says that bytes were dropped, while
    // outputGone() stays false and later writes are still tried.
    EXPECT_FALSE(terminal.outputGone());
    // O_NONBLOCK belongs to the open file description, which duplicated and inherited descriptors
    // share. Setting it here would make reads and writes fail with EAGAIN in other users of the
    // same terminal.
    EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0) << "the shared description stays blocking";
    const std::string taken = readFor(pty.master, 100);
    EXPECT_GT(taken.size(), 0u);
    EXPECT_LT(taken.size(), sent.size());
    EXPECT_TRUE(terminal.write("more")) << "room again once read";
    EXPECT_EQ(readFor(pty.master, 100), "more");
  }
}

// The sysop's screen on a terminal nobody reads for a while: the frames it misses are counted,
// and said once in the log when it has taken the whole screen again.
TEST(PosixTerminal, AViewThatFellBehindIsLoggedOnceItCatchesUp) {
  PseudoTerminal pty;
  NullInput input;
  PosixTerminal terminal(input.fd, pty.slave);
  AnsiView view(terminal);
  testing::MemoryLog log;
  view.setLog(&log, "the sysop's terminal");
  ViewFanout views;
  views.add(view);
  Console console;
  console.setView(&views);
  view.enter();
  int frames = 0;
  int behind = 0;
  // Nothing reads the master during this loop, so its buffer fills up. Each frame changes colours
  // and text to give the view something to send: frame 16 prints in colour 2 on 0 with 16 '#'
  // signs. The loop ends after 20 presents that left a redraw due, and the cap of 5000 keeps it
  // finite.
  for (; frames < 5000 && behind < 20; ++frames) {
    console.setColor(frames % 15 + 1, frames % 8);
    console.print("frame " + std::to_string(frames) + std::string(frames % 70, '#'), true);
    console.present();
    if (view.redrawDue()) ++behind;
  }
  ASSERT_EQ(behind, 20) << "never fell behind in " << frames << " frames";
  EXPECT_TRUE(log.events.empty());
  std::string seen;
  // Each round drains the master, waits for the slave to have room, then lets the view try its
  // redraw again. A redraw may be cut off once more, so several rounds can be needed; 100 is the
  // limit.
  for (int i = 0; i < 100 && view.redrawDue(); ++i) {
    seen += readFor(pty.master, 20);
    pollfd room{terminal.outputFd(), POLLOUT, 0};
    if (poll(&room, 1, 100) == 1) views.resume(view, console);
  }
  ASSERT_FALSE(view.redrawDue());
  ASSERT_EQ(log.texts().size(), 1u);
  const std::string said = log.texts().front();
  EXPECT_TRUE(said.starts_with("the sysop's terminal could not keep up: ")) << said;
  // The frame cut off and the 19 after it, and any redraw that did not fit at first.
  EXPECT_GE(std::stoi(said.substr(said.find(": ") + 2)), 20) << said;
  console.print("after", true);
  console.present();
  // With no redraw due, another resume must not repeat the message.
  views.resume(view, console);
  EXPECT_EQ(log.texts().size(), 1u);
}

// A host's own log file or a pipe as standard output: no screen sequences reach it, and it is
// never opened afresh (a fresh open would write at byte 0).
TEST(PosixTerminal, AnOutputThatIsNotATerminalGetsNothing) {
  char path[] = "/tmp/zeltar-terminal-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  writeAll(file, "HOST LOG\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (const int out : {file, fds[1]}) {
    NullInput input;
    PosixTerminal terminal(input.fd, out);
    EXPECT_EQ(terminal.outputFd(), -1);
    // Returns true although nothing is written, unlike the false that a full terminal gives.
    EXPECT_TRUE(terminal.write("\x1b[2J"));
    terminal.detach();
  }
  ::close(fds[1]);
  // The writing end is closed by now, so nothing more can arrive and the read need not wait.
  EXPECT_EQ(readFor(fds[0], 0), "");
  ::close(fds[0]);
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "HOST LOG\n");
  ::close(file);
  std::remove(path);
}

TEST(PosixTerminal, DetachedReadsAndWritesNothing) {
  PseudoTerminal pty;
  const struct termios before = settingsOf(pty.slave);
  // The last argument starts the object detached: it leaves the settings alone and offers no
  // descriptor to poll until attach() is called.
  PosixTerminal terminal(pty.slave, pty.slave, KeyDecoder::kDefaultEscTimeoutMs, false);
  EXPECT_FALSE(terminal.attached());
  EXPECT_TRUE(terminal.ended());
  EXPECT_EQ(terminal.inputFd(), -1);
  EXPECT_EQ(terminal.outputFd(), -1);
  // The slave is still in its original mode with ECHO on, so the line discipline sends the "x"
  // back to the master by itself.
  writeAll(pty.master, "x");
  EXPECT_FALSE(terminal.readKey());
  EXPECT_TRUE(terminal.write("never shown"));
  EXPECT_EQ(readFor(pty.master, 100), "x") << "only the pty's own echo of the key";
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));

  terminal.attach();
  EXPECT_TRUE(terminal.isRaw());
  terminal.detach();
  EXPECT_FALSE(terminal.isRaw());
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
}

// Every signal that would end the door: the handed-back screen and the saved mode first, then
// the end the signal brings.
TEST(PosixTerminal, AFatalSignalHandsTheModeAndScreenBackThenEndsTheProcess) {
  std::vector<int> fatal = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,   SIGFPE,  SIGUSR1,
                            SIGSEGV, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,  SIGXFSZ, SIGVTALRM,
                            SIGPROF, SIGIO,   SIGPWR,  SIGSYS,    SIGRTMIN, SIGRTMAX};
  for (int sig : fatal) {
    PseudoTerminal pty;
    const struct termios before = settingsOf(pty.slave);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The default action to come back to, the sanitizer's own handlers aside.
      for (int other : fatal) signal(other, SIG_DFL);
      // Built after the loop that resets the handlers, so the actions it finds are the default
      // ones, which end the process with the signal's own status.
      PosixTerminal terminal(pty.slave, pty.slave);
      PosixTerminal::setHandBack("HANDED BACK");
      if (!terminal.isRaw()) _exit(3);
      // abort() ends the process even when a SIGABRT handler returns, so for this signal the
      // settings and the hand-back text are the telling checks.
      if (sig == SIGABRT) abort();
      raise(sig);
      _exit(0);  // still alive: the handler swallowed the signal
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << "signal " << sig << ", status " << status;
    // The child died of the signal and ran no destructor, so the settings can only have been
    // restored on the way through the signal handling.
    EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before)) << "signal " << sig;
    EXPECT_EQ(readFor(pty.master, 100), "HANDED BACK") << "signal " << sig;
  }
}

TEST(PosixTerminal, ASignalTheParentIgnoredStaysIgnored) {
  PseudoTerminal pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGUSR1, SIG_IGN);
    PosixTerminal terminal(pty.slave, pty.slave);
    raise(SIGUSR1);
    // Still raw means that the ignored signal did not set off the hand-back either. The check has
    // to come before _exit(), and its result travels to the parent as the exit status.
    _exit(terminal.isRaw() && looksRaw(settingsOf(pty.slave)) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTSTP: the terminal handed back, then the stop; after SIGCONT, raw mode once asked for.
TEST(PosixTerminal, AStopHandsTheTerminalBackAndRawModeComesBackAfter) {
  PseudoTerminal pty;
  const struct termios before = settingsOf(pty.slave);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own whose parent is outside it: not orphaned, so it does stop.
    setpgid(0, 0);
    PosixTerminal terminal(pty.slave, pty.slave);
    PosixTerminal::setHandBack("HANDED BACK");
    if (PosixTerminal::takeStopped()) _exit(3);
    // The child stops inside this call and goes on from here once the parent sends SIGCONT. Its
    // exit codes 3 to 6 tell which later or earlier check failed.
    raise(SIGTSTP);
    // takeStopped() reports a stop and clears it in the same call, so the second call must give
    // false.
    if (!PosixTerminal::takeStopped()) _exit(4);
    if (PosixTerminal::takeStopped()) _exit(5);  // once
    terminal.reenterRaw();
    _exit(terminal.isRaw() && looksRaw(settingsOf(pty.slave)) ? 0 : 6);
  }
  int status = 0;
  // WUNTRACED makes waitpid() return for a stopped child too. Without it the parent would wait for
  // an exit while the child waits for SIGCONT, and neither would move.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before)) << "cooked while stopped";
  EXPECT_EQ(readFor(pty.master, 100), "HANDED BACK");
  // Sent only after the settings and the output have been checked, because the resumed child goes
  // back to raw mode.
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zeltar
