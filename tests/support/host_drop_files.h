// Drop files as today's hosts wrote them for a caller, byte for byte, for tests on fakes and on
// the real binary alike.
#pragma once

#include <string>
#include <vector>

namespace zeltar::testing {

// The lines of a file, each ended by eol.
inline std::string joined(const std::vector<std::string>& lines, const char* eol) {
  // Starts empty and stays so for an empty list, so no lines give an empty file rather than a lone
  // eol.
  std::string text;
  // The eol follows the last line as well, so the result always ends in one: {"2", "-1"} with
  // "\r\n" gives "2\r\n-1\r\n", 7 bytes. Nothing inside a line is escaped or checked, so a line
  // break within an element would push every later field down by one.
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// ENiGMA's files for its test caller, its fixed 546 minutes included (it writes CR LF).
inline const std::vector<std::string> kEnigmaDoor32 = {
    "2", "-1", "115200", "Test Host BBS", "1", "Test Caller", "tester", "100", "546", "1", "1"};
inline const std::vector<std::string> kEnigmaDorInfo = {
    "Test Host BBS", "tester",    "tester", "COM1", "57600", "0", "tester",
    "tester",        "Localhost", "2",      "100",  "546",   "-1"};
inline const std::vector<std::string> kEnigmaDoorSys = {"COM1:",
                                                        "57600",
                                                        "8",
                                                        "1",
                                                        "57600",
                                                        "Y",
                                                        "Y",
                                                        "Y",
                                                        "Y",
                                                        "Test Caller",
                                                        "Localhost",
                                                        "123-456-7890",
                                                        "123-456-7890",
                                                        "NOPE",
                                                        "100",
                                                        "2",
                                                        "12/24/26",
                                                        "15360",
                                                        "256",
                                                        "GR",
                                                        "25",
                                                        "N",
                                                        "1,2,3,4,5,6,7",
                                                        "1",
                                                        "01/01/99",
                                                        "1",
                                                        "Z",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "999999",
                                                        "01/01/80",
                                                        "X:\\MAIN\\",
                                                        "X:\\GEN\\",
                                                        "tester",
                                                        "tester",
                                                        "00:05",
                                                        "Y",
                                                        "Y",
                                                        "Y",
                                                        "7",
                                                        "256",
                                                        "07/07/90",
                                                        "03:01",
                                                        "03:01",
                                                        "9999",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "None",
                                                        "0",
                                                        "0"};

}  // namespace zeltar::testing
