// Every order that checks a device and a crew before it does anything: the device first, then
// the crew, each limit tried on both sides. A refusal costs nothing, draws nothing, asks nothing
// and gives the enemy no move.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

struct Refusal {
  const char* name;
  Next (Game::*order)();
  Device device;
  std::string deviceLine;  // as the caller gets it, colour first
  // The largest crew that is refused; none where the order has no crew check.
  std::optional<float> crewRefused;
  std::string crewLine;
  // One run that gets past both checks in the scene below, and where it goes.
  const char* typed;
  std::vector<float> draws;
  Next accepted;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class RefusalTest : public GameTest, public ::testing::WithParamInterface<Refusal> {
 protected:
  // Depth 50, so that the headquarters one row below can be docked at; a ship two cells
  // up and left, in the raid's square and out of every accepted run's way.
  void scene() {
    quietSea();
    g.depth = 50;
    placeShip(8, 8);
    placeHeadquarters(11, 10);
    door.ansiColorOn();
  }
  // Runs the order on the scene, the device at the level and the crew as given.
  Next run(float level, float crew, const std::string& typed = "",
           const std::vector<float>& draws = {}) {
    scene();
    g.damageOf(GetParam().device) = level;
    g.crew = crew;
    fp.random.draws.assign(draws.begin(), draws.end());
    fp.keys.type(typed);
    takeSent();
    const Next next = (game.*GetParam().order)();
    EXPECT_TRUE(fp.random.draws.empty()) << "draws left unused";
    EXPECT_TRUE(fp.keys.keys.empty()) << "answers left unread";
    expectInvariants();
    return next;
  }
  // Nothing of the scene was spent or moved.
  void expectUntouched(float crew) {
    EXPECT_EQ(g.power, 6000);
    EXPECT_EQ(g.fuel, 2500);
    EXPECT_EQ(g.torpedoes, 10);
    EXPECT_EQ(g.missiles, 3);
    EXPECT_EQ(g.crew, crew);
    EXPECT_EQ(g.depth, 50);
    EXPECT_EQ(g.shipsLeft, 1);
    EXPECT_EQ(g.hqSupplies, 2);
    EXPECT_EQ(g.subRow, 10);
    EXPECT_EQ(g.subCol, 10);
  }
};

TEST_P(RefusalTest, TheDeviceBelowZeroThenTheCrewAtItsLimitRefuseAndOneMoreIsAccepted) {
  const Refusal& r = GetParam();
  // Out of action by any amount below 0: refused even with a crew too small as well.
  const float small = r.crewRefused.value_or(30);
  EXPECT_EQ(run(-0.01F, small), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), r.deviceLine);
  expectUntouched(small);

  if (r.crewRefused) {
    EXPECT_EQ(run(0, *r.crewRefused), Next::OrdersPrompt);
    EXPECT_EQ(takeSent(), r.crewLine);
    expectUntouched(*r.crewRefused);
  }

  // A device at 0 and one man more than the limit: the order goes on.
  const float enough = r.crewRefused ? *r.crewRefused + 1 : 30;
  EXPECT_EQ(run(0, enough, r.typed, r.draws), r.accepted);
  const std::string sent = takeSent();
  EXPECT_EQ(sent.find(r.deviceLine), std::string::npos) << sent;
  if (r.crewRefused) {
    EXPECT_EQ(sent.find(r.crewLine), std::string::npos) << sent;
  }
}

const Refusal kRefusals[] = {
    {"Navigation",
     &Game::navigation,
     Device::Engines,
     kCyan + "THE ENGINES ARE UNDER REPAIR. \r\n",
     8,
     kGreen + "NOT ENOUGH CREW TO MAN THE ENGINES\r\n",
     "3\r0\r",
     {0.5F},
     Next::EnemyAnswer},
    {"Sonar",
     &Game::sonarSweep,
     Device::Sonar,
     kGreen + "SONAR IS UNDER REPAIR JOHN.\r\n",
     5,
     kBlue + "NOT ENOUGH CREW TO WORK SONAR.\r\n",
     "1\r",
     {},
     Next::OrdersPrompt},
    {"Torpedo",
     &Game::torpedoControl,
     Device::TorpedoTubes,
     kRed + "TORPEDO TUBES ARE UNDER REPAIR.\r\n",
     9,
     kMagenta + " NOT ENOUGH CREW TO FIRE TORPEDO.\r\n",
     "1\r",
     {0.0F},
     Next::EnemyAnswer},
    {"Missile",
     &Game::missileControl,
     Device::MissileSilos,
     kMagenta + "MISSILE SILOS ARE UNDER REPAIR.\r\n",
     23,
     kGreen + "NOT ENOUGH CREW TO LAUNCH A MISSILE.\r\n",
     "Y\r3\r150\r",
     {0.0F},
     Next::EnemyAnswer},
    {"Maneuvering",
     &Game::maneuvering,
     Device::BallastControls,
     kWhite + "BALLAST CONTROLS ARE BEING REPAIRED.\r\n",
     12,
     kMagenta + "THERE ARE NOT ENOUGH CREW MEMBERS TO WORK THE COMTROLS.\r\n",
     "150\r",
     {},
     Next::ModerateDamage},
    {"StatusReport",
     &Game::statusReport,
     Device::StatusReports,
     kGreen + "NO REPORTS ARE ABLE TO GET THROUGH.\r\n",
     3,
     kMagenta + "NO ONE LEFT TO GIVE THE REPORT.\r\n",
     "N\r",
     {},
     Next::OrdersPrompt},
    {"Headquarters",
     &Game::callHeadquarters,
     Device::HeadquartersLink,
     kYellow + "HEADQUARTERS IS DAMAGED. UNABLE TO HELP.\r\n",
     std::nullopt,
     "",
     "",
     {},
     Next::EnemyAnswer},
    // One man against one ship never fails, and it is the last ship.
    {"Sabotage",
     &Game::sabotageRaid,
     Device::Hatches,
     kBlue + "HATCHES INACCESSIBLE JOHN.  NO SABOTAGE POSSIBLE.\r\n",
     10,
     kWhite + "NOT ENOUGH CREW TO GO ON MISSION.\r\n",
     "1\r",
     {0.5F, 0.5F},
     Next::GameWon},
    {"PowerConversion",
     &Game::powerConversion,
     Device::PowerConverter,
     kRed + "POWER CONVERTER IS DAMAGED JOHN.\r\n",
     5,
     kBlue + "NOT ENOUGH MEN TO WORK THE CONVERTER.\r\n",
     "1\r0\r",
     {},
     Next::EnemyAnswer},
};

INSTANTIATE_TEST_SUITE_P(Orders, RefusalTest, ::testing::ValuesIn(kRefusals));

}  // namespace
}  // namespace zeltar::testing
