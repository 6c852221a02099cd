/*
 * Keeps one GPOS value per font master and derives values at other locations from them. Reading a
 * record creates layers only when it names usable variation indexes; an empty set means that the
 * caller's default value applies everywhere. Layers are found by the address of their master, and
 * a missing value is interpolated through a temporary view over the set. Operations that add an
 * interpolated layer compute its value before appending it, so the new zero layer cannot disturb
 * the result. Editor streams name masters by position, so saving and loading depend on the same
 * master order.
 */
#include "fontengine/layout/valuelayers.h"

#include <algorithm>

#include "common/utils/strings.h"

#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

namespace {

constexpr TValueFormat kFields[] = {vfXPlacement, vfYPlacement, vfXAdvance, vfYAdvance};

// Narrows each interpolated member to the 16 bits that a value record stores.
TOTGPOSValue FromVar(const TVarGPOSValue& aValue) {
  TOTGPOSValue v;
  v.fXPlacement = static_cast<int16_t>(aValue.XPlacement);
  v.fYPlacement = static_cast<int16_t>(aValue.YPlacement);
  v.fXAdvance = static_cast<int16_t>(aValue.XAdvance);
  v.fYAdvance = static_cast<int16_t>(aValue.YAdvance);
  return v;
}

// The VariationIndex tables of a record's four device offsets, in field order (Device tables of
// the other delta formats give nothing).
TVarValValueRecordList ProcessVarValValue(TStream& aStream, int64_t aParentTableStartPos, const TValueRecordDevices& aDevices) {
  TVarValValueRecordList records;
  for (int i = 0; i < 4; ++i) {
    TVarValValueRecord r;
    if (!ReadVariationIndex(aStream, aParentTableStartPos, aDevices.Offsets[static_cast<size_t>(i)], r)) continue;
    // Relies on the four device members being consecutive in the enum, in the order of the
    // offsets: i = 2 yields the third one, which belongs to XAdvance.
    r.ValueFormat = static_cast<TValueFormat>(vfXPlaDevice + i);
    records.push_back(r);
  }
  return records;
}

}  // namespace

const TBaseLayer* TGPOSValueLayerMasterPrimary::Layer() const { return fMaster; }

TGPOSValueLayerIntermediate::TGPOSValueLayerIntermediate(const TVarTuple& aTuple)
    : fLayer(std::make_unique<TLayerInterpolated>(aTuple)) {}

TGPOSValueLayerIntermediate::~TGPOSValueLayerIntermediate() = default;

bool ReadVariationIndex(TStream& aStream, int64_t aStart, uint16_t aOffset, TVarValueRecord& aRecord) {
  if (aOffset == 0) return false;
  const int64_t at = aStart + aOffset;
  // The table is three 16-bit words, so all 6 bytes must lie inside the stream before the position
  // is moved.
  if (at < 0 || at + 6 > aStream.Size()) return false;
  const int64_t back = aStream.Position();
  aStream.SetPosition(at);
  const uint16_t outer = ReadUInt16BE(aStream), inner = ReadUInt16BE(aStream), format = ReadUInt16BE(aStream);
  // Restored before the format is tested, so a rejected table leaves the position unchanged too.
  aStream.SetPosition(back);
  if (format != 0x8000) return false;
  aRecord.deltaSetOuterIndex = outer;
  aRecord.deltaSetInnerIndex = inner;
  return true;
}

std::vector<TFontMaster*> ForceRegionMasters(TFontMasters& aMasters, const TItemVariationStore& aStore,
                                             const std::vector<int32_t>& aOuterIndexes) {
  TVarTupleRefs tuples;
  // The tuples of all subtables gather in one list; an outer index that occurs twice does no harm,
  // because masters are made unique below.
  for (int32_t outer : aOuterIndexes) aStore.ApplicableTuples(outer, tuples);
  std::vector<TFontMaster*> out;
  for (int32_t t = 0; t < tuples.Count(); ++t) {
    TVarTuple tuple;
    tuple.Assign(tuples[t]);
    TFontMaster* m = &aMasters.ForceMaster(tuple, true);
    // Different tuples may lead to the same master, so the check compares master addresses and
    // keeps the first occurrence.
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  }
  return out;
}

