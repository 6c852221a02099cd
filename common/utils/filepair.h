#pragma once
// Resource paths of two-file fonts: the two file names joined by "|".
#include <string>
#include <string_view>

namespace vm {

// Splits aText at "|". Exactly two parts give true with them in aFirst and aSecond; anything else
// gives false with the whole text in aFirst and an empty aSecond.
bool SplitFilePair(std::string_view aText, std::string& aFirst, std::string& aSecond);

}  // namespace vm
