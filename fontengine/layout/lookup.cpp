/*
 * Runs OpenType layout lookups over a shaping segment and carries the editing operations of a
 * feature set down to its lookups and their subtables. A call on a lookup list goes to the
 * lookups, from there to their subtable lists and then to the single subtables. Shaping enters at
 * ApplyToRunFull, whose subtable list steps the segment from candidate to candidate and tries
 * subtables in list order until one applies. Subtables may be read late, under one lock shared by
 * the lookups, and a read-only set lets a lookup keep an index of the glyphs it can begin at. Many
 * operations rest on state computed beforehand: the ids must be current where objects are found by
 * id, and the reference counts where unused lookups are told apart.
 */
#include "fontengine/layout/lookup.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "common/utils/garbagecollector.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/prettynames.h"

namespace vm::fe {

// Recursive because a read can come back to its own lookup's subtables on the same thread while
// the lock is held. The function-local static is created on first use, so it also serves callers
// that run during static initialisation.
std::recursive_mutex& PendingReading() {
  static std::recursive_mutex reading;
  return reading;
}


namespace {

// Ties a lookup kind of the model to the OpenType table it lives in and its lookup type number
// there; a Type of 0 means that the kind has no such number.
struct TKindRow {
  TLookupKind Kind;
  const char* Name;
  TLookupType Table;
  uint16_t Type;
};
// The kinds are not the OpenType numbers: kind 3 is GPOS type 4, kind 15 is GSUB type 6. Kinds 9
// and 10 have no row.
constexpr std::array<TKindRow, 18> kKinds{{{0, "Unknown", ltGSUB, 0},
                                           {1, "SingleAdjustment", ltGPOS, 1},
                                           {2, "PairAdjustment", ltGPOS, 2},
                                           {3, "MarkToBase", ltGPOS, 4},
                                           {4, "MarkToMark", ltGPOS, 6},
                                           {5, "ChainedContextPositioning", ltGPOS, 8},
                                           {6, "MarkToLigature", ltGPOS, 5},
                                           {7, "CursiveAttachment", ltGPOS, 3},
                                           {8, "ContextPositioning", ltGPOS, 7},
                                           {11, "SingleSubstitution", ltGSUB, 1},
                                           {12, "MultipleSubstitution", ltGSUB, 2},
                                           {13, "Alternate", ltGSUB, 3},
                                           {14, "Ligature", ltGSUB, 4},
                                           {15, "ChainingContext", ltGSUB, 6},
                                           {16, "Context", ltGSUB, 5},
                                           {17, "ReverseChainingContext", ltGSUB, 8},
                                           {255, "Extension", ltGSUB, 0},
                                           {255, "", ltGSUB, 0}}};

// A linear search that yields nullptr for a kind without a row, such as 9, so a caller must check
// the result or the range of the kind first.
const TKindRow* FindKind(TLookupKind aKind) {
  for (const TKindRow& r : kKinds)
    if (r.Kind == aKind) return &r;
  return nullptr;
}

// The first letter sits in the lowest byte, which gives 0x646E6172; it has to be packed like the
// tag the segment reports, as the two are compared as plain numbers.
constexpr uint32_t kRandTag = 'r' | ('a' << 8) | ('n' << 16) | (static_cast<uint32_t>('d') << 24);

// The form in which names are compared: " Kern" and "kern" count as the same name, and a name of
// blanks alone counts as empty.
std::string TrimmedLower(const std::string& aText) { return LowerCaseAscii(TrimAscii(aText)); }

}  // namespace

// A kind without a row gives an empty name, not an error.
std::string LookupKindName(TLookupKind aKind) {
  const TKindRow* r = FindKind(aKind);
  return r ? r->Name : "";
}
bool IsGPOSKind(TLookupKind aKind) { return aKind >= 1 && aKind <= 8; }
bool IsGSUBKind(TLookupKind aKind) { return aKind >= 11 && aKind <= 17; }
bool IsUnknownKind(TLookupKind aKind) { return aKind == 0; }
// Kinds 5 and 8 are the contextual ones of GPOS, 15 to 17 those of GSUB, the reverse chaining kind
// included.
bool IsContextKind(TLookupKind aKind) { return aKind == 5 || aKind == 8 || (aKind >= 15 && aKind <= 17); }
// The range check comes first because FindKind's result is used unchecked: each kind from 1 to 8
// has a row, and so has each from 11 to 17 for the GSUB counterpart below.
uint16_t GPOSLookupTypeOfKind(TLookupKind aKind) { return IsGPOSKind(aKind) ? FindKind(aKind)->Type : 0; }
uint16_t GSUBLookupTypeOfKind(TLookupKind aKind) { return IsGSUBKind(aKind) ? FindKind(aKind)->Type : 0; }
// Kind 2 gives {ltGPOS, 2} and kind 14 gives {ltGSUB, 4}. A kind of neither range, such as 0 or
// 255, gives {ltGSUB, 0}, so the type must be looked at before the table is believed.
std::pair<TLookupType, uint16_t> SplitLookupKind(TLookupKind aKind) {
  if (IsGPOSKind(aKind)) return {ltGPOS, GPOSLookupTypeOfKind(aKind)};
  return {ltGSUB, GSUBLookupTypeOfKind(aKind)};
}
uint16_t LookupTypeOfKind(TLookupKind aKind) { return SplitLookupKind(aKind).second; }
// GPOS kinds go through the table (1 gives 4, 5 gives 10), whose entry 0 only makes the kind
// usable as the index. Kinds 11 to 15 are their own image number, and the rest, 8, 16 and 17 among
// them, share image 3.
int32_t LookupKindToImage(TLookupKind aKind) {
  static constexpr std::array<int32_t, 8> kGpos{0, 4, 5, 6, 7, 10, 8, 9};
  if (aKind >= 1 && aKind <= 7) return kGpos[aKind];
  if (aKind >= 11 && aKind <= 15) return aKind;
  return 3;
}

// ---- subtables ----

bool TAbstractFeatureSetLookupSub::IsGPOS() const { return fParent->IsGPOS(); }
bool TAbstractFeatureSetLookupSub::IsGSUB() const { return fParent->IsGSUB(); }

// A negative count means that there is none to show. With the name "Kern", counts of 12 and 340
// give "Kern (12/340)", 12 and -1 give "Kern (12)", and an item count of -1 gives the bare name.
std::string TAbstractFeatureSetLookupSub::GetDisplayName() const {
  const int32_t i = GetItemCount(), f = GetFullItemCount();
  if (i < 0) return Name();
  if (f < 0) return Format("%s (%d)", {Name(), i});
  return Format("%s (%d/%d)", {Name(), i, f});
}

// The parent lookup makes the new subtable, so that it is of the class the lookup's kind needs. If
// this subtable is not in the parent's list, the new one goes to the end.
TAbstractFeatureSetLookupSub* TAbstractFeatureSetLookupSub::InsertSubTableAfter() {
  TFeatureSetLookupSubList& list = fParent->SubTables();
  const int32_t at = list.IndexOf(this);
  return list.Insert(at < 0 ? list.Count() : at + 1, fParent->CreateSubTable());
}

// The cast to a reference throws std::bad_cast when the source is not a subtable, after the base
// part has been assigned.
void TAbstractFeatureSetLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::AssignQS14(aSource);
  fInternalFlags = dynamic_cast<const TAbstractFeatureSetLookupSub&>(aSource).fInternalFlags;
}

