#pragma once
// Glyph classes, the class sequences of rules (reference lists) and the feature set's owning class
// list with its class 0, single classes, automatic names and the fast glyph-id table.
//
// Every lookup refers to glyphs through classes: a one-glyph class of source gcsSingle stands for
// a single glyph. Glyphs belong to the font (TLayoutFont) and are not owned. The set tests borrow
// each glyph's scratch counter, so two of them never run at once over glyphs of one font.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/layout/featuresetobject.h"
#include "fontengine/layout/layoutblocks.h"
#include "fontengine/layout/layoutfont.h"

namespace vm::fe {

class TGlyphIdSet;
class TOTLFExplorerGroup;

enum TGlyphClassFlag : uint8_t { kgfMarkedForDeletion = 1, kgfHasGlyphsDeleting = 2, kgfMarkedForDeletionFull = 4 };
using TGlyphClassFlags = uint8_t;

enum TGlyphClassSource : uint8_t {
  gcsUndefined = 0,
  gcsAuto = 1,
  gcsFont = 2,
  gcsUser = 3,
  gcsSingle = 4,
  gcsGDEF = 5,
  gcsSystem = 6
};

enum TClassUniqueState : uint8_t { cusUnknown = 0, cusYes = 1, cusNo = 2 };

using TGlyphList = std::vector<TLayoutGlyph*, TLayoutBlockAllocator<TLayoutGlyph*>>;
// Glyph indexes of the font, in a class's order.
using TGlyphIdList = std::vector<int32_t>;

class TOpenTypeCoverageTable;

class TGlyphClass;
class TGlyphClassList;

// Glyph addresses in a hash table (open addressing, at most half full): membership in constant
// time. Null addresses are not held.
class TGlyphAddressSet {
 public:
  template <class TRange>
  void Add(const TRange& aGlyphs) {
    for (const TLayoutGlyph* g : aGlyphs) fPending.push_back(g);
  }
  // Makes the table of the glyphs added.
  void Build();
  bool Holds(const TLayoutGlyph* aGlyph) const {
    if (!aGlyph || fSlots.empty()) return false;
    const TLayoutGlyph* const* table = fSlots.data();
    const size_t mask = fSlots.size() - 1;
    for (size_t at = Slot(aGlyph);; at = (at + 1) & mask) {
      if (table[at] == aGlyph) return true;
      if (!table[at]) return false;
    }
  }

 private:
  // The high bits of the address times an odd constant (the low bits of addresses are alike).
  size_t Slot(const TLayoutGlyph* aGlyph) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(aGlyph) * uint64_t{0x9E3779B97F4A7C15}) >> fShift);
  }
  std::vector<const TLayoutGlyph*> fPending, fSlots;
  int fShift = 63;
};

// A non-owning sequence of classes of one feature set.
class TGlyphClassReferenceList : public TFeatureSetReferenceList<TGlyphClass> {
 public:
  using TFeatureSetReferenceList<TGlyphClass>::TFeatureSetReferenceList;

  // The index of the first listed class that matches aClass; else aClass is appended.
  int32_t AddUnique(TGlyphClass* aClass);
  int32_t FindEqualClass(const TGlyphClass* aClass) const;
  bool Matches(const TGlyphClassReferenceList& aList) const;
  TGlyphClass* FindClassByGlyph(const TLayoutGlyph* aGlyph) const;
  // Some listed class other than class 0 holds the glyph. In a read-only set it is looked up in
  // the list's index of their glyphs, made when first asked in one read-only state of the set and
  // made again when the list is no longer the one it was made from (its block or its length).
  bool ContainsGlyph(const TLayoutGlyph* aGlyph) const;
  // For class 0: neither this list nor aIncludes holds the glyph in another class; otherwise
  // whether the class at aIndex holds it.
  bool ClassContainsGlyph(int32_t aIndex, const TGlyphClassReferenceList& aIncludes, const TLayoutGlyph* aGlyph) const;
  TLayoutGlyph* FirstGlyph() const;
  int32_t FirstGlyphIndex() const;
  int32_t GetTotalGlyphCount() const;
  // The union of the listed classes' flags.
  TGlyphClassFlags Flags() const;
  void GetFlatClass(TGlyphClass& aClass, bool aUniqueOnly) const;
  // This feature set's classes with the ids of aSource's classes.
  void AssignQS14(const TGlyphClassReferenceList& aSource);
  void ReferenceClasses(bool aIncludeSingle);
  void DeleteMarkedGlyphs();
  bool Deleting() const;
  std::string Description() const;
  std::string DescriptionRev() const;
  // By primary glyph index, then the largest class (the first on a tie) moved to position 0.
  void Sort4PairAdjustmentFormat2();
  void SortByGlyphName();

