#pragma once
// The GDEF reader: a 'GDEF' table into a layout feature set and its font's glyphs: the glyph class
// of every glyph (1 base, 2 ligature, 3 mark, 4 component), the mark attachment classes and mark
// filtering sets the GSUB and GPOS lookup flags refer to (entry k of AttachClasses is attachment
// class k, entry k of FilterClasses mark filtering set k), the ligature carets as anchors of the
// class "caret" (one per component, with a variable caret's value per master), and the item
// variation store into the font's own.
//
// Header (big-endian): majorVersion, minorVersion, glyphClassDefOffset, attachListOffset,
// ligCaretListOffset, markAttachClassDefOffset (16 each); from 1.2 markGlyphSetsDefOffset (16);
// from 1.3 itemVarStoreOffset (32). Offsets from the table's start, 0 for absent. Another major
// version than 1 is passed over. Offsets and counts are bounded by the table's bytes.
#include <cstdint>
#include <span>

#include "fontengine/layout/featureset.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

class TFontContainer;

class TGDEFOpenTypeFeatureSetReader {
 public:
  // aStore receives the table's item variation store (the font's own); aContainer gives the
  // masters that variable carets create (both may be null).
  TGDEFOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TItemVariationStore* aStore, TFontContainer* aContainer)
      : fFeatureSet(aFeatureSet), fStore(aStore), fContainer(aContainer) {}
  void LoadFromBytes(std::span<const uint8_t> aTable);

  // The classes the glyph class definition gave, by glyph index (0 for a glyph it leaves out).
  const std::vector<uint8_t>& GlyphClasses() const { return fGlyphClasses; }

 private:
  void ReadGlyphClasses(std::span<const uint8_t> aTable, size_t aOffset);
  void ReadLigatureCarets(std::span<const uint8_t> aTable, size_t aOffset);
  void ReadMarkAttachClasses(std::span<const uint8_t> aTable, size_t aOffset);
  void ReadMarkGlyphSets(std::span<const uint8_t> aTable, size_t aOffset);

  TOpenTypeFeatureSet& fFeatureSet;
  TItemVariationStore* fStore;
  TFontContainer* fContainer;
  std::vector<uint8_t> fGlyphClasses;
};

}  // namespace vm::fe
