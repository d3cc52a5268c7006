// The door's title and version, as its screens, its messages and --version give them.
#pragma once

namespace zeltar {

inline constexpr const char* kDoorTitle = "ZELTAR";
inline constexpr const char* kDoorVersion = "v1.13";

}  // namespace zeltar
