#pragma once
// The values of one font information record as text, one "name<TAB>value" line per field, for
// test tools and diagnostics. Fields come in a fixed order; a field with several values (features,
// variations) gives one line per value. Text values are escaped so that each stays on its line:
// "\\" for a backslash, "\r", "\n" and "\t" for those characters.
//
//   fonttype 2 / family DejaVu Sans / ... / feature kern / variation Bold|Regular|Bold|700|5|N
#include <map>
#include <string>
#include <vector>

#include "service/fontformats/formatinformation.h"

namespace vm {

// Every field of aInfo (the extended naming strings only when any is set).
std::string FontInformationToText(const TFontFormatInformation& aInfo);

// The lines of a dump as name -> values (in order), for comparisons.
std::map<std::string, std::vector<std::string>> ParseFontInformationText(const std::string& aText);

// A feature tag held low byte first (as in TFontInformation::Features) as its four characters.
std::string FeatureTagToString(uint32_t aTag);

}  // namespace vm
