// Start-up from the drop files of today's hosts, given with -D: which file is read, the caller it
// describes, the line the door opens and the screens that follow.
#include <ostream>

#include "support/door_fixture.h"
#include "support/host_drop_files.h"

namespace zeltar::testing {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  return joined(lines, "\r\n");
}

const std::string kEnigmaDoor32Text = crlf(kEnigmaDoor32);
const std::string kEnigmaDorInfoText = crlf(kEnigmaDorInfo);
// DOOR.SYS with the lines that matter, as Synchronet writes them (LF only).
std::string synchronetDoorSys(const std::string& port = "COM1:",
                              const std::string& graphics = "NG") {
  std::map<int, std::string> lines = {
      {1, port},         {2, "115200"},    {3, "8"},         {4, "3"},       {10, "Rob Swindell"},
      {11, "Sunnyvale"}, {12, "555-1212"}, {14, "secretpw"}, {15, "90"},     {16, "1234"},
      {17, "08/20/26"},  {18, "32767"},    {19, "600"},      {20, graphics}, {28, "12"},
      {29, "34"},        {32, "01/02/70"}, {36, "Deuce"},    {44, "14:02"}};
  std::string text;
  for (int n = 1; n <= 52; ++n) text += (lines.count(n) ? lines[n] : "") + "\n";
  return text;
}

class HostStartupTest : public DoorTest {
 protected:
  // Answers the colour question (when asked) and the "- More -" pause.
  ExitStatus start(const std::vector<std::string>& args, const std::string& answers = "\r\r") {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.error, "");
    fp.keys.type(answers);
    try {
      door.startUp(parsed.options);
    } catch (const DoorExit& e) {
      return e.status;
    }
    return ExitStatus::Normal;
  }
  bool asked() const {
    return fp.line.sent.find("Want your ANSI color turned on") != std::string::npos;
  }
  bool colour() const { return !s.colorEscapes.red.empty(); }
};

struct HostCase {
  const char* host;
  std::string path;   // where the host writes the file
  std::string bytes;  // what it writes
  std::set<int> sockets;
  std::vector<std::string> args;
  // What the door makes of it.
  std::string user, player;
  int minutesLeft;
  bool colour, asked;
  LineChoice::Kind line;
  int socketFd;
  std::optional<int> node;
  std::string bbs, label;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.host;
}

class HostFileTest : public HostStartupTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostFileTest, TheCallerAndTheLineFromTheHostsFile) {
  const HostCase& c = GetParam();
  fp.files.files[c.path] = c.bytes;
  fp.line.sockets = c.sockets;
  EXPECT_EQ(start(c.args, c.asked ? "\r\r" : "\r"), ExitStatus::Normal);
  EXPECT_EQ(fp.files.opened, std::vector<std::string>{c.path}) << "no configuration is read";
  EXPECT_EQ(s.dropFilePath, c.path);
  EXPECT_EQ(s.userName, c.user);
  EXPECT_EQ(s.playerName, c.player);
  EXPECT_EQ(door.minutesLeft(), c.minutesLeft);
  EXPECT_EQ(colour(), c.colour);
  EXPECT_EQ(asked(), c.asked);
  EXPECT_FALSE(s.localMode);
  ASSERT_TRUE(fp.line.choice);
  EXPECT_EQ(fp.line.choice->kind, c.line);
  EXPECT_EQ(fp.line.choice->socketFd, c.socketFd);
  EXPECT_EQ(s.node, c.node);
  EXPECT_EQ(s.bbsName, c.bbs);
  EXPECT_EQ(s.connectionLabel, c.label);
  EXPECT_EQ(row(24).substr(1, c.user.size()), c.user);
}

