// Text files read whole lines at a time, any bytes kept.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/wait_context.h"

namespace zeltar {

class PosixTextFiles final : public TextFiles {
 public:
  // Longest line, and most bytes read from one file, before it counts as no text file at all.
  static constexpr std::size_t kMaxLineBytes = 32 * 1024;
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  // A signal that asks the door to leave ends a read that waits (see WaitContext).
  explicit PosixTextFiles(WaitContext& wait = WaitContext::none()) : wait_(wait) {}

  // A line is every byte up to LF, less one CR right before the LF; NUL and any other byte
  // stay. Only a regular file is read: a directory, a device, a FIFO or a socket fails, and
  // opening one never waits. So does a line longer than kMaxLineBytes, or more than
  // kMaxFileBytes before maxLines lines are read; what follows them is never read.
  std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
  // Written beside it (PATH.new.PID, mode 0644 less the umask), then renamed over it.
  void replaceFile(const std::string& path, std::string_view bytes) override;

 private:
  WaitContext& wait_;
};

}  // namespace zeltar
