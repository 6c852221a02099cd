#pragma once
// The feature set: the editable model of one font's OpenType layout. It owns the scripts with
// their language systems, the features, the lookups of GSUB and GPOS in one list (in the order of
// application), the glyph classes, the anchors and anchor classes, the feature parameters and the
// feature variations; the GDEF attachment and filtering classes only point at glyph classes.
// Every deletion of a model object goes through the feature set, which first removes every
// reference to it. One thread uses a feature set at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/otspec/features.h"
#include "fontengine/core/appsettings.h"
#include "fontengine/layout/anchors.h"
#include "fontengine/layout/featureparams.h"
#include "fontengine/layout/features.h"
#include "fontengine/layout/featurevariations.h"
#include "fontengine/layout/glyphanchors.h"
#include "fontengine/layout/glyphclass.h"
#include "fontengine/layout/layoutfont.h"
#include "fontengine/layout/lookup.h"

namespace vm::fe {

class TItemVariationStore;
class TOpenTypeFeatureSet;
class TScriptSegment;

// The class of a lookup kind, as something that makes a lookup of it for a feature set. The
// classes themselves live with the shaping code that applies them; the feature set's operations
// that name them (GetLookupClass and the table types, AddLookup of a kind) are built there too
// (shaping/featuresetediting.cpp), so this layer knows lookups only through their interface.
using TAbstractFeatureSetLookupClass = std::unique_ptr<TAbstractFeatureSetLookup> (*)(TOpenTypeFeatureSet* aFeatureSet);

class TOpenTypeFeatureSet : public TObjectEx {
 public:
  VM_CLASS(TOpenTypeFeatureSet, EFeatureSetException)

  explicit TOpenTypeFeatureSet(TLayoutFont& aFontContainer);
  ~TOpenTypeFeatureSet() override;

  TGlyphAnchors& Anchors() { return *fAnchors; }
  TAnchorClassList& AnchorClasses() { return *fAnchorClasses; }
  TGlyphClassList& GlyphClasses() { return *fGlyphClasses; }
  TLayoutFont& FontContainer() const { return fFontContainer; }
  TOpenTypeFeatureScriptList& Scripts() { return *fScripts; }
  TOpenTypeFeatureList& Features() { return *fFeatures; }
  TFeatureSetLookupList& Lookups() { return *fLookups; }
  TOpenTypeFeatureList& VarFeatures() { return *fVarFeatures; }
  TOpenTypeFeatureVariationList& Variations() { return *fVariations; }
  TFeatureParams& FeatureParams() { return *fFeatureParams; }
  TGlyphClassReferenceList& AttachClasses() { return *fAttachClasses; }
  TGlyphClassReferenceList& FilterClasses() { return *fFilterClasses; }
  // The font's masters and GDEF's item variation store, which the readers of value records and
  // anchors follow into per-master values (both null for a static font); the anchor store takes
  // the same masters.
  void SetVariationSources(TFontMasters* aMasters, const TItemVariationStore* aStore) {
    fFontMasters = aMasters, fItemVariationStore = aStore;
    fAnchors->SetMasters(aMasters);
  }
  TFontMasters* FontMasters() const { return fFontMasters; }
  const TItemVariationStore* ItemVariationStore() const { return fItemVariationStore; }
  bool IsReadOnly() const { return fIsReadOnly; }
  // Read-only lists name automatic classes "RO".
  void SetIsReadOnly(bool aReadOnly);
  // Counts the calls of SetIsReadOnly: what shaping derives from a read-only set (the context
  // subtables' rule indexes) holds while the set stays read-only and this number stays the same.
  uint32_t ReadOnlyGeneration() const { return fReadOnlyGeneration; }
  // What the shaping code keeps with the set (its shaping plans): made by aMake when first asked,
  // from any thread, and freed with the set. The shaping code alone knows what it holds.
  class TShapingStore {
   public:
    virtual ~TShapingStore() = default;
  };
  TShapingStore& ShapingStore(std::unique_ptr<TShapingStore> (*aMake)()) const;

  // Empties lookups, parameters, features, scripts, variations, classes and the GDEF class lists;
  // with aFull also the anchors and the anchor classes.
  void Clear(bool aFull);
  bool IsEmpty() const;
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();

