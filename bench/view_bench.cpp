// The sysop's terminal, measured on whole door turns run in-process: the real door, game,
// console and view on platform doubles of the benchmark's own, with the sysop's terminal and
// the caller's line written to pseudo-terminals that a thread keeps reading. The caller's line
// here sends what a step produced in one write at the step's end.
//
// First a counted run (left out with --no-count): per turn (the status report, the sonar map, the
// command list) the bytes the view sent against the shortest frames a terminal model finds from
// each previous screen, the writes against the steps; the first frame against the shortest
// clear-and-paint. Then the timed runs, each beside its baseline: a turn against the same bytes
// written in two writes, and a caller's line of one megabyte. Last, the targets, met or missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "door/door.h"
#include "game/game.h"
#include "platform/os/posix_clock.h"
#include "platform/os/random.h"
#include "platform/screen/ansi_view.h"
#include "support/pseudo_terminal.h"
#include "support/shortest_frame.h"
#include "support/vt_screen.h"

namespace {

using namespace zeltar;
using testing::VtScreen;

constexpr std::string_view kTakeOver = "\x1b[0m\x1b[r\x1b[?7l\x1b[2J";
constexpr std::string_view kHide = "\x1b[?25l";

// A pseudo-terminal in raw mode whose far end a thread reads and throws away, as a terminal
// program would.
class DrainedPty {
 public:
  DrainedPty() {
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EIO once the slave is closed
      }
    });
  }
  ~DrainedPty() {
    // The reader ends once the slave is gone.
    ::close(pty_.slave);
    pty_.slave = -1;
    reader_.join();
  }
  DrainedPty(const DrainedPty&) = delete;
  DrainedPty& operator=(const DrainedPty&) = delete;

  void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(slave_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("write to a pseudo-terminal failed");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  zeltar::testing::PseudoTerminal pty_;
  const int& master_ = pty_.master;
  const int& slave_ = pty_.slave;
  std::thread reader_;
};

// The sysop's terminal: counts, and passes the bytes to a pseudo-terminal or a terminal model.
struct SysopTerminal : TerminalWriter {
  bool write(std::string_view bytes) override {
    ++writes;
    sent += static_cast<long>(bytes.size());
    if (pty != nullptr) pty->writeAll(bytes);
    if (screen != nullptr) screen->write(bytes);
    if (keep) kept += bytes;
    last = bytes;
    return true;
  }
  DrainedPty* pty = nullptr;
  VtScreen* screen = nullptr;
  bool keep = false;
  std::string kept;
  std::string last;
  long writes = 0;
  long sent = 0;
};

// The caller's line: bytes in from a script, bytes out gathered and written at each step's end.
struct BenchLine : CallerLine {
  void openLine(const LineChoice& choice) override {
    open = choice.kind != LineChoice::Kind::Local;
  }
  bool isOpen() const override { return open; }
  void send(std::string_view bytes) override {
    pending += bytes;
    sent += static_cast<long>(bytes.size());
    if (keep) kept += bytes;
  }
  int bytesWaiting() override { return static_cast<int>(incoming.size() - at); }
  std::string receive(int n) override {
    std::string out = incoming.substr(at, static_cast<std::size_t>(n));
    at += out.size();
    if (at == incoming.size()) {
      incoming.clear();
      at = 0;
    }
    return out;
  }
  bool carrier() override { return true; }
  void keepDtrUp() override {}
  void closeLine() override {
    flush();
    open = false;
  }
  bool carrierNeedsPolling() const override { return false; }
  void flush() {
    if (pending.empty()) return;
    if (pty != nullptr) pty->writeAll(pending);
    ++writes;
    pending.clear();
  }

  bool open = false;
  std::string incoming;
  std::size_t at = 0;
  std::string pending;
  DrainedPty* pty = nullptr;
  bool keep = false;
  std::string kept;
  long writes = 0;
  long sent = 0;
};

struct NoKeys : KeySource {
  std::optional<KeyPress> readKey() override { return std::nullopt; }
};

// Real time of day; a pause is only counted.
struct BenchClock : Clock {
  ClockReading now() override { return real.now(); }
  std::int64_t monotonicMs() override { return real.monotonicMs(); }
  std::int64_t coarseMonotonicMs() override { return real.coarseMonotonicMs(); }
  void sleepMs(int) override { ++sleeps; }
  PosixClock real;
  long sleeps = 0;
};

