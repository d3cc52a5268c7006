// A door session on pseudo-terminals, and what the end-to-end tests read back from them.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "e2e/pty_harness.h"
#include "support/vt_screen.h"

namespace zeltar::e2e {

using namespace std::chrono_literals;

// The terminal modes a shell leaves on a fresh pseudo-terminal, to compare after an exit.
inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

inline constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The door's clock stopped at a quarter past noon's first minute: minutes 0 give seed 0
// whatever the seconds, so every run plays the same sea.
inline std::map<std::string, std::string> knownSeed() {
  struct stat st {};
  if (stat(kFakeTime, &st) != 0) return {};
  return {{"LD_PRELOAD", kFakeTime},
          {"FAKETIME", "@2026-12-22 12:00:30"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"TZ", "UTC"},
          // An address-sanitized door must accept a library loaded before its runtime.
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

// How often a piece of text comes in a longer one.
inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// True when a program is on the PATH (tests of real terminal programs skip without it).
inline bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints on its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// True while the process sleeps in a wait, not running or about to run.
inline bool sleeping(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  wchan >> where;
  return where.find("poll") != std::string::npos;
}

// Waits until the process sleeps in a wait: a door that waits for a key has written all it had to.
inline ::testing::AssertionResult waitUntilSleeping(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!sleeping(pid)) {
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure() << "process " << pid << " never slept in a wait";
    }
    std::this_thread::sleep_for(1ms);
  }
  return ::testing::AssertionSuccess();
}

// Waits until the door has filled the caller's line and sleeps: it waits for the caller. The
// sysop's terminal is read meanwhile, so it is not what the door waits for.
inline void waitUntilBlockedOn(pid_t door, Pty& line, Pty& console) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    console.pump(20ms);
    // A pty's master holds at most 4095 bytes for reading; the rest waits behind them.
    int queued = 0;
    ioctl(line.master(), FIONREAD, &queued);
    if (queued >= 4000 && sleeping(door)) return;
  }
  ADD_FAILURE() << "the door never filled the caller's line";
}

class DoorE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = console.slaveAttributes();
    line.slave();  // held open by the test, so the line stays while the door opens it
  }
  void writeFiles(std::map<int, std::string> drop, const std::string& bbs = "TEST BBS") {
    drop.emplace(1, "JOHN SMITH");
    drop.emplace(2, "0");
    drop.emplace(5, "30");
    drop.emplace(29, line.slavePath());
    files.write(bbs, drop);
  }
  void expectTerminalRestored() {
    EXPECT_TRUE(sameModes(console.slaveAttributes(), before)) << "sysop's terminal left changed";
  }

  Pty console;
  Pty line;
  DoorFiles files;
  termios before{};
};

inline const std::string kEsc = "\x1b[1;";
inline const std::string kGoodbye = "\r\n" + kEsc + "36;40mClosing the " + kEsc + "32;40mZELTAR" +
                                    kEsc + "36;40m DOOR . . ." + kEsc + "35;40m Purrr !\r\n" +
                                    kEsc + "33;40mReturning to " + kEsc + "31;40mTEST BBS" + kEsc +
                                    "33;40m." + kEsc + "32;40m  Please wait while " + kEsc +
                                    "33;40mWildcat " + kEsc + "32;40mreloads . . .\r\n\r\n";
// The same on today's lines, which do not name the host program.
inline const std::string kTodaysGoodbye = [] {
  std::string text = kGoodbye;
  return text.replace(text.find("Wildcat "), 8, "the BBS ");
}();
// The title's pause: "[S]top? " on the serial line, "[S]top [I]nstructions? " on today's lines.
inline const std::string kMore = "top";
inline constexpr const char* kOrders = "(? FOR HELP)? ";

// The sysop's keys as a terminal sends them.
inline const std::string kF2 = "\x1bOQ";
inline const std::string kF7 = "\x1b[18~";
inline const std::string kF10 = "\x1b[21~";
inline const std::string kAltD =
    "\x1b"
    "d";

// From the orders prompt to the goodbye: surrender, then no further game.
template <typename Side>
void surrenderAndLeave(Side& side) {
  ASSERT_TRUE(side.waitFor("(? FOR HELP)? "));
  side.write("9\r");
  ASSERT_TRUE(side.waitFor("WANT ANOTHER GAME "));
  side.write("N\r");
}

// The sysop's screen as the door drew it, rebuilt from everything written to the terminal.
inline std::string screenRow(const std::string& output, int row) {
  testing::VtScreen vt;
  vt.write(output);
  EXPECT_TRUE(vt.errors().empty()) << vt.errors().front();
  std::string text;
  for (int c = 1; c <= 80; ++c) {
    const char32_t ch = vt.cell(row, c).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

// What the sysop's terminal had been sent up to the door's last hand-back of it.
inline std::string beforeHandBack(const std::string& output) {
  const std::size_t at = output.rfind("\x1b[0m\x1b[r\x1b[?7h");
  return at == std::string::npos ? output : output.substr(0, at);
}

// The sysop's terminal as a shell wants it after the door: no status bars, the modes reset and
// the cursor at the start of a fresh line below everything the door left on the screen.
inline void expectLeftCleanly(const std::string& output, const std::string& what) {
  testing::VtScreen vt;
  vt.write(output);
  auto blank = [&vt](int row) {
    for (int c = 1; c <= 80; ++c) {
      if (vt.cell(row, c).ch != U' ') return false;
    }
    return true;
  };
  EXPECT_TRUE(blank(24) && blank(25)) << what << ": the status bars stayed\n"
                                      << screenRow(output, 24) << "\n"
                                      << screenRow(output, 25);
  int lastText = 0;
  for (int r = 1; r <= 25; ++r) {
    if (!blank(r)) lastText = r;
  }
  EXPECT_GT(lastText, 0) << what << ": nothing left on the screen";
  EXPECT_EQ(vt.cursorCol(), 1) << what;
  EXPECT_GT(vt.cursorRow(), lastText) << what << ": the cursor is not below the last text";
  EXPECT_TRUE(vt.wholeScreenScrolls() && vt.defaultColours() && vt.cursorVisible() && vt.autoWrap())
      << what;
}

// The sysop's screen as the door drew it, row by row, for a failure to show what it held.
inline std::string screenText(const std::string& output) {
  std::string text;
  for (int r = 1; r <= 25; ++r) {
    std::string row = screenRow(output, r);
    row.erase(row.find_last_not_of(' ') + 1);
    text += (r < 10 ? " " : "") + std::to_string(r) + "|" + row + "\n";
  }
  return text;
}

// Reads the sysop's terminal until the row shows the text; a failure shows the screen.
inline ::testing::AssertionResult waitForRow(Pty& console, int row, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (screenRow(console.received(), row).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure()
             << "row " << row << " never showed \"" << text << "\"; the sysop's screen held:\n"
             << screenText(console.received());
    }
    console.pump(20ms);
  }
  return ::testing::AssertionSuccess();
}

// Reads the sysop's terminal until some row shows the text; a failure shows the screen.
inline ::testing::AssertionResult waitForScreen(Pty& console, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    for (int r = 1; r <= 25; ++r) {
      if (screenRow(console.received(), r).find(text) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
    }
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure()
             << "the sysop's screen never showed \"" << text << "\"; it held:\n"
             << screenText(console.received());
    }
    console.pump(20ms);
  }
}

}  // namespace zeltar::e2e
