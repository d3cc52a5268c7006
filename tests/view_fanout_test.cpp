#include "platform/screen/view_fanout.h"

#include <gtest/gtest.h>

#include "support/memory_log.h"
#include "support/vt_screen.h"

namespace zeltar {
namespace {

using testing::VtScreen;

// A terminal that can be made to take nothing, as a monitor that stopped reading.
class Stoppable : public TerminalWriter {
 public:
  bool write(std::string_view bytes) override {
    if (full) return false;
    screen.write(bytes);
    return true;
  }
  bool full = false;
  VtScreen screen;
};

class ViewFanoutTest : public ::testing::Test {
 protected:
  ViewFanoutTest() {
    views.add(local);
    console.setView(&views);
  }
  void scribble(int from, int count) {
    for (int i = from; i < from + count; ++i) {
      console.setColor(i % 15, i % 8);
      console.print(
          "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), '*'), true);
      if (i % 7 == 0) console.print("\a", false);
    }
    console.present();
  }
  void expectShows(const VtScreen& screen, const char* who) {
    EXPECT_EQ(screen.differencesFrom(console), "") << who;
    for (const std::string& e : screen.errors()) ADD_FAILURE() << who << ": " << e;
  }

  Stoppable localTerm;
  AnsiView local{localTerm};
  Stoppable monitorTerm;
  AnsiView monitor{monitorTerm};
  ViewFanout views;
  Console console;
};

TEST_F(ViewFanoutTest, EveryViewTakesEveryFrameWithItsScrollsAndBells) {
  scribble(0, 3);
  views.add(monitor);
  views.resume(monitor, console);  // joins mid-session: drawn whole at once
  expectShows(monitorTerm.screen, "a monitor that joined");
  const int bellsBefore = localTerm.screen.bells();
  console.setScrollRegion(1, 23);
  scribble(3, 40);
  expectShows(localTerm.screen, "the sysop's terminal");
  expectShows(monitorTerm.screen, "the monitor");
  EXPECT_EQ(monitorTerm.screen.bells(), localTerm.screen.bells() - bellsBefore);
  EXPECT_GT(monitorTerm.screen.bells(), 0);
}

// While one view cannot write, the others go on; its redraw shows the rows that changed
// meanwhile, not the ones it last knew.
TEST_F(ViewFanoutTest, AViewThatStalledIsRedrawnAsTheModelIsNow) {
  views.add(monitor);
  scribble(0, 5);
  monitorTerm.full = true;
  scribble(5, 3);  // the monitor drops this frame and waits
  EXPECT_TRUE(monitor.redrawDue());
  scribble(8, 30);
  console.locate(24, 1);
  console.print("a status row", false);
  console.present();
  expectShows(localTerm.screen, "the sysop's terminal meanwhile");
  monitorTerm.full = false;
  views.resume(monitor, console);
  expectShows(monitorTerm.screen, "the monitor after its redraw");
  scribble(38, 2);
  expectShows(monitorTerm.screen, "the monitor's next frame");
  expectShows(localTerm.screen, "the sysop's terminal's next frame");
}

// A terminal that stopped taking frames is owed a count of them, said once when it has caught
// up; nothing is said of one that never fell behind.
TEST_F(ViewFanoutTest, AViewThatCatchesUpSaysHowManyFramesItMissed) {
  testing::MemoryLog log;
  local.setLog(&log, "the sysop's terminal");
  monitor.setLog(&log, "monitor 1");
  views.add(monitor);
  scribble(0, 5);
  monitorTerm.full = true;
  scribble(5, 3);  // cut off: the first frame missed
  for (int i = 0; i < 4; ++i) scribble(8 + i, 1);
  views.resume(monitor, console);  // still full: nothing caught up, nothing said
  scribble(12, 1);
  EXPECT_TRUE(log.events.empty());
  monitorTerm.full = false;
  views.resume(monitor, console);
  scribble(13, 1);
  views.resume(monitor, console);  // no longer behind: said once only
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "monitor 1 could not keep up: 7 frames dropped, then the screen "
                             "drawn whole"});
  EXPECT_EQ(log.events.front().severity, Severity::Warning);
  expectShows(monitorTerm.screen, "the monitor after catching up");
}

TEST_F(ViewFanoutTest, AViewLeavingMidSessionLeavesTheOthersInStep) {
  {
    Stoppable term;
    AnsiView passing(term);
    views.add(passing);
    scribble(0, 4);
    views.remove(passing);
  }
  scribble(4, 4);
  expectShows(localTerm.screen, "the sysop's terminal");
  // The primary still presents its console's last frame before it hands the terminal back.
  console.print("last words", false);
  local.leave();
  EXPECT_NE(localTerm.screen.cell(console.cursorRow(), 1).ch, VtScreen::kUnknown);
}

}  // namespace
}  // namespace zeltar
