#include "door/drop_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/common/numbers.h"

namespace zeltar {

namespace {

constexpr float kMostMinutes = 32767;

// An overflowing time ("1E39") would give an endless session; a time of zero or less must still
// end the session at once, so only the infinite one is pulled back.
float cappedMinutes(float minutes) {
  if (std::isnan(minutes) || minutes > kMostMinutes) return kMostMinutes;
  if (std::isinf(minutes)) return -kMostMinutes;
  return minutes;
}

float minutesFromMinutes(std::string_view text) {
  return cappedMinutes(textToNumber(text));
}

float minutesFromSeconds(std::string_view text) {
  return cappedMinutes(floorOf(textToNumber(text) / 60));
}

}  // namespace

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

namespace {

// A whole number after optional leading blanks, and nothing after it.
std::optional<int> wholeNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The lines of a file from any host: trailing blanks and CRs dropped, nothing after a ^Z, and an
// empty text for every line the file does not have.
class HostLines {
 public:
  explicit HostLines(const std::vector<std::string>& lines) {
    for (const std::string& raw : lines) {
      const std::size_t eof = raw.find('\x1a');
      lines_.push_back(withoutTrailingBlanks(raw.substr(0, eof)));
      if (eof != std::string::npos) break;
    }
  }
  const std::string& operator[](std::size_t n) const {
    static const std::string kMissing;
    return n >= 1 && n <= lines_.size() ? lines_[n - 1] : kMissing;
  }

 private:
  std::vector<std::string> lines_;
};

// Callers are known by their handles on a board; the real name stands in when there is none.
void setNames(CallerInfo& caller, std::string realName, std::string alias) {
  caller.userName = alias.empty() ? realName : alias;
  caller.realName = std::move(realName);
  caller.alias = std::move(alias);
}

void setColour(CallerInfo& caller, std::optional<bool> ansi) {
  caller.ansiColor = ansi;
  caller.askColor = !ansi.has_value();
}

// A flag written as 1 or 0; anything else says nothing.
std::optional<bool> oneOrZero(std::string_view text) {
  const std::optional<int> value = wholeNumber(text);
  if (value == 1) return true;
  if (value == 0) return false;
  return std::nullopt;
}

void setLabel(CallerInfo& caller) {
  caller.connectionLabel = caller.local == true ? "Local" : caller.line.speedText;
}

// CALLINFO.BBS's speed codes: the text and the speed; any other code has neither.
struct CallerSpeed {
  std::string text;
  long bitsPerSecond = 0;
};
CallerSpeed speedFor(const std::string& code) {
  if (code == "0") return {"2400", 2400};
  if (code == "1") return {"300", 300};
  if (code == "2") return {"1200", 1200};
  if (code == "3") return {"9600", 9600};
  return {};
}

}  // namespace

std::optional<ComName> comName(std::string_view text) {
  if (text.size() < 4 || upperCase(text.substr(0, 3)) != "COM") return std::nullopt;
  std::size_t end = 3;
  while (end < text.size() && isDigit(text[end])) ++end;
  const std::optional<int> number = wholeNumber(text.substr(3, end - 3));
  if (!number) return std::nullopt;
  return ComName{*number, text.substr(3, end - 3), text.substr(end), text.starts_with("COM")};
}

std::optional<SerialPort> serialPortNamed(std::string_view port) {
  SerialPort serial;
  if (port.starts_with("/")) {
    serial.name = std::string(port);
    serial.settings.device = serial.name;
    return serial;
  }
  const std::optional<ComName> com = comName(port);
  if (!com || com->number < 1 || !com->rest.empty()) return std::nullopt;
  serial.name = "COM" + std::string(com->digits);
  serial.number = com->number;
  serial.settings.device = "/dev/ttyS" + std::to_string(com->number - 1);
  return serial;
}

DropFormat formatFromFileName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::string upper = upperCase(name);
  if (upper == "CALLINFO.BBS") return DropFormat::CallInfo;
  if (upper == "DOOR32.SYS") return DropFormat::Door32;
  if (upper == "DOOR.SYS") return DropFormat::DoorSys;
  if (upper == "CHAIN.TXT") return DropFormat::Chain;
  if (upper.size() == 12 && upper.starts_with("DORINFO") && upper.ends_with(".DEF")) {
    const char node = upper[7];
    if (isDigit(node) || (node >= 'A' && node <= 'Z')) return DropFormat::DorInfo;
  }
  return DropFormat::Unknown;
}

