/*
 * Searches, transfers and parses a list of 32-bit ids. The binary form is a result set with one
 * unnamed column, and DeSerialize reads the fields in the order in which Serialize writes them.
 * The text form uses signed decimals, so ids from 2147483648 up appear negative and return to the
 * same bits when read.
 */
#include "common/lists/cardinallist.h"

#include <algorithm>
#include <charconv>

#include "common/utils/serialization.h"

namespace vm {

namespace {

// The smallest value an integer read accepts: a one-byte number with its letter and separator.
constexpr int64_t kMinIntegerValueBytes = 3;

bool IsBlank(char c) { return c > 0 && static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Surrounding blanks and one leading "+" are allowed, but the rest must be a number that fits
// int32_t: "-1" gives -1, while "4294967295" is out of range and gives 0.
int32_t ToIntDef(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

void TCardinalList::AddUnique(uint32_t aValue) {
  // The whole list is scanned on each call, so filling a large list this way takes quadratic time.
  if (!Contains(aValue)) fItems.push_back(aValue);
}

bool TCardinalList::Contains(uint32_t aValue) const { return IndexOf(aValue) >= 0; }

int TCardinalList::IndexOf(uint32_t aValue) const {
  const auto it = std::find(fItems.begin(), fItems.end(), aValue);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

void TCardinalList::Serialize(TBinarySerializer& aSerializer) const {
  aSerializer.WriteShortInt(1);
  aSerializer.WriteInteger(static_cast<int32_t>(fItems.size()));
  aSerializer.WriteString("");
  for (uint32_t v : fItems) aSerializer.WriteCardinal(v);
}

std::string TCardinalList::Serialize() const {
  TBinarySerializer s;
  Serialize(s);
  return s.AsRawByteString();
}

bool TCardinalList::DeSerialize(const void* aBuffer, int64_t aSize) {
  try {
    TBinaryDeSerializer d(aBuffer, aSize);
    if (d.ReadInteger() != 1) d.RaiseError("TCardinalList can have only 1 column");
    const int32_t rows = d.ReadInteger();
    // The row count comes from the input, so it is checked against the smallest size of a value
    // before it decides how much memory the resize takes.
    d.CheckCount(rows, kMinIntegerValueBytes, "TCardinalList.DeSerialize");
    fItems.resize(static_cast<size_t>(rows));
    // The column's name is not used, but it has to be read to reach the values behind it.
    d.ReadString();
    for (int32_t i = 0; i < rows; ++i) fItems[static_cast<size_t>(i)] = static_cast<uint32_t>(d.ReadInteger());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TCardinalList::FromCommaSeparated(std::string_view aText) {
  fItems.clear();
  // The classic delimited-text split: blanks and commas separate, double quotes group ("" is a
  // quote inside a group), a trailing comma gives one more empty item.
  std::vector<std::string> items;
  size_t p = 0;
  const size_t n = aText.size();
  while (p < n && IsBlank(aText[p])) ++p;
  while (p < n) {
    std::string item;
    if (aText[p] == '"') {
      ++p;
      while (p < n) {
        if (aText[p] == '"') {
          // A doubled quote stands for one quote and the group goes on; a single one closes it.
          if (p + 1 < n && aText[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(aText[p++]);
      }
    } else {
      // When a comma stands here the item stays empty and later counts as 0, so "1,,3," gives 1,
      // 0, 3, 0.
      const size_t start = p;
      while (p < n && !IsBlank(aText[p]) && aText[p] != ',') ++p;
      item.assign(aText.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (p < n && IsBlank(aText[p])) ++p;
    if (p < n && aText[p] == ',') {
      ++p;
      // Only a comma that is the very last character adds an item: "1," gives 1 and 0, but "1, "
      // gives just 1.
      if (p == n) items.emplace_back();
      while (p < n && IsBlank(aText[p])) ++p;
    }
  }
  for (const auto& item : items) fItems.push_back(static_cast<uint32_t>(ToIntDef(item)));
}

std::string TCardinalList::ToCommaSeparated() const {
  std::string out;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) out.push_back(',');
    // The cast makes 4294967295 come out as "-1", which FromCommaSeparated turns back into
    // 4294967295.
    out += std::to_string(static_cast<int32_t>(fItems[i]));
  }
  return out;
}

}  // namespace vm
