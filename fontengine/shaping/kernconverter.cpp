// Flat-to-class kerning conversion.
#include "fontengine/shaping/kernconverter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fontengine/shaping/shapingfont.h"

namespace vm::fe {
namespace {

constexpr int32_t kMinCount = 4;  // equal entries needed before a class replaces them

int32_t FirstCodePoint(const TLayoutGlyph* aGlyph) {
  if (auto* g = dynamic_cast<const TShapingGlyph*>(aGlyph)) return g->FirstCodePoint();
  const std::vector<uint32_t> cps = aGlyph->CodePoints();
  return cps.empty() ? -1 : static_cast<int32_t>(*std::min_element(cps.begin(), cps.end()));
}

int32_t OwnSideBearing(const TLayoutGlyph& aGlyph, bool aRight) {
  auto* g = dynamic_cast<const TShapingGlyph*>(&aGlyph);
  if (!g) return 0;
  const int32_t lsb = g->LeftSideBearing(nullptr);
  if (!aRight) return lsb;
  const TDoubleRect box = g->InkBox(nullptr);
  const double width = box.Right - box.Left;
  return g->AdvanceWidth(nullptr) - lsb - static_cast<int32_t>(std::lround(width > 0 ? width : 0));
}

// The class of the glyphs: the glyph's single class for one, else an equal class of the list or a
// new automatic class named with the prefix.
TGlyphClass* ClassOfGlyphs(TOpenTypeFeatureSet& aSet, std::vector<TLayoutGlyph*> aGlyphs, const char* aPrefix, bool aSort) {
  TGlyphClassList& classes = aSet.GlyphClasses();
  if (aGlyphs.size() == 1) return classes.ForceByGlyph(aGlyphs.front());
  std::unique_ptr<TGlyphClass> c = classes.AddGlyphClass(gcsAuto, "");
  for (TLayoutGlyph* g : aGlyphs) c->AddGlyph(g);
  if (aSort) c->SortByGlyphId();
  TGlyphClass* found = nullptr;
  if (classes.FindByClass(*c, found)) return found;
  TGlyphClass* added = classes.Add(std::move(c));
  classes.CreateUniqueAutoClassName(*added, aPrefix);
  return added;
}

}  // namespace

void TAbstractKernConverter::Convert() {
  for (TAbstractFeatureSetLookup* l : fFeatureSet.Lookups()) {
    const TLookupKind kind = l->GetLookupKind();
    if (kind != 1 && kind != 2) continue;
    for (TAbstractFeatureSetLookupSub* s : l->SubTables()) {
      if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(s)) ConvertPairLookupSub(*pair);
      else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(s)) ConvertSingleLookupSub(*single);
      s->SortItems();
    }
  }
}

// ---- single adjustments ----

void TAdvancedSingleToClassKernConverter::ConvertSingleLookupSub(TGPOSSingleLookupSub& aSub) {
  std::vector<TGPOSSingle>& entries = aSub.Entries();
  // Rows of entry indexes by value, in the order the values are first met.
  std::vector<std::pair<TOTGPOSValue, std::vector<size_t>>> rows;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].Class) continue;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first.Matches(&entries[i].Value); });
    if (row == rows.end()) {
      rows.emplace_back();
      rows.back().first.Assign(entries[i].Value);
      row = rows.end() - 1;
    }
    row->second.push_back(i);
  }
  std::vector<bool> removed(entries.size(), false);
  std::vector<TGPOSSingle> added;
  for (auto& [value, members] : rows) {
    if (members.size() < static_cast<size_t>(kMinCount)) continue;
    std::vector<TLayoutGlyph*> glyphs;
    for (size_t i : members) {
      glyphs.push_back(entries[i].Class->PrimaryGlyph());
      removed[i] = true;
    }
    TGPOSSingle e;
    e.Class = ClassOfGlyphs(fFeatureSet, glyphs, "SingleClass", false);
    if (e.Class->IsSingleClass()) continue;  // one glyph listed several times: nothing to gain
    e.Value.Assign(value);
    added.push_back(e);
  }
  std::vector<TGPOSSingle> kept;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!removed[i]) kept.push_back(entries[i]);
  kept.insert(kept.end(), added.begin(), added.end());
  entries.swap(kept);
}

