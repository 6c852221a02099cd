/*
 * Reads the header and all records in sequence, then files one string per record in the platform,
 * encoding and language tree, creating each level when a record first needs it. Findings about
 * single records are warnings, and such records are filed all the same.
 */
#include "service/sfntfont/tables/name.h"

#include <map>
#include <tuple>
#include <vector>

namespace vm {

bool TSFNTNameTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  TFontIntegrity& integrity = Integrity();
  if (!aStream.Has(6)) integrity.AddIssue("Unable to read nametable header!", TIssueType::itError);
  uint16_t format = 0, count = 0, stringOffset = 0;
  aStream.ReadU16(format);
  aStream.ReadU16(count);
  aStream.ReadU16(stringOffset);
  if (format != 0 && format != 1) integrity.AddIssue("Unknown name table format %d!", {format}, TIssueType::itWarning);
  fStringOffset = stringOffset;
  if (!aStream.Has(static_cast<uint64_t>(count) * 12))
    integrity.AddIssue("Unable to read name table records!", TIssueType::itError);
  struct Record {
    uint16_t platformID, encodingID, languageID, nameID, length, offset;
  };
  // The records are read in full first; the string bytes are then fetched by absolute position,
  // without moving the stream.
  std::vector<Record> records(count);
  for (Record& r : records) {
    aStream.ReadU16(r.platformID);
    aStream.ReadU16(r.encodingID);
    aStream.ReadU16(r.languageID);
    aStream.ReadU16(r.nameID);
    aStream.ReadU16(r.length);
    aStream.ReadU16(r.offset);
  }

  // The tree keeps the records' order; this index only spares a linear search per record, which
  // a table of 65535 distinct languages would turn into billions of comparisons.
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, TLanguage*> languages;
  const uint32_t tableLength = aStream.Size();
  bool symbol = false, unicode = false;
  for (const Record& r : records) {
    if (r.platformID == piWindows && r.encodingID == 0) symbol = true;
    if (r.platformID == piWindows && r.encodingID == 1) unicode = true;
    const auto platformId = static_cast<TPlatformID>(r.platformID);
    // A reference to the index's own slot: null for a new combination, and the assignment below
    // fills it for later records.
    TLanguage*& language = languages[{r.platformID, r.encodingID, r.languageID}];
    if (!language) {
      // A new language may still belong to a known platform or encoding, so each level is looked
      // up before it is added.
      int p = fPlatforms.IndexOf(platformId);
      if (p < 0) p = fPlatforms.Add(platformId);
      TPlatform& platform = fPlatforms[p];
      int e = platform.IndexOf(r.encodingID);
      if (e < 0) e = platform.Add(r.encodingID);
      TEncoding& encoding = platform[e];
      int l = encoding.IndexOf(r.languageID);
      if (l < 0) l = encoding.Add(r.languageID);
      // The pointer stays good while the tree grows, because each level holds its items through
      // unique_ptr and only the owning pointers move.
      language = &encoding[l];
    }
    auto string = std::make_unique<TNameIdString>(platformId, r.encodingID, r.languageID);
    string->SetNameId(r.nameID);
    const uint64_t start = static_cast<uint64_t>(fStringOffset) + r.offset;
    // Ending exactly at the table's end is allowed: with a table of 100 bytes, storage at 30 and
    // offset 60, a length of 10 fits and 11 does not.
    if (start > tableLength || start + r.length > tableLength) {
      integrity.AddIssue("Name table (length %d, StringOffset %d) out of bounds! %d %d %d %d %d %d",
                         {tableLength, fStringOffset, r.platformID, r.encodingID, r.languageID, r.nameID, r.offset,
                          r.length},
                         TIssueType::itWarning);
    } else {
      string->SetRawString(aStream.Data() + start, r.length);
    }
    // A string out of bounds is added too, with empty raw bytes, so its name id is still found and
    // its text is empty.
    language->Add(std::move(string));
    if (r.platformID > 4)
      integrity.AddIssue("Unknown platform \"%d\" in name table!", {r.platformID}, TIssueType::itWarning);
  }
  if (symbol && unicode)
    integrity.AddIssue("Name table contains both Microsoft Symbol and Unicode subtables", TIssueType::itWarning);
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_name, vm::TSFNTNameTable)
