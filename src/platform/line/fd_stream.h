// Byte I/O and hang-up detection over a descriptor, or a pair (read one, write the other), for
// every kind of caller's line. Nothing here blocks but waitWritable and drain, and they sleep in
// the door's one wait, with the signals.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wait_context.h"

namespace zeltar {

class FdStream {
 public:
  // A socket is read and written with MSG_DONTWAIT per call, so a descriptor shared with the
  // BBS stays blocking for it; any other descriptor must already be non-blocking.
  enum class Kind { Socket, Other };

  FdStream() = default;
  FdStream(int readFd, int writeFd, Kind kind) { attach(readFd, writeFd, kind); }
  void attach(int readFd, int writeFd, Kind kind);
  // Forgets the descriptors (closing them is the owner's job) and whatever was queued.
  void detach();
  bool attached() const { return readFd_ >= 0; }
  int readFd() const { return readFd_; }
  int writeFd() const { return writeFd_; }
  Kind kind() const { return kind_; }

  // Reads once what waits, if room is left in the input buffer, after writing what is queued
  // (so that what one read brings is echoed in one write) unless the descriptor has refused
  // output since the last wait. A read of 0 (end of file), EIO, EPIPE or a reset is a hang-up.
  void fill();
  // Bytes received and not yet taken; reads first when none are buffered.
  std::size_t available();
  // The same just before the door's wait, which watches the input: without the read when none
  // is buffered and the last read (it brought less than it asked, or nothing) or wait found the
  // descriptor empty, with no step's end since (lookAgain). A byte that came meanwhile ends
  // that wait at once, so the read would most often find nothing. What is queued is written
  // all the same, as fill() would before its read.
  std::size_t availableBeforeWait() {
    if (inputPos_ != input_.size() || !drained_) return available();
    if (!queue_.empty() && !blocked_) flush();
    return 0;
  }
  // Time may pass before the next look at the input (the door's step has ended): it reads.
  void lookAgain() { drained_ = false; }
  std::string take(std::size_t n);

  // Queues the bytes; flush (or the next read or wait) writes them. Dropped after a hang-up.
  void write(std::string_view bytes) {
    if (writeFd_ < 0 || hungUp_ || bytes.empty()) return;
    queue_.append(bytes);
  }
  // Writes what is queued as far as the descriptor takes it; true when nothing is left.
  bool flush();
  bool pendingOutput() const { return !queue_.empty(); }
  std::size_t queued() const { return queue_.size(); }
  // The descriptor refused output at the last write, and no wait has seen room since.
  bool refused() const { return blocked_ && !queue_.empty(); }
  // How long output the descriptor refused has made no progress, in ms; 0 when none waits.
  std::int64_t stalledMs() const {
    return blocked_ && !queue_.empty() ? nowMs() - lastProgressMs_ : 0;
  }
  // Counts the system calls made on the descriptors, so that a caller can tell whether any
  // I/O has happened since it last looked.
  std::uint64_t calls() const { return calls_; }

  // Sleeps until the queue is no longer than limit, the other end hangs up, output has made no
  // progress for stallMs (then it counts as hung up), or a signal or a hot key cuts it short.
  void waitWritable(std::size_t limit, std::int64_t stallMs, WaitContext& wait);
  // Sends what is queued; gives up (dropping the rest) when no progress is made for stallMs,
  // after limitMs in all, or at once when a signal asks to leave. True when all went out.
  bool drain(std::int64_t stallMs, std::int64_t limitMs, WaitContext& wait);

  bool hungUp() const { return hungUp_; }
  // Marks the far end as gone: the door's next carrier check ends the session.
  void markHungUp();

  // The descriptors a wait for input should watch: the input while wanted and the far end is
  // there, the output while something is queued. Never one that would only report a hang-up
  // again, which would keep poll() from sleeping.
  void addWatches(std::vector<pollfd>& fds, bool input) const;
  // After a wait: writes what the output can take (or, when input came too, leaves it to be
  // written with what the next read brings), notes a hang-up reported by poll(), and whether
  // the input was found empty.
  void afterWait(const std::vector<pollfd>& fds);

  static std::int64_t nowMs();

 private:
  static constexpr std::size_t kInputBufferLimit = 65536;

  // Records a hang-up when errno says the other end is gone; false for any other error.
  bool noteHangupErrno(int error);

  int readFd_ = -1;
  int writeFd_ = -1;
  Kind kind_ = Kind::Other;
  std::string input_;
  std::size_t inputPos_ = 0;
  std::string queue_;
  std::int64_t lastProgressMs_ = 0;  // while output is blocked
  bool blocked_ = false;             // the last flush left bytes the descriptor refused
  bool drained_ = false;             // the input was empty at the last read or wait
  bool deferred_ = false;            // a wait saw room and input: the next read comes first
  std::uint64_t calls_ = 0;
  bool hungUp_ = false;
};

}  // namespace zeltar
