#include "fontengine/tables/tablecmap.h"

#include <algorithm>
#include <map>
#include <set>

#include "fontengine/core/codepages.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

uint32_t CmapEncodingCodePage(uint16_t aPlatformID, uint16_t aEncodingID) {
  if (aPlatformID != 3) return 0;
  switch (aEncodingID) {
    case 2: return 932;
    case 3: return 936;
    case 4: return 950;
    case 5: return 949;
    default: return 0;
  }
}

// ---- mapping table ----

TCmapEncodingTableEntry* TCmapMappingTable::Exists(uint16_t aPlatformID, uint16_t aEncodingID) const {
  TCmapEncodingTableEntry* found = nullptr;
  for (const auto& e : fEntries)
    if (e->PlatFormID == aPlatformID && e->PlatformSpecificEncodingID == aEncodingID) found = e.get();
  return found;
}

TCmapEncodingSubTable* TCmapMappingTable::Add(uint16_t aPlatformID, uint16_t aEncodingID) {
  if (aPlatformID != 1 && Exists(aPlatformID, aEncodingID)) {
    TWarningCollector::AddFmt("CmapEncodingSubTable with PlatFormID %d and PlatformSpecificEncodingID %d already exists",
                              {aPlatformID, aEncodingID});
    return nullptr;
  }
  auto at = std::find_if(fEntries.begin(), fEntries.end(), [&](const auto& e) {
    return e->PlatFormID > aPlatformID || (e->PlatFormID == aPlatformID && e->PlatformSpecificEncodingID > aEncodingID);
  });
  return &(*fEntries.insert(at, std::make_unique<TCmapEncodingTableEntry>(aPlatformID, aEncodingID)))->CmapEncodingSubTable;
}

void TCmapMappingTable::AdoptInOrder(std::vector<std::unique_ptr<TCmapEncodingTableEntry>> aEntries) {
  // Add places a new entry after every entry of a smaller or equal pair: a stable sort.
  std::stable_sort(aEntries.begin(), aEntries.end(), [](const auto& a, const auto& b) {
    return a->PlatFormID != b->PlatFormID ? a->PlatFormID < b->PlatFormID
                                          : a->PlatformSpecificEncodingID < b->PlatformSpecificEncodingID;
  });
  fEntries = std::move(aEntries);
}

void TCmapMappingTable::AddMapping(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aGlyphIndex, int32_t aCharacter) {
  TCmapEncodingTableEntry* entry = Exists(aPlatformID, aEncodingID);
  if (!entry) {
    fEntries.push_back(std::make_unique<TCmapEncodingTableEntry>(aPlatformID, aEncodingID));
    entry = fEntries.back().get();
    entry->CmapEncodingSubTable.SetSubTableFormat(4);
  }
  entry->CmapEncodingSubTable.AddCharacterToGlyphIndexMappings(aGlyphIndex, aCharacter);
}

TCmapEncodingSubTable* TCmapMappingTable::AddNewPlatform(uint16_t aPlatformID, uint16_t aEncodingID, int32_t aFormat) {
  TCmapEncodingSubTable* sub = Add(aPlatformID, aEncodingID);
  if (!sub) return nullptr;
  int32_t format = aFormat;
  if (format < 0) {
    if (aPlatformID == 0)
      format = aEncodingID == 4 ? 12 : aEncodingID == 5 ? 14 : 4;
    else if (aPlatformID == 3)
      format = aEncodingID == 10 ? 12 : 4;
    else
      format = 0;
  }
  sub->SetSubTableFormat(static_cast<uint16_t>(format));
  return sub;
}

void TCmapMappingTable::Remove(uint16_t aPlatformID, uint16_t aEncodingID) {
  std::erase_if(fEntries, [&](const auto& e) {
    return e->PlatFormID == aPlatformID && e->PlatformSpecificEncodingID == aEncodingID;
  });
}