// The layers are duplicated but still point to the same masters. The list is cleared first, so the
// source must be another set; the assignment operator checks that.
void TGPOSValueLayers::CopyFrom(const TGPOSValueLayers& aSource) {
  fItems.clear();
  fItems.reserve(aSource.fItems.size());
  for (const auto& l : aSource.fItems) fItems.push_back(std::make_unique<TGPOSValueLayerMasterPrimary>(*l));
}

// A layer without a master counts as the default one. If no layer qualifies, index 0 stands in, so
// -1 is returned only for an empty set.
int32_t TGPOSValueLayers::DefaultMaster() const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!fItems[i]->Master() || fItems[i]->Master()->IsDefault()) return static_cast<int32_t>(i);
  return fItems.empty() ? -1 : 0;
}

TVarGPOSValue TGPOSValueLayers::Value(int32_t aIndex) const {
  const TOTGPOSValue& v = Items(aIndex).Value();
  return {v.fXPlacement, v.fYPlacement, v.fXAdvance, v.fYAdvance};
}

// The reference stays valid while further layers are added, since each layer is its own heap
// object and only the pointers move.
TGPOSValueLayerMasterPrimary& TGPOSValueLayers::AddMaster(TFontMaster* aMaster) {
  fItems.push_back(std::make_unique<TGPOSValueLayerMasterPrimary>(aMaster));
  return *fItems.back();
}

TGPOSValueLayerMasterPrimary* TGPOSValueLayers::FindByLayer(const TBaseLayer* aLayer) const {
  // With no default master among the layers this yields the first layer, so a null argument finds
  // nothing only in an empty set.
  if (!aLayer) return DefaultLayer();
  for (const auto& l : fItems)
    if (l->Master() == aLayer) return l.get();
  return nullptr;
}

TGPOSValueLayerMasterPrimary* TGPOSValueLayers::DefaultLayer() const {
  const int32_t d = DefaultMaster();
  return d < 0 ? nullptr : fItems[static_cast<size_t>(d)].get();
}

const TVariationAxes* TGPOSValueLayers::VariationAxes() const {
  for (const auto& l : fItems)
    if (l->Master() && l->Master()->Owner()) return &l->Master()->Owner()->VariationAxes();
  return nullptr;
}

TGPOSValueLayerMasterPrimary& TGPOSValueLayers::ForceMaster(TFontMaster* aMaster, bool aInterpolate) {
  for (const auto& l : fItems)
    if (l->Master() == aMaster) return *l;
  TOTGPOSValue value;
  // Must run before AddMaster: a zero layer already in the set would pull the interpolated value
  // towards zero. Without a master there is no tuple, and the value stays zero.
  if (aInterpolate && !fItems.empty() && aMaster) value = Interpolate(aMaster->Tuple());
  TGPOSValueLayerMasterPrimary& layer = AddMaster(aMaster);
  layer.Value() = value;
  return layer;
}

TOTGPOSValue TGPOSValueLayers::Interpolate(const TVarTuple& aTuple) const {
  const TGPOSValueLayerMasterPrimary* d = DefaultLayer();
  if (!d) return {};
  const TVariationAxes* axes = VariationAxes();
  // Without axes or a second layer nothing can vary, so the default layer's value holds at every
  // location.
  if (!axes || fItems.size() < 2) return d->Value();
  const TGPOSValueLayersView view(*this);
  TGPOSValueInterpolator interpolator(axes, view);
  interpolator.Prepare();
  return FromVar(interpolator.Generate(aTuple));
}

TGPOSLayerInstance TGPOSValueLayers::InstanceNeededEx(const TBaseLayer* aLayer) const {
  // A disabled layer skips its own stored value and is interpolated at its tuple instead. The
  // instance returned here only points into this set, so the layer must outlive it.
  if (!aLayer || aLayer->Enabled())
    if (const TGPOSValueLayerMasterPrimary* own = FindByLayer(aLayer)) return TGPOSLayerInstance(*own);
  static const TVarTuple kOrigin;
  auto made = std::make_unique<TGPOSValueLayerInterpolated>(aLayer ? aLayer->Tuple() : kOrigin);
  made->Value() = Interpolate(made->Layer()->Tuple());
  return TGPOSLayerInstance(std::move(made));
}

