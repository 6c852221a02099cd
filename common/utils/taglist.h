#pragma once
// The tag names of a font: sorted, case-insensitive, duplicates ignored, empty names dropped; each
// name may carry its tag id.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class TCardinalList;

class TTagStringList {
 public:
  static constexpr size_t kMaxTagLength = 128;  // characters

  TTagStringList() = default;

  // Cuts aText to its first 128 characters, trims it and adds it in sorted place; a name that the
  // list holds already (in any case) is ignored and its index returned. -1 when nothing remains.
  int Add(std::string_view aText) { return AddObject(aText, 0); }
  int AddObject(std::string_view aText, uint32_t aTagId);
  // Clears the list and adds "Tag0", "Tag1", ... with the values of aList as their tag ids.
  void FromTagIds(const TCardinalList& aList);

  // The names joined by ", ".
  std::string TagString() const;
  // Replaces all names with the pieces of aText between commas (no quoting; blanks are trimmed),
  // sorted once: a text of n names costs n log n.
  void SetTagString(std::string_view aText);

  size_t Count() const { return fItems.size(); }
  const std::string& Strings(size_t aIndex) const { return fItems[aIndex].text; }
  uint32_t TagId(size_t aIndex) const { return fItems[aIndex].tagId; }
  int IndexOf(std::string_view aText) const;
  void Delete(size_t aIndex);
  void Clear() { fItems.clear(); }

 private:
  struct Entry {
    std::string text;
    uint32_t tagId;
  };
  // Binary search: true with the index of an equal name, or false with the insertion point.
  bool Find(std::string_view aText, size_t& aIndex) const;
  int InsertSorted(std::string aText, uint32_t aTagId);
  // Drops every entry whose trimmed text is empty; runs after every change.
  void Changed();

  std::vector<Entry> fItems;
};

}  // namespace vm
