#pragma once
// Flat-to-class kerning: many equal glyph-by-glyph GPOS adjustments become one entry on a glyph
// class. Single adjustments with the same value (four or more) share one entry on a new class
// ("SingleClass..."). Pair adjustments: the first glyphs are grouped by equal right side bearing,
// the second glyphs by equal left side bearing; every (left group, right group) is laid out as a
// grid of the existing glyph pairs, and while some value pair occurs at least four times in the
// grid, the lines with the fewest cells of that value are hidden until every visible cell holds it;
// those glyph pairs are then replaced by one pair of classes ("PairClass...") at the end of the
// subtable. Only the default master's values count; the new entries carry only them. Every order
// that decides something is fixed (lines in list order, ties by first code point, value pairs of
// equal counts in the order they were first met), so a conversion always gives the same result.
#include <cstdint>
#include <functional>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {

class TAbstractKernConverter : public TObjectEx {
 public:
  VM_CLASS(TAbstractKernConverter, EKernConverterException)
  explicit TAbstractKernConverter(TOpenTypeFeatureSet& aFeatureSet) : fFeatureSet(aFeatureSet) {}

  // Every single (kind 1) and pair (kind 2) lookup of the set, subtable by subtable.
  void Convert();
  virtual void ConvertPairLookupSub(TGPOSPairLookupSub&) {}
  virtual void ConvertSingleLookupSub(TGPOSSingleLookupSub&) {}

 protected:
  TOpenTypeFeatureSet& fFeatureSet;
};

class TAdvancedSingleToClassKernConverter : public TAbstractKernConverter {
 public:
  using TAbstractKernConverter::TAbstractKernConverter;
  // Rows of four or more entries of one value become one entry on a class of their glyphs.
  void ConvertSingleLookupSub(TGPOSSingleLookupSub& aSub) override;
};

class TAdvancedPairToClassKernConverter : public TAbstractKernConverter {
 public:
  // A glyph's side bearing at the default master (aRight: the right one).
  using TSideBearing = std::function<int32_t(const TLayoutGlyph& aGlyph, bool aRight)>;
  // Without a side-bearing source the glyphs' own metrics are used (glyphs of a shaping font;
  // others all count as 0).
  explicit TAdvancedPairToClassKernConverter(TOpenTypeFeatureSet& aFeatureSet, TSideBearing aSideBearing = {});
  void ConvertPairLookupSub(TGPOSPairLookupSub& aSub) override;

 private:
  struct TGrid;
  void ProcessGrid(TGPOSPairLookupSub& aSub, TGrid& aGrid);
  TGlyphClass* ClassOf(const std::vector<TLayoutGlyph*>& aGlyphs);

  TSideBearing fSideBearing;
  std::vector<bool> fRemoved;  // by pair index of the subtable being converted
  std::vector<TGPOSPair> fAdded;
};

// The subtable's class entries broken into glyph entries, sorted, duplicates removed (the first
// stays), converted and sorted again.
void AutoClass(TOpenTypeFeatureSet& aFeatureSet, TGPOSPairLookupSub& aSub,
               TAdvancedPairToClassKernConverter::TSideBearing aSideBearing = {});
void AutoClass(TOpenTypeFeatureSet& aFeatureSet, TGPOSSingleLookupSub& aSub);
// AutoClass of every single and pair subtable of the set.
void AutoClassLookups(TOpenTypeFeatureSet& aFeatureSet);

}  // namespace vm::fe
