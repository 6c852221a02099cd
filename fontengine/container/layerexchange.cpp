// The glyph exchange stream of layers: a glyph's layers keyed by their design-space locations, to
// copy them between fonts, and the layer transfer record of one location.
#include <array>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {
namespace {

// The stream layer reads missing bytes as zero: every fixed field is checked against what is left.
void Need(TStream& aStream, int64_t aBytes) {
  if (aBytes < 0 || RemainingBytes(aStream) < aBytes) throw EReadError("Stream read error");
}

void WriteInt32At(TStream& aStream, int64_t aPosition, int32_t aValue) {
  const int64_t back = aStream.Position();
  aStream.SetPosition(aPosition);
  WriteInteger(aStream, aValue);
  aStream.SetPosition(back);
}

void SeekWithin(TStream& aStream, int64_t aStart, int64_t aOffset) {
  if (aOffset < 0 || aStart + aOffset > aStream.Size()) throw EReadError("Exchange stream: an offset outside the stream");
  aStream.SetPosition(aStart + aOffset);
}

enum TSide : uint8_t { sLSB, sRSB, sAW, sTSB, sBSB, sAH };

// The six sides measured from the ink box (y up; a box's Bottom is its largest y).
std::array<double, 6> SideValues(const TOutlineMetrics& aMetrics, const TDoubleRect& aInk) {
  return {aInk.Left - aMetrics.HorizontalOffset,
          aMetrics.HorizontalOffset + aMetrics.AdvanceWidth - aInk.Right,
          aMetrics.AdvanceWidth,
          aMetrics.VerticalOffset - aInk.Bottom,
          aInk.Top - (aMetrics.VerticalOffset - aMetrics.AdvanceHeight),
          aMetrics.AdvanceHeight};
}

struct TMetricsRecord {
  std::array<double, 6> Values{};
  std::array<std::u16string, 6> Expressions;
  std::array<TExpressionTarget, 6> Targets{};
};

void SaveMetrics(TStream& aStream, const TOutlineMetrics& aMetrics, const TDoubleRect& aInk) {
  for (double v : SideValues(aMetrics, aInk)) WriteDouble(aStream, v);
  for (const std::u16string& e : aMetrics.Expressions) WriteUnicodeString(aStream, e);
  for (TExpressionTarget t : aMetrics.Targets) WriteByte(aStream, t);
}

TMetricsRecord LoadMetrics(TStream& aStream, double aScale) {
  TMetricsRecord r;
  Need(aStream, 48);
  for (double& v : r.Values) {
    const double read = ReadDouble(aStream) * aScale;
    v = std::isfinite(read) ? static_cast<double>(RoundValue(std::clamp(read, -1e9, 1e9))) : 0;
  }
  for (std::u16string& e : r.Expressions) {
    Need(aStream, 4);
    e = ReadUnicodeString(aStream);
  }
  Need(aStream, 6);
  for (TExpressionTarget& t : r.Targets) {
    const uint8_t b = ReadByte(aStream);
    if (b > etReset) RaiseFontExceptionFmt("Invalid expression target %d", {b});
    t = b == etReset ? etValue : static_cast<TExpressionTarget>(b);
  }
  return r;
}

// The sides the flags select, in the order LSB with AW, AW, LSB, RSB, AH, TSB, BSB. A left side
// bearing moves the outline (the advance box stays; alone it keeps the right side bearing too), a
// top side bearing the vertical offset (keeping the bottom side bearing).
void ApplyMetrics(TOutlineMetrics& aMetrics, TOutlineBase& aOutline, const TMetricsRecord& aRecord,
                  TGlyphPropertyFlags aGlyphFlags, TMetricsPropertyFlags aSides) {
  const auto& v = aRecord.Values;
  if (aGlyphFlags.Contains(gpMetrics)) {
    const auto moveToLSB = [&] {
      const double d = v[sLSB] - aMetrics.ValueLSB(aOutline.BoundingBoxInk());
      if (std::fabs(d) > 1e-7) aOutline.MoveOutline(d, 0);
      return d;
    };
    if (aSides.Contains(mpAW) && aSides.Contains(mpLSB)) {
      moveToLSB();
      aMetrics.InitAW(v[sAW]);
    } else if (aSides.Contains(mpAW)) {
      aMetrics.InitAW(v[sAW]);
    } else if (aSides.Contains(mpLSB)) {
      aMetrics.AdvanceWidth += moveToLSB();
    }
    const TDoubleRect ink = aOutline.BoundingBoxInk();
    if (aSides.Contains(mpRSB)) aMetrics.AdvanceWidth = ink.Right + v[sRSB] - aMetrics.HorizontalOffset;
    if (aSides.Contains(mpAH)) aMetrics.AdvanceHeight = v[sAH];
    if (aSides.Contains(mpTSB)) {
      const double offset = ink.Bottom + v[sTSB];
      aMetrics.AdvanceHeight += offset - aMetrics.VerticalOffset;
      aMetrics.VerticalOffset = offset;
    }
    if (aSides.Contains(mpBSB)) aMetrics.AdvanceHeight = v[sBSB] - ink.Top + aMetrics.VerticalOffset;
    aMetrics.AdvanceWidth = std::max(0.0, aMetrics.AdvanceWidth);
    aMetrics.AdvanceHeight = std::max(0.0, aMetrics.AdvanceHeight);
    const TMetricsPropertyFlag sides[] = {mpLSB, mpRSB, mpAW, mpTSB, mpBSB, mpAH};
    for (size_t i = 0; i < 6; ++i)
      if (aSides.Contains(sides[i])) aMetrics.Targets[i] = etValue;
  }
  if (aGlyphFlags.Contains(gpExpressions)) {
    aMetrics.Expressions = aRecord.Expressions;
    aMetrics.Targets = aRecord.Targets;
  }
}

}  // namespace

