/*
 * Reads text files and directories with POSIX calls and reports a failed read as a PlatformFailure
 * with the path and the system's reason. Text is read in blocks of up to 64 KiB, and a line left
 * unfinished by one block is carried into the next.
 */
#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zeltar {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw PlatformFailure("cannot read " + path + ": " + std::strerror(error));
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
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) fail(path, errno);
  FileDescriptor fd(raw);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) fail(path, errno);
  // Opening a directory read-only succeeds, so it is refused here, before the first read.
  if (S_ISDIR(info.st_mode)) fail(path, EISDIR);

  std::vector<std::string> lines;
  std::string line;
  bool partial = false;  // bytes of a line not yet ended by LF
  char buffer[65536];
  while (lines.size() < maxLines) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, errno);
    }
    if (n == 0) break;
    // The limit is tested at each byte because one block can hold many lines: with maxLines 2,
    // three lines in a block stop the loop at the second LF.
    for (ssize_t i = 0; i < n && lines.size() < maxLines; ++i) {
      if (buffer[i] == '\n') {
        // Looks at the collected line, not the buffer, as the CR may have ended the block before.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // A moved-from string has no specified content, so it is emptied before reuse.
        line.clear();
        partial = false;
      } else {
        line += buffer[i];
        partial = true;
      }
    }
  }
  if (partial && lines.size() < maxLines) lines.push_back(std::move(line));
  return lines;
}

std::optional<std::vector<std::string>> PosixTextFiles::listDirectory(const std::string& path) {
  struct stat info {};
  // A path that stat() cannot examine, for whatever reason, also counts as no directory and does
  // not throw.
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) fail(path, errno);
  std::vector<std::string> names;
  // readdir() returns null both at the end and on an error, and only errno tells them apart, so it
  // is zeroed before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Kept before closedir() can change it; the directory is closed before fail() throws, so the
  // throw leaks nothing.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) fail(path, error);
  return names;
}

}  // namespace zeltar
