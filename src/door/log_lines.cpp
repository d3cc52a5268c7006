#include "door/log_lines.h"

namespace zeltar {

std::string_view exitStatusName(ExitStatus status) {
  switch (status) {
    case ExitStatus::Normal:
      return "normal";
    case ExitStatus::BadConfiguration:
      return "bad configuration";
    case ExitStatus::CarrierLost:
      return "carrier lost";
    case ExitStatus::TimeOver:
      return "time over";
    case ExitStatus::IdleTimeout:
      return "idle time-out";
    case ExitStatus::SysopReturn:
      return "sysop return";
    case ExitStatus::Failure:
      return "failure";
    case ExitStatus::Terminated:
      return "terminated";
  }
  return "unknown";
}

std::string sessionStartText(const SessionStartFacts& facts) {
  std::string text = "start: user " + facts.user + ", line " + facts.lineKind;
  if (!facts.lineWhere.empty()) text += " " + facts.lineWhere;
  if (facts.dropFile.empty()) {
    text += ", no drop file";
  } else {
    text += ", drop file " + facts.dropFile;
    if (!facts.dropFormat.empty()) text += " (" + facts.dropFormat + ")";
  }
  return text;
}

std::string sessionEndText(ExitStatus status, long minutesUsed) {
  return "end: " + std::string(exitStatusName(status)) + " (status " +
         std::to_string(static_cast<int>(status)) + "), " + std::to_string(minutesUsed) +
         (minutesUsed == 1 ? " minute used" : " minutes used");
}

long minutesUsed(std::int64_t startDay, float startSeconds, std::int64_t endDay, float endSeconds) {
  const double seconds = static_cast<double>(endDay - startDay) * 86400.0 +
                         static_cast<double>(endSeconds) - static_cast<double>(startSeconds);
  return seconds <= 0 ? 0 : static_cast<long>(seconds / 60.0);
}

}  // namespace zeltar
