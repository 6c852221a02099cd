/*
 * Keeps a font's glyphs, characters, masters and related tables together, and turns edits to them
 * into change events. Edits run between BeginUpdate and EndUpdate, which nest; they leave state
 * flags on the glyphs and on the container, and the end of the outermost update has
 * DispatchChanges turn those flags into events. Glyph indexes are repaired lazily: a change of
 * order sets fDirtyGlyphIndexes, and UpdateIndexes must run before an index is relied on. Glyphs
 * may also be pending, standing in the list until a source reads them. TrueType outlines and
 * horizontal metrics are read from raw table bytes, and outlines are written back in the same
 * form.
 */
#include "fontengine/container/fontcontainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

// Shared by all containers in the process. fetch_add returns the value before the addition, so the
// first container gets 1, and containers made on different threads still get different numbers.
std::atomic<uint32_t> gNextFontId{1};

// Below this many glyphs read, a font with pending glyphs looks names up one by one.
constexpr int32_t kFewGlyphsRead = 64;

// A glyph name's hash for the fast name search: the UTF-16 units folded in one by one and the
// result mixed, inline (names are short: a call into a library's byte hash costs more than them).
size_t GlyphNameHash(std::u16string_view aName) {
  // The products wrap modulo 2^64, as unsigned arithmetic does. The shifts at the end carry the
  // high bits down, which matters because the table takes its start position from the low bits
  // alone.
  uint64_t h = 0xCBF29CE484222325u ^ aName.size();
  for (char16_t ch : aName) h = (h ^ ch) * 0x100000001B3u;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  h ^= h >> 32;
  return static_cast<size_t>(h);
}

}  // namespace

TFontContainer::TFontContainer() : fFontId(gNextFontId.fetch_add(1)) { AddStandInMaster(); }

// Needs an empty master list. The current layer is pointed at the new default master in the same
// step, because after a clear it may still refer to a master that is gone.
void TFontContainer::AddStandInMaster() {
  fLayerInstance.SetLayer(&fFontMasters.AddDefault());
  fStandInMaster = true;
}

bool TFontContainer::HoldsStandInMaster() const { return fStandInMaster && fFontMasters.Count() == 1; }

void TFontContainer::SetFeatureSet(std::unique_ptr<IContainerFeatureSet> aFeatureSet) {
  // The block the old set has not consumed must be taken before the old set is destroyed by the
  // assignment below; the new set then loads it. A null argument installs the do-nothing set, so
  // fFeatureSet can be called without a null check.
  const std::vector<uint8_t> pending = fFeatureSet->TakeProjectBlock();
  fFeatureSet = aFeatureSet ? std::move(aFeatureSet) : std::make_unique<TNullFeatureSet>();
  if (!pending.empty()) fFeatureSet->LoadFromProjectBlock(pending);
}

// Order matters here. Work that waits on glyphs is dropped first, then the tables, with the
// character records that point to glyphs, then the glyphs, and the masters after them. The global
// metrics are left alone; Init fills them in itself.
void TFontContainer::ClearAll() {
  fOTTypeCalcWaits = false;
  fPendingGlyphs.reset();
  fFeatureSet->Clear(true);
  fPalettes.Clear();
  fCharacters.Clear();
  fUniVarSequences.Clear();
  fGaspRanges.Clear();
  fHintingTables.Clear();
  fUnknownTables.Clear();
  fCIDKeying.reset();
  // The glyphs go before the masters their layers refer to.
  fGlyphs.clear();
  fVarInstances.Clear();
  fStyleAttributes.Clear();
  fVariableFonts.Clear();
  fTagSettings.Reset();
  // A fresh default master stands in for the emptied list: every glyph has a layer for it.
  fItemVariationStore.Clear();
  fFontMasters.ClearFull();
  fVariationAxes.Clear();
  // The masters the current layer may name are gone.
  AddStandInMaster();
}

// Unlike ClearAll this keeps the glyphs, masters and axes; features, palettes and mappings go. The
// code points are held both in the character list and in each glyph, so both sides have to be
// cleared.
void TFontContainer::Empty() {
  fFeatureSet->Clear(true);
  fPalettes.Clear();
  fCharacters.Clear();
  fUniVarSequences.Clear();
  for (const auto& g : fGlyphs) g->CodePoints().Clear();
}

// Removes what refers to the marked glyphs from characters, features and variation sequences. The
// glyph list itself is not touched; EndUpdate takes glyphs out of it.
void TFontContainer::DeleteMarkedGlyphs() {
  fCharacters.DeleteMarkedGlyphs();
  fFeatureSet->DeleteMarkedGlyphs();
  fUniVarSequences.DeleteMarkedGlyphs();
}

