/*
 * Implements ordered glyph lists with names, lists that refer to such classes, and the list that
 * keeps a feature set's classes. Whole-class comparisons count occurrences in a scratch field on
 * the glyphs themselves, which classes share, so each operation clears it first. The Force methods
 * of TGlyphClassList look for a matching class and create, name and add one on a miss. Those
 * searches lean on caches by name, by glyph list and by glyph id, which edits must update or drop.
 * Read-only feature sets get hashed membership indexes, built on first use.
 */
#include "fontengine/layout/glyphclass.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "fontengine/layout/classdef.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/scriptsegment.h"

namespace vm::fe {

namespace {

// Zeroes the scratch counters of the glyphs, then counts each occurrence.
void ClearCounters(const TGlyphList& aGlyphs) {
  // The counters sit in the glyph objects, so a result holds only until the next counting
  // operation on a class that shares a glyph. Read them right after CountGlyphs.
  for (TLayoutGlyph* g : aGlyphs) g->fReferenceCounter = 0;
}
void CountGlyphs(const TGlyphList& aGlyphs) {
  for (TLayoutGlyph* g : aGlyphs) ++g->fReferenceCounter;
}

}  // namespace

// ---- TGlyphClass ----

static_assert(alignof(TGlyphClass) <= kLayoutBlockAlign);

TGlyphClass::TGlyphClass(TOpenTypeFeatureSet* aFeatureSet, TGlyphClassSource aSource)
    : TAbstractFeatureSetObject(aFeatureSet), fSource(aSource) {}

// The list is made on first mutable access. The const overload hands out one shared empty list
// instead, so merely reading a class without subclasses allocates nothing.
TGlyphClassReferenceList& TGlyphClass::SubClasses() {
  if (!fSubClasses) fSubClasses = std::make_unique<TGlyphClassReferenceList>(FeatureSet());
  return *fSubClasses;
}

const TGlyphClassReferenceList& TGlyphClass::SubClasses() const {
  static const TGlyphClassReferenceList empty(nullptr);
  return fSubClasses ? *fSubClasses : empty;
}

TGlyphClass::~TGlyphClass() {
  // Takes the class out of the name index, which would otherwise keep a pointer to freed memory. A
  // list that is itself being destroyed has already set fNameIndex to null.
  if (fNameIndex) fNameIndex->UnindexName(this, Name());
}

void TGlyphClass::NameChanged(const std::string& aOldName) {
  if (!fNameIndex) return;
  // The pointer is copied first because UnindexName sets fNameIndex to null. The old name is
  // needed as the key, since the class is still filed under it.
  TGlyphClassList* list = fNameIndex;
  list->UnindexName(this, aOldName);
  list->IndexName(this);
}

TLayoutFont& TGlyphClass::Font() const { return FeatureSet()->FontContainer(); }

// An id the font does not have is replaced by glyph 0 rather than dropped, so a class built from
// ids keeps one entry for each id.
TLayoutGlyph* TGlyphClass::GlyphOrZero(int32_t aGlyphId) const {
  TLayoutFont& font = Font();
  return font.Glyph(font.ValidGlyphId(aGlyphId) ? aGlyphId : 0);
}

// Equality means the same glyph pointers in the same order: {A, B} does not match {B, A}. Names
// and sources play no part, and a null class matches nothing.
bool TGlyphClass::Matches(const TGlyphClass* aClass) const { return aClass && fGlyphs == aClass->fGlyphs; }

bool TGlyphClass::Matches(const TLayoutGlyph* aGlyph) const { return IsSingleClass() && PrimaryGlyph() == aGlyph; }

void TGlyphClass::AddGlyphIdsTo(TGlyphIdSet& aSet) const {
  for (const TLayoutGlyph* g : fGlyphs) aSet.Add(g->GlyphIndex());
}

// Builds an open-addressing hash table whose size is a power of two and at least twice the number
// of pending entries. Five entries give bits = 4, so 16 slots and a shift of 60. Being at most
// half full, the table has a free slot that ends every probe.
void TGlyphAddressSet::Build() {
  int bits = 1;
  while ((size_t{1} << bits) < 2 * fPending.size()) ++bits;
  fShift = 64 - bits;
  fSlots.assign(size_t{1} << bits, nullptr);
  const size_t mask = fSlots.size() - 1;
  for (const TLayoutGlyph* g : fPending) {
    if (!g) continue;
    // Probes linearly from the home slot and wraps round by the mask. A duplicate glyph stops at
    // its own slot and is stored there again, so it takes no second place.
    size_t at = Slot(g);
    while (fSlots[at] && fSlots[at] != g) at = (at + 1) & mask;
    fSlots[at] = g;
  }
  fPending.clear();
  fPending.shrink_to_fit();
}

namespace {

// The index of aOwner kept in aCurrent (all made kept in aMade), made by aMake when there is none
// of the set's read-only state for the list aFrom of aCount entries.
template <class TIndex, class TEntry, class TMake>
const TIndex& CurrentIndex(const TOpenTypeFeatureSet& aSet, std::atomic<const TIndex*>& aCurrent,
                           std::vector<std::unique_ptr<const TIndex>>& aMade, TEntry* const* aFrom, size_t aCount, TMake aMake) {
  // An index is current when the set's read-only generation, the address of the list's data and
  // its length are all unchanged. Any difference leads to a new index.
  const auto current = [&](const TIndex* aIndex) {
    return aIndex && aIndex->Generation == aSet.ReadOnlyGeneration() && aIndex->From == aFrom && aIndex->Count == aCount;
  };
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished table. The usual case takes no lock.
  const TIndex* index = aCurrent.load(std::memory_order_acquire);
  if (current(index)) return *index;
  // The lock is static, so it is shared by all objects that come through the same instantiation,
  // not held per class or list.
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  // Another thread may have built the index while this one waited for the lock, so the test is
  // repeated before doing the work again.
  index = aCurrent.load(std::memory_order_acquire);
  if (current(index)) return *index;
  auto made = std::make_unique<TIndex>();
  made->Generation = aSet.ReadOnlyGeneration();
  made->From = aFrom;
  made->Count = aCount;
  aMake(made->Glyphs);
  made->Glyphs.Build();
  index = made.get();
  // Earlier indexes stay in aMade when a new one replaces them, because another thread may still
  // be reading through a reference returned before.
  aMade.push_back(std::move(made));
  aCurrent.store(index, std::memory_order_release);
  return *index;
}

}  // namespace

bool TGlyphClass::Contains(const TLayoutGlyph* aGlyph) const {
  // A class of a few glyphs, or one that may still change, is searched through; any other of a
  // read-only set is looked up in its index.
  constexpr size_t kIndexedFrom = 4;
  // Null is left to the linear search because TGlyphAddressSet::Build skips null entries, so the
  // index could not answer for it.
  const TOpenTypeFeatureSet* set = fGlyphs.size() >= kIndexedFrom && aGlyph ? FeatureSet() : nullptr;
  if (!set || !set->IsReadOnly()) return std::find(fGlyphs.begin(), fGlyphs.end(), aGlyph) != fGlyphs.end();
  const TContainsIndex& index = CurrentIndex(*set, fContainsIndex, fContainsIndexes, fGlyphs.data(), fGlyphs.size(),
                                             [&](TGlyphAddressSet& aGlyphs) { aGlyphs.Add(fGlyphs); });
  return index.Glyphs.Holds(aGlyph);
}

bool TGlyphClass::OverlapsWith(const TGlyphClass& aClass) const {
  // Both lists are cleared but just aClass is counted. Without clearing this class's own glyphs,
  // those absent from aClass would show counts left by an earlier operation. Any glyph here that
  // ends above zero is shared.
  ClearCounters(fGlyphs);
  ClearCounters(aClass.fGlyphs);
  CountGlyphs(aClass.fGlyphs);
  return std::any_of(fGlyphs.begin(), fGlyphs.end(), [](TLayoutGlyph* g) { return g->fReferenceCounter > 0; });
}

bool TGlyphClass::Contains(const TGlyphClass& aClass) const {
  ClearCounters(fGlyphs);
  ClearCounters(aClass.fGlyphs);
  CountGlyphs(fGlyphs);
  CountGlyphs(aClass.fGlyphs);
  return std::none_of(aClass.fGlyphs.begin(), aClass.fGlyphs.end(),
                      [](TLayoutGlyph* g) { return g->fReferenceCounter == 1; });
}

void TGlyphClass::AddGlyph(TLayoutGlyph* aGlyph) {
  fGlyphs.push_back(aGlyph);
  // An appended glyph may repeat one already present, so the cached answer of GetIsUnique is
  // dropped.
  fUniqueState = cusUnknown;
}

void TGlyphClass::AddGlyphByID(int32_t aGlyphId) { AddGlyph(GlyphOrZero(aGlyphId)); }

void TGlyphClass::AddGlyphByIDs(const TGlyphIdList& aGlyphIds) {
  for (int32_t id : aGlyphIds) AddGlyphByID(id);
}

void TGlyphClass::AddByClass(const TGlyphClass& aClass) {
  const TGlyphList copy = aClass.fGlyphs;  // aClass may be this class
  fGlyphs.insert(fGlyphs.end(), copy.begin(), copy.end());
  fUniqueState = cusUnknown;
}

void TGlyphClass::AddUniqueByGlyph(TLayoutGlyph* aGlyph) {
  // The cached uniqueness is left alone: a glyph that was not in the list cannot add a duplicate.
  if (!Contains(aGlyph)) fGlyphs.push_back(aGlyph);
}

void TGlyphClass::AddUniqueByClass(const TGlyphClass& aClass) {
  const TGlyphList copy = aClass.fGlyphs;
  for (TLayoutGlyph* g : copy) AddUniqueByGlyph(g);
}

void TGlyphClass::AddUniqueGlyphByID(int32_t aGlyphId) { AddUniqueByGlyph(GlyphOrZero(aGlyphId)); }

// Glyphs are looked up by index in this class's own font instead of copying pointers, so the
// source may belong to another feature set. An index this font lacks becomes glyph 0.
// DoAssignByRef is the variant that shares the pointers.
void TGlyphClass::AssignByValue(const TGlyphClass& aSource) {
  SetName(aSource.Name());
  TGlyphList glyphs;
  for (TLayoutGlyph* g : aSource.fGlyphs) glyphs.push_back(GlyphOrZero(g->GlyphIndex()));
  fGlyphs = std::move(glyphs);
}

void TGlyphClass::BuildFromGlyphIds(const TGlyphIdList& aGlyphIds) {
  fGlyphs.clear();
  AddGlyphByIDs(aGlyphIds);
}

void TGlyphClass::GetGlyphIdList(TGlyphIdList& aList) const {
  // Appends to aList without clearing it, unlike GetRecursiveGlyphsList, which replaces the
  // contents of its argument.
  for (TLayoutGlyph* g : fGlyphs) aList.push_back(g->GlyphIndex());
}

void TGlyphClass::BuildCoverageTable(TOpenTypeCoverageTable& aCoverage) const {
  aCoverage.Clear();
  for (const TLayoutGlyph* g : fGlyphs) aCoverage.Add(static_cast<uint16_t>(g->GlyphIndex()));
  // An OpenType coverage table holds its glyphs in ascending id order, while the class keeps an
  // order of its own. The class order is therefore not recoverable from the table.
  aCoverage.SortByGlyphIndex();
}

void TGlyphClass::BuildFromCoverageTable(const TOpenTypeCoverageTable& aCoverage) {
  fGlyphs.clear();
  // Reset here as well as in AddGlyph, because an empty coverage table adds nothing and would
  // leave the old state standing.
  fUniqueState = cusUnknown;
  for (uint16_t g : aCoverage.Glyphs()) AddGlyphByID(g);
}

void TGlyphClass::GetRecursiveGlyphsList(TGlyphList& aList) const { aList = fGlyphs; }

// Sets the flag on the first aCount glyphs and returns how many did not have it before. A glyph
// listed twice counts once, since its flag is already set the second time. A count beyond the list
// throws before any glyph is changed; zero or less marks none.
int32_t TGlyphClass::MarkGlyphFlags(TLayoutGlyphFlag aFlag, int32_t aCount) {
  if (aCount > Count()) throw EListError(Format("List index out of bounds (%d)", {aCount}));
  int32_t changed = 0;
  for (int32_t i = 0; i < aCount; ++i) {
    TLayoutGlyph* g = fGlyphs[static_cast<size_t>(i)];
    if (g->HasFlag(aFlag)) continue;
    g->SetFlag(aFlag, true);
    ++changed;
  }
  return changed;
}

// Adds flags but clears none. With two of three glyphs pending, the class gets
// kgfHasGlyphsDeleting alone; with all three it also gets kgfMarkedForDeletion. An empty class has
// nothing pending and gets neither.
void TGlyphClass::CalculateClassDeletionFlags() {
  const auto pending = std::count_if(fGlyphs.begin(), fGlyphs.end(), [](TLayoutGlyph* g) { return g->DeletePending(); });
  if (pending == 0) return;
  fFlags |= kgfHasGlyphsDeleting;
  if (pending == static_cast<long>(fGlyphs.size())) fFlags |= kgfMarkedForDeletion;
}

// Returns false when no glyph is left, so the caller can tell that the class has become empty.
bool TGlyphClass::RemoveDeletedGlyphs() {
  std::erase_if(fGlyphs, [](TLayoutGlyph* g) { return g->DeletePending(); });
  return !fGlyphs.empty();
}

bool TGlyphClass::Deleting() const {
  return std::any_of(fGlyphs.begin(), fGlyphs.end(), [](TLayoutGlyph* g) { return g->DeletePending(); });
}

void TGlyphClass::RemoveDupes() {
  ClearCounters(fGlyphs);
  CountGlyphs(fGlyphs);
  // Walking from the end keeps the first occurrence of each glyph and its order. For [A, B, A], A
  // starts at 2: the last A is erased and the count drops to 1, so the first A stays and the
  // result is [A, B].
  for (size_t i = fGlyphs.size(); i-- > 0;) {
    TLayoutGlyph* g = fGlyphs[i];
    if (g->fReferenceCounter != 1) {
      --g->fReferenceCounter;
      fGlyphs.erase(fGlyphs.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  fUniqueState = cusYes;
}

// The answer is cached in fUniqueState until a glyph is appended. aInfo is written just when the
// answer is worked out, with the name of the first repeated glyph or empty; a cached answer leaves
// it as passed.
bool TGlyphClass::GetIsUnique(std::string& aInfo) {
  if (fUniqueState == cusUnknown) {
    ClearCounters(fGlyphs);
    CountGlyphs(fGlyphs);
    fUniqueState = cusNo;
    auto it = std::find_if(fGlyphs.begin(), fGlyphs.end(), [](TLayoutGlyph* g) { return g->fReferenceCounter != 1; });
    if (it != fGlyphs.end()) {
      aInfo = (*it)->GlyphName();
    } else {
      fUniqueState = cusYes;
      aInfo.clear();
    }
  }
  return fUniqueState == cusYes;
}

void TGlyphClass::SortByGlyphId() {
  std::stable_sort(fGlyphs.begin(), fGlyphs.end(),
                   [](TLayoutGlyph* a, TLayoutGlyph* b) { return a->GlyphIndex() < b->GlyphIndex(); });
}

void TGlyphClass::SortByCodePoint() {
  // The key is the smallest code point of the glyph, so one mapped to 0x61 and 0x41 sorts as 0x41.
  // Glyphs without code points get -1 and come first, which is why the key is a signed 64-bit
  // value.
  auto lowest = [](const TLayoutGlyph* aGlyph) {
    const std::vector<uint32_t> cps = aGlyph->CodePoints();
    return cps.empty() ? int64_t{-1} : static_cast<int64_t>(*std::min_element(cps.begin(), cps.end()));
  };
  std::vector<std::pair<std::pair<int64_t, int32_t>, TLayoutGlyph*>> keyed;
  keyed.reserve(fGlyphs.size());
  // Keys are worked out once per glyph rather than in each comparison. The glyph index is the
  // second part, so glyphs with equal code points, or none, have a fixed order.
  for (TLayoutGlyph* g : fGlyphs) keyed.push_back({{lowest(g), g->GlyphIndex()}, g});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) fGlyphs[i] = keyed[i].second;
}

void TOTClassDef::AddFromGlyphClass(const TGlyphClass& aClass) {
  // The count is read before ForceClass, so the glyphs get the next value: if ClassCount() returns
  // 3, they all go in under 3. ForceClass is called even when aClass has no glyphs.
  const int32_t value = ClassCount();
  ForceClass(value);
  for (const TLayoutGlyph* g : aClass.Glyphs()) AddSingle(value, static_cast<uint16_t>(g->GlyphIndex()));
}

void TGlyphClass::SetOTTypeCalc(int32_t aOTTypeCalc, int32_t aLigaCompCountCalc) {
  for (TLayoutGlyph* g : fGlyphs) {
    g->SetOTTypeCalc(aOTTypeCalc);
    // The type is overwritten on each call, but the component count is only ever raised. A glyph
    // in several classes thus ends with the largest count given.
    if (aLigaCompCountCalc > g->LigaCompCountCalc()) g->SetLigaCompCountCalc(aLigaCompCountCalc);
  }
}

// The first glyph stands for the whole class in names and sort keys, so reordering a class can
// change both. An empty class raises an error.
TLayoutGlyph* TGlyphClass::PrimaryGlyph() const {
  if (fGlyphs.empty()) RaiseError("Internal error: Glyph class \"%s\" is empty?", {Name()});
  return fGlyphs.front();
}

std::string TGlyphClass::GetDisplayName() const {
  // The "@" tells a class name from a glyph name. ForceFullByName takes both forms back, and
  // GetClassByFullName strips the sign.
  return IsSingleClass() ? PrimaryGlyph()->GlyphName() : "@" + Name();
}

void TGlyphClass::DoAssignByRef(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssignByRef(aSource);
  // A source of another type makes this cast throw std::bad_cast, after the base part has already
  // been assigned.
  const auto& src = dynamic_cast<const TGlyphClass&>(aSource);
  fSource = src.fSource;
  fGlyphs = src.fGlyphs;
}

// ---- TGlyphClassReferenceList ----

int32_t TGlyphClassReferenceList::AddUnique(TGlyphClass* aClass) {
  // Classes are compared by their glyphs, so an equal class under another name is reused and its
  // index returned instead of adding aClass.
  const int32_t i = FindEqualClass(aClass);
  if (i >= 0) return i;
  Add(aClass);
  return Count() - 1;
}

int32_t TGlyphClassReferenceList::FindEqualClass(const TGlyphClass* aClass) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[static_cast<size_t>(i)]->Matches(aClass)) return i;
  return -1;
}

// Compares position by position, so the same classes in another order do not match. A null entry
// makes the lists differ, even when both have null at that position.
bool TGlyphClassReferenceList::Matches(const TGlyphClassReferenceList& aList) const {
  if (Count() != aList.Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!fItems[i] || !aList.fItems[i] || !fItems[i]->Matches(aList.fItems[i])) return false;
  return true;
}

TGlyphClass* TGlyphClassReferenceList::FindClassByGlyph(const TLayoutGlyph* aGlyph) const {
  for (TGlyphClass* c : fItems)
    if (c->Contains(aGlyph)) return c;
  return nullptr;
}

bool TGlyphClassReferenceList::ContainsGlyph(const TLayoutGlyph* aGlyph) const {
  // Class 0 stands for the glyphs no other class names, so its own list is left out of both the
  // search and the index.
  const TGlyphClass* class0 = fFeatureSet->GlyphClasses().Class0();
  if (!aGlyph || !fFeatureSet->IsReadOnly() || fItems.size() < 2)
    return std::any_of(fItems.begin(), fItems.end(), [&](TGlyphClass* c) { return c != class0 && c->Contains(aGlyph); });
  // One index covers the union of the classes, so a single lookup replaces a search through each
  // class. It tells whether the glyph is present, not in which class; FindClassByGlyph answers
  // that.
  const TGlyphIndex& index = CurrentIndex(*fFeatureSet, fGlyphIndex, fGlyphIndexes, fItems.data(), fItems.size(), [&](TGlyphAddressSet& aGlyphs) {
    for (const TGlyphClass* c : fItems)
      if (c != class0) aGlyphs.Add(c->Glyphs());
  });
  return index.Glyphs.Holds(aGlyph);
}

bool TGlyphClassReferenceList::ClassContainsGlyph(int32_t aIndex, const TGlyphClassReferenceList& aIncludes,
                                                  const TLayoutGlyph* aGlyph) const {
  const TGlyphClass* c = Items(aIndex);
  // Class 0 is decided by exclusion. If this list holds {A, B} and aIncludes holds {C}, then D
  // belongs to class 0, while A, B and C do not.
  if (c == fFeatureSet->GlyphClasses().Class0()) return !ContainsGlyph(aGlyph) && !aIncludes.ContainsGlyph(aGlyph);
  return c->Contains(aGlyph);
}

TLayoutGlyph* TGlyphClassReferenceList::FirstGlyph() const { return First()->PrimaryGlyph(); }

int32_t TGlyphClassReferenceList::FirstGlyphIndex() const { return FirstGlyph()->GlyphIndex(); }

int32_t TGlyphClassReferenceList::GetTotalGlyphCount() const {
  int32_t n = 0;
  for (TGlyphClass* c : fItems) n += c->Count();
  return n;
}

TGlyphClassFlags TGlyphClassReferenceList::Flags() const {
  TGlyphClassFlags f = 0;
  for (TGlyphClass* c : fItems) f |= c->Flags();
  return f;
}

// Appends to whatever aClass already holds. With aUniqueOnly, glyphs it held before the call also
// suppress repeats.
void TGlyphClassReferenceList::GetFlatClass(TGlyphClass& aClass, bool aUniqueOnly) const {
  for (TGlyphClass* c : fItems)
    for (TLayoutGlyph* g : c->Glyphs()) aUniqueOnly ? aClass.AddUniqueByGlyph(g) : aClass.AddGlyph(g);
}

void TGlyphClassReferenceList::AssignQS14(const TGlyphClassReferenceList& aSource) {
  // The list is emptied before aSource is read, so aSource must be a different list. Each class is
  // replaced by the one this feature set's ClassFor returns for it.
  Clear();
  for (TGlyphClass* c : aSource) Add(fFeatureSet->GlyphClasses().ClassFor(c));
}

void TGlyphClassReferenceList::ReferenceClasses(bool) { ReferenceAll(); }

void TGlyphClassReferenceList::DeleteMarkedGlyphs() {
  // Runs backwards so that erasing an entry does not shift those still to be visited. The flags
  // must be up to date, which is the work of CalculateClassDeletionFlags; Deleting looks at the
  // glyphs directly instead.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->Flags() & kgfMarkedForDeletion) fItems.erase(fItems.begin() + i);
}

bool TGlyphClassReferenceList::Deleting() const {
  return std::any_of(fItems.begin(), fItems.end(), [](TGlyphClass* c) { return c->Deleting(); });
}

std::string TGlyphClassReferenceList::Description() const {
  std::string s;
  for (size_t i = 0; i < fItems.size(); ++i) s += (i ? " " : "") + fItems[i]->DisplayName();
  return s;
}

std::string TGlyphClassReferenceList::DescriptionRev() const {
  std::string s;
  for (size_t i = fItems.size(); i-- > 0;) s += (i + 1 < fItems.size() ? " " : "") + fItems[i]->DisplayName();
  return TrimAscii(s);
}

void TGlyphClassReferenceList::Sort4PairAdjustmentFormat2() {
  Sort([](const TGlyphClass* a, const TGlyphClass* b) {
    if (a->Empty() || b->Empty()) return false;
    return a->PrimaryGlyphIndex() < b->PrimaryGlyphIndex();
  });
  // The class with the most glyphs is then brought to the front. The strict comparison lets the
  // earliest win a tie: counts of 2, 5 and 5 pick index 1.
  int32_t best = 0;
  for (int32_t i = 1; i < Count(); ++i)
    if (Items(i)->Count() > Items(best)->Count()) best = i;
  if (best > 0) Move(best, 0);
}

void TGlyphClassReferenceList::SortByGlyphName() {
  // Checking beforehand makes an empty class raise its error before any entry has moved, not from
  // the comparison in the middle of sorting.
  for (TGlyphClass* c : fItems) c->PrimaryGlyph();  // every class must hold a glyph
  Sort([](const TGlyphClass* a, const TGlyphClass* b) {
    const std::string na = a->PrimaryGlyph()->GlyphName(), nb = b->PrimaryGlyph()->GlyphName();
    if (na != nb) return na < nb;
    return a->PrimaryGlyphIndex() < b->PrimaryGlyphIndex();
  });
}

// ---- TGlyphClassList ----

TGlyphClassList::TGlyphClassList(TOpenTypeFeatureSet* aFeatureSet, bool aOwnsObjects)
    : TFeatureSetObjectList<TGlyphClass>(aFeatureSet, aOwnsObjects),
      fClass0(std::make_unique<TGlyphClass>(aFeatureSet, gcsSystem)) {
  // Class 0 is kept outside the entries, so loops, counts and clean-ups of the list pass over it.
  // It is reached through Items(-1) or the name "class0", and is not in the name index.
  fClass0->SetId234(-1);
  fClass0->SetName("class0");
}

TGlyphClassList::~TGlyphClassList() {
  // The entries are freed after this list's members: they must not reach the index then.
  for (auto& [name, classes] : fByName)
    for (TGlyphClass* c : classes) c->fNameIndex = nullptr;
}

// Appending leaves the glyph-list index standing, because the positions it recorded still hold;
// FindByClassIndexed picks up new entries at the end by itself.
TGlyphClass* TGlyphClassList::Insert(int32_t aIndex, std::unique_ptr<TGlyphClass> aItem) {
  if (aIndex < Count()) ClearGlyphsIndex();  // the entries after it move
  TGlyphClass* c = TFeatureSetObjectList<TGlyphClass>::Insert(aIndex, std::move(aItem));
  // A read-only list names its classes alike and mostly looks none up by name: its index is made
  // when a lookup by name first needs it, and kept in step from then on.
  if (fOwnsObjects && !c->fNameIndex && (!fIsReadOnly || fNameIndexWanted)) IndexName(c);
  return c;
}

std::unique_ptr<TGlyphClass> TGlyphClassList::Extract(int32_t aIndex) {
  ClearGlyphsIndex();
  std::unique_ptr<TGlyphClass> c = TFeatureSetObjectList<TGlyphClass>::Extract(aIndex);
  // The class leaves the name index before ownership passes to the caller, so neither side keeps a
  // pointer to the other. A class indexed by a different list is left as it is.
  if (c->fNameIndex == this) UnindexName(c.get(), c->Name());
  return c;
}

void TGlyphClassList::AssignItemsByRef(const TFeatureSetObjectList<TGlyphClass>& aSource) {
  ClearGlyphsIndex();
  TFeatureSetObjectList<TGlyphClass>::AssignItemsByRef(aSource);
  EnsureNameIndex();
}

// Several classes may share a name, so each name maps to a vector. The class must not be indexed
// already, or it would be entered twice and counted twice.
void TGlyphClassList::IndexName(TGlyphClass* aClass) {
  fByName[aClass->Name()].push_back(aClass);
  aClass->fNameIndex = this;
  ++fNameIndexed;
}

// aName must be the name the class was filed under, which after a rename is no longer its current
// one. If no such entry exists, nothing changes, fNameIndex included.
void TGlyphClassList::UnindexName(TGlyphClass* aClass, const std::string& aName) {
  auto it = fByName.find(aName);
  if (it == fByName.end()) return;
  std::vector<TGlyphClass*>& classes = it->second;
  auto at = std::find(classes.begin(), classes.end(), aClass);
  if (at == classes.end()) return;
  classes.erase(at);
  if (classes.empty()) fByName.erase(it);
  aClass->fNameIndex = nullptr;
  --fNameIndexed;
}

void TGlyphClassList::EnsureNameIndex() {
  // This stays set, so from now on Insert keeps the index in step in a read-only list too.
  fNameIndexWanted = true;
  if (NameIndexCovers() || (!fOwnsObjects && fByName.empty())) return;
  // The back pointers are cleared along with the map, because the loop that refills it skips any
  // class whose fNameIndex is still set.
  for (auto& [name, classes] : fByName)
    for (TGlyphClass* c : classes) c->fNameIndex = nullptr;
  fByName.clear();
  fNameIndexed = 0;
  if (!fOwnsObjects) return;
  // A class that another list has indexed is left out, since it can point back to just one index.
  for (TGlyphClass* c : fItems)
    if (!c->fNameIndex) IndexName(c);
}

const std::vector<TGlyphClass*>* TGlyphClassList::ClassesNamed(const std::string& aName) const {
  // Null means the index cannot answer and the caller must search the list. A pointer to an empty
  // vector is a definite answer that no class has the name.
  if (!NameIndexCovers()) return nullptr;
  static const std::vector<TGlyphClass*> kNone;
  auto it = fByName.find(aName);
  return it == fByName.end() ? &kNone : &it->second;
}

TGlyphClass* TGlyphClassList::Items(int32_t aIndex) const {
  return aIndex == -1 ? fClass0.get() : TFeatureSetObjectList<TGlyphClass>::Items(aIndex);
}

int32_t TGlyphClassList::GetCount() const {
  // Adds up the glyphs of the classes, repeats included; the number of classes is Count().
  int32_t n = 0;
  for (TGlyphClass* c : fItems) n += c->Count();
  return n;
}

int32_t TGlyphClassList::NonAutoCount() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](TGlyphClass* c) { return !c->IsSingleClass(); }));
}

