#pragma once
// The Unicode blocks of "Blocks.txt" with the number of named characters in each, the fixed
// pseudo-blocks of symbol and legacy-code-page fonts, and the undefined-or-control test.
//
// Threads: a block table is written by its load and CalculateBlockSizes; the process-wide table
// (UnicodeBlocks()) is completed once on first use and only read afterwards, without a lock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontlists.h"

namespace vm {
class TStream;
}

namespace vm::fe {

struct TUnicodeMapping;
class TUnicodeNames;

struct TUnicodeBlock {
  std::u16string CharNameFirst;
  std::u16string CharNameLast;
  int32_t StartCode = 0;
  int32_t EndCode = 0;
  int32_t LastChar = 0;
  std::u16string BlockName;
  int32_t Size = 0;
  int32_t CharCount = 0;
  bool HasKnownUnicodeNames = false;

  // EndCode - StartCode + 1; 1 when that is not positive.
  int32_t BlockSize() const;
  bool Contains(int32_t aValue) const { return aValue >= StartCode && aValue <= EndCode; }
  // Counts one named character.
  void MarkKnownChar(const TUnicodeMapping& aUnicodeMapping);
  // Derives CharCount and HasKnownUnicodeNames from the count.
  void CalcSizeAndKnown();
};

class TUnicodeBlocks {
 public:
  TUnicodeBlocks();
  TUnicodeBlocks(const TUnicodeBlocks&) = delete;
  TUnicodeBlocks& operator=(const TUnicodeBlocks&) = delete;

  // Parses the file when it exists; otherwise only clears the list.
  void LoadFromFile(const std::filesystem::path& aFilename);
  void LoadFromStream(TStream& aData);
  void LoadFromText(std::string_view aText);

  int32_t Count() const { return static_cast<int32_t>(fBlocks.size()); }
  const TUnicodeBlock& operator[](int32_t aIndex) const { return *fBlocks.at(static_cast<size_t>(aIndex)); }
  // A block handed out for change: searches scan until UpdateOrdered runs again.
  TUnicodeBlock& operator[](int32_t aIndex) {
    fOrdered = false;
    return *fBlocks.at(static_cast<size_t>(aIndex));
  }
  // Appends an empty block and returns it.
  TUnicodeBlock& AddBlock();

  // The first block that contains the value; null when none.
  const TUnicodeBlock* GetUnicodeBlock(int32_t aValue) const;
  // The symbol pseudo-blocks for a symbol font; otherwise aCurrentBlock when it contains the value
  // (a cache for walks over ascending code points), else GetUnicodeBlock.
  const TUnicodeBlock* GetUnicodeBlockByValue(int32_t aValue, const TUnicodeBlock* aCurrentBlock,
                                              bool aIsSymbol) const;
  // Counts the named characters of every block.
  void CalculateBlockSizes(const TUnicodeNames& aUnicodeNames);
  // Copies aBlocksSource with "Reserved" fillers over the gaps before its blocks.
  void Extend(const TUnicodeBlocks& aBlocksSource);
  // Rechecks whether the blocks ascend without overlap (then lookups use a binary search).
  void UpdateOrdered();

  const TUnicodeBlock& SymbolUnicodeBlockBefore() const { return fFixed[0]; }
  const TUnicodeBlock& SymbolUnicodeBlock() const { return fFixed[1]; }
  const TUnicodeBlock& SymbolUnicodeBlockAfter() const { return fFixed[2]; }
  const TUnicodeBlock& NonUnicodeBlock() const { return fFixed[3]; }
  const TUnicodeBlock& PRCBlock() const { return fFixed[4]; }
  const TUnicodeBlock& Big5Block() const { return fFixed[5]; }
  const TUnicodeBlock& WansungBlock() const { return fFixed[6]; }
  const TUnicodeBlock& PostScriptWestern2UnicodeBlock() const { return fFixed[7]; }

 private:
  void ParseBlocks(std::string_view aText);