TOTGPOSValue TGPOSValueLayers::InstanceNeededEx(const TBaseLayer* aLayer, const TOTGPOSValue& aDefault) const {
  if (fItems.empty()) return aDefault;
  return InstanceNeededEx(aLayer).Value();
}

// The device bit follows from comparing each layer with the default: if XAdvance is 50 by default
// and 60 in another layer, the device bit of XAdvance is added. Fields that agree in all layers
// add no device bit.
TValueFormats TGPOSValueLayers::GetValueFormats() const {
  const TGPOSValueLayerMasterPrimary* d = DefaultLayer();
  if (!d) return 0;
  TValueFormats f = d->Value().ValueFormats();
  for (const auto& l : fItems)
    for (TValueFormat field : kFields)
      if (l->Value().ValueByFormat(field) != d->Value().ValueByFormat(field))
        f |= ValueFormatBit(static_cast<TValueFormat>(field + vfXPlaDevice));
  return f;
}

void TGPOSValueLayers::ReadValueRecord(TStream& aStream, int64_t aParentTableStartPos, TValueFormats aFields,
                                       TOTGPOSValue& aDefault, TFontMasters* aMasters, const TItemVariationStore* aStore) {
  fItems.clear();
  const TValueRecordDevices devices = vm::fe::ReadValueRecord(aStream, aFields, aDefault);
  // The record itself has been consumed by now, so a static value returns with aDefault filled and
  // no layers.
  if (!aMasters || !aStore || aStore->IsEmpty() || !aMasters->DefaultMaster()) return;
  const TVarValValueRecordList records = ProcessVarValValue(aStream, aParentTableStartPos, devices);
  if (records.empty()) return;
  // The default master's layer comes first, because LayersToDefault below copies from it.
  AddMaster(aMasters->DefaultMaster()).Value() = aDefault;
  std::vector<int32_t> outer;
  for (const TVarValValueRecord& r : records) outer.push_back(r.deltaSetOuterIndex);
  for (TFontMaster* m : ForceRegionMasters(*aMasters, *aStore, outer)) ForceMaster(m, false);
  // Has to follow the creation of all layers and precede the deltas: it replaces whole values, so
  // a later call would erase the sums.
  LayersToDefault();
  for (const TVarValValueRecord& r : records) {
    const auto field = static_cast<TValueFormat>(r.ValueFormat - vfXPlaDevice);
    for (const auto& l : fItems) {
      // The delta is taken at each layer's own master and added to the shared start value: with
      // XAdvance 500 and a delta of -20 at one master, that layer becomes 480 while a layer with
      // delta 0 stays at 500.
      const int32_t delta = aStore->GetDelta(l->Master()->Tuple(), r.deltaSetOuterIndex, r.deltaSetInnerIndex);
      if (delta != 0) l->Value().SetValueByFormat(field, l->Value().ValueByFormat(field) + delta);
    }
  }
}

void TGPOSValueLayers::Assign(const TGPOSValueLayers& aSource, TFontMasters* aMasters) {
  if (&aSource == this) return;
  // The result is built aside and moved in at the end, so an exception on the way leaves this set
  // as it was.
  TGPOSValueLayers copy;
  // The first layer's master decides which font the source belongs to; a null master or owner
  // counts as a font without a master list.
  const TFontMaster* first = aSource.fItems.empty() ? nullptr : aSource.fItems.front()->Master();
  const TFontMasters* theirs = first ? first->Owner() : nullptr;
  const auto one = [](const TFontMasters* aList) { return !aList || aList->Count() == 1; };
  if (!aSource.fItems.empty() && theirs == aMasters) {
    // The same font: the layers of its masters.
    for (const auto& l : aSource.fItems)
      if (l->Master() ? l->Master()->Owner() == aMasters : !aMasters) copy.ForceMaster(l->Master(), false).Value() = l->Value();
  } else if (aSource.Count() == 1 && one(aMasters) && one(theirs)) {
    copy.AddMaster(aMasters ? aMasters->DefaultMaster() : nullptr).Value() = aSource.fItems.front()->Value();
  } else if (aMasters) {
    for (const auto& l : aSource.fItems) {
      TFontMaster* master = nullptr;
      // ForceMaster reuses a layer already made, so when two source masters lead to the same
      // master here, the later value wins. If no name is found, the set ends up empty.
      if (l->Master() && aMasters->FindByName(l->Master()->Name(), master)) copy.ForceMaster(master, false).Value() = l->Value();
    }
  }
  *this = std::move(copy);
}

