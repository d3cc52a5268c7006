// The sysop's hot keys: chat (F7), the caller's record (F2), a shell (Alt-D) and sending the
// caller back to the BBS (F10). They come from the local keyboard only; the caller's bytes
// never reach a trap.
#include "door/door.h"

namespace zeltar {

namespace {

// Both strings erase one character by stepping back, writing a blank over it and stepping back
// again. The local console is given \x1d for the step, while the caller's line is given \b.
constexpr char kLocalBackspace[] = "\x1d \x1d";
constexpr char kRemoteBackspace[] = "\b \b";

// The ids double as indexes into trapHandlers_, so a new id needs a slot there as well as a row in
// armSysopKeys.
enum TrapId { kAltD = 1, kAltShiftD, kAltCapsD, kF7, kF10, kF2 };

std::string blanks(float count) {
  // The count is rounded down and anything below 1 gives an empty string, because a negative float
  // must not reach the cast to size_t. For sysopReturn, a 10-character BBS name gives 13.5 and so
  // 13 blanks; a 40-character one gives -1.5, floored to -2, and so none.
  const float n = floorOf(count);
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

}  // namespace

void Door::armSysopKeys() {
  struct Arm {
    int id;
    TrapKey key;
    TrapHandler handler;
  };
  // Shift and Caps Lock are part of a trap's key, so Alt-D takes three entries that share one
  // handler.
  const Arm arms[] = {
      {kAltD, {kShiftAlt, kScanD}, &Door::dropToDos},
      {kAltShiftD, {kShiftAlt | kShiftEither, kScanD}, &Door::dropToDos},
      {kAltCapsD, {kShiftCapsLock | kShiftAlt, kScanD}, &Door::dropToDos},
      {kF7, {0, kScanF7}, &Door::chatMode},
      {kF10, {0, kScanF10}, &Door::sysopReturn},
      {kF2, {0, kScanF2}, &Door::showUserStatus},
  };
  for (const Arm& arm : arms) {
    p_.keyboard.defineTrap(arm.id, arm.key);
    p_.keyboard.setTrap(arm.id, true);
    trapHandlers_[arm.id] = arm.handler;
    // In local mode F7 keeps its definition and handler and is merely switched off again.
    if (arm.id == kF7 && s_.localMode) p_.keyboard.setTrap(kF7, false);
  }
}

void Door::chatMode() {
  Console& con = p_.console;
  // A caller who is shown the prompt again keeps the answer typed so far.
  const bool again = promptsAgain();
  const float secondsLeft = s_.endTime - secondsOfDay();
  const std::string waiting = s_.pendingText;
  s_.sameLine = false;
  s_.pendingText.clear();
  sayEmpty();
  sayEmpty();
  sayIn(&Door::useGreen, "[Chat Mode Activated]");
  con.setColor(15, 0);
  con.print("Sysop, press ", false);
  con.setColor(14, 0);
  con.print("ESC ", false);
  con.setColor(15, 0);
  con.print("to exit.", true);
  sayEmpty();
  con.setColor(11, 0);
  con.locate(std::nullopt, std::nullopt, true);
  checkCarrier();

  // Shows and echoes one character of the chat; true when it ends the chat.
  auto chatCharacter = [&](const std::string& c) {
    if (c == "\x1b") return true;
    if (c == "\b" || (c == "\x7f" && s_.conventions.eraseOnDel)) {
      con.print(kLocalBackspace, false);
      if (remote()) p_.line.send(kRemoteBackspace);
      return false;
    }
    con.print(c, false);
    if (remote()) p_.line.send(c == "\r" ? std::string_view("\r\n") : echoOf(c));
    return false;
  };
  // Each pass serves one byte from the caller and then one key from the sysop, so that a flood
  // from the line cannot shut the sysop's Esc out; the signals and the other hot keys are looked
  // at every pass.
  for (;;) {
    checkCarrier();
    bool served = false;
    if (remote() && !p_.line.noInputUntilWait()) {
      if (chatCharacter(p_.line.receive(1))) break;
      served = true;
    }
    const std::string key = p_.keyboard.pollKey();
    if (!key.empty()) {
      if (chatCharacter(key)) break;
      served = true;
    }
    if (!served) idleWait();
  }

  // Time spent chatting is not the caller's.
  s_.endTime = secondsOfDay() + secondsLeft;
  s_.idleDeadline = secondsOfDay() + 240;
  s_.pendingText.clear();
  sayEmpty();
  if (!again) s_.inputLine.clear();
  sayIn(&Door::useGreen, "[Chat Mode Deactivated]");
  sayEmpty();
  if (again) {
    promptAgain();
  } else {
    sayLine(waiting);
  }
}

void Door::sysopReturn() {
  p_.line.leaving();
  say();
  say();
  // A long BBS name gives no blanks rather than a failure.
  const std::string sysop = blanks((37 - static_cast<float>(s_.bbsName.size())) * 0.5F) + "Sysop ";
  const Piece pieces[] = {
      {sysop, &Door::useYellow},      {"has requested that you ", &Door::useRed},
      {"return ", &Door::useWhite},   {"to ", &Door::useRed},
      {s_.bbsName, &Door::useYellow}, {" . . .", &Door::useYellow},
  };
  sayPieces(pieces);
  sayEmpty();
  goodbye(ExitStatus::SysopReturn);
}

void Door::dropToDos() {
  Console& con = p_.console;
  say();
  say();
  sayIn(&Door::useYellow, s_.conventions.plainHostNames
                              ? "Sysop has dropped to the shell.  Please wait..."
                              : "Sysop has dropped to DOS.  Please wait...");
  con.clearScreen();
  con.locate(1, static_cast<int>(floorOf((54 - static_cast<float>(s_.doorTitle.size())) * 0.5F)));
  con.setColor(14, 1);
  con.print(" Type", false);
  con.setColor(15, 1);
  con.print(" EXIT ", false);
  con.setColor(14, 1);
  con.print("to return to " + s_.doorTitle + " ", true);
  p_.line.flush();  // the caller waits meanwhile: the notice must be there
  p_.shell.runInteractive();
  con.setColor(14, 0);
  con.clearScreen();
  clearWithStatusBars();
  checkCarrier();
  sayEmpty();
  sayIn(&Door::useYellow, s_.conventions.plainHostNames
                              ? "Sysop has returned from the shell, You may now resume..."
                              : "Sysop has returned from DOS, You may now resume...");
  sayLine(" ");
  promptAgain();
}

void Door::showUserStatus() {
  Console& con = p_.console;
  if (s_.bbsName == "DOS") {
    con.print("", true);
    con.setColor(14, 0);
    con.print("Sorry ", false);
    con.setColor(15, 0);
    con.print("--", false);
    con.setColor(9, 0);
    con.print(" This function is only available from remote mode.", true);
    con.setColor(12, 0);
    con.print("Press ", false);
    con.setColor(6, 0);
    con.print("any", false);
    con.setColor(12, 0);
    con.print(" key to return to the Door Program.", true);
    con.setColor(11, 0);
    con.print("", true);
    waitForLocalKey();
    return;
  }
  if (remote()) {
    sendNotice(" ");
    sendNotice(" ");
    sendNotice("Please wait while the sysop preforms online viewing.");
    sendNotice(" ");
  }
  con.clearScreen();
  con.locate(1, 1, true);
  con.print("", true);
  con.setColor(11, 0);
  con.print("Displaying user status for ", false);
  con.setColor(12, 0);
  con.print(s_.userName, true);
  con.print("", true);
  const RecordPage& page = s_.caller.page;
  const std::pair<const char*, const std::string*> entries[] = {
      {"   Security Level      : ", &page.securityLevel},
      {"   Location            : ", &page.location},
      {"   Time Door Entered   : ", &page.timeDoorEntered},
      {"   Users Password      : ", nullptr},  // never shown
      {"   Date of Birth       : ", &page.dateOfBirth},
      {"   Phone Number        : ", &page.phoneNumber},
      {"   Total Uploads       : ", &page.totalUploads},
      {"   Total Downloads     : ", &page.totalDownloads},
      {"   Total Times On      : ", &page.totalTimesOn},
      {"   Last called on      : ", &page.lastCalledOn},
  };
  for (const auto& [label, value] : entries) {
    con.setColor(11, 0);
    con.print(label, false);
    con.setColor(14, 0);
    con.print(value == nullptr ? std::string("******") : *value, true);
  }
  con.setColor(11, 0);
  con.print("", true);
  con.setColor(12, 0);
  con.print("[Press any Key]", false);
  waitForLocalKey();
  con.clearScreen();
  if (remote()) {
    sendNotice("\aSysop is finished.  The " + s_.doorTitle + " will now resume.");
  }
  con.print(s_.doorTitle + " has sucessfully resumed.", true);
  promptAgain();
}

}  // namespace zeltar
