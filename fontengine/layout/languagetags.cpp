/*
 * Converts language tags between a packed 32-bit value and text, and looks them up in a constant
 * table. Lookups scan the table from its start and pack each entry's text again for the
 * comparison, so their cost grows with the table.
 */
#include "fontengine/layout/languagetags.h"

#include <iterator>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {
namespace {

const TLanguageTagEntry kLanguageTags[] = {
#include "languagetags.inc"
};

uint32_t EntryTag(const TLanguageTagEntry& e) { return ScriptTagValue(e.Tag); }

const TLanguageTagEntry* FindEntry(uint32_t aTag) {
  for (const auto& e : kLanguageTags)
    if (EntryTag(e) == aTag) return &e;
  return nullptr;
}

}  // namespace

TOpenTypeLanguageTag TOpenTypeLanguageTag::FromString(std::string_view aTag) { return {ScriptTagValue(aTag)}; }

std::string TOpenTypeLanguageTag::ToAnsiString() const {
  if (Tag == 0) return "DFLT";
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((Tag >> (8 * i)) & 0xFF);
  return s;
}

std::u16string TOpenTypeLanguageTag::ToWideString() const {
  const std::string s = ToAnsiString();
  return std::u16string(s.begin(), s.end());
}

std::string TagToText(TOpenTypeLanguageTag aTag) {
  std::string s = aTag.ToAnsiString();
  // Bytes are tested as unsigned, so those from 0x80 up are kept; a tag of four blanks gives an
  // empty string.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string LanguageTagToName(TOpenTypeLanguageTag aTag) {
  if (const auto* e = FindEntry(aTag.Tag)) return Utf16ToUtf8(e->Name);
  return aTag.Tag == 0 ? "Default" : "Unknown";
}

bool IsKnownLanguageTag(TOpenTypeLanguageTag aTag) { return FindEntry(aTag.Tag) != nullptr; }

bool FixLanguageTagCase(TOpenTypeLanguageTag aTag, TOpenTypeLanguageTag& aUpperTag) {
  uint32_t up = 0;
  // Going from the highest byte down puts each byte back in its place: "deu " (0x20756564) becomes
  // "DEU " (0x20554544).
  for (int i = 3; i >= 0; --i) {
    uint8_t c = static_cast<uint8_t>(aTag.Tag >> (8 * i));
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    up = (up << 8) | c;
  }
  aUpperTag.Tag = up;
  // A tag with nothing to raise ends here, even when the table knows it.
  if (up == aTag.Tag) return false;
  const std::string text = TagToText(aUpperTag);
  for (const auto& e : kLanguageTags)
    if (TagToText({EntryTag(e)}) == text) return true;
  return false;
}

// Comparing the packed values directly would let the last character decide first: "ABZ " must come
// before "ACA ", though its value is larger.
int CompareTagChars(uint32_t a, uint32_t b) {
  for (int i = 0; i < 4; ++i) {
    const int ca = static_cast<int>((a >> (8 * i)) & 0xFF), cb = static_cast<int>((b >> (8 * i)) & 0xFF);
    if (ca != cb) return ca - cb;
  }
  return 0;
}

const TLanguageTagEntry* LanguageTagTable(size_t& aCount) {
  aCount = std::size(kLanguageTags);
  return kLanguageTags;
}

}  // namespace vm::fe
