#include "platform/line/posix_stream_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

#include "platform/common/log.h"
#include "platform/os/posix_wait.h"
#include "platform/os/terminal_mode.h"
#include "platform/terminal/posix_terminal.h"

namespace zeltar {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw PlatformFailure(what + ": " + std::strerror(error));
}

bool isSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A second open file description of an open descriptor, non-blocking, or -1 where the kernel
// cannot make one (a socket, say).
int reopenNonBlocking(int fd, int access) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Sets O_NONBLOCK on a descriptor and returns its flags from before, or -1 on failure.
int makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  return flags;
}

}  // namespace

bool sameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void StreamLine::setCodec(LineCodec codec) {
  codec_ = std::move(codec);
  decoded_.clear();
  decodedPos_ = 0;
  if (open_) {
    stream_.write(codec_.opening());
    stream_.flush();
  }
}

void StreamLine::sendSlowly(std::string_view bytes) {
  if (!open_) return;
  if (codec_.transparent()) {
    stream_.write(bytes);
  } else {
    stream_.write(codec_.encode(bytes));
  }
  if (pacing_ && stream_.queued() > kQueueLimit && (stream_.refused() || !stream_.flush())) {
    stream_.waitWritable(kQueueLimit, stallMs_, *wait_);
  }
}

void StreamLine::flush() {
  endStep(true, true);
}

void StreamLine::flushBeforeWait() {
  // The wait watches the output and writes it once there is room: a write now, before it,
  // would only be refused again. Its poll sees a hang-up too, and a look now could read bytes
  // that the poll would then not wake for.
  endStep(!stream_.refused(), false);
}

void StreamLine::endStep(bool write, bool look) {
  if (!open_) return;
  if (write) stream_.flush();
  // A step that neither read nor wrote looks once, so that a hang-up is not missed.
  if (look && stream_.calls() == callsAtFlush_) stream_.fill();
  if (stream_.stalledMs() >= stallMs_) stream_.markHungUp();
  callsAtFlush_ = stream_.calls();
  stream_.lookAgain();
}

void StreamLine::decodeWaiting() {
  if (decodedPos_ < decoded_.size()) return;
  decoded_.clear();
  decodedPos_ = 0;
  const std::size_t n = stream_.available();
  if (n == 0) return;
  decoded_ = codec_.decode(stream_.take(n));
  // Straight out, past the queue limit's wait: the client's request is answered at once.
  const std::string replies = codec_.takeReplies();
  if (!replies.empty()) {
    stream_.write(replies);
    stream_.flush();
  }
}

bool StreamLine::noInputUntilWait() {
  if (!open_) return true;
  if (decodedPos_ < decoded_.size()) return false;
  if (stream_.availableBeforeWait() == 0) return true;
  return bytesWaiting() == 0;
}

int StreamLine::bytesWaiting() {
  if (!open_) return 0;
  if (codec_.transparent()) {
    return static_cast<int>(std::min<std::size_t>(stream_.available(), INT_MAX));
  }
  decodeWaiting();
  return static_cast<int>(std::min<std::size_t>(decoded_.size() - decodedPos_, INT_MAX));
}

std::string StreamLine::receive(int n) {
  if (!open_ || n <= 0) return {};
  if (codec_.transparent()) return stream_.take(static_cast<std::size_t>(n));
  decodeWaiting();
  const std::size_t count = std::min(static_cast<std::size_t>(n), decoded_.size() - decodedPos_);
  std::string out = decoded_.substr(decodedPos_, count);
  decodedPos_ += count;
  return out;
}

bool StreamLine::streamAlive() {
  stream_.fill();
  if (stream_.stalledMs() >= stallMs_) stream_.markHungUp();
  return !stream_.hungUp();
}

void StreamLine::addWatches(std::vector<pollfd>& fds, bool input) const {
  if (open_) stream_.addWatches(fds, input);
}

bool StreamLine::drainOutput() {
  return stream_.drain(kDrainStallMs, kDrainLimitMs, *wait_);
}

PosixStdioLine::~PosixStdioLine() {
  try {
    closeLine();
  } catch (const PlatformFailure&) {
    // A destructor has nobody to tell: the door's exit closes the line first and says why.
  }
}

