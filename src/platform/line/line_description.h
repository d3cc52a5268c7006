// The speeds a line description may ask for, as termios constants.
#pragma once

#include <termios.h>

#include <optional>

namespace zeltar {

// The termios constant for a speed in bits per second (50 to 4000000), or nullopt when the
// speed has none.
std::optional<speed_t> termiosSpeed(long bitsPerSecond);

}  // namespace zeltar
