#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

constexpr const char* kOptions = "OPTION #, 0)Map, 1)Directional Info? ";
constexpr const char* kHeader = "DIRECTION, # OF SHIPS, DISTANCES.........\r\n";

class SonarTest : public GameTest {
 protected:
  Next sweep(const std::string& typed) {
    fp.keys.type(typed);
    const Next next = game.sonarSweep();
    EXPECT_TRUE(fp.random.draws.empty()) << typed << ": draws left unused";
    EXPECT_TRUE(fp.keys.keys.empty()) << typed << ": answers left unread";
    return next;
  }
  void scriptSame(int count, float value) {
    for (int i = 0; i < count; ++i) fp.random.draws.push_back(value);
  }
  // One line of directional information as the caller gets it.
  static std::string courseLine(int course, const std::vector<int>& distances) {
    std::string line = "   " + numberToText(static_cast<float>(course)) + "          " +
                       numberToText(static_cast<float>(distances.size()));
    for (int t : distances) line += "        " + numberToText(static_cast<float>(t));
    return line + "\r\n";
  }
  // The map as the caller gets it, from 20 rows of 20 three-character cells.
  static std::string mapSent(const std::vector<std::vector<std::string>>& cells) {
    // The cleared screen, then the empty line that leaves it in yellow.
    std::string out = "\f\r\n\r\n";
    for (const auto& row : cells) {
      for (const std::string& cell : row) out += cell;
      out += "\r\n";
    }
    return out;
  }
  // A sea with one of everything: islands, a ship and a mine on the border, a ship, the
  // headquarters and a monster inside.
  void busySea() {
    g.sea.at(5, 5) = CellCode::Island;
    placeShip(3, 4);
    placeShip(20, 3);
    placeHeadquarters(15, 15);
    g.sea.at(1, 7) = CellCode::Mine;
    g.sea.at(18, 18) = CellCode::SeaMonster;
  }
};

TEST_F(SonarTest, NearTheSurfaceEverythingButIslandsAndTheSubCanBlur) {
  busySea();
  g.depth = 49;
  // 324 interior cells and two non-water border cells draw once when blurred at the first
  // draw; the island and the submarine cannot blur and draw twice.
  scriptSame(326 + 2, 0);
  std::vector<std::vector<std::string>> cells(20, std::vector<std::string>(20, " . "));
  cells[4][4] = "***";
  cells[9][9] = "(X)";
  EXPECT_EQ(sweep("0\r"), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "0\r\n" + mapSent(cells));
  EXPECT_EQ(g.power, 5950);
  expectInvariants();
}

TEST_F(SonarTest, AtDepthFiftyOnlyTheSecondBlurHidesObjectsAndWaterShowsBlank) {
  busySea();
  g.depth = 50;
  // All 326 cells that draw make both draws when the first blur is off.
  scriptSame(2 * 326, 0);
  std::vector<std::vector<std::string>> cells(20, std::vector<std::string>(20, "   "));
  for (int i = 0; i < 20; ++i) {
    cells[0][i] = cells[19][i] = cells[i][0] = cells[i][19] = " . ";
  }
  cells[4][4] = "***";
  cells[9][9] = "(X)";
  cells[2][3] = cells[14][14] = cells[17][17] = " . ";
  EXPECT_EQ(sweep("0\r"), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "0\r\n" + mapSent(cells));
}

TEST_F(SonarTest, DrawsAtTheLimitsShowEverySymbol) {
  busySea();
  g.depth = 49;
  for (int i = 0; i < 326; ++i) {
    fp.random.draws.push_back(0.23F);
    fp.random.draws.push_back(0.15F);
  }
  std::vector<std::vector<std::string>> cells(20, std::vector<std::string>(20, "   "));
  for (int i = 0; i < 20; ++i) {
    cells[0][i] = cells[19][i] = cells[i][0] = cells[i][19] = " . ";
  }
  cells[4][4] = "***";
  cells[9][9] = "(X)";
  cells[2][3] = cells[19][2] = "\\S/";
  cells[14][14] = "!H!";
  cells[0][6] = " $ ";
  cells[17][17] = "-#-";
  EXPECT_EQ(sweep("0\r"), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "0\r\n" + mapSent(cells));
}

TEST_F(SonarTest, DirectionalLinesCountShipsPastAnythingElseNearestFirst) {
  placeShip(10, 14);
  placeShip(10, 17);
  g.sea.at(10, 12) = CellCode::Island;
  g.sea.at(10, 15) = CellCode::SeaMonster;
  placeHeadquarters(10, 16);
  placeShip(9, 10);   // course 1, right next to the submarine
  placeShip(12, 11);  // on no course
  EXPECT_EQ(sweep("1\r"), Next::OrdersPrompt);
  const std::string course3 = "    3" + std::string(11, ' ') + "2" + std::string(9, ' ') + "4" +
                              std::string(9, ' ') + "7\r\n";
  ASSERT_EQ(courseLine(3, {4, 7}), course3);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "1\r\n" + kHeader + courseLine(1, {1}) + course3);
  EXPECT_EQ(g.power, 5950);
  expectInvariants();
}

TEST_F(SonarTest, FromACornerOnlyTheThreeCoursesIntoTheSeaAreWalked) {
  moveSub(20, 20);
  placeShip(1, 20);
  placeShip(1, 1);
  placeShip(20, 1);
  EXPECT_EQ(sweep("1\r"), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "1\r\n" + kHeader + courseLine(1, {19}) +
                            courseLine(7, {19}) + courseLine(8, {19}));
}

TEST_F(SonarTest, MoreThanTenShipsOnOneCourseAreAllListed) {
  moveSub(20, 1);
  const std::vector<int> distances = {2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19};
  for (int t : distances) placeShip(20, 1 + t);
  EXPECT_EQ(sweep("1\r"), Next::OrdersPrompt);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "1\r\n" + kHeader + courseLine(3, distances));
}

TEST_F(SonarTest, TheOptionRoundsTheAnswerPlusOneAndAsksAgainOutsideTheTwoChoices) {
  struct Case {
    const char* typed;
    bool map;
    int asked;
  } cases[] = {
      {"0.4\r", true, 1}, {"1.4\r", false, 1},      {"\r", true, 1},
      {"MAP\r", true, 1}, {"2\r-1\r1\r", false, 3}, {"-0.5\r", true, 1},
  };
  for (const Case& c : cases) {
    quietSea();
    takeSent();
    if (c.map) scriptSame(2 * 324, 0.5F);  // a quiet sea: every interior cell draws twice
    EXPECT_EQ(sweep(c.typed), Next::OrdersPrompt) << c.typed;
    const std::string sent = takeSent();
    EXPECT_EQ(sent.find('\f') != std::string::npos, c.map) << c.typed;
    EXPECT_EQ(sent.find(kHeader) != std::string::npos, !c.map) << c.typed;
    int prompts = 0;
    for (std::size_t at = sent.find(kOptions); at != std::string::npos;
         at = sent.find(kOptions, at + 1)) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.asked) << c.typed;
    EXPECT_EQ(g.power, 5950) << c.typed;
  }
}

TEST_F(SonarTest, TheLastFiftyPowerUnitsKillThePile) {
  g.power = 51;
  EXPECT_EQ(sweep("1\r"), Next::OrdersPrompt);
  EXPECT_EQ(g.power, 1);
  EXPECT_EQ(takeSent(), std::string(kOptions) + "1\r\n" + kHeader);

  g.power = 50;
  EXPECT_EQ(sweep("1\r"), Next::PileDead);
  EXPECT_EQ(g.power, 0);
}

}  // namespace
}  // namespace zeltar::testing
