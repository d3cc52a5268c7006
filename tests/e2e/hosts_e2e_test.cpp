// Hand-overs beside the README's recipes (host_recipes_e2e_test.cpp), under the real binary: a
// host's drop file found without a line switch or in a directory, two nodes at once, and a
// socket the drop file alone names. Each caller plays a short game. Then the command line's own
// answers: --help, --version, a mistake and a drop file that is not there.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "e2e/host_emulation.h"
#include "support/door_files.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

std::string ordersFor(const std::string& player) {
  return "WHAT ARE YOUR ORDERS " + player + ", " + kOrders;
}

// Through the title screen (ANSI already settled by the file), then a game given up.
template <typename Side>
void playAShortGame(Side& caller, const std::string& player) {
  ASSERT_TRUE(caller.waitFor(kMore));
  caller.write("\r");
  ASSERT_TRUE(caller.waitFor(ordersFor(player)));
  surrenderAndLeave(caller);
}

// Nothing of the sysop's screen went to the caller.
void expectNoSysopScreen(const std::string& got) {
  EXPECT_EQ(got.find("[ALT-D]"), std::string::npos);
  EXPECT_EQ(got.find("\x1b[?7l"), std::string::npos);
}

void expectGoodbyeFrom(const std::string& got, const std::string& bbs) {
  const std::string end = "Returning to " + kEsc + "31;40m" + bbs + kEsc + "33;40m.";
  EXPECT_NE(got.find(end), std::string::npos)
      << got.substr(got.size() > 400 ? got.size() - 400 : 0);
}

// Mystic, ENiGMA (io: stdio), Talisman and Synchronet (I/O "Standard") run the door on a pty they
// made, cooked, as the door's 0, 1 and 2.
class StdioHostE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { cooked = host.slaveAttributes(); }
  void expectPtyPutBack() {
    EXPECT_TRUE(sameModes(host.slaveAttributes(), cooked)) << "the host's pty left changed";
  }
  Pty host;
  NodeDirs dirs;
  termios cooked{};
};

// Synchronet's "Standard" I/O and ENiGMA's io: stdio write comm type 0, "local", for this remote
// caller: without a switch the door still plays on its standard input and output, and the keys
// a terminal sends for the sysop's F10 and Alt-D are only characters of an answer.
TEST_F(StdioHostE2eTest, SynchronetStandardDoor32SaysLocalAndTheCallerGetsNoSysopKeys) {
  const std::string drop =
      dirs.write("sbbs/node2/DOOR32.SYS",
                 door32("0", "-1", "Synchronet BBS for Linux  Version 3.22a", "Deuce", "\n"));
  DoorProcess door(host, {"-D", drop, "-N", "2"});
  ASSERT_TRUE(host.waitFor(kMore));
  host.write(
      "\x1b[21~\x1b"
      "d\x1bOQ\r");  // F10, Alt-D and F2 as a terminal sends them
  ASSERT_TRUE(host.waitFor(ordersFor("Deuce")));
  surrenderAndLeave(host);
  EXPECT_EQ(door.wait(10s), 0);
  const std::string& got = host.received();
  EXPECT_EQ(got.find("Sysop has"), std::string::npos);
  EXPECT_EQ(got.find("Please wait while the sysop"), std::string::npos);
  expectNoSysopScreen(got);
  expectGoodbyeFrom(got, "Synchronet BBS for Linux  Version 3.22a");
  expectPtyPutBack();
}

// ENiGMA's DOOR.SYS, byte for byte, found in its node directory.
TEST_F(StdioHostE2eTest, EnigmaDoorSysFoundInTheNodeDirectory) {
  const std::string doorSys = joined(testing::kEnigmaDoorSys, "\r\n");
  dirs.write("enigma/drop/node1/DOOR.SYS", doorSys);
  DoorProcess door(
      host, {"-D", dirs.path("enigma/drop/node1"), "-N", "1", "--stdio", "--bbs", "Test Host BBS"});
  playAShortGame(host, "tester");
  EXPECT_EQ(door.wait(10s), 0);
  expectGoodbyeFrom(host.received(), "Test Host BBS");
  expectPtyPutBack();
}

