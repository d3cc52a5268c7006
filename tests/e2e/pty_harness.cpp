/*
 * Gives end-to-end tests the means to start the door on a pseudo-terminal, talk to it and see how
 * it ended. A test makes a Pty, and a Peer when the caller comes over a socket, then a
 * DoorProcess, whose forked child arranges descriptors, environment and signals before execv. What
 * the door sends collects in received() only while the test pumps, so waitFor and
 * DoorProcess::wait pump as they wait. The functions reading /proc look at the running processes
 * from outside.
 */
#include "e2e/pty_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/door_files.h"

namespace zeltar::e2e {

std::string doorBinary() {
  // Another build can be put under the same tests (an older one, to see a fault it had).
  const char* other = std::getenv("ZELTAR_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : ZELTAR_BINARY;
}

// Throws when the process has already gone, since its fd folder cannot be opened; a descriptor
// that closes during the listing is merely left out.
std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) fds[std::stoi(entry.path().filename().string())] = target.string();
  }
  return fds;
}

long long cpuNanoseconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  // Stays -1 when the file cannot be read, as for a process that has ended.
  long long ns = -1;
  stat >> ns;
  return ns;
}

std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // atoi gives 0 for names that are not numbers, such as "self", which drops them here.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // The process may have ended since readdir named it.
    if (!std::getline(stat, line)) continue;
    // The command name may itself hold spaces and parentheses, so the last ')' ends it: in "7 (a)
    // b) S 1 7 7" the fields start at S.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // pid (comm) state ppid pgrp session ...
    std::istringstream fields(line.substr(close + 2));
    ProcessInfo info;
    info.pid = pid;
    pid_t pgrp = 0;
    fields >> info.state >> info.ppid >> pgrp >> info.session;
    found.push_back(info);
  }
  closedir(proc);
  return found;
}

int processesInSession(pid_t session) {
  const std::vector<ProcessInfo> all = processes();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [session](const ProcessInfo& p) {
    return p.session == session && p.state != 'Z';
  }));
}

Peer::~Peer() {
  close();
}

void Peer::write(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; SIGPIPE would end the test
    // program. A descriptor that is no socket fails with ENOTSOCK and goes through write instead.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Peer::pump(std::chrono::milliseconds wait) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // Nothing to read in time is no hang-up, so this counts as still connected.
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[4096];
  ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // Zero bytes means the end of the stream; it and errors such as ECONNRESET give false.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool Peer::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (received_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Once the other side has gone no more can arrive, so this ends before the limit.
    if (!pump(std::chrono::milliseconds(20))) return received_.find(text) != std::string::npos;
  }
  return true;
}

void Peer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SocketPair::SocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw std::runtime_error("socketpair");
  }
  // Both ends are close-on-exec; the door gets its end through Launch::pass. While doorEnd stays
  // open here, the caller sees no end of stream even after the door exits.
  doorEnd = fds[0];
  caller.adopt(fds[1]);
}

SocketPair::~SocketPair() {
  if (doorEnd >= 0) ::close(doorEnd);
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  // The port is left 0 for bind to choose one; getsockname then reads the choice back into the
  // same structure.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
      listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  address_ = std::to_string(ntohs(in.sin_port));
}

Listener::Listener(const std::string& dir) {
  path_ = dir + "/door.sock";
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::snprintf(un.sun_path, sizeof un.sun_path, "%s", path_.c_str());
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 ||
      listen(fd_, 4) != 0) {
    throw std::runtime_error("cannot listen on " + path_);
  }
  address_ = path_;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
  // Closing a Unix socket leaves its file behind; path_ is empty for TCP.
  if (!path_.empty()) unlink(path_.c_str());
}

int Listener::accept(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// One thread can do both halves, because the kernel completes the connect from the listen queue
// before accept is called. Both descriptors outlive the listener and are the test's to close.
std::pair<int, int> tcpConnection() {
  Listener listener;
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(static_cast<std::uint16_t>(std::stoi(listener.address())));
  if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    throw std::runtime_error("cannot connect on 127.0.0.1");
  }
  return {client, listener.accept()};
}

Pty::Pty() {
  const int flags = fcntl(pty_.master, F_GETFL);
  // Without this, pump's loop would block on its last read, and write would hang on a door that
  // does not read.
  fcntl(pty_.master, F_SETFL, flags | O_NONBLOCK);
}

Pty::~Pty() = default;

// While the test holds a slave open, the master gives no EIO, so pump goes on returning true after
// the door has exited.
int Pty::slave() {
  return pty_.openSlave();
}

termios Pty::slaveAttributes() {
  termios t{};
  tcgetattr(slave(), &t);
  return t;
}

void Pty::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pty_.master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{pty_.master, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Pty::pump(std::chrono::milliseconds wait) {
  if (pty_.master < 0) return false;
  pollfd p{pty_.master, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pty_.master, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // EIO: no slave open any more
  }
}

bool Pty::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (received_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Unlike Peer::waitFor this keeps trying, since EIO also comes before the door has opened the
    // slave. The sleep is needed because poll returns at once on a hung-up master.
    if (!pump(std::chrono::milliseconds(20))) usleep(20000);  // no slave yet, or gone
  }
  return true;
}

// Closing the last copy of the master hangs the terminal up, and the session leader it controls
// gets SIGHUP.
void Pty::closeMaster() {
  pty_.closeMaster();
}

DoorFiles::DoorFiles() {
  char pattern[] = "/tmp/zeltar-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
}

