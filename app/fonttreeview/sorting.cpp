/*
 * Loads one entry per data row, paired by position with its info row, and then works on pointers
 * to those entries. Sort cuts them into categories and families that the node getters read, while
 * SortDupes reduces the same input list to the surplus copies that IsDupe looks up. Both reload
 * the entries first, which drops the earlier result, so node pointers don't survive a new run.
 * Stable sorting keeps the view's own order among equals.
 */
#include "app/fonttreeview/sorting.h"

#include <algorithm>
#include <stdexcept>

#include "app/typara/celltexts.h"
#include "common/debug/logging.h"
#include "common/utils/strings.h"
#include "service/db.h"

namespace vm::app {

namespace {

int Sign(int64_t a) { return a < 0 ? -1 : (a > 0 ? 1 : 0); }

// Coarse preference by type, higher is better. Types 2, 3, 6 and 7 tie at 100, and values outside
// 0..7 rank lowest with 0.
int TypeRankA(int64_t aType) {
  static constexpr int kRanks[] = {10, 30, 100, 100, 40, 20, 100, 100};
  return aType >= 0 && aType <= 7 ? kRanks[aType] : 0;
}

// Late tie-break that separates the types TypeRankA leaves equal: 2 gets 100, 3 gets 80, 6 gets 55
// and 7 gets 50.
int TypeRankB(int64_t aType) {
  static constexpr int kRanks[] = {10, 30, 100, 80, 40, 20, 55, 50};
  return aType >= 0 && aType <= 7 ? kRanks[aType] : 0;
}

// Negative when a is the better of two copies of one face (it sorts first).
int CompareCopies(const TSortSetEntry& a, const TSortSetEntry& b) {
  // Each criterion counts only while all earlier ones tie. The face comparison must come first,
  // because SortDupes relies on copies of one face being neighbours.
  const TDBRow& da = *a.Data;
  const TDBRow& db = *b.Data;
  // Operands are swapped so that the larger value sorts first: versions 3 and 2 give Sign(2 - 3) =
  // -1, which puts a ahead.
  const auto higherFirst = [](int64_t x, int64_t y) { return Sign(y - x); };
  int result = a.CompFont(b);
  if (result == 0) result = higherFirst(TypeRankA(ViewNumber(da, kViewFontType, 0)), TypeRankA(ViewNumber(db, kViewFontType, 0)));
  // The default of -1 places a font without a version behind one with version 0.
  if (result == 0) result = higherFirst(ViewNumber(da, kViewVersion, -1), ViewNumber(db, kViewVersion, -1));
  if (result == 0) result = higherFirst(ViewText(da, kViewVariation) == "Y", ViewText(db, kViewVariation) == "Y");
  for (const int32_t column : {kViewModified, kViewCreated, kViewGlyphs, kViewChars}) {
    if (result == 0) result = higherFirst(ViewNumber(da, column, 0), ViewNumber(db, column, 0));
  }
  if (result == 0) result = higherFirst(TypeRankB(ViewNumber(da, kViewFontType, 0)), TypeRankB(ViewNumber(db, kViewFontType, 0)));
  if (result == 0) result = higherFirst(ViewNumber(da, kViewOriginalSize, 0), ViewNumber(db, kViewOriginalSize, 0));
  if (result == 0) result = higherFirst(ViewNumber(da, kViewInserted, 0), ViewNumber(db, kViewInserted, 0));
  return result;
}

// The data field a category code groups by; -1 for the codes that use the info row.
int32_t CategoryField(uint8_t aCategory) {
  switch (aCategory) {
    case 0: return kViewFontType;
    case 1: return kViewWidth;
    case 2: return kViewEmbedding;
    case 3: return kViewWeight;
    default: return -1;
  }
}

}  // namespace

int TSortSetEntry::CompFont(const TSortSetEntry& aOther) const {
  if (FamilyId != aOther.FamilyId) return FamilyId < aOther.FamilyId ? -1 : 1;
  int result = CompareTextAscii(ViewText(*Data, kViewStyle), ViewText(*aOther.Data, kViewStyle));
  if (result == 0) result = CompareTextAscii(ViewText(*Data, kViewItalic), ViewText(*aOther.Data, kViewItalic));
  return result;
}

// Ratings 1 to 20 give bucket 1, 21 gives 20 / 20 + 1 = 2, and 100 gives 5. Zero and negative
// ratings share bucket 0.
int64_t RatingBucket(int32_t aRating) { return aRating <= 0 ? 0 : (aRating - 1) / 20 + 1; }

int64_t CategoryKey(uint8_t aCategory, const TDBRow& aData, const TFontInfoRow& aInfo) {
  switch (aCategory) {
    case 4: return aInfo.FoundryId;
    case 5: return RatingBucket(aInfo.Rating);
    case kNoCategory: return 0;
    default: return ViewNumber(aData, CategoryField(aCategory), 0);
  }
}

TSortSet::TSortSet(TDBResultSet* aFontData, const TFontInfoSet* aFontInfo)
    : fFontData(aFontData), fFontInfo(aFontInfo) {}

void TSortSet::Clear() {
  fCategories.clear();
  fSortInput.clear();
  fEntries.clear();
  fDupeIds.clear();
  fLoaded = false;
}

// Without a data set this returns with fLoaded still false, so the next Sort tries again.
void TSortSet::LoadInput() {
  Clear();
  if (!fFontData) return;
  fEntries.reserve(fFontInfo ? fFontInfo->Count() : 0);
  size_t index = 0;
  for (TDBRow* row = fFontData->FirstRow(); row; row = row->NextRow(), ++index) {
    if (!fFontInfo) throw std::out_of_range("TSortSet: no info rows");
    TSortSetEntry entry;
    entry.Data = row;
    entry.Info = &fFontInfo->Item(index);
    entry.FamilyId = ViewNumber(*row, kViewFamilyId, 0);
    fEntries.push_back(entry);
  }
  fSortInput.reserve(fEntries.size());
  // Pointers are taken only once fEntries is complete, since growing the vector could move its
  // elements and leave them dangling.
  for (TSortSetEntry& entry : fEntries) fSortInput.push_back(&entry);
  fLoaded = true;
}

void TSortSet::Sort(uint8_t aCategory, bool aFamily) {
  // An empty input list is never treated as up to date, so it is loaded again.
  if (fLoaded && aCategory == fCategory && aFamily == fFamily && !fSortInput.empty()) return;
  LoadInput();
  fCategory = aCategory;
  fFamily = aFamily;
  for (TSortSetEntry* entry : fSortInput) entry->Key = CategoryKey(aCategory, *entry->Data, *entry->Info);
  const auto byKey = [](const TSortSetEntry* a, const TSortSetEntry* b) { return a->Key < b->Key; };
  // Equal keys must be adjacent for the run cutting below. Without categories the view order stays
  // as it is.
  if (aCategory != kNoCategory) std::stable_sort(fSortInput.begin(), fSortInput.end(), byKey);

  // One category per run of equal keys; without categories one category of everything (also of
  // nothing, so an empty result still has its one empty group).
  const auto addCategory = [&](TDataList::iterator aFirst, TDataList::iterator aLast) {
    TSortCategory& category = fCategories.emplace_back();
    // Without families the whole range becomes a single group, so readers always find the same
    // three levels.
    if (!aFamily) {
      category.emplace_back(aFirst, aLast);
      return;
    }
    // The family sort works on a copy, leaving fSortInput in category order. Families come out by
    // ascending id, not by name.
    TDataList input(aFirst, aLast);
    std::stable_sort(input.begin(), input.end(),
                     [](const TSortSetEntry* a, const TSortSetEntry* b) { return a->FamilyId < b->FamilyId; });
    for (size_t i = 0; i < input.size(); ++i) {
      if (i == 0 || input[i]->FamilyId != input[i - 1]->FamilyId) category.emplace_back();
      category.back().push_back(input[i]);
    }
  };
  if (aCategory == kNoCategory) {
    addCategory(fSortInput.begin(), fSortInput.end());
    return;
  }
  auto first = fSortInput.begin();
  for (auto it = fSortInput.begin(); it != fSortInput.end(); ++it) {
    // A key change closes the run before it. Keys 400, 400, 700 close the first category at the
    // third entry.
    if ((*it)->Key != (*first)->Key) {
      addCategory(first, it);
      first = it;
    }
  }
  // The last run has no key change after it, so it is added here; empty input adds nothing.
  if (first != fSortInput.end()) addCategory(first, fSortInput.end());
}

void TSortSet::SortDupes() {
  LoadInput();
  fCategory = kNoCategory;
  std::stable_sort(fSortInput.begin(), fSortInput.end(),
                   [](const TSortSetEntry* a, const TSortSetEntry* b) { return CompareCopies(*a, *b) < 0; });
  // Keep every entry that is the same face as the one before it: all copies but the best.
  TDataList dupes;
  // Each entry is compared with its neighbour in the full sorted list, not with the last duplicate
  // kept. Copies A, B, C of one face, best first, therefore yield B and C.
  for (size_t i = 1; i < fSortInput.size(); ++i) {
    if (fSortInput[i]->CompFont(*fSortInput[i - 1]) == 0) dupes.push_back(fSortInput[i]);
  }
  fSortInput = std::move(dupes);
  for (const TSortSetEntry* entry : fSortInput) fDupeIds.push_back(entry->Info->FontId);
  // IsDupe uses a binary search, which needs ascending ids.
  std::sort(fDupeIds.begin(), fDupeIds.end());
}

bool TSortSet::IsDupe(int32_t aFontId) const {
  if (!fDupeIds.empty()) return std::binary_search(fDupeIds.begin(), fDupeIds.end(), aFontId);
  return std::any_of(fSortInput.begin(), fSortInput.end(),
                     [&](const TSortSetEntry* e) { return e->Info->FontId == aFontId; });
}

// Top-level rows are categories if there are any, else families, else the fonts themselves. Five
// fonts in two families under kNoCategory give 2 with families and 5 without.
size_t TSortSet::GetRootNodeCount() const {
  if (fCategory != kNoCategory) return fCategories.size();
  if (fCategories.empty()) return 0;
  return fFamily ? fCategories[0].size() : (fCategories[0].empty() ? 0 : fCategories[0][0].size());
}

// An index outside the categories throws std::out_of_range here, whereas GetNode logs it and
// returns null.
size_t TSortSet::GetFontCount(size_t aCategory) const {
  size_t count = 0;
  for (const TSortFamilyGroup& family : fCategories.at(aCategory)) count += family.size();
  return count;
}

const TSortSetEntry* TSortSet::GetNode(size_t aCategory, size_t aFamily, size_t aIndex) const {
  if (aCategory < fCategories.size() && aFamily < fCategories[aCategory].size() &&
      aIndex < fCategories[aCategory][aFamily].size())
    return fCategories[aCategory][aFamily][aIndex];
  TLogCollector::LogError("Unavailable node %d, %d, %d", {static_cast<int64_t>(aCategory),
                                                          static_cast<int64_t>(aFamily), static_cast<int64_t>(aIndex)});
  return nullptr;
}

}  // namespace vm::app
