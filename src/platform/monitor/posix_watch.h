// zeltar --watch: the sysop's side of a door published by MonitorServer, on the terminal the
// command runs in.
#pragma once

#include <optional>
#include <string>

#include "platform/keys/key_decoder.h"
#include "platform/monitor/posix_monitor.h"

namespace zeltar {

// The monitor's own keys: Ctrl-] detaches.
inline constexpr char kDetachKey = '\x1d';

// Shows node's screen and sends the sysop's keys to it until the sysop detaches or the door
// ends. Without a node, lists the nodes running in place.dir and watches the only one, or the one
// the sysop picks. Nothing is connected to in a directory or through a socket that another user
// could have put there (see watchedDirectoryProblem). escTimeoutMs is how long an ESC from the
// sysop's terminal waits for the rest of a sequence (longer over a link that splits them).
// Returns the process's exit status; messages go to standard error.
int watchNodes(const MonitorPlace& place, const std::optional<int>& node,
               int escTimeoutMs = KeyDecoder::kDefaultEscTimeoutMs);

}  // namespace zeltar