std::optional<std::string> chooseDropFile(const std::vector<std::string>& names,
                                          std::optional<int> node) {
  // The richer the format, the earlier: DOOR32.SYS says how the line is handed over and has
  // both names, DOOR.SYS has node and names, CHAIN.TXT both names, DORINFO one name.
  static constexpr std::array kPreference = {DropFormat::Door32, DropFormat::DoorSys,
                                             DropFormat::Chain, DropFormat::DorInfo,
                                             DropFormat::CallInfo};
  // Hosts that keep every node's files in one directory name them by node.
  auto notOwn = [node](const std::string& name) {
    return !(node && *node >= 1 && *node <= 9 && name[7] == static_cast<char>('0' + *node));
  };
  for (DropFormat format : kPreference) {
    const std::string* best = nullptr;
    auto key = [&](const std::string& name) {
      return std::tuple(format == DropFormat::DorInfo && notOwn(name), upperCase(name), name);
    };
    for (const std::string& name : names) {
      if (formatFromFileName(name) != format || (node && !dorInfoForNode(name, *node))) continue;
      if (best == nullptr || key(name) < key(*best)) best = &name;
    }
    if (best != nullptr) return *best;
  }
  return std::nullopt;
}

bool dorInfoForNode(std::string_view name, int node) {
  if (formatFromFileName(name) != DropFormat::DorInfo) return true;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const char x = upperCase(name.substr(7, 1))[0];
  if (x == '1') return true;
  if (x >= '2' && x <= '9') return x - '0' == node;
  return node > 9;
}

std::size_t dropLineCount(DropFormat format) {
  switch (format) {
    case DropFormat::CallInfo:
      return 35;
    case DropFormat::Door32:
      return 11;
    case DropFormat::DoorSys:
      return 52;
    case DropFormat::DorInfo:
      return 13;
    case DropFormat::Chain:
      return 37;
    case DropFormat::Unknown:
      break;
  }
  return 0;
}

CallerInfo parseCallInfo(const std::vector<std::string>& lines) {
  auto line = [&lines](std::size_t n) -> const std::string& {
    static const std::string kMissing;
    return n >= 1 && n <= lines.size() ? lines[n - 1] : kMissing;
  };
  CallerInfo caller;
  caller.format = DropFormat::CallInfo;
  caller.userName = line(1);
  caller.minutes = minutesFromMinutes(line(5));
  // "MONO" turns colour off but the caller is still asked; only "COLOR" skips the question.
  if (line(6) == "COLOR") {
    caller.ansiColor = true;
    caller.askColor = false;
  } else if (line(6) == "MONO") {
    caller.ansiColor = false;
  }
  caller.local = line(28) == "LOCAL";
  caller.line.port = line(29);
  caller.line.portLine = 29;
  const CallerSpeed speed = speedFor(line(2));
  caller.line.speedText = speed.text;
  const bool sevenBits = textToNumber(line(27).substr(0, 1)) == 7;
  caller.line.dataBits = sevenBits ? 7 : 8;
  caller.line.parity = sevenBits ? 'E' : 'N';
  caller.line.serial = serialPortNamed(line(29));
  if (caller.line.serial) {
    LineSettings& settings = caller.line.serial->settings;
    settings.speed = speed.bitsPerSecond;
    settings.dataBits = *caller.line.dataBits;
    settings.parity = *caller.line.parity;
  }
  setLabel(caller);
  caller.page = {line(4),  line(3),  line(10), line(30), line(17),
                 line(25), line(26), line(22), line(18)};
  return caller;
}

CallerInfo parseDoor32(const std::vector<std::string>& lines) {
  const HostLines line(lines);
  CallerInfo caller;
  caller.format = DropFormat::Door32;
  // WWIV writes comm type 0 for a live remote socket, and seconds where minutes belong.
  const bool wwiv = line[4].starts_with("WWIV");
  caller.line.commType = line[1];
  const std::optional<int> commType = wholeNumber(line[1]);
  if (commType == 0 && !wwiv) caller.local = true;
  if (commType == 1 || commType == 2) caller.local = false;
  caller.line.socketHandle = wholeNumber(line[2]);
  caller.line.speedText = line[3];
  caller.bbsName = line[4];
  setNames(caller, line[6], line[7]);
  caller.userNumber = line[5];
  caller.page.securityLevel = line[8];
  caller.minutes = wwiv ? minutesFromSeconds(line[9]) : minutesFromMinutes(line[9]);
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP (whose terminals speak ANSI too), 4 MaxGfx: ask for 2 and 4.
  const std::optional<int> emulation = wholeNumber(line[10]);
  if (emulation == 0) setColour(caller, false);
  if (emulation == 1 || emulation == 3) setColour(caller, true);
  caller.node = wholeNumber(line[11]);
  setLabel(caller);
  return caller;
}