struct BenchWaiter : InputWaiter {
  void waitForInput(int, bool) override {
    ++waits;
    if (onWait) onWait();
  }
  std::function<void()> onWait;
  long waits = 0;
};

struct NoSignals : SessionSignals {
  bool hangupRequested() override { return false; }
  bool terminateRequested() override { return false; }
  void clearHangup() override {}
};

struct NoShell : Shell {
  void runInteractive() override {}
};

struct MemoryFiles : TextFiles {
  std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) override {
    auto it = files.find(path);
    if (it == files.end()) throw PlatformFailure("no file " + path);
    std::vector<std::string> lines = it->second;
    if (lines.size() > maxLines) lines.resize(maxLines);
    return lines;
  }
  std::optional<std::vector<std::string>> listDirectory(const std::string&) override {
    return std::nullopt;
  }
  void replaceFile(const std::string&, std::string_view) override {}  // no hall of fame here
  std::map<std::string, std::vector<std::string>> files;
};

struct Frame {
  long bytes;
  long shortest;
  long hiding;  // of bytes, the cursor hidden while the frame draws (the model's frame has none)
};

// Between the console and the view: before each frame, asks the terminal model for the
// shortest frame from the screen as it is.
class MeasuringView : public ConsoleView {
 public:
  MeasuringView(AnsiView& view, VtScreen& screen, SysopTerminal& terminal)
      : view_(view), screen_(screen), terminal_(terminal) {}
  void refresh(Console& console) override {
    VtScreen before = screen_;
    const std::vector<Console::Scroll> scrolls = console.pendingScrolls();
    const int bells = console.pendingBells();
    const long sent = terminal_.sent;
    view_.refresh(console);
    screen_.takeOutput();
    if (terminal_.sent == sent) return;
    long shortest = 0;
    if (terminal_.last.starts_with(kTakeOver)) {
      before.write(kTakeOver);
      shortest = static_cast<long>(kTakeOver.size());
    }
    shortest += static_cast<long>(testing::shortestFrame(before, console, scrolls, bells).size());
    // As the view test holds it: the hiding, and the showing where the cursor was shown and
    // stays so; where it was shown and goes, the hiding is the model's own change at its end.
    long hiding = 0;
    const std::size_t body = terminal_.last.starts_with(kTakeOver) ? kTakeOver.size() : 0;
    if (terminal_.last.compare(body, kHide.size(), kHide) == 0) {
      hiding = static_cast<long>(kHide.size());
      if (before.cursorVisible()) hiding += console.cursorVisible() ? 6 : -6;
    }
    frames.push_back(Frame{terminal_.sent - sent, shortest, hiding});
  }
  bool stale() const override { return view_.stale(); }
  void attach(Console* console) override { view_.attach(console); }

  std::vector<Frame> frames;

 private:
  AnsiView& view_;
  VtScreen& screen_;
  SysopTerminal& terminal_;
};

// One remote caller's session, started and standing at the orders prompt.
class Session {
 public:
  enum class Mode { Timed, Counted, Recorded };

  Session(Mode mode, DrainedPty* sysop, DrainedPty* caller)
      : measuring_(view_, screen_, terminal_) {
    terminal_.pty = sysop;
    line_.pty = caller;
    if (mode == Mode::Counted) terminal_.screen = &screen_;
    terminal_.keep = line_.keep = mode == Mode::Recorded;
    console_.setView(mode == Mode::Counted ? static_cast<ConsoleView*>(&measuring_) : &view_);
    files_.files["/bench/zeltar.cfg"] = {"BENCH BBS", "Jane", "Doe", "/bench/CALLINFO.BBS", "NONE"};
    std::vector<std::string> drop(30);
    drop[0] = "BENCH CALLER";
    drop[1] = "0";
    drop[4] = "999";
    drop[28] = "COM1";
    files_.files["/bench/CALLINFO.BBS"] = drop;
    waiter_.onWait = [this] {
      line_.flush();
      if (answers_.empty()) throw std::runtime_error("the door asked what the script did not");
      line_.incoming += answers_.front();
      answers_.pop_front();
    };

    view_.enter();
    answers_ = {"Y\r", "C\r"};  // the colour question and the pause
    door_.startUp("/bench/zeltar.cfg");
    if (game_.step(Next::NewGame) != Next::OrdersPrompt) throw std::runtime_error("no game");
  }
  ~Session() { console_.setView(nullptr); }

