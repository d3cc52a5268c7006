// The rules of the game as the caller reads them at the title, built from the figures the
// orders use, so that the two cannot drift apart.
#include <algorithm>

#include "game/game.h"

namespace zeltar {

namespace {

// Builds two screens of help text, one listing the orders and one explaining the sonar map and the
// prompts. Figures come from the game's constants and are turned into text as the lines are put
// together, while a small helper sets a compass drawing beside the prompt lines. Nothing is shown
// here: main stores the result in the session before the door runs.
std::string fig(float value) {
  // The cast drops any fraction, so a constant of 2.5 would be shown as 2.
  return std::to_string(static_cast<long>(value));
}

// The text, then a piece of the compass drawing from the given column on.
std::string besideCompass(std::string text, std::string_view compass, std::size_t column) {
  // Columns count from 1, so the text is padded to column - 1 characters: "THE PROMPTS" grows from
  // 11 to 56 and the drawing starts in column 57. The max keeps a longer text whole and lets it
  // push the drawing to the right instead.
  text.resize(std::max(text.size(), column - 1), ' ');
  return text + std::string(compass);
}

}  // namespace

std::vector<std::vector<std::string>> instructionScreens() {
  const std::string shallow = fig(kShallowDepth);
  const std::string deep = fig(kDeepFiringDepth);
  // Only the figures follow the constants. The order numbers, "half the change" and "3 by 3" are
  // plain text and must be edited by hand if the orders change. Continuation lines are indented to
  // stay under the descriptions.
  std::vector<std::string> orders = {
      "HOW TO PLAY",
      "Sink every ship of the enemy fleet before it sinks you. Each turn, give one",
      "order by its number; most orders give the enemy a move: depth charges, then",
      "its ships and the sea monsters move.",
      "",
      " 0 NAVIGATION   a course and the power to use: " + fig(kPowerPerCell) +
          " power a cell. Over " + fig(kSafeMovePower),
      "                at once may send the atomic pile supercritical.",
      " 1 SONAR        0 a map of the sea, 1 the ships along each course; " + fig(kSonarPower) +
          " power.",
      " 2 TORPEDO      a course; " + fig(kTorpedoPower) + " power. It runs farther deeper than " +
          shallow + ".",
      " 3 MISSILE      a course and its fuel, " + fig(kFuelPerCell) + " lbs. a cell; " +
          fig(kMissilePower) + " power. It blasts",
      "                the 3 by 3 square it lands on. Fire it deeper than " + shallow + " and",
      "                shallower than " + deep + ".",
      " 4 MANEUVERING  a new depth; the power it costs is half the change.",
      " 5 STATUS       stores, damage and position.",
      " 6 HEADQUARTERS resupply, " + fig(kHeadquartersSupplies) + " times a game, within " +
          fig(kDockingReach) + " cells at a depth under " + fig(kDockingDepth) + ".",
      " 7 SABOTAGE     men raid the ships within " + std::to_string(kRaidReach) + " cells; " +
          fig(kRaidPowerPerMan) + " power a man plus 0 to " + fig(kRaidPowerPerMan - 1) + ".",
      " 8 CONVERSION   fuel to power or power to fuel, " + fig(kFuelPerPower) +
          " lbs. of fuel to 1 power.",
      " 9 SURRENDER    the game is lost.",
  };
  const std::string courses = std::to_string(kCourses);
  // The start columns 57, 58, 56, 58 and 57 differ because the pieces differ in width; together
  // they put 1, the bars, the X and 5 all in column 60. Changing a piece means working out its
  // column again.
  std::vector<std::string> map = {
      "THE SONAR MAP",
      " (X) your submarine    \\S/ an enemy ship     !H! your headquarters",
      "  $  a mine            -#- a sea monster     *** an island",
      "  .  open sea, or what the sonar could not make out",
      "",
      besideCompass("THE PROMPTS", "8  1  2", 57),
      besideCompass(" COURSE (1-" + courses + ")?       1 to " + courses + ", as the compass shows",
                    "\\ | /", 58),
      besideCompass(" POWER TO USE?       0 to the power available", "7 -(X)- 3", 56),
      besideCompass(" NEW DEPTH?          0 to " + fig(kCrushDepth - 1) + "; " + fig(kCrushDepth) +
                        " or more",
                    "/ | \\", 58),
      besideCompass("                     crushes the hull. At " + shallow + " or less", "6  5  4",
                    57),
      "                     ships and headquarters are rammed.",
      " FUEL (LBS.)?        more than 0, up to the fuel left",
      " HOW MANY MEN?       more than 0, leaving " + fig(kCrewKeptOnBoard) + " aboard",
      " Convert how much?   0 to what there is; 1 power always stays",
      "",
      "A torpedo or a missile fired at " + deep + " or deeper may destroy the submarine.",
      "A critical hit asks for help: type back the " + std::to_string(kHelpCodeLength) +
          " characters of the help code",
      "exactly as shown. One wrong character and no help comes: the game is lost.",
      "With no power left the atomic pile dies.",
  };
  return {orders, map};
}

}  // namespace zeltar
