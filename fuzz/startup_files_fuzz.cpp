// Start-up on an arbitrary configuration file and drop file, read from disk by the real file
// reader: the door either starts and says goodbye, ends on the configuration-error screen, or
// finds the caller's time already gone; never another way, and the line is always left closed
// with DTR up. Whatever the files hold (names and all) reaches the sysop's terminal safely.
// The same drop file is also given with -D under the name of each format: a host's file never
// makes a LOCAL session, and without a socket the caller is on standard input and output.
// The fakes' reader is checked against the real one on the same bytes.
//
// Input: the configuration file, then "\" and any byte, then the drop file (a "\\" inside the
// configuration part stands for one backslash), then a last byte whose bits 0 to 2, all set,
// say to watch the sysop's terminal, which is slow, and whose bits 3 to 5 choose how the drop
// file is given: 0, 6 and 7 by the configuration, 1 to 5 with -D as CALLINFO.BBS, DOOR32.SYS,
// door.sys, DORINFO1.DEF or chain.txt.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "door/door.h"
#include "door/drop_files.h"
#include "fuzz_check.h"
#include "platform/line/line_description.h"
#include "platform/os/posix_files.h"
#include "support/fakes.h"
#include "sysop_screen.h"

namespace zeltar {
namespace {

const std::string kConfigPath = "/door/zeltar.cfg";

std::string scratch;  // made once per process, removed at its exit

void removeScratch() {
  ::unlink((scratch + "/cfg").c_str());
  ::unlink((scratch + "/drop").c_str());
  ::rmdir(scratch.c_str());
}

const std::string& scratchDir() {
  if (scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/zeltar-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    scratch = pattern;
    std::atexit(removeScratch);
  }
  return scratch;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write a scratch file");
}

// The real reader on the two scratch files: the configuration under its own name, the drop
// file under whatever name the configuration gives it; any other name is missing.
class ScratchFiles final : public TextFiles {
 public:
  ScratchFiles(std::string dir, std::string dropPath)
      : dir_(std::move(dir)), dropPath_(std::move(dropPath)) {}
  std::vector<std::string> readLines(const std::string& path, std::size_t maxLines) override {
    if (path == kConfigPath) return real_.readLines(dir_ + "/cfg", maxLines);
    if (path == dropPath_) return real_.readLines(dir_ + "/drop", maxLines);
    throw PlatformFailure("no file " + path);
  }
  std::optional<std::vector<std::string>> listDirectory(const std::string&) override {
    return std::nullopt;
  }
  void replaceFile(const std::string& path, std::string_view) override {
    throw PlatformFailure("no file " + path);
  }

