#include "service/sfntfont/tables/cmap.h"

#include <algorithm>
#include <map>

namespace vm {
namespace {

constexpr TIssueType itWarning = TIssueType::itWarning;
constexpr TIssueType itError = TIssueType::itError;

bool Has(TFontFormatLoadFlags aFlags, TFontFormatLoadFlag aFlag) { return aFlags.Contains(aFlag); }

}  // namespace

// What the subtables of one table share while it loads.
//
// Groups: format 12 and 13 subtables with many groups are checked and summed through per-table
// indexes of the 12-byte groups, one per position modulo 12. A table may hold up to 65535 records
// that all point into one large run of groups, at shifting offsets; reading each subtable group by
// group would then take time proportional to the records times the table. With the indexes every
// further subtable costs O(log n): the prefix sums of (endCharCode - startCharCode + 1), kept
// modulo 2^32 (the sum over an accepted run is at most the code space, so differences are exact),
// take at most four bytes per byte of the table; the invalid groups and the places where a group
// does not follow the one before are kept as sorted lists (empty in a sound table).
//
// Table bytes: with lfCharacterInformation every subtable keeps its bytes; they are views into one
// copy of the table, made on first use.
class TCmapTableContext {
 public:
  explicit TCmapTableContext(const TBigEndianReader& aTable) : fTable(aTable) {}

  // What aCount complete groups from aFirst hold (every group lies inside the table).
  TCmapGroupRun Groups(uint32_t aFirst, uint32_t aCount) {
    const TIndex& index = IndexOf(aFirst % 12);
    const uint32_t j = aFirst / 12;
    TCmapGroupRun run;
    const auto invalid = std::lower_bound(index.Invalid.begin(), index.Invalid.end(), j);
    if (invalid != index.Invalid.end() && *invalid < j + aCount) {
      run.FirstInvalid = *invalid - j;
      return run;
    }
    const auto gap = std::upper_bound(index.Descents.begin(), index.Descents.end(), j);
    run.Ascending = gap == index.Descents.end() || *gap >= j + aCount;
    run.Sum = index.Prefix[j + aCount] - index.Prefix[j];
    return run;
  }

  const std::shared_ptr<const std::string>& TableBytes() {
    if (!fBytes)
      fBytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(fTable.Data()), fTable.Size());
    return fBytes;
  }

 private:
  // Over the groups at cls + 12 i of the whole table.
  struct TIndex {
    std::vector<uint32_t> Prefix;    // Prefix[i]: the sum of the groups before group i
    std::vector<uint32_t> Invalid;   // groups outside the code space or ending before they start
    std::vector<uint32_t> Descents;  // groups that do not begin after the group before ends
  };

  const TIndex& IndexOf(uint32_t aClass) {
    TIndex& index = fIndex[aClass];
    if (!index.Prefix.empty()) return index;
    index.Prefix.push_back(0);
    uint32_t previousEnd = 0;
    for (uint64_t pos = aClass; pos + 12 <= fTable.Size(); pos += 12) {
      uint32_t start = 0, end = 0;
      fTable.U32At(pos, start);
      fTable.U32At(pos + 4, end);
      const uint32_t i = static_cast<uint32_t>(index.Prefix.size() - 1);
      if (!TCmapEncoding::IsValidGroup(start, end)) index.Invalid.push_back(i);
      if (i > 0 && start <= previousEnd) index.Descents.push_back(i);
      previousEnd = end;
      index.Prefix.push_back(index.Prefix.back() + (end - start + 1));
    }
    return index;
  }

  const TBigEndianReader& fTable;
  TIndex fIndex[12];
  std::shared_ptr<const std::string> fBytes;
};

namespace {
// Groups read one by one up to this count; above it through TCmapTableContext.
constexpr uint32_t kDirectGroupLimit = 4096;
}  // namespace

