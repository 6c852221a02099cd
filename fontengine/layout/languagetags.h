#pragma once
// Language-system tags of OpenType layout: four bytes compared as one 32-bit value (first
// character in the lowest byte, as TOpenTypeScriptTag keeps them), tag 0 standing for a script's
// default language system, and the registry's names of the 634 known tags.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::fe {

struct TOpenTypeLanguageTag {
  uint32_t Tag = 0;

  static TOpenTypeLanguageTag FromString(std::string_view aTag);
  bool IsSame(const TOpenTypeLanguageTag& aOther) const { return Tag == aOther.Tag; }
  bool IsDefault() const { return Tag == 0; }
  // The four characters; "DFLT" for tag 0.
  std::string ToAnsiString() const;
  std::u16string ToWideString() const;
};

// ToAnsiString without leading and trailing blanks and control characters.
std::string TagToText(TOpenTypeLanguageTag aTag);
// The name of the first table entry with the tag; "Default" for tag 0, "Unknown" for others.
std::string LanguageTagToName(TOpenTypeLanguageTag aTag);
bool IsKnownLanguageTag(TOpenTypeLanguageTag aTag);
// aUpperTag always receives the tag with 'a'..'z' raised; true only when that changed the tag and
// the raised tag's text is that of a known tag.
bool FixLanguageTagCase(TOpenTypeLanguageTag aTag, TOpenTypeLanguageTag& aUpperTag);
// Orders two four-byte tags by their characters as unsigned bytes (negative, 0, positive).
int CompareTagChars(uint32_t a, uint32_t b);

// The table in its order: the tag (four characters) and its name.
struct TLanguageTagEntry {
  const char* Tag;
  const char16_t* Name;
};
const TLanguageTagEntry* LanguageTagTable(size_t& aCount);

}  // namespace vm::fe
