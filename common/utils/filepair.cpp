#include "common/utils/filepair.h"

namespace vm {

bool SplitFilePair(std::string_view aText, std::string& aFirst, std::string& aSecond) {
  const size_t bar = aText.find('|');
  if (bar != std::string_view::npos && aText.find('|', bar + 1) == std::string_view::npos) {
    aFirst = std::string(aText.substr(0, bar));
    aSecond = std::string(aText.substr(bar + 1));
    return true;
  }
  aFirst = std::string(aText);
  aSecond.clear();
  return false;
}

}  // namespace vm
