/*
 * Starts the door the way one host recipe prescribes and then plays that host. The constructor
 * does the whole set-up in a fixed order: drop file, descriptors, pty modes, command line, start,
 * and last the accept of a door that connects back. From then on sending, reading and waiting go
 * through either the pty or the separate line, chosen by where the recipe puts the caller. Every
 * wait keeps reading all the door's outputs, and the hang-up plays the recipe's signals and closes
 * before it collects the status. The helpers at the top read the recipes out of the README and cut
 * them into words and values.
 */
#include "e2e/host_emulation.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zeltar::e2e {

namespace {

using namespace std::chrono_literals;

// Where the README puts the door: replaced by the binary under test.
constexpr const char* kInstalledDoor = "/opt/zeltar/bin/zeltar";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A text of blanks alone ends up empty: the first erase removes it all, and in the second npos + 1
// wraps to 0.
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\n"));
  text.erase(text.find_last_not_of(" \t\n") + 1);
  return text;
}

// Quotes mean nothing here and a run of blanks makes no empty word; a line that needs quoting goes
// through a shell instead.
std::vector<std::string> splitAtBlanks(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The value after "key:" in an HJSON block, the rest of its line.
std::string hjsonValue(const std::string& block, const std::string& key) {
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    // Searching backwards from position 0 can match only there, so the key must open the line:
    // "io" does not match "stdio: x". The first such line wins.
    if (line.rfind(key + ":", 0) == 0) return trimmed(line.substr(key.size() + 1));
  }
  return "";
}

// The strings of an array such as ["-D", "{node}"].
std::vector<std::string> hjsonStrings(const std::string& array) {
  std::vector<std::string> strings;
  for (std::size_t open = array.find('"'); open != std::string::npos;) {
    const std::size_t close = array.find('"', open + 1);
    // A quote without a partner ends the list; the strings before it are kept.
    if (close == std::string::npos) break;
    strings.push_back(array.substr(open + 1, close - open - 1));
    open = array.find('"', close + 1);
  }
  return strings;
}

}  // namespace

NodeDirs::NodeDirs() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/zeltar-hosts-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
}

NodeDirs::~NodeDirs() {
  std::error_code ignored;
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(root_, ignored);
}

std::string NodeDirs::write(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string door32(const std::string& commType, const std::string& handle, const std::string& bbs,
                   const std::string& alias, const char* eol, const std::string& node) {
  return joined({commType, handle, "38400", bbs, "1", "Real Name", alias, "20", "45", "1", node},
                eol);
}

// Reads line by line in three states: no name yet, a name waiting for its fence, and inside the
// block. The fence lines themselves are not stored, and the closing one clears the name, so later
// blocks without a marker are skipped.
std::map<std::string, std::string> readmeRecipes() {
  // This file is tests/e2e/host_emulation.cpp, the README two folders up.
  const std::filesystem::path readme =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  if (!in) throw std::runtime_error("cannot read " + readme.string());
  const std::string marker = "<!-- recipe: ";
  std::map<std::string, std::string> recipes;
  std::string name;
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (inBlock) {
      if (line.rfind("```", 0) == 0) {
        inBlock = false;
        name.clear();
      } else {
        recipes[name] += line + "\n";
      }
    } else if (line.rfind(marker, 0) == 0) {
      name = line.substr(marker.size(), line.find(" -->") - marker.size());
      // Makes an empty entry at once, so a marker with no block after it still appears in the
      // result.
      recipes[name];
    } else if (!name.empty() && line.rfind("```", 0) == 0) {
      inBlock = true;
    }
  }
  return recipes;
}