void TCmapMappingTable::RemoveEmptyEncodingTables() {
  // Every entry of a pair that has an empty subtable goes.
  std::set<std::pair<uint16_t, uint16_t>> empty;
  for (const auto& e : fEntries)
    if (e->CmapEncodingSubTable.IsEmpty()) empty.emplace(e->PlatFormID, e->PlatformSpecificEncodingID);
  if (empty.empty()) return;
  std::erase_if(fEntries, [&](const auto& e) { return empty.count({e->PlatFormID, e->PlatformSpecificEncodingID}) > 0; });
}

void TCmapMappingTable::DeleteGlyphMappings(int32_t aGlyphIndex) {
  for (size_t i = fEntries.size(); i-- > 0;) fEntries[i]->CmapEncodingSubTable.DeleteGlyphMappings(aGlyphIndex);
}
void TCmapMappingTable::InsertGlyphMappings(int32_t aGlyphIndex) {
  for (size_t i = fEntries.size(); i-- > 0;) fEntries[i]->CmapEncodingSubTable.InsertGlyphMappings(aGlyphIndex);
}
bool TCmapMappingTable::RemoveInvalidMappings(int32_t aNumberOfGlyphs) {
  bool any = false;
  for (size_t i = fEntries.size(); i-- > 0;) any = fEntries[i]->CmapEncodingSubTable.RemoveInvalidMappings(aNumberOfGlyphs) || any;
  return any;
}
void TCmapMappingTable::Swap(int32_t aIndex1, int32_t aIndex2) {
  for (const auto& e : fEntries) e->CmapEncodingSubTable.Swap(aIndex1, aIndex2);
}

namespace {
// The Macintosh Roman pairs (from the last) with a glyph and a code that converts, to aApply.
template <class F>
void ForEachMacRomanPair(const TCmapMappingTable& aTable, F&& aApply) {
  const TCmapEncodingTableEntry* mac = aTable.Exists(1, 0);
  if (!mac) return;
  const auto& pairs = mac->CmapEncodingSubTable.Mappings();
  for (size_t i = pairs.size(); i-- > 0;) {
    const int32_t unicode = MacRomanToUnicode(pairs[i].Character);
    if (pairs[i].GlyphIndex != 0 && unicode > 0) aApply(pairs[i], unicode);
  }
}
}  // namespace

void TCmapMappingTable::ChangePlatform(uint16_t aPlatformID, uint16_t aSourceEncoding, uint16_t aDestEncoding) {
  Remove(aPlatformID, aSourceEncoding);
  TCmapEncodingSubTable* dest = AddNewPlatform(aPlatformID, aDestEncoding, 4);
  if (!dest) return;
  if (aPlatformID != 3 || (aDestEncoding != 0 && aDestEncoding != 1)) return;
  ForEachMacRomanPair(*this, [&](const TCharacterToGlyphIndexMapping& m, int32_t unicode) {
    dest->AddCharacterToGlyphIndexMappings(m.GlyphIndex, aDestEncoding == 0 ? m.Character + 0xF000 : unicode);
  });
}

void TCmapMappingTable::CopyFromMacintoshRomanToSymbol() {
  TCmapEncodingTableEntry* symbol = Exists(3, 0);
  if (!symbol) return;
  symbol->CmapEncodingSubTable.Clear();
  symbol->CmapEncodingSubTable.SetSubTableFormat(4);
  ForEachMacRomanPair(*this, [&](const TCharacterToGlyphIndexMapping& m, int32_t) {
    symbol->CmapEncodingSubTable.AddCharacterToGlyphIndexMappings(m.GlyphIndex, m.Character + 0xF000);
  });
}

void TCmapMappingTable::GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                                             int32_t& aLastCharIndexIndex) const {
  aFirstIndex = aLastIndex = 0;
  aFirstCharIndexIndex = aLastCharIndexIndex = -1;
  const TCmapEncodingTableEntry* first = Exists(3, 0);
  if (!first) first = Exists(3, 1);
  for (const TCmapEncodingTableEntry* e : {first, static_cast<const TCmapEncodingTableEntry*>(Exists(3, 10))})
    if (e) e->CmapEncodingSubTable.GetMinMaxIndexValues(aFirstIndex, aLastIndex, aFirstCharIndexIndex, aLastCharIndexIndex);
}