 private:
  PosixTextFiles real_;
  std::string dir_;
  std::string dropPath_;
};

// What a reader makes of a file: its lines, or nothing when it refuses the file.
std::optional<std::vector<std::string>> linesOf(TextFiles& reader, const std::string& path,
                                                std::size_t maxLines) {
  try {
    return reader.readLines(path, maxLines);
  } catch (const PlatformFailure&) {
    return std::nullopt;
  }
}

// The fakes read files as the real reader does, or every start-up test is built on sand.
void checkFakeReaderAgrees(const std::string& path, const std::string& bytes) {
  zeltar::testing::FakeFiles fake;
  fake.files["f"] = bytes;
  PosixTextFiles real;
  for (std::size_t maxLines : {std::size_t{5}, dropLineCount(DropFormat::CallInfo)}) {
    FUZZ_CHECK(linesOf(fake, "f", maxLines) == linesOf(real, path, maxLines),
               "the fake file reader splits and refuses as the real one does");
  }
}

}  // namespace
}  // namespace zeltar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  FuzzedDataProvider provider(data, size);
  const std::string config = provider.ConsumeRandomLengthString(size);
  const std::uint8_t last = provider.ConsumeIntegral<std::uint8_t>();
  // The terminal check costs some twenty runs; one input in eight gets it.
  const bool watchScreen = (last & 7) == 7;
  static const char* const kNames[] = {"CALLINFO.BBS", "DOOR32.SYS", "door.sys", "DORINFO1.DEF",
                                       "chain.txt"};
  const int given = (last >> 3) & 7;
  const std::optional<std::string> dropName =
      given >= 1 && given <= 5 ? std::optional<std::string>(kNames[given - 1]) : std::nullopt;
  const std::string drop = provider.ConsumeRemainingBytesAsString();

  const std::string dir = scratchDir();
  writeFile(dir + "/cfg", config);
  writeFile(dir + "/drop", drop);
  checkFakeReaderAgrees(dir + "/cfg", config);
  checkFakeReaderAgrees(dir + "/drop", drop);

  PosixTextFiles reader;
  const std::vector<std::string> configLines =
      linesOf(reader, dir + "/cfg", 5).value_or(std::vector<std::string>{});
  const std::string dropPath =
      dropName ? "/bbs/node1/" + *dropName : (configLines.size() >= 4 ? configLines[3] : "");
  ScratchFiles files(dir, dropPath);

  {
    zeltar::testing::FakePlatform fp;
    Platform platform{fp.console, fp.keyboard, fp.line,  fp.clock, fp.waiter,
                      fp.signals, fp.random,   fp.shell, files};
    std::optional<fuzz::SysopScreen> screen;
    if (watchScreen) screen.emplace(fp.console);
    fp.keys.type("\r\r");  // the colour question and the "- More -" pause
    DoorSession session;
    const ExitStatus status = runDoor(
        session, platform,
        dropName ? parseCommandLine({"-D", dropPath, "-N", "1"}).options : optionsFor(kConfigPath),
        nullptr);

    if (screen) screen->check();
    // The serial line the files describe: the port CALLINFO.BBS names, at the speed set-up
    // leaves in lockedSpeed (empty: the port's own).
    const std::optional<SerialPort>& port = session.caller.line.serial;
    const std::string& speed = session.lockedSpeed;
    const bool describable = port && (speed.empty() || lineSpeed(speed));
    LineSettings described;
    std::string description;
    if (describable) {
      described = port->settings;
      described.speed = speed.empty() ? 0 : *lineSpeed(speed);
      description = port->name + ":" + speed + session.lineParameters;
    }
    const bool hostsFormat = session.caller.format != DropFormat::CallInfo;
    FUZZ_CHECK(
        status == ExitStatus::Normal || status == ExitStatus::BadConfiguration ||
            status == ExitStatus::TimeOver ||
            (status == ExitStatus::Failure && !hostsFormat && !describable && fp.line.opens == 0),
        "start-up ends only by goodbye, a bad configuration, the time limit or a port "
        "that cannot be described");
    FUZZ_CHECK(!fp.line.open, "the line is closed on the way out");
    if (dropName) {
      // Refused only when the host wrote nothing, or for a mistake the session names.
      const std::vector<std::string> dropLines =
          linesOf(reader, dir + "/drop", dropLineCount(formatFromFileName(*dropName)))
              .value_or(std::vector<std::string>{});
      const bool blank = std::all_of(dropLines.begin(), dropLines.end(), [](const std::string& l) {
        return l.find_first_not_of(" \t\r\x1a") == std::string::npos;
      });
      FUZZ_CHECK(status != ExitStatus::BadConfiguration || blank || !session.failureReason.empty(),
                 "a drop file with its name is read");
      if (!blank) {
        FUZZ_CHECK(session.caller.format == formatFromFileName(*dropName), "read by its name");
      }
    }
    if (status == ExitStatus::BadConfiguration) {
      FUZZ_CHECK(fp.line.opens == 0, "a bad configuration never opens the line");
      FUZZ_CHECK(fp.random.seeds.empty(), "a bad configuration ends before the seed");
    }
    if (status == ExitStatus::Normal) {
      FUZZ_CHECK(fp.random.seeds.size() == 1, "a start-up seeds the random source once");
      FUZZ_CHECK(fp.line.opens == (session.localMode ? 0 : 1),
                 "a remote session opens the line once, a local one never");
    }
    if (hostsFormat && status != ExitStatus::BadConfiguration) {
      FUZZ_CHECK(!session.localMode, "a host's file never gives the sysop's keys to fd 0");
      FUZZ_CHECK(fp.line.choice && fp.line.choice->kind == LineChoice::Kind::Stdio,
                 "without a socket the caller is on standard input and output");
    }
    if (fp.line.opens > 0) {
      FUZZ_CHECK(fp.line.dtrRaises == 1, "DTR is up when the door leaves");
    }
    if (fp.line.opens > 0 && !hostsFormat) {
      FUZZ_CHECK(describable && fp.line.choice && fp.line.choice->description == description &&
                     fp.line.choice->serial == described,
                 "the line is opened as the files describe it");
    }
  }
  fuzz::checkFakesReportedNothing();
  return 0;
}
