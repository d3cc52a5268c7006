// The course question shared by navigation, torpedoes and missiles.
#include "game/game.h"

namespace zeltar {

CourseStep Game::askCourse() {
  for (;;) {
    const float x = textToNumber(askFor(&Door::useGreen, "COURSE (1-8)? "));
    if (x < 1 || x > kCourses) continue;
    const int k = static_cast<int>(floorOf(x + 0.5F));
    return CourseTable[static_cast<std::size_t>(k)];
  }
}

}  // namespace zeltar