 private:
  struct TGlyphIndex {
    uint32_t Generation = 0;
    TGlyphClass* const* From = nullptr;
    size_t Count = 0;
    TGlyphAddressSet Glyphs;
  };
  // The current index, and every one made while the list lives: a reader on another thread may
  // still hold one.
  mutable std::atomic<const TGlyphIndex*> fGlyphIndex{nullptr};
  mutable std::vector<std::unique_ptr<const TGlyphIndex>> fGlyphIndexes;
};

class TGlyphClass : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TGlyphClass, EFeatureSetException)

  static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }

  TGlyphClass(TOpenTypeFeatureSet* aFeatureSet, TGlyphClassSource aSource);
  ~TGlyphClass() override;

  TGlyphClassFlags Flags() const { return fFlags; }
  void SetFlags(TGlyphClassFlags aFlags) { fFlags = aFlags; }
  const TGlyphList& Glyphs() const { return fGlyphs; }
  // The glyph list to change in place (loads from streams put glyphs back through it): whether
  // a glyph repeats is asked anew afterwards.
  TGlyphList& MutableGlyphs() {
    fUniqueState = cusUnknown;
    return fGlyphs;
  }
  int32_t Count() const { return static_cast<int32_t>(fGlyphs.size()); }
  TGlyphClassSource Source() const { return fSource; }
  void SetSource(TGlyphClassSource aSource) { fSource = aSource; }
  // The classes this class names as its parts; the list is made on first use (most classes have
  // none), and the const view of a class without it is an empty list.
  TGlyphClassReferenceList& SubClasses();
  const TGlyphClassReferenceList& SubClasses() const;
  bool HasSubClasses() const { return fSubClasses && !fSubClasses->IsEmpty(); }
  TClassUniqueState UniqueState() const { return fUniqueState; }

  bool Matches(const TGlyphClass* aClass) const;
  bool Matches(const TLayoutGlyph* aGlyph) const;
  bool IsSingleClass() const { return fSource == gcsSingle; }
  bool Contains(const TLayoutGlyph* aGlyph) const;
  // Adds the ids of the class's glyphs.
  void AddGlyphIdsTo(TGlyphIdSet& aSet) const;
  bool OverlapsWith(const TGlyphClass& aClass) const;
  bool Contains(const TGlyphClass& aClass) const;
  void AddGlyph(TLayoutGlyph* aGlyph);
  void AddGlyphByID(int32_t aGlyphId);
  void AddGlyphByIDs(const TGlyphIdList& aGlyphIds);
  void AddByClass(const TGlyphClass& aClass);
  void AddUniqueByGlyph(TLayoutGlyph* aGlyph);
  void AddUniqueByClass(const TGlyphClass& aClass);
  void AddUniqueGlyphByID(int32_t aGlyphId);
  // Copies the name and the glyphs at the same indexes of this feature set's font.
  void AssignByValue(const TGlyphClass& aSource);
  // The glyphs of the ids in order (invalid ids give glyph 0).
  void BuildFromGlyphIds(const TGlyphIdList& aGlyphIds);
  // Appends the glyph indexes in class order (the list is not cleared).
  void GetGlyphIdList(TGlyphIdList& aList) const;
  // The coverage table cleared, then the glyph indexes in class order, then sorted by index.
  void BuildCoverageTable(TOpenTypeCoverageTable& aCoverage) const;
  // The glyphs of the coverage table's ids in table order (invalid ids give glyph 0).
  void BuildFromCoverageTable(const TOpenTypeCoverageTable& aCoverage);
  // aList cleared, then this class's own glyphs (its sub-classes' are not added).
  void GetRecursiveGlyphsList(TGlyphList& aList) const;
  int32_t MarkGlyphFlags(TLayoutGlyphFlag aFlag, int32_t aCount);
  int32_t MarkGlyphFlagsAll(TLayoutGlyphFlag aFlag) { return MarkGlyphFlags(aFlag, Count()); }
  void CalculateClassDeletionFlags();
  // Drops the glyphs that are about to be deleted; true when glyphs remain.
  bool RemoveDeletedGlyphs();
  bool Deleting() const;
  void RemoveDupes();
  // True when no glyph occurs twice; aInfo receives the first repeated glyph's name when that is
  // computed now.
  bool GetIsUnique(std::string& aInfo);
  void SortByGlyphId();
  // By each glyph's lowest code point (unmapped glyphs first), then by glyph index.
  void SortByCodePoint();
  void SetOTTypeCalc(int32_t aOTTypeCalc, int32_t aLigaCompCountCalc);
  // Raises "Internal error: Glyph class "<name>" is empty?" for an empty class.
  TLayoutGlyph* PrimaryGlyph() const;
  int32_t PrimaryGlyphIndex() const { return fGlyphs.empty() ? -1 : fGlyphs.front()->GlyphIndex(); }

  std::string GetDisplayName() const override;
  bool GetEmpty() const override { return fGlyphs.empty(); }

 protected:
  void DoAssign(const TAbstractFeatureSetObject& aSource) override { DoAssignByRef(aSource); }
  void DoAssignByRef(const TAbstractFeatureSetObject& aSource) override;
  void NameChanged(const std::string& aOldName) override;

 private:
  friend class TGlyphClassList;
  TLayoutFont& Font() const;
  TLayoutGlyph* GlyphOrZero(int32_t aGlyphId) const;

  TGlyphClassFlags fFlags = 0;
  std::unique_ptr<TGlyphClassReferenceList> fSubClasses;
  TGlyphClassSource fSource;
  TClassUniqueState fUniqueState = cusUnknown;
  TGlyphList fGlyphs;
  // The owning list whose name index holds this class.
  TGlyphClassList* fNameIndex = nullptr;
  // Contains's index of a class of a read-only feature set: the glyphs' addresses, made when first
  // asked in one read-only state of the set (its generation), and made again when the list is no
  // longer the one it was made from (its block or its length changed). The current one, and every
  // one made while the class lives: a reader on another thread may still hold one.
  struct TContainsIndex {
    uint32_t Generation = 0;
    const TLayoutGlyph* const* From = nullptr;
    size_t Count = 0;
    TGlyphAddressSet Glyphs;
  };
  mutable std::atomic<const TContainsIndex*> fContainsIndex{nullptr};
  mutable std::vector<std::unique_ptr<const TContainsIndex>> fContainsIndexes;
};