using Kind = LineChoice::Kind;
const std::string kSynchronetDoor32 =
    "2\n7\n115200\nSynchronet BBS for Linux  Version 3.22a\n12\n"
    "Rob Swindell\nDeuce\n90\n120\n1\n3\n";

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostFileTest,
    ::testing::Values(
        // The handle, not the real name, and the placeholders taken as they are (546 less one).
        HostCase{"enigma door32",
                 "/enigma/drop/node1/door32.sys",
                 kEnigmaDoor32Text,
                 {},
                 {"-D", "/enigma/drop/node1/door32.sys", "-N", "1"},
                 "tester",
                 "tester",
                 545,
                 true,
                 false,
                 Kind::Stdio,
                 -1,
                 1,
                 "Test Host BBS",
                 "115200"},
        HostCase{"enigma dorinfo",
                 "/enigma/drop/node1/DORINFO1.DEF",
                 kEnigmaDorInfoText,
                 {},
                 {"-D", "/enigma/drop/node1/DORINFO1.DEF"},
                 "tester tester",
                 "tester",
                 545,
                 true,
                 false,
                 Kind::Stdio,
                 -1,
                 std::nullopt,
                 "Test Host BBS",
                 "57600"},
        // The socket the file names, because the door holds it; DOOR32.SYS in upper case.
        HostCase{"synchronet socket",
                 "/sbbs/node3/DOOR32.SYS",
                 kSynchronetDoor32,
                 {7},
                 {"-D", "/sbbs/node3/DOOR32.SYS", "-N", "3"},
                 "Deuce",
                 "Deuce",
                 119,
                 true,
                 false,
                 Kind::Socket,
                 7,
                 3,
                 "Synchronet BBS for Linux  Version 3.22a",
                 "115200"},
        // -N is the node, over the file's.
        HostCase{"synchronet socket, handle not held",
                 "/sbbs/node3/DOOR32.SYS",
                 kSynchronetDoor32,
                 {},
                 {"-D", "/sbbs/node3/DOOR32.SYS", "-N", "4"},
                 "Deuce",
                 "Deuce",
                 119,
                 true,
                 false,
                 Kind::Stdio,
                 -1,
                 4,
                 "Synchronet BBS for Linux  Version 3.22a",
                 "115200"},
        // NG: colour off without asking; 600 minutes from line 19, not the capped seconds.
        HostCase{"synchronet door.sys",
                 "/sbbs/node3/DOOR.SYS",
                 synchronetDoorSys(),
                 {},
                 {"-D", "/sbbs/node3/DOOR.SYS", "--bbs", "Vertrauen"},
                 "Deuce",
                 "Deuce",
                 599,
                 false,
                 false,
                 Kind::Stdio,
                 -1,
                 3,
                 "Vertrauen",
                 "115200"},
        // An unknown graphics mode: the caller is asked.
        HostCase{"door.sys, graphics unknown",
                 "/bbs/DOOR.SYS",
                 synchronetDoorSys("COM1:", "XX"),
                 {},
                 {"-D", "/bbs/DOOR.SYS"},
                 "Deuce",
                 "Deuce",
                 599,
                 false,
                 true,
                 Kind::Stdio,
                 -1,
                 3,
                 "",
                 "115200"},
        // WWIV's CHAIN.TXT: seconds left, the alias first.
        HostCase{"wwiv chain",
                 "/wwiv/e/1/temp/chain.txt",
                 "1\nSparky\nJohn Real\n\n40\nM\n0\n08/20/26\n80\n25\n255\n0\n0\n1\n1\n    "
                 "3540.00\n/g\n/d\n\n38400\n1\nSparky's Place\nSysop\n",
                 {},
                 {"-D", "/wwiv/e/1/temp/chain.txt"},
                 "Sparky",
                 "Sparky",
                 58,
                 true,
                 false,
                 Kind::Stdio,
                 -1,
                 std::nullopt,
                 "Sparky's Place",
                 "38400"}));

