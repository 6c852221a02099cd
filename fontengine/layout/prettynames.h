#pragma once
// Naming counters of the readable-name machinery (how often a feature tag or a lookup kind has
// occurred in one naming run, entries in insertion order) and the natural-order compare.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vm::fe {

class TAbstractFeatureSetLookup;

class TFeatureNamingCounter {
 public:
  // 0 for a tag never counted.
  int32_t GetCount(uint32_t aTag) const;
  int32_t IncGetCount(uint32_t aTag);

 private:
  std::vector<std::pair<uint32_t, int32_t>> fEntries;  // (tag, count)
};

class TLookupNamingCounter {
 public:
  int32_t IncGetCount(uint32_t aLookupKind);
  // IncGetCount of the kind the lookup reports.
  int32_t IncGetCount(const TAbstractFeatureSetLookup& aLookup);

 private:
  std::vector<std::pair<uint32_t, int32_t>> fEntries;  // (kind, count)
};

// Negative, 0 or positive. Letters compare without regard to ASCII case and runs of digits by
// their value ("a2" before "a10"); texts equal under that rule are ordered by their bytes, so only
// identical texts compare equal.
int CompareNatural(std::string_view a, std::string_view b);

}  // namespace vm::fe
