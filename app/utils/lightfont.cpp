/*
 * Splits an sfnt font into its tables, replaces the naming table and writes the file anew.
 * RenameData does this in one pass over bytes in memory, using views of the old tables;
 * LoadFromStream, SetFontName and SaveToStream do it in steps, with the tables held by the object
 * in between. Both ways share ReadDirectory, which checks the directory's bounds,
 * RenamedNameTable, which builds the new names, and WriteFile, which works out the header, offsets
 * and checksums itself instead of taking them from the source. Damaged input raises an exception.
 */
#include "app/utils/lightfont.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/utils/readerwriter.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/tables/tablename.h"

namespace vm::app {

namespace {

// The sfnt checksum of aLength bytes at aData, a multiple of four: their big-endian 32-bit words
// summed with 32-bit wrap. The bytes are summed by their place in the word (the sum is the four
// place sums shifted into place), eight bytes at a time in 16-bit lanes, which never overflow
// within a run of 256 steps.
uint32_t SfntChecksum(const uint8_t* aData, size_t aLength) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  uint64_t places[4] = {0, 0, 0, 0};  // the sums of the bytes at places 0 (highest) to 3
  size_t i = 0;
  while (i + 8 <= aLength) {
    uint64_t even = 0, odd = 0;  // 16-bit lanes: the bytes at even and odd offsets
    // A run ends after 256 steps, when a lane holds at most 256 * 255 = 65280 and still fits 16
    // bits. The mask leaves out a last half group of four bytes, which the loop at the end adds.
    for (const size_t end = std::min(aLength & ~size_t{7}, i + 8 * 256); i < end; i += 8) {
      uint64_t word;
      std::memcpy(&word, aData + i, 8);
      // The lanes count offsets from the lowest byte, so a big-endian machine has to swap the word
      // first.
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      even += word & kLanes;
      odd += (word >> 8) & kLanes;
    }
    // Lane k of even holds offset 2k, of odd offset 2k + 1; offset o is place o % 4.
    for (int lane = 0; lane < 4; ++lane) {
      places[(2 * lane) % 4] += (even >> (16 * lane)) & 0xFFFF;
      places[(2 * lane + 1) % 4] += (odd >> (16 * lane)) & 0xFFFF;
    }
  }
  // Cutting the 64-bit sum to 32 bits gives the same result as wrapping after each word, since
  // only multiples of 2^32 are lost.
  uint32_t sum = static_cast<uint32_t>((places[0] << 24) + (places[1] << 16) + (places[2] << 8) + places[3]);
  for (; i + 4 <= aLength; i += 4) {
    sum += static_cast<uint32_t>(aData[i]) << 24 | static_cast<uint32_t>(aData[i + 1]) << 16 |
           static_cast<uint32_t>(aData[i + 2]) << 8 | aData[i + 3];
  }
  return sum;
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr size_t Padded(size_t aLength) { return (aLength + 3) & ~size_t{3}; }

// Compares four bytes without looking for a terminator, so short names need their blank, as in
// "CFF ".
bool TagIs(const char* aTag, const char* aName) { return std::memcmp(aTag, aName, 4) == 0; }

// The last entry tagged aTag, or null.
const TTrueTypeTableEntry* FindEntry(const std::vector<TTrueTypeTableEntry>& aEntries, const char* aTag) {
  for (auto it = aEntries.rbegin(); it != aEntries.rend(); ++it) {
    if (TagIs(it->Tag, aTag)) return &*it;
  }
  return nullptr;
}

// Copies a table into the file a block at a time and sums each block while it is still in the
// cache; a head table's checkSumAdjustment (bytes 8 to 11) is summed as zero and left zero.
uint32_t CopyAndSum(uint8_t* aTo, std::span<const uint8_t> aFrom, bool aHead) {
  constexpr size_t kBlock = 64 * 1024;
  const size_t padded = Padded(aFrom.size());
  std::memset(aTo + aFrom.size(), 0, padded - aFrom.size());
  uint32_t sum = 0;
  for (size_t done = 0; done < padded; done += kBlock) {
    // Both kBlock and padded are multiples of four, so each block meets SfntChecksum's condition
    // and the block sums add up to the table's sum.
    const size_t block = std::min(kBlock, padded - done);
    if (done < aFrom.size()) std::memcpy(aTo + done, aFrom.data() + done, std::min(block, aFrom.size() - done));
    // Must come after the copy and before the sum. It touches bytes 8 to 11, which is why
    // WriteFile refuses a head table shorter than 12 bytes.
    if (aHead && done == 0) std::memset(aTo + 8, 0, 4);
    sum += SfntChecksum(aTo + done, block);
  }
  return sum;
}

}  // namespace

// ---- Table list ----

TTrueTypeTableInfo& TTrueTypeTableInfoList::Add() {
  // The items are held by pointer, so a returned reference stays valid while the list grows or is
  // sorted; fTableName depends on that. The ids rise in the order of adding, which lets
  // SortByIndex restore that order after SortByOffset.
  fItems.push_back(std::make_unique<TTrueTypeTableInfo>());
  fItems.back()->fId = ++fLastId;
  return *fItems.back();
}

void TTrueTypeTableInfoList::SortByIndex() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) { return a->fId < b->fId; });
}

