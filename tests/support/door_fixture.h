// A Door wired to fakes, with helpers to put it in a remote or local session.
#pragma once

#include <string>

#include "support/fakes.h"

namespace zeltar::testing {

// A remote session on COM2 with an hour left and ANSI colour as given.
inline void startRemoteSession(FakePlatform& fp, DoorSession& s, Door& door, bool color) {
  s.localMode = false;
  s.bbsName = "TEST BBS";
  s.doorTitle = "ZELTAR";
  s.doorVersion = "v1.13";
  fp.line.openLine(serialChoice());
  s.caller.minutes = 61;
  door.startTimeLimit();
  s.shownMinutes = numberToText(door.minutesLeft());
  if (color) door.ansiColorOn();
}

// The fakes, a session and a door on them: the fixture's own, and a new one for each case of
// a table whose cases each need a door that has not run yet.
struct FakeDoor {
  FakePlatform fp;
  DoorSession s;
  Door door{s, fp.platform};
};

inline void startRemoteSession(FakeDoor& d, bool color) {
  startRemoteSession(d.fp, d.s, d.door, color);
}

class DoorTest : public ::testing::Test, protected FakeDoor {
 protected:
  // A remote session on COM2 with plenty of time left and ANSI colour as given.
  void remoteSession(bool color = false) { startRemoteSession(fp, s, door, color); }
  void localSession() {
    s.localMode = true;
    s.bbsName = "DOS";
    s.doorTitle = "ZELTAR";
    s.doorVersion = "v1.13";
    s.caller.minutes = 61;
    door.startTimeLimit();  // an hour left
    s.shownMinutes = numberToText(door.minutesLeft());
  }
  // Every row of the local screen, joined with newlines, trailing blanks cut.
  std::string screen() const {
    std::string out;
    for (int r = 1; r <= kScreenRows; ++r) {
      std::string row = fp.console.rowText(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    return out;
  }
  std::string row(int r) const { return fp.console.rowText(r); }
};

}  // namespace zeltar::testing
