#include "fontengine/shaping/gsublookups.h"

#include <map>
#include <set>

#include <algorithm>
#include <climits>
#include <random>
#include <unordered_map>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

int32_t FirstGlyphIndex(const TGlyphClassReferenceList& aList, int32_t aPosition) {
  const TGlyphClass* c = aList.Items(aPosition);
  return c->Count() > 0 ? c->Glyphs().front()->GlyphIndex() : -1;
}

// The position of the glyph in the class; -1 when it is not there.
int32_t PositionIn(const TGlyphClass& aClass, const TLayoutGlyph* aGlyph) {
  const TGlyphList& g = aClass.Glyphs();
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i] == aGlyph) return static_cast<int32_t>(i);
  return -1;
}

TShapingGlyph* ShapingGlyph(TLayoutGlyph* aGlyph) { return static_cast<TShapingGlyph*>(aGlyph); }

}  // namespace

TGSUBSimpleItemType TGSUBSimpleItem::ItemType() const {
  const int32_t in = fInput.Count(), out = fOutput.Count();
  if (in == 0 || out == 0) return sitInvalid;
  if (in == 1 && out == 1) return fIsAlternate ? sitAlternate : sitSingle;
  if (in == 1) return fIsAlternate ? sitAlternate : sitMultiple;
  return out == 1 ? sitLigature : sitInvalid;
}

TGSUBSimpleItem& TAbstractGSUBSimpleLookupSub::AddItem() {
  Changed();
  fItems.push_back(std::make_unique<TGSUBSimpleItem>(FeatureSet()));
  fItems.back()->fItemIndex = Count() - 1;
  return *fItems.back();
}

TGlyphClass* TAbstractGSUBSimpleLookupSub::ClassOfId(uint16_t aGlyphId) { return FeatureSet()->GlyphClasses().ForceByGlyphId(aGlyphId); }

TGSUBSimpleItem& TAbstractGSUBSimpleLookupSub::AddGlyphItem(uint16_t aInput, const std::vector<uint16_t>& aOutputs) {
  TGSUBSimpleItem& item = AddItem();
  item.Input().Add(ClassOfId(aInput));
  for (uint16_t o : aOutputs) item.Output().Add(ClassOfId(o));
  return item;
}

TGSUBSimpleItemType TAbstractGSUBSimpleLookupSub::GetItemType() const {
  static constexpr uint8_t kMerge[5][5] = {{0, 0, 0, 0, 0}, {0, 1, 2, 0, 4}, {0, 2, 2, 0, 0}, {0, 0, 0, 3, 0}, {0, 4, 0, 0, 4}};
  if (fItems.empty()) return sitInvalid;
  uint8_t t = fItems.front()->ItemType();
  for (size_t i = 1; i < fItems.size() && t != 0; ++i) t = kMerge[t][fItems[i]->ItemType()];
  return static_cast<TGSUBSimpleItemType>(t);
}

int32_t TAbstractGSUBSimpleLookupSub::GetFullItemCount() const {
  int32_t n = 0;
  for (const auto& item : fItems)
    if (!item->Input().IsEmpty()) n += item->Input().Items(0)->Count();
  return n;
}

int32_t TAbstractGSUBSimpleLookupSub::GetContextInputCount() const {
  if (fItems.empty()) RaiseError("GetContextInputCount: No input items!");
  return fItems.front()->Input().Count();
}

int32_t TGSUBMultipleLookupSub::GetFullItemCount() const {
  int32_t n = 0;
  for (const auto& item : fItems)
    for (const TGlyphClass* c : item->Input())
      if (c) n += c->Count();
  return n;
}

int32_t TGSUBLigatureLookupSub::GetFullItemCount() const {
  int64_t n = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty()) continue;
    int64_t product = 1;
    for (const TGlyphClass* c : item->Input()) product = std::min<int64_t>(product * (c ? c->Count() : 0), INT32_MAX);
    n += product;
  }
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t TGSUBLigatureLookupSub::GetMaxContext() const {
  int32_t m = 0;
  for (const auto& item : fItems) m = std::max(m, item->Input().Count());
  return m;
}

void TAbstractGSUBSimpleLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TAbstractGSUBSimpleLookupSub&>(aSource);
  for (const auto& from : src.fItems) {
    TGSUBSimpleItem& item = AddItem();
    item.Input().AssignQS14(from->Input());
    item.Output().AssignQS14(from->Output());
    item.fIsAlternate = from->fIsAlternate;
    item.fItemIndex = from->fItemIndex;
  }
  Changed();
}

bool TAbstractGSUBSimpleLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (aSubTable == this) return false;
  const auto* other = dynamic_cast<const TAbstractGSUBSimpleLookupSub*>(aSubTable);
  if (!other || !Parent() || !other->Parent() || Parent()->GetLookupKind() != other->Parent()->GetLookupKind()) return false;
  if (Count() != other->Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!Items(i).Matches(other->Items(i))) return false;
  }
  return true;
}

bool TAbstractGSUBSimpleLookupSub::CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) {
  for (const auto& item : fItems)
    if (aIndex >= 0 && item->Input().Count() > aIndex)
      if (const TGlyphClass* c = item->Input().Items(aIndex))
        for (TLayoutGlyph* g : c->Glyphs()) aClass.AddUniqueByGlyph(g);
  return true;
}

namespace {

bool ListHolds(const TGlyphClassReferenceList& aList, const TGlyphClass* aClass) {
  return std::find(aList.begin(), aList.end(), aClass) != aList.end();
}

void ReferenceListed(const TGlyphClassReferenceList& aList) {
  for (TGlyphClass* c : aList)
    if (c) c->Reference();
}

// Every class of the item is there and holds a glyph.
bool AllClassesFilled(const TGSUBSimpleItem& aItem) {
  for (const TGlyphClassReferenceList* l : {&aItem.Input(), &aItem.Output()})
    for (const TGlyphClass* c : *l)
      if (!c || c->Count() == 0) return false;
  return true;
}

// The number of combinations of the classes' glyphs; aCap when it reaches aCap.
int64_t ProductOf(const TGlyphClassReferenceList& aList, int64_t aCap) {
  int64_t product = 1;
  for (const TGlyphClass* c : aList) {
    product *= c ? c->Count() : 0;
    if (product >= aCap) return aCap;
  }
  return product;
}

// The most rules one ligature item is exploded into (the writer's limit as well).
constexpr int64_t kMaxExplodedRules = 1 << 20;

}  // namespace

void TAbstractGSUBSimpleLookupSub::ReferenceClasses(bool) {
  for (const auto& item : fItems) {
    ReferenceListed(item->Input());
    ReferenceListed(item->Output());
  }
}

void TAbstractGSUBSimpleLookupSub::RemoveClass(TGlyphClass* aClass) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (ListHolds(Items(i).Input(), aClass) || ListHolds(Items(i).Output(), aClass)) ExtractItem(i);
}

void TAbstractGSUBSimpleLookupSub::RemoveInvalidItems() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i).HasInvalidReference()) ExtractItem(i);
}

void TAbstractGSUBSimpleLookupSub::ExplodeItem(int32_t aIndex) {
  // An item with a missing or empty class has no glyph to stand for it: it stays as it is.
  if (!AllClassesFilled(Items(aIndex))) return;
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  auto manyGlyphs = [](const TGlyphClassReferenceList& aList, int32_t& aLast) {
    int32_t n = 0;
    aLast = -1;
    for (int32_t i = 0; i < aList.Count(); ++i)
      if (aList.Items(i)->Count() > 1) ++n, aLast = i;
    return n;
  };
  int32_t lastIn = -1, lastOut = -1;
  const int32_t manyIn = manyGlyphs(item->Input(), lastIn), manyOut = manyGlyphs(item->Output(), lastOut);
  int32_t n = 1;
  if (manyIn <= 1 && manyOut <= 1 && (manyIn == 1 || manyOut == 1)) {
    if (manyIn == 1 && manyOut == 1)
      n = std::min(item->Input().Items(lastIn)->Count(), item->Output().Items(lastOut)->Count());
    else
      n = manyIn == 1 ? item->Input().Items(lastIn)->Count() : item->Output().Items(lastOut)->Count();
  }
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  auto fill = [&](TGlyphClassReferenceList& aTo, const TGlyphClassReferenceList& aFrom, int32_t aLast, int32_t aGlyph) {
    for (int32_t i = 0; i < aFrom.Count(); ++i)
      aTo.Add(classes.ForceByGlyph(aFrom.Items(i)->Glyphs()[static_cast<size_t>(i == aLast ? aGlyph : 0)]));
  };
  for (int32_t l = 0; l < n; ++l) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    fill(made->Input(), item->Input(), lastIn, l);
    fill(made->Output(), item->Output(), lastOut, l);
    made->fIsAlternate = item->fIsAlternate;
    InsertItem(aIndex, std::move(made));
  }
}

