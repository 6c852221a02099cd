#pragma once
// The tag list: every tag with its id, its name and the number of fonts that carry it, plus the
// mark a view puts on a tag (included or excluded in a filter). The tag manager keeps one as its
// cache; tag panels and dialogs keep their own copies and bring them up to date from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lists/cardinallist.h"

namespace vm::typara {

enum TTagState : int32_t { tsNormal = 0, tsExcluded = 1, tsIncluded = 2 };

struct TTagListEntry {
  TTagListEntry() = default;
  TTagListEntry(int32_t aTagId, std::string aName, int32_t aCount)
      : TagId(aTagId), Name(std::move(aName)), Count(aCount) {}
  // A copy of id, name and count; the state and the delete mark start cleared.
  static TTagListEntry* CreateFrom(const TTagListEntry& aEntry) {
    return new TTagListEntry(aEntry.TagId, aEntry.Name, aEntry.Count);
  }
  void Assign(const TTagListEntry& aEntry) {
    TagId = aEntry.TagId;
    Name = aEntry.Name;
    Count = aEntry.Count;
  }

  int32_t TagId = 0;
  std::string Name;
  TTagState State = tsNormal;
  int32_t Count = 0;     // fonts that carry the tag; -1 in a view where it is not known
  bool Delete = false;   // marked while the list is merged with a newer one
};

// A list of entries that frees them when it owns them. A list viewed descending (fDesc) hands out
// its entries from the end, so a view shows it reversed without sorting again.
class TTagList {
 public:
  explicit TTagList(bool aOwnsObjects = true) : fOwnsObjects(aOwnsObjects) {}
  ~TTagList() { Clear(); }
  TTagList(const TTagList&) = delete;
  TTagList& operator=(const TTagList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool OwnsObjects() const { return fOwnsObjects; }
  // Takes aEntry (owned when the list owns its entries).
  TTagListEntry* Add(TTagListEntry* aEntry);
  void Delete(int32_t aIndex);
  void Clear();

  // The entry at aIndex in view order; raises out of range outside 0..Count-1.
  TTagListEntry* GetItem(int32_t aIndex) const;
  TTagListEntry* GetItemByTagId(int32_t aTagId) const;
  // The entry with this id gets the name and count; a missing one is appended.
  TTagListEntry* ForceEntry(int32_t aTagId, const std::string& aName, int32_t aCount);
  // The first entry whose name equals aName but for case.
  bool FindByName(std::string_view aName, TTagListEntry*& aEntry) const;

  // The names in list order joined by ", ".
  std::string GetTagString() const;
  // The names of the known ids of aIds sorted by name and joined by ", "; true when an id was
  // unknown (it is skipped).
  bool GetStringFromTagIds(const TCardinalList& aIds, std::string& aString) const;
  // The names of every entry with a state, excluded ones with a leading "*", joined by ", ".
  std::string GetTagsStateString() const;
  // The names of the entries in aState joined by ",".
  std::string GetTagsStateString(TTagState aState) const;

  bool HasStateItems() const;
  void ClearStates();
  // Entries whose id is in aList get aState, all others tsNormal.
  void SetStates(const TCardinalList& aList, TTagState aState);
  // Appends to aItems a copy, state included, of every entry with a state.
  void GetItemsWithState(TTagList& aItems) const;
  // aIds := the ids of the entries in aState, in list order.
  void StoreIdsWithState(TCardinalList& aIds, TTagState aState) const;
  // Keep the included and excluded ids across a rebuild of the entries.
  void StoreStates();
  void RestoreStates();

  void MarkForDelete();
  void DeleteMarkForDelete();
  // Sets fDesc to aDirection == 1 and sorts by column 0 state, 1 name, 2 count; other columns only
  // set fDesc.
  void Resort(int32_t aColumn, int32_t aDirection);
  // Each entry of aItems gets this list's name and count for its id, or its delete mark when this
  // list has no such id.
  void UpdateItems(TTagList& aItems) const;
  // aItems becomes this list: same ids, names and counts; its own states kept, missing entries
  // appended, entries this list lacks removed.
  void UpdateItemsFull(TTagList& aItems) const;

  bool fDesc = false;
  TCardinalList fIncluded;
  TCardinalList fExcluded;

 private:
  bool fOwnsObjects;
  std::vector<TTagListEntry*> fItems;
};

}  // namespace vm::typara