// Layers are compared by position, so the same layers in another order do not match. Masters are
// compared by tuple rather than address, which lets sets of different fonts match.
bool TGPOSValueLayers::Matches(const TGPOSValueLayers& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TFontMaster* a = Items(i).Master();
    const TFontMaster* b = aOther.Items(i).Master();
    if ((a == nullptr) != (b == nullptr) || (a && !a->Tuple().Equals(&b->Tuple()))) return false;
    if (!Items(i).Value().Matches(&aOther.Items(i).Value())) return false;
  }
  return true;
}

// Also true for a set without layers.
bool TGPOSValueLayers::AllEmpty() const {
  return std::all_of(fItems.begin(), fItems.end(), [](const auto& l) { return l->Value().Empty(); });
}

void TGPOSValueLayers::ClearValues() {
  for (auto& l : fItems) l->Value().Clear();
}

void TGPOSValueLayers::LayersToDefault() {
  const TGPOSValueLayerMasterPrimary* d = DefaultLayer();
  if (!d) return;
  const TOTGPOSValue v = d->Value();
  for (auto& l : fItems) l->Value() = v;
}

void TGPOSValueLayers::DeleteMaster(const TFontMaster* aMaster) {
  // Removing the last layer turns the value back into one that does not vary. A null argument
  // removes the layers that have no master.
  erase_if(fItems, [&](const auto& l) { return l->Master() == aMaster; });
}

void TGPOSValueLayers::DeleteVarLayers() {
  erase_if(fItems, [](const auto& l) { return l->Master() && !l->Master()->IsDefault(); });
}

void TGPOSValueLayers::ForceDefault(TFontMaster* aMaster) {
  // A null master always returns here, as FindByLayer answers it with the default layer of any
  // non-empty set.
  if (fItems.empty() || FindByLayer(aMaster)) return;
  const TOTGPOSValue v = aMaster ? Interpolate(aMaster->Tuple()) : TOTGPOSValue();
  AddMaster(aMaster).Value() = v;
}

void TGPOSValueLayers::ForceIntersections(const TFontMasters& aMasters) {
  if (fItems.empty()) return;
  // Every new layer from the layers as they were.
  std::vector<std::pair<TFontMaster*, TOTGPOSValue>> added;
  for (int32_t i = 0; i < aMasters.Count(); ++i) {
    TFontMaster* m = &aMasters[i];
    if (std::none_of(fItems.begin(), fItems.end(), [m](const auto& l) { return l->Master() == m; }))
      added.emplace_back(m, Interpolate(m->Tuple()));
  }
  // Appended only after all values are computed, so the result does not depend on the order of the
  // masters.
  for (const auto& [m, v] : added) AddMaster(m).Value() = v;
}

TGPOSValueLayerMasterPrimary& TGPOSValueLayers::Reinterpolate(TFontMaster* aMaster) {
  TGPOSValueLayerMasterPrimary* own = nullptr;
  for (const auto& l : fItems)
    if (l->Master() == aMaster) own = l.get();
  if (!own) return ForceMaster(aMaster, true);
  // The flag takes the layer out of the interpolation, so its old value does not feed into the new
  // one. It must be reset on every way out, including an exception, or the layer would stay
  // ignored afterwards.
  own->SetIgnore(true);
  try {
    const TOTGPOSValue v = aMaster ? Interpolate(aMaster->Tuple()) : own->Value();
    own->Value() = v;
  } catch (...) {
    own->SetIgnore(false);
    throw;
  }
  own->SetIgnore(false);
  return *own;
}

