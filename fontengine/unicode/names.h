#pragma once
// The Unicode character database: one property record per assigned code point, parsed from
// "UnicodeData.txt", with the canonical composition table and the small routines beside it
// (canonical reordering, Arabic mark reordering, the invisible-character test).
//
// Threads: a database is written only by its load; the process-wide instance (UnicodeNames()) is
// loaded once from the embedded data on first use and only read afterwards, from any thread, without
// a lock. Every lookup is const and sorts nothing.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fontengine/core/fontlists.h"

namespace vm {
class TStream;
}

namespace vm::fe {

enum TGeneralCategory : uint8_t {
  gcUppercaseLetter, gcLowercaseLetter, gcTitlecaseLetter, gcModifierLetter, gcOtherLetter,
  gcNonspacingMark, gcSpacingMark, gcEnclosingMark, gcDecimalNumber, gcLetterNumber,
  gcOtherNumber, gcConnectorPunctuation, gcDashPunctuation, gcOpenPunctuation,
  gcClosePunctuation, gcInitialPunctuation, gcFinalPunctuation, gcOtherPunctuation,
  gcMathSymbol, gcCurrencySymbol, gcModifierSymbol, gcOtherSymbol, gcSpaceSeparator,
  gcLineSeparator, gcParagraphSeparator, gcControl, gcFormat, gcSurrogate, gcPrivateUse,
  gcUnassigned
};

enum TBidiClass : uint8_t {
  bcUnknown, bcLeftToRight, bcRightToLeft, bcArabicLetter, bcEuropeanNumber,
  bcEuropeanSeparator, bcEuropeanTerminator, bcArabicNumber, bcCommonSeparator,
  bcNonspacingMark, bcBoundaryNeutral, bcParagraphSeparator, bcSegmentSeparator, bcWhiteSpace,
  bcOtherNeutral, bcLeftToRightEmbedding, bcLeftToRightOverride, bcRightToLeftEmbedding,
  bcRightToLeftOverride, bcPopDirectionalFormat, bcLeftToRightIsolate, bcRightToLeftIsolate,
  bcFirstStrongIsolate, bcPopDirectionalIsolate
};

enum TDecompositionType : uint8_t {
  dtNone, dtCanonical, dtFont, dtNoBreak, dtInitial, dtMedial, dtFinal, dtIsolated, dtCircle,
  dtSuperscript, dtSubscript, dtVertical, dtWide, dtNarrow, dtSmall, dtSquare, dtFraction,
  dtCompatibility
};

// The two-letter code of the file ("Lu") to its category; gcUnassigned for an unknown code.
TGeneralCategory GeneralCategoryFromCode(std::string_view aCode);
// The description of a category ("an uppercase letter").
std::u16string_view GeneralCategoryDescription(TGeneralCategory aCategory);
// The bidi class code of the file ("AL") to its class, compared exactly; bcUnknown otherwise.
TBidiClass BidiClassFromCode(std::string_view aCode);

// One record of the database; every field zero when created.
struct TUnicodeMapping {
  int32_t UnicodeValue = 0;
  std::u16string UnicodeName;
  int32_t CanonicalCombiningClass = 0;
  TGeneralCategory GeneralCategory = gcUppercaseLetter;
  TBidiClass BidiClass = bcUnknown;
  TDecompositionType DecompositionType = dtNone;
  int32_t DecompositionMapping1 = 0;
  int32_t DecompositionMapping2 = 0;
  int32_t DecompositionMapping3 = 0;
  int32_t DecompositionMapping4 = 0;
  int32_t UppercaseMapping = 0;
  int32_t LowercaseMapping = 0;

  bool IsControl() const { return GeneralCategory == gcControl; }
};

// One canonical decomposition: the composed code point and its first two mapping values (-1 when
// the decomposition has only one).
struct TCanonical {
  int32_t fUnicodeValue = 0;
  int32_t fDecompositionMapping1 = 0;
  int32_t fDecompositionMapping2 = 0;
};

// The canonical decompositions in ascending order of the composed code point, indexed both ways:
// the shaper composes a base and a mark with Find and decomposes with ByCodePoint, once per
// character, so neither scans the list.
class TCanonicals {
 public:
  void Clear();
  void Add(int32_t aUnicodeValue, int32_t aDecompositionMapping1, int32_t aDecompositionMapping2);
  // Builds the pair index; called once after the last Add.
  void BuildIndex();

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TCanonical& operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }

  // The entry of the composed code point; null when there is none.
  const TCanonical* ByCodePoint(int32_t aCodePoint) const;
  // The first entry (in list order) whose two mapping values equal the pair; null when none.
  const TCanonical* Find(int32_t aDecompositionMapping1, int32_t aDecompositionMapping2) const;
  // Some entry's first mapping value is aCodePoint (a pair may begin with it).
  bool StartsAPair(int32_t aCodePoint) const {
    return std::binary_search(fFirsts.begin(), fFirsts.end(), aCodePoint);
  }

