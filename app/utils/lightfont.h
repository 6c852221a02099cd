#pragma once
// A small sfnt (TrueType / OpenType) reader and writer whose one job is to give a font a private
// name before it is loaded from memory. It keeps every table as raw bytes and understands only the
// table directory and the naming table.
//
// File layout (big-endian):
//   offset 0   header: sfntVersion u32, numTables u16, searchRange u16, entrySelector u16,
//              rangeShift u16                                                       (12 bytes)
//   offset 12  numTables x { tag[4], checkSum u32, offset u32, length u32 }         (16 bytes each)
// Naming table as written: format u16 = 0, count u16, stringOffset u16 = 6 + 12 * count, then
// count x { platformID, encodingID, languageID, nameID, length, offset } (u16 each), then strings:
// UTF-16BE for platforms 0 and 3, one byte per character for the others.
//
// Renaming keeps the (platform, encoding) pairs of the old naming table and writes six names for
// each: 1 family, 2 "Regular", 3 "UNIQUE" + family, 4 full name, 5 "V1", 6 PostScript name. The
// new naming table is the font engine's (fontengine/tables/tablename.h): strings that occur inside
// a longer string of the same encoding class share its bytes. Saving
// recomputes every checksum and the head table's checkSumAdjustment (whole file sums to
// 0xB1B0AFBA).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/streams/memorystream.h"
#include "common/utils/exceptions.h"

namespace vm::app {

VM_EXCEPTION(ESimpleTrueTypeFontException, Exception);

struct TTrueTypeFontHeader {
  uint32_t SFNTVersion = 0;
  uint16_t numTables = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
};

struct TTrueTypeTableEntry {
  char Tag[4] = {0, 0, 0, 0};
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

class TTrueTypeTableInfo {
 public:
  TMemoryStream fStream;
  TTrueTypeTableEntry Entry;
  uint32_t fId = 0;
  std::string GetTag() const { return std::string(Entry.Tag, 4); }
};

class TTrueTypeTableInfoList {
 public:
  TTrueTypeTableInfo& Add();
  void SortByIndex();
  void SortByOffset();
  // The last table tagged aTag (cut to four characters) gets two zero bytes as its data.
  bool TruncTable(const std::string& aTag);
  TTrueTypeTableInfo* Find(const std::string& aTag) const;  // the last one with the tag
  size_t Count() const { return fItems.size(); }
  TTrueTypeTableInfo& Item(size_t aIndex) const { return *fItems.at(aIndex); }

 private:
  std::vector<std::unique_ptr<TTrueTypeTableInfo>> fItems;
  uint32_t fLastId = 0;
};

class TSimpleTrueTypeFont : public TObjectEx {
  VM_CLASS(TSimpleTrueTypeFont, ESimpleTrueTypeFontException)
  std::string_view LogTagName() const override { return "SimpleTrueTypeFont"; }

  bool LoadFromStream(TStream& aStream);
  void LoadFromFile(const std::string& aFileName);
  // False for a font with a "STAT" table, and for one without a naming table.
  bool CanChangeFontName() const;
  void SetFontName(const std::string& aName);
  void SaveToStream(TStream& aStream) const;
  void SaveToFile(const std::string& aFileName) const;

  const TTrueTypeFontHeader& Header() const { return fHeader; }
  TTrueTypeTableInfoList& Tables() { return fTables; }

 private:
  TTrueTypeFontHeader fHeader;
  TTrueTypeTableInfoList fTables;
  TTrueTypeTableInfo* fTableName = nullptr;
  uint32_t fSize = 0;
};

}  // namespace vm::app
