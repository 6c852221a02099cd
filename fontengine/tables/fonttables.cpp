/*
 * Reads a font's table directory, decides from a tag how a table is handled and which object reads
 * it, and keeps a font's table objects in tag order. Tags are turned into numeric ids, and both
 * the choice of kind and the creation of objects go by those ids. The container owns its tables
 * and keeps their tags as integers in a second list, where slot i of both lists is the same table,
 * so every change must touch both. The preferred order holds plain pointers and indexes into that
 * list and describes it only as it was when the order was built.
 */
#include "fontengine/tables/fonttables.h"

#include <algorithm>
#include <array>

#include "fontengine/core/bigendian.h"
#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablecolr.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tablehmtx.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tables/tableloca.h"
#include "fontengine/tables/tablemaxp.h"
#include "fontengine/tables/tablemeta.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tableotbase.h"
#include "fontengine/tables/tablepost.h"

namespace vm::fe {

TOffsetTable ReadOffsetTable(std::span<const uint8_t> aFont) {
  const TBigEndianReader r(aFont);
  if (!r.Has(0, 12)) RaiseFontException("The font's offset table is truncated");
  TOffsetTable table;
  table.SfntVersion = r.UInt32At(0);
  const size_t count = r.UInt16At(4);
  // The directory is checked before space is reserved, so the count is backed by real bytes: 10
  // tables need 12 + 160 = 172.
  if (!r.Has(12, 16 * count)) RaiseFontException("The font's table directory is truncated");
  table.Records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 12 + 16 * i;
    TOffsetTableRecord rec;
    rec.Tag = UInt32ToTag(r.UInt32At(at));
    rec.CheckSum = r.UInt32At(at + 4);
    rec.Offset = r.UInt32At(at + 8);
    rec.Length = r.UInt32At(at + 12);
    // A single record out of bounds fails the whole read. The checksum is stored but not compared
    // with the table's bytes.
    if (!r.Has(rec.Offset, rec.Length))
      RaiseFontExceptionFmt("Table %s lies outside the font's bytes", {rec.Tag});
    table.Records.push_back(std::move(rec));
  }
  return table;
}

namespace {

// Gives each table class a creator of the same signature, so that plain function pointers fit in
// one array.
template <class T>
std::unique_ptr<TFontTable> MakeTable() {
  return std::make_unique<T>();
}

// The tables read into their own objects, by table id.
struct TParsedTable {
  int32_t Id;
  std::unique_ptr<TFontTable> (*Make)();
};
// The search takes the first match, so an id may stand here only once. TableKindOf tests its own
// cases first: an id added here that is also listed there would not be reported as tkParsed.
const TParsedTable cParsedTables[] = {
    {1, &MakeTable<TTableCmap>},
    {6, &MakeTable<TTableHead>},
    {7, &MakeTable<TTableHhea>},
    {8, &MakeTable<TTableHmtx>},
    {11, &MakeTable<TTableMaxp>},
    {13, &MakeTable<TTableName>},
    {19, &MakeTable<TTableOS_2>},
    {14, &MakeTable<TTablePost>},
    {5, &MakeTable<TTableGlyf>},
    {10, &MakeTable<TTableLoca>},
    {20, &MakeTable<TTableCFF>},
    {21, &MakeTable<TTableCFF2>},
    {24, &MakeTable<TTableGDEF>},
    {25, &MakeTable<TTableGPOS>},
    {26, &MakeTable<TTableGSUB>},
    {4, &MakeTable<TTableGasp>},
    {9, &MakeTable<TTableKern>},
    {37, &MakeTable<TTableVhea>},
    {38, &MakeTable<TTableVmtx>},
    {71, &MakeTable<TTableCOLR>},
    {72, &MakeTable<TTableCPAL>},
    {86, &MakeTable<TTableTSIV>},
    {12, &MakeTable<TTableMeta>},
    {53, &MakeTable<TTableSTAT>},
};

// The table id of a tag. Fonts name the same few dozen tables: the ids of the first tags asked for
// are kept on the thread by their four bytes.
int32_t TableIdOf(std::string_view aTag) {
  struct TKnown {
    uint32_t Tag;
    int32_t Id;
  };
  // Being per thread, the list needs no lock. It is never emptied: once 64 tags are in, further
  // ones are looked up anew each time.
  thread_local std::array<TKnown, 64> known;
  thread_local size_t count = 0;
  const uint32_t tag = TagToUInt32(aTag);
  for (size_t i = 0; i < count; ++i)
    if (known[i].Tag == tag) return known[i].Id;
  const int32_t id = TableTagToId(PadTag(aTag));
  if (count < known.size()) known[count++] = {tag, id};
  return id;
}

const TParsedTable* ParsedTableOfId(int32_t aId) {
  for (const TParsedTable& t : cParsedTables)
    if (t.Id == aId) return &t;
  return nullptr;
}

const TParsedTable* ParsedTable(std::string_view aTag) { return ParsedTableOfId(TableIdOf(aTag)); }

}  // namespace

