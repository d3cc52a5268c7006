// zeltar --watch: the sysop's side of a door published by MonitorServer, on the terminal the
// command runs in.
#pragma once

#include <optional>
#include <string>

namespace zeltar {

// The monitor's own keys: Ctrl-] detaches.
inline constexpr char kDetachKey = '\x1d';

// Shows node's screen and sends the sysop's keys to it until the sysop detaches or the door
// ends. Without a node, lists the nodes running in dir and watches the only one, or the one
// the sysop picks. Returns the process's exit status; messages go to standard error.
int watchNodes(const std::string& dir, const std::optional<int>& node);

}  // namespace zeltar
