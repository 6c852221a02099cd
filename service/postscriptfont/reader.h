#pragma once
// The reader of a PostScript Type 1 pair (TPostScriptFontReader), made for one read of one file,
// and the clear-text scanning it does on the outline file's segments.
//
// Outline file (PFB) segments follow one another: a head of marker byte 0x80, a type byte and,
// for types 1 and 2, a 4-byte little-endian length, then that many bytes. Type 1 is clear text,
// type 2 binary (eexec-encrypted), type 3 ends the file.
//
// Texts: bytes of the file become the characters U+0000..U+00FF (held as UTF-8); octal escapes of
// PostScript strings are read in the Mac Roman code page.
#include <cstdint>
#include <string>
#include <string_view>

#include "service/postscriptfont/postscriptfont.h"

namespace vm {

class TPointerStream;

// Clear-text scanning over a byte buffer with a current position. Nothing reads past the end of
// the buffer: a token, a name or a string that reaches the end simply ends there.
class TPostScriptTextScanner {
 public:
  explicit TPostScriptTextScanner(std::string_view aBuffer, size_t aPosition = 0)
      : fBuffer(aBuffer), fPosition(aPosition <= aBuffer.size() ? aPosition : aBuffer.size()) {}

  size_t Position() const { return fPosition; }
  void SetPosition(size_t aPosition) { fPosition = aPosition <= fBuffer.size() ? aPosition : fBuffer.size(); }

  // The first occurrence of aText at or after the position, or -1; the position stays.
  int64_t FindText(std::string_view aText) const;
  // Skips bytes 0, 9, 10, 12, 13 and 32; true when at least one was skipped.
  bool SkipWhitespace();
  // Collects bytes up to a delimiter (whitespace, "%()/<>[]{}") or the end; true when not empty.
  bool ReadToken(std::string& aToken);
  // A "/" followed by a token; the name without the "/".
  bool ReadName(std::string& aName);
  // Finds aKey from the position, skips whitespace and reads a name.
  bool ReadNameValue(std::string_view aKey, std::string& aName);
  // Finds aKey, skips whitespace, reads a token: true only for "true".
  bool ReadBooleanValue(std::string_view aKey);
  // Finds aKey, skips to the next "(" and reads the string up to its matching ")" with its escapes
  // decoded; empty when there is no key or no "(". Raises vm::Exception "Invalid string for
  // conversion to octal" for an octal escape with a digit 8 or 9.
  std::string ReadStringValue(std::string_view aKey);
  // Finds "/CharStrings" followed by whitespace, a count, whitespace and "dict"; the count is 0
  // when it is not an integer.
  bool ReadCharStringsCount(int32_t& aCount);

 private:
  bool IsDelimiter(uint8_t aByte) const;

  std::string_view fBuffer;
  size_t fPosition;
};

// Decodes the escapes a text may still hold: "\\", "\(" and "\)" give the character, a backslash
// and three octal digits the Mac Roman character; anything else after a backslash is copied with
// the backslash. An escape left open at the end is dropped.
std::string DecodePostScriptEscapes(std::string_view aText);
// Each character "0".."7", else vm::Exception "Invalid string for conversion to octal".
int32_t OctalToInt(std::string_view aDigits);
// The byte string as characters U+0000..U+00FF, in UTF-8.
std::string Latin1ToUtf8(std::string_view aBytes);
// An outline file without segment heads (as Debian ships Type 1 outlines, ".t1"): the clear text
// runs up to and including the line ends after "eexec", the encrypted part up to the trailing
// zeros before "cleartomark" (or to the end). False when there is no "eexec".
bool SplitUnsegmentedOutline(std::string_view aText, size_t& aClearEnd, size_t& aBinaryEnd);

class TPostScriptFontReader : public TObjectEx {
  VM_CLASS(TPostScriptFontReader, Exception)

  static constexpr uint16_t kEexecKey = 55665;

  explicit TPostScriptFontReader(TPostScriptFont& aFont) : fFont(aFont) {}

  // At least 117 bytes from the position and a metrics file (IsPFM, or an AFM text) or an outline
  // file (IsOutline); the position stays.
  static bool CanLoadFromStream(TPointerStream& aStream);
  // At least 117 bytes from the position and the little-endian word at offset 66 is 0x0081.
  static bool IsPFM(TPointerStream& aStream);
  // A PFB (a first segment of clear text) or the same without segment heads ("%!PS-AdobeFont" or
  // "%!FontType1").
  static bool IsOutline(TPointerStream& aStream);
  // Index 0 reads the metrics file (a .pfm, or an .afm; an outline file there is refused: its
  // metrics file is missing), 1 the outline file (PFB segments, or the unsegmented form), others
  // nothing. aFlags is not used.
  void LoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags);

 private:
  void ReadOutlineFile(TPointerStream& aStream);
  void ReadSegments(TPointerStream& aStream);
  void ReadUnsegmentedOutline(std::string_view aText);
  void ReadClearTextSegment(std::string_view aSegment);
  void ReadBinarySegment(std::string_view aSegment);
  TFontIntegrity& Integrity() { return fFont.Integrity(); }

  TPostScriptFont& fFont;
  uint16_t fKey = kEexecKey;
  uint64_t fTotalDecodedBytes = 0;
};

}  // namespace vm
