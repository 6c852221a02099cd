#pragma once
// Off-screen bitmaps kept by size, so that previews of one size reuse one bitmap. The list runs
// from the most recently lent entry to the least; at most MaxPoolSize entries are kept (more only
// while every one is lent), and when the pool is full the least recently used free bitmap serves
// another size. Thread-safe: the list is only touched under its mutex, and a new bitmap is made
// outside it and inserted already lent.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fontengine/drawing/vectorcanvas.h"

namespace vm::fe {

class TBitmapPool {
 public:
  using TFactory = std::function<std::unique_ptr<IRasterBitmap>(int32_t aWidth, int32_t aHeight)>;
  explicit TBitmapPool(TFactory aFactory, int32_t aMaxPoolSize = 16);
  TBitmapPool(const TBitmapPool&) = delete;
  TBitmapPool& operator=(const TBitmapPool&) = delete;

  // A bitmap of exactly that size, lent until UnlockBitmap.
  IRasterBitmap* LockBitmapBySize(int32_t aWidth, int32_t aHeight);
  // Returns a lent bitmap; one the pool does not own is ignored.
  void UnlockBitmap(IRasterBitmap* aBitmap);
  int32_t Count() const;
  int32_t MaxPoolSize() const { return fMaxPoolSize; }
  // How many bitmaps the factory has made (for the pool's checks).
  int64_t Created() const;

  // Lends a bitmap for a scope.
  class TLease {
   public:
    TLease(TBitmapPool& aPool, int32_t aWidth, int32_t aHeight)
        : fPool(aPool), fBitmap(aPool.LockBitmapBySize(aWidth, aHeight)) {}
    ~TLease() { fPool.UnlockBitmap(fBitmap); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    IRasterBitmap& operator*() const { return *fBitmap; }
    IRasterBitmap* operator->() const { return fBitmap; }

   private:
    TBitmapPool& fPool;
    IRasterBitmap* fBitmap;
  };

 private:
  struct TEntry {
    bool Locked = false;
    std::unique_ptr<IRasterBitmap> Bitmap;
  };
  IRasterBitmap* FindAndLockBitmap(int32_t aWidth, int32_t aHeight);
  void MoveToFrontAndLock(size_t aIndex);

  TFactory fFactory;
  mutable std::mutex fLock;
  std::vector<TEntry> fList;  // most recently lent first
  int32_t fMaxPoolSize;
  int64_t fCreated = 0;
};

}  // namespace vm::fe
