// Measures a real door session on pseudo-terminals: the CPU an idle prompt costs, the echo
// latency on the caller's line, the time from start to the colour question and the peak
// resident memory. Run on demand; prints one line per figure.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using zeltar::e2e::DoorFiles;
using zeltar::e2e::DoorProcess;
using zeltar::e2e::Pty;
using Clock = std::chrono::steady_clock;

// User plus system CPU seconds of a process, from /proc.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  // After the name: state is field 3, utime field 14, stime field 15.
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident set size in KiB, from /proc.
long peakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  Pty console;
  Pty line;
  line.slave();
  DoorFiles files;
  files.write("BENCH BBS", {{1, "BENCH CALLER"}, {2, "3"}, {5, "60"}, {29, line.slavePath()}});

  const auto started = Clock::now();
  DoorProcess door(console, {files.configPath()});
  if (!line.waitFor("(Y/[N])? ", 10s)) {
    std::fprintf(stderr, "no colour question\n");
    return 1;
  }
  const double toQuestionMs =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  line.write("n\r");
  if (!line.waitFor("top? ", 10s)) {
    std::fprintf(stderr, "no pause prompt\n");
    return 1;
  }

  // Idle at the prompt for ten seconds, reading the sysop's screen meanwhile.
  const double cpuBefore = cpuSeconds(door.pid());
  const auto idleStart = Clock::now();
  while (Clock::now() - idleStart < 10s) console.pump(100ms);
  const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double idleCpu = cpuSeconds(door.pid()) - cpuBefore;

  // Echo latency: one byte written on the caller's side until its echo comes back there.
  std::vector<double> latencies;
  for (int i = 0; i < 200; ++i) {
    line.received().clear();
    const char key = static_cast<char>('a' + i % 26);
    const auto sent = Clock::now();
    line.write(std::string(1, key));
    while (line.received().find(key) == std::string::npos) line.pump(50ms);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    console.pump(0ms);
    if (i % 50 == 49) {
      for (int k = 0; k < 50; ++k) line.write("\b");  // keep the answer short
    }
  }
  std::sort(latencies.begin(), latencies.end());

  const long peak = peakRssKib(door.pid());
  line.write("\r");
  door.wait(10s, &line);

  std::printf("start to colour question: %.1f ms\n", toQuestionMs);
  std::printf("idle prompt: %.4f s CPU in %.1f s wall = %.3f%% of one core\n", idleCpu, idleWall,
              100.0 * idleCpu / idleWall);
  std::printf("echo latency: median %.0f us, 90th percentile %.0f us, max %.0f us (%zu keys)\n",
              latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
              latencies.back(), latencies.size());
  std::printf("peak resident memory: %ld KiB\n", peak);
  return 0;
}
