// The caller's line over descriptors: what every kind of line shares (a queue for output the
// caller does not take at once, hang-up detection, the waits), and the lines on the door's own
// standard input and output and on a socket.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/fd_stream.h"
#include "platform/line/line_codec.h"
#include "platform/platform.h"

namespace zeltar {

class StreamLine : public CallerLine {
 public:
  // Output queued beyond this makes send wait for the caller.
  static constexpr std::size_t kQueueLimit = 65536;
  // Output stuck this long counts as a lost carrier: as long as the idle time-out.
  static constexpr std::int64_t kDefaultStallMs = 5 * 60 * 1000;
  // The drain at close gives up after this long without progress, or this long in all.
  static constexpr std::int64_t kDrainStallMs = 1000;
  static constexpr std::int64_t kDrainLimitMs = 10000;

  // What the line's waits watch besides the line; it must outlive the line.
  void setWaitContext(WaitContext& wait) { wait_ = &wait; }
  void setStallMs(std::int64_t ms) { stallMs_ = ms; }
  // The layer between the door's bytes and the descriptor, for an open line; its opening (the
  // telnet offer) goes out at once. Without one, every byte passes as it is.
  void setCodec(LineCodec codec);

  void openLine(const LineChoice& choice) override = 0;
  bool isOpen() const final { return open_; }
  // Sent on every line shown: the common case, bytes that pass as they are onto a short queue,
  // is only queued.
  void send(std::string_view bytes) final {
    if (open_ && codec_.transparent() && stream_.queued() + bytes.size() <= kQueueLimit) {
      stream_.write(bytes);
      return;
    }
    sendSlowly(bytes);
  }
  void flush() override;
  void flushBeforeWait() override;
  int bytesWaiting() override;
  bool noInputUntilWait() override;
  std::string receive(int n) override;
  bool carrier() override { return open_ && streamSeenAlive(); }
  void keepDtrUp() override {}
  void leaving() override { pacing_ = false; }

  bool hungUp() const { return stream_.hungUp(); }
  // The descriptors a wait should watch, and what to do after it; see FdStream.
  void addWatches(std::vector<pollfd>& fds, bool input) const;
  void afterWait(const std::vector<pollfd>& fds) { stream_.afterWait(fds); }
  // The descriptors the caller's bytes travel on; -1 when closed.
  int readFd() const { return stream_.readFd(); }
  int writeFd() const { return stream_.writeFd(); }
  bool onSocket() const { return open_ && stream_.kind() == FdStream::Kind::Socket; }

 protected:
  // Sends what is queued, within the drain's bounds; true when all went out.
  bool drainOutput();
  // The far end is there and output is not stuck; one read at most.
  bool streamAlive();
  // The same from what has been seen, without a system call.
  bool streamSeenAlive() {
    if (stream_.stalledMs() >= stallMs_) stream_.markHungUp();
    return !stream_.hungUp();
  }

  FdStream stream_;
  LineCodec codec_;
  WaitContext* wait_ = &WaitContext::none();
  std::int64_t stallMs_ = kDefaultStallMs;
  bool open_ = false;
  bool pacing_ = true;  // send waits for a caller who is behind

 private:
  // send past the common case: through the codec, or waiting for a caller who is behind.
  void sendSlowly(std::string_view bytes);
  // The step's end: writes what is queued when write is set, and when look is set reads once
  // if the step made no call on the line.
  void endStep(bool write, bool look);
  // Runs what waits on the descriptor through the codec, once the door has taken what was
  // decoded before.
  void decodeWaiting();

  std::string decoded_;
  std::size_t decodedPos_ = 0;
  std::uint64_t callsAtFlush_ = 0;  // the stream's system calls at the last step's end
};

// The caller on the door's own standard input and output, as BBS hosts start doors on a pty.
// A terminal is set raw and put back as it was at close. The door gets open file descriptions of
// its own, made non-blocking, so the host's stay as they were; where that is impossible the
// flags of 0 and 1 are changed and put back at close. While it is open, a standard error on the
// caller's terminal goes to /dev/null, so that nothing but the caller's bytes reaches it.
class PosixStdioLine final : public StreamLine {
 public:
  PosixStdioLine() = default;
  ~PosixStdioLine() override;
  PosixStdioLine(const PosixStdioLine&) = delete;
  PosixStdioLine& operator=(const PosixStdioLine&) = delete;

  void openLine(const LineChoice& choice) override;
  void closeLine() override;
  bool hangupSignalIsCaller() const override { return true; }

  // How long the door stays on a pty after its last write. A host that reads the pty only
  // while the door runs (WWIV's STDIO mode) loses what it had not read when the door ended,
  // and a pty's slave cannot see what its master left unread. WWIV's pass takes a byte a few
  // microseconds; 20 KiB left behind took under 0.1 s on a loaded machine.
  static constexpr std::int64_t kLingerMs = 500;

 private:
  // Stays for kLingerMs on a pty, cut short by the host's hang-up or a signal to leave.
  void lingerForTheHost();
  int inFd_ = -1;
  int outFd_ = -1;
  bool ownIn_ = false;
  bool ownOut_ = false;
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  bool raw_ = false;
  termios saved_{};
  pid_t hostForeground_ = -1;  // the terminal's foreground group before the door took it
};

// The caller on a socket: one the BBS handed down, or one the door connects to. An inherited
// descriptor is shared with the BBS: it stays blocking, is never shut down, and is not inherited
// by the sysop's shell.
class PosixSocketLine final : public StreamLine {
 public:
  PosixSocketLine() = default;
  ~PosixSocketLine() override;
  PosixSocketLine(const PosixSocketLine&) = delete;
  PosixSocketLine& operator=(const PosixSocketLine&) = delete;

  // Connecting gives up after this long.
  static constexpr std::int64_t kConnectLimitMs = 10000;
  // How often a Unix socket whose listener's backlog is full is tried again.
  static constexpr std::int64_t kUnixRetryMs = 50;

  void openLine(const LineChoice& choice) override;
  void closeLine() override;

 private:
  int connectTo(const ConnectTarget& target, const std::string& text);
  int fd_ = -1;
};

// True when two descriptors lead to the same file or device.
bool sameFile(int a, int b);

}  // namespace zeltar