void TCmapEncoding::AddCharCount(int64_t aCount) {
  fCharCount = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{fCharCount} + aCount, 0, kCodeSpace));
}

uint16_t TCmapEncoding::PlatformNumber() const { return fPlatForm.PlatformID(); }

TBigEndianReader TCmapEncoding::Window(const TBigEndianReader& aStream, uint32_t aStart, uint64_t aLength,
                                       TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity,
                                       TCmapTableContext* aContext) {
  if (Has(aFlags, TFontFormatLoadFlag::lfCharacterInformation)) {
    TBigEndianReader window;
    if (!aStream.SubReader(aStart, aLength, window))
      aIntegrity.AddIssue("cmap subtable length is not within the table", itError);
    if (aContext) {
      fTableBytes = aContext->TableBytes();
      fTableData = std::string_view(*fTableBytes).substr(aStart, window.Size());
    } else {
      fTableBytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(window.Data()), window.Size());
      fTableData = *fTableBytes;
    }
    return window;
  }
  return aStream.ClampedSubReader(aStart, aLength);
}

bool TCmapEncoding::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags,
                                   TFontIntegrity& aIntegrity, TCmapTableContext* aContext) {
  const uint32_t start = aStream.Position();
  if (!aStream.ReadU16(fFormat)) aIntegrity.AddIssue("Unable to read cmap subtable header!", itError);
  switch (fFormat) {
    case 0:
    case 2:
    case 4: {
      uint16_t length = 0;
      if (!aStream.U16At(static_cast<uint64_t>(start) + 2, length))
        aIntegrity.AddIssue("Unable to read cmap subtable!", itError);
      TBigEndianReader window = Window(aStream, start, length, aFlags, aIntegrity, aContext);
      if (fFormat == 0) {
        // Six bytes of header and a glyph for each of the 256 codes.
        if (length < 262)
          aIntegrity.AddIssue("cmap subtable format 0 length %d is invalid, expecting 262!", {length}, itError);
        if (window.Size() < 262) aIntegrity.AddIssue("Unable to read cmap subtable!", itError);
        if (Has(aFlags, TFontFormatLoadFlag::lfCharacterCount)) AddCharCount(256);
        return true;
      }
      if (fFormat == 2) {
        ReadFormat2(window, aFlags, aIntegrity);
        return true;
      }
      return ReadFormat4(window, aFlags, aIntegrity);
    }
    case 12:
    case 13:
      return ReadFormat12(aStream, start, aFlags, aIntegrity, aContext);
    default:
      return true;
  }
}

void TCmapEncoding::ReadFormat2(TBigEndianReader& aWindow, TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity) {
  if (!aWindow.Seek(6))
    aIntegrity.AddIssue("Subtable %d %d offset %d out of range", {PlatformNumber(), fEncodingID, 6}, itError);
  uint16_t keys[256];
  for (int i = 0; i < 256; ++i)
    if (!aWindow.ReadU16(keys[i])) aIntegrity.AddIssue("Unable to read SubHeaderKey %d!", {i}, itError);
  const bool count = Has(aFlags, TFontFormatLoadFlag::lfCharacterCount);
  int64_t total = 0;
  bool zeroSeen = false;
  for (int i = 0; i < 256; ++i) {
    const uint16_t k = keys[i];
    if (k == 0) {
      if (zeroSeen) continue;
      zeroSeen = true;
    }
    // A seek past the window leaves the position where it was, and the reads go on from there.
    aWindow.Seek(518u + k);
    uint16_t firstCode = 0, entryCount = 0;
    if (!aWindow.ReadU16(firstCode)) aIntegrity.AddIssue("Unable to read vFirstCode!", itError);
    if (!aWindow.ReadU16(entryCount)) aIntegrity.AddIssue("Unable to read vEntryCount!", itError);
    if (count && entryCount != 0) {
      const uint16_t first = static_cast<uint16_t>(firstCode + 256 * i);
      const uint16_t last = static_cast<uint16_t>(first + entryCount - 1);
      total += static_cast<int32_t>(last) - static_cast<int32_t>(first) + 1;
    }
  }
  if (count) AddCharCount(total);
}

