#pragma once
// The table directory of one font being read: its table objects, kept sorted by tag (byte order,
// so upper-case tags come first), the preferred order of their data for a writer, and the sfnt
// offset table the directory is filled from.
//
// Offset table (big-endian, at the start of one font; a collection header is the caller's):
//   0 sfnt version | 4 numTables | 6 searchRange, entrySelector, rangeShift
//   12 + 16 i: tag, checksum (never verified), offset (from the file start), length
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/tables/tablebase.h"

namespace vm::fe {

inline constexpr uint32_t cSfntVersionTrueType = 0x00010000;
inline constexpr uint32_t cSfntVersionOTTO = 0x4F54544F;  // 'OTTO'
inline constexpr uint32_t cSfntVersionTOOT = 0x544F4F54;  // 'TOOT', stored as 'OTTO'

struct TOffsetTableRecord {
  TTag Tag;
  uint32_t CheckSum = 0, Offset = 0, Length = 0;
};
struct TOffsetTable {
  uint32_t SfntVersion = 0;
  std::vector<TOffsetTableRecord> Records;
};
// The offset table at the start of aFont. Raises FontException when the header or a record lies
// past the bytes, or a table's offset and length do not lie inside them.
TOffsetTable ReadOffsetTable(std::span<const uint8_t> aFont);

// What the importer does with a table of a tag (the known-table list's class column).
enum class TTableKind : uint8_t {
  tkParsed,   // a table class of this layer, made by CreateFontTable
  tkHinting,  // raw TrueType hinting data (cvt, fpgm, prep)
  tkRaw,      // raw bytes, kept when unknown tables are allowed (tags outside the list too)
  tkSkipped,  // no object at all
  tkLater,    // a class of a layer above this one (SVG and the variation tables)
};
TTableKind TableKindOf(std::string_view aTag);
// A new, empty table object for a tag of kind tkParsed; nullptr for every other tag.
std::unique_ptr<TFontTable> CreateFontTable(std::string_view aTag);

struct TPreferredTableOffsetOrderItem {
  TFontTable* FontTable = nullptr;  // not owned
  uint16_t OffsetTableIndex = 0;    // the table's position in the tag-sorted directory
};

class TPreferredTableOffsetOrder {
 public:
  void Add(const TPreferredTableOffsetOrderItem& aItem) { fItems.push_back(aItem); }
  void Clear() { fItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TPreferredTableOffsetOrderItem& Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }

 private:
  std::vector<TPreferredTableOffsetOrderItem> fItems;
};

class TFontTables {
 public:
  TFontTables() = default;
  TFontTables(const TFontTables&) = delete;
  TFontTables& operator=(const TFontTables&) = delete;

  // Takes ownership; a second table of the same tag raises "Table %s already exists!".
  TFontTable* Add(std::unique_ptr<TFontTable> aTable);
  void Clear();
  void Delete(int32_t aIndex);
  void DeleteTableByName(std::string_view aTag);
  std::unique_ptr<TFontTable> Extract(int32_t aIndex);
  std::unique_ptr<TFontTable> ExtractTableByName(std::string_view aTag);
  TFontTable* Items(int32_t aIndex) const { return fTables.at(static_cast<size_t>(aIndex)).get(); }
  int32_t Count() const { return static_cast<int32_t>(fTables.size()); }
  // The table of that tag (blank-padded comparison), or nullptr.
  TFontTable* TableByName(std::string_view aTag) const;
  template <class T>
  T* Table(std::string_view aTag) const { return dynamic_cast<T*>(TableByName(aTag)); }
  void RemoveEmptyTables();

  // The tags of aTags first (case-sensitive, each table once), then every other table in
  // directory order.
  void InitialisePreferredTableOffsetOrder(const std::vector<std::string>& aTags);
  const TPreferredTableOffsetOrder& PreferredTableOffsetOrder() const { return fPreferred; }

 private:
  int32_t IndexOf(std::string_view aTag) const;
  std::vector<std::unique_ptr<TFontTable>> fTables;
  std::vector<uint32_t> fTags;  // fTables' tags as TagToUInt32 gives them, in the same order
  TPreferredTableOffsetOrder fPreferred;
};

}  // namespace vm::fe
