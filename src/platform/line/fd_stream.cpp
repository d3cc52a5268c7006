#include "platform/line/fd_stream.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/failure.h"
#include "platform/os/posix_wait.h"

namespace zeltar {

namespace {

bool isHangupErrno(int error) {
  switch (error) {
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case ESHUTDOWN:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void fail(const char* what, int error) {
  throw PlatformFailure(std::string(what) + ": " + std::strerror(error));
}

Waited waitOn(std::span<pollfd> fds, std::int64_t timeoutMs, int wakeFd) {
  const Waited waited =
      waitFor(fds, Deadline::in(std::clamp<std::int64_t>(timeoutMs, 0, 1 << 30)), wakeFd);
  if (waited.error != 0) fail("cannot wait on the line", waited.error);
  return waited;
}

}  // namespace

std::int64_t FdStream::nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FdStream::attach(int readFd, int writeFd, Kind kind) {
  readFd_ = readFd;
  writeFd_ = writeFd;
  kind_ = kind;
  input_.clear();
  inputPos_ = 0;
  queue_.clear();
  blocked_ = false;
  drained_ = false;
  deferred_ = false;
  hungUp_ = false;
}

void FdStream::detach() {
  readFd_ = -1;
  writeFd_ = -1;
  input_.clear();
  inputPos_ = 0;
  queue_.clear();
  blocked_ = false;
  drained_ = false;
  deferred_ = false;
}

bool FdStream::noteHangupErrno(int error) {
  if (!isHangupErrno(error)) return false;
  markHungUp();
  return true;
}

void FdStream::markHungUp() {
  hungUp_ = true;
  queue_.clear();
  blocked_ = false;
}

void FdStream::fill() {
  // What one read brings is echoed in one write; output the descriptor refused waits for a wait
  // to see room, as a write now would only be refused again.
  if (!queue_.empty() && !blocked_ && !deferred_) flush();
  deferred_ = false;
  if (readFd_ < 0 || hungUp_) return;
  if (inputPos_ > 0 && inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  if (input_.size() - inputPos_ >= kInputBufferLimit) return;
  char buffer[4096];
  for (;;) {
    ++calls_;
    const ssize_t n = kind_ == Kind::Socket ? ::recv(readFd_, buffer, sizeof buffer, MSG_DONTWAIT)
                                            : ::read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      input_.append(buffer, static_cast<std::size_t>(n));
      drained_ = static_cast<std::size_t>(n) < sizeof buffer;
      return;
    }
    if (n == 0) {
      markHungUp();  // end of file: the other end has closed
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      drained_ = true;
      return;
    }
    if (!noteHangupErrno(errno)) fail("cannot receive on the line", errno);
    return;
  }
}

std::size_t FdStream::available() {
  if (inputPos_ == input_.size()) fill();
  return input_.size() - inputPos_;
}

std::string FdStream::take(std::size_t n) {
  if (inputPos_ == input_.size()) fill();
  const std::size_t count = std::min(n, input_.size() - inputPos_);
  std::string out = input_.substr(inputPos_, count);
  inputPos_ += count;
  return out;
}

bool FdStream::flush() {
  while (!queue_.empty() && writeFd_ >= 0 && !hungUp_) {
    ++calls_;
    const ssize_t n = kind_ == Kind::Socket ? ::send(writeFd_, queue_.data(), queue_.size(),
                                                     MSG_DONTWAIT | MSG_NOSIGNAL)
                                            : ::write(writeFd_, queue_.data(), queue_.size());
    if (n > 0) {
      queue_.erase(0, static_cast<std::size_t>(n));
      // The clock is read only for what stays queued: a frame the descriptor takes whole, as
      // nearly every one is, costs the write alone.
      if (!queue_.empty()) {
        // A descriptor that took part is full: another write now would only be refused. The
        // rest goes when a wait sees room.
        lastProgressMs_ = nowMs();
        blocked_ = true;
        return false;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!blocked_) lastProgressMs_ = nowMs();
      blocked_ = true;
      return false;
    }
    if (!noteHangupErrno(errno)) fail("cannot send on the line", errno);
  }
  blocked_ = false;
  return queue_.empty();
}

void FdStream::waitWritable(std::size_t limit, std::int64_t stallMs, WaitContext& wait) {
  while (!hungUp_ && writeFd_ >= 0 && queue_.size() > limit) {
    if (wait.leaveNow() || wait.hotKey()) return;
    const std::int64_t stalled = stalledMs();
    if (stalled >= stallMs) {
      markHungUp();
      return;
    }
    std::vector<pollfd> fds{{writeFd_, POLLOUT, 0}};
    if (const int keys = wait.keyboardFd(); keys >= 0) fds.push_back({keys, POLLIN, 0});
    wait.addWatches(fds);
    const Waited waited = waitOn(fds, wait.timeout(stallMs - stalled), wait.wakeFd());
    drained_ = false;  // time has passed with the input unwatched
    if (waited.interrupted) continue;
    if (waited.woken) wait.drainWake();
    const std::uint64_t callsBefore = calls_;
    wait.afterWait(fds);
    // Once: the line's own watch may have written already.
    if (fds[0].revents != 0 && calls_ == callsBefore) flush();
  }
}

bool FdStream::drain(std::int64_t stallMs, std::int64_t limitMs, WaitContext& wait) {
  const std::int64_t start = nowMs();
  while (!hungUp_ && writeFd_ >= 0 && !flush()) {
    const std::int64_t now = nowMs();
    const std::int64_t left = std::min(stallMs - stalledMs(), limitMs - (now - start));
    if (wait.leaveNow() || left <= 0) {
      queue_.clear();
      return false;
    }
    pollfd out{writeFd_, POLLOUT, 0};
    if (waitOn({&out, 1}, left, wait.wakeFd()).woken) wait.drainWake();
  }
  return !hungUp_;
}

void FdStream::addWatches(std::vector<pollfd>& fds, bool input) const {
  if (hungUp_ || readFd_ < 0) return;
  const short out = queue_.empty() ? 0 : POLLOUT;
  if (input && readFd_ == writeFd_) {
    fds.push_back({readFd_, static_cast<short>(POLLIN | out), 0});
    return;
  }
  if (input) fds.push_back({readFd_, POLLIN, 0});
  if (out != 0) fds.push_back({writeFd_, out, 0});
}

void FdStream::afterWait(const std::vector<pollfd>& fds) {
  drained_ = false;  // unless the wait watched the input and found none
  bool input = false;
  bool room = false;  // a descriptor watched twice is written once
  for (const pollfd& p : fds) {
    if (p.fd == readFd_) {
      // A hang-up with nothing left to read: no read needs to find it.
      if ((p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLIN) == 0) {
        markHungUp();
        return;
      }
      if ((p.events & POLLIN) != 0) {
        drained_ = (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0;
        input = input || (p.revents & POLLIN) != 0;
      }
    }
    if (p.fd == writeFd_ && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) room = true;
  }
  if (!room || queue_.empty()) return;
  if (input) {
    // Input came too: what waits goes out with the echo of what the read brings, in one write
    // after it, rather than in a write of its own before it.
    blocked_ = false;
    deferred_ = true;
    return;
  }
  flush();
}

}  // namespace zeltar