// ---- table ----

TTableCmap::TTableCmap(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableCmap", "cmap", aTableTag);
}

void TTableCmap::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fMapping.Clear();
  const TPaddedReader r(aBytes);
  TableVersionNumber = r.U16(0);
  const size_t count = r.U16(2);
  size_t work = TCmapEncodingSubTable::cMaxTableWork;
  // As Add one record at a time, without its linear cost for a table of 65,535 records.
  std::vector<std::unique_ptr<TCmapEncodingTableEntry>> entries;
  std::set<std::pair<uint16_t, uint16_t>> seen;
  for (size_t i = 0; i < count && r.Has(4 + 8 * i, 8); ++i) {
    const uint16_t platform = r.U16(4 + 8 * i), encoding = r.U16(6 + 8 * i);
    const uint32_t offset = r.U32(8 + 8 * i);
    if (platform != 1 && !seen.emplace(platform, encoding).second) {
      TWarningCollector::AddFmt("CmapEncodingSubTable with PlatFormID %d and PlatformSpecificEncodingID %d already exists",
                                {platform, encoding});
      continue;
    }
    entries.push_back(std::make_unique<TCmapEncodingTableEntry>(platform, encoding));
    TCmapEncodingSubTable* sub = &entries.back()->CmapEncodingSubTable;
    sub->LoadFromBytes(aBytes, offset, fInitialNumGlyphs, work);
    if (const uint32_t page = CmapEncodingCodePage(platform, encoding)) {
      std::erase_if(sub->Mappings(), [&](TCharacterToGlyphIndexMapping& m) {
        m.Character = CodePageCharToUnicode(m.Character, page);
        return m.Character < 0;
      });
    }
    const uint32_t language = sub->SubTableLanguage();
    if (language != 0 && platform == 1 && encoding == 0) {
      TWarningCollector::AddFmt("cmap. The Macintosh Roman subtable has a non-zero language value. PID %d PSEID %d LV %d",
                                {platform, encoding, language});
      sub->SetSubTableLanguage(0);
    } else if (language != 0 && platform != 1) {
      TWarningCollector::AddFmt("cmap. A non-mac subtable has a non-zero language value. PID %d PSEID %d LV %d",
                                {platform, encoding, language});
      sub->SetSubTableLanguage(0);
    }
  }
  fMapping.AdoptInOrder(std::move(entries));
  fInitialNumGlyphs = 0;
}

std::vector<uint8_t> TTableCmap::SaveToBytes() {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  const auto n = static_cast<uint16_t>(fMapping.Count());
  w.WriteUInt16(TableVersionNumber);
  w.WriteUInt16(n);
  if (n == 0) return out;
  std::vector<std::vector<uint8_t>> streams(n);
  std::vector<uint32_t> offsets(n);
  std::map<std::vector<uint8_t>, uint16_t> firstOf;
  uint32_t running = 4 + 8u * n;
  for (uint16_t i = 0; i < n; ++i) {
    TCmapEncodingTableEntry* e = fMapping.Entry(i);
    TCmapEncodingSubTable copy;
    copy.Assign(e->CmapEncodingSubTable);
    if (const uint32_t page = CmapEncodingCodePage(e->PlatFormID, e->PlatformSpecificEncodingID)) {
      std::erase_if(copy.Mappings(), [&](TCharacterToGlyphIndexMapping& m) {
        m.Character = UnicodeToCodePageChar(m.Character, page);
        return m.Character < 0;
      });
    }
    streams[i] = copy.SaveToBytes();
    offsets[i] = running;
    // The first earlier subtable of the same bytes is shared.
    const auto [first, added] = firstOf.emplace(streams[i], i);
    if (!added) {
      streams[i].clear();
      offsets[i] = offsets[first->second];
    }
    running += static_cast<uint32_t>(streams[i].size());
  }
  for (uint16_t i = 0; i < n; ++i) {
    w.WriteUInt16(fMapping.Entry(i)->PlatFormID);
    w.WriteUInt16(fMapping.Entry(i)->PlatformSpecificEncodingID);
    w.WriteUInt32(offsets[i]);
  }
  for (const auto& s : streams) w.WriteBytes(s);
  return out;
}

