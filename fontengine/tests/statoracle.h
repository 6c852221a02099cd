#pragma once
// fontTools' reading of a variable font's axes, named instances and STAT records
// (fixtures/stat_oracle.py), and the font's axes set up in a container from it.
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/importdump.h"

namespace vm::fe::testing {

inline std::vector<std::string> Words(const std::string& aLine) {
  std::istringstream in(aLine);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

inline std::string Ascii(const std::u16string& aText) {
  std::string s;
  for (char16_t c : aText) s += static_cast<char>(c);
  return s;
}

inline std::vector<std::string> StatOracle(const std::string& aCommand, const std::string& aPath) {
  return Lines(vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/stat_oracle.py").string()) +
      " " + aCommand + " " + vm::testing::ShellQuote(aPath)));
}

// The font's 'fvar' axes appended to the container as used axes with their STAT ordering, and
// the elided fallback name.
inline void AddOracleAxes(TFontContainer& aFont, const std::string& aPath) {
  for (const std::string& l : StatOracle("axes", aPath)) {
    const std::vector<std::string> w = Words(l);
    if (w[0] == "elided") aFont.StyleAttributes().ElidedFallbackNames.SetDefaultName(vm::Utf8ToUtf16(l.substr(7)));
    if (w[0] != "axis") continue;
    TVariationAxis& a = aFont.AddVariationAxis(-1, false);
    a.AxisTag = w[1];
    a.minValue = std::stod(w[2]), a.defaultValue = std::stod(w[3]), a.maxValue = std::stod(w[4]);
    a.axisOrdering = static_cast<uint16_t>(std::stoi(w[5]));
  }
}

}  // namespace vm::fe::testing
