/*
 * Keeps two vectors of equal length in step: Add, Insert, Delete and Clear change both at the same
 * place, so the length of the X list serves as the count of pairs. Item access and deletion share
 * one range check, while insertion has its own.
 */
#pragma once
// TMultiList<X, Y>: two parallel lists; entry i is the pair (X[i], Y[i]). An index outside the
// list raises std::out_of_range.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vm::app {

template <class X, class Y>
class TMultiList {
 public:
  int32_t Add(const X& aX, const Y& aY) {
    fXItems.push_back(aX);
    fYItems.push_back(aY);
    return Count() - 1;
  }
  void Insert(int32_t aIndex, const X& aX, const Y& aY) {
    // aIndex may equal Count(): with three pairs, 3 appends and 4 throws. Check would refuse the
    // 3.
    if (aIndex < 0 || aIndex > Count()) throw std::out_of_range("Argument out of range");
    fXItems.insert(fXItems.begin() + aIndex, aX);
    fYItems.insert(fYItems.begin() + aIndex, aY);
  }
  void Delete(int32_t aIndex) {
    Check(aIndex);
    fXItems.erase(fXItems.begin() + aIndex);
    fYItems.erase(fYItems.begin() + aIndex);
  }
  void Clear() {
    fXItems.clear();
    fYItems.clear();
  }
  int32_t IndexOfX(const X& aX) const { return IndexOf(fXItems, aX); }
  int32_t IndexOfY(const Y& aY) const { return IndexOf(fYItems, aY); }
  X& ItemX(int32_t aIndex) { return fXItems.at(static_cast<size_t>(Check(aIndex))); }
  Y& ItemY(int32_t aIndex) { return fYItems.at(static_cast<size_t>(Check(aIndex))); }
  int32_t Count() const { return static_cast<int32_t>(fXItems.size()); }

 private:
  int32_t Check(int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) throw std::out_of_range("Argument out of range");
    return aIndex;
  }
  template <class T>
  static int32_t IndexOf(const std::vector<T>& aList, const T& aItem) {
    // A linear search with ==, so among duplicates the lowest index wins. The -1 for no match
    // makes ItemX, ItemY and Delete throw if it is passed on to them.
    auto it = std::find(aList.begin(), aList.end(), aItem);
    return it == aList.end() ? -1 : static_cast<int32_t>(it - aList.begin());
  }
  std::vector<X> fXItems;
  std::vector<Y> fYItems;
};

}  // namespace vm::app
