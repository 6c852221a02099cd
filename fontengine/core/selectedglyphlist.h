#pragma once
// The selected glyph indexes of a font view: a sorted list of 32-bit glyph indexes with set-like
// selection operations. Stream form: that of TIntegerList (Int32 count, Int32 values,
// little-endian). Loaded or assigned contents are sorted on the next search.
#include <cstdint>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"
#include "fontengine/core/fontlists.h"

namespace vm::fe {

class TSelectedGlyphList : public TObjectEx {
 public:
  TSelectedGlyphList() : fIntegerList(this) {}
  TSelectedGlyphList(const TSelectedGlyphList&) = delete;
  TSelectedGlyphList& operator=(const TSelectedGlyphList&) = delete;

  void Clear() { fIntegerList.Clear(); }
  int32_t GetCount() const { return fIntegerList.Count(); }
  int32_t Count() const { return GetCount(); }
  // The glyph index at a position; EListError outside the list.
  int32_t GetItems(int32_t aIndex) const { return fIntegerList[aIndex]; }
  bool GetSelected(int32_t aGlyphIndex);
  void SetSelected(int32_t aGlyphIndex, bool aValue);
  void SelectSingleGlyph(int32_t aGlyphIndex);
  void Exclude(TSelectedGlyphList& aSource);
  // Removes the last aCount entries (all of them when there are fewer).
  void DeleteLast(int32_t aCount);
  void Assign(const TSelectedGlyphList& aSource);
  void LoadFromStream(TStream& aStreamData);
  void SaveToStream(TStream& aStreamData) const { fIntegerList.SaveToStream(aStreamData); }

 private:
  // The glyph indexes; every addition marks the owner unsorted.
  class TNotifyingList : public TIntegerList {
   public:
    explicit TNotifyingList(TSelectedGlyphList* aOwner) : fOwner(aOwner) {}
    void Detach() { fOwner = nullptr; }

   protected:
    void Notify(int32_t aValue, TListNotification aAction) override {
      TIntegerList::Notify(aValue, aAction);
      if (fOwner && aAction == TListNotification::lnAdded) fOwner->fSorted = false;
    }

   private:
    TSelectedGlyphList* fOwner;
  };

  void EnsureSorted();
  // True with the position when found; else the insert position.
  bool Search(int32_t aGlyphIndex, int32_t& aPosition);

  bool fSorted = true;
  TNotifyingList fIntegerList;
};

}  // namespace vm::fe
