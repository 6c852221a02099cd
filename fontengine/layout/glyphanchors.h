#pragma once
// The feature set's anchor store and anchor classes. Subtables name anchor classes only; the
// anchors live here, one store per feature set: per glyph a container, per (anchor class, side) a
// set, per master of the design space a layer, per ligature component an anchor. Values at
// locations that are not stored are interpolated from the masters that hold anchors.
//
// Keys: glyph, anchor class, side (aMark: false = base side or cursive exit, true = mark side or
// cursive entry), component index, master. A null master, and an operation without one, mean the
// default master of the store's master list (nullptr itself when the store has no list: a static
// font). Invariants: a container goes as soon as its sets are empty after compaction, a set when
// it has no layer, a layer when its anchor list is empty once trailing NULL anchors are removed.
// One thread uses a store at a time.
//
// Project streams (little-endian, Boolean one byte):
//   classes:  Int32 count; per class UInt16 big-endian byte length and UTF-16BE name
//   store:    Int32 containers; per container Int32 glyph index, Int32 sets; per set Int32 class id
//             (-1 cursive), Boolean side, Int32 layers; per layer Int32 master position, Int32
//             anchors; per anchor Boolean NULL flag, X and Y as 4-byte floats
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/layout/anchors.h"
#include "fontengine/layout/layoutfont.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

class TOpenTypeFeatureSet;

// ---- anchor classes ----

class TAnchorClassList {
 public:
  TAnchorClassList() : fEntryExitClass(std::make_unique<TAnchorClassCursive>()) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  TAnchorClass* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)).get(); }
  // The cursive class: never an element of the list.
  TAnchorClass* EntryExitClass() const { return fEntryExitClass.get(); }
  TAnchorClass* Add(std::unique_ptr<TAnchorClass> aClass);
  void Clear() { fItems.clear(); }
  void Delete(int32_t aIndex) { fItems.erase(fItems.begin() + aIndex); }
  int32_t IndexOf(const TAnchorClass* aClass) const;
  TAnchorClass* CreateClass(const std::string& aName);
  // A class named "Anchor_<n>" with the next counter value that no class has.
  TAnchorClass* CreateUniqueClass();
  // aCount classes named as CreateUniqueClass names them one after another; the list's names are
  // looked through once.
  std::vector<TAnchorClass*> CreateUniqueClasses(int32_t aCount);
  // Exact, case-sensitive; the first in list order.
  TAnchorClass* FindClass(const std::string& aName) const;
  TAnchorClass* ForceClass(const std::string& aName);
  // -1 gives the cursive class; nullptr outside the list.
  TAnchorClass* FindClassByIndex(int32_t aIndex) const;
  void Assign(const TAnchorClassList& aSource);
  void Merge(const TAnchorClassList& aSource);
  bool Matches(const TAnchorClassList& aOther) const;
  void RebuildIds();
  bool IdsValid() const { return fIDsValid; }
  void ClearReferences();
  void ForceValidNames();
  // The expected classes of a combining mark, by its canonical combining class.
  TMarkAnchorClasses GetMarkAnchorClasses(int32_t aMasterCodePoint) const;
  void SaveToStreamQS14(TStream& aStream) const;
  void LoadFromStreamQS14(TStream& aStream);
  void LoadFromStreamQS13(TStream& aStream);

 private:
  std::vector<std::unique_ptr<TAnchorClass>> fItems;
  std::unique_ptr<TAnchorClassCursive> fEntryExitClass;
  int32_t fAnchorCounter = 0;
  bool fIDsValid = true;
};

// The importance of a class name: substrings ("stacked", "top", "bottom", ...) as bits.
int32_t AnchorClassImportance(const std::string& aName);
// By descending importance; classes of equal importance by ascending id.
void SortByImportance(std::vector<TAnchorClass*>& aClasses);

// ---- per-master layers ----

class TVarAnchorLayers;

class TVarAnchorLayerMaster {
 public:
  static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }
  virtual ~TVarAnchorLayerMaster() = default;
  TOTGPOSAnchorList& Anchors() { return fAnchors; }
  const TOTGPOSAnchorList& Anchors() const { return fAnchors; }
  // The design-space layer the anchors stand at.
  const TBaseLayer* BaseLayer() const { return GetBaseLayer(); }

 protected:
  virtual const TBaseLayer* GetBaseLayer() const = 0;

 private:
  TOTGPOSAnchorList fAnchors;
};