void PosixStdioLine::openLine(const LineChoice&) {
  closeLine();
  FdStream::Kind kind = FdStream::Kind::Other;
  if (isSocket(STDIN_FILENO) && isSocket(STDOUT_FILENO)) {
    kind = FdStream::Kind::Socket;
    inFd_ = STDIN_FILENO;
    outFd_ = STDOUT_FILENO;
  } else {
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      // Hosts hand over a cooked pty: echo, line editing, signals, CR to NL, NL to CR NL.
      termios raw = saved_;
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;  // a non-blocking read of nothing then gives EAGAIN, not 0
      raw.c_cc[VTIME] = 0;
      if (setTerminalMode(STDIN_FILENO, TCSANOW, raw) != 0) {
        // The host's pseudo-terminal hung up before the door got to it.
        if (errno == EIO) throw CallerGone("cannot set up standard input: " + errorText(EIO));
        fail("cannot set up standard input", errno);
      }
      raw_ = true;
      PosixTerminal::guardCallerTerminal(STDIN_FILENO, saved_);
      // A host that forked the door into a process group of its own without giving it the
      // terminal: every read would stop the door (SIGTTIN). The caller's terminal is the door's
      // while it runs, and goes back at close.
      const pid_t foreground = tcgetpgrp(STDIN_FILENO);
      if (foreground > 0 && foreground != getpgrp() &&
          setForegroundGroup(STDIN_FILENO, getpgrp()) == 0) {
        hostForeground_ = foreground;
      }
    }
    inFd_ = reopenNonBlocking(STDIN_FILENO, O_RDONLY);
    ownIn_ = inFd_ >= 0;
    if (!ownIn_) {
      inFd_ = STDIN_FILENO;
      savedInFlags_ = makeNonBlocking(inFd_);
      if (savedInFlags_ < 0) fail("cannot use standard input", errno);
    }
    outFd_ = reopenNonBlocking(STDOUT_FILENO, O_WRONLY);
    ownOut_ = outFd_ >= 0;
    if (!ownOut_) {
      outFd_ = STDOUT_FILENO;
      savedOutFlags_ = makeNonBlocking(outFd_);
      if (savedOutFlags_ < 0) fail("cannot use standard output", errno);
    }
  }
  // Hosts often put standard error on the caller's terminal too.
  if (sameFile(STDERR_FILENO, STDIN_FILENO) || sameFile(STDERR_FILENO, STDOUT_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  stream_.attach(inFd_, outFd_, kind);
  open_ = true;
}

void PosixStdioLine::closeLine() {
  if (!open_) return;
  // What cannot be sent is lost; the line is let go all the same, and then the failure told.
  std::exception_ptr failure;
  try {
    if (drainOutput()) lingerForTheHost();
  } catch (const PlatformFailure&) {
    failure = std::current_exception();
  }
  if (raw_) {
    PosixTerminal::releaseCallerTerminal();
    setTerminalMode(STDIN_FILENO, TCSANOW, saved_);  // fails harmlessly after a hang-up
  }
  raw_ = false;
  // The foreground goes back to the group the host had given it to.
  if (hostForeground_ > 0 && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    setForegroundGroup(STDIN_FILENO, hostForeground_);
  }
  hostForeground_ = -1;
  if (ownIn_) ::close(inFd_);
  if (ownOut_) ::close(outFd_);
  if (savedInFlags_ >= 0) fcntl(STDIN_FILENO, F_SETFL, savedInFlags_);
  if (savedOutFlags_ >= 0) fcntl(STDOUT_FILENO, F_SETFL, savedOutFlags_);
  ownIn_ = ownOut_ = false;
  savedInFlags_ = savedOutFlags_ = -1;
  inFd_ = outFd_ = -1;
  stream_.detach();
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

void PosixStdioLine::lingerForTheHost() {
  struct stat st {};
  // A pty's slave (Unix 98 majors) only: what goes into a socket or out of a serial port
  // reaches the other end whether or not the door is still there.
  const bool ptySlave = fstat(outFd_, &st) == 0 && S_ISCHR(st.st_mode) &&
                        major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
  if (!ptySlave || wait_->leaveNow()) return;
  for (const Deadline end = Deadline::in(kLingerMs); !end.passed();) {
    // Nothing asked of the pty: its hang-up comes back all the same.
    pollfd pty{outFd_, 0, 0};
    const Waited waited = waitFor({&pty, 1}, end, wait_->wakeFd());
    if (waited.error != 0) return;
    if (pty.revents != 0) return;
    if (waited.woken) {
      wait_->drainWake();
      if (wait_->leaveNow()) return;
    }
  }
}

PosixSocketLine::~PosixSocketLine() {
  try {
    closeLine();
  } catch (const PlatformFailure&) {
    // A destructor has nobody to tell: the door's exit closes the line first and says why.
  }
}

void PosixSocketLine::openLine(const LineChoice& choice) {
  closeLine();
  if (choice.kind == LineChoice::Kind::Connect) {
    fd_ = connectTo(choice.target, choice.description);
  } else {
    const int fd = choice.socketFd;
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
      throw ConfigurationFailure("socket descriptor " + std::to_string(fd) + " is not open");
    }
    if (!isSocket(fd)) {
      throw ConfigurationFailure("descriptor " + std::to_string(fd) + " is not a socket");
    }
    // A caller's line is a byte stream: datagrams would lose or split what is sent.
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
      throw ConfigurationFailure("descriptor " + std::to_string(fd) + " is not a stream socket");
    }
    // Descriptor flags are this process's own: the BBS's copy is untouched.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
  }
  stream_.attach(fd_, fd_, FdStream::Kind::Socket);
  open_ = true;
}

