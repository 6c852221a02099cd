#pragma once
// A GPOS value per master: the value layers of one adjustment of a variable font. Each layer holds
// the full value at one font master; the layer of the default master holds what a static font
// has. Values elsewhere in the design space are interpolated from the layers (the GPOS value
// interpolator, built for each evaluation: the layers are small).
//
// A static value has no layers at all: the lookup entry's own value is the value everywhere. The
// readers give a value layers only when its record names VariationIndex tables of the font's item
// variation store; the entry's value then equals the default layer's.
//
// Reading a record with variation data: every region tuple that the data subtable of a
// VariationIndex uses gets a master (found or made in the font's master list, neutralised) and a
// layer; every layer starts as the default value and adds the store's delta at its master's tuple
// for each device member (XPlaDevice to XPlacement, and so on; 16-bit sums). Device tables of the
// other delta formats are ignored.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/valuerecord.h"
#include "fontengine/variations/interpolators.h"

namespace vm::fe {

class TBaseLayer;
class TFontMaster;
class TFontMasters;
class TItemVariationStore;

// The value of one layer of a value: the base of a master's layer and of a layer at another
// location. Clear zeroes the value.
class TGPOSValueLayerMaster {
 public:
  virtual ~TGPOSValueLayerMaster() = default;
  // The layer of the design space the value belongs to (nullptr: the default master).
  virtual const TBaseLayer* Layer() const = 0;
  TOTGPOSValue& Value() { return fValue; }
  const TOTGPOSValue& Value() const { return fValue; }
  void Clear() { fValue = TOTGPOSValue(); }

 protected:
  TGPOSValueLayerMaster() = default;
  TGPOSValueLayerMaster(const TGPOSValueLayerMaster&) = default;
  TGPOSValueLayerMaster& operator=(const TGPOSValueLayerMaster&) = default;

 private:
  TOTGPOSValue fValue;
};

// The layer of one master.
class TGPOSValueLayerMasterPrimary : public TGPOSValueLayerMaster {
 public:
  explicit TGPOSValueLayerMasterPrimary(TFontMaster* aMaster) : fMaster(aMaster) {}
  TGPOSValueLayerMasterPrimary(const TGPOSValueLayerMasterPrimary&) = default;
  TFontMaster* Master() const { return fMaster; }
  const TBaseLayer* Layer() const override;
  // A layer being recomputed takes no part in interpolation.
  bool Ignore() const { return fIgnore; }
  void SetIgnore(bool aIgnore) { fIgnore = aIgnore; }
  // The master and the value.
  void Assign(const TGPOSValueLayerMasterPrimary& aSource) {
    fMaster = aSource.fMaster;
    Value() = aSource.Value();
  }

 private:
  TFontMaster* fMaster;  // not owned
  bool fIgnore = false;
};

// A value at a location that is no master: it owns a layer made from the location's tuple.
class TGPOSValueLayerIntermediate : public TGPOSValueLayerMaster {
 public:
  explicit TGPOSValueLayerIntermediate(const TVarTuple& aTuple);
  ~TGPOSValueLayerIntermediate() override;
  const TBaseLayer* Layer() const override { return fLayer.get(); }

 private:
  std::unique_ptr<TBaseLayer> fLayer;
};

// The kind made when a value is evaluated at a location.
class TGPOSValueLayerInterpolated : public TGPOSValueLayerIntermediate {
 public:
  using TGPOSValueLayerIntermediate::TGPOSValueLayerIntermediate;
};

// The value of a layer set at one location: an existing layer (not owned) or an interpolated one
// (owned, freed with the instance).
class TGPOSLayerInstance {
 public:
  explicit TGPOSLayerInstance(const TGPOSValueLayerMaster& aLayer) : fLayer(&aLayer) {}
  explicit TGPOSLayerInstance(std::unique_ptr<TGPOSValueLayerMaster> aOwned) : fOwned(std::move(aOwned)), fLayer(fOwned.get()) {}
  const TGPOSValueLayerMaster& Layer() const { return *fLayer; }
  const TOTGPOSValue& Value() const { return fLayer->Value(); }
  bool OwnsLayer() const { return fOwned != nullptr; }

