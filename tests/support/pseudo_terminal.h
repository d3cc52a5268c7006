// A pseudo-terminal pair for tests that need a real terminal: the one way tests open one.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zeltar::testing {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string slaveName;

  // The slave is opened here too unless the test wants it left to the program under test
  // (a line that hangs up once that program closes it, say); openSlave() opens it later.
  explicit PseudoTerminal(bool withSlave = true) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("ptsname");
    slaveName = name;
    if (withSlave && openSlave() < 0) {
      throw std::runtime_error("cannot open the pseudo-terminal's slave");
    }
  }
  ~PseudoTerminal() {
    closeMaster();
    if (slave >= 0) ::close(slave);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The test's own descriptor of the slave, opened once.
  int openSlave() {
    if (slave < 0) slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave;
  }
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
};

}  // namespace zeltar::testing