// On a miss aClass keeps the value the caller passed in.
bool TGlyphClassList::FindByGlyph(const TLayoutGlyph* aGlyph, TGlyphClass*& aClass) const {
  for (TGlyphClass* c : fItems)
    if (c->IsSingleClass() && c->PrimaryGlyph() == aGlyph) return (aClass = c), true;
  return false;
}

bool TGlyphClassList::FindByGlyphId(int32_t aGlyphId, TGlyphClass*& aClass) const {
  for (TGlyphClass* c : fItems)
    if (c->IsSingleClass() && c->PrimaryGlyphIndex() == aGlyphId) return (aClass = c), true;
  return false;
}

namespace {

// The first class of aList in list order among aCandidates that aWanted takes.
template <class F>
TGlyphClass* FirstInListOrder(const std::vector<TGlyphClass*>& aList, const std::vector<TGlyphClass*>& aCandidates, F aWanted) {
  TGlyphClass* only = nullptr;
  int32_t wanted = 0;
  for (TGlyphClass* c : aCandidates)
    if (aWanted(c)) {
      only = c;
      ++wanted;
    }
  // With at most one match the order does not matter and the list is not walked. Otherwise it
  // decides, because candidates stand in the order they were indexed: after an insertion at the
  // front they may be [Y, X] while the list has [X, Y], and X must win.
  if (wanted <= 1) return only;
  for (TGlyphClass* c : aList)
    if (aWanted(c) && std::find(aCandidates.begin(), aCandidates.end(), c) != aCandidates.end()) return c;
  return nullptr;
}

}  // namespace

