/*
 * Builds the text of the door's log lines from plain values and writes nothing itself. The name
 * functions turn enum values into fixed words, and Door::openCallerLine stores two of them in
 * SessionStartFacts before it asks for the start line. The end line takes its figure from
 * minutesUsed, which Door::logSessionEnd calls first with two readings of the door's clock.
 */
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
  // Reached only by a value outside the enumerators listed above, which a cast could make; a new
  // status needs its own case.
  return "unknown";
}

std::string_view lineKindName(LineChoice::Kind kind) {
  switch (kind) {
    case LineChoice::Kind::Local:
      return "local";
    case LineChoice::Kind::Serial:
      return "serial";
    case LineChoice::Kind::Stdio:
      return "stdio";
    case LineChoice::Kind::Socket:
      return "socket";
    case LineChoice::Kind::Connect:
      return "connect";
  }
  return "unknown";
}

std::string_view dropFormatName(DropFormat format) {
  switch (format) {
    case DropFormat::CallInfo:
      return "CALLINFO.BBS";
    case DropFormat::Door32:
      return "DOOR32.SYS";
    case DropFormat::DoorSys:
      return "DOOR.SYS";
    case DropFormat::DorInfo:
      return "DORINFOx.DEF";
    case DropFormat::Chain:
      return "CHAIN.TXT";
    case DropFormat::Unknown:
      break;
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

long minutesUsed(float startSeconds, float endSeconds) {
  // Both readings are widened before the subtraction, and the cast below drops the part minute:
  // 119 seconds give 1, 59 give 0.
  const double seconds = static_cast<double>(endSeconds) - static_cast<double>(startSeconds);
  return seconds <= 0 ? 0 : static_cast<long>(seconds / 60.0);
}

}  // namespace zeltar
