#include "app/utils/lightfont.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/streams/streamguard.h"
#include "common/utils/readerwriter.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tables/tablename.h"

namespace vm::app {

using fe::ReadUInt16BE;
using fe::ReadUInt32BE;
using fe::WriteUInt16BE;
using fe::WriteUInt32BE;

namespace {

// The sfnt checksum: the big-endian 32-bit words of the aLength / 4 words at aAt of aData, summed
// with 32-bit wrap, read straight from memory; words past the end of aData count as zero.
uint32_t SfntChecksum(const std::string& aData, size_t aAt, size_t aLength) {
  if (aAt >= aData.size()) return 0;
  const size_t bytes = std::min(aLength & ~size_t{3}, aData.size() - aAt);
  const auto* p = reinterpret_cast<const unsigned char*>(aData.data() + aAt);
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    uint32_t word;
    std::memcpy(&word, p + i, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    sum += word;
  }
  // A last word cut short by the end of the data, padded with zeros.
  for (int shift = 24; i < bytes; ++i, shift -= 8) sum += static_cast<uint32_t>(p[i]) << shift;
  return sum;
}

}  // namespace

// ---- Table list ----

TTrueTypeTableInfo& TTrueTypeTableInfoList::Add() {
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
  table->Entry.Length = 2;
  return true;
}

// ---- The font ----

bool TSimpleTrueTypeFont::LoadFromStream(TStream& aStream) {
  if (aStream.Size() < 12) RaiseError("Not a valid TrueTypeFont");
  TStreamGuard guard(aStream);
  fSize = static_cast<uint32_t>(aStream.Size());
  guard.Seek(0, TSeekOrigin::soBeginning);
  fHeader.SFNTVersion = ReadUInt32BE(guard);
  fHeader.numTables = ReadUInt16BE(guard);
  fHeader.searchRange = ReadUInt16BE(guard);
  fHeader.entrySelector = ReadUInt16BE(guard);
  fHeader.rangeShift = ReadUInt16BE(guard);
  for (uint16_t i = 0; i < fHeader.numTables; ++i) {
    TTrueTypeTableInfo& table = fTables.Add();
    char entry[16];
    guard.Read(entry, 16);
    TMemoryStream e(std::string(entry, 16));
    std::memcpy(table.Entry.Tag, entry, 4);
    e.Seek(4, TSeekOrigin::soBeginning);
    table.Entry.CheckSum = ReadUInt32BE(e);
    table.Entry.Offset = ReadUInt32BE(e);
    table.Entry.Length = ReadUInt32BE(e);
  }
  for (size_t i = 0; i < fTables.Count(); ++i) {
    TTrueTypeTableInfo& table = fTables.Item(i);
    guard.Seek(table.Entry.Offset, TSeekOrigin::soBeginning);
    // Checked before anything is allocated for the table.
    if (static_cast<uint64_t>(table.Entry.Offset) + table.Entry.Length > fSize) RaiseError("Stream index out of bounds");
    std::string& data = table.fStream.Data();
    data.resize(table.Entry.Length);
    for (uint32_t done = 0; done < table.Entry.Length;) {
      const uint32_t block = std::min<uint32_t>(table.Entry.Length - done, 1u << 20);
      guard.Read(data.data() + done, block);
      done += block;
    }
    if (table.GetTag() == "name") fTableName = &table;
  }
  return true;
}

void TSimpleTrueTypeFont::LoadFromFile(const std::string& aFileName) {
  TMemoryStream data;
  data.LoadFromFile(aFileName);
  LoadFromStream(data);
}

bool TSimpleTrueTypeFont::CanChangeFontName() const {
  return fTables.Find("STAT") == nullptr && fTableName != nullptr;
}

void TSimpleTrueTypeFont::SetFontName(const std::string& aName) {
  if (fTableName == nullptr) RaiseError("SetFontName: The font has no naming table");
  const std::string& old = fTableName->fStream.Data();
  const fe::TBigEndianReader r(reinterpret_cast<const uint8_t*>(old.data()), old.size());
  if (!r.Has(0, 6)) RaiseError("SetFontName: The naming table is damaged");
  const uint16_t count = r.UInt16At(2);
  if (!r.Has(6, 12 * static_cast<size_t>(count))) RaiseError("SetFontName: The naming table is damaged");
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (uint16_t i = 0; i < count; ++i) {
    const std::pair<uint16_t, uint16_t> pair{r.UInt16At(6 + 12 * i), r.UInt16At(6 + 12 * i + 2)};
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  const std::u16string name = Utf8ToUtf16(aName);
  fe::TTableName table;
  for (const auto& [platform, encoding] : pairs) {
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
    RaiseError(std::string("SetFontName: ") + e.what());
  }
  std::string bytes(written.begin(), written.end());
  while (bytes.size() % 4 != 0) bytes += '\0';
  fTableName->fStream = TMemoryStream(bytes);
  fTableName->Entry.Length = static_cast<uint32_t>(bytes.size());
  fTableName->Entry.CheckSum = SfntChecksum(fTableName->fStream.Data(), 0, bytes.size());
}

void TSimpleTrueTypeFont::SaveToStream(TStream& aStream) const {
  const uint16_t count = static_cast<uint16_t>(fTables.Count());
  uint16_t power = 0, log2 = 0;
  if (count > 0) {
    power = 1;
    while (power * 2 <= count) {
      power *= 2;
      ++log2;
    }
  }
  TMemoryStream out;
  WriteUInt32BE(out, fTables.Find("CFF ") ? 0x4F54544Fu : 0x00010000u);
  WriteUInt16BE(out, count);
  WriteUInt16BE(out, static_cast<uint16_t>(power * 16));
  WriteUInt16BE(out, log2);
  WriteUInt16BE(out, static_cast<uint16_t>(count * 16 - power * 16));
  out.Data().resize(12 + 16 * static_cast<size_t>(count), '\0');
  out.Seek(0, TSeekOrigin::soEnd);
  std::vector<uint32_t> offsets, sums;
  int64_t headAdjustment = -1;
  for (size_t i = 0; i < fTables.Count(); ++i) {
    const TTrueTypeTableInfo& table = fTables.Item(i);
    const int64_t offset = out.Position();
    offsets.push_back(static_cast<uint32_t>(offset));
    out.Write(table.fStream.Data().data(), table.Entry.Length <= table.fStream.Data().size()
                                                ? table.Entry.Length
                                                : static_cast<int64_t>(table.fStream.Data().size()));
    if (table.GetTag() == "head") {
      if (table.Entry.Length < 12) RaiseError("SaveToStream: The head table is too short");
      std::memset(out.Data().data() + offset + 8, 0, 4);
      headAdjustment = offset + 8;
    }
    while (out.Size() % 4 != 0) out.Write("\0", 1);
  }
  for (size_t i = 0; i < fTables.Count(); ++i) {
    const int64_t padded = (static_cast<int64_t>(fTables.Item(i).Entry.Length) + 3) & ~int64_t{3};
    sums.push_back(SfntChecksum(out.Data(), offsets[i], static_cast<size_t>(padded)));
  }
  out.Seek(12, TSeekOrigin::soBeginning);
  for (size_t i = 0; i < fTables.Count(); ++i) {
    const TTrueTypeTableInfo& table = fTables.Item(i);
    out.Write(table.Entry.Tag, 4);
    WriteUInt32BE(out, sums[i]);
    WriteUInt32BE(out, offsets[i]);
    WriteUInt32BE(out, table.Entry.Length);
  }
  if (headAdjustment >= 0) {
    const uint32_t total = SfntChecksum(out.Data(), 0, out.Data().size());
    out.Seek(headAdjustment, TSeekOrigin::soBeginning);
    WriteUInt32BE(out, 0xB1B0AFBAu - total);
  }
  aStream.Write(out.Data().data(), out.Size());
}

void TSimpleTrueTypeFont::SaveToFile(const std::string& aFileName) const {
  TMemoryStream out;
  SaveToStream(out);
  out.SaveToFile(aFileName);
}

}  // namespace vm::app