// The layer of one master (nullptr: the default master of a font without a master list).
class TVarAnchorLayerPrimary final : public TVarAnchorLayerMaster {
 public:
  explicit TVarAnchorLayerPrimary(TFontMaster* aMaster) : fMaster(aMaster) {}
  TFontMaster* Master() const { return fMaster; }
  // Left out of interpolation (only while the layer is interpolated anew).
  bool Ignore() const { return fIgnore; }
  void SetIgnore(bool aIgnore) { fIgnore = aIgnore; }

 protected:
  const TBaseLayer* GetBaseLayer() const override { return fMaster; }

 private:
  TFontMaster* fMaster;  // not owned
  bool fIgnore = false;
};

// A layer at a location that is not a master, with its own copy of the location.
class TVarAnchorLayerIntermediate : public TVarAnchorLayerMaster {
 public:
  explicit TVarAnchorLayerIntermediate(const TVarTuple& aTuple) : fLayer(aTuple) {}

 protected:
  const TBaseLayer* GetBaseLayer() const override { return &fLayer; }

 private:
  TLayerInterpolated fLayer;
};

// The layers interpolation makes.
class TVarAnchorLayerInterpolated final : public TVarAnchorLayerIntermediate {
 public:
  using TVarAnchorLayerIntermediate::TVarAnchorLayerIntermediate;
};

// The anchors at one layer: a stored master layer (not owned) or an interpolated one (owned).
class TVarAnchorLayerInstance {
 public:
  // The stored layer of aLayer when it is an enabled master whose layer holds a defined anchor;
  // else a layer interpolated at aLayer's location from the masters that hold anchors (through the
  // anchor interpolator, TAnchorLayerInterpolator). nullptr: the default master.
  TVarAnchorLayerInstance(const TVarAnchorLayers& aLayers, const TBaseLayer* aLayer);
  // An empty interpolated layer at aLayer's tuple (a glyph without the set).
  explicit TVarAnchorLayerInstance(const TBaseLayer* aLayer);
  const TVarAnchorLayerMaster& Layer() const { return *fLayer; }
  bool OwnsLayer() const { return fOwned != nullptr; }

 private:
  std::unique_ptr<TVarAnchorLayerMaster> fOwned;
  const TVarAnchorLayerMaster* fLayer;
};

// The anchor layers of one set as the anchor interpolator reads them (the writer of the anchors'
// variation data reads them so too).
class TAnchorLayersView final : public IVarAnchorLayers {
 public:
  explicit TAnchorLayersView(const TVarAnchorLayers& aLayers) : fLayers(aLayers) {}
  int32_t Count() const override;
  TFontMaster* Master(int32_t aIndex) const override;
  bool Ignore(int32_t aIndex) const override;
  int32_t DefaultMaster() const override;
  std::vector<TVarAnchor> Anchors(int32_t aIndex) const override;

 private:
  const TVarAnchorLayers& fLayers;
};

class TVarAnchorLayers {
 public:
  explicit TVarAnchorLayers(TFontMasters* aMasters) : fMasters(aMasters) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVarAnchorLayerPrimary& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  TFontMasters* Masters() const { return fMasters; }