  TOpenTypeFeature* AddFeature(TOpenTypeFeatureTagRec aTag, bool aAtStart = false);
  TOpenTypeFeature* AddVarFeature(TOpenTypeFeatureTagRec aTag);
  // Appends the script and sorts the scripts by tag.
  TOpenTypeFeatureScript* AddScript(TOpenTypeScriptTag aTag);
  TOpenTypeFeatureLanguage* AddLanguage(TOpenTypeFeatureScript* aScript, TOpenTypeLanguageTag aTag) {
    return aScript->AddLanguage(aTag);
  }
  TAbstractFeatureSetLookup* AddLookup(std::unique_ptr<TAbstractFeatureSetLookup> aLookup) {
    return fLookups->Add(std::move(aLookup));
  }
  TAbstractFeatureSetLookup* AddLookup(TAbstractFeatureSetLookupClass aLookupClass) { return AddLookup(aLookupClass(this)); }
  // A lookup of the kind's class; raises "Unsupported Lookup type "<kind>"" for kinds without one
  // (nothing is added then).
  TAbstractFeatureSetLookup* AddLookup(TLookupKind aKind);
  // By the lookup type of the font tables; any type without a class gives the unknown lookup of
  // that table, which holds a lookup index and applies nothing.
  static TAbstractFeatureSetLookupClass GetGSUBLookupType(uint16_t aType);
  static TAbstractFeatureSetLookupClass GetGPOSLookupType(uint16_t aType);
  // Lookups made while chained substitutions are reversed wait here until they are moved, in
  // order, to the end of the lookup list.
  TAbstractFeatureSetLookup* AddTempRevLookup(TAbstractFeatureSetLookupClass aLookupClass) {
    return fTempRevLookups->Add(aLookupClass(this));
  }
  TFeatureSetLookupList& TempRevLookups() { return *fTempRevLookups; }
  void MoveRevToActualLookups();
  // Context rules turn the lookup indexes they read into lookups: into aLookupList (a table
  // reader's lookups by index; entries may be nullptr), or into the lookup list when nullptr.
  void ResolveReferences(const TLookupList* aLookupList);
  template <class T, class... Args>
  T* AddLookupOf(Args&&... aArgs) {
    return static_cast<T*>(AddLookup(std::make_unique<T>(this, std::forward<Args>(aArgs)...)));
  }
  // Removes every reference to the lookup (features, other lookups), then frees it.
  void DeleteLookup(TAbstractFeatureSetLookup* aLookup);
  void DeleteEmptyLookups();

  // The script's language system (created when missing), then its first feature with the tag.
  TOpenTypeFeature* FindFeature(TOpenTypeScriptTag aScript, TOpenTypeLanguageTag aLanguage, TOpenTypeFeatureTagRec aOpenTypeFeatureTagRec);
  bool FeatureInRTL(const TOpenTypeFeature* aFeature);
  int32_t GetMaxContext() const { return fLookups->GetMaxContext(); }

  void RebuildIds();
  void ClearReferences();
  void UpdateReferenceCounters();
  void UpdateReferenceAnchorCounters();
  // Clears the GSUB and GPOS glyph flags, recomputes the glyph types, counts the lookups reached
  // from scripts and variations, then flags glyphs until no lookup flags another one.
  void MarkGlyphFlags(bool aRecalcOTType);
  // While on (the update of a read-only import that reads lookups on their first use),
  // MarkGlyphFlags marks what the lookups read so far reach; off, it reads every lookup first, so
  // that the marks are those of the whole font.
  void SetMarkReadLookupsOnly(bool aOn) { fMarkReadLookupsOnly = aOn; }
  // Reads the subtables of every lookup that has not read them yet.
  void ReadPendingLookups();
  // Master operations over the lookups' values per master and the anchors' layers: a master's
  // layers go; a master without layers gets them, interpolated from the others (ForceDefault:
  // the values; ForceIntersections: every master of the font); only the default master's layers
  // stay; a master's layers are recomputed from the others. Values that do not vary keep no layers.
  void DeleteMaster(TFontMaster* aMaster);
  void ForceDefault(TFontMaster* aMaster);
  void ForceIntersections();
  void DeleteVarLayers();
  void Reinterpolate(TFontMaster* aMaster);
  // The lookups' automatic classes: every subtable's AutoClass (pair and single adjustments make
  // class kerning, simple substitutions and mark attachments regroup their one-glyph rules).
  void AutoClass() { fLookups->AutoClass(); }
  // For a class that is not a one-glyph class: the lookups replace its uses by one-glyph classes.
  void BreakClass(TGlyphClass* aClass);
  // BreakClass of every glyph class, from the last to the first.
  void BreakReferencedClasses();
  void CreatePrettyNamesEx(bool aForce, bool aSort);
  void ForceValidNames();
  void Optimize();
  // The name suffix for the glyph of aGlyphNameData that lookups produce (built with the feature
  // editing, shaping/featuresetediting.cpp): every lookup in order that produces it adds its
  // sources, which take the suffix so far merged with the trimmed tag of every feature, in order,
  // that reaches the lookup (directly or through context rules); the sources are then sorted by
  // their suffixes. True when some lookup produces the glyph. The lookups' reference counts are
  // recounted from the scripts and variations afterwards.
  bool GetSuggestedGlyphNameInfo(TGlyphNameData& aGlyphNameData);
  // Ids rebuilt in both, then the project-stream images (built with the stream code,
  // shaping/featuresetstreams.cpp) of the anchor classes, anchors, glyph classes, features,
  // scripts, feature parameters, variations and lookups compared in this order, byte for byte;
  // false at the first that differs.
  bool EqualContent(TOpenTypeFeatureSet& aSource);
  // This set becomes a copy of aSource (a set of the same glyph order): inside the update bracket,
  // the source's ids rebuilt, then its anchor classes, glyph classes, lookups, features, scripts,
  // feature parameters, variations and anchors assigned, in this order. A source lookup without a
  // lookup class (unknown, extension) raises "Unsupported Lookup type"; what was copied before stays.
  // Built with the lookup classes (shaping/featuresetediting.cpp); not virtual, so that the layout
  // library links without the shaping one (no class derives from the feature set).
  void AssignQS14(TOpenTypeFeatureSet& aSource);

