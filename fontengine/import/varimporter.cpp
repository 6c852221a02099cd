#include "fontengine/import/varimporter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fontengine/container/layervaroutline.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/import/outlinesink.h"
#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/tablereader.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

namespace {

// The bytes a table needs, checked before they are read.
void Need(const TPaddedReader& aReader, size_t aOffset, size_t aCount, std::string_view aTag) {
  if (!aReader.Has(aOffset, aCount)) RaiseFontExceptionFmt("%s table is truncated", {std::string(aTag)});
}

double Fixed(const TPaddedReader& aReader, size_t aOffset) { return FixedToDouble(aReader.S32(aOffset)); }

// What the variations of one table (gvar, CFF2) make in all: a delta decoded, a master compared
// while looking one up, a point of a layer's outline count one each, a new master cMasterWork for
// each glyph of the font. At most
// TVarImporter::cVariationWorkPerByte for each byte of the table, at least cMinVariationWork.
class TVariationWork {
 public:
  TVariationWork(const char* aTable, size_t aTableBytes, int64_t aPerByte = TVarImporter::cVariationWorkPerByte,
                 int64_t aAtLeast = TVarImporter::cMinVariationWork)
      : fTable(aTable), fTotal(std::max(aAtLeast, aPerByte * static_cast<int64_t>(aTableBytes))), fLeft(fTotal) {}
  // False, with a warning, once the work is used up.
  bool Spend(int64_t aWork, int32_t aGlyph) {
    fLeft -= aWork;
    if (fLeft >= 0) return true;
    TWarningCollector::AddFmt("The %s table's variations make more than %d deltas, masters and points in all; "
                              "those from glyph %d on are left out",
                              {std::string(fTable), fTotal, aGlyph});
    return false;
  }
  // A new master: every glyph may get its layer there, each of them counted cMasterWork.
  bool SpendMaster(int32_t aGlyphCount, int32_t aGlyph) {
    return Spend(TVarImporter::cMasterWork * static_cast<int64_t>(aGlyphCount), aGlyph);
  }
  int64_t Spent() const { return fTotal - fLeft; }

 private:
  const char* fTable;
  int64_t fTotal, fLeft;
};

}  // namespace

TVarImporter::TVarImporter(TFontContainer& aFontContainer) : fFontContainer(aFontContainer) {}

void TVarImporter::LoadFromStreamFvar(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 4, "fvar");
  const uint16_t major = r.U16(0), minor = r.U16(2);
  if (major != 1) RaiseFontExceptionFmt("Unknown fvar table version (%d.%d)", {major, minor});
  Need(r, 0, 16, "fvar");
  const size_t axesAt = r.U16(4);
  const size_t axisCount = r.U16(8), axisSize = r.U16(10), instanceCount = r.U16(12), instanceSize = r.U16(14);
  if (axisCount > 0 && axisSize < 20) RaiseFontException("fvar table is truncated");
  if (axisCount > cMaxAxes) RaiseFontExceptionFmt("The fvar table names %d axes, more than the %d a font may have", {static_cast<int64_t>(axisCount), cMaxAxes});
  Need(r, axesAt, axisCount * axisSize, "fvar");
  TVariationAxes& axes = fFontContainer.VariationAxes();
  for (size_t i = 0; i < axisCount; ++i) {
    const size_t at = axesAt + i * axisSize;
    TVariationAxis& axis = axes.AddVariationAxis(-1);
    axis.InitByTag(std::string(reinterpret_cast<const char*>(aTable.data() + at), 4));
    axis.Selected = i == 0;
    axis.minValue = Fixed(r, at + 4);
    axis.defaultValue = Fixed(r, at + 8);
    axis.maxValue = Fixed(r, at + 12);
    axis.axisHidden = (r.U16(at + 16) & 1) != 0;
    axis.axisNameID = r.U16(at + 18);
    fFontContainer.FontMasters().AddVariationAxis(axes.Count() - 1);
  }
  axes.RebuildIds();
  for (int32_t m = 0; m < fFontContainer.FontMasters().Count(); ++m) fFontContainer.FontMasters()[m].RecalcCoordinates();
  // Instances: subfamilyNameID, flags, one Fixed per axis, then the PostScript name id when the
  // record has room for it.
  const size_t instancesAt = axesAt + axisCount * axisSize;
  if (instanceCount > 0 && instanceSize < 4 + 4 * axisCount) RaiseFontException("fvar table is truncated");
  Need(r, instancesAt, instanceCount * instanceSize, "fvar");
  TVarInstances& instances = fFontContainer.VarInstances();
  for (size_t i = 0; i < instanceCount; ++i) {
    const size_t at = instancesAt + i * instanceSize;
    TVarInstance& inst = instances.AddInstance();
    inst.Include = true;
    inst.SubfamilyNameID = r.U16(at);
    inst.flags = r.U16(at + 2);
    inst.Coordinates.Clear();
    for (size_t a = 0; a < axisCount; ++a) inst.Coordinates.Add(static_cast<float>(Fixed(r, at + 4 + 4 * a)));
    inst.PostScriptNameID = instanceSize == axisCount * 4 + 6 ? r.U16(at + 4 + 4 * axisCount) : 0xFFFF;
  }
}