CallerInfo parseDoorSys(const std::vector<std::string>& lines) {
  const HostLines line(lines);
  CallerInfo caller;
  caller.format = DropFormat::DoorSys;
  // "COM0:" is a local caller; OpenDoors writes "COM0:STDIO" or "COM0:SOCKET<fd>" for a remote
  // one on its standard input or on a socket; WWIV leaves out the colon.
  caller.line.port = line[1];
  caller.line.portLine = 1;
  if (const std::optional<ComName> port = comName(line[1]); port && port->capitals) {
    const int number = port->number;
    const std::string_view rest = port->rest;
    const bool plain = rest.empty() || rest == ":";
    if (plain) caller.local = number == 0;
    if (number == 0 && (rest == ":STDIO" || rest.starts_with(":HANDLE"))) caller.local = false;
    if (number == 0 && rest.starts_with(":SOCKET")) {
      caller.local = false;
      caller.line.socketHandle = wholeNumber(rest.substr(7));
    }
  }
  caller.line.speedText = line[2];
  caller.line.dataBits = wholeNumber(line[3]);
  caller.node = wholeNumber(line[4]);
  setNames(caller, line[10], line[36]);
  caller.userNumber = line[26];
  // Line 18 holds seconds; hosts cap both lines at 32767, so minutes are the truer figure.
  caller.minutes = minutesFromMinutes(line[19]);
  const std::string& graphics = line[20];
  if (graphics == "GR" || graphics == "RIP") setColour(caller, true);
  if (graphics == "NG" || graphics == "7E") setColour(caller, false);
  setLabel(caller);
  caller.page = {line[15], line[11], line[44], line[32], line[12],
                 line[28], line[29], line[16], line[17]};
  return caller;
}

CallerInfo parseDorInfo(const std::vector<std::string>& lines) {
  const HostLines line(lines);
  CallerInfo caller;
  caller.format = DropFormat::DorInfo;
  caller.bbsName = line[1];
  caller.line.port = line[4];
  caller.line.portLine = 4;
  if (line[4] == "0") caller.local = true;
  if (const std::optional<ComName> port = comName(line[4]);
      port && port->capitals && (port->rest.empty() || port->rest == ":")) {
    caller.local = port->number == 0;
  }
  // "38400 BAUD,N,8,1", or the rate alone.
  const std::string& rate = line[5];
  caller.line.speedText = withoutTrailingBlanks(rate.substr(0, rate.find_first_of(" ,")));
  if (const std::size_t comma = rate.find(','); comma != std::string::npos) {
    const std::size_t second = rate.find(',', comma + 1);
    const std::string parity = rate.substr(comma + 1, second - comma - 1);
    if (parity.size() == 1) caller.line.parity = parity[0];
    if (second != std::string::npos) {
      caller.line.dataBits =
          wholeNumber(rate.substr(second + 1, rate.find(',', second + 1) - second - 1));
    }
  }
  const std::string& first = line[7];
  const std::string& last = line[8];
  caller.userName = first.empty() || last.empty() ? first + last : first + " " + last;
  caller.page.location = line[9];
  // RBBS meant 2 for ANSI and QuickBBS 1; hosts write either.
  const std::optional<int> graphics = wholeNumber(line[10]);
  if (graphics == 0) setColour(caller, false);
  if (graphics == 1 || graphics == 2) setColour(caller, true);
  caller.page.securityLevel = line[11];
  caller.minutes = minutesFromMinutes(line[12]);
  setLabel(caller);
  return caller;
}

CallerInfo parseChain(const std::vector<std::string>& lines) {
  const HostLines line(lines);
  CallerInfo caller;
  caller.format = DropFormat::Chain;
  setNames(caller, line[3], line[2]);
  caller.userNumber = line[1];
  caller.page.lastCalledOn = line[8];
  caller.page.securityLevel = line[11];
  if (const std::optional<bool> ansi = oneOrZero(line[14])) setColour(caller, *ansi);
  if (const std::optional<bool> remote = oneOrZero(line[15])) caller.local = !*remote;
  caller.minutes = minutesFromSeconds(line[16]);  // WWIV writes "%8ld.00"
  caller.line.speedText = line[20];
  caller.line.port = line[21];
  caller.line.portLine = 21;
  caller.bbsName = line[22];
  caller.page.totalUploads = line[27];
  caller.page.totalDownloads = line[29];
  // "8N1"
  const std::string& framing = line[30];
  if (framing.size() == 3 && isDigit(framing[0]) && isDigit(framing[2])) {
    caller.line.dataBits = framing[0] - '0';
    caller.line.parity = framing[1];
  }
  setLabel(caller);
  return caller;
}

CallerInfo parseDropFile(DropFormat format, const std::vector<std::string>& lines) {
  switch (format) {
    case DropFormat::CallInfo:
      return parseCallInfo(lines);
    case DropFormat::Door32:
      return parseDoor32(lines);
    case DropFormat::DoorSys:
      return parseDoorSys(lines);
    case DropFormat::DorInfo:
      return parseDorInfo(lines);
    case DropFormat::Chain:
      return parseChain(lines);
    case DropFormat::Unknown:
      break;
  }
  return CallerInfo{};
}

}  // namespace zeltar
