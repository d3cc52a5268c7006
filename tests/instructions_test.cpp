// The rules the caller reads at the title: they fit the caller's screen, every figure is the
// game's own, and the manual page and the README say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/game.h"

namespace zeltar {
namespace {

// The cast drops any fraction, so a figure prints as the screens write it; std::to_string on the
// float itself would give 50 as 50.000000, which no line of the text holds.
std::string fig(float value) {
  return std::to_string(static_cast<long>(value));
}

// Each line ends in a newline here, so a phrase looked for in this text has to stand within one
// line of a screen; rewrapping the rules can fail a test though no word changed.
std::string joined() {
  std::string all;
  for (const auto& screen : instructionScreens()) {
    for (const std::string& line : screen) all += line + "\n";
  }
  return all;
}

// A file that can't be opened is recorded as a failure but doesn't stop the test: the text comes
// back empty, and the caller's ASSERT on its heading ends the test there.
std::string fileText(const std::string& relative) {
  std::ifstream in(std::string(ZELTAR_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Instructions, TwoScreensThatFitTheCallersScreen) {
  const auto screens = instructionScreens();
  ASSERT_EQ(screens.size(), 2u);
  for (const auto& screen : screens) {
    // Below the two lines a clear leaves, with an empty line and the pause after them.
    EXPECT_LE(screen.size(), 19u);
    for (const std::string& line : screen) {
      EXPECT_LE(line.size(), 79u) << line;
      // Whether char is signed or not, a byte from 0x80 up fails this check, so one byte is one
      // column and the length above is the width on screen.
      for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
    }
  }
}

TEST(Instructions, EveryFigureIsTheGamesOwn) {
  const std::string text = joined();
  const std::string courses = std::to_string(kCourses);
  // The figures come from the game's constants and the words are fixed, so changing either a
  // constant or the wording of the rules without the other fails here.
  const std::string expected[] = {
      "COURSE (1-" + courses + ")?       1 to " + courses,
      "NEW DEPTH?          0 to " + fig(kCrushDepth - 1) + "; " + fig(kCrushDepth) + " or more",
      "crushes the hull. At " + fig(kShallowDepth) + " or less",
      fig(kPowerPerCell) + " power a cell. Over " + fig(kSafeMovePower),
      "each course; " + fig(kSonarPower) + " power.",
      "a course; " + fig(kTorpedoPower) + " power.",
      fig(kFuelPerCell) + " lbs. a cell; " + fig(kMissilePower) + " power.",
      "deeper than " + fig(kShallowDepth) + " and",
      "shallower than " + fig(kDeepFiringDepth) + ".",
      fig(kHeadquartersSupplies) + " times a game, within " + fig(kDockingReach) +
          " cells at a depth under " + fig(kDockingDepth),
      "within " + std::to_string(kRaidReach) + " cells; " + fig(kRaidPowerPerMan) + " power a man",
      "leaving " + fig(kCrewKeptOnBoard) + " aboard",
      fig(kFuelPerPower) + " lbs. of fuel to 1 power",
      "the " + std::to_string(kHelpCodeLength) + " characters of the help code",
  };
  for (const std::string& e : expected) EXPECT_NE(text.find(e), std::string::npos) << e;
  // Every map symbol the sonar shows, with its meaning.
  for (std::size_t code = 1; code < CellSymbols.size(); ++code) {
    std::string symbol(CellSymbols[code]);
    while (symbol.front() == ' ') symbol.erase(0, 1);
    while (symbol.back() == ' ') symbol.pop_back();
    // The blanks on both sides make the symbol stand as a word of its own, so a letter inside some
    // other word doesn't count.
    EXPECT_NE(text.find(" " + symbol + " "), std::string::npos) << symbol;
  }
  // The loop above starts at code 1, so open sea is looked for separately.
  EXPECT_NE(text.find("  .  open sea"), std::string::npos);
}

TEST(Instructions, TheManualPageAndTheReadmeSayTheSame) {
  // The manual page's HOW TO PLAY, its escapes undone.
  const std::string page = fileText("man/zeltar.6.in");
  const std::size_t from = page.find(".SH HOW TO PLAY\n");
  ASSERT_NE(from, std::string::npos);
  // The 4 is the length of ".nf\n": the text to compare starts on the line after the request and
  // runs up to ".fi".
  const std::size_t nf = page.find(".nf\n", from) + 4;
  const std::size_t fi = page.find(".fi\n", nf);
  std::string man;
  std::istringstream lines(page.substr(nf, fi - nf));
  for (std::string line; std::getline(lines, line);) {
    if (line == ".sp") line.clear();
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        // "\e" stands for a backslash, and any other escaped character for itself, so "\-" becomes
        // "-".
        plain += line[i + 1] == 'e' ? '\\' : line[i + 1];
        ++i;
      } else {
        plain += line[i];
      }
    }
    man += plain + "\n";
  }
  // Screens one after the other, an empty line between.
  std::string expected;
  for (const auto& screen : instructionScreens()) {
    if (!expected.empty()) expected += "\n";
    for (const std::string& line : screen) expected += line + "\n";
  }
  EXPECT_EQ(man, expected);

  const std::string readme = fileText("README.md");
  const std::size_t game = readme.find("## The game\n");
  ASSERT_NE(game, std::string::npos);
  // The 8 is the length of the opening fence with its "text" and newline.
  const std::size_t block = readme.find("```text\n", game) + 8;
  EXPECT_EQ(readme.substr(block, readme.find("```\n", block) - block), expected);
}

}  // namespace
}  // namespace zeltar
