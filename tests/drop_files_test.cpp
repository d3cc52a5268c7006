/*
 * Feeds sample drop files to the parser and compares the resulting CallerInfo with compact
 * expected texts. A row's bytes go into an in-memory file, its name picks the format, the lines
 * come back through the line reader, and who, line and page flatten the parsed caller into three
 * strings joined with bars. Tables reuse a complete sample with a few numbered lines changed, so a
 * row shows what differs. The later tests leave parsing and pin down the helpers around it: port
 * names, formats by file name, and which file a node takes.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fakes.h"
#include "support/host_drop_files.h"

namespace zeltar::testing {
namespace {

using Lines = std::vector<std::string>;

std::string crlf(const Lines& lines) {
  return joined(lines, "\r\n");
}
std::string lf(const Lines& lines) {
  return joined(lines, "\n");
}

// Line numbers count from 1, so n must be at least 1. The list is taken by value, which leaves the
// shared sample untouched for the next row.
Lines with(Lines lines, const std::map<int, std::string>& changes) {
  for (const auto& [n, text] : changes) {
    if (lines.size() < static_cast<std::size_t>(n)) lines.resize(static_cast<std::size_t>(n));
    lines[static_cast<std::size_t>(n) - 1] = text;
  }
  return lines;
}

// The file as the door reads it: by its name's format, through the same line splitting as the
// real reader.
CallerInfo read(const std::string& name, const std::string& bytes) {
  // The name has to match a format, as it alone decides how the bytes are read and how many lines
  // the reader is asked for.
  FakeFiles files;
  files.files[name] = bytes;
  const DropFormat format = formatFromFileName(name);
  return parseDropFile(format, files.readLines(name, dropLineCount(format)));
}

template <typename T>
std::string shown(const std::optional<T>& value) {
  // An absent value becomes an empty text, so a missing node shows as nothing between two bars,
  // while a node of 0 would show as 0.
  std::ostringstream out;
  if (value) out << *value;
  return out.str();
}

// user|player|real name|alias|minutes|colour ("on", "off", "keep", with ",ask" when asked)
std::string who(const CallerInfo& c) {
  // ansiColor has three states, hence the two tests: the outer one asks whether the file decided
  // at all, the inner one what it decided. askColor is independent of it, so a caller can read
  // "off,ask".
  std::ostringstream out;
  out << c.userName << '|' << firstNameOf(c.userName) << '|' << c.realName << '|' << c.alias << '|'
      << c.minutes << '|' << (c.ansiColor ? (*c.ansiColor ? "on" : "off") : "keep")
      << (c.askColor ? ",ask" : "");
  return out.str();
}

// local (yes, no, ?)|port|comm type|socket|speed|data bits and parity|node|BBS name|label
std::string line(const CallerInfo& c) {
  // Data bits and parity stand together without a bar: 8 and N give "8N", and a file without
  // parity leaves "8". An absent local is "?", which is not the same as "no".
  std::ostringstream out;
  out << (c.local ? (*c.local ? "yes" : "no") : "?") << '|' << c.line.port << '|' << c.line.commType
      << '|' << shown(c.line.socketHandle) << '|' << c.line.speedText << '|'
      << shown(c.line.dataBits) << shown(c.line.parity) << '|' << shown(c.node) << '|' << c.bbsName
      << '|' << c.connectionLabel;
  return out.str();
}

// security|location|entered|birth|phone|uploads|downloads|times on|last call
std::string page(const CallerInfo& c) {
  const RecordPage& p = c.page;
  return p.securityLevel + '|' + p.location + '|' + p.timeDoorEntered + '|' + p.dateOfBirth + '|' +
         p.phoneNumber + '|' + p.totalUploads + '|' + p.totalDownloads + '|' + p.totalTimesOn +
         '|' + p.lastCalledOn;
}

// The member order is the order of the braces in the tables. page is a plain pointer, unlike the
// other expected texts, so that nullptr can mean something other than an empty page, which is
// eight bars.
struct Row {
  const char* label;
  std::string name;
  std::string bytes;
  std::string who;
  std::string line;
  const char* page;  // nullptr: as the row before
};

// Rows run from top to bottom, which matters because of the inherited page: moving or removing a
// row with its own page changes what the rows below it are compared with. EXPECT, not ASSERT, lets
// one run report every row that differs.
void check(const std::vector<Row>& rows, DropFormat format) {
  const char* lastPage = "";
  for (const Row& row : rows) {
    const CallerInfo c = read(row.name, row.bytes);
    // The first row has to bring its own page: the starting "" has no bars, so it matches no page
    // text.
    if (row.page != nullptr) lastPage = row.page;
    EXPECT_EQ(c.format, format) << row.label;
    EXPECT_EQ(who(c), row.who) << row.label;
    EXPECT_EQ(line(c), row.line) << row.label;
    EXPECT_EQ(page(c), lastPage) << row.label;
  }
}

TEST(DropFilesTest, Door32FromEveryHost) {
  // The base for the rows about odd times and colours. Its colour code 1 means on; the variants
  // show 0 as off, 2 as undecided and asked, and 3 as on.
  const Lines synchronet = {"2",      "7",
                            "115200", "Synchronet BBS for Linux  Version 3.22a",
                            "12",     "Rob Swindell",
                            "Deuce",  "90",
                            "120",    "1",
                            "3"};
  const Lines wwiv = {"0",    "7", "38400", "WWIV 5.9.0.3500", "1", "John Real", "Sparky", "255",
                      "3540", "1", "1"};
  const std::string kSynchronetLine =
      "no||2|7|115200||3|Synchronet BBS for Linux  Version 3.22a|115200";
  // Times are held to 32767 at both ends: 99999 and 1E39 give 32767, -1E39 gives -32767, and -3
  // passes as it is. An alias of blanks counts as none, and the player then goes by the real name,
  // "Rob Swindell", first name "Rob".
  check(
      {
          {"enigma", "door32.sys", crlf(kEnigmaDoor32), "tester|tester|Test Caller|tester|546|on",
           "no||2|-1|115200||1|Test Host BBS|115200", "100||||||||"},
          {"synchronet socket", "DOOR32.SYS", lf(synchronet),
           "Deuce|Deuce|Rob Swindell|Deuce|120|on", kSynchronetLine, "90||||||||"},
          {"synchronet standard, ascii", "DOOR32.SYS",
           lf(with(synchronet, {{1, "0"}, {2, "-1"}, {10, "0"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|120|off",
           "yes||0|-1|115200||3|Synchronet BBS for Linux  Version 3.22a|Local", nullptr},
          {"mystic", "door32.sys",
           lf({"2", "0", "38400", "Mystic 1.12 A48", "5", "Jane Doe", "Jade", "20", "45", "1",
               "2"}),
           "Jade|Jade|Jane Doe|Jade|45|on", "no||2|0|38400||2|Mystic 1.12 A48|38400", "20||||||||"},
          // WWIV: seconds, and comm type 0 over a live socket.
          {"wwiv", "door32.sys", lf(wwiv), "Sparky|Sparky|John Real|Sparky|59|on",
           "?||0|7|38400||1|WWIV 5.9.0.3500|38400", "255||||||||"},
          {"wwiv, under a minute", "door32.sys", lf(with(wwiv, {{9, "59"}})),
           "Sparky|Sparky|John Real|Sparky|0|on", "?||0|7|38400||1|WWIV 5.9.0.3500|38400", nullptr},
          {"envy", "door32.sys",
           crlf({"0", "12", "38400", "Envy 0.1-4f2a9c1", "3", "Alice Liddell", "alice", "10", "60",
                 "1", "2"}),
           "alice|alice|Alice Liddell|alice|60|on", "yes||0|12|38400||2|Envy 0.1-4f2a9c1|Local",
           "10||||||||"},
          {"no handle: the real name", "DOOR32.SYS", lf(with(synchronet, {{7, "   "}})),
           "Rob Swindell|Rob|Rob Swindell||120|on", kSynchronetLine, "90||||||||"},
          {"time overflows", "DOOR32.SYS", lf(with(synchronet, {{9, "1E39"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|32767|on", kSynchronetLine, nullptr},
          {"time above the cap", "DOOR32.SYS", lf(with(synchronet, {{9, "99999"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|32767|on", kSynchronetLine, nullptr},
          {"time negative", "DOOR32.SYS", lf(with(synchronet, {{9, "-3"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|-3|on", kSynchronetLine, nullptr},
          {"time hugely negative", "DOOR32.SYS", lf(with(synchronet, {{9, "-1E39"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|-32767|on", kSynchronetLine, nullptr},
          {"avatar: ask", "DOOR32.SYS", lf(with(synchronet, {{10, "2"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|120|keep,ask", kSynchronetLine, nullptr},
          {"rip", "DOOR32.SYS", lf(with(synchronet, {{10, "3"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|120|on", kSynchronetLine, nullptr},
          // Blanks and CRs at line ends go; a ^Z ends the file, so the node is missing.
          {"padded, ^Z", "door32.sys",
           "2 \r\r\n5\t\n115200\nBoard  \nx\nReal Name \nHandle \r\n50\n30 \n1\x1a\n4\njunk\n",
           "Handle|Handle|Real Name|Handle|30|on", "no||2|5|115200|||Board|115200", "50||||||||"},
          {"short", "door32.sys", lf({"1", "", "2400"}), "||||0|keep,ask", "no||1||2400||||2400",
           "||||||||"},
      },
      DropFormat::Door32);
}

const Lines kSynchronetDoorSys = with({}, {{1, "COM1:"},
                                           {2, "115200"},
                                           {3, "8"},
                                           {4, "3"},
                                           {5, "115200"},
                                           {6, "Y"},
                                           {7, "Y"},
                                           {8, "N"},
                                           {9, "N"},
                                           {10, "Rob Swindell"},
                                           {11, "Sunnyvale, CA"},
                                           {12, "408-555-1212"},
                                           {13, "408-555-1212"},
                                           {14, "secretpw"},
                                           {15, "90"},
                                           {16, "1234"},
                                           {17, "08/20/26"},
                                           {18, "32767"},
                                           {19, "600"},
                                           {20, "7E"},
                                           {21, "24"},
                                           {22, "Y"},
                                           {28, "12"},
                                           {29, "34"},
                                           {31, "0"},
                                           {32, "01/02/70"},
                                           {35, "Digital Man"},
                                           {36, "Deuce"},
                                           {44, "14:02"},
                                           {52, "0"}});

TEST(DropFilesTest, DoorSysFromEveryHost) {
  Lines gap(kSynchronetDoorSys.begin(), kSynchronetDoorSys.begin() + 31);
  gap.resize(52);  // the GAP file is 31 lines and 21 empty ones
  check(
      {
          {"enigma", "DOOR.SYS", crlf(kEnigmaDoorSys), "tester|tester|Test Caller|tester|256|on",
           "no|COM1:|||57600|8|1||57600",
           "100|Localhost|03:01|01/01/80|123-456-7890|0|0|2|12/24/26"},
          // Above 546 minutes the seconds line is capped and the minutes line is right.
          {"synchronet", "DOOR.SYS", lf(kSynchronetDoorSys),
           "Deuce|Deuce|Rob Swindell|Deuce|600|off", "no|COM1:|||115200|8|3||115200",
           "90|Sunnyvale, CA|14:02|01/02/70|408-555-1212|12|34|1234|08/20/26"},
          {"synchronet gap", "DOOR.SYS", lf(gap), "Rob Swindell|Rob|Rob Swindell||600|off",
           "no|COM1:|||115200|8|3||115200", "90|Sunnyvale, CA|||408-555-1212|12|34|1234|08/20/26"},
          {"synchronet local", "door.sys", lf(with(kSynchronetDoorSys, {{1, "COM0:"}, {20, "NG"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|600|off", "yes|COM0:|||115200|8|3||Local",
           "90|Sunnyvale, CA|14:02|01/02/70|408-555-1212|12|34|1234|08/20/26"},
          {"mystic", "DOOR.SYS",
           lf(with(kSynchronetDoorSys, {{18, "2700"}, {19, "45"}, {20, "GR"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|45|on", "no|COM1:|||115200|8|3||115200", nullptr},
          {"wwiv: no colon", "door.sys",
           lf(with(kSynchronetDoorSys, {{1, "COM1"}, {14, "X"}, {18, "3540"}, {19, "59"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|59|off", "no|COM1|||115200|8|3||115200", nullptr},
          {"wwiv local", "door.sys", lf(with(kSynchronetDoorSys, {{1, "COM0"}})),
           "Deuce|Deuce|Rob Swindell|Deuce|600|off", "yes|COM0|||115200|8|3||Local", nullptr},
          {"opendoors stdio", "DOOR.SYS", crlf(with(kEnigmaDoorSys, {{1, "COM0:STDIO"}})),
           "tester|tester|Test Caller|tester|256|on", "no|COM0:STDIO|||57600|8|1||57600",
           "100|Localhost|03:01|01/01/80|123-456-7890|0|0|2|12/24/26"},
          {"opendoors socket", "DOOR.SYS", crlf(with(kEnigmaDoorSys, {{1, "COM0:SOCKET5"}})),
           "tester|tester|Test Caller|tester|256|on", "no|COM0:SOCKET5||5|57600|8|1||57600",
           nullptr},
          {"a device path says nothing", "DOOR.SYS",
           crlf(with(kEnigmaDoorSys, {{1, "/dev/ttyS0"}, {20, "RIP"}})),
           "tester|tester|Test Caller|tester|256|on", "?|/dev/ttyS0|||57600|8|1||57600", nullptr},
          // Hosts write the port in capitals: one in small letters says nothing.
          {"com0: in small letters", "DOOR.SYS", crlf(with(kEnigmaDoorSys, {{1, "com0:"}})),
           "tester|tester|Test Caller|tester|256|on", "?|com0:|||57600|8|1||57600", nullptr},
          {"com0:SOCKET5 in small letters", "DOOR.SYS",
           crlf(with(kEnigmaDoorSys, {{1, "com0:SOCKET5"}})),
           "tester|tester|Test Caller|tester|256|on", "?|com0:SOCKET5|||57600|8|1||57600", nullptr},
          {"unknown graphics: ask", "DOOR.SYS", crlf(with(kEnigmaDoorSys, {{20, "gr"}})),
           "tester|tester|Test Caller|tester|256|keep,ask", "no|COM1:|||57600|8|1||57600", nullptr},
      },
      DropFormat::DoorSys);
}

TEST(DropFilesTest, DorInfoFromEveryHost) {
  const Lines synchronet = {"VERTRAUEN",         "DIGITAL", "MAN", "COM1",
                            "115200 BAUD,N,8,1", "0",       "ROB", "SWINDELL",
                            "SUNNYVALE, CA",     "1",       "90",  "120"};
  // COM0 and a bare 0 are both local here, while com0 stays open. Colour code 3 asks in this
  // format, though it means on in DOOR32.SYS, so the two can't share one reading.
  check(
      {
          {"enigma", "DORINFO1.DEF", crlf(kEnigmaDorInfo), "tester tester|tester|||546|on",
           "no|COM1|||57600|||Test Host BBS|57600", "100|Localhost|||||||"},
          // Upper case as the host wrote it; 12 lines, LF.
          {"synchronet", "DORINFO3.DEF", lf(synchronet), "ROB SWINDELL|ROB|||120|on",
           "no|COM1|||115200|8N||VERTRAUEN|115200", "90|SUNNYVALE, CA|||||||"},
          {"synchronet local", "dorinfoA.def", lf(with(synchronet, {{4, "COM0"}, {10, "0"}})),
           "ROB SWINDELL|ROB|||120|off", "yes|COM0|||115200|8N||VERTRAUEN|Local", nullptr},
          {"wwiv: full sysop name, no last name", "dorinfo1.def",
           crlf({"Sparky's Place", "Sysop Name", "", "COM1", "38400 BAUD,N,8,1", "0", "SPARKY", "",
                 "Tulsa, OK", "1", "255", "59"}),
           "SPARKY|SPARKY|||59|on", "no|COM1|||38400|8N||Sparky's Place|38400",
           "255|Tulsa, OK|||||||"},
          {"com0 in small letters", "DORINFO1.DEF", crlf(with(kEnigmaDorInfo, {{4, "com0"}})),
           "tester tester|tester|||546|on", "?|com0|||57600|||Test Host BBS|57600",
           "100|Localhost|||||||"},
          {"local as 0", "DORINFO1.DEF", crlf(with(kEnigmaDorInfo, {{4, "0"}, {10, "3"}})),
           "tester tester|tester|||546|keep,ask", "yes|0|||57600|||Test Host BBS|Local",
           "100|Localhost|||||||"},
      },
      DropFormat::DorInfo);
}

TEST(DropFilesTest, ChainTxtFromEveryHost) {
  const Lines synchronet = {"12",        "DEUCE",       "ROB SWINDELL",
                            "",          "56",          "M",
                            "0",         "08/20/26",    "80",
                            "24",        "90",          "1",
                            "1",         "1",           "1",
                            "7260",      "/sbbs/text/", "/sbbs/data/",
                            "",          "115200",      "1",
                            "Vertrauen", "Digital Man", "50400",
                            "0",         "100",         "12",
                            "200",       "34",          "8N1"};
  Lines wwiv = with(synchronet, {{2, "Sparky"},
                                 {3, "John Real"},
                                 {16, "    3540.00"},
                                 {20, "38400"},
                                 {22, "Sparky's Place"},
                                 {31, "38400"},
                                 {32, "0"},
                                 {33, "N"},
                                 {34, "N"},
                                 {35, "N"},
                                 {36, ""},
                                 {37, ""}});
  // WWIV's endings are mostly LF with a CR LF here and there.
  std::string mixed;
  for (std::size_t i = 0; i < wwiv.size(); ++i) mixed += wwiv[i] + (i % 3 == 0 ? "\r\n" : "\n");
  check(
      {
          {"synchronet", "CHAIN.TXT", lf(synchronet), "DEUCE|DEUCE|ROB SWINDELL|DEUCE|121|on",
           "no|1|||115200|8N||Vertrauen|115200", "90|||||12|34||08/20/26"},
          {"wwiv", "chain.txt", mixed, "Sparky|Sparky|John Real|Sparky|59|on",
           "no|1|||38400|8N||Sparky's Place|38400", nullptr},
          {"mystic local, no ansi", "CHAIN.TXT",
           crlf(with(synchronet, {{14, "0"}, {15, "0"}, {16, "2700"}, {20, "KB"}})),
           "DEUCE|DEUCE|ROB SWINDELL|DEUCE|45|off", "yes|1|||KB|8N||Vertrauen|Local", nullptr},
          {"flags neither 1 nor 0", "CHAIN.TXT", lf(with(synchronet, {{14, "Y"}, {15, ""}})),
           "DEUCE|DEUCE|ROB SWINDELL|DEUCE|121|keep,ask", "?|1|||115200|8N||Vertrauen|115200",
           nullptr},
      },
      DropFormat::Chain);
}

TEST(DropFilesTest, CallInfoReadsEveryLineExactlyAsWritten) {
  const std::map<int, std::string> base = {
      {1, "JOHN SMITH"}, {2, "0"},     {3, "TULSA, OK"}, {4, "20"},
      {5, "30"},         {6, "COLOR"}, {10, "14:05"},    {17, "918-555-0101"},
      {18, "08/01/26"},  {22, "12"},   {25, "3"},        {26, "4"},
      {27, "8"},         {29, "COM2"}, {30, "01/01/70"}};
  auto file = [&base](std::map<int, std::string> changes, int count = 35) {
    std::map<int, std::string> lines = base;
    for (auto& [n, text] : changes) lines[n] = text;
    return dropFile(lines, count);
  };
  const char* kPage = "20|TULSA, OK|14:05|01/01/70|918-555-0101|3|4|12|08/01/26";
  check(
      {
          {"wildcat", "CALLINFO.BBS", file({}), "JOHN SMITH|JOHN|||30|on",
           "no|COM2|||2400|8N|||2400", kPage},
          {"speed 1, 7 bits, mono", "CALLINFO.BBS", file({{2, "1"}, {6, "MONO"}, {27, "7"}}),
           "JOHN SMITH|JOHN|||30|off,ask", "no|COM2|||300|7E|||300", nullptr},
          {"speed 2, judged by the first digit", "callinfo.bbs", file({{2, "2"}, {27, "78"}}),
           "JOHN SMITH|JOHN|||30|on", "no|COM2|||1200|7E|||1200", nullptr},
          {"speed 3, com1 kept as written", "CALLINFO.BBS", file({{2, "3"}, {29, "com1"}}),
           "JOHN SMITH|JOHN|||30|on", "no|com1|||9600|8N|||9600", nullptr},
          // Nothing is trimmed: a blank after a code or word makes it another text.
          {"no trimming", "CALLINFO.BBS", file({{2, "0 "}, {6, "COLOR "}, {28, "LOCAL "}}),
           "JOHN SMITH|JOHN|||30|keep,ask", "no|COM2||||8N|||", nullptr},
          {"lower-case words", "CALLINFO.BBS", file({{6, "color"}, {28, "local"}}),
           "JOHN SMITH|JOHN|||30|keep,ask", "no|COM2|||2400|8N|||2400", nullptr},
          {"local", "CALLINFO.BBS", file({{28, "LOCAL"}, {5, "45"}}), "JOHN SMITH|JOHN|||45|on",
           "yes|COM2|||2400|8N|||Local", nullptr},
          {"time overflows", "CALLINFO.BBS", file({{5, "1E39"}}), "JOHN SMITH|JOHN|||32767|on",
           "no|COM2|||2400|8N|||2400", nullptr},
          {"time not a number", "CALLINFO.BBS", file({{5, "lots"}, {1, " JOHN"}}), " JOHN||||0|on",
           "no|COM2|||2400|8N|||2400", nullptr},
          {"short file", "CALLINFO.BBS", crlf({"JOHN"}), "JOHN|JOHN|||0|keep,ask", "no|||||8N|||",
           "||||||||"},
      },
      DropFormat::CallInfo);
}

// No file stands behind this caller, so check is not used. Port, speed and node are empty, and
// colour is left to be asked.
TEST(DropFilesTest, LocalCallerIsTheSysop) {
  const CallerInfo c = localCaller();
  EXPECT_EQ(who(c), "Sysop|Sysop|||999|keep,ask");
  EXPECT_EQ(line(c), "yes|||||||DOS|Local");
  EXPECT_EQ(page(c), "||||||||");
}

// The one reading of "COMn": the hosts' ports (COM0: local, COM0:SOCKET7) and CALLINFO.BBS's.
TEST(DropFilesTest, ComNameInAnyLetterCase) {
  // number is the value and digits the text as written, so COM01 gives 1 and "01". What follows
  // the digits is kept in rest, blanks included. One small letter in COM makes capitals false.
  // 2147483647 is the largest 32-bit int; one more is refused instead of wrapping.
  struct Case {
    const char* text;
    bool named;
    int number;
    const char* digits;
    const char* rest;
    bool capitals;
  } cases[] = {
      {"COM1", true, 1, "1", "", true},
      {"com1", true, 1, "1", "", false},
      {"Com2", true, 2, "2", "", false},
      {"cOm12", true, 12, "12", "", false},
      {"COM01", true, 1, "01", "", true},
      {"COM0:", true, 0, "0", ":", true},
      {"COM0:SOCKET7", true, 0, "0", ":SOCKET7", true},
      {"COM1 ", true, 1, "1", " ", true},
      {"COM2147483647", true, 2147483647, "2147483647", "", true},
      {"COM2147483648", false, 0, "", "", false},
      {"COM99999999999999999999", false, 0, "", "", false},
      {"COM", false, 0, "", "", false},
      {"com", false, 0, "", "", false},
      {"COMX", false, 0, "", "", false},
      {"COM:", false, 0, "", "", false},
      {"COM-1", false, 0, "", "", false},
      {"COM 1", false, 0, "", "", false},
      {" COM1", false, 0, "", "", false},
      {"LPT1", false, 0, "", "", false},
      {"", false, 0, "", "", false},
  };
  for (const Case& c : cases) {
    const std::optional<ComName> name = comName(c.text);
    // A wrong answer has to stop the test here, since the lines below read through the optional.
    // The quotes make blanks and the empty name visible in the message.
    ASSERT_EQ(name.has_value(), c.named) << '"' << c.text << '"';
    if (!name) continue;
    EXPECT_EQ(name->number, c.number) << c.text;
    EXPECT_EQ(name->digits, c.digits) << c.text;
    EXPECT_EQ(name->rest, c.rest) << c.text;
    EXPECT_EQ(name->capitals, c.capitals) << c.text;
  }
}

// The serial port a port's text names: COMn from COM1 with nothing after it, or a path.
TEST(DropFilesTest, SerialPortNamedByCOMnOrAPath) {
  // Device numbers start at 0, so COMn maps to ttyS(n-1): COM12 is /dev/ttyS11, and COM0 has no
  // device. The name is put in capitals but keeps its digits, as COM01 does. A path serves as both
  // name and device, with number 0; ttyS0 without its directory is refused.
  struct Case {
    const char* port;
    const char* name;  // nullptr: no serial port
    int number;
    const char* device;
  } cases[] = {
      {"COM1", "COM1", 1, "/dev/ttyS0"},
      {"com1", "COM1", 1, "/dev/ttyS0"},
      {"Com2", "COM2", 2, "/dev/ttyS1"},
      {"COM12", "COM12", 12, "/dev/ttyS11"},
      {"COM01", "COM01", 1, "/dev/ttyS0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
      {"/dev/serial/by-path/pci-0000:00:16.3", "/dev/serial/by-path/pci-0000:00:16.3", 0,
       "/dev/serial/by-path/pci-0000:00:16.3"},
      {"COM0", nullptr, 0, ""},
      {"COM1:", nullptr, 0, ""},
      {"COM1 ", nullptr, 0, ""},
      {"COM", nullptr, 0, ""},
      {"COMX", nullptr, 0, ""},
      {"COM99999999999999999999", nullptr, 0, ""},
      {"LPT1", nullptr, 0, ""},
      {"ttyS0", nullptr, 0, ""},
      {"", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<SerialPort> serial = serialPortNamed(c.port);
    ASSERT_EQ(serial.has_value(), c.name != nullptr) << '"' << c.port << '"';
    if (!serial) continue;
    EXPECT_EQ(serial->name, c.name) << c.port;
    EXPECT_EQ(serial->number, c.number) << c.port;
    // Apart from the device, the settings are the same for each accepted port, whichever way it
    // was named.
    EXPECT_EQ(serial->settings, (LineSettings{c.device, 0, 'N', 8, 1})) << c.port;
  }
}

// Letter case and leading directories don't count, but the rest must match in full: "DOOR.SYS/"
// has nothing after its last slash. DORINFO takes exactly one letter or digit, so none, two or an
// underscore are Unknown.
TEST(DropFilesTest, FormatFromFileName) {
  const std::pair<const char*, DropFormat> cases[] = {
      {"CALLINFO.BBS", DropFormat::CallInfo},
      {"callinfo.bbs", DropFormat::CallInfo},
      {"door32.sys", DropFormat::Door32},
      {"DOOR32.SYS", DropFormat::Door32},
      {"Door.Sys", DropFormat::DoorSys},
      {"/bbs/node1/DOOR.SYS", DropFormat::DoorSys},
      {"dorinfo1.def", DropFormat::DorInfo},
      {"DORINFOA.DEF", DropFormat::DorInfo},
      {"dorinfoz.def", DropFormat::DorInfo},
      {"DORINFO0.DEF", DropFormat::DorInfo},
      {"chain.txt", DropFormat::Chain},
      {"DORINFO.DEF", DropFormat::Unknown},
      {"DORINFO10.DEF", DropFormat::Unknown},
      {"DORINFO_.DEF", DropFormat::Unknown},
      {"DOOR32.SYS.bak", DropFormat::Unknown},
      {"DOOR.SYS/", DropFormat::Unknown},
      {"", DropFormat::Unknown},
      {"PCBOARD.SYS", DropFormat::Unknown},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(formatFromFileName(name), format) << name;
}

TEST(DropFilesTest, ChooseDropFileFromADirectory) {
  // The rank of the format decides, not the place in the list: DOOR32.SYS, DOOR.SYS, CHAIN.TXT,
  // DORINFOx.DEF, CALLINFO.BBS. Without a node, DORINFO1.DEF wins though dorinfo2.def is listed
  // first. The name comes back as the directory spells it, which matters where file names are
  // case-sensitive.
  const std::pair<Lines, const char*> cases[] = {
      // WWIV writes them all.
      {{"chain.txt", "dorinfo1.def", "door.sys", "door32.sys", "pcboard.sys", "callinfo.bbs"},
       "door32.sys"},
      {{"CALLINFO.BBS", "DORINFO1.DEF", "CHAIN.TXT", "DOOR.SYS"}, "DOOR.SYS"},
      {{"CALLINFO.BBS", "DORINFO1.DEF", "CHAIN.TXT"}, "CHAIN.TXT"},
      {{"dorinfo2.def", "CALLINFO.BBS", "DORINFO1.DEF", "dorinfoa.def"}, "DORINFO1.DEF"},
      {{"callinfo.bbs", "zeltar.cfg"}, "callinfo.bbs"},
  };
  for (const auto& [names, chosen] : cases) EXPECT_EQ(chooseDropFile(names), chosen) << chosen;
  // The node's own DORINFOx.DEF, for nodes 1 to 9; the richer formats still come first.
  const Lines shared = {"DORINFO1.DEF", "dorinfo3.def", "DORINFO2.DEF"};
  EXPECT_EQ(chooseDropFile(shared, 3), "dorinfo3.def");
  EXPECT_EQ(chooseDropFile(shared, 2), "DORINFO2.DEF");
  // Node 12 has no digit of its own, and node 4 below has no file here; both fall back to the
  // first node's.
  EXPECT_EQ(chooseDropFile(shared, 12), "DORINFO1.DEF");
  EXPECT_EQ(chooseDropFile(shared, 4), "DORINFO1.DEF");
  EXPECT_EQ(chooseDropFile({"DORINFO2.DEF", "CHAIN.TXT"}, 2), "CHAIN.TXT");
  EXPECT_EQ(chooseDropFile({"zeltar.cfg", "PCBOARD.SYS", "door32.sys.old"}), std::nullopt);
  EXPECT_EQ(chooseDropFile({}), std::nullopt);
  // Another node's DORINFOx.DEF is never taken for this node's; without a node, any is.
  EXPECT_EQ(chooseDropFile({"DORINFO3.DEF"}, 2), std::nullopt);
  // The unfit DORINFO file is passed over, and the search goes on to the lower format instead of
  // ending.
  EXPECT_EQ(chooseDropFile({"DORINFO3.DEF", "CALLINFO.BBS"}, 2), "CALLINFO.BBS");
  EXPECT_EQ(chooseDropFile({"dorinfo3.def"}), "dorinfo3.def");
}

TEST(DropFilesTest, ADorInfoFileIsTheNodesOwnOrTheFirstNodes) {
  // DORINFO1.DEF passes for node 7 as the shared fallback, while DORINFO3.DEF fails for node 2.
  // The boundary for letters and 0 lies between 9 and 10: DORINFO0.DEF fails for 9 and
  // DORINFOA.DEF passes for 10. DOOR32.SYS has no node in its name, so it passes.
  const std::tuple<const char*, int, bool> cases[] = {
      {"DORINFO2.DEF", 2, true},
      {"/bbs/dorinfo1.def", 7, true},
      {"DORINFO3.DEF", 2, false},
      {"/bbs/dorinfo9.def", 1, false},
      // Letters and 0 name nodes above 9, each host its own way.
      {"DORINFOA.DEF", 10, true},
      {"dorinfo0.def", 12, true},
      {"DORINFOB.DEF", 2, false},
      {"DORINFO0.DEF", 9, false},
      {"DOOR32.SYS", 5, true},
  };
  for (const auto& [name, node, own] : cases) {
    EXPECT_EQ(dorInfoForNode(name, node), own) << name << " node " << node;
  }
}

}  // namespace
}  // namespace zeltar::testing