bool TGlyphClassList::FindByGlyphName(const std::string& aGlyphName, TGlyphClass*& aClass) const {
  auto single = [](const TGlyphClass* c) { return c->IsSingleClass(); };
  if (const std::vector<TGlyphClass*>* named = ClassesNamed(aGlyphName)) {
    TGlyphClass* c = FirstInListOrder(fItems, *named, single);
    if (c) aClass = c;
    return c != nullptr;
  }
  for (TGlyphClass* c : fItems)
    if (c->IsSingleClass() && c->Name() == aGlyphName) return (aClass = c), true;
  return false;
}

TGlyphClass* TGlyphClassList::FindClassByGlyph(const TLayoutGlyph* aGlyph) const {
  for (TGlyphClass* c : fItems)
    if (c->Contains(aGlyph)) return c;
  return nullptr;
}

namespace {

// The hash depends on order and on glyph addresses, just as Matches does, so equal lists hash
// alike. Different lists may collide, and callers must confirm a hit with Matches.
size_t HashOfGlyphs(const TGlyphList& aGlyphs) {
  size_t h = aGlyphs.size();
  for (const TLayoutGlyph* g : aGlyphs) h = h * 1000003u ^ std::hash<const TLayoutGlyph*>()(g);
  return h;
}

}  // namespace

