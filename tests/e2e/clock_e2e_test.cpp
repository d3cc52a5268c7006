// The real binary under a wall clock that steps while the door waits: faketime moves the time of
// day, the monotonic clock runs on as it would through a daylight-saving change or an NTP step.
#include <sys/stat.h>

#include <fstream>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

class ClockE2eTest : public DoorE2eTest {
 protected:
  void SetUp() override {
    DoorE2eTest::SetUp();
    struct stat st {};
    if (stat(kFakeTime, &st) != 0) GTEST_SKIP() << "faketime is not installed";
    stepWallClock("+0");
  }
  void TearDown() override { std::remove(offsetFile().c_str()); }

  std::string offsetFile() const { return files.dir() + "/wall-clock"; }
  // The wall clock's offset from now, in faketime's words ("+40m", "-1h"); read at every look.
  void stepWallClock(const std::string& offset) { std::ofstream(offsetFile()) << offset << "\n"; }
  std::map<std::string, std::string> steppingClock() const {
    return {{"LD_PRELOAD", kFakeTime},
            {"FAKETIME_TIMESTAMP_FILE", offsetFile()},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }
};

TEST_F(ClockE2eTest, AStepOfTheWallClockEndsNoWaitAndMovesNoMinutes) {
  struct Case {
    const char* step;
  } cases[] = {{"+40m"}, {"-3h"}};
  for (const Case& c : cases) {
    stepWallClock("+0");
    line.received().clear();
    console.received().clear();
    writeFiles({});  // 30 minutes: 29 in the door
    DoorProcess door(console, {files.configPath()}, steppingClock());
    ASSERT_TRUE(line.waitFor("(Y/[N])? ")) << c.step;
    stepWallClock(c.step);
    // A waiting door looks at its clocks at least every five seconds.
    EXPECT_FALSE(line.waitFor("No input in 5 minutes!", 8s)) << c.step;
    line.write("N\r");
    ASSERT_TRUE(line.waitFor(kMore)) << c.step;
    EXPECT_TRUE(waitForRow(console, 24, " 28")) << c.step;
    EXPECT_EQ(screenRow(console.received(), 24).substr(75, 3), " 28") << c.step;
    line.write("\r");
    surrenderAndLeave(line);
    EXPECT_EQ(door.wait(10s, &line), 0) << c.step;
  }
}

}  // namespace
}  // namespace zeltar::e2e