  // The layer whose master is that object (a null layer: the default master).
  TVarAnchorLayerPrimary* FindByLayer(const TBaseLayer* aLayer) const;
  // The master's layer; a new one (appended) takes the anchors interpolated at the master from
  // the layers there are when aInterpolate, else it is empty.
  TVarAnchorLayerPrimary& ForceMaster(TFontMaster* aMaster, bool aInterpolate);
  // The first layer of the default master, else the first layer; nullptr when empty.
  TVarAnchorLayerPrimary* DefaultMaster() const;
  std::unique_ptr<TVarAnchorLayerInstance> InstanceNeededEx(const TBaseLayer* aLayer) const;
  // The anchors at a tuple through the anchor interpolator: the default layer's anchors (NULL ones
  // included) moved by the regions of the layers not ignored, of enabled masters, holding a
  // defined anchor; extrapolated past the outermost masters. A copy of the default layer without a
  // master list; empty without layers.
  TOTGPOSAnchorList Interpolate(const TVarTuple& aTuple) const;
  // A master without a layer gets one interpolated at its location (empty for an empty list).
  void ForceDefault(TFontMaster* aMaster);
  // Every master of the font without a layer gets one, interpolated from the layers there were
  // before (one interpolator for all), appended in the order of the master list.
  void ForceIntersections();
  // The master's layer interpolated from the others (its own values left out); made when missing.
  TVarAnchorLayerPrimary& Reinterpolate(TFontMaster* aMaster);
  // The layer of the master at that position of the font's master list; nullptr when absent.
  TVarAnchorLayerPrimary* FindByMasterIndex(int32_t aIndex) const;
  // That layer, appended empty when missing; EListError for a position outside the master list.
  TVarAnchorLayerPrimary& ForceMasterByIndex(int32_t aIndex);
  // aLayer's anchors := those of the list's instance at aLayer's location, interpolated unless
  // aLayer is a layer of the list that is not ignored.
  void InterpolateLayer(TVarAnchorLayerMaster& aLayer) const;
  // Masters matched by position in the lists (a position outside this list's masters: EListError).
  void Assign(const TVarAnchorLayers& aSource);
  void AssignToComponent(const TVarAnchorLayers& aSource, int32_t aComponentIndex);
  void DeleteMaster(const TBaseLayer* aMaster);
  void DeleteVarLayers();
  void Compact();
  void SetEmpty() { fItems.clear(); }
  bool IsNull() const { return fItems.empty(); }
  void CollectMasters(std::vector<TFontMaster*>& aMasters) const;
  void LockAnchors(bool aLock);
  void RemoveInheritedAnchors();
  void ReferenceAnchor(int32_t aComponentIndex);
  void ClearReferences();
  void ClearInternalFlags();
  bool ContainsAnchor(int32_t aComponentIndex) const;
  int32_t MaxComponents() const;
  bool SameEx(const TVarAnchorLayers& aOther) const;
  bool SameX(int32_t aComponentIndex, int32_t& aValue) const;
  bool SameY(int32_t aComponentIndex, int32_t& aValue) const;
  bool MatchesComponent(const TVarAnchorLayers& aOther, int32_t aComponentIndex) const;
  // 0: no layer's master is marked for deletion; 2: all are (also with no layer); 1: some.
  int32_t ContainsMasterMarkedForDeletion() const;
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromStreamQS14(TStream& aStream);

 private:
  TFontMaster* MasterAt(int32_t aPosition) const;
  int32_t PositionOf(const TFontMaster* aMaster) const;
  bool Same(int32_t aComponentIndex, bool aX, int32_t& aValue) const;

  TFontMasters* fMasters;  // not owned; nullptr: a static font (one default master)
  std::vector<std::unique_ptr<TVarAnchorLayerPrimary>, TLayoutBlockAllocator<std::unique_ptr<TVarAnchorLayerPrimary>>> fItems;
};

// ---- sets, containers and the store ----

enum TAnchorType : uint8_t { atEntry, atExit, atBase, atMark };

class TVarAnchorSetList;

class TVarAnchorSet {
 public:
  static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }
  TVarAnchorSet(TVarAnchorSetList* aParent, TAnchorClass* aAnchorClass, bool aMark, TFontMasters* aMasters)
      : fParent(aParent), fMark(aMark), fAnchorsLayers(aMasters), fAnchorClass(aAnchorClass) {}
  TVarAnchorSetList* Parent() const { return fParent; }
  TAnchorClass* AnchorClass() const { return fAnchorClass; }
  void SetAnchorClass(TAnchorClass* aClass) { fAnchorClass = aClass; }
  bool Mark() const { return fMark; }
  TVarAnchorLayers& AnchorsLayers() { return fAnchorsLayers; }
  const TVarAnchorLayers& AnchorsLayers() const { return fAnchorsLayers; }
  TAnchorType AnchorType() const;
  std::string AnchorClassTypeName() const;
  // nullptr without a layer for exactly that master; an index outside its list raises EListError.
  TOTGPOSAnchor* FindAnchor(int32_t aIndex, const TBaseLayer* aLayer) const;

 private:
  TVarAnchorSetList* fParent;
  bool fMark;
  TVarAnchorLayers fAnchorsLayers;
  TAnchorClass* fAnchorClass;  // not owned
};

