// The speeds a serial line runs at, as termios constants.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

namespace zeltar {

// The termios constant for a speed in bits per second (50 to 4000000), or nullopt when the
// speed has none.
std::optional<speed_t> termiosSpeed(long bitsPerSecond);

// The speed a text gives in bits per second, in digits alone, when a serial line runs at it.
std::optional<long> lineSpeed(std::string_view text);

}  // namespace zeltar