// Hosts that write "local" for a remote caller on a pty they made: the caller must never get the
// sysop's keys, so only -L makes a LOCAL session.
TEST_F(HostStartupTest, AFileThatSaysLocalIsAStdioSessionUnlessMinusL) {
  const std::string path = "/sbbs/node1/DOOR32.SYS";
  for (const bool minusL : {false, true}) {
    FakeDoor each;
    each.fp.files.files[path] = "0\n-1\n38400\nSynchronet\n1\nReal\nHandle\n10\n30\n1\n1\n";
    each.fp.keys.type("\r");
    std::vector<std::string> args = {"-D", path};
    if (minusL) args.push_back("-L");
    each.door.startUp(parseCommandLine(args).options);
    EXPECT_EQ(each.s.localMode, minusL);
    EXPECT_EQ(each.fp.line.localOpens, minusL ? 1 : 0);
    EXPECT_EQ(each.fp.line.opens, minusL ? 0 : 1);
    if (!minusL) {
      ASSERT_TRUE(each.fp.line.choice);
      EXPECT_EQ(each.fp.line.choice->kind, LineChoice::Kind::Stdio);
    }
    EXPECT_EQ(each.s.connectionLabel, minusL ? "Local" : "38400");
    // The file's colour counts in a remote session only; it skips the question either way.
    EXPECT_EQ(each.s.colorEscapes.red.empty(), minusL);
    EXPECT_EQ(each.fp.console.rowText(24).substr(1, 6), "Handle");
  }
}

TEST_F(HostStartupTest, ADirectoryIsSearchedForItsDropFile) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> args;
    std::string read;
  } cases[] = {
      // WWIV writes them all, in lower case.
      {{"chain.txt", "dorinfo1.def", "door.sys", "door32.sys", "callinfo.bbs"},
       {"-D", "/wwiv/e/2/temp"},
       "/wwiv/e/2/temp/door32.sys"},
      {{"DOOR.SYS", "DORINFO1.DEF"}, {"-D", "/bbs/node2/"}, "/bbs/node2/DOOR.SYS"},
      // One directory for every node: the node's own DORINFOx.DEF.
      {{"DORINFO1.DEF", "DORINFO2.DEF", "DORINFO3.DEF"},
       {"-D", "/bbs/shared", "-N", "2"},
       "/bbs/shared/DORINFO2.DEF"},
      {{"DORINFO3.DEF", "DORINFO2.DEF"}, {"-D", "/bbs/shared"}, "/bbs/shared/DORINFO2.DEF"},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    const std::string dir = c.args[1].ends_with('/') ? c.args[1] : c.args[1] + "/";
    for (const std::string& name : c.names) each.fp.files.files[dir + name] = "";
    // Each file is empty, which stops the door as badly set up once the file is read.
    EXPECT_EQ(runDoor(each.s, each.fp.platform, parseCommandLine(c.args).options, nullptr),
              ExitStatus::BadConfiguration);
    EXPECT_EQ(each.s.dropFilePath, c.read);
    EXPECT_EQ(each.fp.files.opened, std::vector<std::string>{c.read});
  }
}

