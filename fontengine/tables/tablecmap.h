#pragma once
// The character mapping table 'cmap': a list of encoding entries (platform, encoding, subtable)
// kept ordered by platform and encoding. A pair is unique except on platform 1, whose entries
// differ by language.
//
// Table layout (big-endian): version, numTables, then (platformID, encodingID, offset 32) per
// record; offsets count from the table's first byte. Subtables are cmapsubtable.h's. Windows
// encodings 2 to 5 store code-page codes (932, 936, 950, 949); they are held as Unicode and
// converted back when written. Identical written subtables are stored once.
#include <cstdint>
#include <memory>
#include <vector>

#include "fontengine/tables/cmapsubtable.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

struct TCmapEncodingTableEntry {
  TCmapEncodingTableEntry(uint16_t aPlatformID, uint16_t aEncodingID) : PlatFormID(aPlatformID), PlatformSpecificEncodingID(aEncodingID) {}
  uint16_t PlatFormID;
  uint16_t PlatformSpecificEncodingID;
  TCmapEncodingSubTable CmapEncodingSubTable;
};

class TCmapMappingTable {
 public:
  int32_t Count() const { return static_cast<int32_t>(fEntries.size()); }
  TCmapEncodingTableEntry* Entry(int32_t aIndex) const { return fEntries.at(static_cast<size_t>(aIndex)).get(); }
  void Clear() { fEntries.clear(); }
  // The last entry of the pair, or nullptr.
  TCmapEncodingTableEntry* Exists(uint16_t aPlatformID, uint16_t aEncodingID) const;
  // A new entry in order, or nullptr with a warning when the pair exists outside platform 1.
  TCmapEncodingSubTable* Add(uint16_t aPlatformID, uint16_t aEncodingID);
  // Replaces the entries with aEntries, ordered as Add would order them one by one.
  void AdoptInOrder(std::vector<std::unique_ptr<TCmapEncodingTableEntry>> aEntries);

  // Editing.
  void AddMapping(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aGlyphIndex, int32_t aCharacter);
  // aFormat < 0 picks the pair's usual format.
  TCmapEncodingSubTable* AddNewPlatform(uint16_t aPlatformID, uint16_t aEncodingID, int32_t aFormat);
  void Remove(uint16_t aPlatformID, uint16_t aEncodingID);
  void RemoveEmptyEncodingTables();
  void DeleteGlyphMappings(int32_t aGlyphIndex);
  void InsertGlyphMappings(int32_t aGlyphIndex);
  bool RemoveInvalidMappings(int32_t aNumberOfGlyphs);
  void Swap(int32_t aIndex1, int32_t aIndex2);
  // New (aPlatformID, aDestEncoding) mappings from the Macintosh Roman subtable, replacing
  // (aPlatformID, aSourceEncoding).
  void ChangePlatform(uint16_t aPlatformID, uint16_t aSourceEncoding, uint16_t aDestEncoding);
  void CopyFromMacintoshRomanToSymbol();
  void GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                            int32_t& aLastCharIndexIndex) const;

 private:
  std::vector<std::unique_ptr<TCmapEncodingTableEntry>> fEntries;
};

class TTableCmap : public TBinaryTable {
 public:
  explicit TTableCmap(std::string_view aTableTag = "cmap");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  // Drops the entries whose subtable is empty first.
  bool IsEmpty() const override;
  void Clear() { fMapping.Clear(); }

  // The glyph count pairs are checked against during the next read (0: none).
  void InitializeNumGlyphs(uint16_t aValue) { fInitialNumGlyphs = aValue; }
  TCmapMappingTable& CmapMappingTable() { return fMapping; }
  const TCmapMappingTable& CmapMappingTable() const { return fMapping; }
  int32_t NumberOfEncodingTables() const { return fMapping.Count(); }
  TCmapEncodingTableEntry* GetCmapEncodingTableEntry(int32_t aIndex) const { return fMapping.Entry(aIndex); }
  TCmapEncodingSubTable* GetCmapEncodingSubTable(uint16_t aPlatformID, uint16_t aEncodingID) const;
  TCmapEncodingTableEntry* GetCmapEncodingTableEntryFromPP(uint16_t aPlatformID, uint16_t aEncodingID) const {
    return fMapping.Exists(aPlatformID, aEncodingID);
  }

  // Lookups: -1 when the subtable is missing or the code unmapped.
  int32_t GetGlyphIndexFromUnicodeCharMapping(int32_t aUnicode) const;
  int32_t GetGlyphIndexFromSymbolCharMapping(int32_t aCode) const;
  // The (1, 0) subtable, the value taken as a Macintosh code.
  int32_t GetGlyphIndexFromPlatform1Encoding0(int32_t aCode) const;
  int32_t GetFirstUnicodeCharMappingFromGlyphIndex(int32_t aGlyphIndex) const;
  int32_t GetFirstSymbolCharMappingFromGlyphIndex(int32_t aGlyphIndex) const;
  bool GetGlyphIndexFromCharMapping(uint16_t aPlatformID, uint16_t aEncodingID, int32_t aCharacter,
                                    int32_t& aGlyphIndex) const;
  // A StandardEncoding code through Unicode, then through the Macintosh subtable.
  int32_t GetGlyphIndexFromStandardEncoding(int32_t aCode) const;

  // Editing (forwarded to the mapping table).
  void AddMapping(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aGlyphIndex, int32_t aCharacter) {
    fMapping.AddMapping(aPlatformID, aEncodingID, aGlyphIndex, aCharacter & 0xFFFF);
  }
  TCmapEncodingSubTable* AddNewPlatform(uint16_t aPlatformID, uint16_t aEncodingID) { return fMapping.AddNewPlatform(aPlatformID, aEncodingID, -1); }
  TCmapEncodingSubTable* AddForLastResort() { return fMapping.AddNewPlatform(3, 10, 13); }
  void DeletePlatform(uint16_t aPlatformID, uint16_t aEncodingID) { fMapping.Remove(aPlatformID, aEncodingID); }
  // The pair in every subtable that can hold it (a Macintosh code on platform 1).
  void AddCharacterEx(uint16_t aGlyphIndex, int32_t aCodepoint, bool aIsUnicodeFont);

  // One glyph's mappings through a stream (big-endian; entries from the last to the first).
  void SaveGlyphMappingsToStream(TStream& aStream, int32_t aGlyphIndex) const;
  void LoadGlyphMappingsFromStream(TStream& aStream, int32_t aGlyphIndex);
  void SaveToOtherFontGlyphMappingsToStream(TStream& aStream, int32_t aGlyphIndex) const;
  // Per entry (from the last): the glyph's pairs are deleted as for a removed glyph
  // (DeleteGlyphMappings), then a 16-bit count and that many 16-bit codes are read from
  // aSourceStream and each code the subtable does not map yet is added for the glyph.
  // aDestStream and aKeepSameMappings are not used.
  void LoadNewAndSaveOldGlyphMappingsFromStreamToStream(TStream& aSourceStream, TStream& aDestStream,
                                                        int32_t aGlyphIndex, bool aKeepSameMappings);

  uint16_t TableVersionNumber = 0;

 private:
  TCmapMappingTable fMapping;
  uint16_t fInitialNumGlyphs = 0;
};

// The Windows code page of a platform 3 encoding that stores code-page codes, or 0.
uint32_t CmapEncodingCodePage(uint16_t aPlatformID, uint16_t aEncodingID);

}  // namespace vm::fe
