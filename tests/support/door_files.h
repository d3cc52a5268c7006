// The texts of the door's configuration and drop files, for tests on fakes and on the real
// binary alike.
#pragma once

#include <map>
#include <string>

namespace zeltar::testing {

// A drop file with the given lines set (1-based), other lines empty, CR LF, count lines in all.
inline std::string dropFile(const std::map<int, std::string>& lines, int count = 30) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    auto it = lines.find(i);
    if (it != lines.end()) text += it->second;
    text += "\r\n";
  }
  return text;
}

// A configuration file of five lines.
inline std::string configFile(const std::string& bbs, const std::string& dropPath,
                              const std::string& speed = "NONE") {
  return bbs + "\r\nJane\r\nDoe\r\n" + dropPath + "\r\n" + speed + "\r\n";
}

}  // namespace zeltar::testing
