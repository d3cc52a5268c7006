// Measures real door sessions on pseudo-terminals. With no argument, one session: the CPU an
// idle prompt costs, the echo latency on the caller's line, the time from start to the colour
// question and the peak resident memory. With "nodes [count]", many remote sessions at once (100
// by default) idling at the colour question: their total CPU, the memory of each, and a hang-up
// of every line at the end. With "lines", the idle cost on each kind of line. With "monitor", a
// door without a terminal in a chat that a monitor (zeltar --watch) opened: the caller's echo
// latency and the door's memory while the monitor reads, while it is stopped for ten seconds,
// and once it has gone. With "slow", doors writing to callers who read 240 bytes a second,
// beside a program writing the same bytes with blocking writes ("slow serial": on a serial
// line instead of standard input and output). Run on demand; prints one line per figure.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using zeltar::e2e::DoorFiles;
using zeltar::e2e::DoorProcess;
using zeltar::e2e::processes;
using zeltar::e2e::ProcessInfo;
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

// Time on a CPU in seconds, from the scheduler's nanosecond count; -1 where the kernel keeps
// none. The tick-based figures above are whole 10 ms ticks per process and round a door that
// idles for a few milliseconds down to nothing.
double onCpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (!(schedstat >> ns)) return -1;
  return ns / 1e9;
}

