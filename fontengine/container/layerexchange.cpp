// The glyph exchange stream of layers: a glyph's layers keyed by their design-space locations, to
// copy them between fonts, and the layer transfer record of one location.
#include <array>
#include <cmath>

#include "fontengine/container/checkedreads.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {
namespace {

using checked::Need;
using checked::SeekWithin;
using checked::WriteInt32At;

}  // namespace

// ---- the metrics' exchange record ----

void TOutlineMetrics::SaveToUniversalStream(TStream& aStream) const {
  // Six doubles, 48 bytes, in the order of the six sides that ReadUniversalRecord and
  // ApplyUniversalRecord index by; changing it here alone would swap sides on loading.
  for (double v : {ValueLSB(), ValueRSB(), ValueAW(), ValueTSB(), ValueBSB(), ValueAH()}) WriteDouble(aStream, v);
  SaveExpressionsToStream(aStream);
}

// Only fills a record and touches no layer, so that a whole block can be parsed before anything is
// applied.
TUniversalMetricsRecord TOutlineMetrics::ReadUniversalRecord(TStream& aStream, double aScale) {
  TUniversalMetricsRecord r;
  Need(aStream, 48);
  for (double& v : r.Values) {
    const double read = ReadDouble(aStream) * aScale;
    // Values are scaled, then rounded: 500 at a scale of 2.048 becomes 1024. The clamp to 1e9
    // either way keeps them within 32 bits for the integer casts in ApplyUniversalRecord, and
    // infinity or NaN becomes 0.
    v = std::isfinite(read) ? static_cast<double>(RoundValue(std::clamp(read, -1e9, 1e9))) : 0;
  }
  // The expressions block read into free metrics, which measure nothing.
  TOutlineMetrics block;
  block.LoadExpressionsFromStream(aStream);
  for (int32_t s = 0; s < 6; ++s) {
    r.Expressions[s] = block.*kExpressions[s];
    r.Targets[s] = block.*kTargets[s];
  }
  return r;
}

// Applies the values of the sides asked for, then the expressions. With both flags set the order
// matters: the first part sets targets to etValue, and the second must replace them with the
// record's own.
void TOutlineMetrics::ApplyUniversalRecord(const TUniversalMetricsRecord& aRecord,
                                           TGlyphPropertyFlags aGlyphPropertyFlags,
                                           TMetricsPropertyFlags aMetricsPropertyFlags) {
  const auto& v = aRecord.Values;
  const TMetricsPropertyFlags sides = aMetricsPropertyFlags;
  if (aGlyphPropertyFlags.Contains(gpMetrics)) {
    // Advance and left side bearing go in by one call when both are wanted. The right side bearing
    // follows separately, so it acts on the advance already set.
    if (sides.Contains(mpAW) && sides.Contains(mpLSB)) InitMetrics(v[edLSB], v[edAW], false);
    else if (sides.Contains(mpAW)) InitAW(v[edAW]);
    else if (sides.Contains(mpLSB)) SetLSBValueQS14(v[edLSB]);
    if (sides.Contains(mpRSB)) SetRSBValueQS14(static_cast<int32_t>(v[edRSB]));
    if (sides.Contains(mpAH)) InitAH(v[edAH]);
    if (sides.Contains(mpTSB)) SetTSBValueQS14(static_cast<int32_t>(v[edTSB]));
    if (sides.Contains(mpBSB)) SetBSBValueQS14(static_cast<int32_t>(v[edBSB]));
    // Listed in the order of TExpressionDestination, because the loop uses the position in this
    // array as the destination.
    const TMetricsPropertyFlag flags[] = {mpLSB, mpRSB, mpAW, mpTSB, mpBSB, mpAH};
    for (int32_t s = 0; s < 6; ++s)
      if (sides.Contains(flags[s])) SetTarget(static_cast<TExpressionDestination>(s), etValue);
  }
  if (aGlyphPropertyFlags.Contains(gpExpressions))
    for (int32_t s = 0; s < 6; ++s) {
      // All six expressions and targets are taken over, whichever sides were chosen for the
      // values.
      SetExpression(static_cast<TExpressionDestination>(s), aRecord.Expressions[s]);
      SetTarget(static_cast<TExpressionDestination>(s), aRecord.Targets[s]);
    }
}