// A class is filed under the hash its glyphs had when it was indexed, so glyph lists must not
// change while the index stands. The optional separates two outcomes: a null class means no match,
// no value means the index could not decide.
std::optional<TGlyphClass*> TGlyphClassList::FindByClassIndexed(const TGlyphClass& aSearchClass) const {
  // If the first pass meets an entry that is no longer at its recorded position, the index is
  // cleared and the second pass builds it anew.
  for (int pass = 0; pass < 2; ++pass) {
    if (fGlyphsIndexed > fItems.size()) ClearGlyphsIndex();
    // Indexes just the entries added since the last call, so a run of searches and additions does
    // not rehash the whole list each time.
    for (; fGlyphsIndexed < fItems.size(); ++fGlyphsIndexed)
      if (const TGlyphClass* c = fItems[fGlyphsIndexed]; !c->IsSingleClass())
        fByGlyphs.emplace(HashOfGlyphs(c->fGlyphs), std::make_pair(fGlyphsIndexed, c));
    // The first entry in the list that matches, as the search through the list finds it.
    size_t found = SIZE_MAX;
    bool moved = false;
    const auto [from, to] = fByGlyphs.equal_range(HashOfGlyphs(aSearchClass.fGlyphs));
    for (auto it = from; it != to; ++it) {
      const auto [at, c] = it->second;
      // The stored pointer is compared with the list before it is used, so a class that has left
      // its position is not dereferenced through the old entry.
      if (at >= fItems.size() || fItems[at] != c) {
        moved = true;
        break;
      }
      if (at < found && c->Matches(&aSearchClass)) found = at;
    }
    if (moved) {
      ClearGlyphsIndex();
      continue;
    }
    return found == SIZE_MAX ? nullptr : fItems[found];
  }
  return std::nullopt;  // entries that keep moving: the search through the list
}

