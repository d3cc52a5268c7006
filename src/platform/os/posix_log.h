// The log's POSIX sinks: syslog (journald shows it), or a file that many nodes append to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/common/log.h"

namespace zeltar {

// syslog with ident "zeltar", the pid, facility LOG_USER; the node, once known, starts the text.
class PosixSyslog final : public Log {
 public:
  PosixSyslog();
  ~PosixSyslog() override;
  PosixSyslog(const PosixSyslog&) = delete;
  PosixSyslog& operator=(const PosixSyslog&) = delete;

  void write(Severity severity, std::string_view text) override;
  void setNode(std::string_view node) override { node_ = node; }

 private:
  std::string node_;
};

// Appends one timestamped line per event to a file, in a single write(), so that lines from
// many doors writing at once never mix. Only a regular file of the door's effective user is
// taken, and never through a symbolic link: a file someone else planted or made is refused. A
// file that is refused, cannot be opened or written (or is the door's own stdout or stderr) is
// given up: givenUp hears why, one warning goes to the fallback, and so does every event from
// then on. The door ignores SIGPIPE, so a vanished reader is a write error like any other.
class PosixFileLog final : public Log {
 public:
  PosixFileLog(std::string path, Log& fallback,
               std::function<void(const std::string& why)> givenUp = {});
  ~PosixFileLog() override;
  PosixFileLog(const PosixFileLog&) = delete;
  PosixFileLog& operator=(const PosixFileLog&) = delete;

  void write(Severity severity, std::string_view text) override;
  void setNode(std::string_view node) override;

  // False once the events go to the fallback.
  bool usingFile() const { return fd_ >= 0; }

 private:
  void giveUp(const std::string& why);
  // Why the open file is refused; empty when it is taken.
  std::string refusal() const;

  std::string path_;
  Log& fallback_;
  std::function<void(const std::string&)> givenUp_;
  std::string node_;
  int fd_ = -1;
};

// Where the door's log goes.
struct LogSetup {
  std::optional<std::string> file;  // --log; syslog without it
  // When the file is given up, the log goes to syslog where this socket is, else to errorFd;
  // either way errorFd is told so once.
  std::string syslogSocket = "/dev/log";
  int errorFd = 2;
  // False while errorFd may not be written: the caller's line, or the screen the door draws
  // on. A notice waits until it is free (at the latest the log's end); lines are dropped.
  // None: always free.
  std::function<bool()> errorIsFree;
};

// The door's log: the file when a path is given, with syslog (or standard error) behind it;
// else syslog.
std::unique_ptr<Log> openLog(LogSetup setup);

// The group that alone, besides the owner, may read and write path (its mode gives the group
// read and write and others not both), by name, or by number when it has none; none when the
// path cannot be examined or anyone may open it.
std::optional<std::string> groupThatMayOpen(const std::string& path);

// accessErrorText with the group looked up for EACCES.
std::string systemErrorText(int error, const std::string& path);

}  // namespace zeltar
