#pragma once
// TObjectPool: a fixed set of objects handed out one thread at a time. A thread that finds every
// object taken waits, without time limit, in a first-come-first-served queue; a release hands the
// object straight to the longest waiting thread. An object must be released by the thread that
// acquired it. The pool owns its objects.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/lists/linkedlist.h"
#include "common/utils/exceptions.h"
#include "platform/event.h"

namespace vm {

VM_EXCEPTION(EObjectPoolException, Exception);

enum class TObjectPoolItemState : uint8_t { opiReleased, opiAcquired };

template <class T>
class TObjectPool : public TObjectEx {
  VM_CLASS(TObjectPool, EObjectPoolException)

  TObjectPool() = default;
  TObjectPool(const TObjectPool&) = delete;
  TObjectPool& operator=(const TObjectPool&) = delete;

  // Appends a released item; only while the pool is being built.
  void Add(std::unique_ptr<T> aItem) {
    std::lock_guard guard(fQueueLock);
    auto item = std::make_unique<TPoolItem>();
    item->fItem = std::move(aItem);
    fItems.push_back(std::move(item));
  }

  bool Aquire(T*& aItem) {
    aItem = nullptr;
    std::unique_lock guard(fQueueLock);
    if (fItems.empty()) RaiseError("Trying to aquire items from an empty pool ?!");
    for (auto& item : fItems) {
      if (item->fState == TObjectPoolItemState::opiReleased) {
        item->fState = TObjectPoolItemState::opiAcquired;
        item->fThreadId = std::this_thread::get_id();
        ++fLockCount;
        aItem = item->fItem.get();
        return true;
      }
    }
    // Every item is taken: queue up and wait for a releasing thread to hand one over.
    auto* request = new TQueueItem();
    fQueue.Add(request);
    guard.unlock();
    request->Event.Wait(platform::kInfinite);
    guard.lock();
    // The releasing thread took the request off the queue; the item stays acquired for us.
    request->Item->fThreadId = std::this_thread::get_id();
    aItem = request->Item->fItem.get();
    delete request;
    return true;
  }

  void Release(T* aItem) {
    std::lock_guard guard(fQueueLock);
    TPoolItem* item = Find(aItem);
    if (!item) return;
    if (item->fState != TObjectPoolItemState::opiAcquired) return;
    if (item->fThreadId != std::this_thread::get_id()) {
      RaiseError("The thread that aquired the object must also release it!");
    }
    if (TQueueItem* request = fQueue.Shift()) {
      request->Item = item;
      request->Event.Set();
    } else {
      item->fState = TObjectPoolItemState::opiReleased;
      item->fThreadId = std::thread::id();
      --fLockCount;
    }
  }

  T* GetItem(int32_t aIndex) const {
    std::lock_guard guard(fQueueLock);
    if (aIndex < 0 || aIndex >= static_cast<int32_t>(fItems.size())) RaiseError("GetItem: index out of range");
    return fItems[aIndex]->fItem.get();
  }
  int32_t Count() const {
    std::lock_guard guard(fQueueLock);
    return static_cast<int32_t>(fItems.size());
  }
  int32_t LockCount() const {
    std::lock_guard guard(fQueueLock);
    return fLockCount;
  }
  // Threads waiting for an item (diagnostics).
  int32_t WaitingCount() const {
    std::lock_guard guard(fQueueLock);
    return fQueue.Count();
  }

 private:
  struct TPoolItem {
    std::unique_ptr<T> fItem;
    TObjectPoolItemState fState = TObjectPoolItemState::opiReleased;
    std::thread::id fThreadId;
  };
  struct TQueueItem : TLinkedListItem {
    platform::Event Event{true, false};
    TPoolItem* Item = nullptr;  // set by the releasing thread before Event
  };

  TPoolItem* Find(T* aItem) {
    for (auto& item : fItems) {
      if (item->fItem.get() == aItem) return item.get();
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<TPoolItem>> fItems;
  TLinkedList<TQueueItem> fQueue;  // waiting requests, oldest first; each is freed by its waiter
  mutable std::mutex fQueueLock;   // guards fItems' states and owners, fQueue and fLockCount
  int32_t fLockCount = 0;
};

}  // namespace vm