// ---- the outline data and the base layer ----

void TOutlineData::SaveToUniversalStream(TStream& aStream) const { Outline.SaveToUniversalStream(aStream); }

void TOutlineData::LoadFromUniversalStream(TStream& aStream, bool aSameFont, double aScale) {
  Outline.LoadFromUniversalStream(aStream, aScale);
  // Hinting data belongs to the font it was made in, so it is kept only within the same font.
  if (!aSameFont) Outline.RemoveHintingData();
}

// Writes tag, outline and metrics one after the other without an offset table; TParsedLayerBlock
// reads the other form, the one TGlyphLayerNew writes.
void TBaseGlyphLayer::SaveToUniversalStream(TStream& aStream) {
  fTagObject.SaveToStream(aStream);
  fMain.SaveToUniversalStream(aStream);
  fMain.Metrics.SaveToUniversalStream(aStream);
}

// A layer block read whole, before anything changes.
struct TParsedLayerBlock {
  explicit TParsedLayerBlock(TGlyphContainer* aGlyph)
      : Tag(aGlyph && aGlyph->FontContainer() ? &aGlyph->FontContainer()->TagSettings() : nullptr),
        Outline(aGlyph), Decomposed(aGlyph), Mask(aGlyph) {}
  TTagObject Tag;
  TOutlineBase Outline, Decomposed, Mask;
  bool HasDecomposed = false, HasMask = false;
  TUniversalMetricsRecord Metrics;

  // Reads the five offsets, all counted from the block's start: tag, outline, decomposed outline,
  // mask, metrics. Each part is reached by its own offset, so none relies on where the previous
  // one stopped.
  void Read(TStream& aStream, double aScale) {
    const int64_t start = aStream.Position();
    Need(aStream, 20);
    std::array<int32_t, 5> at{};
    for (int32_t& o : at) o = ReadInteger(aStream);
    // An offset must lie behind the 20-byte table. The one exception is the mask, where 0 stands
    // for no mask.
    for (size_t i = 0; i < at.size(); ++i)
      if ((at[i] < 20 && !(i == 3 && at[i] == 0)) || start + at[i] > aStream.Size())
        throw EReadError("Layer block: an offset outside the stream");
    SeekWithin(aStream, start, at[0]);
    Need(aStream, 6);
    Tag.LoadFromStream(aStream);
    SeekWithin(aStream, start, at[1]);
    Outline.LoadFromUniversalStream(aStream, aScale);
    // Equal offsets mean the outline had no components, so there is no separate decomposed copy to
    // read.
    HasDecomposed = at[2] != at[1];
    if (HasDecomposed) {
      SeekWithin(aStream, start, at[2]);
      Decomposed.LoadFromUniversalStream(aStream, aScale);
    }
    HasMask = at[3] > 0;
    if (HasMask) {
      SeekWithin(aStream, start, at[3]);
      Mask.LoadFromUniversalStream(aStream, aScale);
    }
    SeekWithin(aStream, start, at[4]);
    Metrics = TOutlineMetrics::ReadUniversalRecord(aStream, aScale);
  }

  // Moves the parsed parts into a layer as far as the flags ask. The metrics come last, so that
  // they are set on the layer with its new outline.
  void ApplyTo(TGlyphLayerNew& aLayer, bool aSameFont, TGlyphPropertyFlags aFlags, TMetricsPropertyFlags aSides) {
    if (aFlags.Contains(gpNoteTagExport)) {
      TFontContainer* font = aLayer.FontContainer();
      if (Tag.TagType() == ttIndex && font) {
        // An index tag is carried over by its colour, since the same index may be another colour
        // in the other font. Colour 0 leaves the layer's tag as it is.
        const TAlphaColor colour = Tag.TagColor();
        if (colour != 0) aLayer.TagObject().SetTagIndex(font->TagSettings().ForceColor(colour));
      } else {
        aLayer.TagObject().Assign(Tag);
      }
    }
    if (aFlags.Contains(gpOutline)) {
      // The decomposed form is used only if it is both asked for and present; for an outline
      // without components the plain one is already the same.
      aLayer.Outline().CopyFromEx(aFlags.Contains(gpOutlineDecomposed) && HasDecomposed ? Decomposed : Outline);
      if (!aSameFont) aLayer.Outline().RemoveHintingData();
      aLayer.Selection().Clear();
    }
    // A block without a mask leaves the layer's own mask untouched, while a block with an empty
    // mask outline empties it.
    if (aFlags.Contains(gpMask) && HasMask) {
      aLayer.Mask().Outline.CopyFromEx(Mask);
      if (!aSameFont) aLayer.Mask().Outline.RemoveHintingData();
    }
    aLayer.Metrics().ApplyUniversalRecord(Metrics, aFlags, aSides);
  }
};

