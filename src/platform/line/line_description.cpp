#include "platform/line/line_description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zeltar {

namespace {

constexpr std::array<std::pair<long, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

[[noreturn]] void malformed(std::string_view description, std::string_view why) {
  throw PlatformFailure("bad line description \"" + std::string(description) +
                        "\": " + std::string(why));
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole decimal number of digits only, or -1 when it is not one or too large.
long decimal(std::string_view text) {
  long value = 0;
  if (!allDigits(text)) return -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    std::size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

// CS, DS or CD, each optionally followed by a time in milliseconds.
bool isHandshakeOption(std::string_view option) {
  if (option.size() < 2) return false;
  std::string_view name = option.substr(0, 2);
  if (name != "CS" && name != "DS" && name != "CD") return false;
  std::string_view time = option.substr(2);
  return time.empty() || allDigits(time);
}

}  // namespace

std::optional<speed_t> termiosSpeed(long bitsPerSecond) {
  for (const auto& [bps, constant] : kSpeeds) {
    if (bps == bitsPerSecond) return constant;
  }
  return std::nullopt;
}

LineSettings parseLineDescription(std::string_view description) {
  std::size_t colon = description.rfind(':');
  if (colon == std::string_view::npos) malformed(description, "no colon after the port");
  std::string_view port = description.substr(0, colon);

  LineSettings settings;
  if (port.starts_with("/")) {
    settings.device = std::string(port);
  } else if (port.starts_with("COM")) {
    long number = decimal(port.substr(3));
    if (number < 1) malformed(description, "unknown port");
    settings.device = "/dev/ttyS" + std::to_string(number - 1);
  } else {
    malformed(description, "unknown port");
  }

  std::vector<std::string_view> fields = splitFields(description.substr(colon + 1));
  if (fields.size() < 4) malformed(description, "expected speed, parity, data and stop bits");

  if (!fields[0].empty()) {
    settings.speed = decimal(fields[0]);
    if (settings.speed < 0 || !termiosSpeed(settings.speed)) {
      malformed(description, "unsupported speed");
    }
  }
  if (fields[1] != "N" && fields[1] != "E" && fields[1] != "O") {
    malformed(description, "parity must be N, E or O");
  }
  settings.parity = fields[1][0];
  settings.dataBits = static_cast<int>(decimal(fields[2]));
  if (settings.dataBits < 5 || settings.dataBits > 8) {
    malformed(description, "data bits must be 5 to 8");
  }
  settings.stopBits = static_cast<int>(decimal(fields[3]));
  if (settings.stopBits < 1 || settings.stopBits > 2) {
    malformed(description, "stop bits must be 1 or 2");
  }
  // The hand-shake options only say not to wait for CTS, DSR or carrier, and the line never
  // waits for them anyway.
  for (std::size_t i = 4; i < fields.size(); ++i) {
    if (!isHandshakeOption(fields[i])) malformed(description, "unknown option");
  }
  return settings;
}

ConnectTarget parseConnectTarget(std::string_view text) {
  auto bad = [text](std::string_view why) -> ConnectTarget {
    throw PlatformFailure("bad place to connect to \"" + std::string(text) +
                          "\": " + std::string(why));
  };
  auto validPort = [](std::string_view port) {
    const long number = decimal(port);
    return number >= 1 && number <= 65535;
  };
  if (text.find('/') != std::string_view::npos) return ConnectTarget{"", "", std::string(text)};
  if (allDigits(text)) {
    if (!validPort(text)) return bad("port must be 1 to 65535");
    return ConnectTarget{"127.0.0.1", std::string(text), ""};
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return bad("expected PORT, HOST:PORT or the path of a Unix socket");
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (!validPort(port)) return bad("port must be 1 to 65535");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return bad("no host before the port");
  return ConnectTarget{std::string(host), std::string(port), ""};
}

}  // namespace zeltar