// ---- pair adjustments ----

struct TAdvancedPairToClassKernConverter::TGrid {
  std::vector<TLayoutGlyph*> Rows, Cols;  // first glyphs, second glyphs
  std::vector<int32_t> Cells;             // row-major: the pair index of the subtable, or -1
  int32_t Cell(size_t r, size_t c) const { return Cells[r * Cols.size() + c]; }
};

TAdvancedPairToClassKernConverter::TAdvancedPairToClassKernConverter(TOpenTypeFeatureSet& aFeatureSet, TSideBearing aSideBearing)
    : TAbstractKernConverter(aFeatureSet), fSideBearing(aSideBearing ? std::move(aSideBearing) : OwnSideBearing) {}

void TAdvancedPairToClassKernConverter::ConvertPairLookupSub(TGPOSPairLookupSub& aSub) {
  aSub.SortItems();
  std::vector<TGPOSPair>& pairs = aSub.Pairs().Items();
  // The glyphs of single-glyph sides, each once, sorted by side bearing (then glyph index).
  std::vector<TLayoutGlyph*> left, right;
  for (const TGPOSPair& p : pairs) {
    if (p.fClassFirst && p.fClassFirst->IsSingleClass() && std::find(left.begin(), left.end(), p.fClassFirst->PrimaryGlyph()) == left.end())
      left.push_back(p.fClassFirst->PrimaryGlyph());
    if (p.fClassSecond && p.fClassSecond->IsSingleClass() &&
        std::find(right.begin(), right.end(), p.fClassSecond->PrimaryGlyph()) == right.end())
      right.push_back(p.fClassSecond->PrimaryGlyph());
  }
  const auto bySide = [&](bool aRight) {
    return [&, aRight](const TLayoutGlyph* a, const TLayoutGlyph* b) {
      const int32_t sa = fSideBearing(*a, aRight), sb = fSideBearing(*b, aRight);
      return sa != sb ? sa < sb : a->GlyphIndex() < b->GlyphIndex();
    };
  };
  std::stable_sort(left.begin(), left.end(), bySide(true));
  std::stable_sort(right.begin(), right.end(), bySide(false));
  const auto groups = [&](const std::vector<TLayoutGlyph*>& aGlyphs, bool aRight) {
    std::vector<std::vector<TLayoutGlyph*>> out;
    int32_t current = 0;
    for (TLayoutGlyph* g : aGlyphs) {
      const int32_t bearing = fSideBearing(*g, aRight);
      if (out.empty() || bearing != current) out.emplace_back(), current = bearing;
      out.back().push_back(g);
    }
    return out;
  };
  const std::vector<std::vector<TLayoutGlyph*>> leftGroups = groups(left, true), rightGroups = groups(right, false);

  // The search tree: the glyph pairs by their two glyph indexes.
  std::map<std::pair<int32_t, int32_t>, int32_t> tree;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TGPOSPair& p = pairs[i];
    if (p.fClassFirst && p.fClassSecond && p.fClassFirst->IsSingleClass() && p.fClassSecond->IsSingleClass())
      tree.emplace(std::make_pair(p.fClassFirst->PrimaryGlyphIndex(), p.fClassSecond->PrimaryGlyphIndex()), static_cast<int32_t>(i));
  }
  fRemoved.assign(pairs.size(), false);
  fAdded.clear();
  for (const auto& lg : leftGroups)
    for (const auto& rg : rightGroups) {
      TGrid grid;
      grid.Rows = lg;
      grid.Cols = rg;
      grid.Cells.assign(lg.size() * rg.size(), -1);
      for (size_t r = 0; r < lg.size(); ++r)
        for (size_t c = 0; c < rg.size(); ++c) {
          const auto it = tree.find({lg[r]->GlyphIndex(), rg[c]->GlyphIndex()});
          if (it != tree.end() && !fRemoved[static_cast<size_t>(it->second)]) grid.Cells[r * rg.size() + c] = it->second;
        }
      ProcessGrid(aSub, grid);
    }
  std::vector<TGPOSPair> kept;
  for (size_t i = 0; i < pairs.size(); ++i)
    if (!fRemoved[i]) kept.push_back(pairs[i]);
  kept.insert(kept.end(), fAdded.begin(), fAdded.end());
  pairs.swap(kept);
}

