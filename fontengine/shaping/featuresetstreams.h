#pragma once
// The feature set's project stream: a version, then the body of that version. Versions 2 to 12 are
// read, version 12 is written. All integers little-endian; texts UTF-16LE with an Int32 length.
//
//   version 12:   Int32 12; eight Int32 section offsets from the position right after the version
//                 (anchor classes, anchors, glyph classes, lookups, features, scripts, feature
//                 parameters, feature variations; 0 for an absent section), then the sections
//   version 11:   Int32 11; the same sections in that order, without offsets
//   versions 2-10: Int32 version; glyph classes, lookups, features, scripts, and for 9 and 10 the
//                 older feature-parameter record
//
// Object records:
//   base object   Int32 name length, name; Int32 comment length, comment (a length <= 0: no text)
//   class list    Int32 count; per class: base, source byte, Int32 glyph count, Int32 glyph indexes;
//                 then per class its sub-class reference list
//   reference     Int32 count, Int32 ids (-1: class 0)
//   lookup list   Int32 count; per lookup Int32 kind, base, UInt16 flags (> 2), Int32 -1 and Int32
//                 filter class id (> 6), Int32 subtable count, subtable records
//   subtable      base, UInt16 internal flags (>= 10; bit 0: Int32 size and an extra block
//                 follow), then the kind's own data
//   feature list  Int32 count; per feature: base, tag, lookup references, UInt32 big-endian
//                 parameter length and the raw FeatureParams bytes (read from version 9)
//   script list   Int32 count; per script: tag, Int32 flags (bit 0: a default language system
//                 follows), Int32 count of tagged language systems; each: base, tag, feature
//                 references
//   GPOS value    Int32 layer count; per layer Int32 master position in the font's master list
//                 and four Int16 (one layer of the default master for a value that does not vary;
//                 versions up to 10: the four Int16 of the default value alone)
//   variations    Int32 count and the records of the substitution target features (they live in a
//                 list of their own); Int32 count; per variation: Int32 condition count, per
//                 condition Int32 axis index, Double min, Double max; Int32 substitution count,
//                 per substitution Int32 feature id and Int32 target feature id
//
// The stream is outside input: every count is held to what the stream still holds before anything
// is allocated, every index is checked, a stream that ends early raises EReadError, and a failed
// load leaves the feature set as it was (the stream is read into a scratch feature set first, and
// only when that succeeds into the feature set itself).
#include <cstdint>

#include "fontengine/layout/featureset.h"

namespace vm::fe {

constexpr int32_t kFeatureSetStreamVersion = 12;

// The feature set's stream operations (LoadFromProjectStreamEx, SaveToProjectStreamEx,
// SaveToProjectStream and the undo streams, layout/featureset.h) forward to these: the records of
// the lookups' subtables belong to this layer, which the layout layer may not call into.

// Version 12 at the stream's position.
void SaveFeatureSetToProjectStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);
// Raises "Unsupported OpenType feature format %.8x" for a version outside 2 to 12, right after the
// version was read.
void LoadFeatureSetFromProjectStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);
// The version-11 body without the version (the sections back to back).
void SaveFeatureSetSections(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);

// Undo data of a glyph deletion, written before the glyphs pending deletion are deleted
// (TFeatureSetEditor::DeleteMarkedGlyphs): the classes that lose glyphs or go, per lookup the
// entries that go (the simple substitutions' items that are broken up, with the number of rules
// that will stand in their place), and the anchors of the glyphs. Read back into the set after the
// deletion, everything is where it was. A stream that fails leaves the set as it was.
void SaveFeatureSetToUndoStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);
void LoadFeatureSetFromUndoStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);

// Undo data of a master deletion, written while the masters to go are marked and before they are
// deleted: per subtable in lookup order an Int32 count and, for every single entry or pair with a
// value at a marked master, Boolean false (the entry stays), Int32 position and its record; then
// the anchors' record. Read back after the deletion (the masters back in the font's list), every
// value has its layers again. A stream that fails leaves the set as it was.
void SaveFeatureSetToUndoStreamMasters(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);
void LoadFeatureSetFromUndoStreamMasters(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream);

// One subtable's record (base part, internal flags, the kind's data), ids as the set's last
// RebuildIds gave them. Reading takes a record of aVersion (2 to 12; others raise "Unsupported
// OpenType feature format %d"); a context subtable's records keep their lookup ids until
// ResolveLookupReferences. A stream that ends early raises EReadError.
void SaveSubTableToProjectStream(TAbstractFeatureSetLookupSub& aSub, TStream& aStream);
void LoadSubTableFromProjectStream(TAbstractFeatureSetLookupSub& aSub, TStream& aStream, int32_t aVersion);
// One lookup's part of the undo stream of a glyph deletion (the deletion flags are set); reading
// it back after the deletion restores the lookup. A stream that fails leaves the lookup as it was.
void SaveLookupToUndoStream(TAbstractFeatureSetLookup& aLookup, TStream& aStream);
void LoadLookupFromUndoStream(TAbstractFeatureSetLookup& aLookup, TStream& aStream);

// aTarget becomes a copy of aSource (of the same font, or of one with the same glyph order): its
// project stream read back.
void CopyFeatureSet(TOpenTypeFeatureSet& aTarget, TOpenTypeFeatureSet& aSource);

// A copy of the lookup with copies of its subtables (through its project record), not added.
std::unique_ptr<TAbstractFeatureSetLookup> CopyLookup(TOpenTypeFeatureSet& aFeatureSet, TAbstractFeatureSetLookup& aLookup);

// The sections of both sets compare equal byte for byte (anchor classes, anchors, glyph classes,
// features, scripts, feature parameters, variations, lookups).
bool FeatureSetsEqualContent(TOpenTypeFeatureSet& aFirst, TOpenTypeFeatureSet& aSecond);

}  // namespace vm::fe