 private:
  std::unique_ptr<TGPOSValueLayerMaster> fOwned;
  const TGPOSValueLayerMaster* fLayer;
};

// What a VariationIndex table of a value record named: the device member and the store's indexes.
struct TVarValValueRecord : TVarValueRecord {
  TValueFormat ValueFormat = vfXPlaDevice;
};
using TVarValValueRecordList = std::vector<TVarValValueRecord>;

// The layers of one value: a pointer, and the list itself only once a layer is added (most
// values of a font do not vary and keep no layers).
class TGPOSValueLayerItems {
 public:
  using TItem = std::unique_ptr<TGPOSValueLayerMasterPrimary>;
  TGPOSValueLayerItems() = default;
  TGPOSValueLayerItems(TGPOSValueLayerItems&&) noexcept = default;
  TGPOSValueLayerItems& operator=(TGPOSValueLayerItems&&) noexcept = default;

  size_t size() const { return fList ? fList->size() : 0; }
  bool empty() const { return !fList || fList->empty(); }
  TItem* begin() { return fList ? fList->data() : nullptr; }
  TItem* end() { return fList ? fList->data() + fList->size() : nullptr; }
  const TItem* begin() const { return fList ? fList->data() : nullptr; }
  const TItem* end() const { return fList ? fList->data() + fList->size() : nullptr; }
  TItem& operator[](size_t aIndex) const { return (*fList)[aIndex]; }
  TItem& at(size_t aIndex) const {
    if (!fList) throw std::out_of_range("TGPOSValueLayerItems::at");
    return fList->at(aIndex);
  }
  TItem& front() const { return fList->front(); }
  TItem& back() const { return fList->back(); }
  void clear() { fList.reset(); }
  void reserve(size_t aCount) {
    if (aCount > 0) List().reserve(aCount);
  }
  void push_back(TItem aItem) { List().push_back(std::move(aItem)); }
  template <class P>
  friend size_t erase_if(TGPOSValueLayerItems& aItems, P aPredicate) {
    if (!aItems.fList) return 0;
    const size_t n = std::erase_if(*aItems.fList, aPredicate);
    if (aItems.fList->empty()) aItems.fList.reset();
    return n;
  }

 private:
  std::vector<TItem>& List() {
    if (!fList) fList = std::make_unique<std::vector<TItem>>();
    return *fList;
  }
  std::unique_ptr<std::vector<TItem>> fList;
};

// No interface base: every side of every pair holds a set, and the interpolator is handed a view
// of it (IGPOSValueLayers) only while it interpolates.
class TGPOSValueLayers final {
 public:
  TGPOSValueLayers() = default;
  TGPOSValueLayers(const TGPOSValueLayers& aSource) { CopyFrom(aSource); }
  TGPOSValueLayers& operator=(const TGPOSValueLayers& aSource) {
    if (this != &aSource) CopyFrom(aSource);
    return *this;
  }
  TGPOSValueLayers(TGPOSValueLayers&&) noexcept = default;
  TGPOSValueLayers& operator=(TGPOSValueLayers&&) noexcept = default;

  // What the interpolator's view (IGPOSValueLayers) answers.
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TFontMaster* Master(int32_t aIndex) const { return Items(aIndex).Master(); }
  bool Ignore(int32_t aIndex) const { return Items(aIndex).Ignore(); }
  int32_t DefaultMaster() const;
  TVarGPOSValue Value(int32_t aIndex) const;

  bool IsEmpty() const { return fItems.empty(); }
  TGPOSValueLayerMasterPrimary& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  // A new zero layer for the master, appended without looking for an existing one.
  TGPOSValueLayerMasterPrimary& AddMaster(TFontMaster* aMaster);
  // The layer whose master is that object (nullptr: the default master's); nullptr when none.
  TGPOSValueLayerMasterPrimary* FindByLayer(const TBaseLayer* aLayer) const;
  // The layer of the default master, else the first; nullptr when empty.
  TGPOSValueLayerMasterPrimary* DefaultLayer() const;
  // The master's layer; a missing one is made, with the value interpolated at the master when
  // aInterpolate and the set has layers.
  TGPOSValueLayerMasterPrimary& ForceMaster(TFontMaster* aMaster, bool aInterpolate);

  // The value at a layer (nullptr: the default master): a master's own layer when it has one and
  // is enabled, else a layer interpolated at the layer's tuple (extrapolating past the outermost
  // masters), which the instance owns. The set has layers.
  TGPOSLayerInstance InstanceNeededEx(const TBaseLayer* aLayer) const;
  // The same value; aDefault for a set without layers.
  TOTGPOSValue InstanceNeededEx(const TBaseLayer* aLayer, const TOTGPOSValue& aDefault) const;
  TOTGPOSValue Interpolate(const TVarTuple& aTuple) const;

