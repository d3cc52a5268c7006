// The door's log: one line per event, for the sysop, never for the caller. The interface and
// the pure text helpers; the POSIX sinks (syslog, a file) are in posix_log.h.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zeltar {

enum class Severity { Info, Warning, Error };

class Log {
 public:
  virtual ~Log() = default;
  // One event. Never throws and never fails the session: a sink that cannot be written
  // falls back to another on its own.
  virtual void write(Severity severity, std::string_view text) = 0;
  // The node every later event is from, once start-up knows it; none until then.
  virtual void setNode(std::string_view node) = 0;

  void info(std::string_view text) { write(Severity::Info, text); }
  void warning(std::string_view text) { write(Severity::Warning, text); }
  void error(std::string_view text) { write(Severity::Error, text); }
};

// A log that keeps nothing, for a platform put together without one.
Log& quietLog();

// "info", "warning", "error".
std::string_view severityName(Severity severity);

// The text as UTF-8 with every control written as \xHH, so that one event stays one line and
// nothing in it acts on a terminal that shows the log, whatever a drop file put into it: C0
// (below 32, and 127), C1 (U+0080 to U+009F, each of its two bytes) and any byte that is not
// part of a well-formed UTF-8 character. Other characters are kept.
std::string oneLine(std::string_view text);

// CP437 text (a name as the door reads it from a drop file) in UTF-8 for the log: bytes 0x80
// to 0xFF as the PC's characters, ASCII as itself (oneLine escapes its controls).
std::string cp437ForLog(std::string_view text);

// ISO 8601 local time with its offset from UTC: 2026-12-24T13:05:09+01:00.
std::string isoTimestamp(const std::tm& local, long utcOffsetSeconds);

// One line of the log file, LF included:
// 2026-12-24T13:05:09+01:00 zeltar[4242] node 1 info: the text
// An empty node is written as "-".
std::string logFileLine(std::string_view timestamp, long pid, std::string_view node,
                        Severity severity, std::string_view text);

// The text the system gives for an errno value, starting in small letters: "permission denied".
std::string errorText(int error);

// errorText of error, and for EACCES on a path that only one group may open, which group:
// "permission denied (only group dialout may open /dev/ttyS0)". The group is looked up by
// groupThatMayOpen (posix_log.h); none adds nothing.
std::string accessErrorText(int error, std::string_view path,
                            const std::optional<std::string>& group);

}  // namespace zeltar