class TVarAnchorSetList {
 public:
  explicit TVarAnchorSetList(TFontMasters* aMasters) : fMasters(aMasters) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVarAnchorSet& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  TVarAnchorSet* FindAnchorSet(const TAnchorClass* aAnchorClass, bool aMark) const;
  TVarAnchorSet& ForceAnchorSet(TAnchorClass* aAnchorClass, bool aMark);
  bool HasMarkAnchors() const;
  void Compact();
  void DeleteClassReferences(const TAnchorClass* aClass);
  void Delete(int32_t aIndex) { fItems.erase(fItems.begin() + aIndex); }
  // Classes resolved by name in aClasses (the cursive class to its cursive class).
  void Assign(const TVarAnchorSetList& aSource, TAnchorClassList& aClasses);
  void Merge(const TVarAnchorSetList& aSource, TAnchorClassList& aClasses);
  void DeleteLayer(const TBaseLayer* aBaseLayer);
  void SortByAnchorClass();
  template <class F>
  void ForEach(F aF) const {
    for (const auto& s : fItems) aF(*s);
  }

 private:
  TFontMasters* fMasters;
  std::vector<std::unique_ptr<TVarAnchorSet>, TLayoutBlockAllocator<std::unique_ptr<TVarAnchorSet>>> fItems;
};

class TAnchorContainer {
 public:
  static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }
  TAnchorContainer(TLayoutGlyph* aGlyph, TFontMasters* aMasters) : fGlyph(aGlyph), fVarAnchorSetList(aMasters) {}
  TLayoutGlyph* Glyph() const { return fGlyph; }
  TVarAnchorSetList& VarAnchorSetList() { return fVarAnchorSetList; }

 private:
  TLayoutGlyph* fGlyph;  // not owned
  TVarAnchorSetList fVarAnchorSetList;
};

class TGlyphAnchors {
 public:
  TGlyphAnchors(TLayoutFont& aFont, TAnchorClassList& aClasses) : fFont(aFont), fClasses(aClasses) {}
  // The font's masters (nullptr for a static font); set before anchors are stored.
  void SetMasters(TFontMasters* aMasters) { fMasters = aMasters; }
  TFontMasters* Masters() const { return fMasters; }
  TFontMaster* DefaultMaster() const { return fMasters ? fMasters->DefaultMaster() : nullptr; }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  TAnchorContainer& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  void Clear() {
    fItems.clear();
    Reindex();
  }