bool TTableCmap::IsEmpty() const {
  const_cast<TCmapMappingTable&>(fMapping).RemoveEmptyEncodingTables();
  return fMapping.Count() == 0;
}

TCmapEncodingSubTable* TTableCmap::GetCmapEncodingSubTable(uint16_t aPlatformID, uint16_t aEncodingID) const {
  TCmapEncodingTableEntry* e = fMapping.Exists(aPlatformID, aEncodingID);
  return e ? &e->CmapEncodingSubTable : nullptr;
}

namespace {
int32_t GlyphIn(const TCmapEncodingSubTable* aSub, int32_t aCode) { return aSub ? aSub->GetGlyphIndex(aCode) : -1; }
}  // namespace

int32_t TTableCmap::GetGlyphIndexFromUnicodeCharMapping(int32_t aUnicode) const {
  return GlyphIn(GetCmapEncodingSubTable(3, aUnicode > 0xFFFF ? 10 : 1), aUnicode);
}
int32_t TTableCmap::GetGlyphIndexFromSymbolCharMapping(int32_t aCode) const {
  return GlyphIn(GetCmapEncodingSubTable(3, 0), aCode + 0xF000);
}
int32_t TTableCmap::GetGlyphIndexFromPlatform1Encoding0(int32_t aCode) const { return GlyphIn(GetCmapEncodingSubTable(1, 0), aCode); }
int32_t TTableCmap::GetFirstUnicodeCharMappingFromGlyphIndex(int32_t aGlyphIndex) const {
  const TCmapEncodingSubTable* sub = GetCmapEncodingSubTable(3, 1);
  return sub ? sub->GlyphsFirstMapping(aGlyphIndex) : -1;
}
int32_t TTableCmap::GetFirstSymbolCharMappingFromGlyphIndex(int32_t aGlyphIndex) const {
  const TCmapEncodingSubTable* sub = GetCmapEncodingSubTable(3, 0);
  const int32_t code = sub ? sub->GlyphsFirstMapping(aGlyphIndex) : -1;
  return code >= 0xF000 ? code - 0xF000 : code;
}
bool TTableCmap::GetGlyphIndexFromCharMapping(uint16_t aPlatformID, uint16_t aEncodingID, int32_t aCharacter,
                                              int32_t& aGlyphIndex) const {
  const int32_t glyph = GlyphIn(GetCmapEncodingSubTable(aPlatformID, aEncodingID), aCharacter);
  if (glyph < 0 || glyph < aGlyphIndex) return false;
  aGlyphIndex = glyph;
  return true;
}
int32_t TTableCmap::GetGlyphIndexFromStandardEncoding(int32_t aCode) const {
  const int32_t unicode = StandardEncodingToUnicode(aCode);
  if (unicode < 0) return -1;
  const int32_t glyph = GetGlyphIndexFromUnicodeCharMapping(unicode);
  if (glyph >= 0) return glyph;
  const int32_t mac = UnicodeToMacRoman(unicode);
  return mac < 0 ? -1 : GetGlyphIndexFromPlatform1Encoding0(mac);
}