void TTrueTypeTableInfoList::SortByOffset() {
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const auto& a, const auto& b) { return a->Entry.Offset < b->Entry.Offset; });
}

TTrueTypeTableInfo* TTrueTypeTableInfoList::Find(const std::string& aTag) const {
  const std::string tag = aTag.substr(0, 4);
  // Searches from the back, so among tables with the same tag the last in the current order is
  // found.
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) {
    if ((*it)->GetTag() == tag) return it->get();
  }
  return nullptr;
}

bool TTrueTypeTableInfoList::TruncTable(const std::string& aTag) {
  TTrueTypeTableInfo* table = Find(aTag);
  if (table == nullptr) return false;
  table->fStream.Clear();
  table->fStream.Data().assign(2, '\0');
  // SaveToStream writes the smaller of this length and the stream's size, so both are set. The
  // entry's checksum and offset may stay stale, because WriteFile computes its own.
  table->Entry.Length = 2;
  return true;
}

// ---- The font ----

std::vector<TTrueTypeTableEntry> TSimpleTrueTypeFont::ReadDirectory(std::span<const uint8_t> aData,
                                                                    TTrueTypeFontHeader& aHeader) {
  if (aData.size() < 12) RaiseErrorOf<TSimpleTrueTypeFont>("Not a valid TrueTypeFont");
  const fe::TBigEndianReader r(aData);
  aHeader.SFNTVersion = r.UInt32At(0);
  aHeader.numTables = r.UInt16At(4);
  aHeader.searchRange = r.UInt16At(6);
  aHeader.entrySelector = r.UInt16At(8);
  aHeader.rangeShift = r.UInt16At(10);
  if (!r.Has(12, 16 * size_t{aHeader.numTables})) RaiseErrorOf<TSimpleTrueTypeFont>("Stream index out of bounds");
  std::vector<TTrueTypeTableEntry> entries(aHeader.numTables);
  for (size_t i = 0; i < entries.size(); ++i) {
    TTrueTypeTableEntry& e = entries[i];
    const size_t at = 12 + 16 * i;
    std::memcpy(e.Tag, aData.data() + at, 4);
    e.CheckSum = r.UInt32At(at + 4);
    e.Offset = r.UInt32At(at + 8);
    e.Length = r.UInt32At(at + 12);
    // Callers cut tables out of the data by these offsets and lengths without a check of their
    // own, so each entry has to pass here first.
    if (!r.Has(e.Offset, e.Length)) RaiseErrorOf<TSimpleTrueTypeFont>("Stream index out of bounds");
  }
  return entries;
}