enum TGlyphClassCleanFlag : uint8_t { gcfSingleOnly = 1, gcfDeleteMarked = 2, gcfEmpty = 4 };

// The feature set's classes; a class's id is its position. Class 0 is not in the list.
//
// An owning list finds its classes by name through an index kept in step with the classes it
// takes, those it hands over or frees, and every rename of them; a list that only points looks
// through its entries.
class TGlyphClassList : public TFeatureSetObjectList<TGlyphClass> {
 public:
  TGlyphClassList(TOpenTypeFeatureSet* aFeatureSet, bool aOwnsObjects);
  ~TGlyphClassList() override;

  // The list's own entry points for taking and handing over classes, so the index follows them.
  using TFeatureSetObjectList<TGlyphClass>::Add;
  using TFeatureSetObjectList<TGlyphClass>::Insert;
  TGlyphClass* Add(std::unique_ptr<TGlyphClass> aItem) { return Insert(Count(), std::move(aItem)); }
  TGlyphClass* Insert(int32_t aIndex, std::unique_ptr<TGlyphClass> aItem);
  std::unique_ptr<TGlyphClass> Extract(int32_t aIndex);
  void AssignItemsByRef(const TFeatureSetObjectList<TGlyphClass>& aSource) override;

  // -1 gives class 0.
  TGlyphClass* Items(int32_t aIndex) const;
  TGlyphClass* operator[](int32_t aIndex) const { return Items(aIndex); }
  TGlyphClass* Class0() const { return fClass0.get(); }
  // This list's class with aClass's id.
  TGlyphClass* GetClass(const TGlyphClass* aClass) const { return Items(aClass->Id234()); }
  // The class a copy refers to: aClass itself when it is of this feature set (its id need not be
  // current), else this list's class with its id; nullptr stays nullptr.
  TGlyphClass* ClassFor(const TGlyphClass* aClass) const {
    if (!aClass) return nullptr;
    if (aClass->FeatureSet() == FeatureSet()) return const_cast<TGlyphClass*>(aClass);
    return GetClass(aClass);
  }
  // The glyphs of all classes together.
  int32_t GetCount() const;
  int32_t NonAutoCount() const;
  bool IsReadOnly() const { return fIsReadOnly; }
  void SetIsReadOnly(bool aReadOnly) { fIsReadOnly = aReadOnly; }

