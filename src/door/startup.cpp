// Start-up: the command argument, the configuration and drop files, the line, the clock.
#include "door/door.h"

namespace zeltar {

namespace {

std::string speedTextFor(const std::string& code) {
  if (code == "0") return "2400";
  if (code == "1") return "300";
  if (code == "2") return "1200";
  if (code == "3") return "9600";
  return "";
}

}  // namespace

Door::Door(DoorSession& session, Platform& platform) : s_(session), p_(platform) {}

void Door::startUp(const DoorOptions& options) {
  s_.options = options;
  s_.commandArgument = options.commandArgument;
  p_.console.setColor(14, 0);
  s_.localMode = false;

  if (s_.commandArgument == "LOCAL") {
    s_.localMode = true;
    s_.userName = "Sysop";
    s_.firstName = "Sysop";
    s_.connectionLabel = "Local";
    s_.dropLines[5] = "999";
    s_.bbsName = "DOS";
    p_.line.openLine(LineChoice{});
  } else {
    // While the two files are read, any failure shows the configuration-error screen.
    try {
      const std::vector<std::string> config = p_.files.readLines(s_.commandArgument, 5);
      if (config.size() < 5) configErrorExit();
      s_.bbsName = config[0];
      s_.sysopFirstName = config[1];
      s_.sysopLastName = config[2];
      s_.dropFilePath = config[3];
      s_.lockedSpeed = config[4];
      const std::vector<std::string> drop = p_.files.readLines(s_.dropFilePath, kDropLineCount);
      for (std::size_t i = 0; i < drop.size(); ++i) s_.dropLines[i + 1] = drop[i];
    } catch (const PlatformFailure&) {
      configErrorExit();
    }

    s_.userName = s_.dropLine(1);
    const std::size_t blank = s_.userName.find(' ');
    s_.firstName = blank == std::string::npos ? s_.userName : s_.userName.substr(0, blank);

    if (s_.dropLine(28) == "LOCAL") {
      s_.localMode = true;
      s_.connectionLabel = "Local";
      p_.line.openLine(LineChoice{});
    } else {
      setUpLine();
    }
  }

  armSysopKeys();
  startTimeLimit();
  s_.doorTitle = "ZELTAR";
  s_.doorVersion = "v1.13";

  clearWithStatusBars();
  askAnsiColor();
  showTitleScreen();

  s_.playerName = s_.firstName;
  sayEmpty();
  sayEmpty();

  const std::string tod = p_.clock.now().timeOfDay;
  const float minutes = textToNumber(tod.size() >= 5 ? tod.substr(3, 2) : "");
  const float seconds = textToNumber(tod.size() >= 8 ? tod.substr(6, 2) : "");
  p_.random.seed(minutes * seconds);
}

void Door::setUpLine() {
  s_.comPort = s_.dropLine(29);
  if (s_.comPort == "COM1") {
    s_.modemControlPort = 1020;
    s_.modemStatusPort = 1022;
  } else {
    s_.modemControlPort = 764;
    s_.modemStatusPort = 766;
  }
  s_.speedText = speedTextFor(s_.dropLine(2));
  if (s_.lockedSpeed == "NONE") s_.lockedSpeed = s_.speedText;
  if (s_.dropLine(6) == "COLOR") ansiColorOn();
  if (s_.dropLine(6) == "MONO") ansiColorOff();
  const std::string& dataBits = s_.dropLine(27);
  s_.lineParameters =
      textToNumber(dataBits.substr(0, 1)) == 7 ? ",E,7,1,CS,DS,CD" : ",N,8,1,CS,DS,CD";
  s_.connectionLabel = s_.speedText;
  p_.line.openLine(chooseLine());
}

LineChoice Door::chooseLine() {
  LineChoice choice;
  const DoorOptions& o = s_.options;
  choice.telnet = o.telnet;
  choice.utf8 = o.utf8;
  if (!o.line) {
    choice.kind = LineChoice::Kind::Serial;
    choice.description = s_.comPort + ":" + s_.lockedSpeed + s_.lineParameters;
    choice.serial = parseLineDescription(choice.description);
    return choice;
  }
  choice.kind = *o.line;
  switch (choice.kind) {
    case LineChoice::Kind::Socket:
      choice.socketFd = o.socketFd;
      choice.description = "socket descriptor " + std::to_string(o.socketFd);
      break;
    case LineChoice::Kind::Connect:
      choice.target = parseConnectTarget(o.connectTo);
      choice.description = o.connectTo;
      break;
    default:
      choice.description = "standard input and output";
      break;
  }
  return choice;
}

void Door::configErrorExit() {
  static const char* const kLines[] = {
      "The correct format is:",
      " ",
      "Your BBS name",
      "Your FIRST name",
      "Your LAST name",
      "Where to find CALLINFO.BBS",
      "NONE or 19200",
      " ",
      "Use a text editor like edlin to make your CFG file",
      "or an editor that inserts no control characters that would",
      "cause your door to crash.",
      "More doors from the ZELTAR crew: ask your favourite board's sysop.",
      "Thank you for running ZELTAR on your board!",
  };
  Console& con = p_.console;
  con.print(s_.commandArgument + " file is missing or bad or could not find CALLINFO.BBS!", true);
  for (const char* line : kLines) con.print(line, true);
  throw DoorExit{ExitStatus::BadConfiguration};
}

ExitStatus runDoor(DoorSession& session, Platform& platform, const DoorOptions& options,
                   const std::function<void(Door&)>& game) {
  Door door(session, platform);
  try {
    try {
      door.startUp(options);
      if (game) game(door);
      door.goodbye(ExitStatus::Normal);
    } catch (const std::exception& failure) {
      // Any failure, the platform's or the program's own (memory, a bad conversion), ends
      // through the failure exit with the terminal put back.
      session.failureReason = failure.what();
      door.fatalErrorExit();
    }
  } catch (const DoorExit& exit) {
    return exit.status;
  } catch (const std::exception&) {
    // A failure inside the failure exit itself: there is no second handler, so just leave
    // cleanly with the line closed and DTR up.
    try {
      door.closeAndExit(ExitStatus::Failure);
    } catch (const DoorExit& exit) {
      return exit.status;
    } catch (const std::exception&) {
    }
    return ExitStatus::Failure;
  }
  return ExitStatus::Normal;
}

}  // namespace zeltar