// Uses the reference counts of the whole class list as scratch: they are cleared and then hold
// only this subtable's references, so counts gathered earlier are lost and must be taken again by
// whoever needs them. Classes for which IsSingleClass holds are left whole. The items are sorted
// once, after the last class is broken up.
void TAbstractFeatureSetLookupSub::ProcessReferencedClasses() {
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  classes.ClearReferences();
  ReferenceClasses(false);
  for (int32_t i = 0; i < classes.Count(); ++i) {
    TGlyphClass* c = classes.Items(i);
    if (c->RefCount() > 0 && !c->IsSingleClass()) BreakClass(c);
  }
  SortItems();
}

// Compares names exactly, case and blanks included, and returns the first match in list order.
TAbstractFeatureSetLookupSub* TFeatureSetLookupSubList::FindByName(const std::string& aName) const {
  for (TAbstractFeatureSetLookupSub* s : List())
    if (s->Name() == aName) return s;
  return nullptr;
}

// Tries subtables at one glyph position and stops at the first that applies; true means that one
// did. List order decides which of several fitting subtables wins, so the indexed path below has
// to keep it.
bool TFeatureSetLookupSubList::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  // Under the rand feature the caller's alternate is replaced by -1, whatever was asked for.
  const int32_t alternate = aSegment.CurrentFeatureTag() == kRandTag ? -1 : aAlternateIndex;
  // A lookup of many subtables tries, where the segment lets it, only those that can begin at the
  // glyph, in list order.
  const TAbstractFeatureSetLookup::TFirstGlyphs* first =
      fParent && Count() >= TAbstractFeatureSetLookup::kSubTablesIndexedFrom ? fParent->FirstGlyphsMade() : nullptr;
  // Without an index, or when the segment gives no glyph id for the position, the id is -1 and the
  // subtables are all tried in turn.
  const int32_t id = first && first->Indexed ? aSegment.SubTableGlyphId(aIndex) : -1;
  if (id < 0) {
    for (TAbstractFeatureSetLookupSub* s : List()) {
      // The segment is told which subtable is being tried before that subtable runs on it.
      aSegment.StoreLookupSub(s);
      if (s->ApplyToRunAt(aSegment, aIndex, alternate)) return true;
    }
    return false;
  }
  // Start has one entry more than there are ids. If the highest id is 7 it holds 9 entries: id 7
  // passes (8 < 9), id 8 does not and is left with the subtables in Always.
  const bool listed = static_cast<size_t>(id) + 1 < first->Start.size();
  size_t a = listed ? first->Start[static_cast<size_t>(id)] : 0;
  const size_t end = listed ? first->Start[static_cast<size_t>(id) + 1] : 0;
  const std::vector<int32_t>& always = first->Always;
  const std::vector<TAbstractFeatureSetLookupSub*>& subs = List();
  // Merges two ascending lists of subtable numbers, so that list order holds across both. With 1
  // and 4 listed for the glyph and 2 in Always, the order tried is 1, 2, 4.
  for (size_t b = 0; a < end || b < always.size();) {
    // When Always is used up, the loop condition guarantees that the glyph's own list still has an
    // entry; otherwise the a < end test guards the read of Subs.
    const bool fromSome = b == always.size() || (a < end && first->Subs[a] < always[b]);
    const int32_t k = fromSome ? first->Subs[a++] : always[b++];
    TAbstractFeatureSetLookupSub* s = subs[static_cast<size_t>(k)];
    aSegment.StoreLookupSub(s);
    if (s->ApplyToRunAt(aSegment, aIndex, alternate)) return true;
  }
  return false;
}

// Passes once over the segment, backwards for a reverse lookup. The direction is set before the
// run index is reset, and forward is put back at the end for whatever uses the segment next.
void TFeatureSetLookupSubList::ApplyFull(IScriptSegment& aSegment, int32_t aAlternateIndex) {
  aSegment.SetRunMode(fParent->IsReverse() ? rmReverse : rmForward);
  aSegment.ResetRunIndex();
  const uint32_t tag = aSegment.CurrentFeatureTag();
  // Null when the feature set can be edited or some subtable cannot tell where it begins; then
  // there is no set to narrow the candidates with.
  const TGlyphIdSet* first = fParent->FirstGlyphs();
  while (aSegment.RunToCandidate(first)) {
    // A subtable is asked only about the glyphs the lookup's flags and filter class let through,
    // lookups of every kind alike: a single substitution under IgnoreMarks leaves the marks as they
    // are, as fonts expect of it and as other shapers do (LookupKindsTest.LookupFlagsDecideWhich-
    // GlyphsASubtableSees; asking the single, multiple and alternate subtables about every glyph
    // replaced the marks such a lookup is told to skip).
    const int32_t at = aSegment.RunIndex();
    if (aSegment.DoProcess(tag, at) && !aSegment.IgnoresGlyph(at, fParent->Flags(), fParent->FilterClass()))
      ApplyToRunAt(aSegment, at, aAlternateIndex);
    // Advances whether or not a subtable applied, or was even asked, since the pass would
    // otherwise stay at the same position.
    aSegment.NextRunIndex();
  }
  aSegment.SetRunMode(rmForward);
}

