#pragma once
// TThreadList<T>: a list guarded by one re-entrant lock (the generic locked list; the thread
// registry is a different class in common/threading/threadlist.h).
//
// Add, AddUnique, Extract, Remove, Clear, Delete, Insert and Sort take the lock themselves.
// Items, First, IndexOf and Count do not: a caller that walks the list, or keeps an index between
// two calls, holds the lock itself (Acquire/Release, or LockGuard()).
//
// Items are stored by value; for an owning list use std::unique_ptr<X> as T, or override Notify to
// free what leaves the list.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EThreadListException, Exception);

// What happened to an item, for TThreadList::Notify.
enum class TListNotification : uint8_t { lnAdded = 0, lnExtracted = 1, lnRemoved = 2 };

template <class T>
class TThreadList : public TObjectEx {
  VM_CLASS(TThreadList, EThreadListException)

  TThreadList() = default;
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;
  // Virtual calls do not reach a derived class from here, so a derived class that frees items in
  // Notify calls Clear in its own destructor.
  ~TThreadList() override = default;

  void Acquire() { fLock.lock(); }
  void Release() { fLock.unlock(); }
  bool TryAcquire() { return fLock.try_lock(); }
  // Holds the lock for a scope: auto guard = list.LockGuard();
  [[nodiscard]] std::unique_lock<std::recursive_mutex> LockGuard() { return std::unique_lock(fLock); }

  // Appends aItem and returns its index.
  int32_t Add(T aItem) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fItems.push_back(std::move(aItem));
    Notify(fItems.back(), TListNotification::lnAdded);
    return static_cast<int32_t>(fItems.size()) - 1;
  }

  // Appends aItem unless an equal item is present; returns the index of the item in the list.
  int32_t AddUnique(T aItem) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    int32_t index = IndexOf(aItem);
    if (index >= 0) return index;
    return Add(std::move(aItem));
  }

  void Insert(int32_t aIndex, T aItem) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (aIndex < 0 || aIndex > Count()) RangeError("Insert", aIndex);
    auto it = fItems.insert(fItems.begin() + aIndex, std::move(aItem));
    Notify(*it, TListNotification::lnAdded);
  }

  // Removes the first item equal to aItem; returns its former index, or -1.
  int32_t Remove(const T& aItem) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    int32_t index = IndexOf(aItem);
    if (index >= 0) DeleteAt(index, TListNotification::lnRemoved);
    return index;
  }

  void Delete(int32_t aIndex) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (aIndex < 0 || aIndex >= Count()) RangeError("Delete", aIndex);
    DeleteAt(aIndex, TListNotification::lnRemoved);
  }

  // Takes the first item equal to aItem out of the list and returns it; T{} when there is none.
  T Extract(const T& aItem) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    int32_t index = IndexOf(aItem);
    if (index < 0) return T{};
    return ExtractAt(index);
  }

  // Takes the item at aIndex out of the list and returns it.
  T ExtractAt(int32_t aIndex) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (aIndex < 0 || aIndex >= Count()) RangeError("Extract", aIndex);
    T item = std::move(fItems[static_cast<size_t>(aIndex)]);
    fItems.erase(fItems.begin() + aIndex);
    Notify(item, TListNotification::lnExtracted);
    return item;
  }

  void Clear() {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    ClearItems();
  }

  // Sorts with a strict "less" comparer: aLess(a, b) is true when a goes before b.
  template <class Less>
  void Sort(Less aLess) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    std::stable_sort(fItems.begin(), fItems.end(), aLess);
  }

  // Unlocked reads: hold the lock while the answer must stay true.
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  int32_t IndexOf(const T& aItem) const {
    for (size_t i = 0; i < fItems.size(); ++i) {
      if (fItems[i] == aItem) return static_cast<int32_t>(i);
    }
    return -1;
  }
  T& Items(int32_t aIndex) {
    if (aIndex < 0 || aIndex >= Count()) RangeError("Items", aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  const T& Items(int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) RangeError("Items", aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  T& First() { return Items(0); }
  const T& First() const { return Items(0); }

 protected:
  // Called under the lock when an item enters or leaves the list (Clear removes last to first).
  virtual void Notify(const T& /*aItem*/, TListNotification /*aAction*/) {}

 private:
  [[noreturn]] void RangeError(const char* aOperation, int32_t aIndex) const {
    RaiseError(std::string(aOperation) + ": List index out of bounds (" + std::to_string(aIndex) + ")");
  }

  void DeleteAt(int32_t aIndex, TListNotification aAction) {
    T item = std::move(fItems[static_cast<size_t>(aIndex)]);
    fItems.erase(fItems.begin() + aIndex);
    Notify(item, aAction);
  }

  void ClearItems() {
    while (!fItems.empty()) {
      T item = std::move(fItems.back());
      fItems.pop_back();
      Notify(item, TListNotification::lnRemoved);
    }
  }

  // Guards fItems for the modifying operations and for callers that hold it across reads.
  mutable std::recursive_mutex fLock;
  std::vector<T> fItems;
};

}  // namespace vm