  // One order from the orders prompt back to it, answering the script's questions.
  void turn(const std::vector<std::string>& script) {
    state_.power = 6000;  // sonar costs power: keep the pile alive
    answers_.assign(script.begin(), script.end());
    Next next = Next::OrdersPrompt;
    do {
      next = game_.step(next);
    } while (next != Next::OrdersPrompt);
  }

  // A caller's line of a million bytes at a prompt, then the frame that follows.
  void megabyteLine() {
    line_.incoming.assign(1 << 20, 'z');
    line_.incoming += '\r';
    line_.at = 0;
    door_.ask("? ");
    console_.present();
    line_.flush();
  }

  long steps() const { return waiter_.waits + clock_.sleeps; }
  long sysopWrites() const { return terminal_.writes; }
  long sysopBytes() const { return terminal_.sent; }
  long callerBytes() const { return line_.sent; }
  const std::vector<Frame>& frames() const { return measuring_.frames; }
  std::string takeSysopBytes() { return std::exchange(terminal_.kept, {}); }
  std::string takeCallerBytes() { return std::exchange(line_.kept, {}); }

 private:
  SysopTerminal terminal_;
  VtScreen screen_;
  AnsiView view_{terminal_};
  MeasuringView measuring_;
  Console console_;
  NoKeys keys_;
  Keyboard keyboard_{keys_};
  BenchLine line_;
  BenchClock clock_;
  BenchWaiter waiter_;
  NoSignals signals_;
  LcgRandom random_;
  NoShell shell_;
  MemoryFiles files_;
  Platform platform_{console_, keyboard_, line_,  clock_, waiter_,
                     signals_, random_,   shell_, files_};
  DoorSession session_;
  Door door_{session_, platform_};
  GameState state_;
  Game game_{door_, state_};
  std::deque<std::string> answers_;
};

struct TurnKind {
  const char* name;
  std::vector<std::string> script;
};

const TurnKind kTurns[] = {
    {"status report", {"5\r", "Y\r"}},
    {"sonar map", {"1\r", "0\r"}},
    {"command list", {"?\r"}},
};

DrainedPty& sysopPty() {
  static DrainedPty pty;
  return pty;
}
DrainedPty& callerPty() {
  static DrainedPty pty;
  return pty;
}

// What the counted run found, for the targets at the end.
struct Counted {
  double worstTurnRatio = 0;
  double firstFrameRatio = 0;
  bool writesWithinSteps = true;
};
Counted counted;

void countTurns() {
  std::printf("Counted on %d turns of each kind after the first (bytes per turn, means):\n", 20);
  std::printf("  %-14s %7s %7s %9s %7s %9s %6s %9s\n", "turn", "steps", "writes", "sent", "hiding",
              "shortest", "ratio", "to caller");
  std::printf("  (ratio: what was sent but the cursor's hiding, to the shortest)\n");
  for (const TurnKind& kind : kTurns) {
    Session s(Session::Mode::Counted, nullptr, nullptr);
    if (&kind == &kTurns[0]) {
      // The session's first frame: the take-over and the first screen, against the take-over
      // and the shortest paint of that screen.
      const Frame& first = s.frames().front();
      const double sent = static_cast<double>(kTakeOver.size() + first.bytes);
      const double shortest = static_cast<double>(kTakeOver.size() + first.shortest);
      counted.firstFrameRatio = (sent - static_cast<double>(first.hiding)) / shortest;
      std::printf(
          "  first frame: %.0f bytes (%ld of them hiding the cursor), shortest clear-and-paint "
          "%.0f, ratio %.3f\n",
          sent, first.hiding, shortest, counted.firstFrameRatio);
    }
    s.turn(kind.script);  // from the start-up's screens to this kind's
    const std::size_t from = s.frames().size();
    const long steps0 = s.steps();
    const long writes0 = s.sysopWrites();
    const long caller0 = s.callerBytes();
    constexpr int kCount = 20;
    for (int i = 0; i < kCount; ++i) {
      const long steps = s.steps();
      const long writes = s.sysopWrites();
      s.turn(kind.script);
      if (s.sysopWrites() - writes > s.steps() - steps) counted.writesWithinSteps = false;
    }
    long sent = 0;
    long hiding = 0;
    long shortest = 0;
    for (std::size_t f = from; f < s.frames().size(); ++f) {
      sent += s.frames()[f].bytes;
      hiding += s.frames()[f].hiding;
      shortest += s.frames()[f].shortest;
    }
    const double ratio = static_cast<double>(sent - hiding) / static_cast<double>(shortest);
    counted.worstTurnRatio = std::max(counted.worstTurnRatio, ratio);
    std::printf("  %-14s %7.1f %7.1f %9.1f %7.1f %9.1f %6.3f %9.1f\n", kind.name,
                static_cast<double>(s.steps() - steps0) / kCount,
                static_cast<double>(s.sysopWrites() - writes0) / kCount,
                static_cast<double>(sent) / kCount, static_cast<double>(hiding) / kCount,
                static_cast<double>(shortest) / kCount, ratio,
                static_cast<double>(s.callerBytes() - caller0) / kCount);
  }
}

