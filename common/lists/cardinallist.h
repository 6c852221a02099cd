#pragma once
// A list of unsigned 32-bit values (ids) with its transfer form: a one-column result set, so that
// either reader can take it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class TBinarySerializer;

class TCardinalList {
 public:
  TCardinalList() = default;
  TCardinalList(std::initializer_list<uint32_t> aValues) : fItems(aValues) {}

  size_t Count() const { return fItems.size(); }
  void SetCount(size_t aCount) { fItems.resize(aCount); }
  uint32_t operator[](size_t aIndex) const { return fItems[aIndex]; }
  uint32_t& operator[](size_t aIndex) { return fItems[aIndex]; }
  const std::vector<uint32_t>& Items() const { return fItems; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

  void Add(uint32_t aValue) { fItems.push_back(aValue); }
  // Appends aValue unless the list holds it already.
  void AddUnique(uint32_t aValue);
  bool Contains(uint32_t aValue) const;
  int IndexOf(uint32_t aValue) const;
  void Delete(size_t aIndex) { fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(aIndex)); }
  void Clear() { fItems.clear(); }
  void Assign(const TCardinalList& aSource) { fItems = aSource.fItems; }
  bool operator==(const TCardinalList& aOther) const = default;

  // "S" 1 (columns), "i" count, "U" "" (the column's name), then "c" per value.
  std::string Serialize() const;
  void Serialize(TBinarySerializer& aSerializer) const;
  // False on any malformed input; the list then keeps what was read.
  bool DeSerialize(std::string_view aData) { return DeSerialize(aData.data(), aData.size()); }
  bool DeSerialize(const void* aBuffer, int64_t aSize);

  // Values separated by commas or blanks (double quotes group); an item that is not a signed
  // 32-bit decimal number gives 0.
  void FromCommaSeparated(std::string_view aText);
  // Signed 32-bit decimal values joined by "," with no blanks.
  std::string ToCommaSeparated() const;

 private:
  std::vector<uint32_t> fItems;
};

}  // namespace vm