bool TCmapEncoding::ReadFormat4(TBigEndianReader& aWindow, TFontFormatLoadFlags aFlags, TFontIntegrity& aIntegrity) {
  const uint16_t platform = PlatformNumber();
  if (!aWindow.Seek(6))
    aIntegrity.AddIssue("Subtable %d %d offset to SegCountX2 %d out of range", {platform, fEncodingID, 6}, itError);
  uint16_t segCountX2 = 0;
  if (!aWindow.ReadU16(segCountX2)) aIntegrity.AddIssue("Unable to read SegCountX2!", itError);
  const uint32_t segCount = segCountX2 / 2;
  if (segCountX2 % 2 != 0) aIntegrity.AddIssue("SegCountX2 is not even", itWarning);
  if (segCount < 2) aIntegrity.AddIssue("cmap subtable vNumberOfSegments too low %d ???", {segCount}, itWarning);
  uint16_t searchRange = 0, entrySelector = 0, rangeShift = 0;
  if (!aWindow.ReadU16(searchRange)) aIntegrity.AddIssue("Unable to read SearchRange!", itError);
  if (!aWindow.ReadU16(entrySelector)) aIntegrity.AddIssue("Unable to read EntrySelector!", itError);
  if (!aWindow.ReadU16(rangeShift)) aIntegrity.AddIssue("Unable to read RangeShift!", itError);
  const TSearchParameters expected = CalcSearchParameters(segCount, 2);
  if (searchRange != expected.SearchRange)
    aIntegrity.AddIssue("offset cmap subtable searchRange not correct (found %d but should be %d)",
                        {searchRange, expected.SearchRange}, itWarning);
  if (entrySelector != expected.EntrySelector)
    aIntegrity.AddIssue("offset cmap subtable entrySelector not correct (found %d but should be %d)",
                        {entrySelector, expected.EntrySelector}, itWarning);
  if (rangeShift != expected.RangeShift)
    aIntegrity.AddIssue("offset cmap subtable rangeShift not correct (found %d but should be %d)",
                        {rangeShift, expected.RangeShift}, itWarning);

  const bool count = Has(aFlags, TFontFormatLoadFlag::lfCharacterCount);
  int64_t total = 0;  // signed: a segment that ends before it starts takes away
  bool descending = false;
  uint16_t previousEnd = 0;
  for (uint32_t i = 0; i < segCount; ++i) {
    // Every position is checked against the window before its read, so the loop ends at the
    // window's end whatever segCountX2 claims.
    uint16_t endCode = 0, startCode = 0;
    if (!aWindow.Seek(14 + 2 * i))
      aIntegrity.AddIssue("Subtable %d %d offset to SegCountX2 %d out of range", {platform, fEncodingID, 6}, itError);
    if (!aWindow.ReadU16(endCode)) aIntegrity.AddIssue("Unable to read EndCount!", itError);
    if (!aWindow.Seek(16 + 2 * segCount + 2 * i))
      aIntegrity.AddIssue("Subtable %d %d offset to SegCountX2 %d out of range", {platform, fEncodingID, 6}, itError);
    if (!aWindow.ReadU16(startCode)) aIntegrity.AddIssue("Unable to read StartCount!", itError);
    if (count && i + 1 < segCount) total += static_cast<int32_t>(endCode) - static_cast<int32_t>(startCode) + 1;
    if (i > 0 && endCode < previousEnd) descending = true;
    previousEnd = endCode;
  }
  if (descending) {
    aIntegrity.AddIssue("The endCode array is not in ascending order PlatID = %d, EncID = %d, Fmt = %d",
                        {platform, fEncodingID, 4}, itWarning);
    return false;
  }
  if (count) AddCharCount(total);
  return true;
}