  // The optimizer's passes (built with the optimizer, shaping/featuresetoptimizer.cpp): the
  // generic clean-up; after a font load, after a compile and before a split (each inside the
  // update bracket); after a generate (features and scripts sorted by tag, then the save pass).
  void CleanUp();
  void PrepareAfterLoad();
  void PrepareAfterCompile();
  void PrepareBeforeSplit();
  void OptimizeAfterGenerate();
  // What the table writer runs first: features and scripts sorted by tag and the optimizer's save
  // pass (in the bracket), the variations' substitutions sorted, the glyph classes renumbered,
  // the lookups' subtables split where too large and prepared, and every id rebuilt.
  void PrepareForSave();

  // ---- built with the layers above ----
  // The operations below work with the lookup classes, the shaping of a segment and the stream
  // records of the lookups, which live in the shaping layer; this layer may not call into it (its
  // library links on its own), so they are declared here and built there, each a forwarder to the
  // one implementation its callers in that layer use as well.
  //
  // Project and undo streams (TStream at its position; shaping/featuresetstreams.h gives the
  // format): the envelope with its version, read for versions 2 to 12 and written as 12; the
  // version-11 body alone; the undo data of a glyph deletion and of a master deletion.
  void LoadFromProjectStreamEx(TStream& aStream);
  void SaveToProjectStreamEx(TStream& aStream);
  void SaveToProjectStream(TStream& aStream);
  void SaveToUndoStream(TStream& aStream);
  void LoadFromUndoStream(TStream& aStream);
  void SaveToUndoStreamMasters(TStream& aStream);
  void LoadFromUndoStreamMasters(TStream& aStream);

  // Shaping of one script segment (shaping/applyfeatures.h): the script and language system the
  // segment's script selects (else DFLT's default), or the ones given, apply their features'
  // lookups, GSUB then GPOS.
  void ApplyToRun(TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex,
                  bool aLayoutMode);
  void ApplyToRunSL(TOpenTypeFeatureScript* aScript, TOpenTypeFeatureLanguage* aLanguage, TScriptSegment& aSegment,
                    TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex, bool aLayoutMode);