// A number of /proc/<pid>/status: the "Vm...:" figures are in KiB (VmHWM is the peak resident
// set size).
long statusNumber(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

long peakRssKib(pid_t pid) {
  return statusNumber(pid, "VmHWM:");
}

int sessionBench() {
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

// One remote caller: the sysop's terminal, the caller's line and the door between them.
struct Node {
  Pty console;
  Pty line;
  DoorFiles files;
  std::unique_ptr<DoorProcess> door;
  bool consoleOpen = true;
  bool lineOpen = true;
  std::optional<int> status;
};

// Reads every terminal that has output within the time, so that no door blocks on a full pty.
void pumpAll(std::vector<std::unique_ptr<Node>>& nodes, std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  std::vector<std::pair<Pty*, bool*>> owners;
  for (auto& n : nodes) {
    if (n->consoleOpen) {
      fds.push_back({n->console.master(), POLLIN, 0});
      owners.emplace_back(&n->console, &n->consoleOpen);
    }
    if (n->lineOpen) {
      fds.push_back({n->line.master(), POLLIN, 0});
      owners.emplace_back(&n->line, &n->lineOpen);
    }
  }
  if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // A gone slave keeps the master readable: stop watching it, or the poll would spin.
    if (!owners[i].first->pump(0ms)) *owners[i].second = false;
  }
}

template <typename T>
void printSpread(const char* what, std::vector<T> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("%s: min %ld, median %ld, max %ld%s%s\n", what, static_cast<long>(values.front()),
              static_cast<long>(values[values.size() / 2]), static_cast<long>(values.back()),
              *unit != 0 ? " " : "", unit);
}

// Processes still alive in any of the doors' sessions (each door leads its own), or children of
// the benchmark.
std::vector<pid_t> leftovers(const std::set<pid_t>& sessions) {
  std::vector<pid_t> found;
  for (const ProcessInfo& p : processes()) {
    if (sessions.count(p.session) != 0 || p.ppid == getpid()) found.push_back(p.pid);
  }
  return found;
}

int nodesBench(int count) {
  // Three descriptors a node (two masters, the line's slave held open) and some to spare.
  const rlim_t needed = static_cast<rlim_t>(3 * count + 64);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < needed) {
    if (files.rlim_max < needed) {
      std::fprintf(stderr, "need %lu descriptors, hard limit %lu\n",
                   static_cast<unsigned long>(needed), static_cast<unsigned long>(files.rlim_max));
      return 1;
    }
    std::printf("raised the descriptor limit from %lu to %lu\n",
                static_cast<unsigned long>(files.rlim_cur), static_cast<unsigned long>(needed));
    files.rlim_cur = needed;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < count; ++i) {
    auto n = std::make_unique<Node>();
    n->line.slave();  // so the line is there while the door opens it
    n->files.write("BENCH BBS", {{1, "BENCH CALLER " + std::to_string(i + 1)},
                                 {2, "3"},
                                 {5, "60"},
                                 {29, n->line.slavePath()}});
    nodes.push_back(std::move(n));
  }

  const std::string question = "(Y/[N])? ";
  const auto started = Clock::now();
  for (auto& n : nodes)
    n->door = std::make_unique<DoorProcess>(n->console, std::vector{n->files.configPath()});
  std::vector<double> toQuestionMs(nodes.size(), -1);
  std::size_t asked = 0;
  while (asked < nodes.size() && Clock::now() - started < 30s) {
    pumpAll(nodes, 20ms);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (toQuestionMs[i] < 0 && nodes[i]->line.received().find(question) != std::string::npos) {
        toQuestionMs[i] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        ++asked;
      }
    }
  }
  if (asked < nodes.size()) {
    std::fprintf(stderr, "%zu of %zu sessions never asked the colour question\n",
                 nodes.size() - asked, nodes.size());
    return 1;
  }
  // Only the last figure means much: the first lines are read once every door has been started.
  std::printf(
      "%d sessions started at once: the colour question on every line %.0f ms after the "
      "first start\n",
      count, *std::max_element(toQuestionMs.begin(), toQuestionMs.end()));

  // Let the last screens settle, then idle ten seconds, reading the terminals meanwhile.
  for (const auto settle = Clock::now(); Clock::now() - settle < 500ms;) pumpAll(nodes, 50ms);
  std::vector<double> cpuBefore, onCpuBefore;
  std::vector<long> wakesBefore;
  for (auto& n : nodes) {
    cpuBefore.push_back(cpuSeconds(n->door->pid()));
    onCpuBefore.push_back(onCpuSeconds(n->door->pid()));
    wakesBefore.push_back(statusNumber(n->door->pid(), "voluntary_ctxt_switches:"));
  }
  const auto idleStart = Clock::now();
  while (Clock::now() - idleStart < 10s) pumpAll(nodes, 100ms);
  const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
  double idleCpu = 0, busiest = 0, onCpu = 0;
  bool haveOnCpu = true;
  std::vector<long> rss, hwm, wakes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const pid_t pid = nodes[i]->door->pid();
    const double used = cpuSeconds(pid) - cpuBefore[i];
    idleCpu += used;
    busiest = std::max(busiest, used);
    const double scheduled = onCpuSeconds(pid);
    haveOnCpu = haveOnCpu && scheduled >= 0 && onCpuBefore[i] >= 0;
    onCpu += scheduled - onCpuBefore[i];
    wakes.push_back(statusNumber(pid, "voluntary_ctxt_switches:") - wakesBefore[i]);
    rss.push_back(statusNumber(pid, "VmRSS:"));
    hwm.push_back(statusNumber(pid, "VmHWM:"));
  }
  const double percent = 100.0 * idleCpu / idleWall;
  std::printf(
      "idle at the question, utime+stime: %.2f s CPU in total in %.1f s wall = %.3f%% of one "
      "core (busiest session %.2f s) - target under 2%%: %s\n",
      idleCpu, idleWall, percent, busiest, percent < 2.0 ? "met" : "MISSED");
  if (haveOnCpu) {
    const double onPercent = 100.0 * onCpu / idleWall;
    std::printf(
        "idle at the question, scheduler's count: %.4f s on a CPU in total = %.3f%% of one core "
        "- target under 2%%: %s\n",
        onCpu, onPercent, onPercent < 2.0 ? "met" : "MISSED");
  }
  printSpread("sleeps per session in the 10 s (voluntary switches)", wakes, "");
  printSpread("resident memory (VmRSS)", rss, "KiB");
  printSpread("peak resident memory (VmHWM)", hwm, "KiB");
  const long largest = std::max(*std::max_element(rss.begin(), rss.end()),
                                *std::max_element(hwm.begin(), hwm.end()));
  std::printf("target under 4096 KiB each: %s\n", largest < 4096 ? "met" : "MISSED");

  // Every caller hangs up at once: each door must see the carrier go and end with status 2.
  std::set<pid_t> sessions;
  for (auto& n : nodes) sessions.insert(n->door->pid());
  const auto hangUp = Clock::now();
  for (auto& n : nodes) {
    n->line.closeMaster();
    n->lineOpen = false;
  }
  std::size_t ended = 0;
  while (ended < nodes.size() && Clock::now() - hangUp < 15s) {
    pumpAll(nodes, 10ms);
    for (auto& n : nodes) {
      if (n->status) continue;
      n->status = n->door->reap();
      if (n->status) ++ended;
    }
  }
  const double endMs = std::chrono::duration<double, std::milli>(Clock::now() - hangUp).count();
  std::map<int, int> byStatus;
  int running = 0;
  for (auto& n : nodes) {
    if (n->status) {
      ++byStatus[*n->status];
    } else {
      ++running;
    }
  }
  std::string statuses;
  for (const auto& [status, how] : byStatus) {
    statuses += (statuses.empty() ? "" : ", ") + std::to_string(how) + " with status " +
                std::to_string(status);
  }
  std::printf("all lines hung up: %zu of %zu ended in %.0f ms (%s)%s\n", ended, nodes.size(), endMs,
              statuses.empty() ? "none" : statuses.c_str(),
              running > 0 ? ", the rest still running" : "");
  nodes.clear();  // a door still running is killed here
  const std::vector<pid_t> left = leftovers(sessions);
  std::printf("processes left behind: %zu\n", left.size());
  const bool clean = running == 0 && byStatus.size() == 1 && byStatus.count(2) == 1 && left.empty();
  return clean ? 0 : 1;
}

}  // namespace

