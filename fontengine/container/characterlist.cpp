#include "fontengine/container/characterlist.h"

#include <algorithm>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

TCharacterContainer::TCharacterContainer(int32_t aCodepoint, TGlyphContainer* aGlyph)
    : fGlyph(aGlyph), fCodepoint(aCodepoint) {
  if (!fGlyph) return;
  // The classes waiting read the glyph's mapping as it was.
  if (TFontContainer* font = fGlyph->FontContainer()) font->SettleOTTypeCalc();
  // Only a code point >= 0 is listed: the destructor takes only those out again.
  if (fCodepoint >= 0) fGlyph->CodePoints().Add(aCodepoint);
  fGlyph->DoStateChange({gsPropertyChanged}, {});
}

TCharacterContainer::~TCharacterContainer() {
  // Only the glyph's code points lose it: whoever frees a record says what that changes.
  if (fGlyph && fCodepoint >= 0) fGlyph->CodePoints().Remove(static_cast<int32_t>(fCodepoint));
}

void TCharacterContainer::SetCodepoint(int32_t aCodepoint) {
  if (aCodepoint == fCodepoint) return;
  if (!fGlyph) {
    fCodepoint = aCodepoint;
    fUpdateRequired = true;
    return;
  }
  if (TFontContainer* font = fGlyph->FontContainer()) font->SettleOTTypeCalc();
  TCharacterSelection& cps = fGlyph->CodePoints();
  if (fCodepoint >= 0) cps.Remove(static_cast<int32_t>(fCodepoint));
  fCodepoint = aCodepoint;
  if (fCodepoint >= 0) cps.Add(aCodepoint);
  fGlyph->DoStateChange({gsPropertyChanged}, {});
  fUpdateRequired = true;
}

void TCharacterContainer::UpdateFlags() const {
  if (!fUpdateRequired) return;
  fUpdateRequired = false;
  fIsNonVisualChar = fIsInvalid = fIsUndefined = false;
  const bool symbol = fGlyph && fGlyph->FontContainer() && fGlyph->FontContainer()->IsSymbol();
  if (symbol) {
    fIsInvalid = fCodepoint < 0xF000 || fCodepoint > 0xF100;
    fIsNonVisualChar = fCodepoint == 0xF020;
    return;
  }
  fIsInvalid = IsInvalidCodePoint(fCodepoint);
  // A value outside the code space (-1: the code point taken away) is undefined, and below 0 draws
  // nothing, as the character tables answer for it.
  const int32_t cp = fCodepoint;
  constexpr int32_t kDefined[] = {0x0000, 0x0008, 0x0009, 0x000A, 0x000D, 0x001D};
  fIsUndefined = std::find(std::begin(kDefined), std::end(kDefined), cp) == std::end(kDefined) && IsUndefinedOrControl(cp);
  fIsNonVisualChar = IsInvisibleCharacter(cp);
}

bool TCharacterContainer::IsInvalid() const {
  UpdateFlags();
  return fIsInvalid;
}

bool TCharacterContainer::IsUndefined() const {
  UpdateFlags();
  return fIsUndefined;
}

bool TCharacterContainer::IsNonVisual() const {
  UpdateFlags();
  return fIsNonVisualChar;
}

bool TCharacterContainer::IsIncomplete() const {
  if (!fGlyph || fGlyph->Layers().Empty()) return true;
  const TOutlineBase* main = fGlyph->Layers().MainOutline();
  if (main && main->HasOutlines()) return false;
  return !IsNonVisual();
}

bool TCharacterContainer::IsOvercomplete() const {
  const TOutlineBase* main = fGlyph ? fGlyph->Layers().MainOutline() : nullptr;
  return main && main->GlyphType() != gtEmpty && IsNonVisual();
}

TCharacterContainer& TCharacterList::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fCharacterList[static_cast<size_t>(aIndex)];
}

void TCharacterList::Sort() {
  if (fSortedByCodepoint) return;
  std::stable_sort(fCharacterList.begin(), fCharacterList.end(),
                   [](const auto& a, const auto& b) { return a->Codepoint() < b->Codepoint(); });
  fSortedByCodepoint = true;
}

bool TCharacterList::Find(int64_t aCodepoint, int32_t& aIndex) {
  Sort();
  const auto it = std::lower_bound(fCharacterList.begin(), fCharacterList.end(), aCodepoint,
                                   [](const auto& a, int64_t cp) { return a->Codepoint() < cp; });
  aIndex = static_cast<int32_t>(it - fCharacterList.begin());
  return it != fCharacterList.end() && (*it)->Codepoint() == aCodepoint;
}

TCharacterContainer& TCharacterList::Add(int64_t aCodepoint, TGlyphContainer* aGlyph) {
  auto record = std::make_unique<TCharacterContainer>(static_cast<int32_t>(aCodepoint), aGlyph);
  TCharacterContainer& r = *record;
  Add(std::move(record));
  return r;
}

int32_t TCharacterList::Add(std::unique_ptr<TCharacterContainer> aValue) {
  const int64_t codepoint = aValue->Codepoint();
  if (!fSortedByCodepoint || fCharacterList.empty() || codepoint > fCharacterList.back()->Codepoint()) {
    fCharacterList.push_back(std::move(aValue));
    return Count() - 1;
  }
  int32_t at = 0;
  Find(codepoint, at);
  fCharacterList.insert(fCharacterList.begin() + at, std::move(aValue));
  return at;
}