void TVarImporter::LoadFromStreamAvar(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  // Another major version is passed over, however its header is laid out.
  Need(r, 0, 2, "avar");
  if (r.U16(0) != 1) return;
  Need(r, 0, 8, "avar");
  const int32_t count = r.U16(6);
  TMemoryStream s(std::vector<uint8_t>(aTable.begin() + 8, aTable.end()));
  TVariationAxes& axes = fFontContainer.VariationAxes();
  for (int32_t i = 0; i < count && i < axes.Count(); ++i) axes[i].LoadValueMapsFromStream(s);
  // Masters made before (the CFF2 outlines) stand at new design coordinates now.
  for (int32_t m = 0; m < fFontContainer.FontMasters().Count(); ++m) fFontContainer.FontMasters()[m].RecalcCoordinates();
}

void TVarImporter::LoadFromStreamGvar(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 4, "gvar");
  const uint16_t major = r.U16(0), minor = r.U16(2);
  if (major != 1) RaiseFontExceptionFmt("Unknown gvar table version (%d.%d)", {major, minor});
  Need(r, 0, 20, "gvar");
  if (r.U16(4) != fFontContainer.VariationAxes().Used()) throw EVARException("Unexpected value for AxisCount in gvar");
  if (r.U16(12) != fFontContainer.GlyphCount()) throw EVARException("Unexpected value for GlyphCount in gvar");
  TGlyphVariationTable table;
  table.LoadFromBytes(aTable);
  // A glyph whose data runs past the table is only logged: it keeps its default outline.
  if (table.GlyphsPastTheEnd > 0) LogError("Glyph variation data out of bounds");
  fGlyphVariations.Clear();
  fGvarBytes = aTable.size();
  // Glyphs may share one block (offsets that go back): what their headers decode and keep is
  // bounded in all, and counts to the work of the masters and layers made from them later.
  TVariationWork kept("gvar", aTable.size(), cKeptDeltasPerByte, cMinKeptDeltas);
  TVariationWork work("gvar", aTable.size());
  TVariationWork keptHeaders("gvar", aTable.size() / cBytesPerKeptHeader, 1, cMinKeptHeaders);
  fGvarWorkSpent = 0;
  for (int32_t g = 0; g < fFontContainer.GlyphCount(); ++g) {
    const std::span<const uint8_t> block = table.GlyphData(g);
    // Only a glyph that varies needs its default outline.
    const TVarGlyphOutline base = block.empty() ? TVarGlyphOutline{} : VarOutlineOfLayer(fFontContainer.Glyph(g).MainLayer());
    // What the block's headers would decode is known from their count before any is decoded.
    const int64_t stated = block.size() >= 2 ? (static_cast<int64_t>(block[0] << 8 | block[1]) & 0x0FFF) : 0;
    const int64_t decoded = stated * base.DeltaCount();
    if (!keptHeaders.Spend(stated, g) || !kept.Spend(decoded, g) || !work.Spend(decoded, g)) break;
    TTupleVariationHeaders& headers = fGlyphVariations.Add(base);
    try {
      headers.LoadFromStream(block, table.AxisCount, table.SharedTuples);
    } catch (const Exception&) {
      // What was read of a block that runs out is not trusted: the glyph keeps its default outline.
      LogError("Glyph variation data out of bounds");
      headers.Clear();
    }
  }
  fGvarWorkSpent = work.Spent();
}

