/*
 * Reads a font's GDEF table into glyph kinds, glyph classes and caret anchors of a layout feature
 * set. ReadGDEFTable wraps the bytes in a stream and runs the reader, whose LoadFromStream takes
 * the header and then seeks to each section present; the section readers start at the position
 * that seek left. Offsets inside a section count from that section's own start, so each reader
 * that follows such offsets notes its position before reading on. The variation store is loaded
 * ahead of the carets, which take their deltas from it. Without a glyph class definition, the
 * glyph kinds are derived from the characters instead.
 */
#include "fontengine/shaping/gdefreader.h"

#include <algorithm>
#include <span>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/valuelayers.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

namespace {

constexpr int32_t kAttachClassLimit = 256;  // the lookup flags' high byte

struct TGDEFHeader {
  int64_t Start = 0;
  uint16_t GlyphClassDef = 0, LigCaretList = 0, MarkAttachClassDef = 0, MarkGlyphSetsDef = 0;
  uint32_t ItemVarStore = 0;
};

// The coverage at the offset; empty when it lies outside the table or cannot be read.
std::vector<uint16_t> CoverageGlyphs(TOpenTypeFeatureSet& aSet, TStream& aStream, int64_t aStart, uint32_t aOffset) {
  TOpenTypeCoverageTable coverage(&aSet);
  if (!SeekTo(aStream, aStart, aOffset)) return {};
  try {
    // An unreadable coverage becomes an empty list here instead of ending the whole load. The
    // caret reader then finds that its counts differ and stops, and the mark set reader adds an
    // empty class.
    coverage.LoadFromStream(aStream);
  } catch (const EOTLFTableReaderException&) {
    return {};
  }
  return coverage.Glyphs();
}

// Without glyph classes: nonspacing and enclosing marks by their character are marks, the rest bases.
void SynthesizeGlyphKinds(TLayoutFont& aFont) {
  auto* font = dynamic_cast<TShapingFont*>(&aFont);
  if (!font) return;
  for (int32_t g = 0; g < font->GlyphCount(); ++g) {
    TShapingGlyph* glyph = font->Glyph(g);
    const int32_t cp = glyph->FirstCodePoint();
    const TUnicodeMapping* m = cp > 0 ? UnicodeNames().GetUnicodeCodePointInfo(cp) : nullptr;
    // A glyph without a positive code point, or whose character has no Unicode data, keeps the
    // kind it had.
    if (m) glyph->SetOTTypeUsed(m->GeneralCategory == gcNonspacingMark || m->GeneralCategory == gcEnclosingMark ? gotMark : gotBase);
  }
}

}  // namespace

void TGDEFOpenTypeFeatureSetReader::LoadFromStream(TOpenTypeFeatureFontStream& aStream) {
  fGlyphClasses.clear();
  fHasGlyphClassDef = false;
  const int64_t start = aStream.Position();
  // Twelve bytes are the six 16-bit fields of the shortest header: two version words and four
  // offsets. A shorter table leaves the reader without glyph classes, so ReadGDEFTable falls back
  // to the characters.
  if (RemainingBytes(aStream) < 12) return;
  const uint16_t major = ReadUInt16BE(aStream), minor = ReadUInt16BE(aStream);
  if (major != 1) return;
  // Fields beyond what this minor version holds count as absent.
  const uint16_t classDef = ReadUInt16BE(aStream);
  ReadUInt16BE(aStream);  // the attachment point list, which nothing here uses
  const uint16_t carets = ReadUInt16BE(aStream), attach = ReadUInt16BE(aStream);
  // The two later fields are read only when the minor version declares them; in an older table the
  // bytes at this place already belong to a section.
  const uint16_t sets = minor >= 2 ? ReadUInt16BE(aStream) : 0;
  const uint32_t store = minor >= 3 ? ReadUInt32BE(aStream) : 0;
  if (classDef && SeekTo(aStream, start, classDef)) ReadGlyphClasses(aStream);
  // This has to come before the carets, which ask the store for region masters and deltas. The
  // seek in the condition also keeps the start of the subspan within the bytes.
  if (store && fStore && fContainer && SeekTo(aStream, start, store))
    fStore->LoadFromStream(std::span<const uint8_t>(aStream.Bytes()).subspan(static_cast<size_t>(start + store)),
                           fContainer->VariationAxes().Used());
  if (carets && SeekTo(aStream, start, carets)) ReadLigatureCarets(aStream);
  if (attach && SeekTo(aStream, start, attach)) ReadMarkAttachClasses(aStream);
  if (sets && SeekTo(aStream, start, sets)) ReadMarkGlyphSets(aStream);
}

