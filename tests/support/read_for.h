// Reading what a descriptor under test sends, for the tests of the platform's lines and terminal.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace zeltar::testing {

// What arrives on fd within ms milliseconds of quiet.
inline std::string readFor(int fd, int ms) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN) != 0) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace zeltar::testing
