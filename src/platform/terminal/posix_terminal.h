// The sysop's terminal: keys from stdin in raw mode, bytes to stdout. It can be attached (the
// door has a terminal of its own for the sysop) or detached (headless: nothing is read from it
// and nothing written to it, so the caller's descriptors are never taken for the sysop's).
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keys/key_decoder.h"
#include "platform/keys/keyboard.h"
#include "platform/screen/terminal_writer.h"

namespace zeltar {

class PosixTerminal : public KeySource, public TerminalWriter {
 public:
  // When attach is set, attaches at once (see attach()).
  explicit PosixTerminal(int inFd = STDIN_FILENO, int outFd = STDOUT_FILENO,
                         int escTimeoutMs = KeyDecoder::kDefaultEscTimeoutMs, bool attach = true);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Takes the two descriptors over: saves the input's terminal settings and enters raw mode
  // when it is a terminal; writes to an open file description of its own, non-blocking. While
  // raw, any signal that ends the process (but SIGHUP, SIGINT and SIGTERM, which the door
  // catches to leave, and those the parent left ignored) first writes the hand-back bytes and
  // puts the saved settings back, then ends it as it would have; SIGTSTP does the same and
  // stops it (see takeStopped). Only one terminal should be attached at a time.
  void attach();
  // Puts the settings back and lets go of both descriptors: no key is read, nothing written.
  void detach();
  bool attached() const { return attached_; }

  // True when the input is a terminal, so raw mode applies.
  bool isTerminal() const { return isTerminal_; }
  bool isRaw() const { return raw_; }
  // Puts the saved settings back (discarding unread input); does nothing when not raw.
  void restore();
  // Raw mode again, after restore(); does nothing when the input is not a terminal.
  void enterRaw();
  // Raw mode set anew while the terminal should be raw: after a stop, when a job-control shell
  // has put its own mode on the terminal meanwhile. Does nothing otherwise.
  void reenterRaw();

  // True when the process's own group is the terminal's foreground.
  bool inForeground() const;
  // Makes the process's own group the terminal's foreground again, when the terminal is its
  // controlling terminal (SIGTTOU blocked meanwhile, or the call would stop it).
  void takeForeground();
  // The descriptor whose terminal settings the door keeps; -1 when detached.
  int terminalFd() const { return attached_ ? termFd_ : -1; }

  // The bytes that hand the screen back to a shell (at most 128), written from a signal
  // handler; none until set.
  static void setHandBack(std::string_view bytes);
  // The caller's terminal on the door's own standard input, set raw with these settings saved:
  // until released, a signal that ends the process puts them back first (a stop does not: the
  // caller's line stays raw across it). One at a time.
  static void guardCallerTerminal(int fd, const termios& saved);
  static void releaseCallerTerminal();
  // True once after SIGTSTP handed the terminal back (and the process was stopped, unless its
  // process group is orphaned): raw mode and the whole screen are due again.
  static bool takeStopped();

  // Never blocks: reads what stdin has, decodes it, and gives the next key if one is ready.
  std::optional<KeyPress> readKey() override;
  // True once no key can come any more: detached, or the input ended or failed.
  bool ended() const override { return inFd_ < 0; }
  // The descriptor to poll for keys; -1 once the input has ended or failed, or when detached.
  int inputFd() const { return inFd_; }
  // A wait that watched inputFd() has just found nothing there: the look that follows it
  // needs no system call of its own. A key that comes meanwhile wakes the next wait.
  void waitSawNoInput() { lookNeedless_ = true; }
  // True when bytes it has read wait to be decoded or taken as keys.
  bool holdsInput() const { return decoder_.hasKey() || decoder_.deadline().has_value(); }
  // When readKey() must be called again to settle a pending ESC, on nowMs()'s clock.
  std::optional<std::int64_t> keyDeadlineMs() const { return decoder_.deadline(); }
  // A poll() timeout: maxMs (negative for none), shortened to end at the key deadline.
  int waitTimeoutMs(int maxMs) const;
  // The monotonic millisecond clock the key timestamps use.
  static std::int64_t nowMs();

  // Writes what the terminal takes at once and drops the rest, so a terminal that nobody
  // reads can never hold the door up. False when bytes were dropped: the screen must then be
  // redrawn whole. Once the output is gone (closed, hung up), or while detached, everything
  // is dropped and true is returned, as there is nothing to redraw.
  bool write(std::string_view bytes) override;
  // The descriptor to poll for room to write; -1 when there is no output.
  int outputFd() const { return outFd_; }
  bool outputGone() const { return outFd_ < 0; }

 private:
  // Reads once if input waits; false when nothing was read.
  bool readInput();
  void releaseOutput();

  int originalIn_;
  int originalOut_;
  int escTimeoutMs_;
  int inFd_ = -1;
  bool lookNeedless_ = false;
  int outFd_ = -1;
  bool ownOut_ = false;     // outFd_ is a description of our own
  int savedOutFlags_ = -1;  // flags of the shared one, where we had to change them
  int termFd_ = -1;         // the input terminal's settings live here even after inFd_ ends
  bool attached_ = false;
  bool isTerminal_ = false;
  bool raw_ = false;
  bool guard_ = false;  // this terminal installed the signal guard
  struct termios saved_ {};
  struct termios rawSettings_ {};
  KeyDecoder decoder_;
};

}  // namespace zeltar