void TVarImporter::LoadFromStreamSTAT(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 2, "STAT");
  if (r.U16(0) != 1) return;
  Need(r, 0, 18, "STAT");
  const size_t designAxisSize = r.U16(4), designAxisCount = r.U16(6);
  const size_t designAxesAt = r.U32(8), valueCount = r.U16(12), valuesAt = r.U32(14);
  TStyleAttributes& style = fFontContainer.StyleAttributes();
  // 0xFFFF names no text: the container keeps -1 for that.
  if (r.U16(2) != 0) style.ElidedFallbackNameID = r.U16(18) == 0xFFFF ? -1 : r.U16(18);
  TVariationAxes& axes = fFontContainer.VariationAxes();
  std::vector<std::string> designTags;
  // Each axis added looks through the ones before it: no font names more than cMaxAxes.
  if (designAxisCount > cMaxAxes) {
    TWarningCollector::AddFmt("The STAT table names %d design axes, more than the %d a font may have; it is not read",
                              {static_cast<int64_t>(designAxisCount), cMaxAxes});
    return;
  }
  if (designAxisCount > 0 && designAxesAt > 0 && designAxisSize > 7) {
    Need(r, designAxesAt, designAxisCount * designAxisSize, "STAT");
    for (size_t i = 0; i < designAxisCount; ++i) {
      const size_t at = designAxesAt + i * designAxisSize;
      const std::string tag(reinterpret_cast<const char*>(aTable.data() + at), 4);
      designTags.push_back(tag);
      TVariationAxis* axis = axes.FindByTag(tag);
      if (!axis) {
        axis = &axes.AddVariationAxis(-1);
        axis->InitByTag(tag);
        axis->axisUsed = false;
        axis->axisNameID = r.U16(at + 4);
      }
      axis->axisOrdering = r.U16(at + 6);
    }
    axes.RebuildIds();
  }
  // The container axis of a design-axis index.
  auto axisOf = [&](size_t aIndex) -> TVariationAxis& {
    TVariationAxis* axis = aIndex < designTags.size() ? axes.FindByTag(designTags[aIndex]) : nullptr;
    if (!axis) throw EVARException("Axis not found in VariationAxes");
    return *axis;
  };
  Need(r, valuesAt, 2 * valueCount, "STAT");
  // Offsets may point at one record: the axis values read take no more than the table's bytes
  // would hold, six bytes for each (axis, value) pair.
  size_t pairsLeft = aTable.size() / 6;
  auto spend = [&](size_t aPairs) {
    if (aPairs > pairsLeft) RaiseFontException("STAT axis values take more bytes than the table holds");
    pairsLeft -= aPairs;
  };
  for (size_t i = 0; i < valueCount; ++i) {
    const size_t at = valuesAt + r.U16(valuesAt + 2 * i);
    Need(r, at, 2, "STAT");
    const uint16_t format = r.U16(at);
    if (format < 1 || format > 4) continue;
    if (format == 4) {
      const size_t count = r.U16(at + 2);
      Need(r, at, 8 + 6 * count, "STAT");
      spend(count);
      TStatAxisValue& value = style.StatAxisValues.AddStatAxisValue();
      value.format = format;
      value.Selected = i == 0;
      value.SetFlags(r.U16(at + 4));
      value.valueNameID = r.U16(at + 6);
      for (size_t k = 0; k < count; ++k) value.AddAxisValue(&axisOf(r.U16(at + 8 + 6 * k)), Fixed(r, at + 10 + 6 * k));
    } else {
      Need(r, at, format == 1 ? 12 : format == 2 ? 20 : 16, "STAT");
      spend(1);
      TStatAxisValue& value = style.StatAxisValues.AddStatAxisValue();
      value.format = format;
      value.Selected = i == 0;
      TVariationAxis& axis = axisOf(r.U16(at + 2));
      value.SetFlags(r.U16(at + 4));
      value.valueNameID = r.U16(at + 6);
      value.AddAxisValue(&axis, Fixed(r, at + 8));
      if (format == 2) {
        value.rangeMinValue = TFixedRec::FromInt32(r.S32(at + 12));
        value.rangeMaxValue = TFixedRec::FromInt32(r.S32(at + 16));
      } else if (format == 3) {
        value.linkedValue = Fixed(r, at + 12);
      }
    }
  }
  style.StatAxisValues.RebuildIds();
}