void TCharacterList::Add(std::span<const std::pair<int64_t, TGlyphContainer*>> aRecords) {
  // Unsorted, or each above the one before (the last of the list first): every Add would append.
  // A record keeps the code point it is made with as 32 bits: the order is that of those.
  bool append = true;
  if (fSortedByCodepoint) {
    bool any = !fCharacterList.empty();
    int64_t previous = any ? fCharacterList.back()->Codepoint() : 0;
    for (const auto& r : aRecords) {
      const int64_t codepoint = static_cast<int32_t>(r.first);
      if (any && codepoint <= previous) {
        append = false;
        break;
      }
      previous = codepoint;
      any = true;
    }
  }
  if (append) {
    // Made in order straight into the list.
    fCharacterList.reserve(fCharacterList.size() + aRecords.size());
    for (const auto& [codepoint, glyph] : aRecords)
      fCharacterList.push_back(std::make_unique<TCharacterContainer>(static_cast<int32_t>(codepoint), glyph));
    return;
  }
  std::vector<std::unique_ptr<TCharacterContainer>> made;
  made.reserve(aRecords.size());
  for (const auto& [codepoint, glyph] : aRecords) made.push_back(std::make_unique<TCharacterContainer>(static_cast<int32_t>(codepoint), glyph));
  // Newest first, then the list's own records: among equal code points that order stays. The
  // keys (code point, that rank) are sorted beside the records, so that the sort visits none of
  // them. They are distinct and come in a few ascending runs (a cmap subtable each, the list's own
  // records), which are merged pairwise until one is left.
  const size_t total = fCharacterList.size() + made.size();
  std::vector<std::pair<int64_t, size_t>> keys;
  keys.reserve(total);
  for (size_t i = 0; i < made.size(); ++i) keys.emplace_back(made[i]->Codepoint(), made.size() - 1 - i);
  for (size_t i = 0; i < fCharacterList.size(); ++i) keys.emplace_back(fCharacterList[i]->Codepoint(), made.size() + i);
  std::vector<size_t> runs{0};
  for (size_t i = 1; i < total; ++i)
    if (keys[i] < keys[i - 1]) runs.push_back(i);
  runs.push_back(total);
  while (runs.size() > 2) {
    std::vector<size_t> merged{0};
    for (size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(keys.begin() + static_cast<ptrdiff_t>(runs[r]), keys.begin() + static_cast<ptrdiff_t>(runs[r + 1]),
                         keys.begin() + static_cast<ptrdiff_t>(runs[r + 2]));
      merged.push_back(runs[r + 2]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs.back());
    runs = std::move(merged);
  }
  TCharacterContainerList sorted;
  sorted.reserve(total);
  for (const auto& k : keys)
    sorted.push_back(std::move(k.second < made.size() ? made[made.size() - 1 - k.second] : fCharacterList[k.second - made.size()]));
  fCharacterList = std::move(sorted);
}

int32_t TCharacterList::Add(int64_t aCodepoint, int32_t aGlyphIndex) {
  if (!fFontContainer || !fFontContainer->ValidGlyphIndex(aGlyphIndex))
    throw EListError("List index out of bounds (" + std::to_string(aGlyphIndex) + ")");
  const TCharacterContainer& added = Add(aCodepoint, &fFontContainer->Glyph(aGlyphIndex));
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fCharacterList[static_cast<size_t>(i)].get() == &added) return i;
  return -1;
}

void TCharacterList::Assign(const TCharacterList& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const auto& r : aSource.fCharacterList) Add(r->Codepoint(), r->Glyph() ? r->Glyph()->Index() : -1);
}

// The classes waiting for their pass read the glyphs' mappings as they are before a record goes.
void TCharacterList::BeforeRemoval() {
  if (fFontContainer) fFontContainer->SettleOTTypeCalc();
}

void TCharacterList::Clear() {
  BeforeRemoval();
  fCharacterList.clear();
  fSortedByCodepoint = true;
}

void TCharacterList::Delete(int32_t aIndex) {
  (void)(*this)[aIndex];
  BeforeRemoval();
  fCharacterList.erase(fCharacterList.begin() + aIndex);
}

void TCharacterList::DeleteMarkedForDeletion() {
  BeforeRemoval();
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fCharacterList[static_cast<size_t>(i)]->MarkedForDeletion()) fCharacterList.erase(fCharacterList.begin() + i);
}

void TCharacterList::DeleteMarkedGlyphs() {
  BeforeRemoval();
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TGlyphContainer* g = fCharacterList[static_cast<size_t>(i)]->Glyph();
    if (g && g->Has(gsDeletePending)) fCharacterList.erase(fCharacterList.begin() + i);
  }
}

std::unique_ptr<TCharacterContainer> TCharacterList::Extract(const TCharacterContainer* aCharacter) {
  BeforeRemoval();
  for (auto it = fCharacterList.begin(); it != fCharacterList.end(); ++it) {
    if (it->get() != aCharacter) continue;
    std::unique_ptr<TCharacterContainer> r = std::move(*it);
    fCharacterList.erase(it);
    return r;
  }
  return nullptr;
}

bool TCharacterList::RemoveDuplicates() {
  BeforeRemoval();
  Sort();
  bool removed = false;
  for (int32_t i = Count() - 1; i > 0; --i) {
    if (fCharacterList[static_cast<size_t>(i)]->Codepoint() == fCharacterList[static_cast<size_t>(i - 1)]->Codepoint()) {
      fCharacterList.erase(fCharacterList.begin() + i);
      removed = true;
    }
  }
  return removed;
}

}  // namespace vm::fe
