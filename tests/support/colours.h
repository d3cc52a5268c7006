// The colour escapes the caller gets while ANSI colour is on: bright, on black.
#pragma once

#include <string>

namespace zeltar::testing {

inline const std::string kRed = "\x1b[1;31;40m";
inline const std::string kGreen = "\x1b[1;32;40m";
inline const std::string kYellow = "\x1b[1;33;40m";  // what ask leaves after an answer
inline const std::string kBlue = "\x1b[1;34;40m";
inline const std::string kMagenta = "\x1b[1;35;40m";
inline const std::string kCyan = "\x1b[1;36;40m";
inline const std::string kWhite = "\x1b[1;37;40m";

}  // namespace zeltar::testing