int PosixSocketLine::connectTo(const ConnectTarget& target, const std::string& text) {
  struct Candidate {
    int family;
    sockaddr_storage address;
    socklen_t length;
  };
  std::vector<Candidate> candidates;
  if (!target.path.empty()) {
    sockaddr_un un{};
    if (target.path.size() >= sizeof un.sun_path) {
      throw ConfigurationFailure("cannot connect to " + text + ": the path is too long");
    }
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, target.path.c_str(), target.path.size() + 1);
    Candidate c{AF_UNIX, {}, sizeof un};
    std::memcpy(&c.address, &un, sizeof un);
    candidates.push_back(c);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found);
    if (r != 0) {
      const std::string why = "cannot connect to " + text + ": " + gai_strerror(r);
      // A name that means nothing is a mistake; a name server that does not answer is not.
      if (r == EAI_NONAME || r == EAI_SERVICE || r == EAI_FAMILY) throw ConfigurationFailure(why);
      throw PlatformFailure(why);
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      Candidate c{a->ai_family, {}, static_cast<socklen_t>(a->ai_addrlen)};
      std::memcpy(&c.address, a->ai_addr, a->ai_addrlen);
      candidates.push_back(c);
    }
    freeaddrinfo(found);
  }

  int error = ECONNREFUSED;
  const Deadline deadline = Deadline::in(kConnectLimitMs);
  for (const Candidate& c : candidates) {
    const int fd = ::socket(c.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&c.address), c.length) == 0) return fd;
    error = errno;
    // A Unix listener whose backlog is full refuses at once and never tells when it has room:
    // the connection is tried again now and then, within the same bound as TCP's.
    while (error == EAGAIN && c.family == AF_UNIX) {
      if (wait_->leaveNow()) {
        ::close(fd);
        throw CallerGone("cannot connect to " + text + ": interrupted");
      }
      if (deadline.passed()) {
        error = ETIMEDOUT;
        break;
      }
      const std::int64_t retry = std::min<std::int64_t>(deadline.msLeft(), kUnixRetryMs);
      if (waitFor({}, Deadline::in(retry), wait_->wakeFd()).woken) {
        wait_->drainWake();
      }
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&c.address), c.length) == 0) return fd;
      error = errno;
    }
    while (error == EINPROGRESS || error == EINTR) {
      if (wait_->leaveNow()) {
        // A hang-up (or a request to leave, which the door tells apart) before the caller's
        // connection was made.
        ::close(fd);
        throw CallerGone("cannot connect to " + text + ": interrupted");
      }
      if (deadline.passed()) {
        error = ETIMEDOUT;
        break;
      }
      pollfd connecting{fd, POLLOUT, 0};
      const Waited waited = waitFor({&connecting, 1}, deadline, wait_->wakeFd());
      if (waited.error != 0) {
        error = waited.error;
        break;
      }
      if (waited.woken) wait_->drainWake();
      if (connecting.revents != 0) {
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) return fd;
      }
    }
    ::close(fd);
  }
  fail("cannot connect to " + text, error);
}

void PosixSocketLine::closeLine() {
  if (!open_) return;
  // What cannot be sent is lost; the socket is let go all the same, and then the failure told.
  std::exception_ptr failure;
  try {
    drainOutput();
  } catch (const PlatformFailure&) {
    failure = std::current_exception();
  }
  // Only this process's copy: the BBS may still use the socket, so no shutdown().
  ::close(fd_);
  fd_ = -1;
  stream_.detach();
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zeltar
