// The container's blocks of older project streams (glyph names, colour layers, SVG documents,
// palettes) and its undo records of axis and master changes.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/container/checkedreads.h"
#include "fontengine/container/fontcontainer.h"

namespace vm::fe {
namespace {

using checked::Need;

// A count below the font's glyph count passes too: the loaders then fill just the first glyphs.
void CheckGlyphCount(const TFontContainer& aFont, int32_t aGlyphCount) {
  if (aGlyphCount < 0 || aGlyphCount > aFont.GlyphCount())
    throw EListError("List index out of bounds (" + std::to_string(aGlyphCount) + ")");
}

}  // namespace

void TFontContainer::UnmapCodepoint(int32_t aCodepoint) {
  bool any = false;
  // Marks in one pass and deletes afterwards, so indexes hold still while the list is walked and
  // every mapping of the code point goes, duplicates included.
  for (int32_t i = 0; i < fCharacters.Count(); ++i)
    if (fCharacters[i].Codepoint() == aCodepoint) fCharacters[i].MarkForDeletion(), any = true;
  if (any) fCharacters.DeleteMarkedForDeletion();
}

void TFontContainer::SaveCharactersMarkedForDeletion(TStream& aStream) { SaveCharactersWhere(aStream, true); }

void TFontContainer::SaveUVSMarkedForDeletion(TStream& aStream) {
  UpdateIndexes();
  fUniVarSequences.SaveToStream(aStream, [](const TGlyphContainer& aGlyph) { return aGlyph.Has(gsStoreDataForUndo); });
}

void TFontContainer::SaveGlyphOrderToStream(TStream& aStream) {
  WriteInteger(aStream, GlyphCount());
  for (const auto& g : fGlyphs) WriteInteger(aStream, g->GlyphReorderIndex());
}

// Looks up which glyph now carries each recorded reorder index and lines the glyphs up in that
// order. With glyphs A, B, C carrying 0, 1, 2, a record of 3 followed by 2, 0, 1 gives C, A, B.
void TFontContainer::RestoreGlyphOrderFromStream(TStream& aStream) {
  SettleOTTypeCalc();
  const int32_t count = checked::ReadInt32(aStream);
  if (count != GlyphCount())
    RaiseFontException("The glyph order record holds " + std::to_string(count) + " glyphs, the font " +
                       std::to_string(GlyphCount()));
  Need(aStream, 4LL * count);
  // Every recorded index names one glyph, each glyph once, before the list changes.
  std::unordered_map<int32_t, size_t> byReorderIndex;
  // emplace keeps the first of two glyphs with the same reorder index, so the second cannot be
  // reached. As the count equals the number of glyphs, such a record fails the check in the loop
  // below.
  for (size_t i = 0; i < fGlyphs.size(); ++i) byReorderIndex.emplace(fGlyphs[i]->GlyphReorderIndex(), i);
  std::vector<size_t> order;
  order.reserve(fGlyphs.size());
  std::vector<bool> taken(fGlyphs.size(), false);
  for (int32_t i = 0; i < count; ++i) {
    const auto found = byReorderIndex.find(checked::ReadInt32(aStream));
    if (found == byReorderIndex.end() || taken[found->second])
      RaiseFontException("The glyph order record does not name every glyph of the font once");
    taken[found->second] = true;
    order.push_back(found->second);
  }
  std::vector<std::unique_ptr<TGlyphContainer>> glyphs;
  glyphs.reserve(fGlyphs.size());
  // Each index occurs once in order, so no pointer is moved twice. Reading is over by now: a
  // broken record has raised while the list was still whole.
  for (size_t i : order) glyphs.push_back(std::move(fGlyphs[i]));
  fGlyphs = std::move(glyphs);
  GlyphIndexesChanged();
}

void TFontContainer::SaveGlyphNamesToStream(TStream& aStream) {
  // Neither a count nor a glyph id is written. A name belongs to its glyph by position alone, so
  // loading needs as many glyphs, in the same order.
  for (const auto& g : fGlyphs) WriteUTF16BEStringWithLength(aStream, g->Name);
}

void TFontContainer::LoadGlyphNamesFromStream(TStream& aStream) {
  // Read whole before any glyph is renamed.
  std::vector<std::u16string> names(fGlyphs.size());
  for (std::u16string& name : names) name = checked::ReadUTF16BEText(aStream);
  for (size_t i = 0; i < names.size(); ++i) fGlyphs[i]->SetName(names[i]);
}

void TFontContainer::SaveGlyphColorToStream(TStream& aStream) {
  for (const auto& g : fGlyphs) g->SaveColorDataToStream(aStream);
}

void TFontContainer::LoadGlyphColorFromStream(TStream& aStream, int32_t aGlyphCount) {
  CheckGlyphCount(*this, aGlyphCount);
  for (int32_t i = 0; i < aGlyphCount; ++i) Glyph(i).LoadColorDataFromStream(aStream);
}

void TFontContainer::SaveGlyphColorSVGToStream(TStream& aStream) {
  for (const auto& g : fGlyphs) g->ColorSVGDocumentToStreamEx(aStream);
}

void TFontContainer::LoadGlyphColorSVGFromStream(TStream& aStream, int32_t aGlyphCount) {
  CheckGlyphCount(*this, aGlyphCount);
  for (int32_t i = 0; i < aGlyphCount; ++i) Glyph(i).ColorSVGDocumentFromStreamEx(aStream);
}

void TFontContainer::SavePalettesToStream(TStream& aStream) { fPalettes.SaveToStream(aStream); }

void TFontContainer::LoadPalettesFromStream(TStream& aStream, int32_t aVersion) {
  const int32_t format = aVersion > 1 ? 20 : 19;
  Need(aStream, 2);
  // The count is only peeked at to check the remaining length, then the position goes back so that
  // the list can read it again. A count of 3 asks for 36 bytes in format 20 and 30 in format 19.
  const int64_t at = aStream.Position();
  const uint16_t count = ReadUInt16BE(aStream);
  Need(aStream, int64_t{count} * (format >= 20 ? 12 : 10));
  aStream.SetPosition(at);
  // Filled apart from the font, so a raise while reading leaves the present palettes in place.
  TPalettesList palettes;
  palettes.LoadFromStream(aStream, format);
  fPalettes = std::move(palettes);
  // A project saved without palettes loads without them, its colour selection at its start.
  if (fPalettes.Count() == 0) {
    fColorPaletteIndex = fColorPaletteEntryIndex = 0;
    return;
  }
  ResetColorSelection();
}

void TFontContainer::SaveToUndoStreamAxis(TStream& aStream) const {
  fFontMasters.SaveToUndoStreamAxis(aStream);
  fVarInstances.SaveToUndoStreamAxis(aStream);
  fStyleAttributes.StatAxisValues.SaveToUndoStreamAxis(aStream);
  fFeatureSet->SaveToUndoStreamAxis(aStream);
}

void TFontContainer::LoadFromUndoStreamAxis(TStream& aStream) {
  // The parts must be read in the order SaveToUndoStreamAxis wrote them, as nothing written
  // between them tells them apart.
  fFontMasters.LoadFromUndoStreamAxis(aStream);
  fVarInstances.LoadFromUndoStreamAxis(aStream);
  fStyleAttributes.StatAxisValues.LoadFromUndoStreamAxis(aStream);
  fFeatureSet->LoadFromUndoStreamAxis(aStream);
}

void TFontContainer::SaveToUndoStreamMasters(TStream& aStream) const {
  for (const auto& g : fGlyphs) g->Layers().SaveToUndoStreamMasters(aStream);
  fFeatureSet->SaveToUndoStreamMasters(aStream);
}

void TFontContainer::LoadFromUndoStreamMasters(TStream& aStream) {
  // The glyph records follow each other in list order without a count, so the font must hold the
  // same glyphs in the same order as when they were saved.
  for (const auto& g : fGlyphs) g->Layers().LoadFromUndoStreamMasters(aStream);
  fFeatureSet->LoadFromUndoStreamMasters(aStream);
}

}  // namespace vm::fe

