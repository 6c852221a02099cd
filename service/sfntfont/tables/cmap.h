#pragma once
// The character-map table ("cmap"). The service maps no characters to glyphs: it validates the
// table, groups its subtables by platform and encoding, counts the characters each subtable covers
// (with lfCharacterCount) and keeps each subtable's raw bytes (with lfCharacterInformation) for the
// clients that draw character maps.
//
// Subtables of formats 0, 2, 4, 12 and 13 are read; any other format is kept as present, with no
// count and no bytes. Platforms and encodings keep the order of their first encoding record.
//
// Counts are of characters: a subtable covers at most the code space (U+0000 .. U+10FFFF), and so
// does a subtable read more than once. Format 12 and 13 groups must lie in the code space (an
// error otherwise) and follow each other in ascending order, or the subtable is rejected with a
// warning, as a format 4 subtable whose end codes go down.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/sfntfont/tables.h"

namespace vm {

// Platform numbers of the cmap and name tables; other numbers are kept unchanged.
enum TPlatformID : uint16_t {
  piUnicode = 0,
  piMacintosh = 1,
  piISO = 2,
  piWindows = 3,
  piCustom = 4,
};

class TCmapPlatform;
class TCmapTableContext;

// What a run of format 12 or 13 groups holds.
struct TCmapGroupRun {
  int64_t FirstInvalid = -1;  // the first group outside the code space or ending before it starts
  bool Ascending = true;      // every group begins after the one before ends
  uint64_t Sum = 0;           // the characters of the groups (when none is invalid)
};

// One subtable.
class TCmapEncoding {
 public:
  TCmapEncoding(TCmapPlatform& aPlatform, uint16_t aEncodingID) : fEncodingID(aEncodingID), fPlatForm(aPlatform) {}
  TCmapEncoding(const TCmapEncoding&) = delete;
  TCmapEncoding& operator=(const TCmapEncoding&) = delete;

  // Reads the subtable that starts at aStream's position (aStream spans the whole cmap table).
  // False rejects the subtable; error findings raise. aContext, when given, is what the table's
  // subtables share while loading (see cmap.cpp): one copy of the table's bytes and a cache of
  // group sums.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity,
                      TCmapTableContext* aContext = nullptr);

  uint16_t EncodingID() const { return fEncodingID; }
  TCmapPlatform& Platform() const { return fPlatForm; }
  uint16_t Format() const { return fFormat; }
  bool AcceptedByWindows() const { return fAcceptedByWindows; }
  // The subtable's bytes (lfCharacterInformation, formats 0, 2, 4, 12, 13 only). They are a view
  // into one copy of the whole table shared by its subtables, so records that point many times
  // into one large table cost no more memory than the table.
  std::string_view TableData() const { return fTableData; }
  // Characters covered (lfCharacterCount only); several readings of one subtable add up, never
  // beyond the code space.
  uint32_t CharCount() const { return fCharCount; }

  // The code points U+0000 .. U+10FFFF.
  static constexpr uint32_t kCodeSpace = 0x110000;
  // A format 12 or 13 group lies in the code space and does not end before it starts.
  static bool IsValidGroup(uint32_t aStart, uint32_t aEnd) { return aStart <= aEnd && aEnd < kCodeSpace; }

 private:
  uint16_t PlatformNumber() const;
  // The subtable's window: aLength bytes from the subtable's start, never past the table.
  TBigEndianReader Window(const TBigEndianReader& aStream, uint32_t aStart, uint64_t aLength,
                          TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity, TCmapTableContext* aContext);
  void ReadFormat2(TBigEndianReader& aWindow, TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity);
  bool ReadFormat4(TBigEndianReader& aWindow, TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity);
  // False rejects a subtable whose groups are not in ascending order (a warning); a group outside
  // the code space or ending before it starts is an error.
  bool ReadFormat12(TBigEndianReader& aStream, uint32_t aStart, TFontFormatLoadFlags aFlags,
                    TFontIntegrity& aIntegrity, TCmapTableContext* aContext);
  // Adds aCount (which may be negative) to the count, kept within 0 .. kCodeSpace.
  void AddCharCount(int64_t aCount);

  uint16_t fEncodingID;
  TCmapPlatform& fPlatForm;
  uint16_t fFormat = 0;
  bool fAcceptedByWindows = true;
  std::shared_ptr<const std::string> fTableBytes;  // keeps fTableData's bytes alive
  std::string_view fTableData;
  uint32_t fCharCount = 0;
};

// The subtables of one platform, owned, in order of appearance.
class TCmapPlatform {
 public:
  explicit TCmapPlatform(TPlatformID aPlatformID) : fPlatformID(aPlatformID) {}
  TCmapPlatform(const TCmapPlatform&) = delete;
  TCmapPlatform& operator=(const TCmapPlatform&) = delete;

  TPlatformID PlatformID() const { return fPlatformID; }
  // Creates an encoding and returns its index.
  int Add(uint16_t aEncodingID);
  // The index of the first encoding with that id, or -1.
  int IndexOf(uint16_t aEncodingID) const;
  // Removes (and frees) the encoding at aIndex.
  void Delete(int aIndex) { fItems.erase(fItems.begin() + aIndex); }

  int Count() const { return static_cast<int>(fItems.size()); }
  TCmapEncoding& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  TPlatformID fPlatformID;
  std::vector<std::unique_ptr<TCmapEncoding>> fItems;
};

// The platforms of one table, owned, in order of appearance.
class TCmapPlatforms {
 public:
  int Add(TPlatformID aPlatform);
  int IndexOf(TPlatformID aPlatform) const;
  int Count() const { return static_cast<int>(fItems.size()); }
  TCmapPlatform& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  std::vector<std::unique_ptr<TCmapPlatform>> fItems;
};

class TSFNTCmapTable : public TSFNTTable {
  VM_CLASS(TSFNTCmapTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("cmap");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  const TCmapPlatforms& Platforms() const { return fPlatforms; }
  // The subtable of that platform and encoding, or null.
  TCmapEncoding* GetSubTable(uint16_t aPlatformId, uint16_t aEncodingId) const;
  // Kept for the table's raw bytes; this reader leaves it empty.
  const std::string& RawData() const { return fRawData; }

 private:
  TCmapPlatforms fPlatforms;
  std::string fRawData;
};

}  // namespace vm
