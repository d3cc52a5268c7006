#include "e2e/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zeltar::e2e {

std::string doorBinary() {
  return ZELTAR_BINARY;
}

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slavePath_ = name;
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

Pty::~Pty() {
  if (slave_ >= 0) close(slave_);
  closeMaster();
}

int Pty::slave() {
  if (slave_ < 0) slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return slave_;
}

termios Pty::slaveAttributes() {
  termios t{};
  tcgetattr(slave(), &t);
  return t;
}

void Pty::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Pty::pump(std::chrono::milliseconds wait) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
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
    if (!pump(std::chrono::milliseconds(20))) usleep(20000);  // no slave yet, or gone
  }
  return true;
}

void Pty::closeMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

DoorFiles::DoorFiles() {
  char pattern[] = "/tmp/zeltar-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
}

DoorFiles::~DoorFiles() {
  std::remove(configPath().c_str());
  std::remove(dropPath().c_str());
  rmdir(dir_.c_str());
}

void DoorFiles::write(const std::string& bbs, const std::map<int, std::string>& drop,
                      const std::string& speed, int count) {
  std::ofstream config(configPath(), std::ios::binary);
  config << bbs << "\r\nJane\r\nDoe\r\n" << dropPath() << "\r\n" << speed << "\r\n";
  std::ofstream dropFile(dropPath(), std::ios::binary);
  for (int i = 1; i <= count; ++i) {
    auto it = drop.find(i);
    if (it != drop.end()) dropFile << it->second;
    dropFile << "\r\n";
  }
}

DoorProcess::DoorProcess(Pty& console, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env)
    : console_(console) {
  const std::string binary = doorBinary();
  const std::string slavePath = console.slavePath();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    setsid();
    const int tty = open(slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    winsize size{25, 80, 0, 0};
    ioctl(tty, TIOCSWINSZ, &size);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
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
      console_.pump(std::chrono::milliseconds(50));
      if (line != nullptr) line->pump(std::chrono::milliseconds(50));
      return status;
    }
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
  return std::nullopt;
}

}  // namespace zeltar::e2e