// Single classes are passed over, so a search class is matched against the others alone. The index
// is used just in fast mode on an owning list; otherwise the list is searched.
bool TGlyphClassList::FindByClass(const TGlyphClass& aSearchClass, TGlyphClass*& aFoundClass) const {
  if (fOwnsObjects && IsInFastGlyphId())
    if (const std::optional<TGlyphClass*> found = FindByClassIndexed(aSearchClass)) {
      if (*found) aFoundClass = *found;
      return *found != nullptr;
    }
  for (TGlyphClass* c : fItems)
    if (!c->IsSingleClass() && c->Matches(&aSearchClass)) return (aFoundClass = c), true;
  return false;
}

// Returns true when aClass was added. If an equal class exists, aFound refers to that one and
// aClass is destroyed on return, so callers must go on with aFound.
bool TGlyphClassList::ForceByClass(std::unique_ptr<TGlyphClass> aClass, TGlyphClass*& aFound) {
  if (FindByClass(*aClass, aFound)) return false;
  aFound = Add(std::move(aClass));
  return true;
}

TGlyphClass* TGlyphClassList::ForceByGlyph(TLayoutGlyph* aGlyph) {
  TGlyphClass* c = nullptr;
  if (FindByGlyph(aGlyph, c)) return c;
  const TLayoutBlocks blocks;  // the class stays with the list
  auto created = std::make_unique<TGlyphClass>(fFeatureSet, gcsSingle);
  created->AddGlyph(aGlyph);
  // The name is derived from the glyph, so the glyph has to be added first.
  CreateUniqueClassName(*created, "", nullptr);
  return Add(std::move(created));
}

