#pragma once
// The grouping of one view result into categories, families inside categories and fonts inside
// families, from which the font list builds its rows, and the search for duplicate fonts. Nothing
// here draws or talks to the service; a set lives for one rebuild of the list (grouping) or for
// one selection of duplicates.
//
// Category codes: 0 font type, 1 width class, 2 embedding bits, 3 weight class (data fields 1, 13,
// 10, 14 by value), 4 foundry id, 5 rating bucket (0 not rated, else (rating - 1) div 20 + 1), 255
// no categories. The first entry of a category or family is its representative.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/typara/nodedata.h"

namespace vm {
class TDBResultSet;
class TDBRow;
}  // namespace vm

namespace vm::app {

constexpr uint8_t kNoCategory = 255;

// One font: its data row and its info row (neither owned).
struct TSortSetEntry {
  const TDBRow* Data = nullptr;
  TFontInfoRow* Info = nullptr;
  int64_t FamilyId = 0;
  int64_t Key = 0;  // the category key under the set's category code

  // Zero when both are the same face: family id, then style name (letter case ignored), then the
  // italic flag; else the sign of the first difference.
  int CompFont(const TSortSetEntry& aOther) const;
};

// Entries by reference.
using TDataList = std::vector<TSortSetEntry*>;
using TSortFamilyGroup = TDataList;
using TSortCategory = std::vector<TSortFamilyGroup>;

// The category key of a font under aCategory (the value the categories are cut by).
int64_t CategoryKey(uint8_t aCategory, const TDBRow& aData, const TFontInfoRow& aInfo);
int64_t RatingBucket(int32_t aRating);

class TSortSet {
 public:
  // Over one view result: data row i goes with info row i. Neither is owned; both must outlive the
  // set.
  TSortSet(TDBResultSet* aFontData, const TFontInfoSet* aFontInfo);

  // Builds categories and families; with the arguments of the last call and entries present it
  // keeps what it has. Raises the info set's range error when it has fewer rows than the data.
  void Sort(uint8_t aCategory, bool aFamily);
  // Finds the duplicates: of every face present more than once, all fonts but the best one.
  void SortDupes();
  // After SortDupes: whether aFontId is a duplicate.
  bool IsDupe(int32_t aFontId) const;

  size_t GetRootNodeCount() const;
  size_t GetCategoryCount() const { return fCategories.size(); }
  size_t GetFamilyCount(size_t aCategory) const { return fCategories.at(aCategory).size(); }
  size_t GetFontCount(size_t aCategory) const;
  size_t GetFontCount(size_t aCategory, size_t aFamily) const {
    return fCategories.at(aCategory).at(aFamily).size();
  }
  // nullptr (and a log line) for indexes outside the structure.
  const TSortSetEntry* GetNode(size_t aCategory, size_t aFamily, size_t aIndex) const;
  const TDataList& Input() const { return fSortInput; }
  void Clear();

 private:
  void LoadInput();

  TDBResultSet* fFontData;
  const TFontInfoSet* fFontInfo;
  std::vector<TSortSetEntry> fEntries;  // every entry of the result; the lists refer into it
  TDataList fSortInput;
  std::vector<TSortCategory> fCategories;
  std::vector<int32_t> fDupeIds;  // sorted font ids of the duplicates
  uint8_t fCategory = kNoCategory;
  bool fFamily = false;
  bool fLoaded = false;
};

}  // namespace vm::app