void TFontContainer::Init(bool aIsSymbol, int32_t aFontEmbedding) {
  // The whole setup is one update, so listeners hear of the finished font once instead of after
  // each step. On an exception the update is closed without events, but nothing is rolled back:
  // the old content is already gone.
  BeginUpdate();
  try {
    ClearAll();
    fIsSymbol = aIsSymbol;
    TGlobalMetrics& m = fGlobalMetrics;
    m.UnitsPerEm = 2048;
    m.FontRevision = TFixedRec::FromInt32(0x10000);
    // Seconds since 1904-01-01 00:00 UTC.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() + 2082844800;
    m.Created = m.Modified = now;
    m.FontEmbedding = aFontEmbedding;
    m.VendID = "VM  ";
    if (aIsSymbol) m.CodePageRange1 = 0x80000000u;

    // Must be the first glyph added after the clear: AddGlyph appends, so it gets index 0, the
    // place TrueType reserves for the missing glyph.
    TGlyphContainer& notdef = AddGlyph(u".notdef");
    notdef.AddMissingGlyphOutlines(1024, 1280, 32, 180);
    TGlyphContainer& space = AddGlyph(u"space");
    space.Metrics().InitAW(550);
    if (aIsSymbol) {
      AddCharacter(0xF020, space.Index());
    } else {
      // One glyph serves both the space and the no-break space, so two character records point to
      // the same index.
      AddCharacters({0x0020, 0x00A0}, space.Index());
    }
    EncodingChanged();
    TVarInstance& instance = ForceDefaultInstance();
    instance.Panose = aIsSymbol ? TPanose{5, 0, 1, 0, 1, 0, 0, 0, 0, 0} : TPanose{2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    m.FontName.SetDefaultName(u"New Font");
    instance.NameTypographicSubfamily.SetDefaultName(u"Regular");
    fGaspRanges.AddGaspRange(0xFFFF, 10);
    fFontMasters.DefaultMaster()->Metrics().SetGasp(0, 0xFFFF);
  } catch (...) {
    EndUpdate(false);
    throw;
  }
  EndUpdate(true);
}

TGlyphContainer& TFontContainer::Glyph(int32_t aIndex) const {
  if (!ValidGlyphIndex(aIndex)) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fGlyphs[static_cast<size_t>(aIndex)];
}

void TFontContainer::AddCharacter(int32_t aCodepoint, int32_t aGlyphIndex) {
  fCharacters.Add(aCodepoint, &Glyph(aGlyphIndex));
}

void TFontContainer::AddCharacters(const std::vector<int32_t>& aCodepoints, int32_t aGlyphIndex) {
  std::vector<std::pair<int32_t, int32_t>> mappings;
  mappings.reserve(aCodepoints.size());
  for (int32_t cp : aCodepoints) mappings.emplace_back(cp, aGlyphIndex);
  AddCharacters(mappings);
}

// All indexes are resolved before the character list is touched: if the third of five pairs names
// an invalid glyph, Glyph throws and none of the five is added.
void TFontContainer::AddCharacters(std::span<const std::pair<int32_t, int32_t>> aMappings) {
  std::vector<std::pair<int64_t, TGlyphContainer*>> records;
  records.reserve(aMappings.size());
  for (const auto& [codepoint, glyph] : aMappings) records.emplace_back(codepoint, &Glyph(glyph));
  fCharacters.Add(records);
}

TCharacterContainer* TFontContainer::CharacterByCodepoint(int32_t aCodepoint) {
  int32_t at = 0;
  return fCharacters.Find(aCodepoint, at) ? &fCharacters[at] : nullptr;
}

// Marking comes first and removal follows in one sweep, so positions do not shift under the loop.
// The glyph's own list of code points is cleared as well, to agree with the character list.
void TFontContainer::DeleteByGlyph(TGlyphContainer& aGlyph) {
  for (int32_t i = 0; i < fCharacters.Count(); ++i)
    if (fCharacters[i].Glyph() == &aGlyph) fCharacters[i].MarkForDeletion();
  fCharacters.DeleteMarkedForDeletion();
  aGlyph.CodePoints().Clear();
}

void TFontContainer::DeleteCharactersByCodepoint(const std::vector<int32_t>& aCodepoints) {
  // Refused outside an update because removed characters have to outlive the events about them,
  // and it is EndUpdate that releases them. Code points without a character are skipped.
  if (!IsUpdating()) throw EListError("Characters are deleted inside an update only");
  for (int32_t cp : aCodepoints)
    if (TCharacterContainer* c = CharacterByCodepoint(cp)) RemoveCharacter(*c);
}

// Both ends are inclusive. With records at 65, 66, 66 and 70, asking for 60 to 66 finds 66 at
// position 1 and extends to 2; asking for 60 to 68 misses, gets position 3 and steps back to 2.
// Both give three records. Starts below 32 are raised to 32, a symbol font gives zero counts, and
// aCharacterRange is appended to, not cleared.
TFontContainer::TCharRangeInfo TFontContainer::GetCharacterRangeEx(int32_t aCodepointStart, int32_t aCodepointEnd,
                                                                   TCharacterRange* aCharacterRange) {
  TCharRangeInfo info;
  if (fIsSymbol) return info;
  aCodepointStart = std::max(aCodepointStart, 32);
  int32_t first = 0, last = 0;
  fCharacters.Find(aCodepointStart, first);
  if (!fCharacters.Find(aCodepointEnd, last)) --last;
  // Find gives the first of equal code points; the range ends after the last of the end's.
  else while (last + 1 < fCharacters.Count() && fCharacters[last + 1].Codepoint() == aCodepointEnd) ++last;
  for (int32_t i = first; i >= 0 && i <= last && i < fCharacters.Count(); ++i) {
    TCharacterContainer& c = fCharacters[i];
    if (c.IsUndefined()) ++info.CountUndefined;
    else ++info.CountDefined;
    if (aCharacterRange) aCharacterRange->push_back(&c);
  }
  return info;
}

void TFontContainer::GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                                          int32_t& aLastCharIndexIndex) {
  aFirstIndex = aLastIndex = 0;
  aFirstCharIndexIndex = aLastCharIndexIndex = -1;
  // Indexes and sort order must both be current: the test below reads glyph indexes, and the scans
  // from either end find the lowest and highest code point only in a sorted list. Records on glyph
  // 0 do not count. If none qualifies, the code points stay 0 and the indexes -1.
  UpdateIndexes();
  fCharacters.Sort();
  const auto usable = [](const TCharacterContainer& c) { return c.Codepoint() >= 0 && c.Glyph() && c.Glyph()->Index() > 0; };
  for (int32_t i = 0; i < fCharacters.Count(); ++i)
    if (usable(fCharacters[i])) {
      aFirstIndex = static_cast<int32_t>(fCharacters[i].Codepoint());
      aFirstCharIndexIndex = fCharacters[i].Glyph()->Index();
      break;
    }
  for (int32_t i = fCharacters.Count() - 1; i >= 0; --i)
    if (usable(fCharacters[i])) {
      aLastIndex = static_cast<int32_t>(fCharacters[i].Codepoint());
      aLastCharIndexIndex = fCharacters[i].Glyph()->Index();
      break;
    }
}

