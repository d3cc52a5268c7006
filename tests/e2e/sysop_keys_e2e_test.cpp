// The sysop's hot keys on the real binary: pressed at the sysop's terminal, never from the line.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "platform/keys/key_decoder.h"

namespace zeltar::e2e {
namespace {

// Time for the door to be scheduled and the line to carry the answer, on a busy machine.
constexpr auto kEscMargin = 1s;

class SysopKeysE2eTest : public DoorE2eTest {
 protected:
  // Starts a colour session and waits at the "- More -" pause.
  void startAtPause(const std::map<std::string, std::string>& env = {}) {
    writeFiles({{6, "COLOR"}, {3, "SPRINGFIELD"}, {4, "20"}});
    door =
        std::make_unique<DoorProcess>(console, std::vector<std::string>{files.configPath()}, env);
    // The prompt, then the echo's colour that ask sends once it waits.
    ASSERT_TRUE(line.waitFor(kMore + "? " + kEsc + "36;40m"));
    line.received().clear();
  }
  std::unique_ptr<DoorProcess> door;
};

TEST_F(SysopKeysE2eTest, ChatTypedFromBothSidesLeftWithEscapeFromEach) {
  startAtPause();
  console.write(kF7);
  ASSERT_TRUE(line.waitFor("[Chat Mode Activated]\r\n\r\n"));
  line.write("hello\r");
  ASSERT_TRUE(line.waitFor("hello\r\n"));
  ASSERT_TRUE(waitForScreen(console, "hello"));
  console.write("hi caller\r");
  ASSERT_TRUE(line.waitFor("hi caller\r\n"));
  line.write("\x1b");  // the caller leaves
  ASSERT_TRUE(line.waitFor("[Chat Mode Deactivated]"));
  line.received().clear();
  console.write(kF7);
  ASSERT_TRUE(line.waitFor("[Chat Mode Activated]"));
  // The sysop leaves with a lone escape: it is known for one once the decoder's wait for
  // the rest of a sequence is over, and not at some later wake of the door.
  const auto pressed = std::chrono::steady_clock::now();
  console.write("\x1b");
  ASSERT_TRUE(line.waitFor("[Chat Mode Deactivated]"));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed,
            std::chrono::milliseconds(KeyDecoder::kDefaultEscTimeoutMs) + kEscMargin);
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door->wait(10s, &line), 0);
  expectTerminalRestored();
}

TEST_F(SysopKeysE2eTest, F10SendsTheCallerBackWithTheGoodbye) {
  startAtPause();
  console.write(kF10);
  EXPECT_EQ(door->wait(10s, &line), 5);
  const std::string& got = line.received();
  EXPECT_NE(got.find(std::string(14, ' ') + "Sysop " + kEsc + "31;40mhas requested that you " +
                     kEsc + "37;40mreturn " + kEsc + "31;40mto " + kEsc + "33;40mTEST BBS"),
            std::string::npos);
  ASSERT_GE(got.size(), kGoodbye.size());
  EXPECT_EQ(got.substr(got.size() - kGoodbye.size()), kGoodbye);
  expectTerminalRestored();
}

TEST_F(SysopKeysE2eTest, AltDRunsTheSysopsShellWithoutTheLine) {
  const std::string script = files.dir() + "/shell.sh";
  const std::string fds = files.dir() + "/fds.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho SHELL-MARKER\nls -l /proc/$$/fd > " << fds << "\nexit 0\n";
  }
  chmod(script.c_str(), 0755);
  startAtPause({{"SHELL", script}});
  console.write(kAltD);
  ASSERT_TRUE(line.waitFor("Sysop has returned from DOS, You may now resume...\r\n \r\n"));
  EXPECT_NE(line.received().find("Sysop has dropped to DOS.  Please wait...\r\n"),
            std::string::npos);
  EXPECT_TRUE(console.waitFor("SHELL-MARKER"));
  std::ifstream listing(fds);
  const std::string open((std::istreambuf_iterator<char>(listing)),
                         std::istreambuf_iterator<char>());
  EXPECT_FALSE(open.empty());
  EXPECT_EQ(open.find(line.slavePath()), std::string::npos) << open;
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door->wait(10s, &line), 0);
  std::remove(script.c_str());
  std::remove(fds.c_str());
  expectTerminalRestored();
}

