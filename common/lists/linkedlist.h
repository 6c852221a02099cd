#pragma once
// An intrusive doubly linked list. Elements derive from TLinkedListItem, carry their own links and
// know the list that holds them, so an element leaves its list in constant time and moves to
// another list simply by being added there. The list owns its elements: Clear and the destructor
// free them, and an element's destructor takes it out of its list, so deleting one directly is
// also fine.
//
// The list keeps a cursor (last visited index and element): reading Items by index in either
// direction costs one link per index step. Any unlink, Insert or AddAfter clears the cursor; Add
// keeps it, since appending moves no index.
//
// TLinkedList<T> is the typed form for an element class T derived from TLinkedListItem;
// TLinkedList<> is the untyped one. Pop and Shift on an empty list return nullptr.
//
// Not thread-safe: a list shared between threads is guarded by its owner's lock.
#include <cstdint>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(ELinkedListException, Exception);

class TCustomLinkedList;

class TLinkedListItem : public TObjectEx {
  VM_CLASS(TLinkedListItem, ELinkedListException)

  TLinkedListItem() = default;
  TLinkedListItem(const TLinkedListItem&) = delete;
  TLinkedListItem& operator=(const TLinkedListItem&) = delete;
  ~TLinkedListItem() override;

  TLinkedListItem* Prev() const { return fPrev; }
  TLinkedListItem* Next() const { return fNext; }
  TCustomLinkedList* Parent() const { return fParent; }

  // Takes the element out of its list (the caller then owns it); harmless when it is in none.
  void Unlink();

 private:
  friend class TCustomLinkedList;
  TLinkedListItem* fPrev = nullptr;
  TLinkedListItem* fNext = nullptr;
  TCustomLinkedList* fParent = nullptr;
};

// The untyped core; use it through TLinkedList<T>.
class TCustomLinkedList : public TObjectEx {
  VM_CLASS(TCustomLinkedList, ELinkedListException)

  TCustomLinkedList() = default;
  TCustomLinkedList(const TCustomLinkedList&) = delete;
  TCustomLinkedList& operator=(const TCustomLinkedList&) = delete;
  ~TCustomLinkedList() override;

  int32_t Count() const { return fCount; }
  // Cursor index, -1 when there is no cursor (exposed for tests and diagnostics).
  int32_t CursorIndex() const { return fIndex; }
  // Links followed by index access so far (diagnostics: shows the cursor at work).
  int64_t WalkSteps() const { return fWalkSteps; }

  // Frees all elements, first to last.
  void Clear();

 protected:
  TLinkedListItem* FirstItem() const { return fFirst; }
  TLinkedListItem* LastItem() const { return fLast; }
  void AddItem(TLinkedListItem* aItem);
  void InsertItem(TLinkedListItem* aItem);
  void AddItemAfter(TLinkedListItem* aAfter, TLinkedListItem* aItem);
  TLinkedListItem* PopItem();
  TLinkedListItem* ShiftItem();
  // Element at aIndex by the cursor walk; raises "GetItem: List index out of bounds "%d"".
  TLinkedListItem* GetItemAt(int32_t aIndex);

 private:
  friend class TLinkedListItem;
  int32_t fCount = 0;
  TLinkedListItem* fFirst = nullptr;
  TLinkedListItem* fLast = nullptr;
  TLinkedListItem* fCurrent = nullptr;
  int32_t fIndex = -1;
  int64_t fWalkSteps = 0;
};

template <class T = TLinkedListItem>
class TLinkedList : public TCustomLinkedList {
 public:
  static constexpr std::string_view kClassName = "TLinkedList";
  std::string_view ClassName() const override { return kClassName; }

  T* First() const { return static_cast<T*>(FirstItem()); }
  T* Last() const { return static_cast<T*>(LastItem()); }

  // Appends aItem, taking it out of any list that holds it first. The list takes ownership.
  void Add(T* aItem) { AddItem(aItem); }
  void Push(T* aItem) { AddItem(aItem); }
  // Puts aItem at the front.
  void Insert(T* aItem) { InsertItem(aItem); }
  // Links aItem right behind aAfter; at the front when aAfter is nullptr or the list is empty.
  void AddAfter(T* aAfter, T* aItem) { AddItemAfter(aAfter, aItem); }
  // The last element, left in the list.
  T* Peek() const { return Last(); }
  // Takes the last (Pop) or first (Shift) element out and returns it; the caller owns it.
  T* Pop() { return static_cast<T*>(PopItem()); }
  T* Shift() { return static_cast<T*>(ShiftItem()); }

  T* GetItem(int32_t aIndex) { return static_cast<T*>(GetItemAt(aIndex)); }
  T* operator[](int32_t aIndex) { return GetItem(aIndex); }
};

}  // namespace vm