void TFontContainer::SetIsSymbol(bool aIsSymbol) {
  if (aIsSymbol == fIsSymbol) return;
  fIsSymbol = aIsSymbol;
  // Runs from the end so that removing a record leaves the positions still to be visited
  // unchanged. A code without a counterpart in the other encoding converts to zero or less, and
  // its record is dropped.
  for (int32_t i = fCharacters.Count() - 1; i >= 0; --i) {
    TCharacterContainer& c = fCharacters[i];
    const int32_t cp = static_cast<int32_t>(c.Codepoint());
    const int32_t converted = aIsSymbol ? UnicodeToSymbolCode(cp) : AnsiCodeToUnicode(cp);
    if (converted <= 0) RemoveCharacter(c);
    else c.SetCodepoint(converted);
  }
  fHaveEncodingChanged = true;
  fHaveGlyphIndexesChanged = true;
  // The conversion can change the order of the codes and can bring two of them to the same value,
  // so the list has to be sorted again and cleared of duplicates.
  fCharacters.MarkUnsorted();
  fCharacters.RemoveDuplicates();
}

void TFontContainer::ConvertToSymbolEx() {
  // Does nothing when the font is a symbol font already, yet the classification below is still
  // applied.
  SetIsSymbol(true);
  SetSymbolClassification();
}

void TFontContainer::ConvertToUnicodeEx() {
  SetIsSymbol(false);
  SetTextClassification();
}

bool TFontContainer::GlyphByCodepoint(int32_t aCodepoint, TGlyphContainer*& aGlyph) {
  // Brought up to date here so that GlyphIndexByCodepoint can read the index straight from the
  // glyph returned. A character record without a glyph counts as not found.
  UpdateIndexes();
  TCharacterContainer* c = CharacterByCodepoint(aCodepoint);
  aGlyph = c ? c->Glyph() : nullptr;
  return aGlyph != nullptr;
}

int32_t TFontContainer::GlyphIndexByCodepoint(int32_t aCodepoint) {
  TGlyphContainer* g = nullptr;
  return GlyphByCodepoint(aCodepoint, g) ? g->Index() : -1;
}

void TFontContainer::BeginFastGlyphNameSearch() {
  // The names are indexed when the first name is looked up: a pass that looks up none pays nothing.
  if (fFastGlyphNameSearchCount++ == 0) fGlyphNameSearcherBuilt = false;
}

// Must be called once for each Begin, on the exception path too; while the count stays above zero,
// lookups go on using the table. A surplus call is ignored.
void TFontContainer::EndFastGlyphNameSearch() {
  if (fFastGlyphNameSearchCount > 0 && --fFastGlyphNameSearchCount == 0) {
    // Assigning an empty list would keep the table's room: the font would hold it from then on.
    std::vector<TGlyphNameSlot>().swap(fGlyphNameSearcher);
    std::vector<bool>().swap(fGlyphNameIsFirst);
    fGlyphNameSearcherBuilt = false;
  }
}

// An open-addressing table with linear probing. Its size is a power of two, so a mask replaces the
// modulo, and at least twice the glyph count, so empty slots remain to end each probe: 100 glyphs
// need 200 and get 256. A slot holds the glyph's position plus one, which leaves 0 to mean empty.
void TFontContainer::BuildGlyphNameSearcher() {
  size_t size = 16;
  while (size < fGlyphs.size() * 2) size *= 2;
  fGlyphNameSearcher.assign(size, {});
  fGlyphNameIsFirst.assign(fGlyphs.size(), true);
  for (size_t i = 0; i < fGlyphs.size(); ++i) {
    const TGlyphName& name = fGlyphs[i]->Name;
    const size_t h = GlyphNameHash(name);
    const uint32_t key = SlotHash(h);
    for (size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
      TGlyphNameSlot& slot = fGlyphNameSearcher[at];
      if (!slot.Glyph) {
        slot = {key, static_cast<uint32_t>(i + 1)};
        break;
      }
      // The stored hash part is compared first, as it rules out most other names without touching
      // the glyph. Two different names can share it, so the full comparison decides.
      if (slot.Hash == key && fGlyphs[slot.Glyph - 1]->Name == name) {  // the first of a name stays
        fGlyphNameIsFirst[i] = false;
        break;
      }
    }
  }
  fGlyphNameSearcherBuilt = true;
}

TGlyphContainer* TFontContainer::FirstGlyphNamedAs(TGlyphContainer& aGlyph) {
  if (fFastGlyphNameSearchCount > 0 && !aGlyph.Name.empty()) {
    UpdateIndexes();
    if (!SearcherCurrent()) BuildGlyphNameSearcher();
    const int32_t i = aGlyph.Index();
    // The flag belongs to a position in the list, so it is used only if the glyph really sits at
    // its index; one that is no longer in the list, or belongs to another font, goes through the
    // search by name. A first holder of its name is answered without hashing.
    if (i >= 0 && static_cast<size_t>(i) < fGlyphs.size() && fGlyphs[static_cast<size_t>(i)].get() == &aGlyph &&
        fGlyphNameIsFirst[static_cast<size_t>(i)])
      return &aGlyph;
  }
  TGlyphContainer* g = nullptr;
  return GlyphByName(aGlyph.Name, g) ? g : nullptr;
}

