#include "common/utils/taglist.h"

#include "common/lists/cardinallist.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The first aMax characters (code points) of UTF-8 text.
std::string_view CutCharacters(std::string_view s, size_t aMax) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == aMax) return s.substr(0, i);
      ++chars;
    }
  }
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
  const std::string text(Trim(CutCharacters(aText, kMaxTagLength)));
  const int index = InsertSorted(text, aTagId);
  Changed();
  return text.empty() ? -1 : index;
}

void TTagStringList::Changed() {
  if (fUpdating) return;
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
  ++fUpdating;
  fItems.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = aText.find(',', start);
    AddObject(aText.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start), 0);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  --fUpdating;
  Changed();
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
