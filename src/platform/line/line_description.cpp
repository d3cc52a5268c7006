/*
 * Checks speeds and connection places given as text. Both rest on decimal(), which reports failure
 * as -1. A speed must also be in the termios table, and an unknown one gives nullopt, while a
 * malformed place throws PlatformFailure.
 */
#include "platform/line/line_description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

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

bool allDigits(std::string_view text) {
  // all_of is true for an empty range, so empty text is ruled out first.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole decimal number of digits only, or -1 when it is not one or too large.
long decimal(std::string_view text) {
  long value = 0;
  // from_chars would accept a minus sign; refusing it here keeps -1 free to mean failure.
  if (!allDigits(text)) return -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

}  // namespace

std::optional<speed_t> termiosSpeed(long bitsPerSecond) {
  for (const auto& [bps, constant] : kSpeeds) {
    if (bps == bitsPerSecond) return constant;
  }
  return std::nullopt;
}

std::optional<long> lineSpeed(std::string_view text) {
  const long speed = decimal(text);
  if (speed < 0 || !termiosSpeed(speed)) return std::nullopt;
  return speed;
}

ConnectTarget parseConnectTarget(std::string_view text) {
  // Declared to return a ConnectTarget only so that callers can write "return bad(...)"; it always
  // throws.
  auto bad = [text](std::string_view why) -> ConnectTarget {
    throw PlatformFailure("bad place to connect to \"" + std::string(text) +
                          "\": " + std::string(why));
  };
  auto validPort = [](std::string_view port) {
    const long number = decimal(port);
    return number >= 1 && number <= 65535;
  };
  // Tested before any colon is looked for, so "/tmp/a:23" is a path and not a host with a port.
  if (text.find('/') != std::string_view::npos) return ConnectTarget{"", "", std::string(text)};
  if (allDigits(text)) {
    if (!validPort(text)) return bad("port must be 1 to 65535");
    return ConnectTarget{"127.0.0.1", std::string(text), ""};
  }
  // The last colon splits the text, as an IPv6 host has colons of its own: "[::1]:23" gives host
  // "::1", once the brackets are off, and port "23".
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
  // Only "[]:23" gets here with an empty host, since a leading colon was refused above.
  if (host.empty()) return bad("no host before the port");
  return ConnectTarget{std::string(host), std::string(port), ""};
}

}  // namespace zeltar
