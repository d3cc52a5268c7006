// The log's POSIX sinks: syslog (journald shows it), or a file that many nodes append to.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/log.h"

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
// many doors writing at once never mix. A file that cannot be opened or written (or is a
// terminal, or the door's own stdout or stderr) is given up: one warning goes to the fallback,
// and so does every event from then on. The door ignores SIGPIPE, so a pipe with no reader is
// a write error like any other.
class PosixFileLog final : public Log {
 public:
  PosixFileLog(std::string path, Log& fallback);
  ~PosixFileLog() override;
  PosixFileLog(const PosixFileLog&) = delete;
  PosixFileLog& operator=(const PosixFileLog&) = delete;

  void write(Severity severity, std::string_view text) override;
  void setNode(std::string_view node) override;

  // False once the events go to the fallback.
  bool usingFile() const { return fd_ >= 0; }

 private:
  void giveUp(const std::string& why);

  std::string path_;
  Log& fallback_;
  std::string node_;
  int fd_ = -1;
};

// The door's log: the file when a path is given, with syslog behind it; else syslog.
std::unique_ptr<Log> openLog(const std::optional<std::string>& path);

// The group that alone, besides the owner, may read and write path (its mode gives the group
// read and write and others not both), by name, or by number when it has none; none when the
// path cannot be examined or anyone may open it.
std::optional<std::string> groupThatMayOpen(const std::string& path);

// accessErrorText with the group looked up for EACCES.
std::string systemErrorText(int error, const std::string& path);

}  // namespace zeltar
