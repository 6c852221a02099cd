/*
 * Maintains a doubly linked list whose elements carry their own links and a pointer to their list.
 * Adding an element first unlinks it, so it belongs to at most one list at a time. The list
 * deletes the elements it still holds when it is cleared or destroyed. A remembered position
 * speeds up access by index and is dropped when a change could shift it.
 */
#include "common/lists/linkedlist.h"

namespace vm {

TLinkedListItem::~TLinkedListItem() { Unlink(); }

void TLinkedListItem::Unlink() {
  if (fPrev) fPrev->fNext = fNext;
  if (fNext) fNext->fPrev = fPrev;
  if (fParent) {
    // The ends are moved while fNext and fPrev still name the neighbours; both are cleared last.
    if (fParent->fFirst == this) fParent->fFirst = fNext;
    if (fParent->fLast == this) fParent->fLast = fPrev;
    --fParent->fCount;
    // The remembered element may be this one or stand behind it, so the position is forgotten.
    fParent->fIndex = -1;
    fParent->fCurrent = nullptr;
    fParent = nullptr;
  }
  fNext = nullptr;
  fPrev = nullptr;
}

TCustomLinkedList::~TCustomLinkedList() { Clear(); }

void TCustomLinkedList::Clear() {
  while (fFirst) delete fFirst;  // the element's destructor unlinks it
}

void TCustomLinkedList::AddItem(TLinkedListItem* aItem) {
  if (!aItem) return;
  // Unlinking comes before fLast is read, so an element already at the end can be added again.
  // Appending shifts no index, so the remembered position may stay.
  aItem->Unlink();
  aItem->fParent = this;
  if (!fFirst) fFirst = aItem;
  aItem->fPrev = fLast;
  aItem->fNext = nullptr;
  if (fLast) fLast->fNext = aItem;
  fLast = aItem;
  ++fCount;
}

void TCustomLinkedList::InsertItem(TLinkedListItem* aItem) {
  if (!aItem) return;
  aItem->Unlink();
  aItem->fParent = this;
  aItem->fPrev = nullptr;
  aItem->fNext = fFirst;
  if (fFirst) fFirst->fPrev = aItem;
  fFirst = aItem;
  if (!fLast) fLast = aItem;
  ++fCount;
  fIndex = -1;
  fCurrent = nullptr;
}

void TCustomLinkedList::AddItemAfter(TLinkedListItem* aAfter, TLinkedListItem* aItem) {
  if (!aItem) return;
  // An "after" element of another list would corrupt both lists; it is treated like none.
  if (!fFirst || !aAfter || aAfter->fParent != this || aAfter == aItem) {
    InsertItem(aItem);
    return;
  }
  // If aItem already follows aAfter, unlinking first updates aAfter->fNext; otherwise aItem would
  // be linked to itself.
  aItem->Unlink();
  aItem->fParent = this;
  aItem->fPrev = aAfter;
  aItem->fNext = aAfter->fNext;
  if (aAfter->fNext) aAfter->fNext->fPrev = aItem;
  aAfter->fNext = aItem;
  if (fLast == aAfter) fLast = aItem;
  ++fCount;
  fIndex = -1;
  fCurrent = nullptr;
}

// Detaches the last element, or returns null for an empty list; the list no longer deletes it, so
// the caller takes it over.
TLinkedListItem* TCustomLinkedList::PopItem() {
  TLinkedListItem* item = fLast;
  if (item) item->Unlink();
  return item;
}

TLinkedListItem* TCustomLinkedList::ShiftItem() {
  TLinkedListItem* item = fFirst;
  if (item) item->Unlink();
  return item;
}

TLinkedListItem* TCustomLinkedList::GetItemAt(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= fCount) RaiseError("GetItem: List index out of bounds \"%d\"", {aIndex});
  if (fIndex == -1) {
    fIndex = 0;
    fCurrent = fFirst;
  }
  // The walk starts at the last position used: after index 5, index 7 takes two steps and index 4
  // one. The range check above keeps fCurrent from running off either end.
  while (fIndex < aIndex) {
    fCurrent = fCurrent->fNext;
    ++fIndex;
    ++fWalkSteps;
  }
  while (fIndex > aIndex) {
    fCurrent = fCurrent->fPrev;
    --fIndex;
    ++fWalkSteps;
  }
  return fCurrent;
}

}  // namespace vm
