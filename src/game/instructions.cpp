// The rules of the game as the caller reads them at the title, built from the figures the
// orders use, so that the two cannot drift apart.
#include "game/game.h"

namespace zeltar {

namespace {

std::string fig(float value) {
  return std::to_string(static_cast<long>(value));
}

}  // namespace

std::vector<std::vector<std::string>> instructionScreens() {
  const std::string shallow = fig(kShallowDepth);
  const std::string perCell = fig(kPowerPerCell);
  const std::string reach = fig(kRaidReach);
  const std::string fuelPerPower = fig(kFuelPerPower);
  std::vector<std::string> orders = {
      "HOW TO PLAY",
      "Sink every ship of the enemy fleet before it sinks you. Each turn, give one",
      "order by its number; most orders give the enemy a move: depth charges, then",
      "its ships and the sea monsters move.",
      "",
      " 0 NAVIGATION   a course and the power to use: " + perCell + " power a cell. Over " +
          fig(kSafeMovePower),
      "                at once may send the atomic pile supercritical.",
      " 1 SONAR        0 a map of the sea, 1 the ships along each course; " + fig(kSonarPower) +
          " power.",
      " 2 TORPEDO      a course; it runs a few cells, farther deeper than " + shallow + "; " +
          fig(kTorpedoPower) + " power.",
      " 3 MISSILE      a course and its fuel, " + fig(kFuelPerCell) +
          " lbs. a cell; it blasts the 3 by 3 square",
      "                where it lands; " + fig(kMissilePower) + " power. Safe deeper than " +
          shallow + ", shallower than " + fig(kDeepFiringDepth) + ".",
      " 4 MANEUVERING  a new depth; the power it costs is half the change.",
      " 5 STATUS       stores, damage and position.",
      " 6 HEADQUARTERS resupply, " + fig(kHeadquartersSupplies) + " times a game, within " +
          fig(kDockingReach) + " cells at a depth under " + fig(kDockingDepth) + ".",
      " 7 SABOTAGE     men raid the ships within " + reach + " cells; " + fig(kRaidPowerPerMan) +
          " power a man and up to",
      "                " + fig(kRaidPowerPerMan - 1) + " more.",
      " 8 CONVERSION   fuel to power or power to fuel, " + fuelPerPower +
          " lbs. of fuel to 1 power.",
      " 9 SURRENDER    the game is lost.",
  };
  std::vector<std::string> map = {
      "THE SONAR MAP",
      " (X) your submarine    \\S/ an enemy ship     !H! your headquarters",
      "  $  a mine            -#- a sea monster     *** an island",
      "  .  open sea, or what the sonar could not make out",
      "",
      "THE PROMPTS                                    8  1  2",
      " COURSE (1-" + std::to_string(kCourses) + ")?       1 to " + std::to_string(kCourses) +
          ", as the compass shows        \\ | /",
      " POWER TO USE?       0 to the power available     7 -(X)- 3",
      " NEW DEPTH?          0 to " + fig(kCrushDepth - 1) + "; " + fig(kCrushDepth) +
          " or more crushes     / | \\",
      "                     the hull. At " + shallow + " or less      6  5  4",
      "                     ships and headquarters are rammed.",
      " FUEL (LBS.)?        more than 0, up to the fuel left",
      " HOW MANY MEN?       more than 0, leaving " + fig(kCrewKeptOnBoard) + " aboard",
      " Convert how much?   0 to what there is; 1 power always stays",
      "",
      "A critical hit asks for help: type back the " + std::to_string(kHelpCodeLength) +
          " characters of the help code",
      "exactly as shown. One wrong character and no help comes: the game is lost.",
      "With no power left the atomic pile dies.",
  };
  return {orders, map};
}

}  // namespace zeltar