// The recipe is kept by reference and read again at the hang-up, so it must outlive this object.
EmulatedHost::EmulatedHost(const HostRecipe& recipe, const std::string& recipeText)
    : recipe_(recipe) {
  dirs_.write(recipe.dropFile, recipe.dropBytes);
  Launch launch;
  launch.rows = recipe.rows;
  launch.cols = recipe.cols;
  for (auto [name, value] : recipe.env) {
    replaceAll(value, "$ROOT", dirs_.root());
    launch.env[name] = value;
  }
  launch.hostLeadsSession = recipe.hostLeadsSession;
  // A variable called `std` does not get in the way of `std::` below, since a name before `::` is
  // looked up only among namespaces and types.
  const Launch::Fd std = recipe.fds == Fds::Pty ? Launch::Fd::Console : Launch::Fd::Null;
  launch.std = {std, std, std};
  launch.controllingTerminal = recipe.fds == Fds::Pty;

  // The door's ends of the pipe and the stray pair, closed here once it has started. With a write
  // end still open in this process, the log would never reach its end.
  std::vector<int> doorsCopies;
  if (recipe.line == Line::Socket) {
    const auto [host, door] = tcpConnection();
    line_.adopt(host);
    sharedSocket_ = door;  // the host keeps its copy; the door shares it
    launch.pass.emplace_back(door, recipe.socketFd);
  } else if (recipe.line == Line::ListenTcp) {
    listener_ = std::make_unique<Listener>();
  } else if (recipe.line == Line::ListenUnix) {
    listener_ = std::make_unique<Listener>(dirs_.root());
  }
  if (recipe.stderrToHost) {
    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    log_.adopt(log[0]);
    launch.pass.emplace_back(log[1], 2);
    doorsCopies.push_back(log[1]);
  }
  if (recipe.straySocketFd >= 0) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      throw std::runtime_error("socketpair");
    }
    stray_.adopt(pair[0]);
    launch.pass.emplace_back(pair[1], recipe.straySocketFd);
    doorsCopies.push_back(pair[1]);
  }
  // Set before the door starts and before the modes are recorded, so that the recorded ones are
  // what the door really finds.
  if (recipe.rawPty) {
    termios raw = pty_.slaveAttributes();
    cfmakeraw(&raw);
    tcsetattr(pty_.slave(), TCSANOW, &raw);
  }
  given_ = pty_.slaveAttributes();

  // The host's substitution: the codes, with the installed path of the README made this build's.
  auto substituted = [&](std::string text) {
    replaceAll(text, kInstalledDoor, doorBinary());
    // Each code is replaced in the text the earlier ones left, so order counts: a code that begins
    // another one must come after it in the list.
    for (auto [code, value] : recipe.codes) {
      replaceAll(value, "$ROOT", dirs_.root());
      if (listener_) replaceAll(value, "$PORT", listener_->address());
      replaceAll(text, code, value);
    }
    return text;
  };
  // The door on the PATH by its name, for lines that call it so.
  std::filesystem::create_directories(dirs_.path("bin"));
  // The target is made absolute because a relative link would be resolved from the bin folder, not
  // from the working directory.
  std::filesystem::create_symlink(std::filesystem::absolute(doorBinary()),
                                  dirs_.path("bin/zeltar"));
  std::string configured = trimmed(recipeText);
  // A host that keeps only so much of the line runs what it kept.
  if (recipe.lineLimit > 0 && configured.size() > recipe.lineLimit) {
    // Cut before the substitution, so the limit counts the codes as written and not the longer
    // values put in their place.
    configured.resize(recipe.lineLimit);
  }
  const std::string line = substituted(configured);
  switch (recipe.exec) {
    case Exec::Split:
      // So `zeltar -D 1` becomes three words, while `zeltar 2>log` goes whole to the shell, which
      // alone understands the redirection.
      command_ = line.find_first_of("<>|;\"") == std::string::npos
                     ? splitAtBlanks(line)
                     : std::vector<std::string>{"/bin/sh", "-c", line};
      break;
    case Exec::Shell:
      command_ = {"/bin/sh", "-c", line};
      break;
    case Exec::Bash:
      command_ = {"/bin/bash", "-c", line};
      break;
    case Exec::Script:
      command_ = {"/bin/sh", dirs_.write("rundoor.sh", line + "\n"), recipe.node};
      break;
    case Exec::CmdArgs:
      // The README's own io value must agree with the recipe under test; any line other than Stdio
      // expects "socket".
      if (hjsonValue(recipeText, "io") != (recipe.line == Line::Stdio ? "stdio" : "socket")) {
        throw std::runtime_error(std::string("the wrong io: in ") + recipe.name);
      }
      // The program is not split, so a path with a blank stays one word; each argument is likewise
      // substituted by itself.
      command_ = {substituted(hjsonValue(recipeText, "cmd"))};
      for (const std::string& arg : hjsonStrings(hjsonValue(recipeText, "args"))) {
        command_.push_back(substituted(arg));
      }
      // node-pty starts the door in the folder of its program.
      launch.cwd = std::filesystem::path(command_.front()).parent_path().string();
      break;
  }
  // A blank line split into words leaves nothing, and front() below needs at least one.
  if (command_.empty()) throw std::runtime_error(std::string("no command in ") + recipe.name);
  launch.program = command_.front();
  launch.args.assign(command_.begin() + 1, command_.end());

  door_ = std::make_unique<DoorProcess>(pty_, launch);
  for (int fd : doorsCopies) ::close(fd);
  // Only after the start, since it is the door that makes this connection.
  if (listener_) line_.adopt(listener_->accept(20s));  // WWIV waits 20 s for the door
}

EmulatedHost::~EmulatedHost() {
  door_.reset();
  // Until this copy is closed the connection stays open, even if the door has closed its own.
  if (sharedSocket_ >= 0) ::close(sharedSocket_);
}

