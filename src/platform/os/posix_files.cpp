#include "platform/os/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/common/log.h"

namespace zeltar {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw PlatformFailure("cannot read " + path + ": " + why);
}

[[noreturn]] void failWith(const std::string& path, int error) {
  fail(path, std::strerror(error));
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

[[noreturn]] void tooLong(const std::string& path, std::size_t number) {
  fail(path, "line " + std::to_string(number) + " is longer than " +
                 std::to_string(PosixTextFiles::kMaxLineBytes) + " bytes");
}

// Closes the descriptor on every way out, the throws included.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::string> PosixTextFiles::readLines(const std::string& path, std::size_t maxLines) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open; no device becomes the
  // controlling terminal.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) failWith(path, errno);
  FileDescriptor fd(raw);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) failWith(path, errno);
  if (!S_ISREG(info.st_mode)) fail(path, kindOf(info.st_mode) + ", not a regular file");

  std::vector<std::string> lines;
  std::string line;
  bool partial = false;  // bytes of a line not yet ended by LF
  std::size_t taken = 0;
  char buffer[4096];
  while (lines.size() < maxLines) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR && !wait_.leaveNow()) continue;
      failWith(path, errno);
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n && lines.size() < maxLines; ++i) {
      if (++taken > kMaxFileBytes) {
        fail(path, "more than " + std::to_string(kMaxFileBytes) + " bytes before line " +
                       std::to_string(lines.size() + 1) + " ends");
      }
      if (buffer[i] == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineBytes) tooLong(path, lines.size() + 1);
        lines.push_back(std::move(line));
        line.clear();
        partial = false;
      } else {
        // One byte more than a line may hold: the CR before its LF.
        if (line.size() > kMaxLineBytes) tooLong(path, lines.size() + 1);
        line += buffer[i];
        partial = true;
      }
    }
  }
  if (partial && lines.size() < maxLines) {
    if (line.size() > kMaxLineBytes) tooLong(path, lines.size() + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::vector<std::string>> PosixTextFiles::listDirectory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) failWith(path, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) failWith(path, error);
  return names;
}

void PosixTextFiles::replaceFile(const std::string& path, std::string_view bytes) {
  const std::string beside = path + ".new." + std::to_string(::getpid());
  auto failed = [&](const char* what, int error) {
    ::unlink(beside.c_str());
    throw PlatformFailure("cannot " + std::string(what) + " " + path + ": " + errorText(error));
  };
  const int fd =
      ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int error = errno;
    throw PlatformFailure("cannot write " + beside + ": " + errorText(error));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      failed("write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) failed("write", errno);
  if (::rename(beside.c_str(), path.c_str()) != 0) failed("replace", errno);
}

}  // namespace zeltar