void TGSUBMultipleLookupSub::ExplodeItem(int32_t aIndex) {
  const TGSUBSimpleItem& at = Items(aIndex);
  if (at.Input().Count() != 1 || !AllClassesFilled(at)) return;
  const int32_t n = at.Input().Items(0)->Count();
  if (n < 2) return;
  int32_t many = 0;
  for (const TGlyphClass* c : at.Output())
    if (c->Count() > 1) {
      if (c->Count() != n) return;
      ++many;
    }
  if (many != 1) return;
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  for (int32_t k = n - 1; k >= 0; --k) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    made->Input().Add(classes.ForceByGlyph(item->Input().Items(0)->Glyphs()[static_cast<size_t>(k)]));
    for (const TGlyphClass* c : item->Output())
      made->Output().Add(classes.ForceByGlyph(c->Glyphs()[static_cast<size_t>(c->Count() > 1 ? k : 0)]));
    InsertItem(aIndex, std::move(made));
  }
}

void TGSUBLigatureLookupSub::ExplodeItem(int32_t aIndex) {
  const TGSUBSimpleItem& at = Items(aIndex);
  if (at.Input().IsEmpty() || at.Output().IsEmpty() || !AllClassesFilled(at)) return;
  const int64_t a = ProductOf(at.Input(), kMaxExplodedRules + 1);
  // Past the writer's limit the item stays whole: the writer refuses it with its own message.
  if (a < 2 || a > kMaxExplodedRules) return;
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  const TGlyphClass& out = *item->Output().Items(0);
  const int32_t n = item->Input().Count();
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  std::vector<int32_t> pos(static_cast<size_t>(n), 0);
  for (int64_t running = 0; running < a; ++running) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    for (int32_t j = 0; j < n; ++j)
      made->Input().Add(classes.ForceByGlyph(item->Input().Items(j)->Glyphs()[static_cast<size_t>(pos[static_cast<size_t>(j)])]));
    made->Output().Add(classes.ForceByGlyph(out.Glyphs()[static_cast<size_t>(a == out.Count() ? running : 0)]));
    InsertItem(aIndex, std::move(made));
    // The last position varies fastest.
    for (int32_t j = n - 1; j >= 0; --j) {
      if (++pos[static_cast<size_t>(j)] < item->Input().Items(j)->Count()) break;
      pos[static_cast<size_t>(j)] = 0;
    }
  }
}

void TAbstractGSUBSimpleLookupSub::ExplodeAll() {
  for (int32_t i = Count() - 1; i >= 0; --i) ExplodeItem(i);
}

void TAbstractGSUBSimpleLookupSub::BreakClass(TGlyphClass* aClass) {
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (ListHolds(item.Input(), aClass) || ListHolds(item.Output(), aClass)) ExplodeItem(i);
  }
}

void TAbstractGSUBSimpleLookupSub::DeleteDuplicates() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i).fItemIndex == -1) ExtractItem(i);
}

void TAbstractGSUBSimpleLookupSub::PrepareForFontSave() {
  ProcessReferencedClasses();
  SortItems();
  DeleteDuplicates();
}

void TGSUBLigatureLookupSub::PrepareForFontSave() {
  ExplodeAll();
  SortItems();
  DeleteDuplicates();
}

void TAbstractGSUBSimpleLookupSub::AutoClass() {
  ProcessReferencedClasses();
  SortItems();
  DeleteDuplicates();
  SortItems();
}

void TAbstractGSUBSimpleLookupSub::CheckRanges() {
  int64_t in = 0, out = 0;
  for (const auto& item : fItems) {
    if (!item->Input().IsEmpty()) in += ProductOf(item->Input(), int64_t{1} << 40);
    if (!item->Output().IsEmpty()) out += ProductOf(item->Output(), int64_t{1} << 40);
  }
  const int64_t over = in > 65535 ? in : out > 65535 ? out : 0;
  if (over > 0) RaiseError("Lookup %s subtable %s has too many input items (%d)", {Parent()->DisplayName(), DisplayName(), over});
}

int32_t TAbstractGSUBSimpleLookupSub::GetSplitIndex() const {
  int64_t size = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    size += (item.Input().Count() + item.Output().Count() + 2) * 2;
    if (size > 65000) return i;
  }
  return -1;
}

void TAbstractGSUBSimpleLookupSub::SplitForSave() {
  if (fItems.empty()) return;
  const int32_t at = GetSplitIndex();
  // A first item that alone passes the limit stays: moving every item would divide nothing.
  if (at <= 0) return;
  TAbstractFeatureSetLookupSub* made = InsertSubTableAfter();
  MoveItemsTo(*made, at);
  made->PrepareForFontSave();
}

