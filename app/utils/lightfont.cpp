#include "app/utils/lightfont.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/streams/streamguard.h"
#include "common/utils/readerwriter.h"

namespace vm::app {

namespace {

uint16_t Be16(const std::string& aData, size_t aAt) {
  return static_cast<uint16_t>((static_cast<uint8_t>(aData[aAt]) << 8) | static_cast<uint8_t>(aData[aAt + 1]));
}

uint32_t ReadBE32(TStream& aStream) {
  uint8_t b[4];
  aStream.Read(b, 4);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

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

// ---- Naming model ----

void TNameLanguageList::SetNameString(uint16_t aNameID, const std::string& aText) {
  for (auto it = NameLanguageList.rbegin(); it != NameLanguageList.rend(); ++it) {
    if (it->NameID == aNameID) {
      it->NameString = aText;
      return;
    }
  }
  NameLanguageList.push_back({aNameID, aText});
}

TNameLanguageList& TNamePlatformList::GetNameLanguageList(uint16_t aLanguageID) {
  for (auto it = NameLanguageList.rbegin(); it != NameLanguageList.rend(); ++it) {
    if (it->LanguageID == aLanguageID) return *it;
  }
  NameLanguageList.push_back({aLanguageID, {}});
  return NameLanguageList.back();
}

void TNamePlatformList::SetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, const std::string& aText) {
  GetNameLanguageList(aLanguageID).SetNameString(aNameID, aText);
}

TNamePlatformList& TNameList::GetNamePlatformList(uint16_t aPlatformID, uint16_t aEncodingID) {
  for (auto it = NamePlatformList.rbegin(); it != NamePlatformList.rend(); ++it) {
    if (it->PlatformID == aPlatformID && it->PlatformSpecificEncodingID == aEncodingID) return *it;
  }
  NamePlatformList.push_back({aPlatformID, aEncodingID, {}});
  return NamePlatformList.back();
}

void TNameList::SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                              const std::string& aText) {
  GetNamePlatformList(aPlatformID, aEncodingID).SetNameStringEx(aLanguageID, aNameID, aText);
}

TExtendedNameField::TExtendedNameField(std::string aText, uint16_t aPlatformID, uint16_t aEncodingID,
                                       uint16_t aLanguageID, uint16_t aNameID)
    : FNameString(std::move(aText)),
      FPlatformID(aPlatformID),
      PlatformSpecificEncodingID(aEncodingID),
      LanguageID(aLanguageID),
      NameID(aNameID) {}

uint16_t TExtendedNameField::StringLength() const {
  const size_t units = Utf8ToUtf16(FNameString).size();
  return static_cast<uint16_t>(TwoByte() ? units * 2 : units);
}

uint32_t TExtendedNameField::GetEmbeddedFieldStringOffset() const {
  if (EmbeddedField == nullptr) return StringOffset;
  return EmbeddedField->GetEmbeddedFieldStringOffset() + EmbeddedOffset * (TwoByte() ? 2 : 1);
}

TExtendedNameFieldList::TExtendedNameFieldList(const TNameList& aNameList) {
  for (const TNamePlatformList& p : aNameList.NamePlatformList) {
    for (const TNameLanguageList& l : p.NameLanguageList) {
      for (const TNameField& f : l.NameLanguageList) {
        TheExtendedNameFields.push_back(std::make_unique<TExtendedNameField>(
            f.NameString, p.PlatformID, p.PlatformSpecificEncodingID, l.LanguageID, f.NameID));
      }
    }
  }
}

void TExtendedNameFieldList::CalculateOffsets(bool aCompressed) {
  auto& list = TheExtendedNameFields;
  if (aCompressed) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->StringLength() > b->StringLength(); });
    for (size_t i = 0; i < list.size(); ++i) {
      const std::u16string outer = Utf8ToUtf16(list[i]->FNameString);
      for (size_t j = i + 1; j < list.size(); ++j) {
        TExtendedNameField& inner = *list[j];
        if (inner.EmbeddedField != nullptr || inner.FNameString.empty() || inner.TwoByte() != list[i]->TwoByte()) {
          continue;
        }
        const size_t at = outer.find(Utf8ToUtf16(inner.FNameString));
        if (at == std::u16string::npos) continue;
        inner.EmbeddedField = list[i].get();
        inner.EmbeddedOffset = static_cast<uint32_t>(at);
      }
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return std::tie(a->FPlatformID, a->PlatformSpecificEncodingID, a->LanguageID, a->NameID) <
           std::tie(b->FPlatformID, b->PlatformSpecificEncodingID, b->LanguageID, b->NameID);
  });
  uint32_t running = 0;
  for (auto& f : list) {
    if (f->EmbeddedField != nullptr) continue;
    f->StringOffset = running;
    running += f->StringLength();
  }
}

