/*
 * Reads the parts of a GDEF table in a fixed order and hands each to the feature set, its font's
 * glyphs or the variation store. LoadFromBytes checks the header, collects the offsets and calls
 * one private method per part that is present. The variation store comes before the carets, since
 * variable carets ask it for their regions and deltas. The parts are otherwise independent: a
 * malformed one ends its own method and the next is still read.
 */
#include "fontengine/import/gdefreader.h"

#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/shaping/coverage.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

namespace {

TOTClassDef ReadClassDef(std::span<const uint8_t> aTable, size_t aOffset) {
  TOTClassDef def;
  TMemoryStream s(aTable.data(), aTable.size());
  s.SetPosition(static_cast<int64_t>(aOffset));
  def.LoadFromStream(s);
  return def;
}

std::vector<int32_t> ReadCoverage(std::span<const uint8_t> aTable, size_t aOffset) {
  TOpenTypeCoverageTable coverage;
  TMemoryStream s(aTable.data(), aTable.size());
  s.SetPosition(static_cast<int64_t>(aOffset));
  coverage.LoadFromStream(s);
  return {coverage.Glyphs().begin(), coverage.Glyphs().end()};
}

// The glyphs of a class as it receives them: an invalid id stands for glyph 0, and a font without
// glyphs has nothing to give.
std::vector<int32_t> ClassGlyphs(const TLayoutFont& aFont, std::vector<int32_t> aIds) {
  if (aFont.GlyphCount() == 0) aIds.clear();
  return aIds;
}

}  // namespace

void TGDEFOpenTypeFeatureSetReader::LoadFromBytes(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  if (!r.Has(0, 12) || r.U16(0) != 1) return;
  const uint16_t minor = r.U16(2);
  // Fields beyond what this minor version holds count as absent.
  const size_t classDefAt = r.U16(4), caretsAt = r.U16(8), attachAt = r.U16(10);
  const size_t setsAt = minor >= 2 ? r.U16(12) : 0;
  // This offset is 32 bits wide and starts at byte 14, right behind the 16-bit mark glyph sets
  // offset at byte 12.
  const size_t storeAt = minor >= 3 ? r.U32(14) : 0;
  if (classDefAt) ReadGlyphClasses(aTable, classDefAt);
  // The store needs the container's axes in use to load, so without a container it is skipped. The
  // bounds test keeps subspan from being called with an offset beyond the table.
  if (storeAt && fStore && storeAt < aTable.size() && fContainer)
    fStore->LoadFromStream(aTable.subspan(storeAt), fContainer->VariationAxes().Used());
  if (caretsAt) ReadLigatureCarets(aTable, caretsAt);
  if (attachAt) ReadMarkAttachClasses(aTable, attachAt);
  if (setsAt) ReadMarkGlyphSets(aTable, setsAt);
}