// ---- the older project generation ----

namespace vm::fe {
namespace {

// The project records of the first aCount glyphs, to put them back when a block fails.
class TGlyphSnapshot {
 public:
  TGlyphSnapshot(TFontContainer& aFont, int32_t aCount) : fFont(aFont) {
    for (int32_t i = 0; i < aCount; ++i) {
      fRecords.emplace_back();
      fFont.Glyph(i).SaveGlyphToStreamQS14(fRecords.back());
    }
  }
  void Restore() {
    for (size_t i = 0; i < fRecords.size(); ++i) {
      fRecords[i].SetPosition(0);
      fFont.Glyph(static_cast<int32_t>(i)).LoadGlyphFromStreamQS14(fRecords[i], TFontContainer::kGlyphBlockVersion);
    }
    fFont.InitCompositeConnections();
  }

 private:
  TFontContainer& fFont;
  std::vector<TMemoryStream> fRecords;
};

}  // namespace

void TFontContainer::LoadGlyphOutlinesFromStreamQS13(TStream& aStream, bool aUpdate) {
  // The block holds a version, a count, one end offset per glyph and then the records. The offsets
  // count from this position, not from the start of the stream.
  const int64_t block = aStream.Position();
  Need(aStream, 8);
  const uint32_t version = ReadUInt32BE(aStream);
  const uint32_t count = ReadUInt32BE(aStream);
  Need(aStream, int64_t{count} * 4);
  CheckGlyphCount(*this, static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX)));
  // Each record ends after the one before it, within the stream: no record is read twice.
  std::vector<uint32_t> ends(count);
  // No record can end before the offset table does: with 3 glyphs that is at 8 + 12 = 20. An end
  // equal to the one before passes, as an empty record.
  int64_t previous = 8 + 4 * int64_t{count};
  for (uint32_t& e : ends) {
    e = ReadUInt32BE(aStream);
    if (e < previous || block + e > aStream.Size()) throw EReadError("Glyph outline block: a record outside the block");
    previous = e;
  }
  // Taken after the header checks and before the first state change, so a refused header costs no
  // snapshot and a failing record can be undone for all glyphs.
  TGlyphSnapshot snapshot(*this, static_cast<int32_t>(count));
  BeginUpdate();
  try {
    for (uint32_t i = 0; i < count; ++i) Glyph(static_cast<int32_t>(i)).DoStateChange({gsLoading}, {});
    for (uint32_t i = 0; i < count; ++i) {
      Glyph(static_cast<int32_t>(i)).LoadGlyphOutlineFromProjectStreamQS13(aStream, version);
      // Goes to the recorded end however much the glyph has read, so one record cannot shift the
      // next.
      aStream.SetPosition(block + ends[i]);
    }
    InitCompositeConnections();
  } catch (...) {
    snapshot.Restore();
    EndUpdate(false);
    throw;
  }
  EndUpdate(aUpdate);
}

void TFontContainer::LoadGlyphPropsFromStreamQS13(TStream& aStream, int32_t aGlyphCount) {
  Need(aStream, 4);
  const int32_t version = ReadInteger(aStream);
  // Version 0 means that no records follow: only these four bytes are consumed and no glyph
  // changes.
  if (version == 0) return;
  Need(aStream, 4);
  (void)ReadInteger(aStream);
  CheckGlyphCount(*this, aGlyphCount);
  TGlyphSnapshot snapshot(*this, aGlyphCount);
  BeginUpdate();
  try {
    // There are no end offsets here, so each glyph has to stop exactly where the next one's record
    // starts.
    for (int32_t i = 0; i < aGlyphCount; ++i) Glyph(i).LoadPropertiesFromStreamQS13(aStream, static_cast<uint32_t>(version));
  } catch (...) {
    snapshot.Restore();
    EndUpdate(false);
    throw;
  }
  EndUpdate(true);
}

}  // namespace vm::fe