int32_t TFeatureSetLookupSubList::GetItemCount() const {
  int32_t n = 0;
  for (const TAbstractFeatureSetLookupSub* s : List()) n += s->GetItemCount();
  return n;
}

// Starts at -1, not 0, so that an empty list reports that it has no full count; the first real
// count replaces the -1. Two subtables of 10 and 20 give 30.
int32_t TFeatureSetLookupSubList::GetFullItemCount() const {
  int32_t sum = -1;
  for (const TAbstractFeatureSetLookupSub* s : List()) {
    const int32_t f = s->GetFullItemCount();
    if (f == -1) break;
    sum = sum == -1 ? f : sum + f;
  }
  return sum;
}

// The longest context among the subtables, 0 for an empty list.
int32_t TFeatureSetLookupSubList::GetMaxContext() const {
  int32_t m = 0;
  for (const TAbstractFeatureSetLookupSub* s : List()) m = std::max(m, s->GetMaxContext());
  return m;
}

void TFeatureSetLookupSubList::MoveCodepoints() {
  for (TAbstractFeatureSetLookupSub* s : List()) s->MoveCodepoints();
}

int32_t TFeatureSetLookupSubList::MarkGlyphFlags() {
  int32_t n = 0;
  for (TAbstractFeatureSetLookupSub* s : List()) n += s->MarkGlyphFlags();
  return n;
}

// Stops at the first subtable that answers false. The class may by then hold glyphs from the
// subtables before it, so it is of use only when the result is true.
bool TFeatureSetLookupSubList::CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) {
  for (TAbstractFeatureSetLookupSub* s : List())
    if (!s->CollectInputGlyphs(aIndex, aClass)) return false;
  return true;
}

// Stops at the first subtable that answers true; later ones are not asked.
bool TFeatureSetLookupSubList::AddGlyphNameData(TGlyphNameData& aGlyphNameData) {
  for (TAbstractFeatureSetLookupSub* s : List())
    if (s->AddGlyphNameData(aGlyphNameData)) return true;
  return false;
}

// Compares pairwise by position: the same subtables in another order do not match.
bool TFeatureSetLookupSubList::Matches(const TFeatureSetLookupSubList& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Matches(aOther.Items(i))) return false;
  return true;
}

// The source must be another list, because this one is emptied first. Each new subtable is made by
// this list's own lookup and then filled from the source.
void TFeatureSetLookupSubList::AssignFrom(const TFeatureSetLookupSubList& aSource) {
  Clear();
  for (const TAbstractFeatureSetLookupSub* s : aSource.List()) Add(fParent->CreateSubTable())->AssignQS14(*s);
}

namespace {
// The functions that write and read subtable records, supplied from outside through
// SetSubTableListStreams. Until they are set, saving and loading raise an error.
TSubTableListStreams gSubTableListStreams;
}  // namespace

// Replaces both functions at once and takes no lock, so it belongs before the first save, load or
// Clone.
void SetSubTableListStreams(const TSubTableListStreams& aStreams) { gSubTableListStreams = aStreams; }

void TFeatureSetLookupSubList::SaveToProjectStream(TStream& aStream) {
  if (!gSubTableListStreams.Save) FeatureSet()->RaiseError("The project stream of subtables is not available");
  gSubTableListStreams.Save(*this, aStream);
}

void TFeatureSetLookupSubList::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  if (!gSubTableListStreams.Load) FeatureSet()->RaiseError("The project stream of subtables is not available");
  gSubTableListStreams.Load(*this, aStream, aVersion);
}

// Runs from the end, because deleting an entry shifts those behind it: the indexes still to be
// visited stay right.
void TFeatureSetLookupSubList::RemoveEmptySubTables() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Empty()) Delete(i);
}

// Goes by index and asks for Count() in each round, so a subtable inserted behind the current one
// is visited too, and growth of the list does not disturb the loop.
void TFeatureSetLookupSubList::SplitForSave() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SplitForSave();
}

// Runs from the end, so that a change to the list at or behind the current subtable does not shift
// those still to come.
void TFeatureSetLookupSubList::PrepareForFontSave() {
  for (int32_t i = Count() - 1; i >= 0; --i) Items(i)->PrepareForFontSave();
}

void TFeatureSetLookupSubList::ForceDefault(TFontMaster* aMaster) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->ForceDefault(aMaster);
}
void TFeatureSetLookupSubList::ForceIntersections() {
  for (TAbstractFeatureSetLookupSub* s : List()) s->ForceIntersections();
}
void TFeatureSetLookupSubList::DeleteVarLayers() {
  for (TAbstractFeatureSetLookupSub* s : List()) s->DeleteVarLayers();
}
void TFeatureSetLookupSubList::DeleteMaster(TFontMaster* aFontMaster) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->DeleteMaster(aFontMaster);
}
void TFeatureSetLookupSubList::Reinterpolate(TFontMaster* aMaster) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->Reinterpolate(aMaster);
}
// The pointer may be null, as when Clone calls this; it is handed to the subtables unchanged.
void TFeatureSetLookupSubList::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->ResolveLookupReferences(aLookups);
}
void TFeatureSetLookupSubList::SaveToUndoStreamMasters(TStream& aStream) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->SaveToUndoStreamMasters(aStream);
}
void TFeatureSetLookupSubList::LoadFromUndoStreamMasters(TStream& aStream) {
  for (TAbstractFeatureSetLookupSub* s : List()) s->LoadFromUndoStreamMasters(aStream);
}

// ---- lookups ----

TAbstractFeatureSetLookup::~TAbstractFeatureSetLookup() {
  // Subtables never read are not read now.
  if (!fSubTables.OwnsObjects() || fSubTables.IsEmpty()) return;
  // Freeing a large lookup (or a whole font's lookups) is left to the collector's thread. The
  // subtables hold nothing that needs the lookup or the feature set when they are freed.
  std::vector<TObjectEx*> subTables(fSubTables.begin(), fSubTables.end());
  // Ownership is given up before the list is cleared; otherwise Clear would delete the very
  // objects that the copied pointers are about to hand on.
  fSubTables.SetOwnsObjects(false);
  fSubTables.Clear();
  // An exception that left the destructor would end the program, so whatever the collector throws
  // is caught here.
  try {
    TGarbageCollector::CollectList(subTables);
  } catch (...) {
    // The collector is gone (the process is ending): the subtables are freed here.
    for (auto it = subTables.rbegin(); it != subTables.rend(); ++it) delete *it;
  }
}

