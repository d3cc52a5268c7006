/*
 * Turns key presses and node details into bytes and back. A key is a length byte, a shift byte and
 * one or two characters; node details are one line of four tab-separated fields. The key decoder
 * keeps no state of its own: an incomplete key stays in the caller's buffer.
 */
#include "platform/monitor/monitor_protocol.h"

#include <charconv>
#include <vector>

namespace zeltar::monitor {

std::string encodeKey(const KeyPress& key) {
  std::string out;
  if (key.chars.empty() || key.chars.size() > 2) return out;
  out += static_cast<char>(key.chars.size());
  out += static_cast<char>(key.shift);
  out += key.chars;
  return out;
}

bool decodeKeys(std::string& buffer, std::deque<KeyPress>& keys) {
  std::size_t room = static_cast<std::size_t>(-1);
  return decodeKeys(buffer, keys, room);
}

// A key that does not fit in room is consumed but dropped, and a shorter one after it may still
// fit: with room 3, a 4-byte key is lost and a 3-byte key then taken.
bool decodeKeys(std::string& buffer, std::deque<KeyPress>& keys, std::size_t& room) {
  std::size_t at = 0;
  bool good = true;
  while (at < buffer.size()) {
    const auto length = static_cast<unsigned char>(buffer[at]);
    if (length < 1 || length > 2) {
      // The bad byte stays at the buffer's front, so another call fails there again.
      good = false;
      break;
    }
    if (buffer.size() - at < 2U + length) break;
    if (2U + length <= room) {
      keys.push_back({buffer.substr(at + 2, length), static_cast<std::uint8_t>(buffer[at + 1])});
      room -= 2U + length;
    }
    at += 2U + length;
  }
  buffer.erase(0, at);
  return good;
}

namespace {
// Keeps a value from adding a field or ending the line early.
std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}
}  // namespace

std::string encodeInfo(const NodeInfo& info) {
  return field(info.node) + '\t' + field(info.player) + '\t' + field(info.minutesLeft) + '\t' +
         std::to_string(info.since) + '\n';
}

std::optional<NodeInfo> decodeInfo(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t tab = line.find('\t');
    parts.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (parts.size() != 4 || parts[0].empty()) return std::nullopt;
  NodeInfo info{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), 0};
  const std::string_view since = parts[3];
  // The whole field must be a number, so a line still carrying its newline is refused.
  auto [end, ec] = std::from_chars(since.data(), since.data() + since.size(), info.since);
  if (ec != std::errc() || end != since.data() + since.size()) return std::nullopt;
  return info;
}

}  // namespace zeltar::monitor
