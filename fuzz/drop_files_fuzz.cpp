// Every drop-file parser on the same arbitrary bytes, split into lines as the door reads them,
// and the format choice on arbitrary file names. Whatever a host writes, the caller's minutes are
// finite and at most 32767, the player's name follows the first-name rule, and the hosts' formats
// keep no trailing blank, CR or ^Z in any text.
//
// Input: file names separated by "|" up to the first LF, then the file's bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "fuzz_check.h"
#include "platform/common/numbers.h"
#include "support/fakes.h"

namespace zeltar {
namespace {

// Each input is cut at its first LF into a list of names and the bytes of one file. The names go
// through checkNames, which compares chooseDropFile with the best rank found by calling
// formatFromFileName on each name. The bytes are stored once in a fake file, read again for each
// format with that format's own line limit, parsed, and handed to checkRecord. That function
// parses altered copies of the same lines and expects an equal record. A broken rule aborts the
// process through FUZZ_CHECK.
constexpr DropFormat kFormats[] = {DropFormat::CallInfo, DropFormat::Door32, DropFormat::DoorSys,
                                   DropFormat::DorInfo, DropFormat::Chain};
// The order chooseDropFile promises.
constexpr DropFormat kPreference[] = {DropFormat::Door32, DropFormat::DoorSys, DropFormat::Chain,
                                      DropFormat::DorInfo, DropFormat::CallInfo};

// Lower is better: Door32 gives 0, CallInfo 4, and a format not in kPreference, such as Unknown,
// gives 5. That 5 is also the starting value in checkNames, so a new format must change both along
// with the loop bound.
int rank(DropFormat format) {
  for (int i = 0; i < 5; ++i) {
    if (kPreference[i] == format) return i;
  }
  return 5;
}

// Only ASCII letters change, whatever the locale; bytes from 0x80 up pass through untouched.
std::string withCase(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void checkNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const DropFormat format = formatFromFileName(name);
    FUZZ_CHECK(formatFromFileName(withCase(name, true)) == format, "upper case names the same");
    FUZZ_CHECK(formatFromFileName(withCase(name, false)) == format, "lower case names the same");
  }
  const std::optional<std::string> chosen = chooseDropFile(names);
  int best = 5;
  for (const std::string& name : names) best = std::min(best, rank(formatFromFileName(name)));
  if (!chosen) {
    FUZZ_CHECK(best == 5, "a drop file among the names is chosen");
    return;
  }
  FUZZ_CHECK(std::find(names.begin(), names.end(), *chosen) != names.end(), "one of the names");
  // Ranks are compared, not names, so any of several names with the same format may be chosen.
  FUZZ_CHECK(rank(formatFromFileName(*chosen)) == best, "the most preferred format");
}

// A ^Z fails anywhere in the text, blanks and CR only at its end: "a b" passes, "a b\r" fails. The
// empty test must come before back(), which is undefined on an empty string.
bool cleanEnd(const std::string& text) {
  if (text.find('\x1a') != std::string::npos) return false;
  return text.empty() || (text.back() != ' ' && text.back() != '\t' && text.back() != '\r');
}

void checkRecord(const CallerInfo& c, DropFormat format, const std::vector<std::string>& lines) {
  FUZZ_CHECK(c.format == format, "the record names its format");
  // There is no lower bound here, so negative minutes pass.
  FUZZ_CHECK(std::isfinite(c.minutes) && c.minutes <= 32767, "minutes finite and capped");

  const std::string first = firstNameOf(c.userName);
  FUZZ_CHECK(first.find(' ') == std::string::npos, "the first name holds no blank");
  // This must pass before the next check indexes userName at first.size(). With "JOHN DOE" the
  // checks together allow only "JOHN", with the blank at index 4.
  FUZZ_CHECK(c.userName.compare(0, first.size(), first) == 0, "the first name starts the name");
  FUZZ_CHECK(first.size() == c.userName.size() || c.userName[first.size()] == ' ',
             "the first name ends at the first blank");

  FUZZ_CHECK(c.connectionLabel == (c.local == true ? "Local" : c.line.speedText),
             "the label is Local or the speed");
  FUZZ_CHECK(c.askColor || c.ansiColor.has_value(), "no question leaves a colour state");

  if (format == DropFormat::CallInfo) {
    FUZZ_CHECK(c.userName == (lines.empty() ? "" : lines[0]), "the name is line 1 as written");
    const float written = textToNumber(lines.size() >= 5 ? lines[4] : "");
    if (std::isfinite(written) && written <= 32767) {
      FUZZ_CHECK(c.minutes == written, "a time within the cap stays what it is");
    }
    // CALLINFO keeps its name as written, so the padding test below would change its record.
    return;
  }
  for (const std::string* text :
       {&c.userName, &c.realName, &c.alias, &c.bbsName, &c.line.port, &c.line.commType,
        &c.line.speedText, &c.page.securityLevel, &c.page.location, &c.page.timeDoorEntered,
        &c.page.dateOfBirth, &c.page.phoneNumber, &c.page.totalUploads, &c.page.totalDownloads,
        &c.page.totalTimesOn, &c.page.lastCalledOn}) {
    FUZZ_CHECK(cleanEnd(*text), "no trailing blank, CR or ^Z");
  }
  if (!c.alias.empty() || !c.realName.empty()) {
    FUZZ_CHECK(c.userName == (c.alias.empty() ? c.realName : c.alias), "the handle first");
  }

  // Blanks at line ends, and anything after a ^Z, change nothing.
  std::vector<std::string> padded = lines;
  // The CR sits between two blanks, so "x" becomes "x \r " and one pass over a single kind of
  // blank would not clean it.
  for (std::string& line : padded) line += " \r ";
  FUZZ_CHECK(parseDropFile(format, padded) == c, "trailing blanks are ignored");
  std::vector<std::string> ended = lines;
  // Text follows the ^Z on its own line, and the whole file follows again, so a parser that reads
  // on could fill fields a short file left empty.
  ended.push_back("\x1a" + (lines.empty() ? std::string("x") : lines[0]));
  ended.insert(ended.end(), lines.begin(), lines.end());
  FUZZ_CHECK(parseDropFile(format, ended) == c, "a ^Z ends the file");
}

}  // namespace
}  // namespace zeltar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string listing = input.substr(0, eol);
  // Without an LF the whole input is the listing. The test is needed because npos + 1 wraps to 0
  // and would make the input the file's bytes too.
  const std::string bytes = eol == std::string::npos ? "" : input.substr(eol + 1);

  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t bar = listing.find('|', start);
    // Pushing before the end test means names is never empty, which front() below relies on.
    // "a||b" gives "a", "" and "b".
    names.push_back(listing.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  checkNames(names);

  zeltar::testing::FakeFiles files;
  files.files["drop"] = bytes;
  for (DropFormat format : kFormats) {
    const std::vector<std::string> lines = files.readLines("drop", dropLineCount(format));
    checkRecord(parseDropFile(format, lines), format, lines);
  }
  // Unknown is not in kFormats, so only this step parses with it; for any other format the check
  // passes without parsing.
  const DropFormat named = formatFromFileName(names.front());
  const std::vector<std::string> lines = files.readLines("drop", dropLineCount(named));
  FUZZ_CHECK(named != DropFormat::Unknown || parseDropFile(named, lines) == CallerInfo{},
             "an unknown format gives an empty record");
  fuzz::checkFakesReportedNothing();
  return 0;
}
