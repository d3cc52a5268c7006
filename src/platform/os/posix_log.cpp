#include "platform/os/posix_log.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/os/posix_wait.h"

namespace zeltar {

namespace {

int syslogPriority(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return LOG_INFO;
    case Severity::Warning:
      return LOG_WARNING;
    case Severity::Error:
      return LOG_ERR;
  }
  return LOG_ERR;
}

std::string localTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return isoTimestamp(local, local.tm_gmtoff);
}

// The same open file as fd 0, 1 or 2, the caller's or the BBS's streams. Character devices
// other than terminals (/dev/null) are shared harmlessly.
bool isStandardStream(int fd) {
  struct stat log {};
  if (fstat(fd, &log) != 0 || S_ISCHR(log.st_mode)) return false;
  for (int standard = 0; standard <= 2; ++standard) {
    struct stat other {};
    if (fstat(standard, &other) == 0 && other.st_dev == log.st_dev && other.st_ino == log.st_ino) {
      return true;
    }
  }
  return false;
}

// "user NAME", or the number where the user has no name.
std::string userText(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return "user " + std::string(found->pw_name);
  }
  return "user " + std::to_string(uid);
}

bool isSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

PosixSyslog::PosixSyslog() {
  openlog("zeltar", LOG_PID, LOG_USER);
}

PosixSyslog::~PosixSyslog() {
  closelog();
}

void PosixSyslog::write(Severity severity, std::string_view text) {
  const std::string message =
      node_.empty() ? oneLine(text) : "node " + oneLine(node_) + ": " + oneLine(text);
  syslog(syslogPriority(severity), "%s", message.c_str());
}

PosixFileLog::PosixFileLog(std::string path, Log& fallback,
                           std::function<void(const std::string& why)> givenUp)
    : path_(std::move(path)), fallback_(fallback), givenUp_(std::move(givenUp)) {
  tzset();
  // Non-blocking, so that a FIFO never stalls the open; O_NOFOLLOW, so that a link planted
  // where the file should be is not followed to a file of someone else's choosing.
  int fd =
      ::open(path_.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (fd < 0) {
    giveUp(errno == ELOOP ? "a symbolic link is no log file" : systemErrorText(errno, path_));
    return;
  }
  if (fd <= 2) {
    // Start-up found a standard stream closed; the log must not pose as one.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (high < 0) {
      giveUp(errorText(errno));
      return;
    }
    fd = high;
  }
  fd_ = fd;
  if (const std::string why = refusal(); !why.empty()) giveUp(why);
}

std::string PosixFileLog::refusal() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return errorText(errno);
  if (isatty(fd_)) return "a terminal is no log file";
  if (!S_ISREG(info.st_mode)) return "only a regular file can be the log";
  if (info.st_uid != geteuid()) {
    return "the file belongs to " + userText(info.st_uid) + ", not to the door's " +
           userText(geteuid());
  }
  if (isStandardStream(fd_)) return "the door's own input, output or error stream is no log file";
  return "";
}

PosixFileLog::~PosixFileLog() {
  if (fd_ >= 0) close(fd_);
}

void PosixFileLog::setNode(std::string_view node) {
  node_ = node;
  fallback_.setNode(node);
}

void PosixFileLog::write(Severity severity, std::string_view text) {
  if (fd_ >= 0) {
    const std::string line = logFileLine(localTimestamp(), getpid(), node_, severity, text);
    for (;;) {
      const ssize_t n = ::write(fd_, line.data(), line.size());
      if (n == static_cast<ssize_t>(line.size())) return;
      if (n < 0 && errno == EINTR) continue;
      giveUp(n < 0 ? errorText(errno) : "short write");
      break;
    }
  }
  fallback_.write(severity, text);
}

void PosixFileLog::giveUp(const std::string& why) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (givenUp_) givenUp_(why);
  fallback_.warning("log file " + path_ + ": " + why + "; logging here instead");
}

namespace {

class DoorLog final : public Log {
 public:
  explicit DoorLog(LogSetup setup) : setup_(std::move(setup)), fallback_(*this) {
    if (setup_.file) {
      file_.emplace(*setup_.file, fallback_, [this](const std::string& why) { givenUp(why); });
    }
  }
  ~DoorLog() override { tell(); }
  DoorLog(const DoorLog&) = delete;
  DoorLog& operator=(const DoorLog&) = delete;

  void write(Severity severity, std::string_view text) override {
    if (file_) {
      file_->write(severity, text);
    } else {
      syslog_.write(severity, text);
    }
  }
  void setNode(std::string_view node) override {
    if (file_) {
      file_->setNode(node);
    } else {
      syslog_.setNode(node);
    }
  }

 private:
  // What the file hands on once given up.
  class Fallback final : public Log {
   public:
    explicit Fallback(DoorLog& log) : log_(log) {}
    void write(Severity severity, std::string_view text) override {
      log_.writeFallback(severity, text);
    }
    void setNode(std::string_view node) override {
      log_.node_ = node;
      log_.syslog_.setNode(node);
    }

   private:
    DoorLog& log_;
  };

  bool errorIsFree() const { return !setup_.errorIsFree || setup_.errorIsFree(); }

  // Standard error: a line in one write, and only when it has room, so that a host that does
  // not read it never stalls the session.
  void writeError(const std::string& line) const {
    pollfd room{setup_.errorFd, POLLOUT, 0};
    if (waitFor({&room, 1}, Deadline::now(), kNoWakePipe).ready != 1 ||
        (room.revents & POLLOUT) == 0) {
      return;
    }
    [[maybe_unused]] const ssize_t n = ::write(setup_.errorFd, line.data(), line.size());
  }

  void givenUp(const std::string& why) {
    toError_ = !isSocket(setup_.syslogSocket);
    notice_ = "zeltar: log file " + *setup_.file + ": " + why;
    notice_ += toError_ ? "; no syslog either (no socket " + setup_.syslogSocket +
                              "): the log goes to standard error\n"
                        : "; the log goes to syslog instead\n";
    tell();
  }

  // The notice of the fallback, once, as soon as standard error may take it.
  void tell() {
    if (notice_.empty() || !errorIsFree()) return;
    writeError(notice_);
    notice_.clear();
  }

  void writeFallback(Severity severity, std::string_view text) {
    tell();
    if (!toError_) {
      syslog_.write(severity, text);
    } else if (errorIsFree()) {
      writeError(logFileLine(localTimestamp(), getpid(), node_, severity, text));
    }
  }

  LogSetup setup_;
  PosixSyslog syslog_;
  Fallback fallback_;
  std::optional<PosixFileLog> file_;
  std::string node_;
  std::string notice_;
  bool toError_ = false;
};

}  // namespace

std::unique_ptr<Log> openLog(LogSetup setup) {
  return std::make_unique<DoorLog>(std::move(setup));
}

std::optional<std::string> groupThatMayOpen(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  const mode_t groupRw = S_IRGRP | S_IWGRP;
  const mode_t otherRw = S_IROTH | S_IWOTH;
  if ((info.st_mode & groupRw) != groupRw || (info.st_mode & otherRw) == otherRw) {
    return std::nullopt;
  }
  std::vector<char> buffer(4096);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr) return std::string(found->gr_name);
    return std::to_string(info.st_gid);
  }
}

std::string systemErrorText(int error, const std::string& path) {
  return accessErrorText(error, path, error == EACCES ? groupThatMayOpen(path) : std::nullopt);
}

}  // namespace zeltar