  // Editing the model as a whole (TFeatureSetEditor, shaping/featuresetediting.h, says what each
  // does): attaching, deleting, removing and replacing so that no reference stays, glyphs pending
  // deletion, another set's master, merging, and the variations split where they overlap.
  TAbstractFeatureSetLookup* CloneLookup(TAbstractFeatureSetLookup* aLookup);
  void AddFeatureToAll(TOpenTypeFeature* aFeature);
  void AddLookupToFeature(TOpenTypeScriptTag aScriptTag, TOpenTypeFeatureTagRec aFeatureTag, TAbstractFeatureSetLookup* aLookup,
                          bool aReplace);
  void AddLookupToFeature(TOpenTypeFeatureTagRec aFeatureTag, TAbstractFeatureSetLookup* aLookup, uint8_t aDirection);
  void DeleteFeature(TOpenTypeFeature* aFeature);
  void RemoveFeature(TOpenTypeFeature* aFeature);
  void DeleteLanguage(TOpenTypeFeatureLanguage* aLanguage);
  void DeleteScript(TOpenTypeFeatureScript* aScript);
  void DeleteVariation(TOpenTypeFeatureVariation* aVariation);
  void DeleteLookup(const std::string& aLookupName);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
  void DeleteAnchorClass(TAnchorClass* aClass);
  void ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew);
  void RemoveClass(TGlyphClass* aClass);
  void DeleteEmptyGlyphClasses();
  void RemoveEmptyLookups();
  void ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew);
  void ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew, bool aRecursive, bool aSwap);
  void DeleteMarkedGlyphs();
  void PrepareForGlyphDeletion();
  void ImportMaster(TFontMaster* aDstMaster, TOpenTypeFeatureSet& aSrcFeatureSet, TFontMaster* aSrcMaster);
  void Merge(TOpenTypeFeatureSet& aSource);
  void ForceFeatureLookupOrder();
  void CheckRanges();
  void SortLookupItems();
  void SplitOverlappingVariations();

  // Font tables. Loading changes nothing here (the table readers fill the model); saving writes
  // GSUB or GPOS (aTable) and GDEF through the writers (built with them, otlwriter/).
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) { DoLoadFromFontStream(aStream); }
  // The table of the lookups the set holds: GPOS when they are all GPOS lookups (and there is
  // one), else GSUB. A set that holds lookups of both tables raises "The feature set holds GSUB
  // and GPOS lookups: name the table to write" and writes nothing.
  void SaveToFontStream(TStream& aStream, TItemVariationStore* aStore = nullptr);
  void SaveToFontStream(TStream& aStream, TLookupType aTable, TItemVariationStore* aStore = nullptr);
  void SaveToFontGDEFStream(TStream& aStream, TItemVariationStore* aStore = nullptr);

 protected:
  virtual void DoLoadFromFontStream(TOpenTypeFeatureFontStream& aStream);

 private:
  // The set's editing operations (TFeatureSetEditor), its lookup list's copy from another set and the
  // project stream's reader make lookups by kind too.
  friend class TFeatureSetEditor;
  friend class TFeatureSetLookupList;
  friend std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfKind(TOpenTypeFeatureSet& aSet, int32_t aKind,
                                                                       TLookupType aTable);
  // By internal kind: 1 to 7 the GPOS classes, 11 to 15 and 17 the GSUB classes; nullptr for the
  // others (the context kinds 8 and 16 have no class; unknown and extension lookups are only made
  // by the readers and the project stream, of a table).
  static TAbstractFeatureSetLookupClass GetLookupClass(TLookupKind aKind);
  void Changed() {
    if (fUpdateCount == 0) UpdateReferenceCounters();
  }

  TLayoutFont& fFontContainer;
  std::unique_ptr<TOpenTypeFeatureScriptList> fScripts;
  std::unique_ptr<TOpenTypeFeatureList> fFeatures;
  std::unique_ptr<TFeatureSetLookupList> fLookups;
  std::unique_ptr<TOpenTypeFeatureList> fVarFeatures;
  std::unique_ptr<TOpenTypeFeatureVariationList> fVariations;
  std::unique_ptr<TFeatureSetLookupList> fTempRevLookups;
  std::unique_ptr<TAnchorClassList> fAnchorClasses;  // before the anchors, which refer to them
  std::unique_ptr<TGlyphAnchors> fAnchors;
  std::unique_ptr<TGlyphClassList> fGlyphClasses;
  std::unique_ptr<TGlyphClassReferenceList> fAttachClasses;
  std::unique_ptr<TGlyphClassReferenceList> fFilterClasses;
  std::unique_ptr<TFeatureParams> fFeatureParams;
  TFontMasters* fFontMasters = nullptr;                    // not owned
  const TItemVariationStore* fItemVariationStore = nullptr;  // not owned
  mutable std::unique_ptr<TShapingStore> fShapingStore;
  mutable std::atomic<TShapingStore*> fShapingStoreMade{nullptr};
  int32_t fUpdateCount = 0;
  bool fIsReadOnly = false;
  bool fMarkReadLookupsOnly = false;
  uint32_t fReadOnlyGeneration = 0;
};

// The feature set's update bracket for the life of the object.
class TFeatureSetUpdate {
 public:
  explicit TFeatureSetUpdate(TOpenTypeFeatureSet& aSet) : fSet(aSet) { fSet.BeginUpdate(); }
  ~TFeatureSetUpdate() { fSet.EndUpdate(); }
  TFeatureSetUpdate(const TFeatureSetUpdate&) = delete;
  TFeatureSetUpdate& operator=(const TFeatureSetUpdate&) = delete;

 private:
  TOpenTypeFeatureSet& fSet;
};

}  // namespace vm::fe
