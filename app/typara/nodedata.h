#pragma once
// Font-list rows: the reader of the font-information part of a view answer (a result set in its
// transfer form: column count, row count, column names, then eleven values per font) and the
// update of a row from a change notification.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/changenotifier.h"
#include "common/utils/serialization.h"

namespace vm::app {

enum class TNodeKind : uint8_t { nkFont, nkFamily, nkCategory };

class TFontInfoRow {
 public:
  TFontInfoRow() = default;
  // Reads font id, collection id, available, installed, loaded, foundry id, foundry, rating,
  // grouped, tags and comment ("Y" is true for the flags).
  explicit TFontInfoRow(TBinaryDeSerializer& aReader);
  void Update(const TChangeNotification& aChange);

  TCardinalList fTagIds;
  int32_t FontId = 0;
  int32_t CollectionId = 0;
  bool Available = false;
  bool Installed = false;
  bool Loaded = false;
  int32_t FoundryId = 0;
  std::string Foundry;
  int32_t Rating = 0;
  bool Grouped = false;
  bool HasTags = false;
  bool TagsDirty = false;
  std::string TagString;
  std::string Comment;
  std::string ResPath;
};

class TFontInfoSet {
 public:
  // Appends one row per font of the answer; raises the reader's error on malformed data, keeping
  // the rows read so far. True otherwise.
  bool DeSerialize(const void* aBuffer, size_t aSize);
  void Add(std::unique_ptr<TFontInfoRow> aRow) { fRows.push_back(std::move(aRow)); }
  void Clear() { fRows.clear(); }
  size_t Count() const { return fRows.size(); }
  TFontInfoRow& Item(size_t aIndex) const { return *fRows.at(aIndex); }

 private:
  std::vector<std::unique_ptr<TFontInfoRow>> fRows;
};

}  // namespace vm::app
