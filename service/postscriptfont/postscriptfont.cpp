#include "service/postscriptfont/postscriptfont.h"

#include <cstring>

#include "common/streams/pointerstream.h"
#include "common/utils/strings.h"
#include "platform/codepage.h"
#include "service/postscriptfont/reader.h"

namespace vm {

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kMaxNameLength = 256;

}  // namespace

TPFMSectionHeaderExt TPFMSectionHeaderExt::FromBytes(const uint8_t* b) {
  TPFMSectionHeaderExt h;
  h.dfVersion = Word(b + 0);
  h.dfSize = DWord(b + 2);
  std::memcpy(h.dfCopyright, b + 6, sizeof(h.dfCopyright));
  h.dfType = Word(b + 66);
  h.dfPoints = Word(b + 68);
  h.dfVertRes = Word(b + 70);
  h.dfHorizRes = Word(b + 72);
  h.dfAscent = Word(b + 74);
  h.dfInternalLeading = Word(b + 76);
  h.dfExternalLeading = Word(b + 78);
  h.dfItalic = b[80];
  h.dfUnderline = b[81];
  h.dfStrikeOut = b[82];
  h.dfWeight = Word(b + 83);
  h.dfCharSet = b[85];
  h.dfPixWidth = Word(b + 86);
  h.dfPixHeight = Word(b + 88);
  h.dfPitchAndFamily = b[90];
  h.dfAvgWidth = Word(b + 91);
  h.dfMaxWidth = Word(b + 93);
  h.dfFirstChar = b[95];
  h.dfLastChar = b[96];
  h.dfDefaultChar = b[97];
  h.dfBreakChar = b[98];
  h.dfWidthBytes = Word(b + 99);
  h.dfDevice = DWord(b + 101);
  h.dfFace = DWord(b + 105);
  h.dfBitsPointer = DWord(b + 109);
  h.dfBitsOffset = DWord(b + 113);
  h.dfSizeFields = Word(b + 117);
  h.dfExtMetricsOffset = DWord(b + 119);
  h.dfExtentTable = DWord(b + 123);
  h.dfOriginTable = DWord(b + 127);
  h.dfPairKernTable = DWord(b + 131);
  h.dfTrackKernTable = DWord(b + 135);
  h.dfDriverInfo = DWord(b + 139);
  h.dfReserved = DWord(b + 143);
  return h;
}

// ---- TPostScriptFontSectionHeaderExt ----

void TPostScriptFontSectionHeaderExt::LoadFromStream(TPointerStream& aStream) {
  uint8_t bytes[TPFMSectionHeaderExt::kSize];
  if (!aStream.TryRead(bytes, sizeof(bytes))) {
    fIntegrity.AddIssue("Failed to read PFM Section HeaderExt: Stream too short", TIssueType::itError);
  }
  fPFMSectionHeaderExt = TPFMSectionHeaderExt::FromBytes(bytes);
  TPFMSectionHeaderExt& h = fPFMSectionHeaderExt;

  const char* copyright = reinterpret_cast<const char*>(h.dfCopyright);
  const std::string_view copyrightBytes(copyright, strnlen(copyright, sizeof(h.dfCopyright)));
  std::string ansi;
  if (!platform::CodePageToUtf8(platform::CP_ANSI, copyrightBytes, ansi)) ansi = Latin1ToUtf8(copyrightBytes);
  fCopyright = DecodePostScriptEscapes(ansi);

  if (!ReadName(aStream, h.dfFace, "dfFace not valid", "Failed to jump to vPFMHeader.dfFace",
                "Failed to read Windows Name: Stream too short", fWindowsName)) {
    fIntegrity.AddIssue("TheFaceName too long", TIssueType::itWarning);
  }
  if (!ReadName(aStream, h.dfDriverInfo, "dfDriverInfo not valid", "Failed to jump to vPFMHeader.dfDriverInfo",
                "Failed to read PostScript font name: Stream too short", fPostScriptName)) {
    fIntegrity.AddIssue("PostScript font name too long", TIssueType::itWarning);
  }

  if (h.dfWeight > 999) {
    h.dfWeight = 700;
  } else if (h.dfWeight == 0) {
    h.dfWeight = 400;
  }

  if (h.dfSizeFields != 30) fIntegrity.AddIssue("dfSizeFields not valid", TIssueType::itError);
  if (h.dfOriginTable != 0) fIntegrity.AddIssue("dfOriginTable not valid", TIssueType::itError);
  if (h.dfReserved != 0) fIntegrity.AddIssue("dfReserved not valid", TIssueType::itError);
}

bool TPostScriptFontSectionHeaderExt::ReadName(TPointerStream& aStream, uint32_t aOffset, std::string_view aInvalid,
                                               std::string_view aJumpFailed, std::string_view aTooShort,
                                               std::string& aName) {
  if (aOffset < TPFMSectionHeaderExt::kSize) fIntegrity.AddIssue(aInvalid, TIssueType::itError);
  if (aOffset > aStream.Size()) fIntegrity.AddIssue(aJumpFailed, TIssueType::itError);
  // Offsets count from the start of the file, which is the stream's block.
  const uint8_t* p = aOffset < aStream.Size() ? aStream.Memory() + aOffset : nullptr;
  if (!p) fIntegrity.AddIssue(aTooShort, TIssueType::itError);
  const uint32_t available = aStream.Size() - aOffset;
  uint32_t length = 0;
  while (length < available && length < kMaxNameLength && p[length] != 0) ++length;
  aName = Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(p), length));
  return length < kMaxNameLength;
}

std::string TPostScriptFontSectionHeaderExt::SubFamily() const {
  const bool bold = fPFMSectionHeaderExt.dfWeight > 500;
  if (IsItalic()) return bold ? "Bold Italic" : "Italic";
  return bold ? "Bold" : "Regular";
}

// ---- TPostScriptFont ----

void TPostScriptFont::DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) {
  // Every read has its own reader, so the eexec state starts afresh for each file.
  TPostScriptFontReader reader(*this);
  reader.LoadFromStream(aStream, aIndex, aFlags);
}

bool TPostScriptFont::CanLoadFromStream(TPointerStream& aStream) {
  return TPostScriptFontReader::CanLoadFromStream(aStream);
}

bool TPostScriptFont::IsKnownFileExtension(std::string_view aFileExt) {
  return SameTextAscii(aFileExt, ".pfm");
}

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_postscript, ".pfm", vm::TPostScriptFont)