// Writes the block that TParsedLayerBlock::Read takes apart: a 20-byte offset table, filled with
// zeros until the parts are written, then the parts.
void TGlyphLayerNew::SaveToUniversalStream(TStream& aStream) {
  const int64_t start = aStream.Position();
  for (int i = 0; i < 5; ++i) WriteInteger(aStream, 0);
  std::array<int64_t, 5> at{};
  at[0] = aStream.Position();
  fTagObject.SaveToStream(aStream);
  at[1] = aStream.Position();
  Outline().SaveToUniversalStream(aStream);
  at[2] = at[1];
  if (Outline().HasComposites()) {
    at[2] = aStream.Position();
    // Decomposing works on a copy, so saving does not cost the layer its components.
    TOutlineBase decomposed(Glyph());
    decomposed.CopyFromEx(Outline());
    decomposed.Decompose();
    decomposed.SaveToUniversalStream(aStream);
  }
  at[3] = aStream.Position();
  // Without a mask an empty outline is written, so the mask offset written here is never 0.
  if (fMask) fMask->Outline.SaveToUniversalStream(aStream);
  else TOutlineBase(Glyph()).SaveToUniversalStream(aStream);
  at[4] = aStream.Position();
  Metrics().SaveToUniversalStream(aStream);
  const int64_t end = aStream.Position();
  for (size_t i = 0; i < at.size(); ++i)
    WriteInt32At(aStream, start + 4 * static_cast<int64_t>(i), static_cast<int32_t>(at[i] - start));
  aStream.SetPosition(end);
}

void TGlyphLayers::SaveToUniversalStream(TStream& aStream) {
  const int64_t start = aStream.Position();
  const int32_t n = Count();
  // One integer more than there are layers: the count, then an offset for each. Three layers give
  // a 16-byte header, so the first entry's offset is 16.
  for (int32_t i = 0; i <= n; ++i) WriteInteger(aStream, 0);
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < n; ++i) {
    offsets.push_back(static_cast<int32_t>(aStream.Position() - start));
    // An entry is a location followed by its layer block. A layer without a base layer, or a glyph
    // without a font, is stored with the location as constructed.
    TDSLocation location;
    if (font && (*this)[i].BaseLayer()) font->VariationAxes().SetLocation(location, *(*this)[i].BaseLayer());
    location.SaveToStream(aStream);
    (*this)[i].SaveToUniversalStream(aStream);
  }
  const int64_t end = aStream.Position();
  aStream.SetPosition(start);
  WriteInteger(aStream, n);
  for (int32_t o : offsets) WriteInteger(aStream, o);
  aStream.SetPosition(end);
}

