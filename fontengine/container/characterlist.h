#pragma once
// The container's mapping of code points to glyphs: one record per (code point, glyph), kept
// sorted by code point lazily (a search sorts first). A record adds its code point to its glyph's
// code points and takes it away again when it goes.
#include <cstdint>
#include <memory>
#include <vector>

namespace vm::fe {

class TGlyphContainer;

class TCharacterContainer {
 public:
  // Adds aCodepoint to the glyph's code points and marks the glyph's properties changed.
  TCharacterContainer(int64_t aCodepoint, TGlyphContainer* aGlyph);
  // Takes a code point >= 0 out of the glyph's code points.
  ~TCharacterContainer();
  TCharacterContainer(const TCharacterContainer&) = delete;
  TCharacterContainer& operator=(const TCharacterContainer&) = delete;

  int64_t Codepoint() const { return fCodepoint; }
  // Moves the code point in the glyph's code points; a negative one only removes the old one.
  void SetCodepoint(int64_t aCodepoint);
  TGlyphContainer* Glyph() const { return fGlyph; }
  bool MarkedForDeletion = false;

 private:
  int64_t fCodepoint;
  TGlyphContainer* fGlyph;  // not owned
};

class TCharacterList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TCharacterContainer& operator[](int32_t aIndex) const;
  // Appended when the list is unsorted or the code point is above the last; otherwise inserted
  // before any equal code point.
  TCharacterContainer& Add(int64_t aCodepoint, TGlyphContainer* aGlyph);
  // Sorts when needed; aIndex := the lowest index with a code point >= aCodepoint; true when equal.
  bool Find(int64_t aCodepoint, int32_t& aIndex);
  void Clear();
  void Delete(int32_t aIndex);
  // Frees the records marked for deletion, last first.
  void DeleteMarkedForDeletion();
  // Sorts, then frees every record whose code point equals the one before it; true when any went.
  bool RemoveDuplicates();
  void Sort();

 private:
  std::vector<std::unique_ptr<TCharacterContainer>> fItems;
  bool fSortedByCodepoint = true;
};

}  // namespace vm::fe