// A layer block read whole, before anything changes.
struct TParsedLayerBlock {
  explicit TParsedLayerBlock(TGlyphContainer* aGlyph)
      : Tag(aGlyph && aGlyph->FontContainer() ? &aGlyph->FontContainer()->TagSettings() : nullptr),
        Outline(aGlyph), Decomposed(aGlyph), Mask(aGlyph) {}
  TTagObject Tag;
  TOutlineBase Outline, Decomposed, Mask;
  bool HasDecomposed = false, HasMask = false;
  TMetricsRecord Metrics;

  void Read(TStream& aStream, double aScale) {
    const int64_t start = aStream.Position();
    Need(aStream, 20);
    std::array<int32_t, 5> at{};
    for (int32_t& o : at) o = ReadInteger(aStream);
    for (size_t i = 0; i < at.size(); ++i)
      if ((at[i] < 20 && !(i == 3 && at[i] == 0)) || start + at[i] > aStream.Size())
        throw EReadError("Layer block: an offset outside the stream");
    SeekWithin(aStream, start, at[0]);
    Need(aStream, 6);
    Tag.LoadFromStream(aStream);
    SeekWithin(aStream, start, at[1]);
    Outline.LoadFromUniversalStream(aStream, aScale);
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
    Metrics = LoadMetrics(aStream, aScale);
  }