// Keeps the mark filtering flag in step with the class; setting the field alone would leave the
// flag as it was.
void TAbstractFeatureSetLookup::SetFilterClass(TGlyphClass* aClass) {
  fFilterClass = aClass;
  UpdateFlags();
}

// lfUseMarkFilteringSet is derived from the class: on when there is one, off when there is none.
// The other flags are kept.
void TAbstractFeatureSetLookup::UpdateFlags() {
  fFlags = static_cast<TOTLFLookupFlags>(fFilterClass ? fFlags | lfUseMarkFilteringSet : fFlags & ~lfUseMarkFilteringSet);
}

// A lookup that ignores marks passes over them all, so a class choosing among marks has no effect
// beside that flag and is dropped.
void TAbstractFeatureSetLookup::NormalizeMarks() {
  if (fFlags & lfIgnoreMarks) fFilterClass = nullptr;
}

// The first subtable answers for the whole lookup; a lookup without subtables counts one input
// glyph.
int32_t TAbstractFeatureSetLookup::GetContextInputCount() const {
  return Subs().IsEmpty() ? 1 : Subs().First()->GetContextInputCount();
}

// Fallback for lookup classes that name no subtable class: it logs and returns null, which
// CreateSubTable turns into an error.
TAbstractFeatureSetLookupSubClass TAbstractFeatureSetLookup::GetSubTableClass() const {
  LogDebug("GetSubTableClass is not implemented in \"" + std::string(ClassName()) + "\"");
  return nullptr;
}

// The new subtable belongs to the caller until it is added to a list; it knows this lookup as its
// parent but is not in the lookup's list yet.
std::unique_ptr<TAbstractFeatureSetLookupSub> TAbstractFeatureSetLookup::CreateSubTable() {
  const TAbstractFeatureSetLookupSubClass subTableClass = GetSubTableClass();
  if (!subTableClass) RaiseError("The lookup \"%s\" of class %s has no subtable class", {Name(), std::string(ClassName())});
  return subTableClass(FeatureSet(), this);
}

// Writes two integers, the first of them -1, the second the class's id or -1 for none. A class of
// id 5 is written as -1, 5. The ids must be current, as the loader uses the number as an index
// into the class list.
void TAbstractFeatureSetLookup::SaveFilterClassToStream(TStream& aStream) const {
  WriteInteger(aStream, -1);
  WriteInteger(aStream, fFilterClass ? fFilterClass->Id234() : -1);
}

void TAbstractFeatureSetLookup::LoadFilterClassFromStream(TStream& aStream) {
  fFilterClass = nullptr;
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // Both integers must be read to leave the stream at the right place. An invalid id is passed
  // over and a valid second one wins over the first: -1, 5 gives class 5, and -1, -1 gives none.
  for (int k = 0; k < 2; ++k) {
    const int32_t id = ReadInteger(aStream);
    if (classes.ValidIndex(id)) fFilterClass = classes[id];
  }
  NormalizeMarks();
}

// The flag is set after the pointer, with release order, so that a thread which sees the flag also
// sees what was stored before it. Passing null marks the lookup as having nothing to read.
void TAbstractFeatureSetLookup::SetPendingSubTables(std::unique_ptr<TPendingLookupSubTables> aPending) {
  std::lock_guard<std::recursive_mutex> lock(PendingReading());
  fPending = std::move(aPending);
  fHasPending.store(fPending != nullptr, std::memory_order_release);
}

// Const because a late read does not change what the lookup stands for; the callers see the same
// subtables as if they had been there from the start.
void TAbstractFeatureSetLookup::ReadPendingSubTables() const {
  // One lock for every lookup: the pending lookups of a table read from one stream, and shaping
  // threads may ask for one lookup at once. Reading is the only work under it; a read that asks
  // for its own subtables (adding them) finds nothing pending.
  std::lock_guard<std::recursive_mutex> lock(PendingReading());
  // Another thread may have done the read while this one waited for the lock.
  if (!fPending) return;
  // Taken out of the field before the read starts. The field is then empty when the read calls
  // back into this lookup, which ends the recursion at the test above.
  std::unique_ptr<TPendingLookupSubTables> pending = std::move(fPending);
  try {
    pending->Read(const_cast<TAbstractFeatureSetLookup&>(*this));
  } catch (...) {
    // A failed read is not tried again, because the pending data has already been taken out. The
    // exception goes on to the caller that asked for the subtables.
    fHasPending.store(false, std::memory_order_release);
    throw;
  }
  // Cleared only after the read is complete: a thread that sees the flag off may use the list
  // without the lock, so it must not see it off while the list is still being filled.
  fHasPending.store(false, std::memory_order_release);
}

// Numbers from 1 by the present count: a lookup with two subtables gets "Subtable 3".
TAbstractFeatureSetLookupSub* TAbstractFeatureSetLookup::AddSubTable() {
  return AddSubTable(Format("Subtable %d", {Subs().Count() + 1}));
}

// The list takes ownership; the returned pointer lasts only as long as the subtable stays in it.
TAbstractFeatureSetLookupSub* TAbstractFeatureSetLookup::AddSubTable(const std::string& aName) {
  auto s = CreateSubTable();
  s->SetName(aName);
  return Subs().Add(std::move(s));  // (while pending subtables are read, nothing is pending)
}

// May answer true too often but must not answer false wrongly, since the caller then skips the
// lookup. The first test avoids the lock in the usual case; under the lock the pointer is tested
// again, because another thread may have finished the read in between.
bool TAbstractFeatureSetLookup::PendingMayBeginAt(const TGlyphIdSet& aGlyphs) const {
  if (!SubTablesPending()) return true;
  std::lock_guard<std::recursive_mutex> lock(PendingReading());
  return !fPending || fPending->MayBeginAt(*this, aGlyphs);
}