void TAdvancedPairToClassKernConverter::ProcessGrid(TGPOSPairLookupSub& aSub, TGrid& aGrid) {
  std::vector<TGPOSPair>& pairs = aSub.Pairs().Items();
  const size_t rows = aGrid.Rows.size(), cols = aGrid.Cols.size();
  for (;;) {
    // The value pairs of the grid's remaining pairs by count (ties: first met first).
    struct TValuePair {
      const TGPOSPair* Sample;
      int32_t Count;
    };
    std::vector<TValuePair> values;
    for (int32_t index : aGrid.Cells) {
      if (index < 0 || fRemoved[static_cast<size_t>(index)]) continue;
      const TGPOSPair& p = pairs[static_cast<size_t>(index)];
      auto it = std::find_if(values.begin(), values.end(), [&](const TValuePair& v) {
        return v.Sample->ValueFirst.Matches(&p.ValueFirst) && v.Sample->ValueSecond.Matches(&p.ValueSecond);
      });
      if (it == values.end()) values.push_back({&p, 1});
      else ++it->Count;
    }
    std::stable_sort(values.begin(), values.end(), [](const TValuePair& a, const TValuePair& b) { return a.Count > b.Count; });
    if (values.empty() || values.front().Count < kMinCount) return;
    const TGPOSPair top = *values.front().Sample;
    std::vector<bool> marked(rows * cols, false);
    for (size_t i = 0; i < marked.size(); ++i) {
      const int32_t index = aGrid.Cells[i];
      if (index < 0 || fRemoved[static_cast<size_t>(index)]) continue;
      const TGPOSPair& p = pairs[static_cast<size_t>(index)];
      marked[i] = p.ValueFirst.Matches(&top.ValueFirst) && p.ValueSecond.Matches(&top.ValueSecond);
    }
    // Hide the lines with the fewest marked cells until every visible cell is marked.
    std::vector<bool> rowOn(rows, true), colOn(cols, true);
    size_t rowCount = rows, colCount = cols;
    for (;;) {
      std::vector<int32_t> rowWeight(rows, 0), colWeight(cols, 0);
      int32_t total = 0;
      for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c)
          if (rowOn[r] && colOn[c] && marked[r * cols + c]) ++rowWeight[r], ++colWeight[c], ++total;
      if (static_cast<size_t>(total) == rowCount * colCount) break;
      const auto lowest = [](const std::vector<int32_t>& aWeights, const std::vector<bool>& aOn,
                             const std::vector<TLayoutGlyph*>& aGlyphs) {
        int32_t choice = -1;
        for (size_t i = 0; i < aWeights.size(); ++i) {
          if (!aOn[i]) continue;
          const size_t c = static_cast<size_t>(choice);
          if (choice < 0 || aWeights[i] < aWeights[c] ||
              (aWeights[i] == aWeights[c] && FirstCodePoint(aGlyphs[i]) > FirstCodePoint(aGlyphs[c])))
            choice = static_cast<int32_t>(i);
        }
        return choice;
      };
      const int32_t col = lowest(colWeight, colOn, aGrid.Cols), row = lowest(rowWeight, rowOn, aGrid.Rows);
      const int32_t cw = colWeight[static_cast<size_t>(col)], rw = rowWeight[static_cast<size_t>(row)];
      const bool hideColumn = cw < rw || (cw == rw && FirstCodePoint(aGrid.Cols[static_cast<size_t>(col)]) >
                                                          FirstCodePoint(aGrid.Rows[static_cast<size_t>(row)]));
      if (hideColumn) colOn[static_cast<size_t>(col)] = false, --colCount;
      else rowOn[static_cast<size_t>(row)] = false, --rowCount;
    }
    // Nothing left visible: the grid is done (starting over would find the same block again).
    if (rowCount == 0 || colCount == 0) return;
    std::vector<TLayoutGlyph*> firsts, seconds;
    for (size_t r = 0; r < rows; ++r)
      if (rowOn[r]) firsts.push_back(aGrid.Rows[r]);
    for (size_t c = 0; c < cols; ++c)
      if (colOn[c]) seconds.push_back(aGrid.Cols[c]);
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < cols; ++c)
        if (rowOn[r] && colOn[c]) fRemoved[static_cast<size_t>(aGrid.Cell(r, c))] = true;
    TGPOSPair replacement;
    replacement.fClassSecond = ClassOfGlyphs(fFeatureSet, seconds, "PairClass", true);
    replacement.fClassFirst = ClassOfGlyphs(fFeatureSet, firsts, "PairClass", true);
    replacement.ValueFirst.Assign(top.ValueFirst);
    replacement.ValueSecond.Assign(top.ValueSecond);
    fAdded.push_back(replacement);
  }
}

