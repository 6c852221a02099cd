/*
 * Turns a kern table into one pair lookup, and pair lookups back into a kern table. Both
 * directions agree on one value form, an advance on the first glyph and nothing on the second, so
 * what KernToGPOS builds passes the format test in GPOSToKern.
 */
#include "fontengine/import/kernconverter.h"

#include "fontengine/import/featurearray.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {

namespace {

constexpr TLookupKind kPairAdjustment = 2;

// Code point 0 does not count as a character, so a glyph mapped from it alone yields no kern
// pairs.
bool HasCharacter(const TLayoutGlyph* aGlyph) {
  for (uint32_t cp : aGlyph->CodePoints())
    if (cp > 0) return true;
  return false;
}

}  // namespace

TAbstractFeatureSetLookup* TKerningConverter::KernToGPOS(TOpenTypeFeatureSet& aFeatureSet, const TTableKern& aKernTable) {
  auto* lookup = aFeatureSet.AddLookupOf<TGPOSPairLookup>();
  lookup->SetName(kKerningFromKernTable);
  auto& sub = static_cast<TGPOSPairLookupSub&>(*lookup->AddSubTable());
  sub.SetValueFormats(ValueFormatBit(vfXAdvance), 0);
  TGlyphClassList& classes = aFeatureSet.GlyphClasses();
  const TFastGlyphIds fast(classes);
  sub.Pairs().reserve(static_cast<size_t>(aKernTable.Count()));
  for (int32_t i = 0; i < aKernTable.Count(); ++i) {
    const TKerningPairEx& k = aKernTable.Get(i);
    TGPOSPair p;
    p.fClassFirst = classes.ForceByGlyphId(k.Left);
    p.fClassSecond = classes.ForceByGlyphId(k.Right);
    p.ValueFirst.fXAdvance = k.Value;
    sub.Pairs().push_back(p);
  }
  return lookup;
}

void TKerningConverter::GPOSToKern(TOpenTypeFeatureSet& aFeatureSet, TTableKern& aKernTable) {
  // Emptied up front: if no lookup qualifies, the table ends up without pairs.
  aKernTable.Clear();
  TOpenTypeFeatureArray array(aFeatureSet);
  array.RemoveGSUB();
  array.RemoveAllGPOSLookupsExcept(kPairAdjustment);
  array.RemoveDuplicateLookups();
  for (const TOpenTypeFeatureArrayEntry& e : array.Entries()) {
    e.Lookup->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) {
      auto* sub = dynamic_cast<TGPOSPairLookupSub*>(&s);
      // The match is exact: a subtable that also carries a placement or a second value is passed
      // over whole.
      if (!sub || sub->GetValueFormatsLeft() != ValueFormatBit(vfXAdvance) || sub->GetValueFormatsRight() != 0) return;
      for (const TGPOSPair& p : sub->Pairs()) {
        const int16_t value = p.ValueFirst.fXAdvance;
        if (value == 0 || !p.fClassFirst || !p.fClassSecond) continue;
        // Class pairs are spread into glyph pairs: 3 left and 4 right glyphs, all with characters,
        // add 12 entries of the same value.
        for (const TLayoutGlyph* left : p.fClassFirst->Glyphs()) {
          if (!HasCharacter(left)) continue;
          for (const TLayoutGlyph* right : p.fClassSecond->Glyphs())
            if (HasCharacter(right))
              aKernTable.AddKerningPairNew(static_cast<uint16_t>(left->GlyphIndex()), static_cast<uint16_t>(right->GlyphIndex()),
                                           value);
        }
      }
    });
  }
  // Different subtables or classes can name the same two glyphs, so repeats are removed once
  // everything is gathered.
  aKernTable.RemoveDuplicates();
}

}  // namespace vm::fe