TGlyphClass* TGlyphClassList::ForceByGlyphId(int32_t aGlyphId) {
  TLayoutFont& font = fFeatureSet->FontContainer();
  if (!font.ValidGlyphId(aGlyphId)) aGlyphId = 0;
  if (!IsInFastGlyphId()) return ForceByGlyph(font.Glyph(aGlyphId));
  if (static_cast<size_t>(aGlyphId) >= fSingles.size()) fSingles.resize(static_cast<size_t>(aGlyphId) + 1, nullptr);
  // The reference points into fSingles and is written after Add, so nothing called in between may
  // resize that vector.
  TGlyphClass*& slot = fSingles[static_cast<size_t>(aGlyphId)];
  if (!slot) {
    const TLayoutBlocks blocks;  // the class stays with the list
    auto created = std::make_unique<TGlyphClass>(fFeatureSet, gcsSingle);
    created->AddGlyph(font.Glyph(aGlyphId));
    CreateUniqueClassName(*created, "", nullptr);
    slot = Add(std::move(created));
  }
  return slot;
}

bool TGlyphClassList::ForceByGlyphIds(const std::vector<int32_t>& aGlyphIds, TGlyphClass*& aClass) {
  auto created = std::make_unique<TGlyphClass>(fFeatureSet, gcsFont);
  created->AddGlyphByIDs(aGlyphIds);
  return ForceByClass(std::move(created), aClass);
}

