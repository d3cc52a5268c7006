// The libraries link one way, and each source includes only what its library links: a header
// from a library above would build today (every library sees src/) and tangle the rooms.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELTAR_SOURCE_DIR;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Libraries {
  std::map<std::string, std::set<std::string>> links;  // a library and the libraries it links
  std::map<fs::path, std::string> folders;             // the folder whose sources make each one
};

// Every add_library and target_link_libraries of the tree's own code.
Libraries readLibraries() {
  Libraries libraries;
  const std::regex library(R"(add_library\((\w+))");
  const std::regex link(R"(target_link_libraries\((\w+)\s+(?:PUBLIC|INTERFACE|PRIVATE)([^)]*)\))");
  std::vector<fs::path> lists{kSource / "CMakeLists.txt"};
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    if (entry.path().filename() == "CMakeLists.txt") lists.push_back(entry.path());
  }
  for (const fs::path& list : lists) {
    const std::string text = readAll(list);
    for (std::sregex_iterator m(text.begin(), text.end(), library), end; m != end; ++m) {
      const std::string name = (*m)[1];
      libraries.links[name];
      if (list.parent_path() != kSource) libraries.folders[list.parent_path()] = name;
    }
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
      std::istringstream deps((*m)[2].str());
      for (std::string dep; deps >> dep;) libraries.links[(*m)[1]].insert(dep);
    }
  }
  // The door's and the game's libraries are made in the top list from their folders.
  libraries.folders[kSource / "src" / "door"] = "door";
  libraries.folders[kSource / "src" / "game"] = "game";
  return libraries;
}

std::set<std::string> reachable(const Libraries& libraries, const std::string& from) {
  std::set<std::string> seen;
  std::vector<std::string> next{from};
  while (!next.empty()) {
    const std::string name = next.back();
    next.pop_back();
    const auto it = libraries.links.find(name);
    if (it == libraries.links.end()) continue;
    for (const std::string& dep : it->second) {
      if (seen.insert(dep).second) next.push_back(dep);
    }
  }
  return seen;
}

// The library whose folder holds the file (the nearest folder up that makes one).
std::string libraryOf(const Libraries& libraries, fs::path file) {
  for (fs::path folder = file.parent_path(); folder != kSource; folder = folder.parent_path()) {
    const auto it = libraries.folders.find(folder);
    if (it != libraries.folders.end()) return it->second;
  }
  return {};
}

TEST(LayoutTest, TheLibrariesLinkWithoutACycle) {
  const Libraries libraries = readLibraries();
  ASSERT_TRUE(libraries.links.contains("platform_line"));
  ASSERT_TRUE(libraries.links.contains("door"));
  for (const auto& [name, deps] : libraries.links) {
    EXPECT_FALSE(reachable(libraries, name).contains(name)) << name << " links itself back";
  }
}

TEST(LayoutTest, EverySourceIncludesOnlyTheLibrariesItsOwnLinks) {
  const Libraries libraries = readLibraries();
  const std::regex include(R"re(#include "((?:platform|door|game)/[^"]+)")re");
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const fs::path& file = entry.path();
    if (file.extension() != ".h" && file.extension() != ".cpp") continue;
    const std::string owner = libraryOf(libraries, file);
    if (owner.empty()) continue;  // main.cpp wires them all
    const std::set<std::string> allowed = reachable(libraries, owner);
    const std::string text = readAll(file);
    for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m) {
      const std::string used = libraryOf(libraries, kSource / "src" / (*m)[1].str());
      ++checked;
      EXPECT_TRUE(used == owner || allowed.contains(used))
          << fs::relative(file, kSource).string() << " (" << owner << ") includes " << (*m)[1]
          << " (" << used << "), which it does not link";
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
