#pragma once
// Dalewright's "Version info" page read back: each component's title in the page's order, and its
// file location and version (or the line that stands in for the version).
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vm::config {

struct TVersionPage {
  std::vector<std::string> Titles;
  std::map<std::string, std::pair<std::string, std::string>> Entries;  // title: location, version

  static TVersionPage Parse(const std::string& aText) {
    TVersionPage page;
    std::istringstream lines(aText);
    std::string title;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("[ ", 0) == 0) page.Titles.push_back(title = line.substr(2, line.size() - 4));
      else if (line.rfind("File location : ", 0) == 0) page.Entries[title].first = line.substr(16);
      else if (line.rfind("Version       : ", 0) == 0) page.Entries[title].second = line.substr(16);
      else if (!line.empty()) page.Entries[title].second = line;
    }
    return page;
  }
  const std::string& Location(const std::string& aTitle) { return Entries[aTitle].first; }
  const std::string& Version(const std::string& aTitle) { return Entries[aTitle].second; }
};

// The six components, in the page's order.
inline const std::vector<std::string>& VersionPageTitles() {
  static const std::vector<std::string> titles{"Velmora Font Management Service", "Velmora Typara", "Velmora Proxy",
                                               "Velmora Font Management Service Configuration Utility",
                                               "Velmora Font Management Service Support Library",
                                               "Velmora Kerndale Library"};
  return titles;
}

}  // namespace vm::config