TEST_F(SysopKeysE2eTest, F2ShowsTheRecordLocallyAndTheCallerOnlyTheNotices) {
  startAtPause();
  console.write(kF2);
  ASSERT_TRUE(waitForRow(console, 7, "   Users Password      : ******"));
  EXPECT_NE(screenRow(console.received(), 2).find("Displaying user status for JOHN SMITH"),
            std::string::npos);
  EXPECT_NE(screenRow(console.received(), 4).find("   Security Level      : 20"),
            std::string::npos);
  console.write(" ");
  ASSERT_TRUE(line.waitFor("will now resume.\r"))
      << "the caller got: " << line.received() << "\nthe sysop's screen held:\n"
      << screenText(console.received());
  EXPECT_EQ(line.received(),
            " \r \rPlease wait while the sysop preforms online viewing.\r \r"
            "\aSysop is finished.  The ZELTAR will now resume.\r");
  line.write("\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door->wait(10s, &line), 0);
}

TEST_F(SysopKeysE2eTest, HotKeySequencesFromTheCallerAreOnlyTyping) {
  startAtPause();
  line.write(kF10 + kAltD + kF7 + kF2 + "\r");
  surrenderAndLeave(line);
  EXPECT_EQ(door->wait(10s, &line), 0);
  EXPECT_EQ(line.received().find("Sysop"), std::string::npos);
  EXPECT_EQ(line.received().find("[Chat"), std::string::npos);
  // The escapes are dropped from the echo; the rest is echoed like any typed characters.
  EXPECT_NE(line.received().find("[21~d[18~OQ\r\n"), std::string::npos);
}

// A key the sysop types while the door draws the sysop's screen, just before it waits: the
// draw's write is held up (strace delays every write to the sysop's terminal), and the key,
// typed as the question shows, arrives meanwhile. It is echoed at once, not at the wait's end.
TEST_F(SysopKeysE2eTest, AKeyTypedAsTheQuestionIsDrawnIsEchoedAtOnce) {
  if (run("strace -o /dev/null true >/dev/null 2>&1 && echo yes") != "yes\n") {
    GTEST_SKIP() << "strace cannot trace here";
  }
  writeFiles({});
  Launch launch;
  launch.program = "/usr/bin/strace";
  launch.args = {"-f",         "-qq",
                 "-o",         "/dev/null",
                 "-P",         console.slavePath(),
                 "-e",         "trace=write",
                 "-e",         "inject=write:delay_exit=300000",
                 doorBinary(), files.configPath()};
  // The leak checker of a sanitized build cannot work under a tracer.
  launch.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  DoorProcess traced(console, launch);
  ASSERT_TRUE(line.waitFor("(Y/[N])? "));
  ASSERT_TRUE(waitForScreen(console, "(Y/[N])?"));
  console.write("Y");
  EXPECT_TRUE(line.waitFor("(Y/[N])? Y", 10s)) << "the key was not echoed";
  console.write(kF10);
  EXPECT_EQ(traced.wait(20s, &line), 5);
}

// A key the caller types while the door waits costs the read that brings it, the echo, the
// sysop's frame and the wait: no read after it that could only find nothing (the wait's poll
// watches the line), and no look at the sysop's keyboard of its own just before that poll
// (which watches the keyboard too). Traced by strace, which counts every call.
TEST_F(SysopKeysE2eTest, AnEchoedKeyIsReadOnceAndTheKeyboardIsLeftToTheWait) {
  if (run("strace -o /dev/null true >/dev/null 2>&1 && echo yes") != "yes\n") {
    GTEST_SKIP() << "strace cannot trace here";
  }
  writeFiles({{6, "COLOR"}});
  const std::string trace = files.dir() + "/calls";
  Launch launch;
  launch.program = "/usr/bin/strace";
  launch.args = {
      "-qq", "-y", "-o", trace, "-e", "trace=read,write,poll", doorBinary(), files.configPath()};
  launch.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  DoorProcess traced(console, launch);
  ASSERT_TRUE(line.waitFor(kMore + "? " + kEsc + "36;40m"));
  // The door is strace's child.
  const pid_t child =
      std::stoi(run("cat /proc/" + std::to_string(traced.pid()) + "/task/*/children"));
  const std::string keys = "zeltar";
  for (char key : keys) {
    ASSERT_TRUE(waitUntilSleeping(child));
    line.received().clear();
    line.write(std::string(1, key));
    ASSERT_TRUE(line.waitFor(std::string(1, key)));
  }
  ASSERT_TRUE(waitUntilSleeping(child));
  console.write(kF10);
  EXPECT_EQ(traced.wait(20s, &line), 5);

  std::ifstream in(trace);
  std::vector<std::string> calls;
  for (std::string call; std::getline(in, call);) calls.push_back(call);
  const std::string onLine = "<" + line.slavePath() + ">";
  const std::regex lookNow(R"(^poll\(.*\], \d+, 0\))");
  std::size_t seen = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (seen == keys.size()) break;
    if (calls[i].find("read(") != 0 || calls[i].find(onLine) == std::string::npos ||
        calls[i].find(std::string("\"") + keys[seen] + "\"") == std::string::npos) {
      continue;
    }
    ++seen;
    // Up to the wait that follows the key's echo.
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      const bool look = std::regex_search(calls[j], lookNow);
      if (calls[j].find("poll(") == 0 && !look) break;
      EXPECT_FALSE(look) << "a look of its own before the wait: " << calls[j];
      EXPECT_FALSE(calls[j].find("read(") == 0 && calls[j].find(onLine) != std::string::npos)
          << "a read of the line after the key's: " << calls[j];
    }
  }
  EXPECT_EQ(seen, keys.size()) << "the keys' reads were not traced";
}

}  // namespace
}  // namespace zeltar::e2e