// Returns true both for a class found and for one created, unlike ForceByClass. False means the
// font has no glyph of that name, and aClass is then unchanged.
bool TGlyphClassList::ForceByGlyphName(const std::string& aGlyphName, TGlyphClass*& aClass) {
  EnsureNameIndex();
  if (FindByGlyphName(aGlyphName, aClass)) return true;
  TLayoutGlyph* g = fFeatureSet->FontContainer().GlyphByName(aGlyphName);
  if (!g) return false;
  auto created = std::make_unique<TGlyphClass>(fFeatureSet, gcsSingle);
  created->AddGlyph(g);
  created->SetName(aGlyphName);
  aClass = Add(std::move(created));
  return true;
}

// A new class comes back empty, for the caller to fill. The name "class0" yields the built-in
// class and creates nothing.
TGlyphClass* TGlyphClassList::ForceByName(const std::string& aName) {
  EnsureNameIndex();
  if (TGlyphClass* c = GetClassByName(aName)) return c;
  auto created = std::make_unique<TGlyphClass>(fFeatureSet, gcsFont);
  created->SetName(aName);
  return Add(std::move(created));
}

// A name without "@", or one whose class is missing, is tried unchanged as a glyph name. aClass is
// overwritten by the first search, so it is null when both fail.
bool TGlyphClassList::ForceFullByName(const std::string& aName, TGlyphClass*& aClass) {
  if ((aClass = GetClassByFullName(aName))) return true;
  return ForceByGlyphName(aName, aClass);
}

// Single classes are ignored, so a class and a single class may carry the same name without hiding
// each other. FindByGlyphName is the counterpart for single ones.
TGlyphClass* TGlyphClassList::GetClassByName(const std::string& aName) const {
  if (aName == "class0") return fClass0.get();
  if (const std::vector<TGlyphClass*>* named = ClassesNamed(aName))
    return FirstInListOrder(fItems, *named, [](const TGlyphClass* c) { return !c->IsSingleClass(); });
  for (TGlyphClass* c : fItems)
    if (!c->IsSingleClass() && c->Name() == aName) return c;
  return nullptr;
}

TGlyphClass* TGlyphClassList::GetClassByFullName(const std::string& aName) const {
  // "@class0" is class 0's full name.
  return aName.starts_with('@') ? GetClassByName(aName.substr(1)) : nullptr;
}

TGlyphClass* TGlyphClassList::GetClassByNameCI(const std::string& aName) const {
  const std::string lower = LowerCaseAscii(aName);
  for (TGlyphClass* c : fItems)
    if (!c->IsSingleClass() && LowerCaseAscii(c->Name()) == lower) return c;
  return nullptr;
}

// Despite its name this adds nothing to the list: the caller owns the new class and has to insert
// it.
std::unique_ptr<TGlyphClass> TGlyphClassList::AddGlyphClass(TGlyphClassSource aSource, const std::string& aName) const {
  auto c = std::make_unique<TGlyphClass>(fFeatureSet, aSource);
  c->SetName(aName);
  return c;
}

void TGlyphClassList::Assign(const TGlyphClassList& aSource) {
  // Clear() would empty the source if a list were assigned to itself.
  if (&aSource == this) return;
  Clear();
  for (TGlyphClass* src : aSource) {
    auto c = std::make_unique<TGlyphClass>(fFeatureSet, src->Source());
    c->AssignByValue(*src);
    Add(std::move(c));
  }
  RebuildIds();
}

void TGlyphClassList::AssignReferenced(const TGlyphClassList& aList) {
  if (&aList == this) return;
  // Hands over the existing class pointers rather than copies, so the reference counts of aList
  // must be current before the call.
  for (TGlyphClass* c : aList)
    if (c->RefCount() > 0) TFeatureSetObjectList<TGlyphClass>::Add(c);
}

void TGlyphClassList::Merge(const TGlyphClassList& aSource) {
  for (TGlyphClass* src : aSource) {
    // Classes are paired by name and the source wins: KERN {A} here merged with KERN {A, B} ends
    // as {A, B}. Classes that aSource lacks stay as they are.
    TGlyphClass* c = ForceByName(src->Name());
    c->SetSource(src->Source());
    c->AssignByValue(*src);
  }
  RebuildIds();
}

void TGlyphClassList::DeleteClass(int32_t aIndex) {
  if (IsInFastGlyphId()) RaiseListIndex(aIndex);  // the fast table would keep a dangling slot
  Delete(aIndex);
}

void TGlyphClassList::RemoveUnreferenced(TGlyphClass* aGlyphClass) {
  if (aGlyphClass->RefCount() != 0) return;
  const int32_t i = IndexOf(aGlyphClass);
  if (i >= 0) DeleteClass(i);
}

void TGlyphClassList::CalculateClassDeletionFlags() {
  for (TGlyphClass* c : fItems) c->CalculateClassDeletionFlags();
}

void TGlyphClassList::CleanClasses(uint8_t aCleanFlags) {
  // This mode relies on the flags from CalculateClassDeletionFlags, not on references. Marked
  // classes go, and partly affected ones lose just their pending glyphs. Both modes delete through
  // DeleteClass, which refuses while fast mode is on.
  if (aCleanFlags & gcfDeleteMarked) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
      TGlyphClass* c = Items(i);
      if (c->Flags() & kgfMarkedForDeletion) DeleteClass(i);
      else if (c->Flags() & kgfHasGlyphsDeleting) c->RemoveDeletedGlyphs();
    }
    return;
  }
  // Counts are rebuilt from zero through the lookups, so references left from earlier do not keep
  // an unused class. With gcfSingleOnly, unused classes that are not single survive.
  ClearReferences();
  fFeatureSet->Lookups().ReferenceClasses(true);
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TGlyphClass* c = Items(i);
    if (c->RefCount() == 0 && (c->IsSingleClass() || !(aCleanFlags & gcfSingleOnly))) DeleteClass(i);
  }
}

