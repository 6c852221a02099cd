// The glyph sort comparators under the standard library's debug mode (_GLIBCXX_DEBUG, which checks
// a comparator as std::sort uses it). Built on its own from the header-only comparators, linked
// with nothing that was built without the debug mode (whose containers differ).
//
// Usage: sortordercheck [--literal] ITEMS_FILE. Each line of the file is one glyph's sort item:
//   index rank firstcodepoint mapped glyphtype reorderindex namehex sortnamehex
// (names as UTF-16 code units in hexadecimal, four digits each, "-" when empty). For every order
// it checks irreflexivity, asymmetry, transitivity and the transitivity of equivalence over every
// triple of a sample, then sorts every item with std::sort and checks the result pairwise.
// Prints "ok ORDER COUNT" per order, or the first inconsistency found, and exits 1 after one.
// --literal checks, in place of the alphanumeric order, that order as first written: glyphs without
// a scalar code point put a glyph with a code point above 0 first and compare others by index,
// which is no strict weak order (the checker must find that).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/container/glyphsortorders.h"

using vm::fe::GlyphSortLess;
using vm::fe::TGlyphSortBy;
using vm::fe::TGlyphSortItem;

namespace {

std::u16string FromHex(const std::string& aHex) {
  std::u16string out;
  if (aHex == "-") return out;
  for (size_t i = 0; i + 4 <= aHex.size(); i += 4) out.push_back(static_cast<char16_t>(std::stoul(aHex.substr(i, 4), nullptr, 16)));
  return out;
}

bool LiteralAlphanumericLess(const TGlyphSortItem& a, const TGlyphSortItem& b) {
  if (const int r = vm::fe::glyphsort::CompareSpecial(a, b)) return r < 0;
  if (a.Index == b.Index) return false;
  if (vm::fe::IsUnicodeScalar(a.FirstCodePoint)) {
    if (!vm::fe::IsUnicodeScalar(b.FirstCodePoint)) return true;
    return vm::fe::glyphsort::AlphanumericKey(a.FirstCodePoint) < vm::fe::glyphsort::AlphanumericKey(b.FirstCodePoint);
  }
  if (b.FirstCodePoint > 0) return false;
  return a.Index < b.Index;
}

bool Check(TGlyphSortBy aOrder, const std::vector<TGlyphSortItem>& aItems, bool aLiteral) {
  auto less = [aOrder, aLiteral](const TGlyphSortItem& a, const TGlyphSortItem& b) {
    return aLiteral && aOrder == vm::fe::gsbAlphanumeric ? LiteralAlphanumericLess(a, b) : GlyphSortLess(aOrder, a, b);
  };
  // Every triple of a sample spread over the whole list.
  std::vector<const TGlyphSortItem*> sample;
  const size_t step = std::max<size_t>(1, aItems.size() / 120);
  for (size_t i = 0; i < aItems.size(); i += step) sample.push_back(&aItems[i]);
  for (const TGlyphSortItem* a : sample) {
    if (less(*a, *a)) return std::printf("order %d: glyph %d before itself\n", aOrder, a->Index), false;
    for (const TGlyphSortItem* b : sample) {
      if (less(*a, *b) && less(*b, *a)) return std::printf("order %d: %d and %d both first\n", aOrder, a->Index, b->Index), false;
      for (const TGlyphSortItem* c : sample) {
        if (less(*a, *b) && less(*b, *c) && !less(*a, *c))
          return std::printf("order %d: %d < %d < %d but not %d < %d\n", aOrder, a->Index, b->Index, c->Index, a->Index, c->Index), false;
        const bool ab = !less(*a, *b) && !less(*b, *a), bc = !less(*b, *c) && !less(*c, *b);
        if (ab && bc && (less(*a, *c) || less(*c, *a)))
          return std::printf("order %d: equivalence of %d, %d, %d not transitive\n", aOrder, a->Index, b->Index, c->Index), false;
      }
    }
  }
  std::vector<TGlyphSortItem> sorted = aItems;
  std::sort(sorted.begin(), sorted.end(), less);
  for (size_t i = 1; i < sorted.size(); ++i)
    if (less(sorted[i], sorted[i - 1]))
      return std::printf("order %d: %d sorted after %d\n", aOrder, sorted[i].Index, sorted[i - 1].Index), false;
  std::printf("ok %d %zu\n", aOrder, sorted.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool literal = argc == 3 && std::string(argv[1]) == "--literal";
  if (argc != 2 && !literal) return 2;
  std::ifstream in(argv[argc - 1]);
  std::vector<TGlyphSortItem> items;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    TGlyphSortItem item;
    int mapped = 0, type = 0;
    std::string name, sortName;
    if (!(fields >> item.Index >> item.SpecialRank >> item.FirstCodePoint >> mapped >> type >> item.ReorderIndex >> name >> sortName)) return 2;
    item.Mapped = mapped != 0;
    item.GlyphType = static_cast<vm::fe::TGlyphType>(type);
    item.Name = FromHex(name);
    item.SortName = FromHex(sortName);
    items.push_back(std::move(item));
  }
  if (items.empty()) return 2;
  for (int order = vm::fe::gsbRecommended; order <= vm::fe::gsbGlyphReorderIndex; ++order)
    if (!Check(static_cast<TGlyphSortBy>(order), items, literal)) return 1;
  return 0;
}
