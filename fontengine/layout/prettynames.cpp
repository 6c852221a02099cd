/*
 * Counts occurrences of feature tags and lookup kinds, and compares texts in natural order. Both
 * counters share one linear search that appends an unknown key with count 1. The comparison first
 * ignores ASCII case and leading zeros, and falls back to raw bytes only on a tie.
 */
#include "fontengine/layout/prettynames.h"

#include "fontengine/layout/lookup.h"

namespace vm::fe {
namespace {

int32_t IncEntry(std::vector<std::pair<uint32_t, int32_t>>& aEntries, uint32_t aKey) {
  for (auto& e : aEntries)
    if (e.first == aKey) return ++e.second;
  aEntries.emplace_back(aKey, 1);
  return 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Other characters pass through unsigned char, so bytes above 127 sort after ASCII even where char
// is signed.
int FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c); }

// The first stage: case-insensitive, digit runs by value.
int CompareLogical(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;  // leading zeros do not change the value
      while (js + 1 < je && b[js] == '0') ++js;
      // Without leading zeros the longer run is the larger number, so nothing is converted and no
      // run can overflow: "a10" against "a9" compares lengths 2 and 1 and returns 1.
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      for (size_t k = 0; k < ie - is; ++k)
        if (a[is + k] != b[js + k]) return a[is + k] < b[js + k] ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    const int ca = FoldAscii(a[i]), cb = FoldAscii(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int32_t TFeatureNamingCounter::GetCount(uint32_t aTag) const {
  for (const auto& e : fEntries)
    if (e.first == aTag) return e.second;
  return 0;
}

int32_t TFeatureNamingCounter::IncGetCount(uint32_t aTag) { return IncEntry(fEntries, aTag); }

int32_t TLookupNamingCounter::IncGetCount(uint32_t aLookupKind) { return IncEntry(fEntries, aLookupKind); }

int CompareNatural(std::string_view a, std::string_view b) {
  // "a02" and "a2" tie here; the byte compare then puts "a02" first.
  if (const int c = CompareLogical(a, b)) return c;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int32_t TLookupNamingCounter::IncGetCount(const TAbstractFeatureSetLookup& aLookup) {
  return IncGetCount(aLookup.GetLookupKind());
}

}  // namespace vm::fe
