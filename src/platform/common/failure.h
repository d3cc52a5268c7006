// The exceptions every platform service throws.
#pragma once

#include <stdexcept>

namespace zeltar {

// Any failure of a service (a file that cannot be read, a line that cannot be opened, an
// argument out of range). The door hands it to the failure handler in force.
class PlatformFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure the sysop must fix in how the door is set up (a device that is missing, not a
// terminal or not ours to open, a speed no line runs at, a switch that does not fit the line),
// as opposed to one that happened while it ran.
class ConfigurationFailure : public PlatformFailure {
 public:
  using PlatformFailure::PlatformFailure;
};

// The caller went away before the line could be opened: a hang-up, not a fault.
class CallerGone : public PlatformFailure {
 public:
  using PlatformFailure::PlatformFailure;
};

}  // namespace zeltar