void TGlyphClassList::ForceValidNames() {
  for (TGlyphClass* c : fItems) c->ForceValidName();
}

void TGlyphClassList::ForceUniqueCI() {
  for (int32_t i = 0; i < Count(); ++i)
    for (int32_t j = i + 1; j < Count(); ++j) {
      TGlyphClass* cj = Items(j);
      // The earlier class keeps its name and the later one is renamed. "Caps" followed by "CAPS"
      // gives "CAPS_1", or "CAPS_2" if a class named "caps_1" exists.
      if (cj->IsSingleClass() || LowerCaseAscii(cj->Name()) != LowerCaseAscii(Items(i)->Name())) continue;
      const std::string base = cj->Name();
      cj->SetName("");
      for (int32_t k = 1;; ++k) {
        const std::string candidate = base + "_" + std::to_string(k);
        if (!GetClassByNameCI(candidate)) {
          cj->SetName(candidate);
          break;
        }
      }
    }
}

// A name counts as taken just when a class in the list has it, so add the class before naming the
// next one. With prefix "KERN" and single glyph A, the names tried are "KERN_A", "KERN_A1",
// "KERN_A2". Without a suffix the name always gets a number.
void TGlyphClassList::CreateUniqueClassName(TGlyphClass& aClass, const std::string& aPrefix, int32_t* aCounter) {
  if (fIsReadOnly) {
    aClass.SetName("RO");
    return;
  }
  EnsureNameIndex();
  int32_t n = aCounter && *aCounter != 0 ? *aCounter : 1;
  std::string suffix;
  if (aClass.Count() == 1) {
    suffix = "_" + TrimAscii(aClass.PrimaryGlyph()->GlyphName());
  } else if (aClass.Count() > 1) {
    // For several glyphs the suffix is the first code point of the first glyph, if that is an
    // ASCII letter; otherwise there is none.
    const std::vector<uint32_t> cps = aClass.PrimaryGlyph()->CodePoints();
    if (!cps.empty() && ((cps[0] >= 'A' && cps[0] <= 'Z') || (cps[0] >= 'a' && cps[0] <= 'z')))
      suffix = "_" + std::string(1, static_cast<char>(cps[0]));
  }
  const std::string base = aPrefix + suffix;
  if (!suffix.empty() && !GetClassByName(base)) {
    aClass.SetName(base);
    return;
  }
  // The search starts where the last one for this base ended while that name is still in use, so
  // naming many classes of one base is not quadratic.
  int32_t& hint = fNameHints[base];
  // After "KERN_A1" the hint is 2, and the next search starts there as long as "KERN_A1" is still
  // in use. If it has gone, the search starts at 1 again and reuses the number. A nonzero caller's
  // counter takes precedence.
  if ((!aCounter || *aCounter == 0) && hint > n && GetClassByName(base + std::to_string(hint - 1))) n = hint;
  while (GetClassByName(base + std::to_string(n))) ++n;
  hint = n + 1;
  if (aCounter) *aCounter = n;
  aClass.SetName(base + std::to_string(n));
}

void TGlyphClassList::CreateUniqueAutoClassName(TGlyphClass& aClass, const std::string& aPrefix) {
  bool figures = aClass.Count() == 10;
  // The class must have exactly ten glyphs, with the glyph at position i mapped to digit i. The
  // same digits in another order do not qualify.
  for (int32_t i = 0; figures && i < 10; ++i) {
    const std::vector<uint32_t> cps = aClass.Glyphs()[static_cast<size_t>(i)]->CodePoints();
    figures = std::find(cps.begin(), cps.end(), static_cast<uint32_t>('0' + i)) != cps.end();
  }
  CreateUniqueClassName(aClass, figures ? "FIGS" : aPrefix, nullptr);
}

void TGlyphClassList::CreateUniqueM2XClassName(TGlyphClass& aClass, bool aM2B, bool aBase) {
  // Each prefix has its own counter, kept between calls, so numbering one kind does not advance
  // the others.
  if (aM2B && aBase) CreateUniqueClassName(aClass, "M2B_B_", &fM2BBCounter);
  else if (aM2B) CreateUniqueClassName(aClass, "M2B_M_", &fM2BMCounter);
  else if (aBase) CreateUniqueClassName(aClass, "M2M_B_", &fM2MBCounter);
  else CreateUniqueClassName(aClass, "M2M_M_", &fM2MMCounter);
}

void TGlyphClassList::BeginFastGlyphId() {
  // Calls nest, and just the outermost one builds the table. From here to the matching
  // EndFastGlyphId, DeleteClass raises an error.
  if (!IsInFastGlyphId()) {
    RebuildSingles();
    ClearGlyphsIndex();
  }
  ++fSinglesInSync;
}

void TGlyphClassList::EndFastGlyphId() {
  // The tables are dropped when the outermost call ends: after two Begin calls, the second End
  // frees them. A surplus End is ignored, so the depth does not go below zero.
  if (fSinglesInSync > 0 && --fSinglesInSync == 0) {
    ClearGlyphsIndex();
    fSingles.clear();
    fSingles.shrink_to_fit();
  }
}

void TGlyphClassList::RebuildSingles() {
  // Sized for the font's glyphs; a glyph id past them grows it.
  const int32_t glyphs = fFeatureSet ? fFeatureSet->FontContainer().GlyphCount() : 0;
  // The starting size is capped at 65536, the number of ids that 16 bits can hold. Without a
  // feature set the table starts empty.
  fSingles.assign(static_cast<size_t>(std::clamp(glyphs, 0, 65536)), nullptr);
  for (TGlyphClass* c : fItems)
    if (c->IsSingleClass() && !c->Empty()) {
      const int32_t g = c->PrimaryGlyphIndex();
      // Ids outside the 16-bit range get no slot, which also bounds how far the next line can grow
      // the table.
      if (g < 0 || g >= 65536) continue;
      if (static_cast<size_t>(g) >= fSingles.size()) fSingles.resize(static_cast<size_t>(g) + 1, nullptr);
      fSingles[static_cast<size_t>(g)] = c;
    }
}

}  // namespace vm::fe