void TAbstractFeatureSetLookup::ApplyToRunFull(IScriptSegment& aSegment, int32_t aAlternateIndex) {
  // Checked once per lookup: a pass that has begun is finished.
  if (aSegment.OutOfTime()) throw EShapingOutOfTime("Shaping engine out of time");
  // Subtables not read yet that can begin at none of the glyphs the segment may hold stay unread:
  // the pass finds no glyph to begin at, as it would once they were read.
  if (const TGlyphIdSet* present = SubTablesPending() ? aSegment.PassableGlyphs() : nullptr; present && !PendingMayBeginAt(*present)) {
    // An empty candidate set lets the segment run through as in a full pass, without stopping at a
    // glyph. The run mode is set and put back just as ApplyFull does.
    static const TGlyphIdSet kNone;
    aSegment.SetRunMode(IsReverse() ? rmReverse : rmForward);
    aSegment.ResetRunIndex();
    aSegment.RunToCandidate(&kNone);
    aSegment.SetRunMode(rmForward);
  } else {
    Subs().ApplyFull(aSegment, aAlternateIndex);
  }
  // Done after the whole pass, when the attachments of the run are complete, and only for cursive
  // lookups with the right-to-left flag.
  if (GetLookupKind() == kLookupKindCursive && (fFlags & lfRightToLeft)) aSegment.AlignCursive();
}

// The set is complete only if each subtable could name its first glyphs. One that could not makes
// the result null, because a partial set would make the pass skip glyphs where that subtable
// applies.
const TGlyphIdSet* TAbstractFeatureSetLookup::FirstGlyphs() const {
  const TFirstGlyphs* made = FirstGlyphsMade();
  return made && made->Known ? &made->Glyphs : nullptr;
}

// Builds the index of first glyphs on demand and keeps it for one read-only generation of the set.
// The first look takes no lock; the mutex, shared by the lookups, is needed only to build, and the
// look is repeated under it so that two threads do not build the same index.
const TAbstractFeatureSetLookup::TFirstGlyphs* TAbstractFeatureSetLookup::FirstGlyphsMade() const {
  const TOpenTypeFeatureSet* set = FeatureSet();
  // In a set that can be edited the subtables may change at any time, and an index of them would
  // go stale unnoticed.
  if (!set || !set->IsReadOnly()) return nullptr;
  // Acquire pairs with the release store at the end: a thread that sees the pointer sees the
  // finished index behind it.
  const TFirstGlyphs* made = fFirstGlyphs.load(std::memory_order_acquire);
  if (made && made->Generation == set->ReadOnlyGeneration()) return made;
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  made = fFirstGlyphs.load(std::memory_order_acquire);
  if (made && made->Generation == set->ReadOnlyGeneration()) return made;
  auto first = std::make_unique<TFirstGlyphs>();
  first->Generation = set->ReadOnlyGeneration();
  first->Known = true;
  const std::vector<TAbstractFeatureSetLookupSub*>& subs = Subs().List();
  // Below the threshold only the union of first glyphs is gathered; Start, Subs and Always stay
  // empty and ApplyToRunAt tries the subtables one by one.
  first->Indexed = static_cast<int32_t>(subs.size()) >= kSubTablesIndexedFrom;
  std::vector<std::pair<int32_t, int32_t>> byGlyph;  // (glyph id, subtable)
  for (size_t k = 0; k < subs.size(); ++k) {
    TGlyphIdSet own;
    // (A glyph without an index is looked up by no id: every subtable is tried at it.)
    const bool tells = subs[k]->AddFirstGlyphs(own);
    if (!tells) first->Known = false;
    // Without an index, one subtable that cannot tell makes the union useless, so the work ends
    // there. With an index the loop goes on, since the remaining subtables can still be listed by
    // glyph.
    if (!first->Indexed) {
      if (!tells) break;
      first->Glyphs.AddAll(own);
      continue;
    }
    if (tells) {
      first->Glyphs.AddAll(own);
      own.ForEach([&](int32_t aId) { byGlyph.emplace_back(aId, static_cast<int32_t>(k)); });
    } else {
      // Filled in ascending order because k ascends, which the merge in ApplyToRunAt relies on.
      first->Always.push_back(static_cast<int32_t>(k));
    }
  }
  if (first->Indexed) {
    // Orders by glyph and, within a glyph, by subtable number, so that each glyph's share of Subs
    // is in list order.
    std::sort(byGlyph.begin(), byGlyph.end());
    const size_t ids = byGlyph.empty() ? 0 : static_cast<size_t>(byGlyph.back().first) + 1;
    // Start[id] to Start[id + 1] bounds a glyph's share of Subs. The pairs (3,0), (3,2), (5,1) are
    // counted one place up and summed to 0, 0, 0, 0, 2, 2, 3: glyph 3 has entries 0 and 1
    // (subtables 0 and 2), glyph 4 none, glyph 5 entry 2 (subtable 1). Without pairs Start is a
    // single 0, and no id is listed.
    first->Start.assign(ids + 1, 0);
    for (const auto& [id, k] : byGlyph) ++first->Start[static_cast<size_t>(id) + 1];
    for (size_t g = 1; g <= ids; ++g) first->Start[g] += first->Start[g - 1];
    for (const auto& [id, k] : byGlyph) first->Subs.push_back(k);
  }
  made = first.get();
  // An index of an earlier generation is kept, not replaced, because another thread may still hold
  // a pointer to it. The list is changed only under the mutex.
  fFirstGlyphsMade.push_back(std::move(first));
  fFirstGlyphs.store(made, std::memory_order_release);
  return made;
}

// Works at one position only, and does not itself test the lookup's flags and filter class there
// as ApplyFull does.
bool TAbstractFeatureSetLookup::ApplyToRun1255(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  return Subs().ApplyToRunAt(aSegment, aIndex, aAlternateIndex);
}

// Names are left out of the comparison. The filter classes are compared as objects, so two classes
// with the same glyphs still make the lookups differ.
bool TAbstractFeatureSetLookup::Matches(const TAbstractFeatureSetLookup& aLookup) const {
  return GetLookupKind() == aLookup.GetLookupKind() && fFlags == aLookup.fFlags &&
         fFilterClass == aLookup.fFilterClass && Subs().Matches(aLookup.Subs());
}