// Two nodes at once with one command line, each with its own drop file: nothing is shared.
TEST_F(StdioHostE2eTest, TwoNodesAtOnceWithOneCommandLine) {
  Pty other;
  dirs.write("enigma/drop/node1/door32.sys", door32("0", "0", "Board", "Marlin", "\r\n"));
  dirs.write("enigma/drop/node2/door32.sys", door32("0", "0", "Board", "Grouper", "\r\n"));
  auto commandLine = [&](int node) {
    return std::vector<std::string>{"-D", dirs.path("enigma/drop/node" + std::to_string(node)),
                                    "-N", std::to_string(node), "--stdio"};
  };
  DoorProcess one(host, commandLine(1));
  DoorProcess two(other, commandLine(2));
  ASSERT_TRUE(host.waitFor(kMore));
  ASSERT_TRUE(other.waitFor(kMore));
  host.write("\r");
  other.write("\r");
  ASSERT_TRUE(host.waitFor(ordersFor("Marlin")));
  ASSERT_TRUE(other.waitFor(ordersFor("Grouper")));
  surrenderAndLeave(other);
  EXPECT_EQ(two.wait(10s), 0);
  surrenderAndLeave(host);
  EXPECT_EQ(one.wait(10s), 0);
  EXPECT_EQ(host.received().find("Grouper"), std::string::npos);
  EXPECT_EQ(other.received().find("Marlin"), std::string::npos);
}

// Synchronet's socket I/O and WWIV's "DOOR32 (Socket)": the door's 0 to 2 on /dev/null, the
// caller on the socket the drop file names, whether or not --socket says it again.
struct SocketHost {
  const char* name;
  std::string dropFile;  // relative to the node directories
  std::string bytes;
  std::vector<std::string> switches;
  bool givenAsDirectory;
  std::string player, bbs;
};

void PrintTo(const SocketHost& h, std::ostream* os) {
  *os << h.name;
}

class SocketHostE2eTest : public ::testing::TestWithParam<SocketHost> {};

TEST_P(SocketHostE2eTest, ACallerOnTheInheritedSocketPlaysAGame) {
  const SocketHost& h = GetParam();
  NodeDirs dirs;
  const std::string drop = dirs.write(h.dropFile, h.bytes);
  if (h.givenAsDirectory) {
    // WWIV writes every format at once, in lower case.
    const std::string dir = std::filesystem::path(h.dropFile).parent_path().string();
    dirs.write(dir + "/chain.txt", "1\nOther\n");
    dirs.write(dir + "/dorinfo1.def", "BBS\n");
    dirs.write(dir + "/callinfo.bbs", "OTHER\n");
  }
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Peer caller(fds[1]);
  std::vector<std::string> args = {
      "-D", h.givenAsDirectory ? std::filesystem::path(drop).parent_path().string() : drop, "-N",
      "1"};
  args.insert(args.end(), h.switches.begin(), h.switches.end());
  Pty console;  // not the door's: it gets /dev/null
  {
    DoorProcess door(console,
                     Launch{args, {}, {Fd::Null, Fd::Null, Fd::Null}, false, {{fds[0], 5}}});
    ::close(fds[0]);
    playAShortGame(caller, h.player);
    EXPECT_EQ(door.wait(10s), 0);
  }
  while (caller.pump(1s)) {
  }
  expectGoodbyeFrom(caller.received(), h.bbs);
  expectNoSysopScreen(caller.received());
}

const std::string kSynchronet = "Synchronet BBS for Linux  Version 3.22a";

// From the title screen to the sonar's map of the sea, which the seed alone decides.
template <typename Side>
std::string seaOf(Side& caller, const std::string& player) {
  EXPECT_TRUE(caller.waitFor(kMore));
  caller.write("\r");
  EXPECT_TRUE(caller.waitFor(ordersFor(player)));
  const std::size_t from = caller.received().size();
  caller.write("1\r");
  EXPECT_TRUE(caller.waitFor("1)Directional Info? "));
  caller.write("0\r");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (caller.received().find(kOrders, from) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    caller.pump(20ms);
  }
  // From the map's form feed on: the echo before it comes in pieces as it happens to.
  const std::size_t map = caller.received().find('\f', from);
  const std::size_t prompt = caller.received().find(kOrders, from);
  if (map == std::string::npos || prompt == std::string::npos) return "";
  return caller.received().substr(map, prompt - map);
}