// One door idling at the "- More -" prompt on each kind of line the hosts hand over: a serial
// port (a pty standing in), the door's own standard input and output on a host's pty, an
// inherited socket with /dev/null on 0 to 2, and a TCP connection the door makes itself.
int linesBench() {
  using zeltar::e2e::Launch;
  using zeltar::e2e::Listener;
  using zeltar::e2e::Peer;
  using Fd = Launch::Fd;
  constexpr auto kIdle = 10s;
  const char* const kinds[] = {"serial", "stdio", "socket", "connect"};
  for (const char* kind : kinds) {
    Pty console;
    Pty line;
    line.slave();
    DoorFiles files;
    std::map<int, std::string> drop{{1, "BENCH CALLER"}, {2, "3"}, {5, "60"}, {6, "COLOR"}};
    if (std::strcmp(kind, "serial") == 0) drop[29] = line.slavePath();
    files.write("BENCH BBS", drop);
    Peer peer;
    Listener listener;
    std::unique_ptr<DoorProcess> door;
    std::function<bool()> atPrompt;
    if (std::strcmp(kind, "serial") == 0) {
      door = std::make_unique<DoorProcess>(console, std::vector<std::string>{files.configPath()});
      atPrompt = [&] { return line.waitFor("top", 10s); };
    } else if (std::strcmp(kind, "stdio") == 0) {
      door = std::make_unique<DoorProcess>(console,
                                           std::vector<std::string>{"--stdio", files.configPath()});
      atPrompt = [&] { return console.waitFor("top", 10s); };
    } else if (std::strcmp(kind, "socket") == 0) {
      int fds[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
      door = std::make_unique<DoorProcess>(console, Launch{{"--socket", "5", files.configPath()},
                                                           {},
                                                           {Fd::Null, Fd::Null, Fd::Null},
                                                           false,
                                                           {{fds[0], 5}}});
      close(fds[0]);
      peer.adopt(fds[1]);
      atPrompt = [&] { return peer.waitFor("top", 10s); };
    } else {
      door = std::make_unique<DoorProcess>(
          console, Launch{{"--connect", listener.address(), files.configPath()},
                          {},
                          {Fd::Null, Fd::Null, Fd::Null},
                          false,
                          {}});
      peer.adopt(listener.accept());
      atPrompt = [&] { return peer.waitFor("top", 10s); };
    }
    if (!atPrompt()) {
      std::fprintf(stderr, "%s: no pause prompt\n", kind);
      return 1;
    }
    const double before = onCpuSeconds(door->pid());
    const long wakesBefore = statusNumber(door->pid(), "voluntary_ctxt_switches:");
    const auto idleStart = Clock::now();
    while (Clock::now() - idleStart < kIdle) console.pump(100ms);
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double cpu = onCpuSeconds(door->pid()) - before;
    const long wakes = statusNumber(door->pid(), "voluntary_ctxt_switches:") - wakesBefore;
    std::printf(
        "%-8s idle at a prompt: %.5f s on a CPU in %.1f s = %.4f%% of one core, %ld wakes\n", kind,
        cpu, wall, 100.0 * cpu / wall, wakes);
    kill(door->pid(), SIGTERM);
    door->wait(10s, &line);
  }
  return 0;
}

// Echo latency of count keys typed by the caller in a chat, with a line end every 20 keys so
// that the screen scrolls; for up to limit of wall time. Microseconds, sorted.
std::vector<double> chatEchoes(Pty& line, int count, std::chrono::seconds limit,
                               const std::function<void()>& between) {
  std::vector<double> latencies;
  const auto end = Clock::now() + limit;
  for (int i = 0; i < count && Clock::now() < end; ++i) {
    line.received().clear();
    const char key = static_cast<char>('a' + i % 26);
    const auto sent = Clock::now();
    line.write(std::string(1, key));
    while (line.received().find(key) == std::string::npos) line.pump(50ms);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    if (i % 20 == 19) line.write("\r");
    between();
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

void printEchoes(const char* what, const std::vector<double>& l, long rssKib) {
  std::printf(
      "%-32s echo median %4.0f us, 90th %5.0f us, 99th %5.0f us, max %6.0f us (%zu keys); "
      "door resident %ld KiB\n",
      what, l[l.size() / 2], l[l.size() * 9 / 10], l[l.size() * 99 / 100], l.back(), l.size(),
      rssKib);
}

int monitorBench() {
  Pty line;  // the door's standard input and output, as a stdio host gives them
  DoorFiles files;
  files.write("BENCH BBS", {{1, "BENCH CALLER"}, {2, "3"}, {5, "60"}});
  char dirName[] = "/tmp/zeltar-bench-XXXXXX";
  if (mkdtemp(dirName) == nullptr) return 1;
  const std::string screens = std::string(dirName) + "/screens";
  DoorProcess door(line, {"--stdio", "-N", "1", "--monitor-dir", screens, files.configPath()});
  if (!line.waitFor("(Y/[N])? ", 10s)) return 1;
  line.write("n\r");
  if (!line.waitFor("top", 10s)) return 1;
  line.write("\r");
  if (!line.waitFor("(? FOR HELP)? ", 10s)) return 1;

  Pty terminal;
  DoorProcess monitor(terminal, {"--watch", "1", "--monitor-dir", screens});
  if (!terminal.waitFor("[F10]", 10s)) return 1;
  terminal.write("\x1b[18~");  // F7 from the monitor
  if (!line.waitFor("[Chat Mode Activated]", 10s)) return 1;
  auto readMonitor = [&terminal] {
    terminal.pump(0ms);
    terminal.received().clear();
  };
  chatEchoes(line, 200, 10s, readMonitor);  // warm up
  const auto reading = chatEchoes(line, 2000, 10s, readMonitor);
  printEchoes("monitor reading:", reading, statusNumber(door.pid(), "VmRSS:"));

  // The monitor stopped: it reads neither its socket nor its terminal.
  kill(monitor.pid(), SIGSTOP);
  const long rssAtStop = statusNumber(door.pid(), "VmRSS:");
  std::vector<double> stopped;
  std::vector<long> rss;
  const auto stopStart = Clock::now();
  for (int second = 0; second < 10; ++second) {
    const auto part = chatEchoes(line, 1 << 30, 1s, [] {});
    stopped.insert(stopped.end(), part.begin(), part.end());
    rss.push_back(statusNumber(door.pid(), "VmRSS:"));
  }
  const double stoppedFor = std::chrono::duration<double>(Clock::now() - stopStart).count();
  std::sort(stopped.begin(), stopped.end());
  printEchoes("monitor stopped (10 s):", stopped, rss.back());
  std::printf("door resident while stopped: %ld KiB at the stop, then", rssAtStop);
  for (long r : rss) std::printf(" %ld", r);
  std::printf(" KiB, one reading a second over %.1f s\n", stoppedFor);

  kill(monitor.pid(), SIGCONT);
  const auto resumed = Clock::now();
  terminal.received().clear();
  line.write("\rresumed marker");
  if (!line.waitFor("resumed marker", 10s)) return 1;
  bool redrawn = false;
  while (!redrawn && Clock::now() - resumed < 10s) {
    terminal.pump(20ms);
    redrawn = terminal.received().find("resumed marker") != std::string::npos;
  }
  std::printf("monitor continued: the screen with the latest line after %.0f ms (%s)\n",
              std::chrono::duration<double, std::milli>(Clock::now() - resumed).count(),
              !redrawn                                                   ? "NOT redrawn"
              : terminal.received().find("\x1b[2J") != std::string::npos ? "redrawn whole"
                                                                         : "no full redraw");

  terminal.write("\x1d");  // detaches
  monitor.wait(10s);
  const auto alone = chatEchoes(line, 2000, 10s, [] {});
  printEchoes("nobody watching:", alone, statusNumber(door.pid(), "VmRSS:"));
  std::printf("door peak resident: %ld KiB\n", peakRssKib(door.pid()));
  kill(door.pid(), SIGTERM);
  door.wait(10s);
  std::string rm = std::string("rm -rf ") + dirName;
  return std::system(rm.c_str()) == 0 && redrawn ? 0 : 1;
}

// A caller at 2,400 bps: reads its side of a pty 24 bytes every 100 ms, on a fixed schedule, and
// keeps every byte it read.
class SlowReader {
 public:
  static constexpr std::size_t kChunk = 24;
  static constexpr auto kPeriod = 100ms;

  explicit SlowReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~SlowReader() {
    stop_ = true;
    thread_.join();
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  std::string bytes(std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex_);
    return received_.substr(from, to - from);
  }
  bool waitFor(std::string_view text, std::chrono::seconds limit) {
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
      {
        std::lock_guard lock(mutex_);
        if (received_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  void run() {
    auto next = Clock::now();
    char buffer[kChunk];
    while (!stop_) {
      next += kPeriod;
      std::this_thread::sleep_until(next);
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);  // the master is non-blocking
      if (n > 0) {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// CPU and sleeps of a process over a window, and the bytes its reader took in it.
struct Usage {
  double cpu = 0;  // seconds on a CPU
  long wakes = 0;  // voluntary switches
  double wall = 0;
  std::size_t from = 0;  // the reader's counts at the window's ends
  std::size_t to = 0;
};

class Window {
 public:
  Window(pid_t pid, SlowReader& reader)
      : pid_(pid),
        reader_(reader),
        cpu_(onCpuSeconds(pid)),
        wakes_(statusNumber(pid, "voluntary_ctxt_switches:")),
        from_(reader.count()),
        start_(Clock::now()) {}
  Usage end() const {
    Usage u;
    u.cpu = onCpuSeconds(pid_) - cpu_;
    u.wakes = statusNumber(pid_, "voluntary_ctxt_switches:") - wakes_;
    u.wall = std::chrono::duration<double>(Clock::now() - start_).count();
    u.from = from_;
    u.to = reader_.count();
    return u;
  }

 private:
  pid_t pid_;
  SlowReader& reader_;
  double cpu_;
  long wakes_;
  std::size_t from_;
  Clock::time_point start_;
};

// Bytes waiting on a pty's master for its reader.
int unread(int master) {
  int n = 0;
  ioctl(master, FIONREAD, &n);
  return n;
}

// One door with a slow caller who typed a script of answers ahead.
struct SlowRun {
  const char* what;
  std::string script;
  Pty console;
  Pty line;
  DoorFiles files;
  std::unique_ptr<DoorProcess> door;
  std::atomic<bool> draining{true};
  std::thread drain;
  std::unique_ptr<SlowReader> caller;
  Usage door_;
  Usage base;
  int leftInPty = 0;
  std::string window;
  std::size_t writes = 0;
};

// Writes the pieces over and over with blocking writes, until killed; in a child of its own.
pid_t startBlockingWriter(int fd, const std::vector<std::string>& pieces) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (;;) {
    for (const std::string& piece : pieces) {
      std::size_t done = 0;
      while (done < piece.size()) {
        const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
          _exit(1);
        }
      }
    }
  }
}

// The door writing to callers who read 240 bytes a second, beside a program that writes the
// same bytes with blocking writes, one per line, to a pty read at the same pace. Each caller types
// its answers well ahead (the colour question, the pause, then rounds of a command list, a sonar
// map and a damage report), so the door always has output waiting for the caller. With many
// rounds the door's queue stays at its limit and the door waits inside its writes; with fewer it
// has taken every answer and waits for the next order with its output queued. Both at once,
// then both baselines at once. A pty holds about 20 KB, which a caller at this speed takes 85 s
// to read, so the windows are long.
int slowBench(bool serial) {
  constexpr auto kSettle = 5s;
  constexpr auto kWindow = 180s;
  auto rounds = [](int n) {
    std::string script = "Y\rC\r";
    for (int i = 0; i < n; ++i) script += "?\r1\r0\r5\rY\r";
    return script;
  };
  // About 2.6 KB of output a round. Fewer maps than would use up the power.
  std::vector<std::unique_ptr<SlowRun>> runs;
  runs.push_back(std::make_unique<SlowRun>());
  runs.back()->what = "in its writes";
  runs.back()->script = rounds(100);
  runs.push_back(std::make_unique<SlowRun>());
  runs.back()->what = "at a prompt";
  runs.back()->script = rounds(28);

  for (auto& r : runs) {
    std::map<int, std::string> drop{{1, "BENCH CALLER"}, {2, "3"}, {5, "60"}};
    if (!serial) {
      // As today's hosts start a door: the caller's pty on 0 to 2 and as the controlling
      // terminal. The door then draws no sysop's screen.
      r->files.write("BENCH BBS", drop);
      r->door = std::make_unique<DoorProcess>(
          r->line, std::vector<std::string>{"--stdio", r->files.configPath()});
    } else {
      // A pty standing in for a serial port, the sysop's terminal read by a thread.
      r->line.slave();
      drop[29] = r->line.slavePath();
      r->files.write("BENCH BBS", drop);
      r->door = std::make_unique<DoorProcess>(r->console,
                                              std::vector<std::string>{r->files.configPath()});
      r->drain = std::thread([run = r.get()] {
        while (run->draining) {
          run->console.pump(100ms);
          run->console.received().clear();
        }
      });
    }
    r->caller = std::make_unique<SlowReader>(r->line.master());
  }
  for (auto& r : runs) {
    if (!r->caller->waitFor("(Y/[N])? ", 30s)) {
      std::fprintf(stderr, "%s: no colour question\n", r->what);
      return 1;
    }
    r->line.write(r->script);
  }
  std::this_thread::sleep_for(kSettle);
  std::vector<Window> windows;
  for (auto& r : runs) windows.emplace_back(r->door->pid(), *r->caller);
  std::this_thread::sleep_for(kWindow);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SlowRun& r = *runs[i];
    r.door_ = windows[i].end();
    r.leftInPty = unread(r.line.master());
    r.window = r.caller->bytes(r.door_.from, r.door_.to);
  }
  windows.clear();
  for (auto& r : runs) {
    r->caller.reset();
    kill(r->door->pid(), SIGTERM);
    r->door->wait(15s, &r->line);
    if (r->drain.joinable()) {
      r->draining = false;
      r->drain.join();
    }
    if (r->window.empty()) {
      std::fprintf(stderr, "%s: the caller received nothing in the window\n", r->what);
      return 1;
    }
  }

  // The baselines: each writes its window's bytes (over and over, so that its pty is as full as
  // the door's was) with one blocking write() per line, to a raw pty read at the same pace.
  std::vector<std::unique_ptr<Pty>> ptys;
  std::vector<pid_t> writers;
  std::vector<std::unique_ptr<SlowReader>> readers;
  for (auto& r : runs) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < r->window.size();) {
      const std::size_t lf = r->window.find('\n', at);
      const std::size_t end = lf == std::string::npos ? r->window.size() : lf + 1;
      pieces.push_back(r->window.substr(at, end - at));
      at = end;
    }
    r->writes = pieces.size();
    ptys.push_back(std::make_unique<Pty>());
    const int slave = ptys.back()->slave();
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    writers.push_back(startBlockingWriter(slave, pieces));
    readers.push_back(std::make_unique<SlowReader>(ptys.back()->master()));
  }
  std::this_thread::sleep_for(kSettle);
  for (std::size_t i = 0; i < runs.size(); ++i) windows.emplace_back(writers[i], *readers[i]);
  std::this_thread::sleep_for(kWindow);
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i]->base = windows[i].end();
  readers.clear();
  for (const pid_t w : writers) {
    kill(w, SIGKILL);
    waitpid(w, nullptr, 0);
  }

  bool allMet = true;
  const char* line = serial ? "serial" : "stdio";
  for (auto& r : runs) {
    const Usage& d = r->door_;
    const Usage& b = r->base;
    const double doorCpu = d.cpu / d.wall, baseCpu = b.cpu / b.wall;
    const double doorWakes = d.wakes / d.wall, baseWakes = b.wakes / b.wall;
    // Within 3 times; a baseline of nothing is only matched by nothing.
    const auto within = [](double door, double base) { return door <= 3 * base; };
    const bool met = within(doorCpu, baseCpu) && within(doorWakes, baseWakes);
    allMet = allMet && met;
    std::printf(
        "%s, door %s: %zu bytes read in %.1f s (%.0f a second); %.6f s CPU and %.3f wakes a "
        "second (%ld in all); %d bytes still unread at the end\n",
        line, r->what, d.to - d.from, d.wall, (d.to - d.from) / d.wall, doorCpu, doorWakes, d.wakes,
        r->leftInPty);
    std::printf(
        "%s, baseline: %zu bytes read in %.1f s; %.6f s CPU and %.3f wakes a second (%ld in "
        "all); %zu writes a pass over the window's bytes\n",
        line, b.to - b.from, b.wall, baseCpu, baseWakes, b.wakes, r->writes);
    std::printf("%s, door %s: CPU %.2f times, wakes %.2f times the baseline - within 3: %s\n", line,
                r->what, doorCpu / baseCpu, doorWakes / baseWakes, met ? "met" : "MISSED");
  }
  return allMet ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "monitor") == 0) return monitorBench();
  if (argc >= 2 && std::strcmp(argv[1], "lines") == 0) return linesBench();
  if (argc >= 2 && std::strcmp(argv[1], "slow") == 0) {
    return slowBench(argc >= 3 && std::strcmp(argv[2], "serial") == 0);
  }
  if (argc >= 2 && std::strcmp(argv[1], "nodes") == 0) {
    const int count = argc >= 3 ? std::atoi(argv[2]) : 100;
    if (count < 1) {
      std::fprintf(stderr, "usage: %s [nodes [count] | lines | monitor | slow [serial]]\n",
                   argv[0]);
      return 2;
    }
    return nodesBench(count);
  }
  if (argc >= 2) {
    std::fprintf(stderr, "usage: %s [nodes [count] | lines | monitor | slow [serial]]\n", argv[0]);
    return 2;
  }
  return sessionBench();
}
