/*
 * Keeps tag entries in a vector of pointers and offers lookup, sorting, text output and merging on
 * it. Sorting stores the entries in ascending order and fDesc merely makes GetItem read from the
 * end, while the other methods walk the stored order. Merging works by marks: entries are marked
 * for deletion, those still wanted are unmarked, and DeleteMarkForDelete drops the rest. Lookups
 * by id or name are linear scans.
 */
#include "app/typara/taglist.h"

#include <algorithm>

#include "common/utils/exceptions.h"
#include "common/utils/strings.h"

namespace vm::typara {

namespace {

constexpr const char* kSeparator = ", ";

std::string Joined(const std::vector<const TTagListEntry*>& aEntries, std::string_view aSeparator,
                   bool aMarkExcluded = false) {
  std::string text;
  for (const TTagListEntry* e : aEntries) {
    if (!text.empty()) text += aSeparator;
    if (aMarkExcluded && e->State == tsExcluded) text += '*';
    text += e->Name;
  }
  return text;
}

int CompareNames(const TTagListEntry& a, const TTagListEntry& b) { return CompareTextAscii(a.Name, b.Name); }

// Negative when a comes first.
int CompareByState(const TTagListEntry& a, const TTagListEntry& b) {
  // The higher state value comes first: included (2), then excluded (1), then normal (0).
  // Comparing an included a with an excluded b gives 1 - 2 = -1, so a leads.
  if (a.State != b.State) return b.State - a.State;
  return CompareNames(a, b);
}

int CompareByCount(const TTagListEntry& a, const TTagListEntry& b) {
  // An unknown count goes behind every known one, whatever the states; compared as a plain number,
  // -1 would come before 0.
  if ((a.Count == -1) != (b.Count == -1)) return a.Count == -1 ? 1 : -1;
  if (a.State != b.State) return b.State - a.State;
  if (a.Count != b.Count) return a.Count < b.Count ? -1 : 1;
  // The names are compared in reverse so that they read forwards in a descending view. With "Bold"
  // and "Serif" both at 4 in the same state, "Serif" is stored first and the view from the end
  // shows "Bold" first.
  return CompareNames(b, a);
}

}  // namespace

TTagListEntry* TTagList::Add(TTagListEntry* aEntry) {
  fItems.push_back(aEntry);
  return aEntry;
}

void TTagList::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw Exception("TTagList.Delete: List index out of bounds (" + std::to_string(aIndex) + ")");
  // The index counts in stored order, unlike that of GetItem: with fDesc set and three entries,
  // GetItem(0) returns the entry that Delete(2) removes.
  if (fOwnsObjects) delete fItems[static_cast<size_t>(aIndex)];
  fItems.erase(fItems.begin() + aIndex);
}

void TTagList::Clear() {
  if (fOwnsObjects)
    for (TTagListEntry* e : fItems) delete e;
  fItems.clear();
}

TTagListEntry* TTagList::GetItem(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw Exception("TTagList.GetItem: List index out of bounds (" + std::to_string(aIndex) + ")");
  return fItems[static_cast<size_t>(fDesc ? Count() - 1 - aIndex : aIndex)];
}

TTagListEntry* TTagList::GetItemByTagId(int32_t aTagId) const {
  for (TTagListEntry* e : fItems)
    if (e->TagId == aTagId) return e;
  return nullptr;
}

// An existing entry keeps its object, state and delete mark, so a caller that merges must clear
// the mark itself.
TTagListEntry* TTagList::ForceEntry(int32_t aTagId, const std::string& aName, int32_t aCount) {
  TTagListEntry* entry = GetItemByTagId(aTagId);
  if (entry == nullptr) return Add(new TTagListEntry(aTagId, aName, aCount));
  entry->Name = aName;
  entry->Count = aCount;
  return entry;
}

bool TTagList::FindByName(std::string_view aName, TTagListEntry*& aEntry) const {
  for (TTagListEntry* e : fItems) {
    if (SameTextAscii(e->Name, aName)) {
      aEntry = e;
      return true;
    }
  }
  aEntry = nullptr;
  return false;
}

std::string TTagList::GetTagString() const { return Joined({fItems.begin(), fItems.end()}, kSeparator); }

bool TTagList::GetStringFromTagIds(const TCardinalList& aIds, std::string& aString) const {
  bool unknown = false;
  std::vector<const TTagListEntry*> found;
  for (uint32_t id : aIds) {
    if (const TTagListEntry* e = GetItemByTagId(static_cast<int32_t>(id)))
      found.push_back(e);
    else
      unknown = true;
  }
  // Sorts only the local pointers, so the list's own order stays as it is.
  std::sort(found.begin(), found.end(), [](const TTagListEntry* a, const TTagListEntry* b) { return CompareNames(*a, *b) < 0; });
  aString = Joined(found, kSeparator);
  return unknown;
}