void TVarImporter::LoadFromStreamMVAR(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 4, "MVAR");
  const uint16_t major = r.U16(0), minor = r.U16(2);
  if (major != 1) RaiseFontExceptionFmt("Unknown MVAR table version (%d.%d)", {major, minor});
  Need(r, 0, 12, "MVAR");
  const size_t recordSize = r.U16(6), recordCount = r.U16(8), storeAt = r.U16(10);
  if (recordCount > 0 && recordSize < 8) RaiseFontException("MVAR table is truncated");
  Need(r, 12, recordCount * recordSize, "MVAR");
  for (size_t i = 0; i < recordCount; ++i) {
    const size_t at = 12 + i * recordSize;
    TMVValueRecord& rec = fValueRecords.emplace_back();
    rec.valueTag = std::string(reinterpret_cast<const char*>(aTable.data() + at), 4);
    rec.deltaSetOuterIndex = r.U16(at + 4);
    rec.deltaSetInnerIndex = r.U16(at + 6);
  }
  // Offset 0 names no store (the header's own bytes would read as one): a safety bound.
  if (storeAt > 0 && storeAt < aTable.size())
    fItemVariationStore.LoadFromStream(aTable.subspan(storeAt), fFontContainer.VariationAxes().Used());
}

std::vector<std::pair<int32_t, int32_t>> ReadDeltaSetIndexMap(std::span<const uint8_t> aTable, size_t aOffset,
                                                              int32_t aGlyphCount) {
  const TPaddedReader r(aTable);
  Need(r, aOffset, 2, "delta-set index map");
  // The map format is not looked at, but for format 1, whose count has 32 bits.
  const bool wideCount = r.U8(aOffset) == 1;
  const uint8_t entryFormat = r.U8(aOffset + 1);
  const size_t count = wideCount ? r.U32(aOffset + 2) : r.U16(aOffset + 2);
  const size_t entriesAt = aOffset + (wideCount ? 6 : 4);
  const int32_t innerBits = (entryFormat & 0x0F) + 1;
  const size_t entrySize = ((entryFormat >> 4) & 3) + 1;
  const size_t used = std::min(count, static_cast<size_t>(std::max(aGlyphCount, 0)));
  Need(r, entriesAt, used * entrySize, "delta-set index map");
  std::vector<std::pair<int32_t, int32_t>> out;
  out.reserve(static_cast<size_t>(std::max(aGlyphCount, 0)));
  std::pair<int32_t, int32_t> last{0, 0};
  for (int32_t g = 0; g < aGlyphCount; ++g) {
    if (static_cast<size_t>(g) < count) {
      uint32_t entry = 0;
      for (size_t b = 0; b < entrySize; ++b) entry = entry << 8 | r.U8(entriesAt + g * entrySize + b);
      last = {static_cast<int32_t>(entry >> innerBits), static_cast<int32_t>(entry & ((1u << innerBits) - 1))};
    }
    out.push_back(last);
  }
  return out;
}

void TVarImporter::AdjustMetrics(std::span<const uint8_t> aTable, const TItemVariationStore& aStore, uint32_t aMapOffset,
                                 TAdjusted aAdjusted) {
  const int32_t count = fFontContainer.GlyphCount();
  std::vector<std::pair<int32_t, int32_t>> map;
  if (aMapOffset != 0) map = ReadDeltaSetIndexMap(aTable, aMapOffset, count);
  TFontMaster* def = fFontContainer.FontMasters().DefaultMaster();
  for (int32_t g = 0; g < count; ++g) {
    TGlyphLayers& layers = fFontContainer.Glyph(g).Layers();
    TGlyphLayerMaster* base = layers.DefaultMaster();
    if (!base) continue;
    const auto [outer, inner] = aMapOffset != 0 ? map[static_cast<size_t>(g)] : std::pair<int32_t, int32_t>{0, g};
    const TOutlineMetrics& from = base->Metrics();
    const int32_t value = aAdjusted == adAdvanceWidth    ? from.IntValueAW()
                          : aAdjusted == adAdvanceHeight ? from.IntValueAH()
                                                         : static_cast<int32_t>(RoundValue(from.VerticalOffset()));
    for (int32_t l = 0; l < layers.Count(); ++l) {
      TGlyphLayerMaster& layer = layers[l];
      if (&layer == base || !layer.Master() || layer.Master() == def) continue;
      const double v = value + aStore.GetDelta(layer.Master()->Tuple(), outer, inner);
      if (aAdjusted == adAdvanceWidth) layer.Metrics().InitAW(v);
      else if (aAdjusted == adAdvanceHeight) layer.Metrics().InitAH(v);
      else layer.Metrics().SetVerticalOffset(v);
    }
  }
}