// Parses every entry before touching a layer, so a damaged stream throws with the glyph unchanged.
// Then each entry goes to the master at its location, which matches layers across fonts whose
// masters are ordered differently.
void TGlyphLayers::LoadFromUniversalStream(TStream& aStream, bool aSameFont, double aScale,
                                           TGlyphPropertyFlags aGlyphPropertyFlags,
                                           TMetricsPropertyFlags aMetricsPropertyFlags) {
  const int64_t start = aStream.Position();
  Need(aStream, 4);
  const int32_t n = ReadInteger(aStream);
  if (n < 0 || int64_t{n} * 4 > RemainingBytes(aStream)) throw EReadError("Exchange stream: a layer count past the end");
  // Each entry after the one before it: entries never share bytes, so reading them all costs no
  // more than the stream's size.
  std::vector<int32_t> offsets(static_cast<size_t>(n));
  // One less than the end of the header, so the first entry may start right there: with three
  // layers this is 15 and an offset of 16 passes.
  int64_t previous = 4 + 4 * int64_t{n} - 1;
  for (int32_t& o : offsets) {
    o = ReadInteger(aStream);
    if (o <= previous) throw EReadError("Exchange stream: a layer entry before the one it follows");
    previous = o;
  }
  struct TEntry {
    TDSLocation Location;
    std::unique_ptr<TParsedLayerBlock> Block;
  };
  std::vector<TEntry> entries;
  for (int32_t o : offsets) {
    SeekWithin(aStream, start, o);
    TEntry e;
    e.Location.LoadFromStream(aStream);
    e.Block = std::make_unique<TParsedLayerBlock>(fGlyph);
    e.Block->Read(aStream, aScale);
    entries.push_back(std::move(e));
  }
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  // Locations can only be turned into masters by a font; without one the stream is checked but
  // nothing is applied.
  if (!font) return;
  const bool outline = aGlyphPropertyFlags.Contains(gpOutline);
  // lsCustom serves as a mark here: cleared on all layers, set on those the stream fills, and read
  // at the end to find the layers it did not mention.
  for (int32_t i = 0; i < Count(); ++i) (*this)[i].DoStateChange({}, TLayerStates{lsCustom});
  for (TEntry& e : entries) {
    TFontMaster& master = font->FontMasters().ForceByLocation(e.Location, true);
    // Only a transfer of outlines may add a layer. Otherwise a location where this glyph has none
    // is skipped, as a new layer would have metrics or a tag but no outline.
    TGlyphLayerNew* layer = outline ? &ForceMaster(&master, false) : FindByMaster(&master);
    if (!layer) continue;
    layer->DoStateChange(TLayerStates{lsCustom}, {});
    e.Block->ApplyTo(*layer, aSameFont, aGlyphPropertyFlags, aMetricsPropertyFlags);
  }
  if (outline)
    for (int32_t i = Count() - 1; i >= 0; --i)
      if (!(*this)[i].States().Contains(lsCustom)) Delete(i);
}

// Writes the glyph as it is at one location, with an 8-byte header of two offsets: the layer
// block, which is 8, and the anchors, which points right behind that block. No anchors are written
// here; the stream is left at its end for them to follow.
void TGlyphContainer::SaveInstanceToUniversalStream(TStream& aStream, const TBaseLayer& aBaseLayer) {
  const int64_t start = aStream.Position();
  WriteInteger(aStream, 0);
  WriteInteger(aStream, 0);
  const int64_t layer = aStream.Position();
  std::unique_ptr<TLayerInstance> instance = fLayers.InstanceNeededEx(aBaseLayer);
  instance->Layer().SaveToUniversalStream(aStream);
  const int64_t anchors = aStream.Position();
  WriteInt32At(aStream, start, static_cast<int32_t>(layer - start));
  WriteInt32At(aStream, start + 4, static_cast<int32_t>(anchors - start));
  aStream.SetPosition(aStream.Size());
}

void TGlyphContainer::LoadInstanceFromUniversalStream(TStream& aStream, TFontMaster& aMaster, bool aSameFont,
                                                      double aScale, TGlyphPropertyFlags aGlyphPropertyFlags,
                                                      TMetricsPropertyFlags aMetricsPropertyFlags) {
  const int64_t start = aStream.Position();
  Need(aStream, 8);
  const int32_t layer = ReadInteger(aStream);
  (void)ReadInteger(aStream);  // the anchors: read by the layout model
  // The header takes 8 bytes, so a smaller offset would read the offsets themselves as layer data.
  if (layer < 8) throw EReadError("Layer transfer record: the layer data inside the header");
  SeekWithin(aStream, start, layer);
  TParsedLayerBlock block(this);
  // Read before the target layer is looked up or added, so a damaged record does not leave a new
  // empty layer behind.
  block.Read(aStream, aScale);
  TGlyphLayerMaster* target = fLayers.FindByMaster(&aMaster);
  if (!target) target = &fLayers.ForceMaster(&aMaster, false);
  block.ApplyTo(*target, aSameFont, aGlyphPropertyFlags, aMetricsPropertyFlags);
}

}  // namespace vm::fe