  std::vector<std::unique_ptr<TUnicodeBlock>> fBlocks;
  TUnicodeBlock fFixed[8];
  // The blocks ascend and do not overlap, so a binary search finds what a front-to-back scan finds.
  bool fOrdered = true;
};

// A block present in one font.
class TAvailableUnicodeBlock {
 public:
  TAvailableUnicodeBlock(const TUnicodeBlock* aBlock, int32_t aFirstCharacter)
      : fBlock(aBlock), fFirstCharacter(aFirstCharacter) {}
  ~TAvailableUnicodeBlock() {
    if (fFreeBlock) delete fBlock;
  }
  TAvailableUnicodeBlock(const TAvailableUnicodeBlock&) = delete;
  TAvailableUnicodeBlock& operator=(const TAvailableUnicodeBlock&) = delete;

  const TUnicodeBlock* Block() const { return fBlock; }
  int32_t FirstCharacter() const { return fFirstCharacter; }
  int32_t DisplayCount() const { return fDisplayCount; }
  void SetDisplayCount(int32_t aCount) { fDisplayCount = aCount; }
  // The block becomes owned (freed with this object).
  void SetFreeBlock(bool aFree) { fFreeBlock = aFree; }
  int32_t MaxSizeAndCharacterDisplayCount() const {
    return fBlock && fBlock->Size > fDisplayCount ? fBlock->Size : fDisplayCount;
  }

 private:
  const TUnicodeBlock* fBlock;
  int32_t fFirstCharacter;
  int32_t fDisplayCount = 0;
  bool fFreeBlock = false;
};

using TAvailableUnicodeBlocks = std::vector<std::unique_ptr<TAvailableUnicodeBlock>>;

// The text of one code point: for a symbol font the character (code - U+F000) of U+F020 to U+F07E
// and empty text otherwise; else one blank for a negative value, else the UTF-16 form.
std::u16string CodePointToString(int32_t aCodePoint, bool aIsSymbol);
inline char16_t HighSurrogateOf(int32_t aCodePoint) { return static_cast<char16_t>((aCodePoint >> 10) + 0xD7C0); }
inline char16_t LowSurrogateOf(int32_t aCodePoint) { return static_cast<char16_t>((aCodePoint & 0x3FF) | 0xDC00); }

// A parse error of a character selection's text form.
VM_EXCEPTION(ECharacterSelectionException, Exception);

// A list of code points, in insertion order until sorted; duplicates allowed until removed. Its text
// form is single values and ranges separated by commas ("$41-$43, $61"; decimal, "$" or "0x"
// hexadecimal on reading).
class TCharacterSelection : public TIntegerList {
 public:
  // The code points of the text's characters above U+0020, in order, duplicates included.
  void AssignStringEx(std::u16string_view aInput);
  // Parses the text form; a parse error raises ECharacterSelectionException (the values appended
  // before it stay).
  void AssignCharactersEx(std::u16string_view aInput);
  // The same parse; false on an error.
  bool TryAssignCharactersEx(std::u16string_view aInput);
  std::u16string ToStringEx(bool aSort);
  void SortByValue() { Sort(); }
  // Deletes every later occurrence of a value; returns the number deleted.
  int32_t RemoveDuplicates();
  int32_t SortAndRemoveDuplicates();
  // Sorts both lists, then compares them.
  bool MatchesEx(TCharacterSelection& aList);
  // Parses the text form into the list; the error message, or empty on success.
  std::string ParseText(std::u16string_view aInput);

 private:
  static int32_t FetchNumber(std::u16string_view& aText);
};

// True when the code point lies in no block, or in a block of named characters without a record or
// with a control record, or past the last named character of another block.
bool IsUndefinedOrControl(int32_t aCodePoint);

// The process-wide table: the embedded "Blocks.txt" with the counts of UnicodeNames(), built once on
// first use and read-only afterwards.
const TUnicodeBlocks& UnicodeBlocks();

}  // namespace vm::fe