void EmulatedHost::pumpAll(std::chrono::milliseconds wait) {
  if (callerOnPty()) {
    pty_.pump(wait);
  } else {
    line_.pump(wait);
    // No wait here: the time was already spent on the caller's line. Left unread, a full pty
    // buffer could block the door in a write.
    pty_.pump(0ms);  // where the host reads and drops whatever the door writes there
  }
  log_.pump(0ms);
}

void EmulatedHost::send(std::string_view bytes) {
  if (callerOnPty()) {
    pty_.write(bytes);
  } else {
    line_.write(bytes);
  }
}

const std::string& EmulatedHost::received() {
  return callerOnPty() ? pty_.received() : line_.received();
}

bool EmulatedHost::waitFor(std::string_view text, std::size_t from,
                           std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // What has already arrived is searched first, so a text that is there succeeds even with no time
  // left.
  while (received().find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pumpAll(20ms);
  }
  return true;
}

// Reads on while it waits, so a door with much left to write can finish and exit.
std::optional<int> EmulatedHost::waitForExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const std::optional<int> status = door_->reap()) return status;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    pumpAll(5ms);
  }
}

EmulatedHost::Ending EmulatedHost::hangUp() {
  // The process the host started, which may be a shell with the door beneath it; the signals go to
  // that one.
  const pid_t door = door_->pid();
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> status;
  switch (recipe_.hangUp) {
    case HangUp::SighupThenTermThenKill:
      for (const int signal : {SIGHUP, SIGTERM, SIGKILL}) {
        kill(door, signal);
        // Leaves only the loop over the signals. A door that ignores the first two gets SIGKILL
        // after about 10 s and has 5 s more to be reaped.
        if ((status = waitForExit(5s))) break;
      }
      break;
    case HangUp::OneSighup:
      kill(door, SIGHUP);
      status = waitForExit(10s);
      break;
    case HangUp::CloseLineThenOneSighup:
      line_.close();
      // A short head start, so the end of the connection can reach the door before the signal
      // does.
      std::this_thread::sleep_for(2ms);
      kill(door, SIGHUP);
      status = waitForExit(10s);
      break;
    case HangUp::ClosePty:
      pty_.closeMaster();
      status = waitForExit(10s);
      break;
    case HangUp::CloseSocket:
      line_.close();
      status = waitForExit(10s);
      break;
    case HangUp::Kill:
      // The kill comes before the close, so the door gets no chance to react to the lost line.
      kill(door, SIGKILL);
      line_.close();
      status = waitForExit(10s);
      break;
  }
  // Taken before the last read of the pty, so its 50 ms do not count as the door's time.
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  pty_.pump(50ms);
  return {status, after};
}

pid_t EmulatedHost::doorPid() const {
  std::error_code error;
  const std::filesystem::path door = std::filesystem::canonical(doorBinary(), error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    // Names that are not numbers, such as "self", give 0 and are skipped, as are processes of
    // other sessions.
    if (pid <= 0 || getsid(pid) != session()) continue;
    // Comparing the executable passes over a shell or script in between. A process that ends
    // meanwhile gives an empty path, not an exception.
    if (std::filesystem::read_symlink(entry.path() / "exe", error) == door) return pid;
  }
  return -1;
}

std::string EmulatedHost::doorsStderr() const {
  // stat follows this link to the open object itself. With no door the pid is -1, the path does
  // not exist and the answer is "nothing".
  const std::string fd = "/proc/" + std::to_string(doorPid()) + "/fd/2";
  struct stat st {};
  if (::stat(fd.c_str(), &st) != 0) return "nothing";
  struct stat slave {};
  if (callerOnPty() && ::stat(pty_.slavePath().c_str(), &slave) == 0 && S_ISCHR(st.st_mode) &&
      st.st_rdev == slave.st_rdev) {
    return "the caller's line";
  }
  if (S_ISSOCK(st.st_mode)) return "a socket";
  struct stat log {};
  if (S_ISFIFO(st.st_mode)) {
    // Both ends of a pipe share one inode number, so the host's read end identifies the door's
    // write end.
    const bool ours = log_.fd() >= 0 && ::fstat(log_.fd(), &log) == 0 && log.st_ino == st.st_ino;
    return ours ? "the host's log" : "a pipe";
  }
  std::error_code error;
  return std::filesystem::read_symlink(fd, error).string();
}

std::string EmulatedHost::hostLog() {
  // At most 20 rounds of 50 ms, so about 1 s even if the pipe never ends.
  for (int i = 0; i < 20 && log_.pump(50ms); ++i) {
  }
  return log_.received();
}

std::string EmulatedHost::strayBytes() {
  stray_.pump(100ms);
  return stray_.received();
}

}  // namespace zeltar::e2e