namespace {

// The table's item variation store; empty without one.
TItemVariationStore ReadLocalStore(std::span<const uint8_t> aTable, uint32_t aStoreOffset, int32_t aAxisCount) {
  TItemVariationStore store;
  // Offset 0 names no store (the header's own bytes would read as one): a safety bound; the
  // empty store gives every layer a delta of 0.
  if (aStoreOffset != 0 && aStoreOffset < aTable.size()) store.LoadFromStream(aTable.subspan(aStoreOffset), aAxisCount);
  return store;
}

}  // namespace

void TVarImporter::LoadFromStreamHVAR(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 2, "HVAR");
  if (r.U16(0) != 1) return;
  Need(r, 0, 20, "HVAR");
  const TItemVariationStore store = ReadLocalStore(aTable, r.U32(4), fFontContainer.VariationAxes().Used());
  AdjustMetrics(aTable, store, r.U32(8), adAdvanceWidth);
}

void TVarImporter::LoadFromStreamVVAR(std::span<const uint8_t> aTable) {
  const TPaddedReader r(aTable);
  Need(r, 0, 2, "VVAR");
  if (r.U16(0) != 1) return;
  Need(r, 0, 24, "VVAR");
  const TItemVariationStore store = ReadLocalStore(aTable, r.U32(4), fFontContainer.VariationAxes().Used());
  AdjustMetrics(aTable, store, r.U32(8), adAdvanceHeight);
  if (const uint32_t vOrgMapping = r.U32(20); vOrgMapping != 0) AdjustMetrics(aTable, store, vOrgMapping, adVerticalOrigin);
}

void TVarImporter::InstantiateMasters() {
  TVariationAxes& axes = fFontContainer.VariationAxes();
  TVarInstances& instances = fFontContainer.VarInstances();
  for (int32_t i = 0; i < instances.Count(); ++i) {
    TVarCoordinates& c = instances[i].Coordinates;
    for (int32_t a = 0; a < axes.Count() && a < c.Count(); ++a) c.SetItem(a, static_cast<float>(axes[a].UserToDesignSpace(c[a])));
  }
  TFontMasters& masters = fFontContainer.FontMasters();
  // The master at one corner of a region (found by its neutralised tuple, or made).
  auto masterAt = [&](const TVarTuple& aTuple) -> TFontMaster& {
    TVarTuple tuple;
    tuple.Assign(aTuple);
    return masters.ForceMaster(tuple, true);
  };
  auto corners = [](const TTupleVariationHeader& aHeader) {
    return std::array<const TVarTuple*, 3>{&aHeader.PeakTuple(), &aHeader.StartTuple(), &aHeader.EndTuple()};
  };
  // What the glyphs' variations make in all (masters compared and made, the points of their
  // layers) is bounded by the gvar table's size; the glyphs from the one where it runs out keep
  // their default outline only.
  TVariationWork work("gvar", fGvarBytes);
  work.Spend(fGvarWorkSpent, 0);  // what decoding the glyphs' headers took
  // The layers made keep their points: as few for each byte of the table as the headers kept.
  TVariationWork layerDeltas("gvar", fGvarBytes, cKeptDeltasPerByte, cMinKeptDeltas);
  auto makeMasters = [&](int32_t aGlyph) {
    const TTupleVariationHeaders& headers = fGlyphVariations[aGlyph];
    for (int32_t h = 0; h < headers.Count(); ++h) {
      if (!work.Spend(3 * static_cast<int64_t>(masters.Count()), aGlyph)) return false;
      for (const TVarTuple* t : corners(headers[h])) {
        const int32_t before = masters.Count();
        masterAt(*t);
        if (masters.Count() > before && !work.SpendMaster(fFontContainer.GlyphCount(), aGlyph)) return false;
      }
    }
    return true;
  };
  int32_t varied = std::min(fGlyphVariations.Count(), fFontContainer.GlyphCount());
  for (int32_t g = 0; g < varied; ++g)
    if (!makeMasters(g)) varied = g;
  // The font-wide metrics: every MVAR record on every primary master, then the masters at the
  // peaks of the metric interpolation's regions made primary (their metrics interpolated).
  // The interpolation runs with or without an MVAR table: the peak masters get their metrics
  // either way.
  {
    if (!fValueRecords.empty() && !fItemVariationStore.IsEmpty()) {
      for (int32_t m = 0; m < masters.Count(); ++m) {
        TFontMaster& master = masters[m];
        if (!master.IsPrimary()) continue;
        for (const TMVValueRecord& rec : fValueRecords) fItemVariationStore.Apply(master, rec);
      }
      masters.InvalidateInstance();
    }
    {
      TFontMetricsInterpolator interpolator(&axes, masters);
      interpolator.Prepare();
      std::vector<TFontMaster*> peaks;
      for (const auto& header : interpolator.FontMetricsHeaders().Items())
        if (TFontMaster* at = nullptr; masters.FindByTuple(header->PeakTuple(), at)) peaks.push_back(at);
      for (TFontMaster* m : peaks) masters.ForcePrimary(*m);
    }
    masters.InvalidateInstance();
  }
  // Every glyph's layer at each master of its regions.
  for (int32_t g = 0; g < varied; ++g) {
    const TTupleVariationHeaders& headers = fGlyphVariations[g];
    if (headers.Count() == 0) continue;
    TGlyphContainer& glyph = fFontContainer.Glyph(g);
    TGlyphLayerMaster& main = glyph.MainLayer();
    for (int32_t h = 0; h < headers.Count(); ++h) {
      for (const TVarTuple* t : corners(headers[h])) {
        TFontMaster& master = masterAt(*t);
        if (&master == masters.DefaultMaster() || glyph.Layers().FindByMaster(&master)) continue;
        const int64_t points = 1 + static_cast<int64_t>(main.Outline().NumberOfPoints());
        if (!work.Spend(points, g) || !layerDeltas.Spend(2 * points, g)) return;
        GenerateLayer(headers, main, glyph.Layers().ForceMaster(&master, false), false);
      }
    }
  }
}