int32_t DividingIndex(int32_t aCount, const std::function<const TGlyphClass*(int32_t)>& aClassOf) {
  if (aCount < 2) return -1;
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> span;  // glyph: its first and last entry
  for (int32_t i = 0; i < aCount; ++i)
    if (const TGlyphClass* c = aClassOf(i))
      for (const TLayoutGlyph* g : c->Glyphs()) {
        auto [it, fresh] = span.emplace(g->GlyphIndex(), std::make_pair(i, i));
        if (!fresh) it->second.second = i;
      }
  std::vector<int32_t> opens(static_cast<size_t>(aCount) + 1, 0);
  for (const auto& [g, s] : span)
    if (s.first < s.second) ++opens[static_cast<size_t>(s.first) + 1], --opens[static_cast<size_t>(s.second) + 1];
  std::vector<bool> divides(static_cast<size_t>(aCount) + 1, false);
  for (int32_t k = 1, open = 0; k < aCount; ++k) {
    open += opens[static_cast<size_t>(k)];
    divides[static_cast<size_t>(k)] = open == 0;
  }
  for (int32_t d = 0; d < aCount; ++d)
    for (const int32_t k : {aCount / 2 + d, aCount / 2 - d})
      if (k >= 1 && k < aCount && divides[static_cast<size_t>(k)]) return k;
  return -1;
}

int32_t TAbstractGSUBSimpleLookupSub::GetHalfSplitIndex() {
  return DividingIndex(Count(), [&](int32_t i) -> const TGlyphClass* {
    const TGSUBSimpleItem& item = Items(i);
    return item.Input().IsEmpty() ? nullptr : item.Input().Items(0);
  });
}

void TAbstractGSUBSimpleLookupSub::MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) {
  auto& to = dynamic_cast<TAbstractGSUBSimpleLookupSub&>(aSubTable);
  const int32_t from = std::clamp<int32_t>(aIndex, 0, Count());
  for (int32_t i = from; i < Count(); ++i) to.fItems.push_back(std::move(fItems[static_cast<size_t>(i)]));
  fItems.resize(static_cast<size_t>(from));
  Changed();
  to.Changed();
}

void TAbstractGSUBSimpleLookupSub::Clear() {
  fItems.clear();
  Changed();
}

void TAbstractGSUBSimpleLookupSub::SortItems() {
  NumberItems();
  // A stable sort by content and original position; duplicates are marked afterwards in one pass.
  auto key = [](const TGSUBSimpleItem& a, const TGSUBSimpleItem& b) {
    const int32_t n = a.Input().Count(), m = b.Input().Count();
    if (n == 0 || m == 0) return n < m ? -1 : n > m ? 1 : 0;
    const int32_t fa = FirstGlyphIndex(a.Input(), 0), fb = FirstGlyphIndex(b.Input(), 0);
    if (fa != fb) return fa < fb ? -1 : 1;
    if (n == 1 && m == 1) return 0;
    if (n != m) return n > m ? -1 : 1;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t x = FirstGlyphIndex(a.Input(), k), y = FirstGlyphIndex(b.Input(), k);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  };
  std::stable_sort(fItems.begin(), fItems.end(), [&](const auto& a, const auto& b) { return key(*a, *b) < 0; });
  for (size_t i = 1; i < fItems.size(); ++i)
    if (key(*fItems[i - 1], *fItems[i]) == 0 && !fItems[i]->Input().IsEmpty()) fItems[i]->fItemIndex = -1;
  Changed();
}

std::pair<const TAbstractGSUBSimpleLookupSub::TIndexEntry*, const TAbstractGSUBSimpleLookupSub::TIndexEntry*> TAbstractGSUBSimpleLookupSub::EntriesOf(
    int32_t aGlyphId) const {
  if (!fIndexBuilt) {
    fIndex.clear();
    for (size_t i = 0; i < fItems.size(); ++i) {
      const TGSUBSimpleItem& item = *fItems[i];
      if (item.fItemIndex < 0 || item.Input().IsEmpty()) continue;
      const TGlyphList& glyphs = item.Input().Items(0)->Glyphs();
      for (size_t p = 0; p < glyphs.size(); ++p)
        fIndex.push_back({glyphs[p]->GlyphIndex(), static_cast<int32_t>(i), static_cast<int32_t>(p)});
    }
    std::sort(fIndex.begin(), fIndex.end(), [](const TIndexEntry& a, const TIndexEntry& b) {
      return a.Glyph != b.Glyph ? a.Glyph < b.Glyph : a.Item != b.Item ? a.Item < b.Item : a.Position < b.Position;
    });
    // One entry per glyph and item: its first position.
    fIndex.erase(std::unique(fIndex.begin(), fIndex.end(),
                             [](const TIndexEntry& a, const TIndexEntry& b) { return a.Glyph == b.Glyph && a.Item == b.Item; }),
                 fIndex.end());
    fIndexStart = FirstEntryTable(fIndex, [](const TIndexEntry& aEntry) { return aEntry.Glyph; });
    fIndexBuilt = true;
  }
  const int64_t first = aGlyphId >= 0 ? FirstEntryOf(fIndexStart, aGlyphId, fIndex.size()) : -1;
  auto lo = first >= 0 ? fIndex.begin() + first
                       : std::lower_bound(fIndex.begin(), fIndex.end(), aGlyphId, [](const TIndexEntry& e, int32_t g) { return e.Glyph < g; });
  auto hi = lo;
  while (hi != fIndex.end() && hi->Glyph == aGlyphId) ++hi;
  return {fIndex.data() + (lo - fIndex.begin()), fIndex.data() + (hi - fIndex.begin())};
}

bool TAbstractGSUBSimpleLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const auto& item : fItems)
    if (item->fItemIndex >= 0 && !item->Input().IsEmpty() && item->Input().Items(0)) item->Input().Items(0)->AddGlyphIdsTo(aFirst);
  return true;
}

bool TAbstractGSUBSimpleLookupSub::BeginApply(IScriptSegment& aSegment, int32_t aIndex, TScriptSegment*& aOut) const {
  aOut = aSegment.AsScriptSegment();
  if (!aOut || aOut->AtBreakPoint()) return false;
  return aOut->Items(aIndex).IncludeGSUB;
}

std::vector<uint16_t> TAbstractGSUBSimpleLookupSub::ReadCoverageAt(TOpenTypeFeatureFontStream& aStream, int64_t aStart, uint16_t aOffset) {
  const int64_t back = aStream.Position();
  TOpenTypeCoverageTable coverage(FeatureSet());
  if (SeekTo(aStream, aStart, aOffset)) coverage.LoadFromStream(aStream);
  aStream.SetPosition(back);
  return coverage.Glyphs();
}

void TAbstractGSUBSimpleLookupSub::ReadSequenceSets(TOpenTypeFeatureFontStream& aStream, const char* aFormatError, bool aAlternate) {
  const int64_t start = aStream.Position();
  if (ReadUInt16BE(aStream) != 1) RaiseError(aFormatError);
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> offsets = ReadWords(aStream, count);
  const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
  if (count != static_cast<int64_t>(covered.size()) || offsets.size() != covered.size())
    RaiseError(aAlternate ? "Expecting coverage table to be the same size as number of Ligature Sets"
                          : "Expecting coverage table to be the same size as number of Sequences");
  for (size_t i = 0; i < covered.size(); ++i) {
    if (!SeekTo(aStream, start, offsets[i])) continue;
    const std::vector<uint16_t> glyphs = ReadOffsets(aStream);
    AddGlyphItem(covered[i], glyphs).fIsAlternate = aAlternate;
  }
}

// ---- single ----

void TGSUBSingleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1 && format != 2) RaiseError("Unknown Single Substitution Table format");
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const TLayoutFont& font = FeatureSet()->FontContainer();
  if (format == 1) {
    const int16_t delta = ReadInt16BE(aStream);
    const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
    // The delta is added modulo 65536, as the format defines it.
    auto out = [delta](uint16_t c) { return static_cast<uint16_t>((c + delta) & 0xFFFF); };
    if (covered.size() < 3) {
      for (uint16_t c : covered)
        if (font.ValidGlyphId(c) && font.ValidGlyphId(out(c))) AddGlyphItem(c, {out(c)});
      return;
    }
    TGlyphClassList& classes = FeatureSet()->GlyphClasses();
    auto in = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont), to = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont);
    for (uint16_t c : covered) {
      in->AddGlyphByID(c);
      to->AddGlyphByID(out(c));
    }
    TGSUBSimpleItem& item = AddItem();
    for (auto* cls : {&in, &to}) {
      TGlyphClass* found = nullptr;
      if (classes.ForceByClass(std::move(*cls), found)) classes.CreateUniqueAutoClassName(*found, "SubstClass");
      (cls == &in ? item.Input() : item.Output()).Add(found);
    }
    return;
  }
  const std::vector<uint16_t> substitutes = ReadOffsets(aStream);
  const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
  const size_t n = std::min(substitutes.size(), covered.size());
  for (size_t i = 0; i < n; ++i)
    if (font.ValidGlyphId(covered[i]) && font.ValidGlyphId(substitutes[i])) AddGlyphItem(covered[i], {substitutes[i]});
}