  // The ValueFormat bits needed to write the set: the default value's fields, and the device bit
  // of every field in which some layer differs from the default.
  TValueFormats GetValueFormats() const;
  // Reads the record at the stream's position (device offsets from aParentTableStartPos) into
  // aDefault and, when aMasters and aStore are given and the record names VariationIndex tables,
  // into the layers (emptied first); the stream then stands after the record.
  void ReadValueRecord(TStream& aStream, int64_t aParentTableStartPos, TValueFormats aFields, TOTGPOSValue& aDefault,
                       TFontMasters* aMasters, const TItemVariationStore* aStore);

  // The values of another set, on this font's masters (aMasters; nullptr for a font without a
  // master list): a layer of one of these masters is copied as it is; else, with one master in
  // each font and one layer in the source, that value goes to the default master; else each
  // layer goes to the master of the same name, and layers whose master name this font lacks are
  // dropped.
  void Assign(const TGPOSValueLayers& aSource, TFontMasters* aMasters);
  bool Matches(const TGPOSValueLayers& aOther) const;
  bool AllEmpty() const;
  void ClearValues();
  // Every layer takes the default layer's value.
  void LayersToDefault();
  void SetEmpty() { fItems.clear(); }
  void DeleteMaster(const TFontMaster* aMaster);
  // Removes every layer but the default master's.
  void DeleteVarLayers();
  // A layer for a master that has none, its value interpolated from the others (nothing for a set
  // without layers: a value that does not vary).
  void ForceDefault(TFontMaster* aMaster);
  // A layer, interpolated from the current ones, for every master of aMasters that has none.
  void ForceIntersections(const TFontMasters& aMasters);
  // The master's layer recomputed from the others (made when missing).
  TGPOSValueLayerMasterPrimary& Reinterpolate(TFontMaster* aMaster);
  // 0: no layer's master is marked for deletion; 2: all are (also with no layer); 1: some.
  int32_t ContainsMasterMarkedForDeletion() const;
  // The default layer first, the others by their masters' tuples (lexicographically).
  void SortByLocation();
  // The axes of the layers' masters; nullptr for layers without a master list.
  const TVariationAxes* VariationAxes() const;

  // Editor streams (project and undo), little-endian: Int32 layer count; per layer the Int32
  // position of its master in aMasters (0 without a master list) and the value (four Int16). A
  // value that does not vary is written as one layer, of the default master, holding aDefault.
  void SaveToStreamQS14(TStream& aStream, const TOTGPOSValue& aDefault, const TFontMasters* aMasters) const;
  // Reads that form: aDefault becomes the default master's layer (else the first), and the set
  // keeps the layers unless the one layer read is the default master's. A count larger than the
  // stream can hold raises EReadError, a master position outside aMasters (any but 0 without a
  // master list) EListError; the value and the layers change only once the whole record was read.
  void LoadFromStreamQS14(TStream& aStream, TOTGPOSValue& aDefault, TFontMasters* aMasters);
  // The older form (before version 11): the default value alone (8 bytes); the set loses its layers.
  void LoadFromStreamQS13(TStream& aStream, TOTGPOSValue& aDefault);

 private:
  void CopyFrom(const TGPOSValueLayers& aSource);

  TGPOSValueLayerItems fItems;
};

// The VariationIndex table at aStart + aOffset: its outer and inner index; false for a zero
// offset, one outside the stream or a Device table of another delta format. The stream's
// position is kept.
bool ReadVariationIndex(TStream& aStream, int64_t aStart, uint16_t aOffset, TVarValueRecord& aRecord);
// The masters at the region tuples that the data subtables of aOuterIndexes use (found in, or
// added to, aMasters, each tuple neutralised first), in order, each once.
std::vector<TFontMaster*> ForceRegionMasters(TFontMasters& aMasters, const TItemVariationStore& aStore,
                                             const std::vector<int32_t>& aOuterIndexes);

// The interpolator's view of a set of value layers, for as long as the set lives unchanged.
class TGPOSValueLayersView final : public IGPOSValueLayers {
 public:
  explicit TGPOSValueLayersView(const TGPOSValueLayers& aLayers) : fLayers(aLayers) {}
  int32_t Count() const override { return fLayers.Count(); }
  TFontMaster* Master(int32_t aIndex) const override { return fLayers.Master(aIndex); }
  bool Ignore(int32_t aIndex) const override { return fLayers.Ignore(aIndex); }
  int32_t DefaultMaster() const override { return fLayers.DefaultMaster(); }
  TVarGPOSValue Value(int32_t aIndex) const override { return fLayers.Value(aIndex); }

 private:
  const TGPOSValueLayers& fLayers;
};

}  // namespace vm::fe
