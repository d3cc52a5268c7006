// The sysop's terminal: keys from stdin in raw mode, bytes to stdout.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/terminal_writer.h"

namespace zeltar {

class PosixTerminal : public KeySource, public TerminalWriter {
 public:
  // Saves the input's terminal settings and enters raw mode, when the input is a terminal.
  // While raw, a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE) puts the saved settings back before
  // the process dies. Only one terminal should be live at a time.
  explicit PosixTerminal(int inFd = STDIN_FILENO, int outFd = STDOUT_FILENO,
                         int escTimeoutMs = KeyDecoder::kDefaultEscTimeoutMs);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // True when the input is a terminal, so raw mode applies.
  bool isTerminal() const { return isTerminal_; }
  bool isRaw() const { return raw_; }
  // Puts the saved settings back (discarding unread input); does nothing when not raw.
  void restore();
  // Raw mode again, after restore(); does nothing when the input is not a terminal.
  void enterRaw();

  // Never blocks: reads what stdin has, decodes it, and gives the next key if one is ready.
  std::optional<KeyPress> readKey() override;
  // The descriptor to poll for keys; -1 once the input has ended or failed.
  int inputFd() const { return inFd_; }
  // When readKey() must be called again to settle a pending ESC, on nowMs()'s clock.
  std::optional<std::int64_t> keyDeadlineMs() const { return decoder_.deadline(); }
  // A poll() timeout: maxMs (negative for none), shortened to end at the key deadline.
  int waitTimeoutMs(int maxMs) const;
  // The monotonic millisecond clock the key timestamps use.
  static std::int64_t nowMs();

  // Writes every byte to stdout, waiting while it is full. Once stdout is gone (closed,
  // hung up) the bytes are dropped.
  void write(std::string_view bytes) override;
  bool outputGone() const { return outFd_ < 0; }

 private:
  // Reads once if input waits; false when nothing was read.
  bool readInput();

  int inFd_;
  int outFd_;
  int termFd_;  // the input terminal's settings live here even after inFd_ ends
  bool isTerminal_ = false;
  bool raw_ = false;
  bool crashGuard_ = false;
  struct termios saved_ {};
  KeyDecoder decoder_;
};

}  // namespace zeltar