std::string TTagList::GetTagsStateString() const {
  std::vector<const TTagListEntry*> marked;
  for (const TTagListEntry* e : fItems)
    if (e->State != tsNormal) marked.push_back(e);
  return Joined(marked, kSeparator, true);
}

std::string TTagList::GetTagsStateString(TTagState aState) const {
  std::vector<const TTagListEntry*> marked;
  for (const TTagListEntry* e : fItems)
    if (e->State == aState) marked.push_back(e);
  return Joined(marked, ",");
}

bool TTagList::HasStateItems() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const TTagListEntry* e) { return e->State != tsNormal; });
}

void TTagList::ClearStates() {
  for (TTagListEntry* e : fItems) e->State = tsNormal;
}

void TTagList::SetStates(const TCardinalList& aList, TTagState aState) {
  // Entries outside aList are reset as well, so a second call with another state wipes what the
  // first one set, except where it sets the entry again.
  for (TTagListEntry* e : fItems) e->State = aList.Contains(static_cast<uint32_t>(e->TagId)) ? aState : tsNormal;
}

void TTagList::GetItemsWithState(TTagList& aItems) const {
  for (const TTagListEntry* e : fItems) {
    if (e->State == tsNormal) continue;
    // The copies are newly allocated, so aItems should be a list that owns its entries. CreateFrom
    // leaves the state out, hence the assignment after it.
    TTagListEntry* copy = aItems.Add(TTagListEntry::CreateFrom(*e));
    copy->State = e->State;
  }
}

void TTagList::StoreIdsWithState(TCardinalList& aIds, TTagState aState) const {
  aIds.Clear();
  for (const TTagListEntry* e : fItems)
    if (e->State == aState) aIds.Add(static_cast<uint32_t>(e->TagId));
}

void TTagList::StoreStates() {
  StoreIdsWithState(fIncluded, tsIncluded);
  StoreIdsWithState(fExcluded, tsExcluded);
}

// Matches by id, so the entries may have been rebuilt since StoreStates; a new id becomes normal.
// The stored ids are used up: a second call without another StoreStates sets every entry to
// normal.
void TTagList::RestoreStates() {
  for (TTagListEntry* e : fItems) {
    const auto id = static_cast<uint32_t>(e->TagId);
    e->State = fIncluded.Contains(id) ? tsIncluded : fExcluded.Contains(id) ? tsExcluded : tsNormal;
  }
  fIncluded.Clear();
  fExcluded.Clear();
}

void TTagList::MarkForDelete() {
  for (TTagListEntry* e : fItems) e->Delete = true;
}

void TTagList::DeleteMarkForDelete() {
  // Runs backwards because Delete shifts the later entries down; those have already been checked.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->Delete) Delete(i);
}

void TTagList::Resort(int32_t aColumn, int32_t aDirection) {
  // Only the reading direction changes with aDirection; the sort below is the same for both.
  fDesc = aDirection == 1;
  int (*compare)(const TTagListEntry&, const TTagListEntry&) = nullptr;
  switch (aColumn) {
    case 0: compare = &CompareByState; break;
    case 1: compare = &CompareNames; break;
    case 2: compare = &CompareByCount; break;
    default: return;
  }
  std::sort(fItems.begin(), fItems.end(), [compare](const TTagListEntry* a, const TTagListEntry* b) {
    return a != b && compare(*a, *b) < 0;
  });
}

void TTagList::UpdateItems(TTagList& aItems) const {
  for (TTagListEntry* item : aItems.fItems) {
    if (const TTagListEntry* e = GetItemByTagId(item->TagId)) {
      item->Name = e->Name;
      item->Count = e->Count;
    } else {
      // Only marked here; the caller removes such entries with DeleteMarkForDelete.
      item->Delete = true;
    }
  }
}

void TTagList::UpdateItemsFull(TTagList& aItems) const {
  // With ids 1, 2 in aItems and 2, 3 in this list, all of aItems is marked, 2 is updated and
  // unmarked, 3 is appended unmarked, and 1 is removed at the end.
  aItems.MarkForDelete();
  for (const TTagListEntry* e : fItems) {
    if (TTagListEntry* item = aItems.GetItemByTagId(e->TagId)) {
      item->Name = e->Name;
      item->Count = e->Count;
      item->Delete = false;
    } else {
      aItems.Add(TTagListEntry::CreateFrom(*e));
    }
  }
  aItems.DeleteMarkForDelete();
}

}  // namespace vm::typara