void TGDEFOpenTypeFeatureSetReader::ReadGlyphClasses(TOpenTypeFeatureFontStream& aStream) {
  TLayoutFont& font = fFeatureSet.FontContainer();
  // Set before anything is read, so a definition that lists no glyph still counts as present and
  // keeps the character-based kinds from being applied.
  fHasGlyphClassDef = true;
  const size_t glyphCount = static_cast<size_t>(font.GlyphCount());
  fGlyphClasses.assign(glyphCount, 0);
  TOTClassDef def;
  def.LoadFromStream(aStream);
  // A glyph listed in several classes takes the highest of them; a shaping glyph listed in a
  // class it is given and in a higher one keeps the highest given class as well.
  std::vector<uint8_t> given;
  auto list = [&](int32_t aGlyph, int32_t aClass) {
    // Class 0 means unlisted, and 255 is the highest value a byte of fGlyphClasses can hold. Glyph
    // ids the font does not have are dropped.
    if (aClass < 1 || aClass > 255 || !font.ValidGlyphId(aGlyph)) return;
    uint8_t& c = fGlyphClasses[static_cast<size_t>(aGlyph)];
    const int32_t low = std::min<int32_t>(c, aClass), high = std::max<int32_t>(c, aClass);
    // For a glyph listed in 3 and then in 7, low is 3 and high is 7, so 3 is remembered in given
    // while fGlyphClasses ends at 7. The other order gives the same result, since both sides are
    // compared by size.
    if (c != 0 && low <= gotComponent && high > gotComponent) {
      // Allocated at the first such conflict only, so a table without one does not pay for a
      // second array.
      if (given.empty()) given.assign(glyphCount, 0);
      uint8_t& highestGiven = given[static_cast<size_t>(aGlyph)];
      highestGiven = static_cast<uint8_t>(std::max<int32_t>(highestGiven, low));
    }
    c = static_cast<uint8_t>(std::max<int32_t>(c, aClass));
  };
  // The classes from the table's runs as read (a table read from a stream holds nothing else),
  // without making its class lists.
  for (const TGlyphRangeEntry& r : def.ReadRuns())
    for (int32_t g = r.StartGlyph; g <= r.EndGlyph; ++g) list(g, r.Data);
  // A shaping font's glyphs are all shaping glyphs: asked of the font once, not of each glyph.
  auto* shapingFont = dynamic_cast<TShapingFont*>(&font);
  for (size_t g = 0; g < glyphCount; ++g) {
    const uint8_t value = fGlyphClasses[g];
    if (value == 0) continue;
    TShapingGlyph* glyph = nullptr;
    TLayoutGlyph* layoutGlyph = nullptr;
    if (shapingFont) {
      glyph = shapingFont->Glyph(static_cast<int32_t>(g));
    } else {
      layoutGlyph = font.Glyph(static_cast<int32_t>(g));
      glyph = dynamic_cast<TShapingGlyph*>(layoutGlyph);
    }
    if (!glyph) {
      layoutGlyph->SetOTTypeCalc(value);
      continue;
    }
    // Values 1 to 4 exist as glyph kinds and are given as such. A higher one goes in as a plain
    // number, followed by the remembered kind if there is one: 7 with a remembered 3 sets 7 as
    // calculated and 3 as given.
    if (value <= gotComponent) {
      glyph->SetOTTypeGiven(static_cast<TGlyphOpenTypeType>(value));
      continue;
    }
    glyph->SetOTTypeCalc(value);
    if (!given.empty() && given[g] != 0) glyph->SetOTTypeGiven(static_cast<TGlyphOpenTypeType>(given[g]));
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadLigatureCarets(TOpenTypeFeatureFontStream& aStream) {
  const int64_t list = aStream.Position();
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  // The ligature offsets follow the coverage offset directly, so they are read before
  // CoverageGlyphs moves the stream away.
  const std::vector<uint16_t> ligatures = ReadOffsets(aStream);
  const std::vector<uint16_t> glyphs = CoverageGlyphs(fFeatureSet, aStream, list, coverageOffset);
  // Glyph i of the coverage belongs to ligature offset i. With unequal counts that pairing is
  // lost, and no caret is taken.
  if (glyphs.size() != ligatures.size()) return;
  TLayoutFont& font = fFeatureSet.FontContainer();
  TAnchorClass* caret = nullptr;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (!font.ValidGlyphId(glyphs[i])) return;  // the rest of the list is not read
    TLayoutGlyph* glyph = font.Glyph(glyphs[i]);
    if (!SeekTo(aStream, list, ligatures[i])) continue;
    const int64_t ligature = aStream.Position();
    const std::vector<uint16_t> offsets = ReadOffsets(aStream);
    // The component number is the caret's place in the list, counted over skipped carets too:
    // formats 1, 2, 1 give anchors for components 0 and 2.
    for (size_t k = 0; k < offsets.size(); ++k) {
      if (!SeekTo(aStream, ligature, offsets[k])) continue;
      const int64_t at = aStream.Position();
      const uint16_t format = ReadUInt16BE(aStream);
      if (format != 1 && format != 3) continue;  // contour-point carets are not kept
      const int16_t coordinate = ReadInt16BE(aStream);
      // The class is made at the first usable caret, so a font without carets does not gain an
      // empty one.
      if (!caret) caret = fFeatureSet.AnchorClasses().ForceClass("caret");
      const auto component = static_cast<int32_t>(k);
      // The anchor forced without a master holds the default coordinate; the variable values below
      // are added beside it, per master.
      fFeatureSet.Anchors().ForceAnchor(glyph, caret, false, component)->fXCoord = coordinate;
      const uint16_t device = format == 3 ? ReadUInt16BE(aStream) : 0;
      if (device == 0 || !fStore || !fContainer || !SeekTo(aStream, at, device)) continue;
      const int32_t outer = ReadUInt16BE(aStream), inner = ReadUInt16BE(aStream);
      // The third word tells a variation index from an ordinary device table, whose first two
      // words mean something else, so outer and inner count only after this test.
      if (ReadUInt16BE(aStream) != 0x8000) continue;  // only variation indexes vary a caret
      // Each master stores the full coordinate, not the delta: a default of 300 with a delta of
      // -20 at that master gives 280.
      for (TFontMaster* master : ForceRegionMasters(fContainer->FontMasters(), *fStore, {outer}))
        fFeatureSet.Anchors().ForceAnchor(glyph, caret, false, component, master)->fXCoord =
            static_cast<int16_t>(coordinate + fStore->GetDelta(master->Tuple(), outer, inner));
    }
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadMarkAttachClasses(TOpenTypeFeatureFontStream& aStream) {
  TOTClassDef def;
  def.LoadFromStream(aStream);
  TGlyphClassList& classes = fFeatureSet.GlyphClasses();
  const bool glyphless = fFeatureSet.FontContainer().GlyphCount() == 0;
  fFeatureSet.AttachClasses().Add(classes.Class0());  // list index = class value
  for (int32_t c = 1; c < def.ClassCount() && c < kAttachClassLimit; ++c) {
    auto cls = std::make_unique<TGlyphClass>(&fFeatureSet, gcsFont);
    // In a font without glyphs the classes are still made, but empty, so class numbers in lookup
    // flags keep resolving.
    if (!glyphless) {
      const std::vector<uint16_t>& glyphs = def.GetClass(c);
      cls->AddGlyphByIDs(std::vector<int32_t>(glyphs.begin(), glyphs.end()));  // an invalid id stands for glyph 0
    }
    // The glyph class list takes ownership and cls is empty afterwards; AttachClasses receives the
    // pointer that Add returns.
    TGlyphClass* added = classes.Add(std::move(cls));
    classes.CreateUniqueAutoClassName(*added, "MarkAttachmentClass");
    fFeatureSet.AttachClasses().Add(added);
  }
}

void TGDEFOpenTypeFeatureSetReader::ReadMarkGlyphSets(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  ReadUInt16BE(aStream);  // format
  const int64_t count = BoundedWordCount(aStream, 2);
  std::vector<uint32_t> offsets(static_cast<size_t>(count));
  // These offsets are 32-bit, unlike those of the caret list, and all are read before the first
  // coverage seek moves the stream.
  for (uint32_t& o : offsets) o = ReadUInt32BE(aStream);
  TGlyphClassList& classes = fFeatureSet.GlyphClasses();
  const bool glyphless = fFeatureSet.FontContainer().GlyphCount() == 0;
  for (uint32_t o : offsets) {
    auto cls = std::make_unique<TGlyphClass>(&fFeatureSet, gcsGDEF);
    if (!glyphless) {
      const std::vector<uint16_t> glyphs = CoverageGlyphs(fFeatureSet, aStream, start, o);
      cls->AddGlyphByIDs(std::vector<int32_t>(glyphs.begin(), glyphs.end()));
    }
    TGlyphClass* added = classes.Add(std::move(cls));
    classes.CreateUniqueAutoClassName(*added, "MarkFilteringSet");
    fFeatureSet.FilterClasses().Add(added);
  }
}

void ReadGDEFTable(TOpenTypeFeatureSet& aFeatureSet, const std::vector<uint8_t>& aBytes, TItemVariationStore* aStore,
                   TFontContainer* aContainer) {
  TOpenTypeFeatureFontStream stream(aBytes);
  TGDEFOpenTypeFeatureSetReader reader(aFeatureSet, aStore, aContainer);
  reader.LoadFromStream(stream);
  // This also covers a table that is too short or of another major version, since the reader
  // leaves the flag false for both.
  if (!reader.HasGlyphClassDef()) SynthesizeGlyphKinds(aFeatureSet.FontContainer());
}

}  // namespace vm::fe
