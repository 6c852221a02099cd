#pragma once
// TListEx: a pointer list whose sort passes the list to its comparison (quicksort, not stable;
// identical pointers compare equal without a call).
#include <functional>
#include <vector>

namespace vm::app {

class TListEx : public std::vector<void*> {
 public:
  using TCompareEx = std::function<int(TListEx& aList, void* aItem1, void* aItem2)>;

  void SortEx(const TCompareEx& aCompare) {
    if (size() > 1) QuickSort(aCompare, 0, static_cast<long>(size()) - 1);
  }

 private:
  int Compare(const TCompareEx& aCompare, void* a, void* b) { return a == b ? 0 : aCompare(*this, a, b); }
  void QuickSort(const TCompareEx& aCompare, long aLeft, long aRight) {
    while (aLeft < aRight) {
      long i = aLeft, j = aRight;
      void* pivot = (*this)[static_cast<size_t>((aLeft + aRight) / 2)];
      do {
        while (Compare(aCompare, (*this)[static_cast<size_t>(i)], pivot) < 0) ++i;
        while (Compare(aCompare, (*this)[static_cast<size_t>(j)], pivot) > 0) --j;
        if (i <= j) {
          if (i != j) std::swap((*this)[static_cast<size_t>(i)], (*this)[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (aLeft < j) QuickSort(aCompare, aLeft, j);
      aLeft = i;
    }
  }
};

}  // namespace vm::app