// Moves the other lookup's subtables to the end of this one and names them after their origin: a
// single one from "Kern" becomes "Kern", two become "Kern_1" and "Kern_2". Merging a lookup with
// itself only renames. The other lookup remains, without subtables.
void TAbstractFeatureSetLookup::MergeWith(TAbstractFeatureSetLookup& aLookup) {
  TFeatureSetLookupSubList& source = aLookup.Subs();
  const bool other = &aLookup != this;
  const int32_t n = source.Count();
  for (int32_t i = 0; i < n; ++i) {
    TAbstractFeatureSetLookupSub* s = source.Items(i);
    s->SetName(n < 2 ? aLookup.Name() : Format("%s_%d", {aLookup.Name(), i + 1}));
    if (other) {
      Subs().Add(s);  // owned by this list once the source lets go below
      s->SetParent(this);
    }
  }
  if (other) {
    // For a moment both lists hold the same subtables. The source gives up ownership before it is
    // cleared, so the moved ones are not deleted, and gets it back for subtables added later.
    source.SetOwnsObjects(false);
    source.Clear();
    source.SetOwnsObjects(true);
  }
}

// Copies by writing the source's subtables to memory and reading them back here, so the project
// stream functions must be set. The filter class is taken over as a pointer, so both lookups must
// belong to one feature set.
void TAbstractFeatureSetLookup::Clone(TAbstractFeatureSetLookup& aLookup) {
  if (aLookup.GetLookupKind() != GetLookupKind()) FeatureSet()->RaiseError("Lookup type mismatch");
  // Tested before Clear, which would otherwise empty the source as well.
  if (&aLookup == this) return;
  Clear();
  SetName(aLookup.Name());
  SetFlags(aLookup.Flags());
  // Follows SetFlags because it brings the mark filtering flag into line with the class.
  SetFilterClass(aLookup.FilterClass());
  // The records name classes and called lookups by id.
  FeatureSet()->RebuildIds();
  TMemoryStream records;
  aLookup.Subs().SaveToProjectStream(records);
  // The stream stands at its end after the save and must be put back to the start before it is
  // read.
  records.SetPosition(0);
  Subs().LoadFromProjectStream(records, kProjectStreamVersion);
  Subs().ResolveLookupReferences(nullptr);
}

void TAbstractFeatureSetLookup::AutoClass() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.AutoClass(); });
}
void TAbstractFeatureSetLookup::BreakClass(TGlyphClass* aClass) {
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.BreakClass(aClass); });
}
// Each subtable counts its references afresh, so afterwards the class counts reflect only the last
// subtable handled.
void TAbstractFeatureSetLookup::BreakReferencedClasses() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.ProcessReferencedClasses(); });
}
void TAbstractFeatureSetLookup::CalculateDeletionFlags() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.CalculateDeletionFlags(); });
}
void TAbstractFeatureSetLookup::CheckRanges() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.CheckRanges(); });
}
void TAbstractFeatureSetLookup::ClearValues() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.ClearValues(); });
}
void TAbstractFeatureSetLookup::RemoveInvalidItems() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.RemoveInvalidItems(); });
}
void TAbstractFeatureSetLookup::SortItems() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.SortItems(); });
}
void TAbstractFeatureSetLookup::RemoveAnchorClass(TAnchorClass* aAnchorClass) {
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.RemoveAnchorClass(aAnchorClass); });
}
void TAbstractFeatureSetLookup::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.ReplaceAnchorClass(aOld, aNew); });
}
void TAbstractFeatureSetLookup::ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) {
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.ReplaceLookup(aOld, aNew); });
}

// The filter class is counted whatever aIncludeSingle says; the switch concerns only the
// subtables.
void TAbstractFeatureSetLookup::ReferenceClasses(bool aIncludeSingle) {
  if (fFilterClass) fFilterClass->Reference();
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.ReferenceClasses(aIncludeSingle); });
}

void TAbstractFeatureSetLookup::ReferenceAnchors() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.ReferenceAnchors(); });
}

void TAbstractFeatureSetLookup::ReferenceLookups(bool aIncludeRev) {
  // The lookups that rules not read yet call are not counted (only a read-only set has them).
  if (SubTablesPending()) return;
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.ReferenceLookups(aIncludeRev); });
}

void TAbstractFeatureSetLookup::RemoveClass(TGlyphClass* aClass) {
  Subs().ForEach([&](TAbstractFeatureSetLookupSub& s) { s.RemoveClass(aClass); });
  // Goes through the setter so that the mark filtering flag is cleared along with the class.
  if (aClass == fFilterClass) SetFilterClass(nullptr);
}

void TAbstractFeatureSetLookup::DeleteMarkedGlyphs() {
  Subs().ForEach([](TAbstractFeatureSetLookupSub& s) { s.DeleteMarkedGlyphs(); });
  if (fFilterClass && (fFilterClass->Flags() & kgfMarkedForDeletion)) fFilterClass = nullptr;
}

// Numbers by position in the list: the second subtable becomes "Subtable 2" even if the first
// keeps a name of its own. Without aForce only blank names are replaced.
void TAbstractFeatureSetLookup::CreatePrettySubTableNames(bool aForce) {
  for (int32_t i = 0; i < Subs().Count(); ++i) {
    TAbstractFeatureSetLookupSub* s = Subs().Items(i);
    if (aForce || TrimmedLower(s->Name()).empty()) s->SetName(Format("Subtable %d", {i + 1}));
  }
}

// The note on use is only as good as the reference count, so the lookups must have been counted
// before. An unused one may read "Kern (12/340) <- not used!".
std::string TAbstractFeatureSetLookup::GetDisplayNameEx() const {
  const int32_t i = GetItemCount(), f = FullItemCount();
  std::string s = Name();
  if (i >= 0) s += f < 0 ? Format(" (%d)", {i}) : Format(" (%d/%d)", {i, f});
  if (RefCount() == 0) s += " <- not used!";
  return s;
}

void TAbstractFeatureSetLookup::Clear() {
  TAbstractFeatureSetObject::Clear();
  fFlags = 0;
  fFilterClass = nullptr;
  {
    // Subtables not read yet are dropped unread.
    std::lock_guard<std::recursive_mutex> lock(PendingReading());
    // Data and flag are dropped together under the lock, so no reader finds the one without the
    // other. This comes before the list is cleared, so that nothing is read into it afterwards.
    fPending.reset();
    fHasPending.store(false, std::memory_order_release);
  }
  fSubTables.Clear();
}

