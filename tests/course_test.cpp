/*
 * Types answers at the course prompt and checks the row and column step returned. Refused answers
 * are asked again, and the range is judged before rounding: 0.9 is refused although it would round
 * to 1.
 */
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

using CourseTest = GameTest;

TEST_F(CourseTest, AsksUntilOneToEightAndRoundsHalvesUp) {
  struct Case {
    const char* typed;
    int row, col;
  } cases[] = {
      {"1\r", -1, 0},          {"1.49\r", -1, 0},
      {"1.5\r", -1, 1},        {"8\r", -1, -1},
      {"4.49\r", 1, 1},        {"4.5\r", 1, 0},
      {"0.9\r8.1\r3\r", 0, 1}, {"\rNORTH\r-1\r1e39\r5\r", 1, 0},
  };
  for (const Case& c : cases) {
    fp.keys.type(c.typed);
    const CourseStep step = game.askCourse();
    EXPECT_EQ(step.rowStep, c.row) << c.typed;
    EXPECT_EQ(step.colStep, c.col) << c.typed;
    EXPECT_TRUE(fp.keys.keys.empty()) << c.typed;
  }
}

}  // namespace
}  // namespace zeltar::testing
