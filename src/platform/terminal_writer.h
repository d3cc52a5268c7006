// Where the sysop's screen output goes: the real terminal, or a recorder in tests.
#pragma once

#include <string_view>

namespace zeltar {

class TerminalWriter {
 public:
  virtual ~TerminalWriter() = default;
  // Delivers all of bytes, in order, before it returns.
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace zeltar