  TAnchorContainer* ByGlyph(const TLayoutGlyph* aGlyph) const;
  TVarAnchorSetList& ForceByGlyph(TLayoutGlyph* aGlyph);
  TVarAnchorSet* FindAnchorSet(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark) const;
  TVarAnchorSet* FindAnchorSetEntry(const TLayoutGlyph* aGlyph) const { return FindAnchorSet(aGlyph, fClasses.EntryExitClass(), true); }
  TVarAnchorSet* FindAnchorSetExit(const TLayoutGlyph* aGlyph) const { return FindAnchorSet(aGlyph, fClasses.EntryExitClass(), false); }
  TVarAnchorSet& ForceAnchorSet(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark);
  // Stored values of exactly that master (never interpolated); nullptr when absent.
  TOTGPOSAnchor* FindAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponentIndex,
                            const TBaseLayer* aLayer = nullptr) const;
  TOTGPOSAnchor* FindEntry(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer = nullptr) const {
    return FindAnchor(aGlyph, fClasses.EntryExitClass(), true, 0, aLayer);
  }
  TOTGPOSAnchor* FindExit(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer = nullptr) const {
    return FindAnchor(aGlyph, fClasses.EntryExitClass(), false, 0, aLayer);
  }
  TOTGPOSAnchor* ForceAnchor(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark, int32_t aComponentIndex,
                             TFontMaster* aMaster = nullptr);
  TOTGPOSAnchorList& ForceAnchors(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark, TFontMaster* aMaster = nullptr);
  // The anchors at a layer, interpolated when needed; an empty layer when the glyph has no set.
  std::unique_ptr<TVarAnchorLayerInstance> InstanceNeededEx(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass,
                                                            bool aMark, const TBaseLayer* aLayer) const;
  bool GlyphHasMarkAnchors(const TLayoutGlyph* aGlyph) const;
  // The most important class of the mark's mark side that the base has on its base side.
  TAnchorClass* GetBestMarkAnchorClass(const TLayoutGlyph* aGlyphBase, const TLayoutGlyph* aGlyphMark);
  TMarkAnchorClasses GetMarkAnchorClassesFallback(const TLayoutGlyph* aGlyph) const;

  void CompactAll();
  void CompactGlyph(const TLayoutGlyph* aGlyph);
  void ClearReferences();
  void ClearInternalFlags();
  void ReferenceAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponentIndex);
  void ReplaceAnchorClass(const TAnchorClass* aFrom, TAnchorClass* aTo);
  void DeleteClassReferences(const TAnchorClass* aClass);

  // ---- editing ----
  // Glyphs matched by glyph index in this store's font.
  void Assign(const TGlyphAnchors& aSource);
  void Merge(const TGlyphAnchors& aSource);
  void Reinterpolate(TFontMaster* aMaster);
  // Every anchor set's layers: ForceDefault and ForceIntersections of TVarAnchorLayers.
  void ForceDefault(TFontMaster* aMaster);
  void ForceIntersections();
  void DeleteVarLayers();
  void DeleteMaster(const TBaseLayer* aMaster);
  void DeleteMarkedGlyphs();
  void DeleteByGlyph(const TLayoutGlyph* aGlyph);
  // With a set layer for aActiveLayer: the anchor at the component becomes NULL, the glyph is
  // compacted and told its anchors changed.
  void DeleteAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponentIndex,
                    const TBaseLayer* aActiveLayer);
  // Containers by glyph index, each glyph's sets by class id (the cursive class first).
  void SortEx();
  void LockAnchors(const TLayoutGlyph* aGlyph, bool aLock);
  void RemoveInheritedAnchors(const TLayoutGlyph* aGlyph);
  void CollectMasters(const TLayoutGlyph* aGlyph, std::vector<TFontMaster*>& aMasters) const;
  // Every anchor of the glyph on that master's layer through the matrix (locked anchors stay).
  void TransMatrix(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer, const TCM& aMatrix);
  // Composite glyphs: the source's anchors copied to the target (the source's marked used by
  // another, the target's unlocked, moved by the offset and marked auto-attached). Base-side sets
  // go to component aComponentIndex + i on aMaster; cursive exits and entries at aLayer.
  void AssignKnownBaseMarks(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aComponentIndex, int32_t aOffsetX,
                            int32_t aOffsetY, TFontMaster* aMaster);
  void AssignKnownCursiveExit(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aOffsetX, int32_t aOffsetY,
                              TFontMaster* aLayer);
  void AssignKnownCursiveEntry(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aOffsetX, int32_t aOffsetY,
                               TFontMaster* aLayer);
  // A mark component: on every master layer of the target, the offset between the target's
  // base-side anchor of aAnchorClass at the component and the source's mark-side one moves every
  // base-side anchor (component 0) of the source onto the target at that component.
  void AssignKnownMarkMarksCool(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, TAnchorClass* aAnchorClass,
                                int32_t aComponentIndex);
  // Every set gets a layer for aDstMaster; then the sets of aSource's glyphs that this font has by
  // name take aSource's anchors at aSrcMaster (interpolated there when needed) on that layer.
  void ImportMaster(TFontMaster* aDstMaster, const TGlyphAnchors& aSource, const TBaseLayer* aSrcMaster);

  // ---- streams (the classes' ids must be valid: RebuildIds) ----
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromStreamQS14(TStream& aStream);
  // The containers of glyphs pending deletion; reading adds to the store.
  void SaveToUndoStream(TStream& aStream) const;
  void LoadFromUndoStream(TStream& aStream);
  // The sets some or all of whose layers belong to masters marked for deletion: Int32 count, then
  // per set Int32 glyph index and the set (class id, side, layers). Reading replaces those sets'
  // layers by the ones read.
  void SaveToUndoStreamMasters(TStream& aStream) const;
  void LoadFromUndoStreamMasters(TStream& aStream);

 private:
  int32_t IndexOfGlyph(const TLayoutGlyph* aGlyph) const;
  // The glyph-to-container index is rebuilt on its next use.
  void Reindex() { fIndexedCount = SIZE_MAX; }
  TAnchorClass* ClassById(int32_t aId) const;
  void SaveContainer(TStream& aStream, TAnchorContainer& aContainer) const;
  void LoadContainers(TStream& aStream);

  TLayoutFont& fFont;
  TAnchorClassList& fClasses;
  TFontMasters* fMasters = nullptr;  // not owned
  std::vector<std::unique_ptr<TAnchorContainer>, TLayoutBlockAllocator<std::unique_ptr<TAnchorContainer>>> fItems;
  mutable std::unordered_map<const TLayoutGlyph*, int32_t, std::hash<const TLayoutGlyph*>, std::equal_to<const TLayoutGlyph*>,
                             TLayoutBlockAllocator<std::pair<const TLayoutGlyph* const, int32_t>>>
      fGlyphIndex;  // in step while fIndexedCount is the count
  mutable size_t fIndexedCount = SIZE_MAX;
};

}  // namespace vm::fe
