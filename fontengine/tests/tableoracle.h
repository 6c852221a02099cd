#pragma once
// Test helpers of the table tests: running fontTools' table decoding (fixtures/tables_oracle.py),
// writing bytes to a file of the test root, and reading a table of a real font.
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe::testing {

// Collects the reader warnings of one case and restores the previous receiver afterwards.
class TCollectedWarnings {
 public:
  TCollectedWarnings() { fOld = TWarningCollector::SetSink([this](std::string_view w) { Texts.emplace_back(w); }); }
  ~TCollectedWarnings() { TWarningCollector::SetSink(fOld); }
  TCollectedWarnings(const TCollectedWarnings&) = delete;
  TCollectedWarnings& operator=(const TCollectedWarnings&) = delete;
  bool Has(std::string_view aPart) const {
    for (const auto& t : Texts)
      if (t.find(aPart) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Texts;

 private:
  TWarningCollector::TSink fOld;
};

inline std::string TablesOracle(const std::string& aCommand, const std::string& aPath, int aFace = 0) {
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/tables_oracle.py").string();
  return vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " + aCommand + " " +
                                 vm::testing::ShellQuote(aPath) + " " + std::to_string(aFace));
}

inline std::string WriteTestFile(const std::string& aName, std::span<const uint8_t> aBytes) {
  const auto path = vm::testing::TestRoot() / aName;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  return path.string();
}

// The bytes of table aTag of face aFace of the font file aPath (empty when it has none).
inline std::vector<uint8_t> FontTable(const std::string& aPath, const std::string& aTag, uint32_t aFace = 0) {
  const std::vector<uint8_t> file = ReadFileBytes(aPath);
  return ReadSfntFace(file, aFace).Table(file, aTag);
}

}  // namespace vm::fe::testing