bool TGSUBSingleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  TShapingGlyph* g = s->GlyphAt(aIndex);
  auto [lo, hi] = EntriesOf(g->GlyphIndex());
  for (auto e = hi; e != lo;) {
    --e;
    TGSUBSimpleItem& item = Items(e->Item);
    if (item.Output().IsEmpty()) continue;
    const TGlyphClass& in = *item.Input().Items(0);
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    const int32_t p = e->Position;
    TLayoutGlyph* o = out.Count() > 1 && p < std::min(in.Count(), out.Count()) ? out.Glyphs()[static_cast<size_t>(p)]
                                                                                : out.Glyphs().front();
    s->StoreSubstitutionSingle(aIndex, ShapingGlyph(o));
    return true;
  }
  return false;
}

bool TGSUBSingleLookupSub::IncludesGlyph(const TLayoutGlyph* aGlyph) const {
  if (!aGlyph) return false;
  auto [lo, hi] = EntriesOf(aGlyph->GlyphIndex());
  return lo != hi;
}

void TGSUBSingleLookupSub::BuildFlatList(TFlatItemList& aList) const {
  std::map<int32_t, TFlatListItem> byGlyph;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || item.Output().IsEmpty()) continue;
    const TGlyphClass* in = item.Input().Items(0);
    const TGlyphClass* out = item.Output().Items(0);
    if (!in || !out || out->Count() == 0) continue;
    std::set<int32_t> seen;  // a glyph twice in one class: its first position
    for (int32_t p = 0; p < in->Count(); ++p) {
      TLayoutGlyph* g = in->Glyphs()[static_cast<size_t>(p)];
      if (!seen.insert(g->GlyphIndex()).second) continue;
      TLayoutGlyph* o = out->Count() > 1 && p < std::min(in->Count(), out->Count()) ? out->Glyphs()[static_cast<size_t>(p)]
                                                                                   : out->Glyphs().front();
      byGlyph[g->GlyphIndex()] = {g, o};
    }
  }
  for (const auto& [id, pair] : byGlyph) aList.push_back(pair);
}

void TScriptCountList::AddScript(uint32_t aScript) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const TScriptCount& c) { return c.Script == aScript; });
  if (it == fItems.end()) it = fItems.insert(fItems.end(), TScriptCount{aScript, 0});
  ++it->Count;
}

const TScriptCount* TScriptCountList::FindScript(uint32_t aScript) const {
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const TScriptCount& c) { return c.Script == aScript; });
  return it == fItems.end() ? nullptr : &*it;
}

uint32_t TScriptCountList::MostPopularScript() const {
  const TScriptCount* best = nullptr;
  for (const TScriptCount& c : fItems)
    if (c.Count > 0 && (!best || c.Count > best->Count)) best = &c;
  return best ? best->Script : ScriptWithoutTag;
}

uint32_t TAbstractGSUBSimpleLookupSub::GetBestInputScript() const {
  TScriptCountList counts;
  for (const auto& item : fItems)
    for (const TGlyphClass* c : item->Input())
      if (c)
        for (const TLayoutGlyph* g : c->Glyphs()) counts.AddScript(g->GetScript());
  return counts.MostPopularScript();
}

void TAbstractGSUBSimpleLookupSub::BuildSequenceFlatList(TFlatItemListMultiple& aList, bool aNeedOutput) const {
  std::map<int32_t, TFlatListItemMultiple> byGlyph;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || (aNeedOutput && item.Output().IsEmpty())) continue;
    const TGlyphClass* in = item.Input().Items(0);
    if (!in) continue;
    std::set<int32_t> seen;  // a glyph twice in one class: its first position
    for (int32_t p = 0; p < in->Count(); ++p) {
      TLayoutGlyph* g = in->Glyphs()[static_cast<size_t>(p)];
      if (seen.insert(g->GlyphIndex()).second) byGlyph[g->GlyphIndex()] = {g, &item, p};
    }
  }
  for (const auto& [id, entry] : byGlyph) aList.push_back(entry);
}

// ---- multiple ----

void TGSUBMultipleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  ReadSequenceSets(aStream, "ReadSubTableMultiple: Only SubstFormat 1 is supported!", false);
}

bool TGSUBMultipleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  auto [lo, hi] = EntriesOf(s->GlyphAt(aIndex)->GlyphIndex());
  if (lo == hi) return false;
  const TIndexEntry& e = *(hi - 1);
  TGSUBSimpleItem& item = Items(e.Item);
  std::vector<TGlyphSequence> outputs;
  outputs.reserve(static_cast<size_t>(item.Output().Count()));
  for (TGlyphClass* c : item.Output()) {
    TGlyphSequence seq;
    for (TLayoutGlyph* g : c->Glyphs()) seq.push_back(ShapingGlyph(g));
    outputs.push_back(std::move(seq));
  }
  s->StoreSubstitutionMultiple(aIndex, outputs, e.Position);
  return true;
}