 private:
  static uint64_t PairKey(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
  }
  std::vector<TCanonical> fItems;
  std::unordered_map<uint64_t, uint32_t> fByPair;  // pair -> index of its first entry
  std::vector<int32_t> fFirsts;                      // the first mapping values, ascending, once each
};

class TUnicodeNames {
 public:
  TUnicodeNames() = default;
  TUnicodeNames(const TUnicodeNames&) = delete;
  TUnicodeNames& operator=(const TUnicodeNames&) = delete;

  // Raises the file layer's open error when the file cannot be opened.
  void LoadFromFile(const std::filesystem::path& aFilename);
  // Reads the rest of the stream as text.
  void LoadFromStream(TStream& aData);
  // Parses the text of "UnicodeData.txt" (byte-order marks honoured; CR LF or LF line ends).
  void LoadFromText(std::string_view aText);

  int32_t Count() const { return static_cast<int32_t>(fRecords.size()); }
  // The records in ascending code-point order.
  const std::vector<TUnicodeMapping>& Records() const { return fRecords; }
  const TCanonicals& Canonicals() const { return fCanonicals; }

  // Binary search: true when the code point has a record; aPosition is the first record whose value
  // is not smaller.
  bool FindCodePoint(int32_t aCodePoint, int32_t& aPosition) const;
  // The record of a code point; null when it has none.
  const TUnicodeMapping* GetUnicodeCodePointInfo(int32_t aIndex) const;
  // The record's name; empty for a negative code point or one without a record.
  std::u16string GetUnicode(int32_t aIndex) const;
  // Display name: lower case except a letter after "capital letter " and the first character. For a
  // symbol font, codes above U+EFFF are first mapped through aSymbolToUnicode (by default the ANSI
  // code page of the symbol area).
  std::u16string GetCharacterDescription(int32_t aCharMapping, bool aIsSymbol,
                                         int32_t (*aSymbolToUnicode)(int32_t) = nullptr) const;
  // The category description; empty for a symbol font or a code point without a record.
  std::u16string GetCharacterGeneralCategory(int32_t aCharMapping, bool aIsSymbol) const;
  // The next (or, searching backward, previous) code point whose name matches; -1 when none.
  int32_t SearchPartOfName(std::u16string_view aSearchString, int32_t aPreviousUnicodeValue,
                           bool aMatchCase, bool aFindWholeWordsOnly, bool aSearchBackward) const;

  // The general category and bidi class of a code point's record; false (both left as they are)
  // when it has none. Read from a compact table of every plane, without the record.
  bool CategoriesOf(int32_t aCodePoint, TGeneralCategory& aCategory, TBidiClass& aBidiClass) const {
    if (aCodePoint < 0 || static_cast<size_t>(aCodePoint >> 8) >= fCategoryBlocks.size()) return false;
    const uint16_t c = fCategoryCells[(static_cast<size_t>(fCategoryBlocks[static_cast<size_t>(aCodePoint >> 8)]) << 8) | (aCodePoint & 0xFF)];
    if (c == kNoCategories) return false;
    aCategory = static_cast<TGeneralCategory>(c & 0xFF);
    aBidiClass = static_cast<TBidiClass>(c >> 8);
    return true;
  }

  // The canonical combining class; 0 for a code point without a record.
  int32_t CombiningClassOf(int32_t aCodePoint) const {
    const TUnicodeMapping* m = GetUnicodeCodePointInfo(aCodePoint);
    return m ? m->CanonicalCombiningClass : 0;
  }

 private:
  void ParseUnicodeData(std::string_view aText);
  void BuildCanonicals();

  std::vector<TUnicodeMapping> fRecords;
  std::vector<int32_t> fBmpIndex;  // the record of each code point below 0x10000, -1 for none
  // The category (low byte) and bidi class (high byte) of each code point's first record,
  // kNoCategories for none: by block of 256 code points the block's cells, which blocks alike share.
  void BuildCategories();
  static constexpr uint16_t kNoCategories = 0xFFFF;
  std::vector<uint16_t> fCategoryBlocks;  // by block: its first cell in fCategoryCells, over 256
  std::vector<uint16_t> fCategoryCells;
  TCanonicals fCanonicals;
};

// Canonical reordering of a code-point run in place: class-0 code points first, then ascending
// combining class; equal items keep their order. A code point without a record compares equal to
// everything and so stays where it is relative to its neighbours.
void NFCReorder(TStableIntegerList& aRun);
// Moves the marks after the base (the first item) into the order Arabic fonts expect: leading
// modifier marks of the class-220 group, then those of the class-230 group, then the class-33
// marks, then the rest. Raises EListError on an empty run.
void ArabicMarkReorder(TStableIntegerList& aRun);

// True for characters that draw nothing: controls, blanks, format characters and the like.
bool IsInvisibleCharacter(int32_t aIndex);
// The marks that Arabic mark reordering moves to the front of their combining-class group.
bool IsModifierCombiningMark(int32_t aCodePoint);

// The process-wide database, loaded from the embedded "UnicodeData.txt" on first use (thread-safe)
// and read-only afterwards.
const TUnicodeNames& UnicodeNames();

}  // namespace vm::fe
