// The sysop's terminal for fuzz targets: the console model mirrored through the real view to a
// VT-like screen, which must always show the model and never see a byte a real terminal would
// act on unbidden (a raw C1 byte, a stray control, bad UTF-8).
#pragma once

#include <cstdio>

#include "fuzz_check.h"
#include "platform/screen/ansi_view.h"
#include "support/vt_screen.h"

namespace zeltar::fuzz {

class SysopScreen {
 public:
  explicit SysopScreen(Console& console) : console_(console) {
    console_.setView(&view_);
    view_.enter();
    view_.refresh(console_);
  }
  ~SysopScreen() { console_.setView(nullptr); }
  SysopScreen(const SysopScreen&) = delete;
  SysopScreen& operator=(const SysopScreen&) = delete;

  // Ends the frame where the door stands and checks what the terminal shows.
  void check() {
    console_.present();
    for (const std::string& e : vt_.errors()) std::fprintf(stderr, "terminal: %s\n", e.c_str());
    FUZZ_CHECK(vt_.errors().empty(), "the view sent the terminal something it must not");
    const std::string differences = vt_.differencesFrom(console_);
    if (!differences.empty()) std::fprintf(stderr, "%s\n", differences.c_str());
    FUZZ_CHECK(differences.empty(), "the terminal shows the console model");
    vt_.takeOutput();  // keeps the recorder small over a long input
  }

 private:
  Console& console_;
  zeltar::testing::VtScreen vt_;
  AnsiView view_{vt_};
};

}  // namespace zeltar::fuzz