void TAbstractFeatureSetLookup::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssign(aSource);
  const auto& src = dynamic_cast<const TAbstractFeatureSetLookup&>(aSource);
  fFlags = src.fFlags;
  // The class is looked up in this lookup's own feature set, because the source may belong to
  // another set, whose class objects must not be referred to from here.
  if (src.fFilterClass) fFilterClass = FeatureSet()->GlyphClasses().GetClass(src.fFilterClass);
  Subs().AssignFrom(src.Subs());
}

void TAbstractFeatureSetLookup::DoAssignByRef(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssignByRef(aSource);
  fFlags = dynamic_cast<const TAbstractFeatureSetLookup&>(aSource).fFlags;
}

// ---- lookup lists ----

TAbstractFeatureSetLookup* TFeatureSetLookupList::FindByName(const std::string& aName) const {
  for (TAbstractFeatureSetLookup* l : List())
    if (l->Name() == aName) return l;
  return nullptr;
}

// Ignores case and surrounding blanks. A blank name is not unique even if no other lookup has one,
// which makes ForceUniqueName replace it.
bool TFeatureSetLookupList::HasUniqueName(const TAbstractFeatureSetLookup* aLookup) const {
  const std::string name = TrimmedLower(aLookup->Name());
  if (name.empty()) return false;
  return std::none_of(List().begin(), List().end(), [&](const TAbstractFeatureSetLookup* l) {
    return l != aLookup && TrimmedLower(l->Name()) == name;
  });
}

void TFeatureSetLookupList::ForceUniqueName(TAbstractFeatureSetLookup* aLookup, bool aUseTypeDesc) {
  // Kept from before the loop, so that the attempts run "Kern_1", "Kern_2" and not "Kern_1_2".
  // With aUseTypeDesc the old name is dropped and the attempts run "Ligature1", "Ligature2".
  const std::string base = aLookup->Name();
  for (int32_t n = 1; !HasUniqueName(aLookup); ++n)
    aLookup->SetName(aUseTypeDesc ? Format("%s%d", {LookupKindName(aLookup->GetLookupKind()), n})
                                  : Format("%s_%d", {base, n}));
}

void TFeatureSetLookupList::CreatePrettyNames(bool aForce) {
  TLookupNamingCounter counter;
  for (TAbstractFeatureSetLookup* l : List()) {
    // The counter is asked for each lookup, even one that keeps its name, so the numbering takes
    // account of those as well.
    const int32_t n = counter.IncGetCount(*l);
    if (aForce || TrimmedLower(l->Name()).empty()) l->SetName(Format("%s%d", {LookupKindName(l->GetLookupKind()), n}));
    l->CreatePrettySubTableNames(aForce);
  }
}

// The names are made valid first, so that one left blank by that step still gets a name from the
// second.
void TFeatureSetLookupList::ForceValidNames() {
  for (TAbstractFeatureSetLookup* l : List()) l->ForceValidName();
  CreatePrettyNames(false);
}

// Meant for a lookup that has no subtables yet: First() is then the one just added.
void TFeatureSetLookupList::InitForFirstUse(TAbstractFeatureSetLookup* aLookup) {
  ForceUniqueName(aLookup, true);
  aLookup->AddSubTable();
  aLookup->SubTables().First()->InitForFirstUse();
}

void TFeatureSetLookupList::DeleteEmptySubTables() {
  for (TAbstractFeatureSetLookup* l : List()) l->RemoveEmptySubTables();
}

TOTLFLookupFlags TFeatureSetLookupList::UsedLookupFlags() const {
  TOTLFLookupFlags f = 0;
  for (const TAbstractFeatureSetLookup* l : List()) f |= l->Flags();
  return f;
}

// Two passes, so that the GSUB lookups are all done before the first GPOS lookup. Lookups with a
// reference count of 0 are passed over, so the references must be counted before this is called.
int32_t TFeatureSetLookupList::MarkGlyphFlags() {
  int32_t n = 0;
  for (TAbstractFeatureSetLookup* l : List())
    if (l->RefCount() > 0 && l->IsGSUB()) n += l->MarkGlyphFlags();
  for (TAbstractFeatureSetLookup* l : List())
    if (l->RefCount() > 0 && l->IsGPOS()) n += l->MarkGlyphFlags();
  return n;
}

int32_t TFeatureSetLookupList::GetMaxContext() const {
  int32_t m = 0;
  for (const TAbstractFeatureSetLookup* l : List()) m = std::max(m, l->GetMaxContext());
  return m;
}

// Adds to the counts without clearing them; a caller that wants fresh numbers clears them first,
// as ProcessReferencedClasses does.
void TFeatureSetLookupList::ReferenceClasses(bool aIncludeSingle) {
  for (TAbstractFeatureSetLookup* l : List()) l->ReferenceClasses(aIncludeSingle);
}
void TFeatureSetLookupList::ReferenceAnchors() {
  for (TAbstractFeatureSetLookup* l : List()) l->ReferenceAnchors();
}
void TFeatureSetLookupList::ReferenceLookups(bool aIncludeRev) {
  for (TAbstractFeatureSetLookup* l : List()) l->ReferenceLookups(aIncludeRev);
}
void TFeatureSetLookupList::RemoveClass(TGlyphClass* aClass) {
  for (TAbstractFeatureSetLookup* l : List()) l->RemoveClass(aClass);
}
void TFeatureSetLookupList::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  for (TAbstractFeatureSetLookup* l : List()) l->RemoveLookup(aLookup);
}
void TFeatureSetLookupList::PrepareForFontSave() {
  for (TAbstractFeatureSetLookup* l : List()) l->PrepareForFontSave();
}
void TFeatureSetLookupList::Optimize() {
  for (TAbstractFeatureSetLookup* l : List()) l->Optimize();
}
void TFeatureSetLookupList::AutoClass() {
  for (TAbstractFeatureSetLookup* l : List()) l->AutoClass();
}
void TFeatureSetLookupList::BreakClass(TGlyphClass* aClass) {
  for (TAbstractFeatureSetLookup* l : List()) l->BreakClass(aClass);
}
void TFeatureSetLookupList::RemoveInvalidItems() {
  for (TAbstractFeatureSetLookup* l : List()) l->RemoveInvalidItems();
}

