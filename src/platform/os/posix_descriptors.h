// The descriptors a host leaves open when it starts the door (its listening socket, a node's
// lock file): noted before the door opens any of its own, closed once the caller's line is known.
#pragma once

#include <vector>

namespace zeltar {

// A door started with 0, 1 or 2 closed would get them from its next open(): the caller's line
// could become its keyboard. Fills them with /dev/null.
void fillStandardDescriptors();

// The descriptors above 2 open now, lowest first.
std::vector<int> openDescriptorsAbove2();

// Closes each of the descriptors but keep (-1 for none).
void closeDescriptors(const std::vector<int>& fds, int keep);

}  // namespace zeltar
