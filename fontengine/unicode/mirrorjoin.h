#pragma once
// The data the shaper reads per character: mirroring pairs (from "ompl.txt") and Arabic joining
// types (from "ArabicShaping.txt").
//
// Threads: each list is sorted by its load and only read afterwards; lookups are const binary
// searches and sort nothing, so the process-wide lists (UnicodeOMPL(), ArabicShapingEntries()) are
// read from any thread without a lock.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "fontengine/core/fontenums.h"

namespace vm {
class TStream;
}

namespace vm::fe {

struct TOMPLPair {
  uint32_t UnicodeValue = 0;
  uint32_t Mirror = 0;
};

class TUnicodeOMPL {
 public:
  // Raises EUnicodeFileError when the file cannot be opened.
  void LoadFromFile(const std::filesystem::path& aFilename);
  void LoadFromStream(TStream& aData);
  // Parses the lines "code; mirror # comment" and sorts the pairs by code.
  void LoadFromText(std::string_view aText);

  int32_t Count() const { return static_cast<int32_t>(fPairs.size()); }
  const std::vector<TOMPLPair>& Pairs() const { return fPairs; }
  // True with the mirrored counterpart in aMirror; false (aMirror untouched) when there is none.
  bool Exists(uint32_t aCharMapping, uint32_t& aMirror) const;

 private:
  std::vector<TOMPLPair> fPairs;  // ascending UnicodeValue after every load
  // One bit per code point below kQuickRange: set where a pair may start (asked of every
  // character of right-to-left text, most of which have no mirror).
  static constexpr uint32_t kQuickRange = 0x10000;
  std::vector<uint64_t> fQuick;
};

struct TVMUnicodeArabicShapingEntry {
  uint32_t CodePoint = 0;
  TOpenTypeJoiningTypes JoiningType = OTJTUndefined;
};

class TUnicodeArabicShapingEntries {
 public:
  // Parses the file when it exists; otherwise only clears the list.
  void LoadFromFile(const std::filesystem::path& aFilename);
  void LoadFromStream(TStream& aData);
  // Parses the lines of "ArabicShaping.txt" and sorts the entries by code point.
  void LoadFromText(std::string_view aText);

  int32_t Count() const { return static_cast<int32_t>(fEntries.size()); }
  const std::vector<TVMUnicodeArabicShapingEntry>& Entries() const { return fEntries; }
  // The joining type of a code point; OTJTUndefined when it has no entry.
  TOpenTypeJoiningTypes GetArabicShapingEntry(uint32_t aCharMapping) const;

 private:
  std::vector<TVMUnicodeArabicShapingEntry> fEntries;  // ascending CodePoint after every load
};

// The process-wide lists, loaded from the embedded files on first use and read-only afterwards.
const TUnicodeOMPL& UnicodeOMPL();
const TUnicodeArabicShapingEntries& ArabicShapingEntries();

}  // namespace vm::fe