TTableKind TableKindOf(std::string_view aTag) {
  const int32_t id = TableIdOf(aTag);
  switch (id) {
    case 2: case 3: case 15:
      return TTableKind::tkHinting;
    case 39: case 27: case 32: case 33: case 34: case 35: case 36: case 67: case 68: case 69: case 70: case 88:
    case 89: case 90: case 91: case 92: case 93: case 94: case 75: case 76: case 77: case 78: case 79: case 80:
    case 81: case 82: case 83: case 84: case 85: case 87: case 46:
      return TTableKind::tkSkipped;
    case 95: case 41: case 22: case 50: case 51: case 52: case 54:
      return TTableKind::tkLater;
    default:
      // An id in none of the cases above is parsed when it has a creator and kept raw otherwise.
      return ParsedTableOfId(id) ? TTableKind::tkParsed : TTableKind::tkRaw;
  }
}

std::unique_ptr<TFontTable> CreateFontTable(std::string_view aTag) {
  const TParsedTable* t = ParsedTable(aTag);
  // Tags without a class of their own give null, which the caller must handle.
  return t ? t->Make() : nullptr;
}

namespace {
// Short-string order: unsigned bytes, then length.
bool TagLess(std::string_view a, std::string_view b) {
  // Plain char may be signed, which would put bytes from 0x80 on before the letters. Capitals come
  // before small letters, so OS/2 precedes cmap.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}
}  // namespace

TFontTable* TFontTables::Add(std::unique_ptr<TFontTable> aTable) {
  const TTag& tag = aTable->TableTag();
  const uint32_t key = TagToUInt32(tag);
  size_t at = fTables.size();
  // One pass finds the place, before the first larger tag, and looks for a duplicate, which raises
  // before either list has changed. Adding glyf to cmap, head, maxp gives at = 1.
  for (size_t i = 0; i < fTables.size(); ++i) {
    if (fTags[i] == key) RaiseFontExceptionFmt("Table %s already exists!", {tag});
    if (at == fTables.size() && TagLess(tag, fTables[i]->TableTag())) at = i;
  }
  // Room in both first, for the tables a font usually has at once: the two lists change together
  // or not at all.
  if (fTables.size() == fTables.capacity()) fTables.reserve(std::max<size_t>(32, 2 * fTables.size()));
  if (fTags.size() == fTags.capacity()) fTags.reserve(std::max<size_t>(32, 2 * fTags.size()));
  // With room reserved, neither insertion allocates, so none can fail halfway. The returned
  // pointer is borrowed; it stays valid when the list grows, as only the owning pointers move.
  fTags.insert(fTags.begin() + static_cast<ptrdiff_t>(at), key);
  return fTables.insert(fTables.begin() + static_cast<ptrdiff_t>(at), std::move(aTable))->get();
}

void TFontTables::Clear() {
  fTables.clear();
  fTags.clear();
  fPreferred.Clear();
}

void TFontTables::Delete(int32_t aIndex) { (void)Extract(aIndex); }

void TFontTables::DeleteTableByName(std::string_view aTag) { (void)ExtractTableByName(aTag); }

std::unique_ptr<TFontTable> TFontTables::Extract(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds");
  auto it = fTables.begin() + static_cast<ptrdiff_t>(aIndex);
  // The table is moved out before its slot is erased, so it survives and now belongs to the
  // caller; Delete drops the result, which destroys it.
  std::unique_ptr<TFontTable> table = std::move(*it);
  fTables.erase(it);
  fTags.erase(fTags.begin() + static_cast<ptrdiff_t>(aIndex));
  return table;
}

std::unique_ptr<TFontTable> TFontTables::ExtractTableByName(std::string_view aTag) {
  const int32_t i = IndexOf(aTag);
  return i < 0 ? nullptr : Extract(i);
}

int32_t TFontTables::IndexOf(std::string_view aTag) const {
  const uint32_t wanted = TagToUInt32(aTag);
  for (size_t i = 0; i < fTags.size(); ++i)
    if (fTags[i] == wanted) return static_cast<int32_t>(i);
  return -1;
}

TFontTable* TFontTables::TableByName(std::string_view aTag) const {
  const int32_t i = IndexOf(aTag);
  return i < 0 ? nullptr : fTables[static_cast<size_t>(i)].get();
}

void TFontTables::RemoveEmptyTables() {
  size_t kept = 0;
  for (size_t i = 0; i < fTables.size(); ++i) {
    if (fTables[i]->IsEmpty()) continue;
    // Kept tables slide down in order, and an empty one is destroyed when overwritten or by the
    // final resize. With tables 1 and 3 of five empty, 2 moves to 1, 4 moves to 2 and three
    // remain.
    if (kept != i) fTables[kept] = std::move(fTables[i]), fTags[kept] = fTags[i];
    ++kept;
  }
  fTables.resize(kept);
  fTags.resize(kept);
}

void TFontTables::InitialisePreferredTableOffsetOrder(const std::vector<std::string>& aTags) {
  fPreferred.Clear();
  // Marks tables already placed, so a tag repeated in aTags adds nothing twice. The tags in aTags
  // must be padded, since they are compared with padded ones.
  std::vector<bool> placed(fTables.size(), false);
  auto place = [&](size_t i) {
    placed[i] = true;
    fPreferred.Add({fTables[i].get(), static_cast<uint16_t>(i)});
  };
  for (const std::string& tag : aTags)
    for (size_t i = 0; i < fTables.size(); ++i)
      if (!placed[i] && PadTag(fTables[i]->TableTag()) == tag) place(i);
  // Tables that aTags does not name follow in list order: cmap, glyf, head with the wish head,
  // cmap gives head, cmap, glyf.
  for (size_t i = 0; i < fTables.size(); ++i)
    if (!placed[i]) place(i);
}

}  // namespace vm::fe