// aCurrentGlyph is excluded from the answer, which lets a caller ask whether another glyph already
// has a name. Blanks around the name are ignored, and an empty name matches nothing, not even an
// unnamed glyph.
bool TFontContainer::GlyphByNameEx(std::u16string_view aName, const TGlyphContainer* aCurrentGlyph,
                                   TGlyphContainer*& aGlyph) {
  aGlyph = nullptr;
  const std::u16string_view name = TrimBlanks(aName);
  if (name.empty()) return false;
  UpdateIndexes();
  if (fFastGlyphNameSearchCount > 0) {
    if (!SearcherCurrent()) BuildGlyphNameSearcher();
    const size_t h = GlyphNameHash(name), mask = fGlyphNameSearcher.size() - 1;
    const uint32_t key = SlotHash(h);
    TGlyphContainer* found = nullptr;
    for (size_t at = h & mask; fGlyphNameSearcher[at].Glyph; at = (at + 1) & mask) {
      const TGlyphNameSlot& slot = fGlyphNameSearcher[at];
      if (slot.Hash == key && fGlyphs[slot.Glyph - 1]->Name == name) {
        found = fGlyphs[slot.Glyph - 1].get();
        break;
      }
    }
    // The table covers the whole list, so a miss here is final and the scan below is not needed.
    if (!found) return false;
    // The glyph being named does not take its own name: look for another one.
    if (found != aCurrentGlyph) {
      aGlyph = found;
      return true;
    }
  }
  // Reached without a table, or when the table's answer was the excluded glyph. The table holds
  // just the first glyph of each name, so a second one with the same name can be found only by
  // this scan.
  for (const auto& g : fGlyphs) {
    if (g.get() != aCurrentGlyph && g->Name == name) {
      aGlyph = g.get();
      return true;
    }
  }
  return false;
}

int32_t TFontContainer::GlyphIndexByName(std::u16string_view aName) {
  TGlyphContainer* g = nullptr;
  return GlyphByName(aName, g) ? g->Index() : -1;
}