DoorFiles::~DoorFiles() {
  std::remove(configPath().c_str());
  std::remove(dropPath().c_str());
  // rmdir takes only an empty folder, so a Listener made in it has to be destroyed first.
  rmdir(dir_.c_str());
}

void DoorFiles::write(const std::string& bbs, const std::map<int, std::string>& drop,
                      const std::string& speed, int count) {
  // Each stream is a temporary, flushed and closed at the end of its statement, so both files are
  // complete on return.
  std::ofstream(configPath(), std::ios::binary) << testing::configFile(bbs, dropPath(), speed);
  std::ofstream(dropPath(), std::ios::binary) << testing::dropFile(drop, count);
}

// The empty braces for Launch::std zero the array, and zero is Fd::Console; the order of Launch's
// fields and of Fd's values matters here.
DoorProcess::DoorProcess(Pty& console, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env)
    : DoorProcess(console, Launch{args, env, {}, true, {}}) {}

DoorProcess::DoorProcess(Pty& console, const Launch& launch) : console_(console) {
  const std::string binary = launch.program.empty() ? doorBinary() : launch.program;
  const std::string slavePath = console.slavePath();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // The child must not return into the test: it leaves through execv or _exit, which runs none of
  // the test's exit handlers. Status 126 means the setup failed, 127 that execv did.
  if (pid_ == 0) {
    setsid();
    // Opening the slave as a session leader makes it the controlling terminal.
    const int tty = open(slavePath.c_str(), O_RDWR | (launch.controllingTerminal ? 0 : O_NOCTTY));
    if (tty < 0) _exit(126);
    if (launch.controllingTerminal) ioctl(tty, TIOCSCTTY, 0);
    winsize size{launch.rows, launch.cols, 0, 0};
    ioctl(tty, TIOCSWINSZ, &size);
    // The descriptors to pass, out of the way of the ones about to be set.
    std::vector<std::pair<int, int>> moved;
    // Copying everything to 100 and up first keeps one dup2 from overwriting another's source:
    // passing 5 as 0 and 0 as 5 works. The copies also lose close-on-exec.
    for (const auto& [from, to] : launch.pass) moved.emplace_back(fcntl(from, F_DUPFD, 100), to);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
      if (launch.std[fd] == Launch::Fd::Console) dup2(tty, fd);
      if (launch.std[fd] == Launch::Fd::Null) dup2(null, fd);
    }
    // Comes after the loop over Launch::std, so a passed descriptor wins over Console or Null at
    // the same number.
    for (const auto& [from, to] : moved) dup2(from, to);
    for (const auto& [from, to] : moved) close(from);
    // Tells whether a number now belongs to a passed descriptor. If tty was opened as 5 and
    // something was passed at 5, closing tty would close that instead.
    auto passed = [&](int fd) {
      for (const auto& [from, to] : launch.pass) {
        if (to == fd) return true;
      }
      return false;
    };
    if (tty > 2 && !passed(tty)) close(tty);
    if (null > 2 && !passed(null)) close(null);
    // Done after the opens, which would otherwise take the freed numbers.
    for (int fd = 0; fd <= 2; ++fd) {
      if (launch.std[fd] == Launch::Fd::Closed && !passed(fd)) close(fd);
    }
    // The door draws UTF-8 only for a UTF-8 locale; a test host without one gets it.
    if (getenv("LC_ALL") == nullptr && getenv("LC_CTYPE") == nullptr && getenv("LANG") == nullptr) {
      setenv("LANG", "C.UTF-8", 1);
    }
    // Set last, so a test can override the LANG given above.
    for (const auto& [k, v] : launch.env) setenv(k.c_str(), v.c_str(), 1);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    // A door a test ends with a signal leaves no core behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Ignored signals stay ignored across execv, as does the blocked mask, so whatever the test
    // runner had set is cleared first.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    for (int sig : launch.ignored) signal(sig, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : launch.blocked) sigaddset(&mask, sig);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // The process already forked becomes the host and the door its child, so pid() then names the
    // host.
    if (launch.hostLeadsSession) {
      // The host's node: it outlives the hang-up and hands the door's status on.
      const auto doorsHup = signal(SIGHUP, SIG_IGN);
      const pid_t door = fork();
      if (door > 0) {
        // A fork of the test holds all its descriptors: the pty's master among them.
        close_range(3, ~0U, 0);
        int status = 0;
        while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
        }
        // The same mapping as in reap(): exit 3 gives 3, death by SIGKILL (9) gives 137.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      // Gives the door back the SIGHUP action set above, default or ignored as Launch asked.
      signal(SIGHUP, doorsHup);
      if (launch.doorInItsOwnGroup) setpgid(0, 0);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

DoorProcess::~DoorProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Hands the status out once; later calls give nullopt. After that the kernel may reuse the pid,
// which is why reaped_ keeps the destructor from killing it.
std::optional<int> DoorProcess::reap() {
  if (reaped_) return std::nullopt;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  reaped_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

std::optional<int> DoorProcess::wait(std::chrono::milliseconds limit, Pty* line) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    console_.pump(std::chrono::milliseconds(10));
    if (line != nullptr) line->pump(std::chrono::milliseconds(0));
    if (const std::optional<int> status = reap()) {
      // Collects what the door wrote just before it exited, so received() can be checked straight
      // after.
      console_.pump(std::chrono::milliseconds(50));
      if (line != nullptr) line->pump(std::chrono::milliseconds(50));
      return status;
    }
  }
  kill(pid_, SIGKILL);
  // Waits without a limit, which SIGKILL allows since it cannot be caught, and leaves no zombie.
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
  return std::nullopt;
}

}  // namespace zeltar::e2e