// The same screen as a bad configuration, naming what -D gave; nothing is opened or sent.
// A drop file -D names has a screen of its own saying what is wrong with it; the configuration
// keeps its five-line screen.
TEST_F(HostStartupTest, ADropFileThatCannotBeReadShowsWhyNamingIt) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string reason;
    bool configScreen = false;
  } cases[] = {
      {"missing", {"-D", "/bbs/node1/door32.sys"}, "no file /bbs/node1/door32.sys"},
      {"there in other letter case",
       {"-D", "/bbs/case/door32.sys", "-N", "1"},
       "no file /bbs/case/door32.sys (there is DOOR32.SYS, a name that differs only in letter "
       "case)"},
      {"a directory without one", {"-D", "/bbs/empty"}, "no drop file in /bbs/empty"},
      {"a directory's file missing", {"-D", "/bbs/gone"}, "no file /bbs/gone/DOOR.SYS"},
      {"not a drop file's name",
       {"-D", "/bbs/node1/zeltar.cfg"},
       "/bbs/node1/zeltar.cfg is not named as a drop file"},
      // DORINFO1.DEF serves any node, another node's file none.
      {"another node's DORINFOx.DEF alone",
       {"-D", "/bbs/shared", "-N", "2"},
       "/bbs/shared/DORINFO3.DEF is another node's drop file: this door is node 2"},
      {"another node's DORINFOx.DEF named",
       {"-D", "/bbs/shared/DORINFO3.DEF", "-N", "2"},
       "/bbs/shared/DORINFO3.DEF is another node's drop file: this door is node 2"},
      // The configuration given with -D is read first, and named when it is bad.
      {"bad configuration",
       {"-D", "/bbs/node1/door32.sys", "-c", "/door/zeltar.cfg"},
       "/door/zeltar.cfg has fewer than five lines",
       true},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    FakeFiles& files = each.fp.files;
    files.directories = {"/bbs/empty"};
    files.files["/bbs/empty/notes.txt"] = "";
    // A listing that names a file gone by the time it is read.
    files.listings["/bbs/gone"] = {"DOOR.SYS"};
    files.files["/bbs/node1/zeltar.cfg"] = configFile("BBS", "/x");
    files.files["/bbs/case/DOOR32.SYS"] = kEnigmaDoor32Text;
    files.files["/bbs/shared/DORINFO3.DEF"] = "BBS\r\n";
    files.files["/door/zeltar.cfg"] = "BBS\r\n";
    EXPECT_EQ(expectExit([&] { each.door.startUp(parseCommandLine(c.args).options); }),
              ExitStatus::BadConfiguration)
        << c.label;
    if (c.configScreen) {
      EXPECT_EQ(each.fp.console.rowText(1).substr(0, 16 + 55),
                "/door/zeltar.cfg file is missing or bad or could not find CALLINFO.BBS!")
          << c.label;
      EXPECT_EQ(each.fp.console.rowText(2).substr(0, 22), "The correct format is:") << c.label;
    } else {
      const std::string screen =
          each.fp.console.rowText(1) + each.fp.console.rowText(2) + each.fp.console.rowText(3);
      EXPECT_EQ(screen.substr(0, c.reason.size()), c.reason) << c.label;
      EXPECT_EQ(screen.find("The correct format is:"), std::string::npos) << c.label;
      EXPECT_NE(screen.find("The drop file is the one the BBS names with -D"), std::string::npos)
          << c.label << "\n"
          << screen;
    }
    EXPECT_EQ(each.s.failureReason, c.reason) << c.label;
    EXPECT_EQ(each.fp.line.opens + each.fp.line.localOpens, 0) << c.label;
  }
}

TEST_F(HostStartupTest, TheBbsNameFromTheSwitchThenTheConfigurationThenTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string bbs;
  } cases[] = {
      {{"-D", "/n/door32.sys"}, "Test Host BBS"},
      {{"-D", "/n/door32.sys", "/door/zeltar.cfg"}, "Starlight Harbour"},
      {{"-D", "/n/door32.sys", "-c", "/door/zeltar.cfg"}, "Starlight Harbour"},
      {{"-D", "/n/door32.sys", "-c", "/door/zeltar.cfg", "--bbs", "Night Owl"}, "Night Owl"},
      {{"--bbs", "Night Owl", "/door/zeltar.cfg"}, "Night Owl"},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    each.fp.files.files["/n/door32.sys"] = kEnigmaDoor32Text;
    // Its drop file line is not read with -D.
    each.fp.files.files["/door/zeltar.cfg"] = configFile("Starlight Harbour", "/n/door32.sys");
    each.fp.keys.type("\r");
    each.door.startUp(parseCommandLine(c.args).options);
    EXPECT_EQ(each.s.bbsName, c.bbs) << c.args.back();
    EXPECT_NE(each.fp.line.sent.find(" < < " + c.bbs + " > >"), std::string::npos) << c.args.back();
  }
}

// "1E39" used to give an endless session with INF on the status bar.
TEST_F(HostStartupTest, AnOverflowingTimeIsTheLongestOne) {
  for (const char* minutes : {"1E39", "99999", "32767"}) {
    FakeDoor each;
    each.fp.files.files["/door/zeltar.cfg"] = configFile("BBS", "/bbs/CALLINFO.BBS");
    each.fp.files.files["/bbs/CALLINFO.BBS"] =
        dropFile({{1, "JOHN SMITH"}, {2, "0"}, {5, minutes}, {6, "COLOR"}, {29, "COM2"}});
    each.fp.keys.type("\r");
    each.door.startUp(parseCommandLine({"/door/zeltar.cfg"}).options);
    EXPECT_EQ(each.door.minutesLeft(), 32766) << minutes;
    EXPECT_EQ(each.fp.console.rowText(24).substr(74), " 32766") << minutes;
  }
}

