/*
 * Lends bitmaps by size from a list guarded by one mutex. LockBitmapBySize first asks
 * FindAndLockBitmap for a kept bitmap and calls the factory when that returns null; UnlockBitmap
 * makes the entry available again without moving it.
 */
#include "fontengine/drawing/bitmappool.h"

#include <utility>

namespace vm::fe {

TBitmapPool::TBitmapPool(TFactory aFactory, int32_t aMaxPoolSize)
    : fFactory(std::move(aFactory)), fMaxPoolSize(aMaxPoolSize) {}

void TBitmapPool::MoveToFrontAndLock(size_t aIndex) {
  TEntry e = std::move(fList[aIndex]);
  fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(aIndex));
  e.Locked = true;
  fList.insert(fList.begin(), std::move(e));
}

// The caller must hold fLock. Trimming stops one below the limit: with a limit of 16, 18 entries
// shrink to 15 if enough are free.
IRasterBitmap* TBitmapPool::FindAndLockBitmap(int32_t aWidth, int32_t aHeight) {
  const size_t max = static_cast<size_t>(fMaxPoolSize);
  // Trim: free entries go from the back until fewer than the limit remain.
  if (fList.size() > max)
    for (size_t i = fList.size(); i-- > 0 && fList.size() >= max;)
      if (!fList[i].Locked) fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
  for (size_t i = 0; i < fList.size(); ++i) {
    TEntry& e = fList[i];
    if (!e.Locked && e.Bitmap->Width() == aWidth && e.Bitmap->Height() == aHeight) {
      MoveToFrontAndLock(i);
      return fList.front().Bitmap.get();
    }
  }
  // While there is room, null makes the caller create a bitmap instead of resizing one kept for
  // another size.
  if (fList.size() < max) return nullptr;
  for (size_t i = fList.size(); i-- > 0;) {
    if (!fList[i].Locked) {
      fList[i].Bitmap->SetSize(aWidth, aHeight);
      MoveToFrontAndLock(i);
      return fList.front().Bitmap.get();
    }
  }
  return nullptr;
}

IRasterBitmap* TBitmapPool::LockBitmapBySize(int32_t aWidth, int32_t aHeight) {
  {
    std::lock_guard lock(fLock);
    if (IRasterBitmap* b = FindAndLockBitmap(aWidth, aHeight)) return b;
  }
  // Another thread may insert while the factory runs, so the list can pass the limit; a later
  // search trims it.
  TEntry e{true, fFactory(aWidth, aHeight)};
  IRasterBitmap* b = e.Bitmap.get();
  std::lock_guard lock(fLock);
  ++fCreated;
  fList.insert(fList.begin(), std::move(e));
  return b;
}

void TBitmapPool::UnlockBitmap(IRasterBitmap* aBitmap) {
  if (!aBitmap) return;
  std::lock_guard lock(fLock);
  for (TEntry& e : fList)
    if (e.Bitmap.get() == aBitmap) {
      e.Locked = false;
      return;
    }
}

int32_t TBitmapPool::Count() const {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fList.size());
}

int64_t TBitmapPool::Created() const {
  std::lock_guard lock(fLock);
  return fCreated;
}

}  // namespace vm::fe
