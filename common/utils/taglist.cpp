#include "common/utils/taglist.h"

#include <algorithm>

#include "common/lists/cardinallist.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool TTagStringList::Find(std::string_view aText, size_t& aIndex) const {
  size_t lo = 0, hi = fItems.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = CompareTextAscii(fItems[mid].text, aText);
    if (c == 0) {
      aIndex = mid;
      return true;
    }
    if (c < 0) lo = mid + 1; else hi = mid;
  }
  aIndex = lo;
  return false;
}

int TTagStringList::InsertSorted(std::string aText, uint32_t aTagId) {
  size_t index;
  if (Find(aText, index)) return static_cast<int>(index);
  fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(index), Entry{std::move(aText), aTagId});
  return static_cast<int>(index);
}

int TTagStringList::AddObject(std::string_view aText, uint32_t aTagId) {
  const std::string text(Trim(FirstCharacters(aText, kMaxTagLength)));
  const int index = InsertSorted(text, aTagId);
  Changed();
  return text.empty() ? -1 : index;
}

void TTagStringList::Changed() {
  for (size_t i = fItems.size(); i-- > 0;)
    if (Trim(fItems[i].text).empty()) fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
}

void TTagStringList::FromTagIds(const TCardinalList& aList) {
  fItems.clear();
  for (size_t i = 0; i < aList.Count(); ++i)
    AddObject(SafeFormat("Tag%d", {static_cast<int64_t>(i)}), aList[i]);
}

std::string TTagStringList::TagString() const {
  std::string out;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) out += ", ";
    out += fItems[i].text;
  }
  return out;
}

void TTagStringList::SetTagString(std::string_view aText) {
  // The pieces first, then one sort: a text of many names costs its sort, not a sorted insert each.
  fItems.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = aText.find(',', start);
    const std::string_view piece =
        aText.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string text(Trim(FirstCharacters(piece, kMaxTagLength)));
    if (!text.empty()) fItems.push_back(Entry{std::move(text), 0});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Stable, so that of names equal in any case the first one given stays.
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const Entry& a, const Entry& b) { return CompareTextAscii(a.text, b.text) < 0; });
  fItems.erase(std::unique(fItems.begin(), fItems.end(),
                           [](const Entry& a, const Entry& b) { return CompareTextAscii(a.text, b.text) == 0; }),
               fItems.end());
}

int TTagStringList::IndexOf(std::string_view aText) const {
  size_t index;
  return Find(aText, index) ? static_cast<int>(index) : -1;
}

void TTagStringList::Delete(size_t aIndex) {
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(aIndex));
  Changed();
}

}  // namespace vm