namespace {

// The blend deltas of one master: the table's item variation store at the master's tuple.
class TMasterBlend final : public ICFF2Blend {
 public:
  TMasterBlend(const TItemVariationStore& aStore, const TVarTuple& aTuple) : fStore(aStore), fTuple(aTuple) {}
  int32_t RegionCount(int32_t aIndex) const override {
    if (aIndex < 0 || aIndex >= static_cast<int32_t>(fStore.ItemVariationDataSubtables.size())) return -1;
    return static_cast<int32_t>(fStore.ItemVariationDataSubtables[static_cast<size_t>(aIndex)]->RegionIndexes.size());
  }
  int32_t Delta(int32_t aIndex, std::span<const int32_t> aDeltas) const override {
    fSet.Values.assign(aDeltas.begin(), aDeltas.end());
    return fStore.GetCFF2Delta(fTuple, aIndex, fSet);
  }

 private:
  const TItemVariationStore& fStore;
  const TVarTuple& fTuple;
  mutable TDeltaSet fSet;
};

}  // namespace

void TCFF2Importer::LoadFromCFF2Table(std::span<const uint8_t> aTable) {
  TCFF2Font cff2;
  cff2.LoadFromBytes(aTable);
  if (cff2.GlyphCount() != fFontContainer.GlyphCount()) RaiseFontException("Glyph count mismatch");
  // Each region makes three masters, and every glyph is drawn at every master.
  TVariationWork work("CFF2", aTable.size());
  TItemVariationStore store;
  TFontMasters& masters = fFontContainer.FontMasters();
  if (!cff2.VariationStore.empty()) {
    store.LoadFromStream(cff2.VariationStore, fFontContainer.VariationAxes().Used());
    TVarTupleRefs tuples;
    store.AllTuples(tuples);
    for (int32_t t = 0; t < tuples.Count(); ++t) {
      if (!work.Spend(masters.Count(), 0)) return;
      TVarTuple tuple;
      tuple.Assign(tuples[t]);
      const int32_t before = masters.Count();
      masters.ForceMaster(tuple, true);
      if (masters.Count() > before && !work.SpendMaster(fFontContainer.GlyphCount(), 0)) return;
    }
  }
  for (int32_t m = 0; m < masters.Count(); ++m) {
    TFontMaster& master = masters[m];
    const TMasterBlend blend(store, master.Tuple());
    for (int32_t g = 0; g < cff2.GlyphCount(); ++g) {
      TGlyphLayerMaster& layer = fFontContainer.Glyph(g).Layers().ForceMaster(&master, false);
      TOutlineSink sink(layer.Outline());
      try {
        cff2.GetGlyphOutline(g, &blend, sink);
      } catch (const FontException&) {
        layer.Outline().Clear();  // that glyph stays empty at that master
      }
      if (!work.Spend(1 + layer.Outline().NumberOfPoints(), g)) return;
    }
  }
}

}  // namespace vm::fe