void TGDEFOpenTypeFeatureSetReader::ReadGlyphClasses(std::span<const uint8_t> aTable, size_t aOffset) {
  TLayoutFont& font = fFeatureSet.FontContainer();
  // Sized and zeroed before the definition is read, so a glyph in no class reports 0. A table
  // without a glyph class definition never gets here and leaves the vector as it was.
  fGlyphClasses.assign(static_cast<size_t>(font.GlyphCount()), 0);
  const TOTClassDef def = ReadClassDef(aTable, aOffset);
  for (int32_t c = 1; c < def.ClassCount(); ++c) {
    for (uint16_t g : def.GetClass(c)) {
      if (!font.ValidGlyphId(g)) continue;
      fGlyphClasses[g] = static_cast<uint8_t>(c);
      // Classes up to gotComponent have a matching enum value and are stored as the type in use. A
      // higher class, or a glyph that is no TShapingGlyph, goes through SetOTTypeCalc with the
      // plain number instead.
      if (auto* glyph = dynamic_cast<TShapingGlyph*>(font.Glyph(g)); glyph && c <= gotComponent)
        glyph->SetOTTypeUsed(static_cast<TGlyphOpenTypeType>(c));
      else
        font.Glyph(g)->SetOTTypeCalc(c);
    }
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadLigatureCarets(std::span<const uint8_t> aTable, size_t aOffset) {
  const TPaddedReader r(aTable);
  if (!r.Has(aOffset, 4)) return;
  const size_t count = r.U16(aOffset + 2);
  if (!r.Has(aOffset + 4, 2 * count)) return;
  const std::vector<int32_t> glyphs = ReadCoverage(aTable, aOffset + r.U16(aOffset));
  // Coverage glyph i owns the i-th offset, so the two lists must have the same length or carets
  // would land on the wrong glyphs.
  if (glyphs.size() != count) return;
  TLayoutFont& font = fFeatureSet.FontContainer();
  TAnchorClass* caret = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!font.ValidGlyphId(glyphs[i])) return;  // the rest of the list is not read
    TLayoutGlyph* glyph = font.Glyph(glyphs[i]);
    // Offsets nest: a ligature's record is measured from the start of the caret list, and each of
    // its caret values from that ligature's record.
    const size_t ligAt = aOffset + r.U16(aOffset + 4 + 2 * i);
    const size_t carets = r.U16(ligAt);
    if (!r.Has(ligAt + 2, 2 * carets)) continue;
    for (size_t k = 0; k < carets; ++k) {
      const size_t at = ligAt + r.U16(ligAt + 2 + 2 * k);
      const uint16_t format = r.U16(at);
      if (format != 1 && format != 3) continue;  // contour-point carets are not kept
      const int16_t coordinate = r.S16(at + 2);
      // The anchor class is created at the first caret that is kept, so a table without usable
      // carets adds no "caret" class.
      if (!caret) caret = fFeatureSet.AnchorClasses().ForceClass("caret");
      const auto component = static_cast<int32_t>(k);
      fFeatureSet.Anchors().ForceAnchor(glyph, caret, false, component)->fXCoord = coordinate;
      const size_t device = format == 3 ? r.U16(at + 4) : 0;
      // The third word of the device table tells its kind: 0x8000 marks a variation index, whose
      // first two words are the outer and inner index into the store. A device table of any other
      // format holds no such indices, so the caret keeps just its default value.
      if (device == 0 || r.U16(at + device + 4) != 0x8000 || !fStore || !fContainer) continue;
      const int32_t outer = r.U16(at + device), inner = r.U16(at + device + 2);
      TVarTupleRefs tuples;
      fStore->ApplicableTuples(outer, tuples);
      // Each region that applies to this outer index gets a master, created if needed, and a caret
      // anchor of its own. The anchor holds an absolute position: a default of 300 with a delta of
      // 25 at that master is stored as 325.
      for (int32_t t = 0; t < tuples.Count(); ++t) {
        TVarTuple tuple;
        tuple.Assign(tuples[t]);
        TFontMaster& master = fContainer->FontMasters().ForceMaster(tuple, true);
        fFeatureSet.Anchors().ForceAnchor(glyph, caret, false, component, &master)->fXCoord =
            static_cast<int16_t>(coordinate + fStore->GetDelta(master.Tuple(), outer, inner));
      }
    }
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadMarkAttachClasses(std::span<const uint8_t> aTable, size_t aOffset) {
  const TOTClassDef def = ReadClassDef(aTable, aOffset);
  TGlyphClassList& classes = fFeatureSet.GlyphClasses();
  // Class 0 takes the first place so that class c ends up at index c.
  fFeatureSet.AttachClasses().Add(classes.Class0());  // list index = class value
  for (int32_t c = 1; c < def.ClassCount(); ++c) {
    auto cls = std::make_unique<TGlyphClass>(&fFeatureSet, gcsFont);
    const std::vector<uint16_t>& glyphs = def.GetClass(c);
    // The class is added to the list even when it holds no glyphs, as leaving it out would shift
    // the index of each later class.
    cls->AddGlyphByIDs(ClassGlyphs(fFeatureSet.FontContainer(), std::vector<int32_t>(glyphs.begin(), glyphs.end())));
    TGlyphClass* added = classes.Add(std::move(cls));
    classes.CreateUniqueAutoClassName(*added, "MarkAttachmentClass");
    fFeatureSet.AttachClasses().Add(added);
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadMarkGlyphSets(std::span<const uint8_t> aTable, size_t aOffset) {
  const TPaddedReader r(aTable);
  const size_t count = r.U16(aOffset + 2);
  if (!r.Has(aOffset + 4, 4 * count)) return;
  TGlyphClassList& classes = fFeatureSet.GlyphClasses();
  // Sets are numbered from 0 and have no reserved first entry, unlike the attachment classes; an
  // empty set is added too, to keep its number.
  for (size_t i = 0; i < count; ++i) {
    auto cls = std::make_unique<TGlyphClass>(&fFeatureSet, gcsGDEF);
    cls->AddGlyphByIDs(ClassGlyphs(fFeatureSet.FontContainer(), ReadCoverage(aTable, aOffset + r.U32(aOffset + 4 + 4 * i))));
    TGlyphClass* added = classes.Add(std::move(cls));
    classes.CreateUniqueAutoClassName(*added, "MarkFilteringSet");
    fFeatureSet.FilterClasses().Add(added);
  }
}

}  // namespace vm::fe