void BM_Turn(benchmark::State& state, const TurnKind* kind) {
  Session s(Session::Mode::Timed, &sysopPty(), &callerPty());
  s.turn(kind->script);
  const long bytes0 = s.sysopBytes();
  const long writes0 = s.sysopWrites();
  const long steps0 = s.steps();
  for (auto _ : state) s.turn(kind->script);
  const double turns = static_cast<double>(state.iterations());
  state.counters["sysop_bytes"] = static_cast<double>(s.sysopBytes() - bytes0) / turns;
  state.counters["sysop_writes"] = static_cast<double>(s.sysopWrites() - writes0) / turns;
  state.counters["steps"] = static_cast<double>(s.steps() - steps0) / turns;
}

// The baseline: the bytes of one such turn, to the sysop and to the caller, in two writes.
void BM_TwoWrites(benchmark::State& state, const TurnKind* kind) {
  Session s(Session::Mode::Recorded, nullptr, nullptr);
  s.turn(kind->script);
  s.takeSysopBytes();
  s.takeCallerBytes();
  s.turn(kind->script);
  const std::string sysop = s.takeSysopBytes();
  const std::string caller = s.takeCallerBytes();
  for (auto _ : state) {
    sysopPty().writeAll(sysop);
    callerPty().writeAll(caller);
  }
  state.counters["sysop_bytes"] = static_cast<double>(sysop.size());
  state.counters["caller_bytes"] = static_cast<double>(caller.size());
}

void BM_MegabyteLine(benchmark::State& state) {
  Session s(Session::Mode::Timed, &sysopPty(), &callerPty());
  long bytes = 0;
  for (auto _ : state) {
    const long before = s.sysopBytes();
    s.megabyteLine();
    // The first line's frame; after it the screen is the same line again, which costs nothing.
    bytes = std::max(bytes, s.sysopBytes() - before);
  }
  state.counters["sysop_bytes"] = static_cast<double>(bytes);
}

// Keeps each benchmark's CPU time per iteration, in seconds, by name (the median where runs
// are repeated).
class Keeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && cpu.count(name) != 0 && run.repetitions > 1) {
        continue;
      }
      cpu[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  // --no-count leaves out the counted run (it takes a few seconds), for timing alone.
  bool count = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no-count") {
      count = false;
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      break;
    }
  }
  if (count) {
    countTurns();
    std::printf("\n");
  }

  for (const TurnKind& kind : kTurns) {
    const std::string name(kind.name);
    benchmark::RegisterBenchmark(("turn/" + name).c_str(), BM_Turn, &kind)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("two writes/" + name).c_str(), BM_TwoWrites, &kind)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("megabyte caller line", BM_MegabyteLine)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  benchmark::Shutdown();

  auto met = [](bool ok) { return ok ? "met" : "MISSED"; };
  std::printf("\nTargets:\n");
  std::printf("  bytes per turn within 1.3 times the shortest: worst %.3f, %s\n",
              counted.worstTurnRatio, met(counted.worstTurnRatio <= 1.3));
  std::printf("  writes to the sysop's terminal at most one per step: %s\n",
              met(counted.writesWithinSteps));
  std::printf("  first frame within 2 times the shortest clear-and-paint: %.3f, %s\n",
              counted.firstFrameRatio, met(counted.firstFrameRatio <= 2));
  if (keeper.cpu.count("turn/sonar map") != 0 && keeper.cpu.count("two writes/sonar map") != 0) {
    const double ratio = keeper.cpu["turn/sonar map"] / keeper.cpu["two writes/sonar map"];
    std::printf("  CPU per sonar turn within 10 times its bytes in two writes: %.1f times, %s\n",
                ratio, met(ratio <= 10));
  }
  if (keeper.cpu.count("megabyte caller line") != 0) {
    const double seconds = keeper.cpu["megabyte caller line"];
    std::printf("  a caller's line of a megabyte under 1 s of CPU: %.3f s, %s\n", seconds,
                met(seconds < 1));
  }
  return 0;
}