void TTableCmap::AddCharacterEx(uint16_t aGlyphIndex, int32_t aCodepoint, bool aIsUnicodeFont) {
  int32_t mac = -1;
  if (aIsUnicodeFont) {
    const bool asIs = aCodepoint == 0 || aCodepoint == 8 || aCodepoint == 9 || aCodepoint == 13 || aCodepoint == 29;
    mac = asIs ? aCodepoint : UnicodeToMacRoman(aCodepoint);
  } else if (aCodepoint >= 0xF000 && aCodepoint <= 0xF0FF) {
    mac = aCodepoint - 0xF000;
  }
  for (int32_t i = 0; i < fMapping.Count(); ++i) {
    TCmapEncodingTableEntry* e = fMapping.Entry(i);
    TCmapEncodingSubTable& sub = e->CmapEncodingSubTable;
    if (e->PlatFormID == 1) {
      if (mac == 240)
        sub.AddCharacterToGlyphIndexMappings(0, 240);
      else if (mac >= 0)
        sub.AddCharacterToGlyphIndexMappings(aGlyphIndex, mac);
    } else if (aCodepoint <= 0xFFFF || sub.SupportsSupplementaryPlanes()) {
      sub.AddCharacterToGlyphIndexMappings(aGlyphIndex, aCodepoint);
    }
  }
}

void TTableCmap::SaveGlyphMappingsToStream(TStream& aStream, int32_t aGlyphIndex) const {
  for (int32_t i = fMapping.Count(); i-- > 0;) {
    std::vector<int32_t> codes;
    for (const auto& m : fMapping.Entry(i)->CmapEncodingSubTable.Mappings())
      if (m.GlyphIndex == aGlyphIndex) codes.push_back(m.Character);
    WriteUInt16BE(aStream, static_cast<uint16_t>(codes.size()));
    for (int32_t c : codes) WriteInt32BE(aStream, c);
  }
}

void TTableCmap::LoadGlyphMappingsFromStream(TStream& aStream, int32_t aGlyphIndex) {
  for (int32_t i = fMapping.Count(); i-- > 0;) {
    TCmapEncodingTableEntry* e = fMapping.Entry(i);
    const uint16_t count = ReadUInt16BE(aStream);
    if (static_cast<int64_t>(count) * 4 > RemainingBytes(aStream)) throw EReadError("Stream read error");
    for (uint16_t k = 0; k < count; ++k)
      fMapping.AddMapping(e->PlatFormID, e->PlatformSpecificEncodingID, static_cast<uint16_t>(aGlyphIndex), ReadInt32BE(aStream));
  }
}

void TTableCmap::LoadNewAndSaveOldGlyphMappingsFromStreamToStream(TStream& aSourceStream, TStream&, int32_t aGlyphIndex, bool) {
  for (int32_t i = fMapping.Count(); i-- > 0;) {
    TCmapEncodingTableEntry* e = fMapping.Entry(i);
    e->CmapEncodingSubTable.DeleteGlyphMappings(aGlyphIndex);
    const uint16_t count = ReadUInt16BE(aSourceStream);
    if (static_cast<int64_t>(count) * 2 > RemainingBytes(aSourceStream)) throw EReadError("Stream read error");
    for (uint16_t k = 0; k < count; ++k) {
      const uint16_t code = ReadUInt16BE(aSourceStream);
      if (!e->CmapEncodingSubTable.HasCharacter(code))
        fMapping.AddMapping(e->PlatFormID, e->PlatformSpecificEncodingID, static_cast<uint16_t>(aGlyphIndex), code);
    }
  }
}

void TTableCmap::SaveToOtherFontGlyphMappingsToStream(TStream& aStream, int32_t aGlyphIndex) const {
  std::vector<uint8_t> body;
  TBigEndianWriter w(body);
  uint16_t total = 0;
  for (int32_t i = 0; i < fMapping.Count(); ++i) {
    const TCmapEncodingTableEntry* e = fMapping.Entry(i);
    for (const auto& m : e->CmapEncodingSubTable.Mappings())
      if (m.GlyphIndex == aGlyphIndex) {
        w.WriteUInt16(e->PlatFormID);
        w.WriteUInt16(e->PlatformSpecificEncodingID);
        w.WriteInt32(m.Character);
        ++total;
      }
  }
  WriteUInt16BE(aStream, total);
  WriteAllBytes(aStream, body);
}

}  // namespace vm::fe