// ---- alternate ----

void TGSUBAlternateLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  ReadSequenceSets(aStream, "ReadSubTableAlternate: Only SubstFormat 1 is supported!", true);
}

bool TGSUBAlternateLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  auto [lo, hi] = EntriesOf(s->GlyphAt(aIndex)->GlyphIndex());
  int32_t alt = aAlternateIndex;
  bool drawn = false;
  for (auto e = hi; e != lo;) {
    --e;
    TGSUBSimpleItem& item = Items(e->Item);
    if (!s->ValidInputCountExact(item.Input().Count())) continue;
    const int32_t n = item.Output().Count();
    if (alt == -1 && !drawn) {
      // Drawn once per call from the run's generator, kept for any later item of the call.
      drawn = true;
      alt = n > 0 ? std::uniform_int_distribution<int32_t>(0, n - 1)(s->Root()->Random()) : 0;
    }
    if (alt < 0 || alt >= n) continue;
    const TGlyphClass& out = *item.Output().Items(alt);
    if (out.Count() == 0) continue;
    s->StoreSubstitutionSingle(aIndex, ShapingGlyph(out.Glyphs().front()));
    return true;
  }
  return false;
}

// ---- ligature ----

void TGSUBLigatureLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  if (ReadUInt16BE(aStream) != 1) RaiseError("ReadSubTableLigature: Only SubstFormat 1 is supported!");
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadWords(aStream, count);
  const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
  if (count != static_cast<int64_t>(covered.size()) || sets.size() != covered.size())
    RaiseError("Expecting coverage table to be the same size as number of Ligature Sets");
  for (size_t i = 0; i < covered.size(); ++i) {
    if (!SeekTo(aStream, start, sets[i])) continue;
    const int64_t setStart = aStream.Position();
    TGlyphClass* first = ClassOfId(covered[i]);
    for (uint16_t offset : ReadOffsets(aStream)) {
      if (!SeekTo(aStream, setStart, offset)) continue;
      const uint16_t ligature = ReadUInt16BE(aStream);
      const uint16_t components = ReadUInt16BE(aStream);
      TGSUBSimpleItem& item = AddItem();
      item.Output().Add(ClassOfId(ligature));
      if (components == 0) continue;
      item.Input().Add(first);
      for (uint16_t g : ReadWords(aStream, components - 1)) item.Input().Add(ClassOfId(g));
    }
  }
}

namespace {

// The container glyph behind a class's primary glyph; nullptr for an empty class or a glyph of a
// font that is no container.
const TShapingGlyph* PrimaryOf(const TGlyphClass* aClass) {
  return aClass && aClass->Count() > 0 ? dynamic_cast<const TShapingGlyph*>(aClass->PrimaryGlyph()) : nullptr;
}
TGlyphOpenTypeType TypeUsedOf(const TGlyphClass* aClass) {
  const TShapingGlyph* g = PrimaryOf(aClass);
  return g ? g->OTTypeUsed() : gotUnassigned;
}
bool PrimaryUsed(const TGlyphClass* aClass) {
  const TShapingGlyph* g = PrimaryOf(aClass);
  return g && g->Container().IsUsed();
}
bool AllPrimariesUsed(const TGlyphClassReferenceList& aList) {
  return std::all_of(aList.begin(), aList.end(), [](const TGlyphClass* c) { return PrimaryUsed(c); });
}

}  // namespace

void TGSUBSingleLookupSub::MoveCodepoints() {
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    const TGlyphClass* in = item->Input().Items(0);
    const TGlyphClass* out = item->Output().Items(0);
    if (out->Count() == 0) continue;
    for (int32_t i = 0; i < in->Count(); ++i) {
      const auto* source = dynamic_cast<const TShapingGlyph*>(in->Glyphs()[static_cast<size_t>(i)]);
      const auto* target = dynamic_cast<const TShapingGlyph*>(out->Glyphs()[static_cast<size_t>(out->Count() > i ? i : 0)]);
      if (!source || !target || source == target) continue;
      TGlyphContainer& from = source->Container();
      TFontContainer* font = from.FontContainer();
      if (!font || from.Codepoints.empty()) continue;
      const std::vector<int32_t> codepoints = from.Codepoints;
      // The input glyph's character records go with its code points, so no code point is mapped twice.
      font->DeleteByGlyph(from);
      font->AddCharacters(codepoints, target->Container().Index());
    }
  }
}

