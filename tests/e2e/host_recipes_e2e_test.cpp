// The README's set-up recipe for each host, run as that host runs it: its drop file, the line
// after its substitution, its descriptors, pty and environment. The caller plays a little, then
// hangs up as that host's callers are hung up; the door must end and leave nothing behind.
#include <fcntl.h>
#include <signal.h>

#include <set>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "e2e/host_emulation.h"

namespace zeltar::e2e {

// Runs the same short session against a table of host set-ups and checks that the door's output,
// exit status and borrowed descriptors suit each host. Each table row names a README recipe, and
// the recipe's text goes with the row to an EmulatedHost, which the test then drives through play,
// hang-up and checks in that order. What the caller received is kept for the whole session, so
// later checks search it from remembered offsets. A separate test works from the README back to
// the table, so neither can gain a recipe without the other.
void PrintTo(const HostRecipe& recipe, std::ostream* os) {
  *os << recipe.test;
}

namespace {

// The drop file carries this text, but the Synchronet rows expect "Board Name" to reach the
// caller. The WWIV rows likewise expect "My BBS" and not kWwiv.
const std::string kSynchronet = "Synchronet BBS for Linux  Version 3.22a";
const std::string kWwiv = "WWIV 5.9.0.3500";
// WWIV's chain editor keeps this much of a command line, and drops the rest without a word.
constexpr std::size_t kWwivChainLine = 78;

// Both ENiGMA rows use these same bytes, though one runs as node 1 and the other as node 2.
const std::string kEnigmaDoor32Text = joined(testing::kEnigmaDoor32, "\r\n");

// WWIV under Linux: comm type 0 for a remote caller, line 9 in seconds.
std::string wwivDoor32(const std::string& handle) {
  return joined({"0", handle, "38400", kWwiv, "1", "John Real", "Sparky", "255", "3540", "1", "1"},
                "\n");
}

// $ROOT stays literal here, as it does throughout the table. Node "2" gives SBBSNODE as
// "$ROOT/sbbs/node2/".
std::map<std::string, std::string> synchronetEnv(const std::string& node) {
  return {{"SBBSNODE", "$ROOT/sbbs/node" + node + "/"},
          {"SBBSNNUM", node},
          {"SBBSCTRL", "$ROOT/sbbs/ctrl/"},
          {"SBBSDATA", "$ROOT/sbbs/data/"},
          {"SBBSEXEC", "$ROOT/sbbs/exec/"}};
}

// Builds one row for each way of running the door. A row repeats some facts that must agree: in
// SynchronetSocket, handle 7 stands in the %h code, in the drop file and in socketFd, and node 3
// in the codes, the path, the drop bytes and the environment. Changing one means changing the
// others. The initialisers must also keep the order in which HostRecipe declares its members, or
// the table will not compile.
std::vector<HostRecipe> recipes() {
  // This copy is for node 2 and gains TERM for the SynchronetStandard row alone. SynchronetSocket
  // makes its own environment, without TERM.
  auto env = synchronetEnv("2");
  env["TERM"] = "pc3";
  // All the WWIV rows share these substitutions, whichever line they use, so a row may carry codes
  // that its recipe has no use for. The last pair replaces a plain path instead of a code, which
  // puts the log under $ROOT.
  const std::vector<std::pair<std::string, std::string>> wwivCodes = {
      {"%E", "$ROOT/wwiv/e/1/temp/door32.sys"},
      {"%N", "1"},
      {"%Z", "$PORT"},
      {"%H", "9"},
      {"/bbs/zeltar.log", "$ROOT/zeltar.log"}};
  // wwivd's PATH, with the door installed on it.
  const std::map<std::string, std::string> wwivEnv = {{"PATH", "$ROOT/bin:/usr/bin:/bin"}};
  return {
      {.test = "SynchronetSocket",
       .name = "synchronet-socket",
       .exec = Exec::Split,
       .node = "3",
       .codes = {{"%f", "$ROOT/sbbs/node3/DOOR32.SYS"}, {"%#", "3"}, {"%h", "7"}},
       .dropFile = "sbbs/node3/DOOR32.SYS",
       .dropBytes = door32("2", "7", kSynchronet, "Deuce", "\n", "3"),
       .fds = Fds::Null,
       .line = Line::Socket,
       .socketFd = 7,
       .stderrToHost = true,
       .env = synchronetEnv("3"),
       .hangUp = HangUp::CloseSocket,
       .enter = "\r",
       .player = "Deuce",
       .bbs = "Board Name"},
      {.test = "SynchronetStandard",
       .name = "synchronet-stdio",
       .exec = Exec::Split,
       .node = "2",
       .codes = {{"%f", "$ROOT/sbbs/node2/DOOR32.SYS"}, {"%#", "2"}},
       .dropFile = "sbbs/node2/DOOR32.SYS",
       .dropBytes = door32("0", "-1", kSynchronet, "Deuce", "\n", "2"),
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .stderrToHost = true,
       .rows = 24,
       .cols = 80,
       .env = env,
       .hangUp = HangUp::SighupThenTermThenKill,
       .enter = "\r",
       .player = "Deuce",
       .bbs = "Board Name"},
      // Mystic's node leads the session and outlives the hang-up; its pty has no size.
      {.test = "Mystic",
       .name = "mystic",
       .exec = Exec::Shell,
       .node = "1",
       .codes = {{"%P", "$ROOT/mystic/temp1/"}, {"%3", "1"}},
       .dropFile = "mystic/temp1/door32.sys",
       .dropBytes = door32("2", "0", "Mystic 1.12 A48", "Jade", "\n"),
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .hostLeadsSession = true,
       .rows = 0,
       .cols = 0,
       .hangUp = HangUp::ClosePty,
       .enter = "\r",
       .player = "Jade",
       .bbs = "Mystic 1.12 A48"},
      {.test = "MysticUtf8",
       .name = "mystic-utf8",
       .exec = Exec::Shell,
       .node = "4",
       .codes = {{"%P", "$ROOT/mystic/temp4/"}, {"%3", "4"}},
       .dropFile = "mystic/temp4/door32.sys",
       .dropBytes = door32("2", "0", "Mystic 1.12 A48", "Jade", "\n", "4"),
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .hostLeadsSession = true,
       .rows = 0,
       .cols = 0,
       .hangUp = HangUp::ClosePty,
       .enter = "\r",
       .utf8 = true,
       .player = "Jade",
       .bbs = "Mystic 1.12 A48"},
      {.test = "EnigmaStdio",
       .name = "enigma-stdio",
       .exec = Exec::CmdArgs,
       .node = "1",
       .codes = {{"{dropFilePath}", "$ROOT/enigma/drop/node1/door32.sys"},
                 {"{node}", "1"},
                 {"{srvPort}", "-1"}},
       .dropFile = "enigma/drop/node1/door32.sys",
       .dropBytes = kEnigmaDoor32Text,
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .env = {{"TERM", "xterm"}},
       .hangUp = HangUp::OneSighup,
       .enter = "\r",
       .player = "tester",
       .bbs = "Test Host BBS"},
      {.test = "EnigmaSocket",
       .name = "enigma-socket",
       .exec = Exec::CmdArgs,
       .node = "2",
       .codes = {{"{dropFilePath}", "$ROOT/enigma/drop/node2/door32.sys"},
                 {"{node}", "2"},
                 {"{srvPort}", "$PORT"}},
       .dropFile = "enigma/drop/node2/door32.sys",
       .dropBytes = kEnigmaDoor32Text,
       .fds = Fds::Pty,
       .line = Line::ListenTcp,
       .env = {{"TERM", "xterm"}},
       .hangUp = HangUp::CloseLineThenOneSighup,
       .enter = "\r",
       .player = "tester",
       .bbs = "Test Host BBS"},
      // Envy's way: a raw pty, and the node's socket named in line 2 and left open in the door.
      {.test = "Talisman",
       .name = "talisman",
       .exec = Exec::Script,
       .node = "2",
       .codes = {{"/home/bbs/talisman/temp", "$ROOT/talisman/temp"}},
       .dropFile = "talisman/temp/2/door32.sys",
       .dropBytes = door32("0", "5", "Talisman 0.50", "Vex", "\r\n", "2"),
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .rawPty = true,
       .straySocketFd = 5,
       .hangUp = HangUp::ClosePty,
       .enter = "\r",
       .player = "Vex",
       .bbs = "Talisman 0.50"},
      {.test = "WwivStdio",
       .name = "wwiv-stdio",
       .exec = Exec::Bash,
       .node = "1",
       .codes = wwivCodes,
       .dropFile = "wwiv/e/1/temp/door32.sys",
       .dropBytes = wwivDoor32("12"),
       .fds = Fds::Pty,
       .line = Line::Stdio,
       .env = wwivEnv,
       .hangUp = HangUp::ClosePty,
       .enter = "\r",
       .player = "Sparky",
       .bbs = "My BBS",
       .lineLimit = kWwivChainLine},
      {.test = "WwivListenSocketPort",
       .name = "wwiv-listen",
       .exec = Exec::Bash,
       .node = "1",
       .codes = wwivCodes,
       .dropFile = "wwiv/e/1/temp/door32.sys",
       .dropBytes = wwivDoor32("12"),
       .fds = Fds::Null,
       .line = Line::ListenTcp,
       .env = wwivEnv,
       .hangUp = HangUp::Kill,
       .enter = "\r",
       .player = "Sparky",
       .bbs = "My BBS",
       .lineLimit = kWwivChainLine},
      {.test = "WwivListenUnixSocket",
       .name = "wwiv-listen",
       .exec = Exec::Bash,
       .node = "1",
       .codes = wwivCodes,
       .dropFile = "wwiv/e/1/temp/door32.sys",
       .dropBytes = wwivDoor32("12"),
       .fds = Fds::Null,
       .line = Line::ListenUnix,
       .env = wwivEnv,
       .hangUp = HangUp::Kill,
       .enter = "\r",
       .player = "Sparky",
       .bbs = "My BBS",
       .lineLimit = kWwivChainLine},
      // The caller's own telnet socket: Enter arrives as CR NUL.
      {.test = "WwivDoor32Socket",
       .name = "wwiv-door32-socket",
       .exec = Exec::Bash,
       .node = "1",
       .codes = wwivCodes,
       .dropFile = "wwiv/e/1/temp/door32.sys",
       .dropBytes = wwivDoor32("9"),
       .fds = Fds::Null,
       .line = Line::Socket,
       .socketFd = 9,
       .env = wwivEnv,
       .hangUp = HangUp::CloseSocket,
       .enter = std::string("\r\0", 2),
       .telnet = true,
       .player = "Sparky",
       .bbs = "My BBS",
       .lineLimit = kWwivChainLine},
  };
}

// The table is built on the first call and lives to the end of the program, so the parameterised
// suite and the README check see the same rows.
const std::vector<HostRecipe>& allRecipes() {
  static const std::vector<HostRecipe> all = recipes();
  return all;
}

class HostRecipeE2eTest : public ::testing::TestWithParam<HostRecipe> {};

// ASSERT stops a row where the following steps depend on the result, such as a prompt that never
// came. EXPECT is for independent findings, so one run can report several of them.
TEST_P(HostRecipeE2eTest, TheCallerPlaysHangsUpAndNothingIsLeft) {
  const HostRecipe& recipe = GetParam();
  const auto readme = readmeRecipes();
  // This must come before the calls to at(), which throw for a name the README lacks.
  ASSERT_TRUE(readme.contains(recipe.name)) << "no recipe " << recipe.name << " in README.md";
  // A limit of 0 means none. The README's lines are measured as written, before any code is
  // substituted, and getline has already taken off the newline: 78 characters pass and 79 fail.
  if (recipe.lineLimit > 0) {
    std::istringstream lines(readme.at(recipe.name));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), recipe.lineLimit)
          << "the host keeps only the first " << recipe.lineLimit << " characters of: " << line;
    }
  }
  EmulatedHost host(recipe, readme.at(recipe.name));

  // Through the title, a status report, and back at the orders prompt.
  const std::string orders = "WHAT ARE YOUR ORDERS " + recipe.player + ", (? FOR HELP)? ";
  ASSERT_TRUE(host.waitFor(kMore)) << host.received();
  host.send(recipe.enter);
  ASSERT_TRUE(host.waitFor(orders)) << host.received();
  // The orders prompt appears twice in the session. Searching from this offset keeps the second
  // wait from being satisfied by the first prompt.
  const std::size_t firstOrders = host.received().size();
  host.send("5" + recipe.enter);
  ASSERT_TRUE(host.waitFor("DO YOU WANT A DAMAGE REPORT (N/[Y])? ", firstOrders));
  // Taken after the question has arrived, so the word DAMAGE in the question itself lies before
  // the offset and cannot upset the search below.
  const std::size_t typed = host.received().size();
  if (recipe.utf8) {
    // A euro sign CP437 has not got is dropped, an e acute is one character to erase.
    host.send("\xe2\x82\xac\xc3\xa9\bN" + recipe.enter);
  } else {
    host.send("N" + recipe.enter);
  }
  ASSERT_TRUE(host.waitFor(orders, firstOrders)) << host.received().substr(firstOrders);
  if (recipe.utf8) {
    const std::string echoed = host.received().substr(typed);
    // The accented letter is echoed as its two UTF-8 bytes, then a single backspace, space,
    // backspace wipes it, and N follows. An erase that counted bytes would send that sequence
    // twice.
    EXPECT_NE(echoed.find("\xc3\xa9\b \bN"), std::string::npos);
    EXPECT_EQ(echoed.find("\xe2\x82\xac"), std::string::npos);
    EXPECT_EQ(host.received().find("DAMAGE", typed), std::string::npos) << "the answer was not N";
  }

  EXPECT_GT(host.doorPid(), 0) << "the door is not in the session it was started in";
  const std::string stderrIs = host.doorsStderr();
  // These two hold for every row: the door's messages must not land in the middle of the caller's
  // game.
  EXPECT_NE(stderrIs, "the caller's line");
  EXPECT_NE(stderrIs, "a socket");
  if (recipe.stderrToHost) {
    EXPECT_EQ(stderrIs, "the host's log");
  }

  const EmulatedHost::Ending end = host.hangUp();
  ASSERT_TRUE(end.status.has_value()) << "the door outlived the host's hang-up";
  if (recipe.hangUp == HangUp::Kill) {
    // SIGKILL gives the door no chance to choose a status, so the host sees 128 + 9 = 137, and the
    // time taken is not checked.
    EXPECT_EQ(end.status, 128 + SIGKILL);
  } else {
    // No row sets hostSees, so each hang-up other than Kill expects status 2.
    EXPECT_EQ(end.status, recipe.hostSees.value_or(2));
    EXPECT_LT(end.after, 1000ms);
  }
  // A door under a shell that died first gets the kernel's SIGHUP a moment later.
  const auto left = std::chrono::steady_clock::now() + 2s;
  while (processesInSession(host.session()) != 0 && std::chrono::steady_clock::now() < left) {
    // The text is one the door is not expected to send, so this serves as a pause of up to 5 ms
    // between counts.
    host.waitFor("\x01never", 0, 5ms);
  }
  // Counted once more after the loop, so running out of time is a failure here and not a silent
  // exit.
  EXPECT_EQ(processesInSession(host.session()), 0);

  const std::string& got = host.received();
  EXPECT_NE(got.find(recipe.bbs), std::string::npos) << "the board's name never reached the caller";
  if (recipe.telnet) {
    EXPECT_NE(got.find("\xff\xfb\x01"), std::string::npos) << "no IAC WILL ECHO";
  } else {
    EXPECT_EQ(got.find('\xff'), std::string::npos) << "telnet bytes on a line without telnet";
  }
  if (recipe.stderrToHost) {
    const std::string log = host.hostLog();
    // Neither screen control sequences nor the game's prompts may turn up in the host's log, which
    // is where this door's standard error goes.
    EXPECT_EQ(log.find("\x1b["), std::string::npos) << log;
    EXPECT_EQ(log.find("ORDERS"), std::string::npos) << log;
  }
  if (recipe.straySocketFd >= 0) {
    // Talisman's drop file names socket 5 but gives comm type 0, so the game belongs on the pty
    // and nothing may be written to the socket.
    EXPECT_EQ(host.strayBytes(), "");
  }
  if (host.sharedSocket() >= 0) {
    // O_NONBLOCK belongs to the open file description, not to one descriptor, so a door that left
    // it set would change the host's copy of the socket too. A failed fcntl returns -1, which has
    // that bit set and fails the check as well.
    EXPECT_EQ(fcntl(host.sharedSocket(), F_GETFL) & O_NONBLOCK, 0)
        << "shared socket left non-blocking";
  }
  // After ClosePty there is no pty left to ask for its modes, so those rows are left out.
  if (recipe.fds == Fds::Pty && recipe.hangUp != HangUp::ClosePty) {
    EXPECT_TRUE(sameModes(host.ptyModes(), host.givenModes())) << "the host's pty left changed";
  }
}

// The suffix comes from test and not from name, because GoogleTest wants unique suffixes without
// hyphens, and "wwiv-listen" has hyphens and serves two rows.
INSTANTIATE_TEST_SUITE_P(Hosts, HostRecipeE2eTest, ::testing::ValuesIn(allRecipes()),
                         [](const auto& row) { return std::string(row.param.test); });

// A recipe in the README that no row runs is one nobody checks.
TEST(HostRecipesTest, EveryReadmeRecipeHasARow) {
  std::set<std::string> rows;
  for (const HostRecipe& recipe : allRecipes()) rows.insert(recipe.name);
  const auto readme = readmeRecipes();
  // Without a floor, a README in which no recipes were found would pass, since the loop below
  // would have nothing to check.
  EXPECT_GE(readme.size(), 9u);
  for (const auto& [name, text] : readme) {
    EXPECT_TRUE(rows.contains(name)) << "README recipe " << name << " has no test";
    EXPECT_FALSE(text.empty()) << name;
  }
}

}  // namespace
}  // namespace zeltar::e2e