// ---- the subtables' AutoClass ----

void AutoClass(TOpenTypeFeatureSet& aFeatureSet, TGPOSPairLookupSub& aSub, TAdvancedPairToClassKernConverter::TSideBearing aSideBearing) {
  // A pair without two classes of glyphs kerns nothing and has no glyph pair to give; it goes
  // first, as the conversion takes only pairs of two glyphs.
  std::erase_if(aSub.Pairs().Items(), [](const TGPOSPair& p) {
    return !p.fClassFirst || !p.fClassSecond || p.fClassFirst->Empty() || p.fClassSecond->Empty();
  });
  // Every class pair broken into its glyph pairs where it stood; of the glyph pairs of the same
  // two glyphs the first, which applies, stays.
  aSub.ProcessReferencedClasses();
  aSub.RemoveDuplicatePairs();
  TAdvancedPairToClassKernConverter(aFeatureSet, std::move(aSideBearing)).ConvertPairLookupSub(aSub);
  // The subtable's own sort, not the bare list sort by glyph index: it numbers the pairs first.
  // The sort keeps the pairs of one first and second glyph in the order of their numbers, and the
  // class pairs the conversion appended all have number 0 while the pairs kept have the numbers
  // of before, so without the numbering an appended pair could come before a kept pair of its
  // glyphs and the two would no longer apply as they stand.
  aSub.SortItems();
}

void AutoClass(TOpenTypeFeatureSet& aFeatureSet, TGPOSSingleLookupSub& aSub) {
  // One-glyph entries by glyph; of the entries of a glyph the first, which applies, stays.
  aSub.ProcessReferencedClasses();
  aSub.SortItems();
  aSub.RemoveDuplicates();
  TAdvancedSingleToClassKernConverter(aFeatureSet).ConvertSingleLookupSub(aSub);
  aSub.Entries().SortByGlyphIndex();
}

void AutoClassLookups(TOpenTypeFeatureSet& aFeatureSet) {
  for (TAbstractFeatureSetLookup* l : aFeatureSet.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (dynamic_cast<TGPOSPairLookupSub*>(s) || dynamic_cast<TGPOSSingleLookupSub*>(s)) s->AutoClass();
}

}  // namespace vm::fe