  void ApplyTo(TGlyphLayerNew& aLayer, bool aSameFont, TGlyphPropertyFlags aFlags, TMetricsPropertyFlags aSides) {
    if (aFlags.Contains(gpNoteTagExport)) {
      TFontContainer* font = aLayer.FontContainer();
      if (Tag.TagType() == ttIndex && font) {
        const TAlphaColor colour = Tag.TagColor();
        if (colour != 0) aLayer.TagObject().SetTagIndex(font->TagSettings().ForceColor(colour));
      } else {
        aLayer.TagObject().Assign(Tag);
      }
    }
    if (aFlags.Contains(gpOutline)) {
      aLayer.Outline().CopyFromEx(aFlags.Contains(gpOutlineDecomposed) && HasDecomposed ? Decomposed : Outline);
      if (!aSameFont) aLayer.Outline().RemoveHintingData();
      aLayer.Selection().ClearElementSelection();
    }
    if (aFlags.Contains(gpMask) && HasMask) {
      aLayer.Mask().Outline.CopyFromEx(Mask);
      if (!aSameFont) aLayer.Mask().Outline.RemoveHintingData();
    }
    ApplyMetrics(aLayer.Metrics(), aLayer.Outline(), Metrics, aFlags, aSides);
  }
};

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
    TOutlineBase decomposed(Glyph());
    decomposed.CopyFromEx(Outline());
    decomposed.Decompose();
    decomposed.SaveToUniversalStream(aStream);
  }
  at[3] = aStream.Position();
  if (fMask) fMask->Outline.SaveToUniversalStream(aStream);
  else TOutlineBase(Glyph()).SaveToUniversalStream(aStream);
  at[4] = aStream.Position();
  SaveMetrics(aStream, Metrics(), Outline().BoundingBoxInk());
  const int64_t end = aStream.Position();
  for (size_t i = 0; i < at.size(); ++i)
    WriteInt32At(aStream, start + 4 * static_cast<int64_t>(i), static_cast<int32_t>(at[i] - start));
  aStream.SetPosition(end);
}

void TGlyphLayers::SaveToUniversalStream(TStream& aStream) {
  const int64_t start = aStream.Position();
  const int32_t n = Count();
  for (int32_t i = 0; i <= n; ++i) WriteInteger(aStream, 0);
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < n; ++i) {
    offsets.push_back(static_cast<int32_t>(aStream.Position() - start));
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

void TGlyphLayers::LoadFromUniversalStream(TStream& aStream, bool aSameFont, double aScale,
                                           TGlyphPropertyFlags aGlyphPropertyFlags,
                                           TMetricsPropertyFlags aMetricsPropertyFlags) {
  const int64_t start = aStream.Position();
  Need(aStream, 4);
  const int32_t n = ReadInteger(aStream);
  if (n < 0 || int64_t{n} * 4 > RemainingBytes(aStream)) throw EReadError("Exchange stream: a layer count past the end");
  std::vector<int32_t> offsets(static_cast<size_t>(n));
  for (int32_t& o : offsets) {
    o = ReadInteger(aStream);
    if (o < 4 + 4 * n) throw EReadError("Exchange stream: a layer entry inside the offset list");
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
  if (!font) return;
  const bool outline = aGlyphPropertyFlags.Contains(gpOutline);
  for (int32_t i = 0; i < Count(); ++i) (*this)[i].DoStateChange({}, TLayerStates{lsCustom});
  for (TEntry& e : entries) {
    TFontMaster& master = font->FontMasters().ForceByLocation(e.Location, true);
    TGlyphLayerNew* layer = outline ? &ForceMaster(&master, false) : FindByMaster(&master);
    if (!layer) continue;
    layer->DoStateChange(TLayerStates{lsCustom}, {});
    e.Block->ApplyTo(*layer, aSameFont, aGlyphPropertyFlags, aMetricsPropertyFlags);
  }
  if (outline)
    for (int32_t i = Count() - 1; i >= 0; --i)
      if (!(*this)[i].States().Contains(lsCustom)) Delete(i);
}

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
  if (layer < 8) throw EReadError("Layer transfer record: the layer data inside the header");
  SeekWithin(aStream, start, layer);
  TParsedLayerBlock block(this);
  block.Read(aStream, aScale);
  TGlyphLayerMaster* target = fLayers.FindByMaster(&aMaster);
  if (!target) target = &fLayers.ForceMaster(&aMaster, false);
  block.ApplyTo(*target, aSameFont, aGlyphPropertyFlags, aMetricsPropertyFlags);
}

}  // namespace vm::fe
