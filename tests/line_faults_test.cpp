// The caller hanging up where the door is not reading the line: in the call for help's pause.
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class LineFaultsTest : public GameTest {};

TEST_F(LineFaultsTest, HangUpDuringTheCallForHelpsPauseEndsThroughTheCarrierExitAfterIt) {
  placeShip(10, 11);
  // A ship next door at full strength: critical whatever the band draws; code from position 1.
  fp.random.script({0.99F, 0.3F, 0, 0, 0, 0, 0});
  std::int64_t pausedMs = 0;
  fp.clock.onSleep = [&] {
    fp.line.hasCarrier = false;
    pausedMs = fp.clock.ms;
  };
  const std::int64_t before = fp.clock.ms;
  EXPECT_EQ(expectExit([&] { game.depthChargeAttack(); }), ExitStatus::CarrierLost);
  // The pause ran its 90 ticks; nothing after it reached the caller.
  EXPECT_NEAR(static_cast<double>(pausedMs - before), 90 / 18.2065 * 1000, 2);
  const std::string sent = takeSent();
  EXPECT_NE(sent.find("HERE IS THE CODE: "), std::string::npos);
  EXPECT_EQ(sent.find("ENTER CODE? "), std::string::npos);
  EXPECT_FALSE(fp.line.open);
}

}  // namespace
}  // namespace zeltar::testing
