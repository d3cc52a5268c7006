/*
 * Drives the door's start-up against in-memory fakes and checks what it leaves in the session, on
 * the line, on the local screen and in the log. A test usually stores a configuration and a drop
 * file in the fake file system, queues key presses, then runs the door. Tests of start-up alone
 * call startUp, which reports an early end by throwing DoorExit; tests that go on to the end call
 * runDoor, which returns the exit status. Parameterised fixtures run one check over a table of
 * cases, while some tests loop over a local table with new fakes per case.
 */
#include <ostream>

#include "platform/line/modem_registers.h"
#include "support/door_fixture.h"
#include "support/host_drop_files.h"

namespace zeltar::testing {
namespace {

// Adds file set-up and a start-up call to the fakes of DoorTest. install must come before start,
// because startUp reads both files from fp.files.
class StartupTest : public DoorTest {
 protected:
  // A configuration at /door/zeltar.cfg pointing at /bbs/CALLINFO.BBS.
  void install(const std::map<int, std::string>& drop, const std::string& speed = "NONE",
               const std::string& bbs = "TEST BBS") {
    // The drop file's path is the fourth line of the configuration and the locked speed the fifth;
    // "NONE" there leaves the speed to the drop file.
    fp.files.files["/door/zeltar.cfg"] = configFile(bbs, "/bbs/CALLINFO.BBS", speed);
    fp.files.files["/bbs/CALLINFO.BBS"] = dropFile(drop);
  }
  // The least a remote caller needs: name, speed code 0 (2400), 30 minutes and the port. Entries
  // in extra replace these or add lines, so {5, "45"} changes the minutes and keeps the rest.
  std::map<int, std::string> caller(std::map<int, std::string> extra = {}) {
    std::map<int, std::string> lines = {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {29, "COM2"}};
    for (auto& [k, v] : extra) lines[k] = v;
    return lines;
  }
  // Turns the DoorExit that startUp throws into its status. Other exceptions pass through, which
  // the line tests rely on to see a PlatformFailure.
  ExitStatus start(const std::string& arg = "/door/zeltar.cfg") {
    fp.keys.type("\r\r");  // the colour question and the "- More -" pause
    try {
      door.startUp(arg);
    } catch (const DoorExit& e) {
      return e.status;
    }
    return ExitStatus::Normal;  // start-up ran to its end
  }
};

// LOCAL in place of a configuration path starts a sysop session with built-in names and no files.
TEST_F(StartupTest, LocalArgumentReadsNoFile) {
  fp.clock.set(12, 10, 5);
  EXPECT_EQ(start("LOCAL"), ExitStatus::Normal);
  // FakeFiles notes a path before looking it up, so an empty list shows that no read was even
  // tried.
  EXPECT_TRUE(fp.files.opened.empty());
  EXPECT_TRUE(s.localMode);
  EXPECT_EQ(s.userName, "Sysop");
  EXPECT_EQ(s.firstName, "Sysop");
  EXPECT_EQ(s.playerName, "Sysop");
  EXPECT_EQ(s.connectionLabel, "Local");
  EXPECT_EQ(s.bbsName, "DOS");
  EXPECT_EQ(door.minutesLeft(), 998);
  EXPECT_EQ(fp.line.opens, 0);
  EXPECT_EQ(s.doorTitle, "ZELTAR");
  EXPECT_EQ(s.doorVersion, "v1.13");
  // Minute 10 times second 5 gives 50. Comparing the whole vector also checks that the generator
  // is seeded exactly once.
  EXPECT_EQ(fp.random.seeds, std::vector<float>{50});
}

TEST_F(StartupTest, DropLine28LocalOpensNoLineAndLeavesColourAlone) {
  install(caller({{28, "LOCAL"}, {6, "COLOR"}, {5, "45"}}), "NONE", "MY BOARD");
  EXPECT_EQ(start(), ExitStatus::Normal);
  EXPECT_TRUE(s.localMode);
  EXPECT_EQ(s.bbsName, "MY BOARD");
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.connectionLabel, "Local");
  // The time left starts one below the minutes granted: 45 gives 44.
  EXPECT_EQ(door.minutesLeft(), 44);
  EXPECT_EQ(fp.line.opens, 0);
  EXPECT_TRUE(s.colorEscapes.green.empty());
  EXPECT_TRUE(s.speedText.empty());
}

// An empty description names a port no line can be opened on: start-up fails there.
struct LineCase {
  std::string code, locked, line27, port, description, label;
  std::uint16_t control, status;
  // Device, speed, parity, data bits and stop bits, compared as a whole with what the line was
  // asked to open.
  LineSettings settings;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case, so it
// has to stay in the namespace of LineCase.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "code " << c.code << ", " << c.port << " at " << c.locked;
}

// WithParamInterface adds the parameter to the existing fixture; GoogleTest builds a new fixture
// for each case, so no door or fake is shared between them.
class StartupLineTest : public StartupTest, public ::testing::WithParamInterface<LineCase> {};

// The label and the registers are checked after both branches, because they must be right even
// when start-up fails for want of a port.
TEST_P(StartupLineTest, LineDescriptionAndLabelFromSpeedCodeAndLockedSpeed) {
  const LineCase& c = GetParam();
  install({{1, "A B"}, {2, c.code}, {5, "30"}, {27, c.line27}, {29, c.port}}, c.locked);
  if (c.description.empty()) {
    // start lets PlatformFailure through, and opens staying 0 shows that the failure came before
    // the line was touched.
    EXPECT_THROW(start(), PlatformFailure);
    EXPECT_EQ(fp.line.opens, 0);
  } else {
    EXPECT_EQ(start(), ExitStatus::Normal);
    // Stops the test here if no line was opened, since the checks below dereference choice.
    ASSERT_TRUE(fp.line.choice);
    EXPECT_EQ(fp.line.choice->kind, LineChoice::Kind::Serial);
    EXPECT_EQ(fp.line.choice->description, c.description);
    EXPECT_EQ(fp.line.choice->serial, c.settings);
  }
  EXPECT_EQ(s.connectionLabel, c.label);
  // The registers of the port the session is on.
  const ModemRegisterPorts ports =
      modemRegisterPorts(s.caller.line.serial ? s.caller.line.serial->number : 0);
  // Number 0 stands in when the session has no serial port. The table expects 764 and 766 for it,
  // the same pair as for COM2 and for a device given by path; only COM1 has 1020 and 1022.
  EXPECT_EQ(ports.control, c.control);
  EXPECT_EQ(ports.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StartupLineTest,
    ::testing::Values(LineCase{"2",
                               "NONE",
                               "",
                               "COM2",
                               "COM2:1200,N,8,1,CS,DS,CD",
                               "1200",
                               764,
                               766,
                               {"/dev/ttyS1", 1200, 'N', 8, 1}},
                      LineCase{"0",
                               "19200",
                               "8",
                               "COM1",
                               "COM1:19200,N,8,1,CS,DS,CD",
                               "2400",
                               1020,
                               1022,
                               {"/dev/ttyS0", 19200, 'N', 8, 1}},
                      // Lower-case com1 names the same port as COM1 (it used to name none).
                      LineCase{"1",
                               "NONE",
                               "7",
                               "com1",
                               "COM1:300,E,7,1,CS,DS,CD",
                               "300",
                               1020,
                               1022,
                               {"/dev/ttyS0", 300, 'E', 7, 1}},
                      LineCase{"0",
                               "NONE",
                               "8",
                               "Com2",
                               "COM2:2400,N,8,1,CS,DS,CD",
                               "2400",
                               764,
                               766,
                               {"/dev/ttyS1", 2400, 'N', 8, 1}},
                      LineCase{"3", "NONE", "78", "", "", "9600", 764, 766, {}},
                      LineCase{"3",
                               "NONE",
                               "78",
                               "COM2",
                               "COM2:9600,E,7,1,CS,DS,CD",
                               "9600",
                               764,
                               766,
                               {"/dev/ttyS1", 9600, 'E', 7, 1}},
                      LineCase{"6",
                               "NONE",
                               "x",
                               "/dev/ttyUSB0",
                               "/dev/ttyUSB0:,N,8,1,CS,DS,CD",
                               "",
                               764,
                               766,
                               {"/dev/ttyUSB0", 0, 'N', 8, 1}}));

struct ColourCase {
  std::string line6;
  bool onBefore, onAfter;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << '"' << c.line6 << "\" with colour " << (c.onBefore ? "on" : "off");
}

class StartupColourTest : public StartupTest, public ::testing::WithParamInterface<ColourCase> {};

// Only "COLOR" and "MONO" exactly change the colour state; anything else leaves it as it was.
TEST_P(StartupColourTest, DropLine6ChoosesTheColourStateExactly) {
  // Colour is switched on before start-up, so a case with onBefore true tells "left as it was"
  // apart from "switched off".
  const ColourCase& c = GetParam();
  if (c.onBefore) door.ansiColorOn();
  install(caller({{6, c.line6}}));
  EXPECT_EQ(start(), ExitStatus::Normal);
  // The escapes are empty while colour is off, so a non-empty red means that it is on.
  EXPECT_EQ(!s.colorEscapes.red.empty(), c.onAfter);
}

// The lower-case rows pin that the match is case-sensitive: "mono" leaves colour on where "MONO"
// switches it off.
INSTANTIATE_TEST_SUITE_P(
    Line6, StartupColourTest,
    ::testing::Values(ColourCase{"COLOR", false, true}, ColourCase{"MONO", true, false},
                      ColourCase{"MONO", false, false}, ColourCase{"color", false, false},
                      ColourCase{"mono", true, true}, ColourCase{"ANSI", true, true},
                      ColourCase{"", false, false}));

struct NameCase {
  std::string user, first;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.user << '"';
}

class StartupNameTest : public StartupTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StartupNameTest, FirstNameIsTheFirstWord) {
  const NameCase& c = GetParam();
  install({{1, c.user}, {5, "30"}, {29, "COM2"}});
  EXPECT_EQ(start(), ExitStatus::Normal);
  EXPECT_EQ(s.firstName, c.first);
  EXPECT_EQ(s.playerName, c.first);
  EXPECT_EQ(s.userName, c.user);
}

// The first name is what stands before the first space, so a leading space gives an empty one and
// a name without spaces is taken whole. An empty name does not stop start-up.
INSTANTIATE_TEST_SUITE_P(Names, StartupNameTest,
                         ::testing::Values(NameCase{"JOHN SMITH", "JOHN"}, NameCase{"CHER", "CHER"},
                                           NameCase{" LEADING", ""}, NameCase{"", ""},
                                           NameCase{"A  B C", "A"}));

// The complete contents of the fake file system for one case, and the reason start-up must record
// for refusing it.
struct BadConfigCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string reason;
};