bool TCmapEncoding::ReadFormat12(TBigEndianReader& aStream, uint32_t aStart, TFontFormatLoadFlags aFlags,
                                 TFontIntegrity& aIntegrity, TCmapTableContext* aContext) {
  const uint16_t platform = PlatformNumber();
  uint16_t reserved = 0;
  if (!aStream.ReadU16(reserved)) aIntegrity.AddIssue("Unable to read cmap subtable!", itError);
  if (reserved != 0) aIntegrity.AddIssue("cmap subtable reserved field is set!", itWarning);
  uint32_t length = 0, numGroups = 0;
  if (!aStream.ReadU32(length)) aIntegrity.AddIssue("Unable to read cmap subtable!", itError);
  if (!aStream.Skip(4)) aIntegrity.AddIssue("Subtable %d %d offset out of range", {platform, fEncodingID}, itError);
  if (!aStream.ReadU32(numGroups)) aIntegrity.AddIssue("Unable to read vNumGroups!", itError);
  const uint64_t expected = static_cast<uint64_t>(numGroups) * 12 + 16;
  if (length != expected)
    aIntegrity.AddIssue("cmap subtable length %d is invalid, expecting %d!", {length, expected}, itWarning);

  TBigEndianReader window = Window(aStream, aStart, expected, aFlags, aIntegrity, aContext);
  if (!window.Seek(12))
    aIntegrity.AddIssue("Subtable %d %d 12 offset %d out of range", {platform, fEncodingID, 12}, itError);
  if (!window.ReadU32(numGroups)) aIntegrity.AddIssue("Unable to read vNumGroups!", itError);

  // The groups the window holds completely: each must lie in the code space and begin after the
  // one before ends, so that the count is that of distinct characters. Reading stops with an
  // error at the first group the window does not hold.
  const uint32_t complete = static_cast<uint32_t>(std::min<uint64_t>(numGroups, window.Remaining() / 12));
  TCmapGroupRun run;
  if (complete > kDirectGroupLimit && aContext) {
    run = aContext->Groups(aStart + 16, complete);
  } else {
    uint32_t previousEnd = 0;
    for (uint32_t g = 0; g < complete; ++g) {
      uint32_t startCode = 0, endCode = 0;
      window.U32At(16 + 12ull * g, startCode);
      window.U32At(20 + 12ull * g, endCode);
      if (!IsValidGroup(startCode, endCode)) {
        run.FirstInvalid = g;
        break;
      }
      if (g > 0 && startCode <= previousEnd) run.Ascending = false;
      previousEnd = endCode;
      run.Sum += endCode - startCode + 1;
    }
  }
  if (run.FirstInvalid >= 0) {
    const uint64_t at = 16 + 12ull * static_cast<uint32_t>(run.FirstInvalid);
    uint32_t startCode = 0, endCode = 0;
    window.U32At(at, startCode);
    window.U32At(at + 4, endCode);
    aIntegrity.AddIssue("Invalid cmap subtable group %d (%x..%x) PlatID = %d, EncID = %d, Fmt = %d",
                        {run.FirstInvalid, startCode, endCode, platform, fEncodingID, fFormat}, itError);
  }
  if (complete < numGroups) {
    window.Seek(16 + 12ull * complete);
    uint32_t value = 0;
    if (!window.ReadU32(value)) aIntegrity.AddIssue("Unable to read vStartCharCode!", itError);
    if (!window.ReadU32(value)) aIntegrity.AddIssue("Unable to read vEndCharCode!", itError);
    aIntegrity.AddIssue("Subtable %d %d offset out of range", {platform, fEncodingID}, itError);
  }
  if (!run.Ascending) {
    // As for format 4: the subtable cannot be searched, and goes.
    aIntegrity.AddIssue("The group array is not in ascending order PlatID = %d, EncID = %d, Fmt = %d",
                        {platform, fEncodingID, fFormat}, itWarning);
    return false;
  }
  if (Has(aFlags, TFontFormatLoadFlag::lfCharacterCount)) AddCharCount(run.Sum);
  return true;
}

