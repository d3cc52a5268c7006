// Start-up: the command line, the configuration and drop files, the line, the clock.
#include <algorithm>

#include "door/door.h"
#include "door/door_title.h"
#include "door/drop_files.h"
#include "door/line_choice.h"
#include "door/log_lines.h"

namespace zeltar {

Door::Door(DoorSession& session, Platform& platform) : s_(session), p_(platform) {}

void Door::startUp(const DoorOptions& options) {
  s_.options = options;
  s_.commandArgument = options.commandArgument;
  // Set before anything can fail: the exits name the door.
  s_.doorTitle = kDoorTitle;
  s_.doorVersion = kDoorVersion;
  secondsOfDay();  // the session's time counts from here
  p_.console.setColor(14, 0);
  s_.localMode = false;

  // Known before anything is read, so that a start that fails names its node too.
  s_.node = options.node;
  if (s_.node) p_.log.setNode(std::to_string(*s_.node));

  const bool localArgument = s_.commandArgument == "LOCAL";
  const bool noFiles =
      !options.dropFile && !options.config && (localArgument || s_.commandArgument.empty());
  if ((localArgument || options.local) && noFiles) {
    s_.caller = localCaller();
    s_.localMode = true;
    s_.userName = s_.caller.userName;
    s_.firstName = s_.caller.userName;
    s_.connectionLabel = "Local";
    s_.bbsName = options.bbsName.value_or(s_.caller.bbsName);
    openCallerLine(LineChoice{});
  } else {
    readFiles();
    s_.userName = s_.caller.userName;
    s_.firstName = firstNameOf(s_.userName);
    const NodeChoice node = chooseNode(options.node, s_.caller.node);
    s_.node = node.node;
    if (s_.node) p_.log.setNode(std::to_string(*s_.node));
    if (!node.warning.empty()) p_.log.warning(node.warning);

    if (localArgument || localSession(options, s_.caller)) {
      s_.localMode = true;
      s_.connectionLabel = "Local";
      openCallerLine(LineChoice{});
    } else {
      setUpLine();
    }
  }

  armSysopKeys();
  startTimeLimit();

  clearWithStatusBars();
  askAnsiColor();
  showTitleScreen();

  s_.playerName = s_.firstName;
  sayEmpty();
  sayEmpty();

  const std::string tod = p_.clock.now().timeOfDay;
  const float minutes = textToNumber(tod.size() >= 5 ? tod.substr(3, 2) : "");
  const float seconds = textToNumber(tod.size() >= 8 ? tod.substr(6, 2) : "");
  float seed = minutes * seconds;
  if (s_.conventions.seedWithNode) {
    // Nodes of one board start in the same second: minutes * seconds lies in 0..3481, so
    // seed = minutes * seconds + 3482 * node differs for every two nodes in any one second.
    seed += 3482.0F * static_cast<float>(s_.node.value_or(1));
  }
  p_.random.seed(seed);
}

void Door::readFiles() {
  const DoorOptions& o = s_.options;
  // With -D the configuration is optional, and the word LOCAL names none.
  std::optional<std::string> configPath = o.config;
  if (!configPath &&
      !(o.dropFile && (s_.commandArgument.empty() || s_.commandArgument == "LOCAL"))) {
    configPath = s_.commandArgument;
  }
  // What the error screen names: the configuration, or the drop file that -D gave.
  std::string subject = configPath.value_or("");
  s_.configPath = subject;
  // While the files are read, any failure shows the configuration-error screen; one of the drop
  // file -D gave has its own.
  bool dropFromSwitch = false;
  try {
    s_.lockedSpeed = "NONE";
    if (configPath) {
      const std::vector<std::string> config = p_.files.readLines(*configPath, 5);
      if (config.size() < 5) unreadable(subject, *configPath + " has fewer than five lines");
      s_.bbsName = config[0];
      s_.sysopFirstName = config[1];
      s_.sysopLastName = config[2];
      s_.dropFilePath = config[3];
      s_.lockedSpeed = config[4];
    }
    DropFormat format = DropFormat::CallInfo;
    if (o.dropFile) {
      dropFromSwitch = true;
      s_.dropFilePath = dropFileIn(*o.dropFile);
      format = formatFromFileName(s_.dropFilePath);
      if (format == DropFormat::Unknown) {
        dropFileUnreadable(s_.dropFilePath + " is not named as a drop file");
      }
      if (o.node && !dorInfoForNode(s_.dropFilePath, *o.node)) {
        dropFileUnreadable(s_.dropFilePath + " is another node's drop file: this door is node " +
                           std::to_string(*o.node));
      }
    } else if (const DropFormat named = formatFromFileName(s_.dropFilePath);
               named != DropFormat::Unknown) {
      format = named;  // any other name is read as CALLINFO.BBS, as it always was
    }
    std::vector<std::string> lines;
    try {
      lines = p_.files.readLines(s_.dropFilePath, dropLineCount(format));
    } catch (const PlatformFailure& failure) {
      throw PlatformFailure(failure.what() + caseHint(s_.dropFilePath));
    }
    // A host that wrote nothing has told the door nothing: not even where the caller is.
    if (std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
          return line.find_first_not_of(" \t\r\x1a") == std::string::npos;
        })) {
      throw PlatformFailure(s_.dropFilePath + " is empty");
    }
    s_.caller = parseDropFile(format, lines);
  } catch (const PlatformFailure& failure) {
    if (dropFromSwitch) dropFileUnreadable(failure.what());
    unreadable(subject, failure.what());
  }
  if (o.bbsName) {
    s_.bbsName = *o.bbsName;
  } else if (!configPath) {
    s_.bbsName = s_.caller.bbsName;
  }
}