void TFeatureSetLookupList::DeleteEmptyLookups() {
  // Deletion goes through the feature set and not this list. It may take out more than one lookup,
  // which is why the index is checked against Count() again in each round.
  TOpenTypeFeatureSet& set = *FeatureSet();
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (i < Count() && Items(i)->Empty()) set.DeleteLookup(Items(i));
}

void TFeatureSetLookupList::CalculateDeletionFlags() {
  for (TAbstractFeatureSetLookup* l : List()) l->CalculateDeletionFlags();
}
void TFeatureSetLookupList::CheckRanges() {
  for (TAbstractFeatureSetLookup* l : List()) l->CheckRanges();
}
void TFeatureSetLookupList::RemoveAnchorClass(TAnchorClass* aAnchorClass) {
  for (TAbstractFeatureSetLookup* l : List()) l->RemoveAnchorClass(aAnchorClass);
}
void TFeatureSetLookupList::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  for (TAbstractFeatureSetLookup* l : List()) l->ReplaceAnchorClass(aOld, aNew);
}
void TFeatureSetLookupList::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups) {
  for (TAbstractFeatureSetLookup* l : List()) l->ResolveLookupReferences(aLookups);
}
void TFeatureSetLookupList::SortItems() {
  for (TAbstractFeatureSetLookup* l : List()) l->SortItems();
}
void TFeatureSetLookupList::SplitForSave() {
  for (TAbstractFeatureSetLookup* l : List()) l->SplitForSave();
}
void TFeatureSetLookupList::DeleteMaster(TFontMaster* aFontMaster) {
  for (TAbstractFeatureSetLookup* l : List()) l->DeleteMaster(aFontMaster);
}
void TFeatureSetLookupList::DeleteVarLayers() {
  for (TAbstractFeatureSetLookup* l : List()) l->DeleteVarLayers();
}
void TFeatureSetLookupList::ForceDefault(TFontMaster* aMaster) {
  for (TAbstractFeatureSetLookup* l : List()) l->ForceDefault(aMaster);
}
void TFeatureSetLookupList::ForceIntersections() {
  for (TAbstractFeatureSetLookup* l : List()) l->ForceIntersections();
}

void TFeatureSetLookupReferenceList::Assign(const TFeatureSetLookupReferenceList& aSource) {
  // Without this test Clear would empty the source before it is read.
  if (&aSource == this) return;
  Clear();
  const TFeatureSetLookupList& lookups = FeatureSet()->Lookups();
  for (TAbstractFeatureSetLookup* l : aSource) {
    if (l->FeatureSet() == FeatureSet()) {  // a set's own lookup by id would be wrong while its ids are stale
      Add(l);
      continue;
    }
    // A lookup of another set is matched by id: id 4 there becomes item 4 here. This needs current
    // ids in the source and the same lookups in the same order in both sets.
    if (!lookups.ValidIndex(l->Id234())) FeatureSet()->RaiseError("Lookup index out of bounds (%d)", {l->Id234()});
    Add(lookups.Items(l->Id234()));
  }
}

void TFeatureSetLookupReferenceList::AssignByRef(const TFeatureSetObjectList<TAbstractFeatureSetLookup>& aLookups) {
  // The argument must not be this very list, as it is emptied before it is read.
  Clear();
  AppendByRef(aLookups);
}

void TFeatureSetLookupReferenceList::AppendByRef(const TFeatureSetObjectList<TAbstractFeatureSetLookup>& aLookups) {
  // A copy of the pointers, so that adding to this list does not disturb the loop if both are the
  // same list.
  const std::vector<TAbstractFeatureSetLookup*> items = aLookups.List();
  for (TAbstractFeatureSetLookup* l : items) Add(l);
}

// A type other than ltGPOS is taken as GSUB. An empty list contains neither.
bool TFeatureSetLookupReferenceList::ContainsLookupType(TLookupType aLookupType) const {
  return std::any_of(List().begin(), List().end(), [&](const TAbstractFeatureSetLookup* l) {
    return aLookupType == ltGPOS ? l->IsGPOS() : l->IsGSUB();
  });
}

TAbstractFeatureSetLookup* TFeatureSetLookupReferenceList::FindByName(const std::string& aName) const {
  for (TAbstractFeatureSetLookup* l : List())
    if (l->Name() == aName) return l;
  return nullptr;
}

// Brings the references into the order of the set's lookup list, the order in which OpenType
// applies lookups. A lookup that is not in that list has a negative index and goes to the front.
// Each comparison searches the list twice, which tells on long lists.
void TFeatureSetLookupReferenceList::ForceFeatureLookupOrder(const TFeatureSetLookupList& aLookups) {
  Sort([&](const TAbstractFeatureSetLookup* a, const TAbstractFeatureSetLookup* b) {
    return aLookups.IndexOf(a) < aLookups.IndexOf(b);
  });
}

// Equal kinds are ordered by id, so the ids must be current for the result to follow the lookup
// list.
void TFeatureSetLookupReferenceList::SortByType() {
  Sort([](const TAbstractFeatureSetLookup* a, const TAbstractFeatureSetLookup* b) {
    if (a->GetLookupKind() != b->GetLookupKind()) return a->GetLookupKind() < b->GetLookupKind();
    return a->Id234() < b->Id234();
  });
}

void TFeatureSetLookupReferenceList::ReferenceLookups(bool aIncludeRev) {
  for (TAbstractFeatureSetLookup* l : List()) l->ReferenceLookups(aIncludeRev);
}

// Searches the whole list for each addition and keeps the order of first appearance.
void TLookupList::AddUnique(TAbstractFeatureSetLookup* aLookup) {
  if (std::find(begin(), end(), aLookup) == end()) push_back(aLookup);
}
void TLookupList::AddUniqueRange(const TLookupList& aRange) {
  for (TAbstractFeatureSetLookup* l : aRange) AddUnique(l);
}
// Removes one occurrence for each entry of the range, and entries not found are passed over. The
// range must be another list, because erasing invalidates iterators into this one.
void TLookupList::RemoveRange(const TLookupList& aRange) {
  for (TAbstractFeatureSetLookup* l : aRange) {
    auto it = std::find(begin(), end(), l);
    if (it != end()) erase(it);
  }
}

}  // namespace vm::fe