// Nodes of one board started in the same second play different seas on today's lines; the
// serial line and LOCAL keep the time of day alone.
TEST_F(HostStartupTest, TodaysLinesMixTheNodeIntoTheSeed) {
  struct Case {
    std::vector<std::string> args;
    float seed;
  } cases[] = {
      {{"-D", "/n/door32.sys", "-N", "2", "--socket", "5"}, 3481 + 3482 * 2},
      {{"-D", "/n/door32.sys", "-N", "3", "--stdio"}, 3481 + 3482 * 3},
      {{"-D", "/n/door32.sys", "--connect", "5000"}, 3481 + 3482 * 1},  // the file's node 1
      {{"-N", "4", "/door/zeltar.cfg"}, 3481},
      {{"-N", "4", "LOCAL"}, 3481},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    each.fp.clock.set(12, 59, 59);
    each.fp.files.files["/n/door32.sys"] = kEnigmaDoor32Text;
    each.fp.files.files["/door/zeltar.cfg"] = configFile("BBS", "/bbs/CALLINFO.BBS");
    each.fp.files.files["/bbs/CALLINFO.BBS"] =
        dropFile({{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}, {29, "COM2"}});
    each.fp.line.sockets = {5};
    each.fp.keys.type("\r\r");
    each.door.startUp(parseCommandLine(c.args).options);
    EXPECT_EQ(each.fp.random.seeds, std::vector<float>{c.seed}) << c.args.back();
  }
}

TEST_F(HostStartupTest, TheRecordPageComesFromTheFilesFields) {
  fp.files.files["/sbbs/node3/DOOR.SYS"] = synchronetDoorSys();
  fp.line.sockets = {};
  EXPECT_EQ(start({"-D", "/sbbs/node3/DOOR.SYS", "--bbs", "Vertrauen"}, "\r"), ExitStatus::Normal);
  std::string page;
  fp.waiter.onWait = [&] {
    page = screen();
    fp.keys.type(" ");
  };
  fp.keys.press(KeyPress{std::string("\0\x3c", 2), 0});  // F2
  door.serviceBoundary();
  EXPECT_NE(page.find("Displaying user status for Deuce\n"), std::string::npos) << page;
  for (const char* line :
       {"   Security Level      : 90\n", "   Location            : Sunnyvale\n",
        "   Time Door Entered   : 14:02\n", "   Users Password      : ******\n",
        "   Date of Birth       : 01/02/70\n", "   Phone Number        : 555-1212\n",
        "   Total Uploads       : 12\n", "   Total Downloads     : 34\n",
        "   Total Times On      : 1234\n", "   Last called on      : 08/20/26\n"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(page.find("secretpw"), std::string::npos);
}

// -L, or the word LOCAL, with a drop file: the file's caller at the console. -L alone is LOCAL.
TEST_F(HostStartupTest, ALocalSessionWithOrWithoutTheFilesCaller) {
  struct Case {
    std::vector<std::string> args;
    std::string user, bbs;
    int minutesLeft;
  } cases[] = {
      {{"-L", "-D", "/n/door32.sys"}, "tester", "Test Host BBS", 545},
      {{"-D", "/n/door32.sys", "LOCAL"}, "tester", "Test Host BBS", 545},
      {{"-L"}, "Sysop", "DOS", 998},
      {{"LOCAL", "--bbs", "Night Owl"}, "Sysop", "Night Owl", 998},
  };
  for (const Case& c : cases) {
    FakeDoor each;
    each.fp.files.files["/n/door32.sys"] = kEnigmaDoor32Text;
    each.fp.keys.type("\r\r");
    each.door.startUp(parseCommandLine(c.args).options);
    EXPECT_TRUE(each.s.localMode) << c.args[0];
    EXPECT_EQ(each.fp.line.opens, 0) << c.args[0];
    EXPECT_EQ(each.s.userName, c.user) << c.args[0];
    EXPECT_EQ(each.s.bbsName, c.bbs) << c.args[0];
    EXPECT_EQ(each.door.minutesLeft(), c.minutesLeft) << c.args[0];
    EXPECT_EQ(each.s.connectionLabel, "Local") << c.args[0];
  }
}

}  // namespace
}  // namespace zeltar::testing
