// The one exception every platform service throws.
#pragma once

#include <stdexcept>

namespace zeltar {

// Any failure of a service (a file that cannot be read, a line that cannot be opened, an
// argument out of range). The door hands it to the failure handler in force.
class PlatformFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zeltar