std::string Door::caseHint(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::optional<std::vector<std::string>> names = p_.files.listDirectory(dir);
  if (!names) return "";
  for (const std::string& there : *names) {
    if (there != name && upperCase(there) == upperCase(name)) {
      return " (there is " + there + ", a name that differs only in letter case)";
    }
  }
  return "";
}

void Door::unreadable(const std::string& subject, const std::string& why) {
  p_.log.error("bad configuration: " + why);
  // For a host's log, or a sysop who started the door without a terminal to show the screen on.
  s_.failureReason = why;
  configErrorExit(subject);
}

void Door::dropFileUnreadable(const std::string& why) {
  p_.log.error("bad configuration: " + why);
  s_.failureReason = why;
  // The configuration's five lines have nothing to do with a drop file a host names.
  Console& con = p_.console;
  con.print(why, true);
  con.print("The drop file is the one the BBS names with -D: DOOR32.SYS, DOOR.SYS,", true);
  con.print("DORINFOx.DEF, CHAIN.TXT or CALLINFO.BBS (in any letter case), or its directory.",
            true);
  throw DoorExit{ExitStatus::BadConfiguration};
}

std::string Door::dropFileIn(const std::string& path) {
  const std::optional<std::vector<std::string>> names = p_.files.listDirectory(path);
  if (!names) return path;
  const std::optional<int> node = s_.options.node;
  const std::optional<std::string> chosen = chooseDropFile(*names, node);
  const std::string dir = path.ends_with('/') ? path : path + "/";
  if (!chosen) {
    // Another node's DORINFOx.DEF alone: say whose it is rather than that there is none.
    for (const std::string& name : *names) {
      if (node && !dorInfoForNode(name, *node)) {
        dropFileUnreadable(dir + name + " is another node's drop file: this door is node " +
                           std::to_string(*node));
      }
    }
    dropFileUnreadable("no drop file in " + path);
  }
  return dir + *chosen;
}

void Door::setUpLine() {
  s_.speedText = s_.caller.line.speedText;
  const std::string configuredSpeed = s_.lockedSpeed;
  if (s_.lockedSpeed == "NONE") s_.lockedSpeed = s_.speedText;
  if (s_.caller.ansiColor == true) ansiColorOn();
  if (s_.caller.ansiColor == false) ansiColorOff();
  s_.lineParameters = lineParameters(s_.caller);
  s_.connectionLabel = s_.speedText;
  lineKind_ = s_.options.line;
  LineChoice choice;
  try {
    choice = chooseLine(s_.options, s_.caller, configuredSpeed,
                        [this](int fd) { return p_.line.inheritedSocket(fd); });
  } catch (const PlatformFailure& bad) {
    throw ConfigurationFailure(lineMistake(bad));
  }
  openCallerLine(choice);
}

std::string Door::lineMistake(const PlatformFailure& bad) const {
  if (const auto* serial = dynamic_cast<const SerialLineMistake*>(&bad)) {
    if (serial->cause() == SerialLineMistake::Cause::NoPort) {
      return noSerialPortText(s_.caller, s_.dropFilePath);
    }
    // NONE gives the caller's speed, always one a line runs at: the configuration gave this one.
    return "line 5 of " + s_.configPath + ": \"" + s_.lockedSpeed +
           "\" is no speed a serial line runs at";
  }
  if (s_.options.line == LineChoice::Kind::Connect) return "--connect: " + std::string(bad.what());
  return bad.what();
}

