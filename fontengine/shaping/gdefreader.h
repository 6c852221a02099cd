#pragma once
// The GDEF reader: a 'GDEF' table into a layout feature set and its font's glyphs: the glyph class
// of every glyph (1 base, 2 ligature, 3 mark, 4 component), the mark attachment classes and mark
// filtering sets the GSUB and GPOS lookup flags refer to (entry k of AttachClasses is attachment
// class k, entry k of FilterClasses mark filtering set k), the ligature carets as anchors of the
// class "caret" (one per component, with a variable caret's value per master), and the item
// variation store into the font's own. The font importer and the shaping tests read GDEF through
// it, before GSUB and GPOS, whose lookup flags resolve against its lists.
//
// Header (big-endian): majorVersion, minorVersion, glyphClassDefOffset, attachListOffset,
// ligCaretListOffset, markAttachClassDefOffset (16 each); from 1.2 markGlyphSetsDefOffset (16);
// from 1.3 itemVarStoreOffset (32). Offsets from the table's start, 0 for absent. Another major
// version than 1 is passed over. Every read goes through the layout table stream (bounded, reads
// past the end give 0); attachment class values above 255, which no lookup flag can name, are
// not made into classes; a mark glyph set whose coverage cannot be read is an empty set, so that
// the later sets keep their numbers.
#include <cstdint>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

class TFontContainer;

class TGDEFOpenTypeFeatureSetReader {
 public:
  // aStore receives the table's item variation store (the font's own); aContainer gives the axes
  // the store is read with and the masters that variable carets create (both may be null: the
  // store and the variable carets are then left out).
  explicit TGDEFOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TItemVariationStore* aStore = nullptr,
                                         TFontContainer* aContainer = nullptr)
      : fFeatureSet(aFeatureSet), fStore(aStore), fContainer(aContainer) {}
  // Reads the table that starts at the stream's position.
  void LoadFromStream(TOpenTypeFeatureFontStream& aStream);

  // The classes the glyph class definition gave, by glyph index (0 for a glyph it leaves out);
  // empty when the table has no glyph class definition.
  const std::vector<uint8_t>& GlyphClasses() const { return fGlyphClasses; }
  bool HasGlyphClassDef() const { return fHasGlyphClassDef; }

 private:
  void ReadGlyphClasses(TOpenTypeFeatureFontStream& aStream);
  void ReadLigatureCarets(TOpenTypeFeatureFontStream& aStream);
  void ReadMarkAttachClasses(TOpenTypeFeatureFontStream& aStream);
  void ReadMarkGlyphSets(TOpenTypeFeatureFontStream& aStream);

  TOpenTypeFeatureSet& fFeatureSet;
  TItemVariationStore* fStore;
  TFontContainer* fContainer;
  std::vector<uint8_t> fGlyphClasses;
  bool fHasGlyphClassDef = false;
};

// A GDEF table from its bytes through the reader (its item variation store into aStore when given,
// as the reader's); a font without a glyph class definition gets its glyph kinds from its
// characters (nonspacing and enclosing marks are marks, the other mapped glyphs bases).
void ReadGDEFTable(TOpenTypeFeatureSet& aFeatureSet, const std::vector<uint8_t>& aBytes, TItemVariationStore* aStore = nullptr,
                   TFontContainer* aContainer = nullptr);

}  // namespace vm::fe
