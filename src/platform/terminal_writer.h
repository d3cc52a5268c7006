// Where the console's view sends the bytes it writes.
#pragma once

#include <string_view>

namespace zeltar {

class TerminalWriter {
 public:
  virtual ~TerminalWriter() = default;
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace zeltar
