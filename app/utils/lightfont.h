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
//
// The writer lays the tables out in their list order, each at the next four-byte boundary, in one
// buffer of the file's exact size that its caller hands out (so that the bytes can go where they
// are used without another copy). RenameData reads, renames and writes a font straight from its
// bytes in memory: it keeps no copy of any table, and its file equals the one LoadFromStream,
// SetFontName and SaveToStream write.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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

// One table as the writer takes it: its tag and its bytes (its length is theirs).
struct TSfntTableBytes {
  const char* Tag = nullptr;  // four characters
  std::span<const uint8_t> Bytes;
};

// Hands out the buffer for a file of aSize bytes; the writer fills every byte of it.
using TSfntAllocator = std::function<uint8_t*(size_t aSize)>;

class TSimpleTrueTypeFont : public TObjectEx {
  VM_CLASS(TSimpleTrueTypeFont, ESimpleTrueTypeFontException)
  std::string_view LogTagName() const override { return "SimpleTrueTypeFont"; }

  // The header and table directory of the file in aData, each table checked to lie inside it.
  // Raises "Not a valid TrueTypeFont" (shorter than a header) or "Stream index out of bounds".
  static std::vector<TTrueTypeTableEntry> ReadDirectory(std::span<const uint8_t> aData, TTrueTypeFontHeader& aHeader);
  // The naming table that gives a font aName (see above), padded to four bytes, built from the
  // font's naming table aOld. Raises "SetFontName: The naming table is damaged".
  static std::string RenamedNameTable(std::span<const uint8_t> aOld, const std::string& aName);
  // Writes the file of aTables into aAllocate's buffer. Raises "SaveToStream: The head table is
  // too short" for a head table shorter than 12 bytes (before anything is allocated).
  static void WriteFile(std::span<const TSfntTableBytes> aTables, const TSfntAllocator& aAllocate);
  // The file aData renamed to aName, written into aAllocate's buffer; false (nothing allocated)
  // when the font's name may not be changed (CanChangeFontName). Raises as the steps above do.
  static bool RenameData(std::span<const uint8_t> aData, const std::string& aName, const TSfntAllocator& aAllocate);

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