void TTableName::SaveToStream(TStream& aStream) const {
  TExtendedNameFieldList fields(NameList);
  fields.CalculateOffsets(FCompressTable);
  const size_t count = fields.GetCount();
  if (count > 0xFFFF || 6 + 12 * count > 0xFFFF) throw ESimpleTrueTypeFontException("Too many name records");
  const int64_t base = aStream.Position();
  const uint16_t stringOffset = static_cast<uint16_t>(count * 12 + 6);
  WriteBE16(aStream, 0);
  WriteBE16(aStream, static_cast<uint16_t>(count));
  WriteBE16(aStream, stringOffset);
  int64_t end = base + stringOffset;
  for (size_t i = 0; i < count; ++i) {
    const TExtendedNameField& f = fields.Get(i);
    aStream.Seek(base + 6 + 12 * static_cast<int64_t>(i), TSeekOrigin::soBeginning);
    WriteBE16(aStream, f.FPlatformID);
    WriteBE16(aStream, f.PlatformSpecificEncodingID);
    WriteBE16(aStream, f.LanguageID);
    WriteBE16(aStream, f.NameID);
    WriteBE16(aStream, f.StringLength());
    const uint32_t offset = f.GetEmbeddedFieldStringOffset();
    if (offset > 0xFFFF) throw ESimpleTrueTypeFontException("The name strings are too long");
    WriteBE16(aStream, static_cast<uint16_t>(offset));
    if (f.EmbeddedField == nullptr) {
      aStream.Seek(base + stringOffset + offset, TSeekOrigin::soBeginning);
      if (f.TwoByte()) WriteUTF16BE(aStream, f.FNameString);
      else WriteSingleByte(aStream, f.FNameString);
      end = std::max(end, aStream.Position());
    }
  }
  aStream.Seek(std::max(end, aStream.Size()), TSeekOrigin::soBeginning);
}

// ---- The font ----

bool TSimpleTrueTypeFont::LoadFromStream(TStream& aStream) {
  if (aStream.Size() < 12) RaiseError("Not a valid TrueTypeFont");
  TStreamGuard guard(aStream);
  fSize = static_cast<uint32_t>(aStream.Size());
  guard.Seek(0, TSeekOrigin::soBeginning);
  fHeader.SFNTVersion = ReadBE32(guard);
  fHeader.numTables = ReadBE16(guard);
  fHeader.searchRange = ReadBE16(guard);
  fHeader.entrySelector = ReadBE16(guard);
  fHeader.rangeShift = ReadBE16(guard);
  for (uint16_t i = 0; i < fHeader.numTables; ++i) {
    TTrueTypeTableInfo& table = fTables.Add();
    char entry[16];
    guard.Read(entry, 16);
    TMemoryStream e(std::string(entry, 16));
    std::memcpy(table.Entry.Tag, entry, 4);
    e.Seek(4, TSeekOrigin::soBeginning);
    table.Entry.CheckSum = ReadBE32(e);
    table.Entry.Offset = ReadBE32(e);
    table.Entry.Length = ReadBE32(e);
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
  if (old.size() < 6) RaiseError("SetFontName: The naming table is damaged");
  const uint16_t count = Be16(old, 2);
  if (old.size() < 6 + 12 * static_cast<size_t>(count)) RaiseError("SetFontName: The naming table is damaged");
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (uint16_t i = 0; i < count; ++i) {
    const std::pair<uint16_t, uint16_t> pair{Be16(old, 6 + 12 * i), Be16(old, 6 + 12 * i + 2)};
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  TTableName table;
  for (const auto& [platform, encoding] : pairs) {
    const uint16_t language = platform == 3 ? 0x0409 : 0;
    table.NameList.SetNameString(platform, encoding, language, 1, aName);
    table.NameList.SetNameString(platform, encoding, language, 2, "Regular");
    table.NameList.SetNameString(platform, encoding, language, 4, aName);
    table.NameList.SetNameString(platform, encoding, language, 3, "UNIQUE" + aName);
    table.NameList.SetNameString(platform, encoding, language, 5, "V1");
    table.NameList.SetNameString(platform, encoding, language, 6, aName);
  }
  TMemoryStream written;
  table.SaveToStream(written);
  std::string bytes = written.Data();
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
  WriteBE32(out, fTables.Find("CFF ") ? 0x4F54544Fu : 0x00010000u);
  WriteBE16(out, count);
  WriteBE16(out, static_cast<uint16_t>(power * 16));
  WriteBE16(out, log2);
  WriteBE16(out, static_cast<uint16_t>(count * 16 - power * 16));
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
    WriteBE32(out, sums[i]);
    WriteBE32(out, offsets[i]);
    WriteBE32(out, table.Entry.Length);
  }
  if (headAdjustment >= 0) {
    const uint32_t total = SfntChecksum(out.Data(), 0, out.Data().size());
    out.Seek(headAdjustment, TSeekOrigin::soBeginning);
    WriteBE32(out, 0xB1B0AFBAu - total);
  }
  aStream.Write(out.Data().data(), out.Size());
}

void TSimpleTrueTypeFont::SaveToFile(const std::string& aFileName) const {
  TMemoryStream out;
  SaveToStream(out);
  out.SaveToFile(aFileName);
}

}  // namespace vm::app