  // The explorer's class nodes of a glyph: one under the group for every class that holds it, in
  // list order, except the one-glyph classes that stand for single glyphs.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph);
  bool FindByGlyph(const TLayoutGlyph* aGlyph, TGlyphClass*& aClass) const;
  bool FindByGlyphId(int32_t aGlyphId, TGlyphClass*& aClass) const;
  bool FindByGlyphName(const std::string& aGlyphName, TGlyphClass*& aClass) const;
  TGlyphClass* FindClassByGlyph(const TLayoutGlyph* aGlyph) const;
  bool FindByClass(const TGlyphClass& aSearchClass, TGlyphClass*& aFoundClass) const;
  // Takes aClass unless an equal named class exists: then aClass is freed and aFound is that one.
  bool ForceByClass(std::unique_ptr<TGlyphClass> aClass, TGlyphClass*& aFound);
  TGlyphClass* ForceByGlyph(TLayoutGlyph* aGlyph);
  TGlyphClass* ForceByGlyphId(int32_t aGlyphId);
  bool ForceByGlyphIds(const std::vector<int32_t>& aGlyphIds, TGlyphClass*& aClass);
  bool ForceByGlyphName(const std::string& aGlyphName, TGlyphClass*& aClass);
  TGlyphClass* ForceByName(const std::string& aName);
  bool ForceFullByName(const std::string& aName, TGlyphClass*& aClass);
  TGlyphClass* GetClassByName(const std::string& aName) const;
  TGlyphClass* GetClassByFullName(const std::string& aName) const;
  TGlyphClass* GetClassByNameCI(const std::string& aName) const;
  std::unique_ptr<TGlyphClass> AddGlyphClass(TGlyphClassSource aSource, const std::string& aName) const;
  void Assign(const TGlyphClassList& aSource);
  void AssignReferenced(const TGlyphClassList& aList);
  void Merge(const TGlyphClassList& aSource);
  void RemoveUnreferenced(TGlyphClass* aGlyphClass);
  void ReferenceClasses(bool /*aIncludeSingle*/) { ReferenceAll(); }
  void CalculateClassDeletionFlags();
  // Deletes refused while fast glyph-id mode is on.
  void CleanClasses(uint8_t aCleanFlags);
  void ForceValidNames();
  void ForceUniqueCI();
  void CreateUniqueAutoClassName(TGlyphClass& aClass, const std::string& aPrefix);
  void CreateUniqueContextClassName(TGlyphClass& aClass) { CreateUniqueClassName(aClass, "CG_", nullptr); }
  void CreateUniqueM2XClassName(TGlyphClass& aClass, bool aM2B, bool aBase);

  void BeginFastGlyphId();
  // The table of single classes goes when the last fast glyph-id mode ends.
  void EndFastGlyphId();
  bool IsInFastGlyphId() const { return fSinglesInSync > 0; }
  void RebuildSingles();
  // Deleting a class is refused while fast glyph-id mode is on (the table would keep its slot).
  void DeleteClass(int32_t aIndex);

 private:
  friend class TGlyphClass;
  void CreateUniqueClassName(TGlyphClass& aClass, const std::string& aPrefix, int32_t* aCounter);
  // The classes of the name, in no order; nullptr when the index does not cover the list (a
  // list that only points, or entries taken past the list's own entry points).
  const std::vector<TGlyphClass*>* ClassesNamed(const std::string& aName) const;
  bool NameIndexCovers() const { return fOwnsObjects && fNameIndexed == fItems.size(); }
  // Indexes every entry again when some were taken past the list's own entry points.
  void EnsureNameIndex();
  void IndexName(TGlyphClass* aClass);
  void UnindexName(TGlyphClass* aClass, const std::string& aName);

  std::unique_ptr<TGlyphClass> fClass0;
  int32_t fM2BBCounter = 0, fM2BMCounter = 0, fM2MBCounter = 0, fM2MMCounter = 0;
  int32_t fSinglesInSync = 0;
  std::unordered_map<std::string, int32_t> fNameHints;  // per name base: where the next number search starts
  std::unordered_map<std::string, std::vector<TGlyphClass*>> fByName;
  size_t fNameIndexed = 0;
  // A lookup by name has asked for the index: a read-only list indexes the classes it takes.
  bool fNameIndexWanted = false;
  std::vector<TGlyphClass*> fSingles;  // by glyph id, while in fast glyph-id mode
  // While in fast glyph-id mode (an owning list), FindByClass looks classes up by their glyphs: a
  // hash of the glyphs gives the entries with that hash and their positions; fGlyphsIndexed entries
  // from the first are in it. Like the table of singles, it counts on the classes keeping their
  // glyphs while the mode is on; an entry no longer at its position rebuilds it.
  mutable std::unordered_multimap<size_t, std::pair<size_t, const TGlyphClass*>> fByGlyphs;
  mutable size_t fGlyphsIndexed = 0;
  void ClearGlyphsIndex() const {
    fByGlyphs.clear();
    fGlyphsIndexed = 0;
  }
  // The first matching class by the index (nullptr for none); nothing when entries keep moving.
  std::optional<TGlyphClass*> FindByClassIndexed(const TGlyphClass& aSearchClass) const;
  bool fIsReadOnly = false;
};

// The glyph classes' fast glyph-id mode for the life of the object (also when a raise ends it).
class TFastGlyphIds {
 public:
  explicit TFastGlyphIds(TGlyphClassList& aClasses) : fClasses(aClasses) { fClasses.BeginFastGlyphId(); }
  ~TFastGlyphIds() { fClasses.EndFastGlyphId(); }
  TFastGlyphIds(const TFastGlyphIds&) = delete;
  TFastGlyphIds& operator=(const TFastGlyphIds&) = delete;

 private:
  TGlyphClassList& fClasses;
};

}  // namespace vm::fe