// Builds a new naming table instead of editing the old one: only the platform and encoding pairs
// are carried over, and all old strings are dropped.
std::string TSimpleTrueTypeFont::RenamedNameTable(std::span<const uint8_t> aOld, const std::string& aName) {
  const fe::TBigEndianReader r(aOld);
  if (!r.Has(0, 6)) RaiseErrorOf<TSimpleTrueTypeFont>("SetFontName: The naming table is damaged");
  const uint16_t count = r.UInt16At(2);
  if (!r.Has(6, 12 * static_cast<size_t>(count))) RaiseErrorOf<TSimpleTrueTypeFont>("SetFontName: The naming table is damaged");
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (uint16_t i = 0; i < count; ++i) {
    // The records follow the 6-byte header and take 12 bytes each, with platform and encoding as
    // their first two fields. Each pair is kept once, however many names used it.
    const std::pair<uint16_t, uint16_t> pair{r.UInt16At(6 + 12 * i), r.UInt16At(6 + 12 * i + 2)};
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  const std::u16string name = Utf8ToUtf16(aName);
  fe::TTableName table;
  for (const auto& [platform, encoding] : pairs) {
    // Platform 3 is Windows, where 0x0409 means US English; the other platforms get language 0.
    const uint16_t language = platform == 3 ? 0x0409 : 0;
    table.SetNameString(platform, encoding, language, 1, name);
    table.SetNameString(platform, encoding, language, 2, u"Regular");
    table.SetNameString(platform, encoding, language, 4, name);
    table.SetNameString(platform, encoding, language, 3, u"UNIQUE" + name);
    table.SetNameString(platform, encoding, language, 5, u"V1");
    table.SetNameString(platform, encoding, language, 6, name);
  }
  std::vector<uint8_t> written;
  try {
    written = table.SaveToBytes();
  } catch (const Exception& e) {
    RaiseErrorOf<TSimpleTrueTypeFont>(std::string("SetFontName: ") + e.what());
  }
  std::string bytes(written.begin(), written.end());
  // The padding becomes part of the table's length, which gives SetFontName a multiple of four to
  // sum.
  bytes.resize(Padded(bytes.size()), '\0');
  return bytes;
}

// Writes the tables in the order given. aAllocate is called once, with the final size, and its
// memory must stay valid until the return; it need not be cleared, since every byte is written.
void TSimpleTrueTypeFont::WriteFile(std::span<const TSfntTableBytes> aTables, const TSfntAllocator& aAllocate) {
  const uint16_t count = static_cast<uint16_t>(aTables.size());
  uint16_t power = 0, log2 = 0;
  if (count > 0) {
    power = 1;
    // Finds the largest power of two not above count. Ten tables give power 8 and log2 3, hence a
    // search range of 128, an entry selector of 3 and a range shift of 160 - 128 = 32.
    while (power * 2 <= count) {
      power *= 2;
      ++log2;
    }
  }
  const size_t directory = 12 + 16 * static_cast<size_t>(count);
  size_t size = directory;
  bool cff = false;
  for (const TSfntTableBytes& table : aTables) {
    // Checked before the allocation, so a font refused here has not asked for any memory.
    if (TagIs(table.Tag, "head") && table.Bytes.size() < 12)
      RaiseErrorOf<TSimpleTrueTypeFont>("SaveToStream: The head table is too short");
    cff = cff || TagIs(table.Tag, "CFF ");
    size += Padded(table.Bytes.size());
  }
  uint8_t* const out = aAllocate(size);
  // The signature follows the tables present: "OTTO" when there is a CFF table, otherwise version
  // 1.0.
  fe::EncodeBigEndian(cff ? 0x4F54544Fu : 0x00010000u, out, 4);
  fe::EncodeBigEndian(count, out + 4, 2);
  fe::EncodeBigEndian(static_cast<uint16_t>(power * 16), out + 6, 2);
  fe::EncodeBigEndian(log2, out + 8, 2);
  fe::EncodeBigEndian(static_cast<uint16_t>(count * 16 - power * 16), out + 10, 2);
  uint32_t tableSums = 0;
  size_t offset = directory;
  size_t headAdjustment = 0;  // 0: no head table
  for (size_t i = 0; i < aTables.size(); ++i) {
    const TSfntTableBytes& table = aTables[i];
    const bool head = TagIs(table.Tag, "head");
    const uint32_t sum = CopyAndSum(out + offset, table.Bytes, head);
    if (head) headAdjustment = offset + 8;
    uint8_t* entry = out + 12 + 16 * i;
    std::memcpy(entry, table.Tag, 4);
    fe::EncodeBigEndian(sum, entry + 4, 4);
    fe::EncodeBigEndian(offset, entry + 8, 4);
    // The directory records the unpadded length, while offset moves on by the padded one.
    fe::EncodeBigEndian(table.Bytes.size(), entry + 12, 4);
    tableSums += sum;
    offset += Padded(table.Bytes.size());
  }
  // The tables lie on word boundaries, so the whole file sums to the header's and directory's
  // words plus the tables' sums.
  if (headAdjustment != 0)
    fe::EncodeBigEndian(0xB1B0AFBAu - (SfntChecksum(out, directory) + tableSums), out + headAdjustment, 4);
}

bool TSimpleTrueTypeFont::RenameData(std::span<const uint8_t> aData, const std::string& aName,
                                     const TSfntAllocator& aAllocate) {
  TTrueTypeFontHeader header;
  const std::vector<TTrueTypeTableEntry> entries = ReadDirectory(aData, header);
  const TTrueTypeTableEntry* name = FindEntry(entries, "name");
  // Gives false before aAllocate is called, so the caller has no output to discard.
  if (name == nullptr || FindEntry(entries, "STAT") != nullptr) return false;
  const std::string newName = RenamedNameTable(aData.subspan(name->Offset, name->Length), aName);
  std::vector<TSfntTableBytes> tables;
  tables.reserve(entries.size());
  for (const TTrueTypeTableEntry& e : entries) {
    // Comparing addresses replaces just the entry that FindEntry chose, even if another has the
    // same tag; e must therefore remain a reference. The spans own nothing, so aData and newName
    // have to outlive WriteFile.
    tables.push_back({e.Tag, &e == name ? std::span(reinterpret_cast<const uint8_t*>(newName.data()), newName.size())
                                        : aData.subspan(e.Offset, e.Length)});
  }
  WriteFile(tables, aAllocate);
  return true;
}

bool TSimpleTrueTypeFont::LoadFromStream(TStream& aStream) {
  const int64_t size = aStream.Size();
  if (size < 12) RaiseError("Not a valid TrueTypeFont");
  std::string bytes(static_cast<size_t>(size), '\0');
  // The whole stream is read from its start, wherever its position was.
  aStream.Seek(0, TSeekOrigin::soBeginning);
  if (aStream.Read(bytes.data(), size) != size) RaiseError("Stream index out of bounds");
  const std::span data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  fSize = static_cast<uint32_t>(size);
  for (const TTrueTypeTableEntry& entry : ReadDirectory(data, fHeader)) {
    TTrueTypeTableInfo& table = fTables.Add();
    table.Entry = entry;
    table.fStream.Data().assign(bytes, entry.Offset, entry.Length);
    // With several naming tables the last one counts, as in FindEntry.
    if (table.GetTag() == "name") fTableName = &table;
  }
  return true;
}

void TSimpleTrueTypeFont::LoadFromFile(const std::string& aFileName) {
  TMemoryStream data;
  data.LoadFromFile(aFileName);
  LoadFromStream(data);
}

// The same condition as in RenameData. SetFontName itself checks only for the naming table, so a
// caller has to ask here to leave fonts with a STAT table alone.
bool TSimpleTrueTypeFont::CanChangeFontName() const {
  return fTables.Find("STAT") == nullptr && fTableName != nullptr;
}

void TSimpleTrueTypeFont::SetFontName(const std::string& aName) {
  if (fTableName == nullptr) RaiseError("SetFontName: The font has no naming table");
  const std::string& old = fTableName->fStream.Data();
  std::string bytes = RenamedNameTable(std::span(reinterpret_cast<const uint8_t*>(old.data()), old.size()), aName);
  fTableName->Entry.Length = static_cast<uint32_t>(bytes.size());
  fTableName->Entry.CheckSum = SfntChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Comes last, because old refers to the stream's data and the move empties bytes, which the
  // length and checksum are taken from.
  fTableName->fStream = TMemoryStream(std::move(bytes));
}

void TSimpleTrueTypeFont::SaveToStream(TStream& aStream) const {
  std::vector<TSfntTableBytes> tables;
  for (size_t i = 0; i < fTables.Count(); ++i) {
    // The list's current order becomes the order in the file, so a sort beforehand changes the
    // layout.
    const TTrueTypeTableInfo& table = fTables.Item(i);
    const std::string& data = table.fStream.Data();
    tables.push_back({table.Entry.Tag, std::span(reinterpret_cast<const uint8_t*>(data.data()),
                                                 std::min<size_t>(table.Entry.Length, data.size()))});
  }
  std::string out;
  WriteFile(tables, [&](size_t aSize) {
    out.resize(aSize);
    return reinterpret_cast<uint8_t*>(out.data());
  });
  aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

void TSimpleTrueTypeFont::SaveToFile(const std::string& aFileName) const {
  // The font is built in memory first, so an exception while building it leaves an existing file
  // untouched.
  TMemoryStream out;
  SaveToStream(out);
  out.SaveToFile(aFileName);
}

}  // namespace vm::app
