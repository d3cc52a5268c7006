/*
 * Sends the door's events to syslog, or to a file with syslog as the fallback. The log from
 * openLog owns both sinks and hands each event to the file log when a path was given. On the first
 * failure the file log closes its file for good, warns once through the fallback and passes that
 * event and later ones there. The rest finds which group may open a path, to make an access error
 * more helpful.
 */
#include "platform/posix_log.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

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
    // Device and inode together identify a file, so a match is found even when the log was opened
    // under another name.
    if (fstat(standard, &other) == 0 && other.st_dev == log.st_dev && other.st_ino == log.st_ino) {
      return true;
    }
  }
  return false;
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
  // The message is an argument, not the format, so a percent sign in it is printed as it stands.
  syslog(syslogPriority(severity), "%s", message.c_str());
}

PosixFileLog::PosixFileLog(std::string path, Log& fallback)
    : path_(std::move(path)), fallback_(fallback) {
  // localtime_r need not load the time zone itself, so it is loaded once before the first
  // timestamp.
  tzset();
  // Non-blocking, so that a FIFO without a reader, or a full one, fails instead of stalling
  // the caller's session.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0640);
  if (fd < 0) {
    giveUp(systemErrorText(errno, path_));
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
  if (isatty(fd_)) {
    giveUp("a terminal is no log file");
  } else if (isStandardStream(fd_)) {
    giveUp("the door's own input, output or error stream is no log file");
  }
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
      // Anything less than the whole line counts as failure: sending the rest in a second write
      // could put another door's line in between.
      if (n == static_cast<ssize_t>(line.size())) return;
      if (n < 0 && errno == EINTR) continue;
      giveUp(n < 0 ? errorText(errno) : "short write");
      break;
    }
  }
  // Also reached right after giving up, so the event that could not be written to the file is
  // still logged.
  fallback_.write(severity, text);
}

// The -1 sends later events to the fallback and keeps the destructor from closing the descriptor
// twice.
void PosixFileLog::giveUp(const std::string& why) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  fallback_.warning("log file " + path_ + ": " + why + "; logging here instead");
}

namespace {

class DoorLog final : public Log {
 public:
  explicit DoorLog(const std::optional<std::string>& path) {
    if (path) file_.emplace(*path, syslog_);
  }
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
  // Declared before file_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the fallback outlives the file log.
  PosixSyslog syslog_;
  std::optional<PosixFileLog> file_;
};

}  // namespace

std::unique_ptr<Log> openLog(const std::optional<std::string>& path) {
  return std::make_unique<DoorLog>(path);
}

std::optional<std::string> groupThatMayOpen(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  const mode_t groupRw = S_IRGRP | S_IWGRP;
  const mode_t otherRw = S_IROTH | S_IWOTH;
  // Mode 0660 or 0664 names the group. Mode 0640 does not, as the group cannot write, nor does
  // 0666, as everyone can do both.
  if ((info.st_mode & groupRw) != groupRw || (info.st_mode & otherRw) == otherRw) {
    return std::nullopt;
  }
  std::vector<char> buffer(4096);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles from 4096 bytes up to 1 MiB; if that
    // is still too small, the group's number is returned.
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
