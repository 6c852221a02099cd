#pragma once
// OpenType script tags: the tag type, the pseudo-script values, and the fixed table that links each
// tag with its display name and the Unicode script name that maps onto it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm::fe {

// Four 8-bit characters in reading order; Signature reads them with the first in the lowest byte
// (arab is 0x62617261). Short tags are padded with blanks. The same 32-bit field holds the
// pseudo-script values below instead of a tag.
struct TOpenTypeScriptTag {
  uint32_t Signature = 0;

  static TOpenTypeScriptTag FromString(std::string_view aTag);
  bool IsSame(const TOpenTypeScriptTag& aScriptTag) const { return Signature == aScriptTag.Signature; }
  char Tag(int aIndex) const { return static_cast<char>((Signature >> (8 * aIndex)) & 0xFF); }
  // The four bytes as a string of length 4.
  std::string ToAnsiString() const;
  std::u16string ToString() const;
};

constexpr uint32_t ScriptUnknown = 0;
constexpr uint32_t ScriptCommon = 1;
constexpr uint32_t ScriptInherited = 2;
constexpr uint32_t ScriptWithoutTag = 4;  // a Unicode script that the table cannot name
constexpr uint32_t ScriptMixed = 8;

// The signature of a tag of up to four characters (padded with blanks).
constexpr uint32_t ScriptTagValue(std::string_view aTag) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    const char c = static_cast<size_t>(i) < aTag.size() ? aTag[static_cast<size_t>(i)] : ' ';
    v = (v << 8) | static_cast<uint8_t>(c);
  }
  return v;
}

// The tag's characters without leading and trailing blanks and control characters.
std::string ScriptTagToDisplayString(uint32_t aTag);
// The display name of the first table row with the tag; "Unknown" when none has it.
std::u16string ScriptTagToName(uint32_t aTag);
bool IsKnownScriptTag(uint32_t aTag);
bool IsValidScriptTag(uint32_t aTag);
// The tag of a Unicode script name as "Scripts.txt" spells it (Old_Italic); 0 when unknown.
uint32_t ScriptNameToTag(std::string_view aScriptName);
// The version-2 tag of the Indic scripts that have one; any other value unchanged.
uint32_t ScriptTagToVersion2(uint32_t aTag);
// Unknown, common or inherited (values 0 to 2); asked at every character added to a run.
inline bool IsNeutralScript(uint32_t aValue) { return aValue <= 2; }
// The script of a run after a character of script b follows one of script a.
uint32_t CombineScripts(uint32_t a, uint32_t b);
bool IsRightToLeftScript(uint32_t aTag);
bool IsComplexScript(uint32_t aTag);
// Direction 0 accepts left-to-right scripts, 1 right-to-left ones, anything else every script.
bool MatchesScriptDirection(uint32_t aTag, uint8_t aDirection);

// One range of "Scripts.txt": its code points (inclusive), its script name for display ('_' shown
// as a space, "Phags_Pa" as "Phags-Pa") and that name's tag.
struct TUnicodeScript {
  int32_t StartCode = 0, EndCode = 0;
  std::string Name;
  uint32_t Script = 0;
};

// The display form of a script name of the file.
std::string ScriptDisplayName(std::string_view aScriptName);

// The Unicode script of every code point, from "Scripts.txt": sorted ranges, each with its script
// name and that name's tag (ScriptNameToTag). Read-only after its load. An empty table (no valid
// line) answers ScriptUnknown and no block for every code point.
class TUnicodeScripts {
 public:
  void LoadFromText(std::string_view aText);
  int32_t Count() const { return static_cast<int32_t>(fRanges.size()); }
  // The script name ("Old_Italic") of a code point; "Unknown" when no range holds it.
  std::string_view ScriptNameOf(int32_t aCodePoint) const;
  // The script tag or pseudo-script value of a code point; ScriptUnknown when no range holds it.
  uint32_t ScriptOf(int32_t aCodePoint) const;
  uint32_t GetScript(int32_t aCodePoint) const { return ScriptOf(aCodePoint); }
  // The range that holds the code point; false when none does.
  bool GetScriptBlock(int32_t aCodePoint, TUnicodeScript& aBlock) const;
  // Every script name of the file, each once, in the order of first appearance.
  const std::vector<std::string>& ScriptNames() const { return fNames; }

 private:
  struct Range {
    int32_t first, last;
    uint32_t name;  // index into fNames
  };
  const Range* Find(int32_t aCodePoint) const;
  std::vector<Range> fRanges;
  std::vector<std::string> fNames;
  std::vector<uint32_t> fTags;  // per name
};

// The process-wide script ranges from the embedded "Scripts.txt", loaded on first use.
const TUnicodeScripts& UnicodeScripts();

// The number of table rows, and row i's tag and display name (for lists and tests).
int32_t ScriptTableCount();
uint32_t ScriptTableTag(int32_t aIndex);
std::u16string_view ScriptTableName(int32_t aIndex);

}  // namespace vm::fe
