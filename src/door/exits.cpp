// The door's exits: each shows its screen, closes the line with DTR up and ends the program.
#include "door/door.h"

namespace zeltar {

void Door::carrierLost() {
  Console& con = p_.console;
  con.setScrollRegion(1, 25);
  con.clearScreen();
  for (int i = 0; i < 4; ++i) con.print("", true);
  con.setColor(12, 0);
  const float column = floorOf((51 - static_cast<float>(s_.bbsName.size())) * 0.5F);
  con.tab(column < 1 ? 1 : static_cast<int>(column));
  con.print("Carrier Dropped - Returning to " + s_.bbsName, true);
  closeAndExit(ExitStatus::CarrierLost);
}

void Door::closeAndExit(ExitStatus status) {
  p_.console.present();  // the sysop sees the last lines while the line drains
  // DTR is raised before the line is closed: once closed there is no register to write, and
  // the line is closed without dropping DTR, so the BBS keeps its caller.
  if (remote()) p_.line.keepDtrUp();
  try {
    p_.line.closeLine();
  } catch (const PlatformFailure& failure) {
    // The line is closed all the same; the session ends as a failure, with its own status.
    if (s_.failureReason.empty()) s_.failureReason = failure.what();
    p_.log.error(std::string("failure while closing the line: ") + failure.what());
    status = ExitStatus::Failure;
  }
  throw DoorExit{status};
}

void Door::goodbye(ExitStatus status) {
  p_.line.leaving();
  sayEmpty();
  const Piece closing[] = {
      {"Closing the ", &Door::useCyan},
      {s_.doorTitle, &Door::useGreen},
      {" DOOR . . .", &Door::useCyan},
      {" Purrr !", &Door::useMagenta},
  };
  sayPieces(closing);
  const Piece returning[] = {
      {"Returning to ", &Door::useYellow},
      {s_.bbsName, &Door::useRed},
      {".", &Door::useYellow},
      {"  Please wait while ", &Door::useGreen},
      {s_.conventions.plainHostNames ? "the BBS " : "Wildcat ", &Door::useYellow},
      {"reloads . . .", &Door::useGreen},
  };
  sayPieces(returning);
  sayEmpty();
  closeAndExit(status);
}

void Door::fatalErrorExit(ExitStatus status) {
  p_.line.leaving();
  useMagenta();
  say();
  sayLine("A fatal error has occurred that the error trapping could not handle!");
  sayLine("Notify Sysop if you think there is a program bug...");
  goodbye(status);
}

}  // namespace zeltar
