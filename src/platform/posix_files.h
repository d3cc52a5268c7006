// Text files read whole lines at a time, any bytes kept.
#pragma once

#include "platform/platform.h"

namespace zeltar {

class PosixTextFiles final : public TextFiles {
 public:
  // A line is every byte up to LF, less one CR right before the LF; NUL and any other byte
  // stay. A directory counts as a file that cannot be read.
  std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
};

}  // namespace zeltar