// Two callers who enter in the same second: on today's lines each node has its own sea, on the
// serial line (as the door always was) they share one. The clock is stopped in one second.
TEST(SeaPerNodeE2eTest, NodesOnSocketsGetTheirOwnSeaWhileSerialLinesShareOne) {
  const std::map<std::string, std::string> clock = knownSeed();
  if (clock.empty()) GTEST_SKIP() << "faketime is not installed";
  std::string seas[2];
  {
    NodeDirs dirs;
    SocketPair pairs[2];
    Pty consoles[2];
    std::unique_ptr<DoorProcess> doors[2];
    for (int n = 0; n < 2; ++n) {
      const std::string node = std::to_string(n + 1);
      const std::string drop = dirs.write("node" + node + "/DOOR32.SYS",
                                          door32("2", "5", kSynchronet, "Deuce", "\n", node));
      doors[n] = std::make_unique<DoorProcess>(consoles[n],
                                               Launch{{"-D", drop, "-N", node, "--socket", "5"},
                                                      clock,
                                                      {Fd::Null, Fd::Null, Fd::Null},
                                                      false,
                                                      {{pairs[n].doorEnd, 5}}});
    }
    for (int n = 0; n < 2; ++n) {
      seas[n] = seaOf(pairs[n].caller, "Deuce");
      pairs[n].caller.close();
      EXPECT_EQ(doors[n]->wait(10s), 2);
    }
  }
  EXPECT_NE(seas[0].find(" !H! "), std::string::npos) << seas[0];
  EXPECT_NE(seas[0], seas[1]) << "two nodes, one sea";

  std::string serialSeas[2];
  {
    Pty consoles[2];
    Pty lines[2];
    DoorFiles files[2];
    std::unique_ptr<DoorProcess> doors[2];
    for (int n = 0; n < 2; ++n) {
      lines[n].slave();
      files[n].write(
          "TEST BBS",
          {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}, {29, lines[n].slavePath()}});
      doors[n] = std::make_unique<DoorProcess>(
          consoles[n], std::vector<std::string>{files[n].configPath()}, clock);
    }
    for (int n = 0; n < 2; ++n) {
      serialSeas[n] = seaOf(lines[n], "JOHN");
      lines[n].closeMaster();
      EXPECT_EQ(doors[n]->wait(10s), 2);
    }
  }
  EXPECT_NE(serialSeas[0].find(" !H! "), std::string::npos) << serialSeas[0];
  EXPECT_EQ(serialSeas[0], serialSeas[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SocketHostE2eTest,
    ::testing::Values(SocketHost{"synchronet, the handle alone",
                                 "sbbs/node1/DOOR32.SYS",
                                 door32("2", "5", kSynchronet, "Deuce", "\n"),
                                 {},
                                 false,
                                 "Deuce",
                                 kSynchronet},
                      // Comm type 0 and seconds where minutes belong, over a live socket.
                      SocketHost{"wwiv, the node's temp directory",
                                 "wwiv/e/1/temp/door32.sys",
                                 joined({"0", "5", "38400", "WWIV 5.9.0.3500", "1", "John Real",
                                         "Sparky", "255", "3540", "1", "1"},
                                        "\n"),
                                 {"--bbs", "Sparky's Place"},
                                 true,
                                 "Sparky",
                                 "Sparky's Place"}));

// What the command line itself answers, on standard output or standard error, with its status.
class CommandLineE2eTest : public ::testing::Test {
 protected:
  // Runs the door with the descriptor as its fd 1 or 2; returns the status and what it wrote.
  std::pair<std::optional<int>, std::string> run(const std::vector<std::string>& args, int fd) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {std::nullopt, ""};
    DoorProcess door(
        console, Launch{args, {}, {Fd::Console, Fd::Console, Fd::Console}, true, {{out[1], fd}}});
    ::close(out[1]);
    const std::optional<int> status = door.wait(10s);
    Peer written(out[0]);
    while (written.pump(200ms)) {
    }
    return {status, written.received()};
  }
  Pty console;
};

TEST_F(CommandLineE2eTest, HelpAndVersionOnStandardOutput) {
  const auto [helpStatus, help] = run({"--help"}, 1);
  EXPECT_EQ(helpStatus, 0);
  EXPECT_EQ(help.rfind("usage: zeltar ", 0), 0u) << help;
  EXPECT_NE(help.find("-D, --dropfile FILE|DIR"), std::string::npos);
  const auto [versionStatus, version] = run({"--version"}, 1);
  EXPECT_EQ(versionStatus, 0);
  EXPECT_EQ(version, "ZELTAR v1.13\n");
}

TEST_F(CommandLineE2eTest, AMistakeIsOneLineAndTheUsageOnStandardError) {
  for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--bogus"}, "zeltar: unknown switch --bogus\n"},
           {{"-N", "1", "-D"}, "zeltar: -D needs a value\n"},
           // Nothing to run: the usage, not an error screen naming an empty file.
           {{}, "zeltar: no configuration file, drop file (-D) or LOCAL given\n"},
           {{"--stdio"}, "zeltar: no configuration file, drop file (-D) or LOCAL given\n"}}) {
    const auto [status, err] = run(args, 2);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.substr(0, line.size()), line);
    EXPECT_EQ(err.substr(line.size()).rfind("usage: zeltar ", 0), 0u) << err;
  }
  EXPECT_TRUE(console.received().empty()) << "nothing on the terminal: " << console.received();
}

