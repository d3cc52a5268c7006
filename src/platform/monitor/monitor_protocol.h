// What a door and the monitors watching it say to each other on the node's socket. A monitor
// opens with one request line: "watch" (then the door sends the sysop's screen as terminal
// frames and the monitor sends keys; "watch plain" for a terminal without background-colour
// erase) or "list" (the door answers one line about its node and closes). Pure: no I/O.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys/keyboard.h"

namespace zeltar::monitor {

inline constexpr std::string_view kWatchRequest = "watch\n";
// The same from a terminal that erases only in its default background (see
// AnsiView::setColourErase): the door writes its blanks instead.
inline constexpr std::string_view kWatchPlainRequest = "watch plain\n";
inline constexpr std::string_view kListRequest = "list\n";
// Longer than any request: a peer that sends more without a line end is not a monitor.
inline constexpr std::size_t kMaxRequest = 16;

// A key as the monitor's decoder gave it: its length (1 or 2), its shift state, its characters.
std::string encodeKey(const KeyPress& key);
// Moves the whole keys at the front of buffer to keys, leaving an incomplete one. False when
// the buffer holds something that is not a key. With room, a key whose encoding does not fit
// in it is taken out of the buffer and dropped; room shrinks by what was kept.
bool decodeKeys(std::string& buffer, std::deque<KeyPress>& keys);
bool decodeKeys(std::string& buffer, std::deque<KeyPress>& keys, std::size_t& room);

struct NodeInfo {
  std::string node;
  std::string player;  // CP437, as the drop file has it
  std::string minutesLeft;
  std::int64_t since = 0;  // seconds since the epoch
  bool operator==(const NodeInfo&) const = default;
};
// One line, fields split by tabs; tabs and line ends in a field become blanks.
std::string encodeInfo(const NodeInfo& info);
// The line without its line end; nullopt when it is not one encodeInfo wrote.
std::optional<NodeInfo> decodeInfo(std::string_view line);

}  // namespace zeltar::monitor
