// Where the sysop's screen output goes: the real terminal, or a recorder in tests.
#pragma once

#include <string_view>

namespace zeltar {

class TerminalWriter {
 public:
  virtual ~TerminalWriter() = default;
  // Delivers the bytes in order, as far as the terminal takes them at once. False when some
  // were dropped: whoever drew them must then draw everything again.
  virtual bool write(std::string_view bytes) = 0;
};

}  // namespace zeltar