// The one rule that joins CALLINFO.BBS's LOCAL and the line switches, said alike everywhere.
TEST_F(CommandLineE2eTest, TheLocalRuleReadsTheSameInTheHelpTheManualAndTheReadme) {
  const std::string rule =
      "Line 28 of CALLINFO.BBS reading LOCAL gives a local session, whatever line switch is "
      "given.";
  auto flowed = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n';
      if (!(blank && (out.empty() || out.back() == ' '))) out += blank ? ' ' : c;
    }
    return out;
  };
  const std::filesystem::path tree =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  for (const std::filesystem::path& file : {tree / "README.md", tree / "man/zeltar.6.in"}) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(flowed(text.str()).find(rule), std::string::npos) << file;
  }
  const auto [status, help] = run({"--help"}, 1);
  EXPECT_EQ(status, 0);
  EXPECT_NE(flowed(help).find(rule), std::string::npos) << help;
}

// A drop file -D names that cannot be read has a screen of its own on the sysop's terminal,
// saying why and naming it, and the same line on standard error.
TEST_F(CommandLineE2eTest, ADropFileThatCannotBeReadIsNamedOnTheScreenAndStandardError) {
  NodeDirs dirs;
  dirs.write("sbbs/node1/DOOR32.SYS", joined(testing::kEnigmaDoor32, "\r\n"));
  dirs.write("shared/DORINFO3.DEF", joined(testing::kEnigmaDorInfo, "\r\n"));
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"-D", "/no/such/node1/door32.sys", "-N", "1"},
       "cannot read /no/such/node1/door32.sys: No such file or directory"},
      {{"-D", dirs.path("sbbs/node1/door32.sys"), "-N", "1"},
       "cannot read " + dirs.path("sbbs/node1/door32.sys") +
           ": No such file or directory (there is DOOR32.SYS, a name that differs only in letter "
           "case)"},
      {{"-D", dirs.path("shared"), "-N", "2"},
       dirs.path("shared/DORINFO3.DEF") + " is another node's drop file: this door is node 2"},
  };
  for (const Case& c : cases) {
    console.received().clear();
    const auto [status, err] = run(c.args, 2);
    EXPECT_EQ(status, 1) << c.reason;
    std::string screen;
    for (int row = 1; row <= 3; ++row) screen += screenRow(console.received(), row);
    EXPECT_EQ(screen.rfind(c.reason, 0), 0u) << screen;
    EXPECT_EQ(screen.find("The correct format is:"), std::string::npos) << screen;
    EXPECT_EQ(err, "zeltar: " + c.reason + "\n");
  }
}

// The configuration's way keeps its screen; standard error names the drop file that is missing.
TEST_F(CommandLineE2eTest, AConfigurationNamingAMissingCallInfoSaysWhichOnStandardError) {
  NodeDirs dirs;
  const std::string missing = dirs.path("node1/CALLINFO.BBS");
  const std::string cfg = dirs.write("zeltar.cfg", testing::configFile("TEST BBS", missing));
  const auto [status, err] = run({cfg}, 2);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(screenRow(console.received(), 1).rfind(cfg + " file is missing or bad", 0), 0u);
  EXPECT_TRUE(waitForScreen(console, "The correct format is:"));
  EXPECT_EQ(err, "zeltar: cannot read " + missing + ": No such file or directory\n");
}

// DORINFO1.DEF serves any node, but a node's own file comes first; the log names the file read.
TEST_F(CommandLineE2eTest, ANodeReadsItsOwnDorInfoBesideTheFirstNodes) {
  NodeDirs dirs;
  std::vector<std::string> first = testing::kEnigmaDorInfo;
  std::vector<std::string> second = testing::kEnigmaDorInfo;
  first[6] = "One";
  second[6] = "Two";
  dirs.write("shared/DORINFO1.DEF", joined(first, "\r\n"));
  dirs.write("shared/DORINFO2.DEF", joined(second, "\r\n"));
  const std::string log = dirs.path("zeltar.log");
  DoorProcess door(console, {"-D", dirs.path("shared"), "-N", "2", "--stdio", "--log", log});
  playAShortGame(console, "Two");
  EXPECT_EQ(door.wait(10s), 0);
  std::stringstream logged;
  logged << std::ifstream(log).rdbuf();
  EXPECT_NE(logged.str().find("drop file " + dirs.path("shared/DORINFO2.DEF") + " (DORINFOx.DEF)"),
            std::string::npos)
      << logged.str();
}

}  // namespace
}  // namespace zeltar::e2e