void TGPOSValueLayers::SortByLocation() {
  // Chosen before sorting, since the fallback to the first layer depends on the order. The address
  // stays valid because sorting moves the owning pointers, not the layers.
  const TGPOSValueLayerMasterPrimary* d = DefaultLayer();
  std::stable_sort(fItems.begin(), fItems.end(), [d](const auto& a, const auto& b) {
    if ((a.get() == d) != (b.get() == d)) return a.get() == d;
    // Layers without a master come ahead of those with one, which also keeps the tuple comparison
    // below from dereferencing null.
    if (!a->Master() || !b->Master()) return a->Master() == nullptr && b->Master() != nullptr;
    return a->Master()->Tuple().Items() < b->Master()->Tuple().Items();
  });
}

namespace {

// One layer's record: Int32 master position and 8 bytes of value.
constexpr int64_t kLayerRecordSize = 12;

int32_t MasterPosition(const TFontMasters* aMasters, const TFontMaster* aMaster) {
  // Position 0 also stands for a layer without a master, so on loading it becomes a layer of the
  // list's first master.
  if (!aMasters || !aMaster) return 0;
  for (int32_t i = 0; i < aMasters->Count(); ++i)
    if (&(*aMasters)[i] == aMaster) return i;
  throw EListError("Value layers: a layer's master is not in the font's master list");
}

TFontMaster* MasterAtPosition(TFontMasters* aMasters, int32_t aPosition) {
  if (!aMasters) {
    if (aPosition != 0) throw EListError(Format("List index out of bounds (%d)", {aPosition}));
    return nullptr;
  }
  return &(*aMasters)[aPosition];  // EListError outside the list
}

}  // namespace

void TGPOSValueLayers::SaveToStreamQS14(TStream& aStream, const TOTGPOSValue& aDefault, const TFontMasters* aMasters) const {
  // Writes the same form as a set with one layer, so the reader needs no special case: count 1,
  // position and value take 4 + 4 + 8 = 16 bytes.
  if (fItems.empty()) {
    WriteInteger(aStream, 1);
    WriteInteger(aStream, MasterPosition(aMasters, aMasters ? aMasters->DefaultMaster() : nullptr));
    aDefault.SaveToStreamQS14(aStream);
    return;
  }
  WriteInteger(aStream, Count());
  for (const auto& l : fItems) {
    WriteInteger(aStream, MasterPosition(aMasters, l->Master()));
    l->Value().SaveToStreamQS14(aStream);
  }
}

void TGPOSValueLayers::LoadFromStreamQS14(TStream& aStream, TOTGPOSValue& aDefault, TFontMasters* aMasters) {
  const int32_t n = ReadInteger(aStream);
  // Checked in 64 bits before any layer is made: a count of 10 needs 120 remaining bytes. A count
  // of 0 or less passes, reads no layers and sets aDefault to zero.
  if (n > 0 && static_cast<int64_t>(n) * kLayerRecordSize > RemainingBytes(aStream))
    throw EReadError(Format("Value layers: %d layers do not fit in the stream", {n}));
  TGPOSValueLayers read;
  for (int32_t i = 0; i < n; ++i) {
    TFontMaster* master = MasterAtPosition(aMasters, ReadInteger(aStream));
    // A master position that occurs twice overwrites the earlier value instead of adding a second
    // layer.
    read.ForceMaster(master, false).Value().LoadFromStreamQS14(aStream);
  }
  const TGPOSValueLayerMasterPrimary* d = read.DefaultLayer();
  aDefault = d ? d->Value() : TOTGPOSValue();
  // One layer of the default master is a value that does not vary.
  if (read.Count() == 1 && (!d->Master() || d->Master()->IsDefault())) read.SetEmpty();
  *this = std::move(read);
}

void TGPOSValueLayers::LoadFromStreamQS13(TStream& aStream, TOTGPOSValue& aDefault) {
  TOTGPOSValue v;
  v.LoadFromStreamQS14(aStream);
  aDefault = v;
  SetEmpty();
}

int32_t TGPOSValueLayers::ContainsMasterMarkedForDeletion() const {
  int32_t marked = 0;
  for (const auto& l : fItems) marked += l->Master() && l->Master()->MarkedForDeletion();
  // A layer without a master counts as unmarked, so a single one keeps the result below 2. With
  // three layers, one of them marked, the result is 1.
  if (fItems.empty() || marked == Count()) return 2;
  return marked == 0 ? 0 : 1;
}

}  // namespace vm::fe