void PrintTo(const BadConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupBadConfigTest : public StartupTest,
                             public ::testing::WithParamInterface<BadConfigCase> {};

// All three faults give the same screen, which names the argument and not the file at fault; only
// failureReason tells them apart.
TEST_P(StartupBadConfigTest, BadConfigurationShowsTheErrorScreenWithTheArgumentAsReceived) {
  // Replaces the whole map, so a file that a case does not list is missing.
  fp.files.files = GetParam().files;
  EXPECT_EQ(expectExit([&] { door.startUp("/door/zeltar.cfg"); }), ExitStatus::BadConfiguration);
  // A row comes back at the full width of the screen, padded with blanks, so each comparison cuts
  // it to the length of the expected text.
  EXPECT_EQ(row(1).substr(0, 71),
            "/door/zeltar.cfg file is missing or bad or could not find CALLINFO.BBS!");
  EXPECT_EQ(row(2).substr(0, 22), "The correct format is:");
  EXPECT_EQ(row(12).substr(0, 25), "cause your door to crash.");
  EXPECT_EQ(fp.console.cell(1, 1).fg, 14);
  EXPECT_EQ(fp.line.opens, 0);
  // The screen as it always was; standard error says which file and why.
  EXPECT_EQ(s.failureReason, GetParam().reason);
}

// The short file has four lines and lacks the speed. The last case has a sound configuration whose
// drop file does not exist.
INSTANTIATE_TEST_SUITE_P(
    Files, StartupBadConfigTest,
    ::testing::Values(BadConfigCase{"missing config", {}, "no file /door/zeltar.cfg"},
                      BadConfigCase{
                          "short config",
                          {{"/door/zeltar.cfg", "BBS\r\nA\r\nB\r\n/bbs/CALLINFO.BBS\r\n"}},
                          "/door/zeltar.cfg has fewer than five lines"},
                      BadConfigCase{"missing drop file",
                                    {{"/door/zeltar.cfg", configFile("BBS", "/bbs/CALLINFO.BBS")}},
                                    "no file /bbs/CALLINFO.BBS"}));

// A time of day and the seed it must give.
struct SeedCase {
  int h, m, sec;
  float seed;
};

void PrintTo(const SeedCase& c, std::ostream* os) {
  *os << c.h << ":" << c.m << ":" << c.sec;
}

class StartupSeedTest : public StartupTest, public ::testing::WithParamInterface<SeedCase> {};

// The hour plays no part in the seed: 8:07:03 gives 7 * 3 = 21.
TEST_P(StartupSeedTest, SeedIsMinutesTimesSeconds) {
  const SeedCase& c = GetParam();
  fp.clock.set(c.h, c.m, c.sec);
  EXPECT_EQ(start("LOCAL"), ExitStatus::Normal);
  EXPECT_EQ(fp.random.seeds, std::vector<float>{c.seed});
}

// Minute 0 gives seed 0 whatever the second is, and 59 * 59 = 3481 is the largest seed possible.
INSTANTIATE_TEST_SUITE_P(Times, StartupSeedTest,
                         ::testing::Values(SeedCase{12, 0, 37, 0}, SeedCase{12, 59, 59, 3481},
                                           SeedCase{8, 7, 3, 21}));

// The step of 3599 seconds moves the wall clock from 12:00:00 to 12:59:59, so the seed is 59 * 59
// = 3481. A seed taken from the time before the step would be 0.
TEST_F(StartupTest, SeedComesFromTheWallClockEvenAfterItStepped) {
  fp.clock.set(12, 0, 0);
  fp.clock.stepWallClock(59 * 60 + 59);
  EXPECT_EQ(start("LOCAL"), ExitStatus::Normal);
  EXPECT_EQ(fp.random.seeds, std::vector<float>{3481});
}

// With no minutes granted, the time check made on output ends the session during start-up, so
// start returns the status of the DoorExit.
TEST_F(StartupTest, ZeroMinutesEndsAtTheFirstLine) {
  install(caller({{5, "0"}}));
  EXPECT_EQ(start(), ExitStatus::TimeOver);
  // The very first line, the caller's screen clearing, ends it.
  EXPECT_EQ(fp.line.sent, "\f\r\nTIME LIMIT EXCEEDED!\r");
}

// The raw text of a drop file, and the name that must be read from its first line.
struct OddityCase {
  const char* name;
  std::string text;
  std::string user;
};

void PrintTo(const OddityCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupOddityTest : public StartupTest, public ::testing::WithParamInterface<OddityCase> {};

// Uses runDoor, which turns the failure over the missing port into a status; the name is read
// before that and stays in the session for the checks.
TEST_P(StartupOddityTest, DropFileOddities) {
  const OddityCase& c = GetParam();
  fp.files.files["/c"] = configFile("BBS", "/d");
  fp.files.files["/d"] = c.text;
  fp.keys.type("\r\r");
  // The file is read whatever it holds; none of these names a port, a mistake in the set-up.
  EXPECT_EQ(runDoor(s, fp.platform, "/c", nullptr), ExitStatus::BadConfiguration);
  // The whole name, every byte of it; a mismatch is told by length, not by printing it.
  EXPECT_EQ(s.userName.size(), c.user.size());
  EXPECT_TRUE(s.userName == c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupOddityTest,
    ::testing::Values(
        OddityCase{"LF only", "BOB JONES\n0\n\n\n30\n", "BOB JONES"},
        OddityCase{"no final line end", "BOB\r\n0\r\n\r\n\r\n30", "BOB"},
        OddityCase{"binary bytes",
                   std::string("B\0\x1b[2J\x9b\xff O", 10) + "\r\n0\r\n\r\n\r\n30\r\n",
                   std::string("B\0\x1b[2J\x9b\xff O", 10)},
        OddityCase{"long line", std::string(30000, 'N') + "\r\n0\r\n\r\n\r\n30\r\n",
                   std::string(30000, 'N')},
        OddityCase{"40 lines", dropFile({{1, "X"}, {5, "30"}, {36, "EXTRA"}}, 40), "X"},
        OddityCase{"empty file", "", ""}));

// The sysop's log: how a session began and ended, and what went wrong in words that name the
// file, its line or the device.
TEST_F(StartupTest, TheLogTellsTheStartTheEndAndWhatWentWrong) {
  // The device comes from COM2 and the speed from code 0. This local name hides the fixture's
  // start(), so the cases below call runDoor directly.
  const std::string start =
      "start: user JOHN SMITH, line serial /dev/ttyS1 at 2400, drop file /bbs/CALLINFO.BBS "
      "(CALLINFO.BBS)";
  // drop holds changes to the caller's usual lines, speed is the configuration's fifth line, and
  // line says how the fake line answers when it is opened.
  struct Case {
    const char* name;
    std::map<int, std::string> drop;
    std::string speed;
    enum { Opens, Fails, Gone } line;
    ExitStatus status;
    std::vector<std::string> log;
  };
  // Only the session that gets its line open logs a start; the others log what went wrong and then
  // the end. In each case the end line is last.
  const Case cases[] = {
      {"played",
       {},
       "NONE",
       Case::Opens,
       ExitStatus::Normal,
       {start, "end: normal (status 0), 2 minutes used"}},
      {"bad speed",
       {},
       "19300",
       Case::Opens,
       ExitStatus::BadConfiguration,
       {"bad configuration: line 5 of /door/zeltar.cfg: \"19300\" is no speed a serial line runs "
        "at",
        "end: bad configuration (status 1), 0 minutes used"}},
      {"no port",
       {{29, "LPT1"}},
       "NONE",
       Case::Opens,
       ExitStatus::BadConfiguration,
       {"bad configuration: line 29 of /bbs/CALLINFO.BBS names no serial port (COM1, COM2, ... or "
        "a device's path): \"LPT1\"",
        "end: bad configuration (status 1), 0 minutes used"}},
      {"caller gone",
       {},
       "NONE",
       Case::Gone,
       ExitStatus::CarrierLost,
       {"the caller was gone before the line opened: cannot open COM2:2400,N,8,1,CS,DS,CD: "
        "input/output error",
        "end: carrier lost (status 2), 0 minutes used"}},
      {"line fails",
       {},
       "NONE",
       Case::Fails,
       ExitStatus::Failure,
       {"failure: cannot open COM2:2400,N,8,1,CS,DS,CD",
        "end: failure (status 6), 0 minutes used"}},
  };
  for (const Case& c : cases) {
    // A new platform and session for each case keep the log, the clock and the line's counts from
    // carrying over.
    FakePlatform f;
    DoorSession session;
    f.files.files["/door/zeltar.cfg"] = configFile("TEST BBS", "/bbs/CALLINFO.BBS", c.speed);
    // The lambda is called on the spot to lay the case's changes over the caller's usual lines
    // before the text is built.
    f.files.files["/bbs/CALLINFO.BBS"] = dropFile([&] {
      std::map<int, std::string> lines = caller();
      for (const auto& [k, v] : c.drop) lines[k] = v;
      return lines;
    }());
    // The two flags make openLine throw different types: PlatformFailure ends as a failure with
    // status 6, CallerGone as a lost carrier with status 2.
    f.line.failOpen = c.line == Case::Fails;
    f.line.goneOnOpen = c.line == Case::Gone;
    f.keys.type("\r\r");
    DoorOptions options = optionsFor("/door/zeltar.cfg");
    options.node = 3;
    // The callback runs only once start-up has succeeded. It moves the clock on by 125 seconds,
    // logged as 2 whole minutes, while the failed starts report 0.
    EXPECT_EQ(runDoor(session, f.platform, options,
                      [&](Door& d) {
                        f.clock.advanceSeconds(125);
                        d.goodbye();
                      }),
              c.status)
        << c.name;
    EXPECT_EQ(f.log.texts(), c.log) << c.name;
    // The node is logged as text, and it must be on the failure events as well as on the start.
    for (const MemoryLog::Event& e : f.log.events) EXPECT_EQ(e.node, "3") << c.name;
  }
}

// A start that fails before any file is read still names the node -N gave.
TEST_F(StartupTest, AStartThatFailsNamesTheNodeOfTheCommandLine) {
  // The fake file system is empty, so reading DOOR32.SYS fails before a start can be logged. The
  // node can then come only from the switch.
  const DoorOptions options = parseCommandLine({"-D", "/bbs/node9/DOOR32.SYS", "-N", "9"}).options;
  EXPECT_EQ(runDoor(s, fp.platform, options, nullptr), ExitStatus::BadConfiguration);
  ASSERT_EQ(fp.log.texts(),
            (std::vector<std::string>{"bad configuration: no file /bbs/node9/DOOR32.SYS",
                                      "end: bad configuration (status 1), 0 minutes used"}));
  for (const MemoryLog::Event& e : fp.log.events) EXPECT_EQ(e.node, "9") << e.text;
}

// The drop file's node is taken as -N is: 1 to 65535, else node 1 and a warning. -N wins.
TEST_F(StartupTest, ADropFilesNodeIsOneTo65535OrNodeOne) {
  struct Case {
    const char* line11;
    std::vector<std::string> more;  // further switches
    std::optional<int> node;
    // A bad node in the file brings no warning when -N is given, since the file's value is then
    // not used.
    bool warned;
  } cases[] = {
      {"7", {}, 7, false},           {"65535", {}, 65535, false},
      {"-3", {}, 1, true},           {"0", {}, 1, true},
      {"65536", {}, 1, true},        {"-3", {"-N", "2"}, 2, false},
      {"", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // startUp runs once for each case, so each needs a door, session and log of its own.
    FakeDoor each;
    std::vector<std::string> lines = kEnigmaDoor32;
    lines[10] = c.line11;
    each.fp.files.files["/n/door32.sys"] = joined(lines, "\r\n");
    each.fp.keys.type("\r");
    std::vector<std::string> args = {"-D", "/n/door32.sys"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    each.door.startUp(parseCommandLine(args).options);
    EXPECT_EQ(each.s.node, c.node) << c.line11;
    // The log also holds events of other severities, so the warnings are picked out before
    // comparing.
    std::vector<MemoryLog::Event> warnings;
    for (const MemoryLog::Event& e : each.fp.log.events) {
      if (e.severity == Severity::Warning) warnings.push_back(e);
    }
    if (c.warned) {
      // The warning itself is logged under node "1", so the fallback must be in place before it is
      // written.
      EXPECT_EQ(warnings, (std::vector<MemoryLog::Event>{
                              {Severity::Warning, "1",
                               std::string("the drop file's node ") + c.line11 +
                                   " is no node number (1 to 65535): running as node 1"}}));
    } else {
      // front() is evaluated only when the check fails, and then there is at least one warning to
      // show.
      EXPECT_TRUE(warnings.empty()) << c.line11 << ": " << warnings.front().text;
    }
  }
}

// The start's line names the caller in UTF-8: the drop file's CP437 0x9B is a cent sign.
TEST_F(StartupTest, TheLogNamesTheCallerInUtf8) {
  // Byte 0x81 is a u with diaeresis in CP437, so the log must hold C2 A2 for the first byte and C3
  // BC for the second.
  install(caller({{1, "J\x9b\x81RGEN SMITH"}}));
  EXPECT_EQ(start(), ExitStatus::Normal);
  ASSERT_FALSE(fp.log.events.empty());
  // The 33 counts bytes, not characters: each of the two converted letters takes two.
  EXPECT_EQ(fp.log.events[0].text.substr(0, 33), "start: user J\xc2\xa2\xc3\xbcRGEN SMITH, line");
}

// With no line open, the failure screen and the goodbye can only appear on the local screen, and
// nothing may be sent.
TEST_F(StartupTest, LineThatCannotOpenEndsThroughTheFatalExitLocally) {
  install(caller());
  fp.line.failOpen = true;
  EXPECT_EQ(runDoor(s, fp.platform, "/door/zeltar.cfg", nullptr), ExitStatus::Failure);
  EXPECT_NE(screen().find("A fatal error has occurred"), std::string::npos);
  // The door's name in the goodbye, and no minutes on a screen that has no status bars yet.
  EXPECT_NE(screen().find("Closing the ZELTAR DOOR"), std::string::npos) << screen();
  EXPECT_EQ(fp.console.rowText(24), std::string(80, ' '));
  EXPECT_TRUE(fp.line.sent.empty());
  // FakeLine ignores a request to keep DTR up on a line that is not open, so the count stays 0.
  EXPECT_EQ(fp.line.dtrRaises, 0);
}

// The drop file names COM1 throughout. --utf8 alone chooses no line, so that case still opens the
// serial port.
TEST_F(StartupTest, ASwitchChoosesTheLineOverDropLine29) {
  struct Case {
    std::vector<std::string> args;
    LineChoice::Kind kind;
    int socketFd;
    ConnectTarget target;
    bool telnet = false;
    bool utf8 = false;
  } cases[] = {
      {{"--stdio", "/door/zeltar.cfg"}, LineChoice::Kind::Stdio, -1, {}},
      {{"--telnet", "--utf8", "--socket", "5", "/door/zeltar.cfg"},
       LineChoice::Kind::Socket,
       5,
       {},
       true,
       true},
      {{"--utf8", "/door/zeltar.cfg"}, LineChoice::Kind::Serial, -1, {}, false, true},
      {{"--socket", "5", "/door/zeltar.cfg"}, LineChoice::Kind::Socket, 5, {}},
      {{"--connect", "5000", "/door/zeltar.cfg"},
       LineChoice::Kind::Connect,
       -1,
       {"127.0.0.1", "5000", ""}},
      {{"--connect", "/run/door.sock", "/door/zeltar.cfg"},
       LineChoice::Kind::Connect,
       -1,
       {"", "", "/run/door.sock"}},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    each.fp.files.files["/door/zeltar.cfg"] = configFile("BBS", "/d");
    each.fp.files.files["/d"] =
        dropFile({{1, "A B"}, {2, "2"}, {5, "30"}, {6, "COLOR"}, {29, "COM1"}});
    each.fp.keys.type("\r");
    each.door.startUp(parseCommandLine(c.args).options);
    ASSERT_TRUE(each.fp.line.choice) << c.args[0];
    EXPECT_EQ(each.fp.line.choice->kind, c.kind);
    EXPECT_EQ(each.fp.line.choice->socketFd, c.socketFd);
    EXPECT_EQ(each.fp.line.choice->target, c.target);
    EXPECT_EQ(each.fp.line.choice->telnet, c.telnet);
    EXPECT_EQ(each.fp.line.choice->utf8, c.utf8);
    // The rest of the drop file counts as before.
    EXPECT_EQ(each.s.connectionLabel, "1200");
    EXPECT_FALSE(each.s.colorEscapes.red.empty());
  }
}

// Drop line 28 LOCAL wins over a line switch; -L makes a LOCAL session of a remote caller's file.
TEST_F(StartupTest, DropLine28LocalWinsOverASwitch) {
  // line28 goes into a file that otherwise describes a remote caller on COM2.
  struct Case {
    std::vector<std::string> args;
    std::string line28;
    bool local;
  } cases[] = {
      {{"--stdio", "/door/zeltar.cfg"}, "LOCAL", true},
      {{"-L", "/door/zeltar.cfg"}, "", true},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    each.fp.files.files["/door/zeltar.cfg"] = configFile("BBS", "/bbs/CALLINFO.BBS");
    each.fp.files.files["/bbs/CALLINFO.BBS"] = dropFile(caller({{28, c.line28}, {6, "COLOR"}}));
    each.fp.keys.type("\r\r");
    each.door.startUp(parseCommandLine(c.args).options);
    EXPECT_EQ(each.s.localMode, c.local) << c.args[0];
    // FakeLine counts local opens apart from remote ones, so the two checks together show which
    // kind was asked for and that it happened once.
    EXPECT_EQ(each.fp.line.opens, c.local ? 0 : 1) << c.args[0];
    EXPECT_EQ(each.fp.line.localOpens, c.local ? 1 : 0) << c.args[0];
    EXPECT_EQ(each.s.connectionLabel, c.local ? "Local" : "2400") << c.args[0];
    // Colour is set from the file in a remote session only; the question is skipped either way.
    EXPECT_EQ(each.s.colorEscapes.red.empty(), c.local) << c.args[0];
    EXPECT_EQ(each.fp.line.sent.find("Want your ANSI"), std::string::npos);
  }
}

// std::bad_alloc stands for an exception that is none of the door's own types: the caller still
// gets the failure screen, and its what() becomes the recorded reason.
TEST_F(StartupTest, AnyFailureEndsThroughTheFailureExitWithTheLineClosed) {
  install(caller({{6, "COLOR"}}));
  fp.keys.type("\r");
  EXPECT_EQ(runDoor(s, fp.platform, "/door/zeltar.cfg", [](Door&) { throw std::bad_alloc(); }),
            ExitStatus::Failure);
  EXPECT_NE(fp.line.sent.find("A fatal error has occurred"), std::string::npos);
  EXPECT_EQ(s.failureReason, std::bad_alloc().what());
  EXPECT_FALSE(fp.line.open);
  // DTR counts only when raised on an open line, so 1 shows that it was raised before the close.
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

// The line fails while the failure screen itself is going out: the door still leaves with the
// line closed and DTR up, so that the BBS keeps its caller.
TEST_F(StartupTest, AFailureWhileTheFailureScreenIsSentStillClosesTheLineWithDtrUp) {
  install(caller());
  fp.keys.type("\r\r");
  const std::string fatal = "A fatal error has occurred";
  // The hook runs after the bytes are added to sent, so the line that triggers the throw is itself
  // recorded. The text stays in sent, so a further send would throw too.
  fp.line.onSend = [&](FakeLine& line) {
    if (line.sent.find(fatal) != std::string::npos) throw PlatformFailure("line gone");
  };
  EXPECT_EQ(runDoor(s, fp.platform, "/door/zeltar.cfg",
                    [](Door&) { throw PlatformFailure("failed in the game"); }),
            ExitStatus::Failure);
  // The first line of the failure screen was sent, nothing after it.
  const std::string& sent = fp.line.sent;
  ASSERT_NE(sent.find(fatal), std::string::npos) << sent;
  // Takes everything from the message to the end of the output, so anything sent after that first
  // line would make the comparison fail.
  EXPECT_EQ(sent.substr(sent.find(fatal)),
            "A fatal error has occurred that the error trapping could not handle!\r\n");
  EXPECT_FALSE(fp.line.open);
  EXPECT_EQ(fp.line.closes, 1);
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

// With no game callback, runDoor goes from the opening screens straight to the goodbye and ends
// normally.
TEST_F(StartupTest, RemoteSessionShowsTheOpeningScreensThenGoodbye) {
  install(caller({{6, "COLOR"}}));
  fp.keys.type("\r");
  EXPECT_EQ(runDoor(s, fp.platform, "/door/zeltar.cfg", nullptr), ExitStatus::Normal);
  const std::string& sent = fp.line.sent;
  // rfind from position 0 can match only at the start, so this checks that the output begins with
  // the cleared screen and then the yellow escape.
  EXPECT_EQ(sent.rfind("\f\r\n\x1b[1;33;40m\r\n", 0), 0u);
  EXPECT_NE(sent.find("- More - "), std::string::npos);
  const std::string end = "\r\n\r\n\r\n\x1b[1;36;40mClosing the ";
  // The search starts at the pause, so a goodbye sent before it would not count.
  EXPECT_NE(sent.find(end, sent.find("- More - ")), std::string::npos);
  EXPECT_FALSE(fp.line.open);
  EXPECT_EQ(fp.line.dtrRaises, 1);
}

}  // namespace
}  // namespace zeltar::testing
