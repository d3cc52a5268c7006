// The checker behind every game test and the soak: each broken state is reported, and the
// states a game really reaches are not.
#include <string>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

// One way to change the sound scene and what the checker should say about it. A plain function
// pointer takes only lambdas without captures, so a case can work only on the state it is handed.
struct Break {
  const char* what;
  void (*apply)(GameState&);
  const char* reported;  // part of the report; empty when the state is sound
};

class InvariantsTest : public GameTest {
 protected:
  // A sound state with one of each thing the checker counts.
  void scene() {
    // The cases rely on these places: the submarine at 10,10, one counted ship at 3,3 and the
    // headquarters at 15,15. Moving one means changing the cases that write to its cell.
    quietSea();
    placeShip(3, 3);
    placeHeadquarters(15, 15);
  }
};

// The pairs mark the edges of what is sound: depth 0 and 2999.5 pass, while -1 and 3000 are
// reported.
const Break kBreaks[] = {
    {"sound", [](GameState&) {}, ""},
    {"headquarters destroyed",
     [](GameState& g) {
       // Sound only because the cell and all three fields are cleared together.
       g.sea.at(15, 15) = CellCode::Water;
       g.hqRow = g.hqCol = g.hqSupplies = 0;
     },
     ""},
    {"depth 0", [](GameState& g) { g.depth = 0; }, ""},
    {"depth 2999.5", [](GameState& g) { g.depth = 2999.5F; }, ""},
    {"a cell code above 6", [](GameState& g) { g.sea.at(20, 20) = static_cast<CellCode>(7); },
     "holds code 7"},
    {"no submarine cell", [](GameState& g) { g.sea.at(10, 10) = CellCode::Water; },
     "0 OwnSub cells"},
    {"a second submarine cell", [](GameState& g) { g.sea.at(1, 1) = CellCode::OwnSub; },
     "2 OwnSub cells"},
    {"the position off the submarine's cell", [](GameState& g) { g.subCol = 11; },
     "is not the sub"},
    {"the position outside the sea", [](GameState& g) { g.subRow = 21; }, "is not the sub"},
    {"a ship more than counted", [](GameState& g) { g.sea.at(4, 4) = CellCode::EnemyShip; },
     "shipsLeft 1 but 2 EnemyShip cells"},
    {"a ship counted that is not there", [](GameState& g) { g.sea.at(3, 3) = CellCode::Water; },
     "shipsLeft 1 but 0 EnemyShip cells"},
    {"the headquarters fields on water", [](GameState& g) { g.hqCol = 16; }, "headquarters fields"},
    {"the headquarters cleared but its supplies kept",
     [](GameState& g) {
       // The supplies keep their value here, which is enough for a report even though the cell and
       // the position agree.
       g.sea.at(15, 15) = CellCode::Water;
       g.hqRow = g.hqCol = 0;
     },
     "headquarters fields"},
    {"the headquarters fields outside the sea", [](GameState& g) { g.hqRow = 0; },
     "headquarters fields"},
    {"depth below 0", [](GameState& g) { g.depth = -1; }, "depth -1"},
    {"depth 3000", [](GameState& g) { g.depth = 3000; }, "depth 3000"},
};

TEST_F(InvariantsTest, EachBrokenStateIsReportedAndSoundOnesAreNot) {
  for (const Break& c : kBreaks) {
    // Rebuilt for each case, since apply changes the fixture's own state and the breaks would
    // otherwise pile up.
    scene();
    c.apply(g);
    const std::string report = checkInvariants(g);
    // A search for an empty text succeeds in any report, so a sound state needs an exact
    // comparison. A broken one is matched in part, leaving room for other text in the report.
    if (*c.reported == '\0') {
      EXPECT_EQ(report, "") << c.what;
    } else {
      EXPECT_NE(report.find(c.reported), std::string::npos) << c.what << ": " << report;
    }
  }
}

}  // namespace
}  // namespace zeltar::testing