int32_t TGSUBSingleLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    const TGlyphClass* in = item->Input().Items(0);
    TGlyphClass* out = item->Output().Items(0);
    if (in->Count() == 0) continue;
    const int32_t n = out->Count() == 0 ? 0 : (in->Count() == 1 || out->Count() == 1) ? 1 : std::min(in->Count(), out->Count());
    const TShapingGlyph* pIn = PrimaryOf(in);
    const TShapingGlyph* pOut = PrimaryOf(out);
    if (!pIn) continue;
    if (pIn->Container().IsAccessible()) changed += out->MarkGlyphFlags(lgfOTLFGSUB, n);
    if (pOut && pOut->OTTypeUsed() != gotLigature && pIn->OTTypeCalc() == gotBase) out->SetOTTypeCalc(gotBase, 0);
    if (pIn->OTTypeUsed() == gotLigature) out->SetOTTypeCalc(gotLigature, pIn->Container().LigaCompCountUsed());
  }
  return changed;
}

int32_t TGSUBMultipleLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || !AllPrimariesUsed(item->Input())) continue;
    for (TGlyphClass* out : item->Output())
      if (out && out->Count() > 0) changed += out->MarkGlyphFlags(lgfOTLFGSUB, 1);
  }
  return changed;
}

int32_t TGSUBAlternateLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || !PrimaryUsed(item->Input().Items(0))) continue;
    for (TGlyphClass* out : item->Output())
      if (out) changed += out->MarkGlyphFlagsAll(lgfOTLFGSUB);
  }
  return changed;
}

int32_t TGSUBLigatureLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    if (AllPrimariesUsed(item->Input()) && item->Output().Items(0)->Count() > 0)
      changed += item->Output().Items(0)->MarkGlyphFlags(lgfOTLFGSUB, 1);
    int32_t k = 0;
    for (const TGlyphClass* c : item->Input()) {
      const TGlyphOpenTypeType t = TypeUsedOf(c);
      if (t == gotBase || t == gotLigature) ++k;
    }
    TGlyphClass* out = item->Output().Items(0);
    switch (TypeUsedOf(item->Input().Items(0))) {
      case gotBase:
        if (k >= 2) out->SetOTTypeCalc(gotLigature, k);
        else out->SetOTTypeCalc(gotBase, 0);
        break;
      case gotLigature:
        out->SetOTTypeCalc(gotLigature, k);
        break;
      case gotMark:
        out->SetOTTypeCalc(gotMark, 0);
        break;
      default:
        break;
    }
  }
  return changed;
}

bool TGSUBLigatureLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint()) return false;
  TGlyphPositioning& F = s->Items(aIndex);
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  auto [lo, hi] = EntriesOf(F.Glyph()->GlyphIndex());
  std::vector<TGlyphPositioning*>& components = s->LigatureComponents();
  for (auto e = lo; e != hi; ++e) {
    TGSUBSimpleItem& item = Items(e->Item);
    const int32_t n = item.Input().Count();
    if (!s->ValidInputCount(n) || aIndex + n > s->Count()) continue;
    components.assign(1, &F);
    int64_t combined = e->Position, product = item.Input().Items(0)->Count();
    bool allMarks = F.ActsAsMark(), ok = F.IncludeGSUB;
    for (int32_t j = 1, at = aIndex; j < n && ok; ++j) {
      at = s->GetNextCompGlyph(at, flags, filter);
      if (at < 0) {
        ok = false;
        break;
      }
      TGlyphPositioning& R = s->Items(at);
      const bool rejected = F.fLigatureIndex > 0 && F.fComponentIndex > 0
                                ? (R.fLigatureIndex != F.fLigatureIndex || R.fComponentIndex != F.fComponentIndex)
                                : (R.fLigatureIndex > 0 && R.fComponentIndex > 0 && R.fLigatureIndex != F.fLigatureIndex);
      const TGlyphClass& cls = *item.Input().Items(j);
      const int32_t p = rejected || !R.IncludeGSUB ? -1 : PositionIn(cls, R.Glyph());
      if (p < 0) {
        ok = false;
        break;
      }
      combined = combined * cls.Count() + p;
      product *= cls.Count();
      allMarks = allMarks && R.ActsAsMark();
      components.push_back(&R);
    }
    if (!ok || static_cast<int32_t>(components.size()) != n) continue;
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    TLayoutGlyph* o = out.Glyphs().front();
    if (out.Count() > 1) {
      if (product == out.Count())
        o = out.Glyphs()[static_cast<size_t>(combined)];
      else
        s->DebugData().StoreWarning("Ligature number of input and output items mismatch; using first output glyph");
    }
    s->StoreSubstitutionLigature(aIndex, components, allMarks, ShapingGlyph(o));
    return true;
  }
  return false;
}

}  // namespace vm::fe
