// Order #4 changes the depth at a cost in power; order #5 reports stocks, damage and position.
#include <cmath>

#include "game/game.h"

namespace zeltar {

Next Game::maneuvering() {
  GameState& g = state();
  if (g.damageOf(Device::BallastControls) < 0) {
    show(&Door::useWhite, "BALLAST CONTROLS ARE BEING REPAIRED.");
    return Next::OrdersPrompt;
  }
  if (g.crew <= 12) {
    show(&Door::useMagenta, "THERE ARE NOT ENOUGH CREW MEMBERS TO WORK THE COMTROLS.");
    return Next::OrdersPrompt;
  }

  const float d = textToNumber(askFor(&Door::useMagenta, "NEW DEPTH? "));
  if (d < 0 || d >= kCrushDepth) {
    show(&Door::useRed, "HULL CRUSHED BY PRESSURE!!");
    return Next::GameLost;
  }

  // The absolute value comes after the half is added, so rising costs one unit more than
  // diving by the same amount.
  const float loss = floorOf(std::fabs((g.depth - d) * 0.5F + 0.5F));
  g.power -= loss;
  show(&Door::useCyan, "MANEUVER COMPLETE, POWER LOSS =" + numberToText(loss));
  g.depth = d;
  return Next::ModerateDamage;
}

Next Game::statusReport() {
  const GameState& g = state();
  if (g.damageOf(Device::StatusReports) < 0) {
    show(&Door::useGreen, "NO REPORTS ARE ABLE TO GET THROUGH.");
    return Next::OrdersPrompt;
  }
  if (g.crew <= 3) {
    show(&Door::useMagenta, "NO ONE LEFT TO GIVE THE REPORT.");
    return Next::OrdersPrompt;
  }

  door().clearWithStatusBars();
  showEmpty();
  showEmpty();
  show(&Door::useGreen, "STATUS REPORT...");
  showEmpty();

  door().useRed();
  show("# OF ENEMY SHIPS LEFT......." + numberToText(g.shipsLeft));
  show("# OF POWER UNITS LEFT......." + numberToText(g.power));
  show("# OF TORPEDOS LEFT.........." + numberToText(g.torpedoes));
  show("# OF MISSILES LEFT.........." + numberToText(g.missiles));
  show("# OF CREWMEN LEFT..........." + numberToText(g.crew));
  show("LBS. OF FUEL LEFT..........." + numberToText(g.fuel));

  showEmpty();
  const std::string answer =
      askFor(&Door::useBlue, playerName() + ", DO YOU WANT A DAMAGE REPORT (N/[Y])? ");
  if (answer.empty() || answer[0] != 'N') {
    showEmpty();
    show(&Door::useCyan, "   ITEM        DAMAGE   (+ GOOD, 0 NUETRAL, - BAD)");
    show("   ----        ------");
    door().useMagenta();
    for (int device = 1; device <= kDeviceCount; ++device) {
      const auto i = static_cast<std::size_t>(device);
      show(std::string(DeviceNames[i]) + " = " + numberToText(g.damage[i]));
    }
    showEmpty();
    door().useBlue();
  }
  // Without the table this line keeps the colour the question left.
  show("YOU ARE AT LOCATION (" + numberToText(g.subRow) + "," + numberToText(g.subCol) + ").");
  return Next::OrdersPrompt;
}

}  // namespace zeltar