int TCmapPlatform::Add(uint16_t aEncodingID) {
  fItems.push_back(std::make_unique<TCmapEncoding>(*this, aEncodingID));
  return Count() - 1;
}

int TCmapPlatform::IndexOf(uint16_t aEncodingID) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->EncodingID() == aEncodingID) return k;
  return -1;
}

int TCmapPlatforms::Add(TPlatformID aPlatform) {
  fItems.push_back(std::make_unique<TCmapPlatform>(aPlatform));
  return Count() - 1;
}

int TCmapPlatforms::IndexOf(TPlatformID aPlatform) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->PlatformID() == aPlatform) return k;
  return -1;
}

TCmapEncoding* TSFNTCmapTable::GetSubTable(uint16_t aPlatformId, uint16_t aEncodingId) const {
  const int p = fPlatforms.IndexOf(static_cast<TPlatformID>(aPlatformId));
  if (p < 0) return nullptr;
  const int e = fPlatforms[p].IndexOf(aEncodingId);
  return e < 0 ? nullptr : &fPlatforms[p][e];
}

bool TSFNTCmapTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  TFontIntegrity& integrity = Integrity();
  uint16_t version = 0, numTables = 0;
  if (!aStream.Has(4)) integrity.AddIssue("Unable to read cmaptable header!", itError);
  aStream.ReadU16(version);
  aStream.ReadU16(numTables);
  if (version != 0) integrity.AddIssue("Unknown cmap table version %d!", {version}, itError);
  if (!aStream.Has(static_cast<uint64_t>(numTables) * 8))
    integrity.AddIssue("Unable to read cmap table records!", itError);
  struct Record {
    uint16_t platformID, encodingID;
    uint32_t offset;
  };
  std::vector<Record> records(numTables);
  for (Record& r : records) {
    aStream.ReadU16(r.platformID);
    aStream.ReadU16(r.encodingID);
    aStream.ReadU32(r.offset);
  }

  TCmapTableContext context(aStream);

  // The lists keep the records' order; this index spares a linear search per record, which 65535
  // records of distinct encodings would turn into billions of comparisons.
  std::map<std::pair<uint16_t, uint16_t>, TCmapEncoding*> encodings;
  bool symbol = false, unicode = false;
  for (const Record& r : records) {
    if (r.platformID == piWindows && r.encodingID == 0) symbol = true;
    if (r.platformID == piWindows && r.encodingID == 1) unicode = true;
    const auto platformId = static_cast<TPlatformID>(r.platformID);
    TCmapEncoding*& encoding = encodings[{r.platformID, r.encodingID}];
    if (!encoding) {
      int p = fPlatforms.IndexOf(platformId);
      if (p < 0) p = fPlatforms.Add(platformId);
      TCmapPlatform& platform = fPlatforms[p];
      encoding = &platform[platform.Add(r.encodingID)];
    } else {
      integrity.AddIssue("Duplicate cmap subtable %d %d!", {r.platformID, r.encodingID}, itWarning);
    }
    if (!aStream.Seek(r.offset))
      integrity.AddIssue("Subtable %d %d offset %d out of range", {r.platformID, r.encodingID, r.offset}, itError);
    if (!encoding->LoadFromStream(aStream, aFlags, integrity, &context)) {
      TCmapPlatform& platform = encoding->Platform();
      for (int e = platform.Count() - 1; e >= 0; --e)
        if (&platform[e] == encoding) {
          platform.Delete(e);
          break;
        }
      encoding = nullptr;
    }
  }
  if (symbol && unicode) integrity.AddIssue("Cmap table contains both Microsoft Symbol and Unicode subtables", itWarning);
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_cmap, vm::TSFNTCmapTable)
