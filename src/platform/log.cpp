/*
 * Builds the text of log lines and supplies a log that discards its events. A file line is put
 * together from a ready timestamp, the process id, the node, the severity and the message; node
 * and message are escaped on the way, so neither can break the line. The error helpers word errno
 * values to fit inside such a message.
 */
#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zeltar {

Log& quietLog() {
  class Quiet final : public Log {
   public:
    void write(Severity, std::string_view) override {}
    void setNode(std::string_view) override {}
  };
  // Created on the first call and shared by all callers, who must not delete it.
  static Quiet quiet;
  return quiet;
}

std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return "info";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  // Reached only by a value outside the enum, which is then reported as an error.
  return "error";
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 128 up would be negative and pass for control bytes without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      // Four characters, such as \x1b, and the closing NUL.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string isoTimestamp(const std::tm& local, long utcOffsetSeconds) {
  const char sign = utcOffsetSeconds < 0 ? '-' : '+';
  // The sign is taken separately, so the division works on the size alone: -12600 seconds are 210
  // minutes and come out as -03:30.
  const long offsetMinutes = std::labs(utcOffsetSeconds) / 60;
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                static_cast<int>(offsetMinutes / 60 % 100), static_cast<int>(offsetMinutes % 60));
  return text;
}

std::string logFileLine(std::string_view timestamp, long pid, std::string_view node,
                        Severity severity, std::string_view text) {
  std::string line(timestamp);
  line += " zeltar[" + std::to_string(pid) + "] node ";
  line += node.empty() ? std::string("-") : oneLine(node);
  line += ' ';
  line += severityName(severity);
  line += ": ";
  line += oneLine(text);
  line += '\n';
  return line;
}

std::string errorText(int error) {
  std::string text = std::strerror(error);
  // "Permission denied" reads as part of a sentence once its capital is gone.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string accessErrorText(int error, std::string_view path,
                            const std::optional<std::string>& group) {
  std::string text = errorText(error);
  if (error == EACCES && group) {
    text += " (only group " + *group + " may open ";
    text += path;
    text += ")";
  }
  return text;
}

}  // namespace zeltar
