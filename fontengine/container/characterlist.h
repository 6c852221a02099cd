#pragma once
// The container's mapping of code points to glyphs: one record per (code point, glyph), kept
// sorted by code point lazily (a search sorts first; a new list keeps the order of its adds until
// then). A record adds its code point to its glyph's
// code points and takes it away again when it goes.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "fontengine/outlines/bulkallocation.h"

namespace vm::fe {

class TGlyphContainer;
class TFontContainer;

class TCharacterContainer {
 public:
  // Adds aCodepoint to the glyph's code points and marks the glyph's properties changed.
  TCharacterContainer(int32_t aCodepoint, TGlyphContainer* aGlyph);
  // Takes a code point >= 0 out of the glyph's code points; the glyph's states stay as they are.
  ~TCharacterContainer();
  TCharacterContainer(const TCharacterContainer&) = delete;
  TCharacterContainer& operator=(const TCharacterContainer&) = delete;
  // A font's load makes one per mapped code point: they are cut from its glyphs' slabs.
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }

  int64_t Codepoint() const { return fCodepoint; }
  // Moves the code point in the glyph's code points; a negative one only removes the old one.
  void SetCodepoint(int32_t aCodepoint);
  TGlyphContainer* Glyph() const { return fGlyph; }
  void MarkForDeletion() { fMarkedForDeletion = true; }
  bool MarkedForDeletion() const { return fMarkedForDeletion; }

  // Derived from the code point (and, in a symbol font, the symbol area U+F000..U+F100), refreshed
  // after each change: not a valid code point; unassigned or a control other than NUL, backspace,
  // tab, line feed, carriage return and U+001D; a character that draws nothing.
  bool IsInvalid() const;
  bool IsUndefined() const;
  bool IsNonVisual() const;
  // The character ought to show ink.
  bool MissingOutlines() const { return !IsNonVisual(); }
  // Ink is expected and the glyph's main outline has none (a glyph without layers counts).
  bool IsIncomplete() const;
  // The main outline is not empty although the character draws nothing.
  bool IsOvercomplete() const;

 private:
  void UpdateFlags() const;
  // Every code point a record is made or moved with is a 32-bit value; with the flags in one byte
  // a record takes 16 bytes.
  TGlyphContainer* fGlyph;  // not owned
  int32_t fCodepoint;
  mutable bool fUpdateRequired : 1 = true, fIsNonVisualChar : 1 = false, fIsInvalid : 1 = false, fIsUndefined : 1 = false;
  bool fMarkedForDeletion : 1 = false;
};

// An owning list of character records.
using TCharacterContainerList = std::vector<std::unique_ptr<TCharacterContainer>>;

class TCharacterList {
 public:
  // The records map glyphs of aFontContainer (Add by glyph index needs it).
  explicit TCharacterList(TFontContainer* aFontContainer = nullptr) : fFontContainer(aFontContainer) {}
  int32_t Count() const { return static_cast<int32_t>(fCharacterList.size()); }
  TCharacterContainer& operator[](int32_t aIndex) const;
  // Appended when the list is unsorted or the code point is above the last; otherwise inserted
  // before any equal code point.
  TCharacterContainer& Add(int64_t aCodepoint, TGlyphContainer* aGlyph);
  // The record placed as above; its index. The list owns it from then on.
  int32_t Add(std::unique_ptr<TCharacterContainer> aValue);
  // The same as adding each in turn (the records are made in this order, and a sorted list ends
  // up as those Adds leave it: equal code points newest first), in one sort instead of an
  // insertion each.
  void Add(std::span<const std::pair<int64_t, TGlyphContainer*>> aRecords);
  // A record for the container's glyph at aGlyphIndex (EListError outside the glyph list); its
  // index in the list.
  int32_t Add(int64_t aCodepoint, int32_t aGlyphIndex);
  // Emptied, then each of aSource's records added in order for this container's glyph of the same
  // index.
  void Assign(const TCharacterList& aSource);
  // Sorts when needed; aIndex := the lowest index with a code point >= aCodepoint; true when equal.
  bool Find(int64_t aCodepoint, int32_t& aIndex);
  void Clear();
  void Delete(int32_t aIndex);
  // Frees the records marked for deletion, last first.
  void DeleteMarkedForDeletion();
  // Frees the records whose glyph is pending deletion, last first.
  void DeleteMarkedGlyphs();
  // Takes a record out of the list without freeing it; null when it is not there.
  std::unique_ptr<TCharacterContainer> Extract(const TCharacterContainer* aCharacter);
  // Raise EListError on an empty list.
  TCharacterContainer& First() const { return (*this)[0]; }
  TCharacterContainer& Last() const { return (*this)[Count() - 1]; }
  // Sorts, then frees every record whose code point equals the one before it; true when any went.
  bool RemoveDuplicates();
  void Sort();
  // After code points were changed in place: the next search sorts again.
  void MarkUnsorted() { fSortedByCodepoint = false; }

 private:
  TFontContainer* fFontContainer;  // not owned
  void BeforeRemoval();
  TCharacterContainerList fCharacterList;
  // A new list appends (a bulk load) and sorts at its first search; Clear makes it keep order.
  bool fSortedByCodepoint = false;
};

}  // namespace vm::fe