bool TFontContainer::GlyphFromDefinition(std::u16string_view aText, TGlyphContainer*& aGlyph) {
  aGlyph = nullptr;
  const std::u16string_view text = TrimBlanks(aText);
  if (text.empty()) return false;
  // A glyph's own name wins over every other reading: if a glyph is called 65, the text 65 gives
  // that glyph and not the one mapped to code point 65.
  if (GlyphByName(text, aGlyph)) return true;
  auto hex = [](std::u16string_view s, int32_t& v) {
    if (s.empty() || s.size() > 8) return false;
    v = 0;
    for (char16_t ch : s) {
      const int d = ch >= u'0' && ch <= u'9' ? ch - u'0' : ch >= u'a' && ch <= u'f' ? ch - u'a' + 10
                  : ch >= u'A' && ch <= u'F' ? ch - u'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    return true;
  };
  auto decimal = [](std::u16string_view s, int32_t& v) {
    // Nine digits are the most that cannot overflow: 999999999 fits in 32 bits, while ten digits
    // may not.
    if (s.empty() || s.size() > 9) return false;
    v = 0;
    for (char16_t ch : s) {
      if (ch < u'0' || ch > u'9') return false;
      v = v * 10 + (ch - u'0');
    }
    return true;
  };
  int32_t cp = GlyphNameToCodePoint(text);
  if (cp < 0) cp = CodePointOfGlyphName(text);
  int32_t v = -1;
  // 65, $41 and 0x41 all give code point 65, as 4 * 16 + 1 = 65. A failed attempt may leave a
  // partial number in v; it does no harm, since v is read only after a success and each attempt
  // starts from zero.
  if (cp < 0 && (decimal(text, v) || (text.starts_with(u"$") && hex(text.substr(1), v)) ||
                 (text.starts_with(u"0x") && hex(text.substr(2), v))))
    cp = v;
  if (cp < 0 && text.starts_with(u"uni") && text.size() == 7 && hex(text.substr(3), v)) cp = v;
  // The length limits mean four to six hex digits after the u, so u1F600 is accepted and u41 is
  // not. The form uni with exactly four digits has been tried just above.
  if (cp < 0 && text.starts_with(u"u") && text.size() >= 5 && text.size() <= 7 && hex(text.substr(1), v)) cp = v;
  // Leaves out the surrogates 0xD800 to 0xDFFF and anything above 0x10FFFF, neither of which is a
  // character. It also catches the -1 that remains when no reading matched.
  const bool valid = (cp >= 0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0x10FFFF);
  return valid && GlyphByCodepoint(cp, aGlyph);
}

TGlyphContainer& TFontContainer::AddGlyph(std::u16string aName) {
  TGlyphContainer& g = InsertGlyph(GlyphCount());
  g.SetName(aName);
  return g;
}

TGlyphContainer& TFontContainer::InsertGlyph(int32_t aIndex) {
  if (aIndex < 0 || aIndex > GlyphCount()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  SettleOTTypeCalc();
  auto* g = new TGlyphContainer(this, aIndex);
  fGlyphs.emplace(fGlyphs.begin() + aIndex, g);
  g->MainLayer();  // the default master's layer, made without a change to report
  // The count already includes the new glyph. Appending to five glyphs gives index 5 and count 6,
  // no other glyph moves and nothing needs renumbering; an insertion further forward shifts all
  // glyphs after it.
  if (aIndex + 1 != GlyphCount()) GlyphIndexesChanged();
  return *g;
}

// aNewIndex is the glyph's final position, counted after its removal: moving 0 to 2 in A B C D
// leaves B C D, then B C A D. Indexes are merely marked out of date, so several moves cost one
// renumbering.
void TFontContainer::MoveGlyph(int32_t aCurIndex, int32_t aNewIndex) {
  if (!ValidGlyphIndex(aCurIndex) || !ValidGlyphIndex(aNewIndex))
    throw EListError("List index out of bounds (" + std::to_string(ValidGlyphIndex(aCurIndex) ? aNewIndex : aCurIndex) + ")");
  SettleOTTypeCalc();
  auto g = std::move(fGlyphs[static_cast<size_t>(aCurIndex)]);
  fGlyphs.erase(fGlyphs.begin() + aCurIndex);
  fGlyphs.insert(fGlyphs.begin() + aNewIndex, std::move(g));
  fDirtyGlyphIndexes = true;
}

void TFontContainer::UpdateIndexes() {
  if (!fDirtyGlyphIndexes) return;
  for (int32_t i = 0; i < GlyphCount(); ++i) fGlyphs[static_cast<size_t>(i)]->SetIndex(i);
  fDirtyGlyphIndexes = false;
}

void TFontContainer::GlyphIndexesChanged() {
  fDirtyGlyphIndexes = true;
  fHaveGlyphIndexesChanged = true;
  // Inside an update the flags wait for EndUpdate. Outside one the change is sent at once, with no
  // deleted glyphs, and EndDispatch has to balance BeginDispatch even when a listener throws.
  if (fUpdateCount > 0) return;
  UpdateIndexes();
  fEvents.BeginDispatch();
  try {
    DispatchChanges({});
  } catch (...) {
    fEvents.EndDispatch();
    throw;
  }
  fEvents.EndDispatch();
}

void TFontContainer::AxesChanged() {
  fHaveAxesChanged = true;
  InvalidateVariations();
  UpdateAxesValues();
}

void TFontContainer::MastersChanged() {
  fHaveMastersChanged = true;
  // The current layer may name a master that has been removed, so it is set back to the default
  // before the variation data is invalidated and the axis values are worked out again.
  fLayerInstance.SetLayer(fFontMasters.DefaultMaster());
  InvalidateVariations();
  UpdateAxesValues();
}

void TFontContainer::MastersLocationChanged() {
  InvalidateVariations();
  UpdateAxesValues();
}

void TFontContainer::ClearValidationIssues() {
  fHaveValidationChanged = true;
  for (const auto& g : fGlyphs) g->SetHasValidationIssues(false);
}

void TFontContainer::OpenTypeFeaturesChanged() {
  fHaveOpenTypeFeaturesChanged = true;
  // Reported as a change of axes too, so the next dispatch carries the feature, axis and settings
  // states together.
  AxesChanged();
}

// The outermost call first completes what was left waiting, glyphs and lookups included, so edits
// inside an update do not meet half-read data. The count rises afterwards: if the reading throws,
// no update has been opened and none needs closing.
void TFontContainer::BeginUpdate() {
  if (fUpdateCount == 0) {
    SettleOTTypeCalc();
    if (fPendingGlyphs) ReadAllPendingGlyphs();
    fFeatureSet->ReadPendingLookups();
  }
  ++fUpdateCount;
  fIsUpdating = true;
}

// Replaces all glyphs with pending ones and drops the current source. SetPendingGlyphSource must
// therefore be called after this, not before. A negative count is taken as zero.
void TFontContainer::SetPendingGlyphCount(int32_t aCount) {
  fOTTypeCalcWaits = false;  // the glyphs go
  fPendingGlyphs.reset();
  fGlyphs.clear();
  aCount = std::max(aCount, 0);
  fGlyphs.reserve(static_cast<size_t>(aCount));
  for (int32_t i = 0; i < aCount; ++i) {
    // New glyphs (gsNew), as SetGlyphCount makes: the update that ends next reports them inserted.
    fGlyphs.push_back(std::make_unique<TGlyphContainer>(this, i, TGlyphContainer::TPending{i}));
  }
  fDirtyGlyphIndexes = false;
}

void TFontContainer::SetPendingGlyphSource(std::unique_ptr<TPendingGlyphSource> aSource) { fPendingGlyphs = std::move(aSource); }

void TFontContainer::ReadPendingGlyph(TGlyphContainer& aGlyph) {
  if (!aGlyph.IsPending()) return;
  if (fPendingGlyphs) fPendingGlyphs->ReadGlyph(*this, aGlyph);
  // Asked again because there may be no source, or the source may have left the glyph pending.
  // Either way the glyph ends up readable and does not stay pending.
  if (!aGlyph.IsPending()) return;
  // Nothing to read it from: an empty glyph, made as a new glyph is.
  aGlyph.ClearPending();
  const TLoadingGlyph loading(aGlyph);
  aGlyph.MainLayer();
  aGlyph.LayersAsRead().ResetStates();
}

void TFontContainer::ReadAllPendingGlyphs() {
  // Reading a glyph can lead back here, for instance by opening an update; the inner call returns
  // and leaves the work to the outer loop. The source is released only after full success, so
  // after an exception the remaining glyphs can still be read from it.
  if (fReadingAllPending) return;
  fReadingAllPending = true;
  try {
    for (const auto& g : fGlyphs)
      if (g->IsPending()) ReadPendingGlyph(*g);
  } catch (...) {
    fReadingAllPending = false;
    throw;
  }
  fReadingAllPending = false;
  fPendingGlyphs.reset();
}

int32_t TFontContainer::PendingGlyphCount() const {
  int32_t n = 0;
  for (const auto& g : fGlyphs) n += g->IsPending() ? 1 : 0;
  return n;
}

void TFontContainer::EndUpdate(bool aDispatch) {
  if (fUpdateCount > 0 && --fUpdateCount > 0) return;
  // The glyphs pending deletion leave the list, the last first; they live, like the characters
  // unmapped during the update, until the events that name them have been sent.
  std::vector<std::unique_ptr<TGlyphContainer>> deleted;
  // Going backwards keeps the positions still to be checked valid after each erase.
  for (int32_t i = GlyphCount() - 1; i >= 0; --i) {
    if (!fGlyphs[static_cast<size_t>(i)]->Has(gsDeletePending)) continue;
    deleted.push_back(std::move(fGlyphs[static_cast<size_t>(i)]));
    fGlyphs.erase(fGlyphs.begin() + i);
    fDirtyGlyphIndexes = true;
  }
  // Declared after the deleted glyphs and so destroyed before them when the function returns: the
  // character records go first, then the glyphs.
  const std::vector<std::unique_ptr<TCharacterContainer>> deletedCharacters = std::move(fDeletedCharacters);
  fDeletedCharacters.clear();
  UpdateIndexes();
  // Runs on each way out, even when a listener throws. The glyph states are reset in any case, so
  // the same glyph changes are not reported again by the next update, and the container does not
  // stay in updating mode.
  auto finish = [&] {
    ResetAllGlyphStates();
    fUpdateCount = 0;
    fIsUpdating = false;
  };
  if (aDispatch) {
    TGlyphListRef deletedRefs;
    for (const auto& g : deleted) deletedRefs.push_back(g.get());
    fEvents.BeginDispatch();
    try {
      DispatchChanges(deletedRefs);
    } catch (...) {
      fEvents.EndDispatch();
      finish();
      throw;
    }
    fEvents.EndDispatch();
  }
  finish();
}

namespace {

// Puts each glyph back at the start of an evaluation: gsChanging says it still has to be handled,
// and the two marks of earlier processing are taken away.
void MarkAllChanging(const std::vector<std::unique_ptr<TGlyphContainer>>& aGlyphs) {
  for (const auto& g : aGlyphs) {
    g->DoStateChange({gsChanging}, {gsAutoAttachProcessed, gsProcessedLinkedMetrics});
  }
}

}  // namespace

void TFontContainer::ProcessAutoAttach() {
  fFeatureSet->ClearInternalFlags();
  MarkAllChanging(fGlyphs);
  if (!OnPositionGlyphMembers && !fAutoUpdateLinkedMetrics) return;
  // A font that has read only a few of its glyphs evaluates only their expressions: a snapshot of
  // every name would cost more than their few lookups.
  if (!OnPositionGlyphMembers && fPendingGlyphs && GlyphCount() - PendingGlyphCount() < kFewGlyphsRead) {
    ProcessLinkedMetrics();
    return;
  }
  // Both the placement and the metric expressions look glyphs up by name.
  BeginFastGlyphNameSearch();
  try {
    // Counts by index and asks for the glyph count each time, so the loop stays valid if the
    // callback adds glyphs to the list.
    if (OnPositionGlyphMembers)
      for (int32_t i = 0; i < GlyphCount(); ++i)
        if (fGlyphs[static_cast<size_t>(i)]->AutoAttach()) OnPositionGlyphMembers(*fGlyphs[static_cast<size_t>(i)]);
    if (fAutoUpdateLinkedMetrics) ProcessLinkedMetrics();
  } catch (...) {
    EndFastGlyphNameSearch();
    throw;
  }
  EndFastGlyphNameSearch();
}

// Evaluates a glyph only once the glyphs it depends on are done. If C uses B and B uses A, and the
// list runs C, B, A, the first round handles A, the second B, the third C, and a fourth finds
// nothing and stops. Glyphs that depend on each other in a circle stay unprocessed, and the pass
// still ends.
void TFontContainer::ProcessLinkedMetrics() {
  // Each round either processes a glyph (which then leaves gsChanging) or ends the pass.
  for (bool processed = true; processed;) {
    processed = false;
    for (const auto& p : fGlyphs) {
      TGlyphContainer& g = *p;
      // A glyph not read yet evaluates its expressions when it is read.
      if (g.IsPending() || !g.Has(gsChanging) || g.HasChangingDependancy().Contains(gsChanging)) continue;
      g.UpdateLinkedMetrics(g.HasMemberChanges());
      g.MarkChanged();
      processed = true;
    }
  }
}

void TFontContainer::SetAutoUpdateLinkedMetrics(bool aValue) {
  if (aValue == fAutoUpdateLinkedMetrics) return;
  fAutoUpdateLinkedMetrics = aValue;
  if (!aValue) return;
  // Opening the update also reads the pending glyphs, which ProcessLinkedMetrics would otherwise
  // pass over. Should the evaluation throw, the update still ends with events, because some glyphs
  // may already have new metrics.
  BeginUpdate();
  try {
    MarkAllChanging(fGlyphs);
    BeginFastGlyphNameSearch();
    try {
      ProcessLinkedMetrics();
    } catch (...) {
      EndFastGlyphNameSearch();
      throw;
    }
    EndFastGlyphNameSearch();
  } catch (...) {
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

// Works in a fixed order: deletions are announced while the glyphs still exist, then usage flags
// and placement are brought up to date, and only then are the remaining changes collected and
// sent. Collecting earlier would miss what the placement itself changes.
void TFontContainer::DispatchChanges(const TGlyphListRef& aDeleted) {
  if (!aDeleted.empty()) fEvents.DispatchGlyphsDeleted(aDeleted);
  // What the changes call for: the usage flags, the automatic placement of components, and the
  // recalculated glyph classes.
  const bool deleted = !aDeleted.empty();
  bool usage = deleted || fHaveEncodingChanged || fHaveValidationChanged || fHaveOpenTypeFeaturesChanged;
  bool attach = deleted || fHaveOpenTypeFeaturesChanged;
  bool recalcType = false;
  // A glyph not read yet has no layer states.
  auto combinedStates = [](TGlyphContainer& aGlyph) { return aGlyph.IsPending() ? TLayerStates{} : aGlyph.Layers().CalcCombinedStates(); };
  size_t newGlyphs = 0;
  for (const auto& g : fGlyphs) {
    const TLayerStates combined = combinedStates(*g);
    if (g->Has(gsNew)) usage = recalcType = true, ++newGlyphs;
    if (g->Has(gsPropertyChanged) || g->Has(gsAnchorChanged)) usage = attach = recalcType = true;
    if (combined.Contains(lsOutlineChanged) || g->Has(gsOutlineChanged)) usage = attach = true;
  }
  if (usage) {
    UpdateUsageFlags(recalcType);
    // Each outline records whether a glyph it uses has changed; the answers are kept in the states.
    // A glyph not read yet has no outline to ask.
    for (const auto& g : fGlyphs)
      if (!g->IsPending()) g->HasChangedDependancy();
    if (attach) {
      // The placement may change glyph states; no update it opens dispatches.
      ++fUpdateCount;
      try {
        ProcessAutoAttach();
      } catch (...) {
        --fUpdateCount;
        throw;
      }
      --fUpdateCount;
    }
  }

  TGlyphListRef inserted, changed, properties, selection;
  inserted.reserve(newGlyphs);  // a load inserts every glyph
  for (const auto& p : fGlyphs) {
    TGlyphContainer* g = p.get();
    // Worked out afresh, since the placement above may have changed layer states after the first
    // pass read them.
    const TLayerStates combined = combinedStates(*g);
    const bool members = std::as_const(*g).ColorGlyphs().HasMemberChanges() || g->HasMemberChanges();
    // A new glyph is announced as inserted and not also as changed or with new properties; its
    // selection is still reported.
    if (g->Has(gsNew)) {
      inserted.push_back(g);
    } else {
      if (members || combined.Contains(lsOutlineChanged)) {
        g->Layers().InvalidateInstance();
        changed.push_back(g);
      } else if (g->Has(gsAnchorChanged)) {
        changed.push_back(g);
      }
      if (g->Has(gsPropertyChanged) || g->Has(gsTagChanged)) properties.push_back(g);
    }
    if (combined.Contains(lsSelectionChanged) || g->Has(gsAnchorSelectionChanged)) selection.push_back(g);
  }
  TFontChangeStates states;
  if (fHaveOptionsChanged) states.Include(fsOptions);
  if (fHaveSettingsChanged) states.Include(fsSettings);
  if (fHaveGlyphIndexesChanged) states.Include(fsIndexes);
  if (fHaveEncodingChanged) states.Include(fsEncoding);
  if (fHaveOpenTypeFeaturesChanged) states.Include(fsOpenTypeFeatures);
  if (fHaveValidationChanged) states.Include(fsValidation);
  if (fHaveMastersChanged) states |= TFontChangeStates{fsMasters, fsSettings};
  if (fHaveAxesChanged) states |= TFontChangeStates{fsAxes, fsSettings};
  if (!states.Empty()) fEvents.DispatchFontChanged(states);
  // Cleared before the glyph events go out, so a change that one of their listeners flags is kept
  // for the next dispatch.
  fHaveOptionsChanged = fHaveSettingsChanged = fHaveGlyphIndexesChanged = fHaveEncodingChanged =
      fHaveOpenTypeFeaturesChanged = fHaveMastersChanged = fHaveAxesChanged = fHaveValidationChanged = false;
  if (!inserted.empty()) fEvents.DispatchGlyphsInserted(inserted);
  if (!changed.empty()) fEvents.DispatchGlyphsChanged(changed);
  if (!properties.empty()) fEvents.DispatchGlyphPropertiesChanged(properties);
  if (!selection.empty()) fEvents.DispatchGlyphOutlineSelectionChanged(selection);
  if (fHaveGlyphSelectionChanged) {
    // Reset before the event is sent, so a selection change made by a listener is not lost.
    fHaveGlyphSelectionChanged = false;
    fEvents.DispatchGlyphSyncSelection();
  }
}

TGlyfLoadReport TFontContainer::LoadTrueTypeOutlines(std::span<const uint8_t> aLoca, std::span<const uint8_t> aGlyf,
                                                     int32_t aIndexToLocFormat, int32_t aNumGlyphs) {
  if (aIndexToLocFormat != 0 && aIndexToLocFormat != 1)
    RaiseFontExceptionFmt("Unknown loca table format %d", {aIndexToLocFormat});
  // The offsets are checked against the 'loca' bytes before anything is read.
  if (aNumGlyphs < 0) RaiseFontExceptionFmt("Invalid glyph count %d for the loca table", {aNumGlyphs});
  const size_t width = aIndexToLocFormat == 0 ? 2 : 4;
  // The table holds one offset more than there are glyphs, as each glyph ends where the next
  // begins: three glyphs in the short format need 4 * 2 = 8 bytes.
  if ((static_cast<size_t>(aNumGlyphs) + 1) * width > aLoca.size())
    RaiseFontExceptionFmt("The loca table is too short for %d glyphs", {aNumGlyphs});
  auto offset = [&](int32_t aIndex) -> int64_t {
    const uint8_t* p = aLoca.data() + static_cast<size_t>(aIndex) * width;
    // The short format stores half the offset: bytes 0x01 0x02 are 258 and mean 516. In the long
    // format an offset from 0x80000000 up turns negative, and the range check below refuses it as
    // a start.
    if (width == 2) return (p[0] << 8 | p[1]) * 2;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };

  // The glyphs and their parts are cut from shared slabs; built aside and taken over only when
  // complete: a failed load leaves the container as it was.
  TBulkAllocation bulk;
  std::vector<std::unique_ptr<TGlyphContainer>> glyphs;
  glyphs.reserve(static_cast<size_t>(aNumGlyphs));
  TGlyfLoadReport report;
  std::vector<std::string> warnings;
  TGlyfBudget budget(aGlyf.size());
  for (int32_t i = 0; i < aNumGlyphs; ++i) {
    auto g = std::make_unique<TGlyphContainer>(this, i);
    // Glyph names are not part of these tables, so they are carried over from the present glyphs
    // by index.
    if (i < static_cast<int32_t>(fGlyphs.size())) g->Name = fGlyphs[static_cast<size_t>(i)]->Name;
    g->DoStateChange({gsLoading}, {});
    const int64_t start = offset(i), end = offset(i + 1);
    warnings.clear();
    std::string refused;
    // Equal offsets mean an empty glyph, and an end before its start is treated the same way;
    // neither gives a warning. An entry that cannot be read leaves its glyph empty but in place,
    // so the later indexes still match.
    if (end > start && (start < 0 || end > static_cast<int64_t>(aGlyf.size()))) {
      warnings.push_back(Format("Invalid outline data, as it exceeds boundary %d, %d",
                                {end, static_cast<int64_t>(aGlyf.size())}));
    } else if (end > start && !budget.Admit(i, refused)) {
      if (!refused.empty()) {
        TWarningCollector::Add(refused);  // as the entries' own warnings go
        warnings.push_back(std::move(refused));
      }
    } else if (end > start) {
      try {
        g->MainOutline().LoadFromGlyfStream(aGlyf, i, static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                                            &warnings);
      } catch (const FontException& e) {
        // The glyph's own error; the glyph stays empty and the others are read.
        g->MainOutline().Clear();
        warnings.emplace_back(e.what());
      }
      budget.Spend(g->MainOutline());
    }
    for (auto& w : warnings) report.Items.push_back({i, std::move(w)});
    glyphs.push_back(std::move(g));
  }
  // Resolve component references; a missing glyph leaves the member unresolved.
  for (auto& g : glyphs) {
    g->ResetStates();  // loading reports nothing, to the layers neither; the glyphs are not new
    const TOutlineElements& elements = g->MainOutline().Elements();
    if (elements.Count() == 0 || elements[0].ElementType() != etComponent) continue;  // an entry is simple or composite
    for (int32_t k = 0; k < elements.Count(); ++k) {
      TOutlineComponent* c = elements[k].AsComponent();
      if (!c) continue;
      TCompositeMember* m = &c->Component();
      if (m->GlyphIndexOrg < glyphs.size()) {
        m->fGlyph = glyphs[m->GlyphIndexOrg].get();
      } else {
        report.Items.push_back({g->Index(), Format("Composite glyph member refers to missing glyph %d",
                                                   {static_cast<int32_t>(m->GlyphIndexOrg)})});
      }
    }
  }
  fCharacters.Clear();  // its records name the glyphs being replaced
  fOTTypeCalcWaits = false;  // and so do the classes waiting
  // The old glyphs are destroyed here, and nothing before this touches them, so an exception
  // during loading leaves them in use. The character mappings must be filled in after this call,
  // since it empties them.
  fGlyphs = std::move(glyphs);
  return report;
}

void TFontContainer::InitHmtxMetrics(std::span<const uint8_t> aHmtx, int32_t aNumberOfHMetrics) {
  auto be16 = [&](size_t at) { return static_cast<uint16_t>(aHmtx[at] << 8 | aHmtx[at + 1]); };
  // Limited to the full records the bytes can hold, so a count that is too large cannot lead the
  // reading past the end.
  const int32_t longs = std::clamp<int32_t>(aNumberOfHMetrics, 0, static_cast<int32_t>(aHmtx.size() / 4));
  int32_t advance = 0;
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    size_t lsbAt = 0;
    if (i < longs) {
      advance = be16(4 * static_cast<size_t>(i));
      lsbAt = 4 * static_cast<size_t>(i) + 2;
    } else {
      // Glyphs after the full records have a bearing only and keep the last advance read. With two
      // full records, glyph 3 has its bearing at 8 + 2 * 1 = 10 and the advance of glyph 1. Where
      // the bytes run out the loop stops, and the remaining glyphs keep the metrics they had.
      lsbAt = 4 * static_cast<size_t>(longs) + 2 * static_cast<size_t>(i - longs);
      if (longs == 0 || lsbAt + 2 > aHmtx.size()) break;  // checked against the table's bytes
    }
    TGlyphContainer& g = Glyph(i);
    // The same 16 bits are read as signed for the bearing and unsigned for the advance: 0xFFF6 is
    // a bearing of -10 but an advance of 65526.
    g.Metrics().InitHmtxMetrics(static_cast<int16_t>(be16(lsbAt)), advance);
  }
  for (const auto& g : fGlyphs) g->ProcessHorDiff();
  // A separate pass, so that while any glyph is being processed the differences of all the others
  // are still there.
  for (const auto& g : fGlyphs) g->Metrics().ClearHorDiff();
}

void TFontContainer::SaveTrueTypeOutlines(std::vector<uint8_t>& aGlyf, TOffsets& aLoca, bool aIncludeHinting) const {
  TMemoryStream out;
  aLoca.Clear();
  for (const auto& g : fGlyphs) {
    // The offset is noted before the glyph is written. Entries of 13, 0 and 20 bytes give 0, 14,
    // 14 and a closing 34: the first is padded to 14, and the equal pair marks the empty glyph.
    aLoca.Add(static_cast<int32_t>(out.Size()));
    TOutlineBase& o = g->MainOutline();
    o.SaveToStreamTTF(out, o.HasOverlapFlag(), aIncludeHinting);
    if (out.Size() % 2) WriteUInt8(out, 0);  // entries start at even offsets for the short 'loca' format
  }
  // The closing offset gives the last glyph its end; without it a reader could not tell that
  // glyph's length.
  aLoca.Add(static_cast<int32_t>(out.Size()));
  aLoca.Finalize();
  aGlyf = std::move(out.Bytes());
}

}  // namespace vm::fe
