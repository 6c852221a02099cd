#pragma once
// A feature set's GSUB, GPOS and GDEF written and spliced into a copy of its font by fontTools
// (fixtures/layout_writer.py, which must decompile every table), and texts shaped by hb-shape:
// the steps the layout writer's tests and the subtable operations' tests share.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/variations/itemvariationstore.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"

namespace vm::fe::testing {

inline std::string Py() { return "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layout_writer.py").string()); }

inline std::string Q(const std::string& a) { return vm::testing::ShellQuote(a); }

struct TWritten {
  std::vector<uint8_t> GSUB, GPOS, GDEF;
  bool operator==(const TWritten&) const = default;
};

// A variable font's GPOS rows go into a fresh item variation store that GDEF then carries.
inline TWritten WriteAll(TOpenTypeFeatureSet& aSet) {
  TWritten w;
  TItemVariationStore store;
  w.GSUB = WriteLayoutTable(aSet, ltGSUB);
  w.GPOS = WriteLayoutTable(aSet, ltGPOS, &store);
  w.GDEF = WriteGDEFTable(aSet, &store);
  return w;
}

// The copy of aFont with the written tables; "" and the error text in aError when fontTools
// refuses one of them.
inline std::string Splice(const std::string& aFont, const TWritten& aTables, const std::string& aName, std::string& aError) {
  const std::filesystem::path dir = vm::testing::TestRoot();
  const std::string copy = (dir / (aName + std::filesystem::path(aFont).extension().string())).string();
  std::string args;
  for (const auto& [tag, bytes] : {std::pair{"GSUB", &aTables.GSUB}, {"GPOS", &aTables.GPOS}, {"GDEF", &aTables.GDEF}}) {
    const std::filesystem::path file = dir / (aName + "." + tag);
    vm::testing::WriteWholeFile(file, *bytes);
    args += " " + Q(std::string(tag) + "=" + file.string());
  }
  int status = 0;
  aError = vm::testing::RunCommand(Py() + " splice " + Q(aFont) + " " + Q(copy) + args + " 2>&1", &status);
  return status == 0 ? copy : std::string();
}

// hb-shape's JSON, one line per text line.
inline std::string Shape(const std::string& aFont, const std::vector<std::string>& aTexts, const std::string& aOptions) {
  const std::filesystem::path file = vm::testing::TestRoot() / "texts.txt";
  {
    std::ofstream out(file);
    for (const std::string& t : aTexts) out << t << "\n";
  }
  return vm::testing::RunCommand("hb-shape --shapers=ot --output-format=json " + aOptions + " --text-file=" + Q(file.string()) + " " + Q(aFont));
}

// The lookup oracle's case texts of a font (fixtures/lookup_cases.py), by feature.
inline std::map<std::string, std::vector<std::string>> CaseTexts(const std::string& aFont) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream cases(vm::testing::RunCommand(
      "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string()) + " " + Q(aFont) + " 6"));
  for (std::string line; std::getline(cases, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos)
      out[line.substr(0, tab)].push_back(Utf8OfHexCodePoints(line.substr(tab + 1)));
  return out;
}

inline std::string OneFeature(const std::string& aOn) { return "--features=" + Q(HarfBuzzOnlyFeature(aOn)); }

// The lines of two hb-shape outputs that differ, with their texts.
inline std::string Differences(const std::string& aOurs, const std::string& aTheirs, const std::vector<std::string>& aTexts) {
  std::istringstream a(aOurs), b(aTheirs);
  std::string out;
  size_t i = 0;
  for (std::string x, y; std::getline(a, x) && std::getline(b, y); ++i)
    if (x != y) out += "\n  " + (i < aTexts.size() ? aTexts[i] : std::string("?")) + "\n    original " + x + "\n    copy     " + y;
  return out;
}

// A new feature with the lookup, in every script's default language system.
inline void AddFeatureEverywhere(TOpenTypeFeatureSet& aSet, const char* aTag, TAbstractFeatureSetLookup* aLookup) {
  TOpenTypeFeature* feature = aSet.AddFeature(TOpenTypeFeatureTagRec::FromString(aTag));
  feature->Lookups().Add(aLookup);
  for (TOpenTypeFeatureScript* script : aSet.Scripts())
    if (script->DefaultLanguage()) script->DefaultLanguage()->Features().Add(feature);
}

}  // namespace vm::fe::testing
