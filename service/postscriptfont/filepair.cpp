/*
 * Converts between a "metrics|outline" path and the string list of the font registration, writing
 * the output argument only once the input has been accepted.
 */
#include "service/postscriptfont/filepair.h"

#include "common/Ncl/System.h"

namespace vm {

namespace {

bool IsT(const std::string& aText) { return aText == "T" || aText == "t"; }

}  // namespace

bool Type1RegValueToPaths(const std::vector<std::string>& aValue, std::string& aPath, bool aBothFiles) {
  // Index of the metrics entry, 0 in a list of two and 1 behind the "T"; the outline entry follows
  // at first + 1.
  size_t first;
  if (aValue.size() == 2) {
    first = 0;
  } else if (aValue.size() == 3 && IsT(aValue[0])) {
    first = 1;
  } else {
    return false;
  }
  std::string path = TSystemUtils::IncludeFontsFolder(aValue[first]);
  if (aBothFiles) path += "|" + TSystemUtils::IncludeFontsFolder(aValue[first + 1]);
  aPath = std::move(path);
  return true;
}

bool PathsToType1RegValue(const std::string& aPath, std::vector<std::string>& aValue) {
  std::string metrics, outline;
  if (!SplitFilePair(aPath, metrics, outline)) return false;
  aValue.clear();
  aValue.push_back("T");
  aValue.push_back(TSystemUtils::ExcludeFontsFolder(metrics));
  aValue.push_back(TSystemUtils::ExcludeFontsFolder(outline));
  return true;
}

}  // namespace vm