void Door::openCallerLine(const LineChoice& choice) {
  lineKind_ = choice.kind;
  s_.conventions = conventionsFor(choice);
  try {
    p_.line.openLine(choice);
  } catch (const PlatformFailure& failure) {
    // A signal to leave cuts an opening short (a connection being made): it wins.
    if (p_.signals.terminateRequested()) closeAndExit(ExitStatus::Terminated);
    if (dynamic_cast<const CallerGone*>(&failure) == nullptr) throw;
    p_.log.warning(std::string("the caller was gone before the line opened: ") + failure.what());
    carrierLost();
  }
  s_.lineKind = choice.kind;
  SessionStartFacts facts;
  facts.user = cp437ForLog(s_.userName);
  facts.lineKind = lineKindName(choice.kind);
  switch (choice.kind) {
    case LineChoice::Kind::Serial:
      facts.lineWhere = choice.serial.device;
      if (choice.serial.speed > 0) facts.lineWhere += " at " + std::to_string(choice.serial.speed);
      break;
    case LineChoice::Kind::Socket:
      facts.lineWhere = "descriptor " + std::to_string(choice.socketFd);
      break;
    case LineChoice::Kind::Connect:
      facts.lineWhere = choice.description;
      break;
    default:
      break;
  }
  if (choice.telnet) facts.lineWhere += facts.lineWhere.empty() ? "telnet" : ", telnet";
  if (choice.utf8) facts.lineWhere += facts.lineWhere.empty() ? "utf8" : ", utf8";
  facts.dropFile = s_.dropFilePath;
  if (!s_.dropFilePath.empty()) facts.dropFormat = dropFormatName(s_.caller.format);
  p_.log.info(sessionStartText(facts));
  lineUp_ = true;
}

bool Door::onTodaysLine() const {
  return lineKind_ == LineChoice::Kind::Stdio || lineKind_ == LineChoice::Kind::Socket ||
         lineKind_ == LineChoice::Kind::Connect;
}

void Door::setUpFailed(ExitStatus status) {
  // A host of today shows the caller the door's first bytes: the reason is for the sysop, and
  // the caller learns only that someone knows.
  p_.console.print(s_.failureReason, true);
  if (p_.line.isOpen()) p_.line.send("The door could not start. The sysop has been told.\r\n");
  closeAndExit(status);
}

// Prints straight to the console because no line is open yet, and throws DoorExit itself because
// there is none to close.
void Door::configErrorExit(const std::string& subject) {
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
  con.print(subject + " file is missing or bad or could not find CALLINFO.BBS!", true);
  for (const char* line : kLines) con.print(line, true);
  throw DoorExit{ExitStatus::BadConfiguration};
}

void Door::logSessionEnd(ExitStatus status) {
  const float now = secondsOfDay();
  p_.log.info(sessionEndText(status, minutesUsed(static_cast<float>(startSeconds_), now)));
}

namespace {

ExitStatus runSession(Door& door, DoorSession& session, Platform& platform,
                      const DoorOptions& options, const std::function<void(Door&)>& game) {
  try {
    try {
      door.startUp(options);
      if (game) game(door);
      door.goodbye(ExitStatus::Normal);
    } catch (const ConfigurationFailure& mistake) {
      session.failureReason = mistake.what();
      platform.log.error("bad configuration: " + session.failureReason);
      if (door.settingUpTodaysLine()) door.setUpFailed(ExitStatus::BadConfiguration);
      door.fatalErrorExit(ExitStatus::BadConfiguration);
    } catch (const std::exception& failure) {
      // Any failure, the platform's or the program's own (memory, a bad conversion), ends
      // through the failure exit with the terminal put back.
      session.failureReason = failure.what();
      platform.log.error("failure: " + session.failureReason);
      if (door.settingUpTodaysLine()) door.setUpFailed(ExitStatus::Failure);
      door.fatalErrorExit();
    }
  } catch (const DoorExit& exit) {
    return exit.status;
  } catch (const std::exception& failure) {
    // A failure inside the failure exit itself: there is no second handler, so just leave
    // cleanly with the line closed and DTR up.
    platform.log.error(std::string("failure while leaving: ") + failure.what());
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

}  // namespace

// The end is logged here, after runSession has turned every expected way out into a status, so
// normal and failed sessions both get their end line.
ExitStatus runDoor(DoorSession& session, Platform& platform, const DoorOptions& options,
                   const std::function<void(Door&)>& game) {
  Door door(session, platform);
  const ExitStatus status = runSession(door, session, platform, options, game);
  door.logSessionEnd(status);
  return status;
}

}  // namespace zeltar
