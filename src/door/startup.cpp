// Start-up: the command line, the configuration and drop files, the line, the clock.
#include "door/door.h"
#include "door/drop_files.h"
#include "door/line_choice.h"

namespace zeltar {

Door::Door(DoorSession& session, Platform& platform) : s_(session), p_(platform) {}

void Door::startUp(const DoorOptions& options) {
  s_.options = options;
  s_.commandArgument = options.commandArgument;
  p_.console.setColor(14, 0);
  s_.localMode = false;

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
    s_.node = options.node;
    p_.line.openLine(LineChoice{});
  } else {
    readFiles();
    s_.userName = s_.caller.userName;
    s_.firstName = firstNameOf(s_.userName);
    s_.node = options.node ? options.node : s_.caller.node;

    if (localArgument || localSession(options, s_.caller)) {
      s_.localMode = true;
      s_.connectionLabel = "Local";
      p_.line.openLine(LineChoice{});
    } else {
      setUpLine();
    }
  }

  armSysopKeys();
  startTimeLimit();
  s_.doorTitle = kDoorTitle;
  s_.doorVersion = kDoorVersion;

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
  // While the files are read, any failure shows the configuration-error screen.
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
      subject = *o.dropFile;
      s_.dropFilePath = dropFileIn(*o.dropFile);
      subject = s_.dropFilePath;
      format = formatFromFileName(s_.dropFilePath);
      if (format == DropFormat::Unknown) {
        unreadable(subject, s_.dropFilePath + " is not named as a drop file");
      }
    } else if (const DropFormat named = formatFromFileName(s_.dropFilePath);
               named != DropFormat::Unknown) {
      format = named;  // any other name is read as CALLINFO.BBS, as it always was
    }
    s_.caller = parseDropFile(format, p_.files.readLines(s_.dropFilePath, dropLineCount(format)));
  } catch (const PlatformFailure& failure) {
    unreadable(subject, failure.what());
  }
  if (o.bbsName) {
    s_.bbsName = *o.bbsName;
  } else if (!configPath) {
    s_.bbsName = s_.caller.bbsName;
  }
}

void Door::unreadable(const std::string& subject, const std::string& why) {
  // For a host's log: with -D the door is often started with no terminal to show the screen on.
  // The configuration's path keeps to the screen alone, as it always did.
  if (s_.options.dropFile) s_.failureReason = why;
  configErrorExit(subject);
}

std::string Door::dropFileIn(const std::string& path) {
  const std::optional<std::vector<std::string>> names = p_.files.listDirectory(path);
  if (!names) return path;
  const std::optional<std::string> chosen = chooseDropFile(*names, s_.options.node);
  if (!chosen) unreadable(path, "no drop file in " + path);
  return path.ends_with('/') ? path + *chosen : path + "/" + *chosen;
}

void Door::setUpLine() {
  s_.comPort = portName(s_.caller.line.port);
  if (s_.comPort == "COM1") {
    s_.modemControlPort = 1020;
    s_.modemStatusPort = 1022;
  } else {
    s_.modemControlPort = 764;
    s_.modemStatusPort = 766;
  }
  s_.speedText = s_.caller.line.speedText;
  if (s_.lockedSpeed == "NONE") s_.lockedSpeed = s_.speedText;
  if (s_.caller.ansiColor == true) ansiColorOn();
  if (s_.caller.ansiColor == false) ansiColorOff();
  s_.lineParameters = lineParameters(s_.caller);
  s_.connectionLabel = s_.speedText;
  p_.line.openLine(chooseLine(s_.options, s_.caller,
                              s_.comPort + ":" + s_.lockedSpeed + s_.lineParameters,
                              [this](int fd) { return p_.line.inheritedSocket(fd); }));
}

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
