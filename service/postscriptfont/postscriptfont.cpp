/*
 * Turns the metrics file of a Type 1 font, binary .pfm or text .afm, into the same few facts:
 * names, notice, weight, width and the italic and symbol flags. DoLoadFromStream hands the stream
 * to a fresh reader, which finds out the kind, sets the flag that Metrics() goes by and calls
 * LoadFromStream of the matching section. The .pfm section converts a fixed header and follows two
 * file offsets to the names; the .afm section walks through text lines. Both rely on AddIssue with
 * itError not returning, so the lines after a check take its condition as settled.
 */
#include "service/postscriptfont/postscriptfont.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/streams/pointerstream.h"
#include "common/utils/strings.h"
#include "platform/codepage.h"
#include "service/postscriptfont/reader.h"

namespace vm {

namespace {

// Put together byte by byte, so neither the host's byte order nor an odd address matters (dfWeight
// sits at offset 83). The bytes 0x90 0x01 give 0x0190 = 400.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DWord(const uint8_t* p) {
  // The casts come before the shifts: a byte promoted to int and shifted by 24 could run into the
  // sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kMaxNameLength = 256;

}  // namespace

// The offsets are spelled out because the struct in memory has padding that the file lacks, so
// copying the block whole would misplace fields. Each offset is the previous one plus its field's
// size: dfCopyright at 6 with 60 bytes puts dfType at 66, and dfReserved at 143 with 4 bytes ends
// at kSize, 147. The caller guarantees that many readable bytes.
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
  // A reference, so the weight correction further down lands in the stored header, which Weight()
  // reads.
  TPFMSectionHeaderExt& h = fPFMSectionHeaderExt;

  const char* copyright = reinterpret_cast<const char*>(h.dfCopyright);
  // A notice that fills all 60 bytes has no terminating zero, hence the bounded length.
  const std::string_view copyrightBytes(copyright, strnlen(copyright, sizeof(h.dfCopyright)));
  std::string ansi;
  // When the code page conversion fails, the notice is still kept, one character per byte.
  if (!platform::CodePageToUtf8(platform::CP_ANSI, copyrightBytes, ansi)) ansi = Latin1ToUtf8(copyrightBytes);
  // Escapes are resolved after the conversion because they produce UTF-8 text, which would
  // otherwise be converted a second time.
  fCopyright = DecodePostScriptEscapes(ansi);

  // A false answer means only that the name was cut at the limit; it has been stored all the same,
  // so a warning is enough.
  if (!ReadName(aStream, h.dfFace, "dfFace not valid", "Failed to jump to vPFMHeader.dfFace",
                "Failed to read Windows Name: Stream too short", fWindowsName)) {
    fIntegrity.AddIssue("TheFaceName too long", TIssueType::itWarning);
  }
  if (!ReadName(aStream, h.dfDriverInfo, "dfDriverInfo not valid", "Failed to jump to vPFMHeader.dfDriverInfo",
                "Failed to read PostScript font name: Stream too short", fPostScriptName)) {
    fIntegrity.AddIssue("PostScript font name too long", TIssueType::itWarning);
  }

  // 1000 and above becomes 700 and 0 becomes 400; 1 to 999 stays as it is.
  if (h.dfWeight > 999) {
    h.dfWeight = 700;
  } else if (h.dfWeight == 0) {
    h.dfWeight = 400;
  }

  // The reader also sends files here that it could not recognise as any kind, so these fixed
  // values help to turn away something that is no .pfm.
  if (h.dfSizeFields != 30) fIntegrity.AddIssue("dfSizeFields not valid", TIssueType::itError);
  if (h.dfOriginTable != 0) fIntegrity.AddIssue("dfOriginTable not valid", TIssueType::itError);
  if (h.dfReserved != 0) fIntegrity.AddIssue("dfReserved not valid", TIssueType::itError);
}

bool TPostScriptFontSectionHeaderExt::ReadName(TPointerStream& aStream, uint32_t aOffset, std::string_view aInvalid,
                                               std::string_view aJumpFailed, std::string_view aTooShort,
                                               std::string& aName) {
  // A smaller offset would point back into the header itself.
  if (aOffset < TPFMSectionHeaderExt::kSize) fIntegrity.AddIssue(aInvalid, TIssueType::itError);
  // An offset equal to the size passes this test and is caught by the null pointer below.
  if (aOffset > aStream.Size()) fIntegrity.AddIssue(aJumpFailed, TIssueType::itError);
  // Offsets count from the start of the file, which is the stream's block.
  const uint8_t* p = aOffset < aStream.Size() ? aStream.Memory() + aOffset : nullptr;
  if (!p) fIntegrity.AddIssue(aTooShort, TIssueType::itError);
  // Cannot wrap around, since an offset beyond the size has ended the reading above.
  const uint32_t available = aStream.Size() - aOffset;
  // The name ends at a zero byte, at the end of the file or at the limit, whichever comes first,
  // so a missing terminator does no harm.
  uint32_t length = 0;
  while (length < available && length < kMaxNameLength && p[length] != 0) ++length;
  aName = Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(p), length));
  return length < kMaxNameLength;
}

// The limit of 500 must agree with IsRegular() in the class: a weight of 500 is still "Regular",
// 600 is "Bold".
std::string TPostScriptFontMetricsSection::SubFamily() const {
  const bool bold = Weight() > 500;
  if (IsItalic()) return bold ? "Bold Italic" : "Italic";
  return bold ? "Bold" : "Regular";
}

// ---- TPostScriptFontSectionAFM ----

namespace {

constexpr std::string_view kAFMStart = "StartFontMetrics";

// The text of the stream from its position, past a UTF-8 byte order mark and leading blanks.
std::string_view AFMText(TPointerStream& aStream) {
  // The result is a view into the stream's memory and the position is not moved, so IsAFM and
  // LoadFromStream can both start from the same place.
  const uint8_t* p = aStream.MemoryAtPosition();
  if (!p) return {};
  std::string_view text(reinterpret_cast<const char*>(p), aStream.Size() - static_cast<uint32_t>(aStream.Position()));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  return text;
}

// A carriage return is removed at the end too, so lines cut at the line feed compare the same
// whether the file ends them with CR LF or LF.
std::string_view TrimBlanks(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t')) aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t' || aText.back() == '\r')) aText.remove_suffix(1);
  return aText;
}

// A text of the file: each byte one character, as the names of a .pfm are read.
std::string AFMString(std::string_view aBytes) { return Latin1ToUtf8(aBytes); }

// A whole text as a number (blanks around it allowed); aDefault when it is none.
int32_t IntegerOf(std::string_view aText, int32_t aDefault) {
  aText = TrimBlanks(aText);
  int32_t value = 0;
  // from_chars stops at the first character it cannot use. Comparing end with the end of the text
  // rejects "500.5" or "12pt" instead of taking the leading digits.
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  return ec == std::errc() && end == aText.data() + aText.size() && !aText.empty() ? value : aDefault;
}

double FloatOf(std::string_view aText, double aDefault) {
  aText = TrimBlanks(aText);
  double value = 0;
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // from_chars also reads "inf" and "nan"; these count as no number and give aDefault.
  return ec == std::errc() && end == aText.data() + aText.size() && !aText.empty() && std::isfinite(value) ? value
                                                                                                            : aDefault;
}

// The advance width of a character metrics line ("C 120 ; WX 500 ; N x ; B ...") when it names
// the character aName; -1 otherwise.
int32_t AdvanceOf(std::string_view aLine, std::string_view aName) {
  // Width and name are collected separately and judged after the last part, so their order in the
  // line does not matter. A line that names the character but has no readable WX gives -1 as well.
  int32_t width = -1;
  bool named = false;
  while (!aLine.empty()) {
    const size_t semicolon = aLine.find(';');
    const std::string_view part = TrimBlanks(aLine.substr(0, semicolon));
    aLine = semicolon == std::string_view::npos ? std::string_view() : aLine.substr(semicolon + 1);
    if (part.substr(0, 3) == "WX ") {
      width = IntegerOf(part.substr(3), -1);
    } else if (part.substr(0, 2) == "N ") {
      // The whole name must match, so "xi" is not taken for "x".
      named = TrimBlanks(part.substr(2)) == aName;
    }
  }
  return named ? width : -1;
}

}  // namespace

bool TPostScriptFontSectionAFM::IsAFM(TPointerStream& aStream) { return AFMText(aStream).substr(0, kAFMStart.size()) == kAFMStart; }

int32_t TPostScriptFontSectionAFM::WeightClass(std::string_view aWeight) {
  std::string key;
  // "Extra-Light", "extra light" and "ExtraLight" all become "extralight". The cast is needed
  // because tolower is undefined for negative char values.
  for (char c : aWeight)
    if (c != ' ' && c != '-' && c != '_') key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The whole key is compared, so the order of entries is free, but each spelling needs its own:
  // "demi" does not cover "demibold", and "Bold Condensed" falls through to 400.
  static constexpr struct {
    std::string_view Name;
    int32_t Weight;
  } kWeights[] = {{"thin", 100},      {"hairline", 100},  {"extralight", 200}, {"ultralight", 200},
                  {"light", 300},     {"book", 400},      {"regular", 400},    {"roman", 400},
                  {"normal", 400},    {"plain", 400},     {"medium", 500},     {"demi", 600},
                  {"demibold", 600},  {"semibold", 600},  {"bold", 700},       {"extrabold", 800},
                  {"ultrabold", 800}, {"heavy", 800},     {"black", 900},      {"extrablack", 900},
                  {"ultra", 900},     {"ultrablack", 900}};
  for (const auto& w : kWeights)
    if (key == w.Name) return w.Weight;
  return 400;
}

void TPostScriptFontSectionAFM::LoadFromStream(TPointerStream& aStream) {
  if (!IsAFM(aStream)) fIntegrity.AddIssue("Not an AFM file", TIssueType::itError);
  std::string_view text = AFMText(aStream);
  std::string fontName, familyName, fullName;
  bool inCharMetrics = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = TrimBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t blank = line.find_first_of(" \t");
    // A line without a blank is all key with an empty value, such as "EndCharMetrics"; an empty
    // line has an empty key and matches nothing.
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = blank == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(blank));
    if (inCharMetrics) {
      // Everything of interest comes before this line, so the kerning data that may follow is not
      // walked through.
      if (key == "EndCharMetrics") break;
      // The -1 of a line for another character is raised to 0, which here means "not found yet";
      // once a positive width is stored, later lines are no longer taken apart.
      if (fWidth == 0) fWidth = std::max(0, AdvanceOf(line, "x"));
      continue;
    }
    // The first of each key counts.
    if (key == "FontName" && fontName.empty()) {
      fontName = AFMString(value);
    } else if (key == "FamilyName" && familyName.empty()) {
      familyName = AFMString(value);
    } else if (key == "FullName" && fullName.empty()) {
      fullName = AFMString(value);
    } else if (key == "Notice" && fCopyright.empty()) {
      fCopyright = AFMString(value);
    } else if (key == "Weight") {
      fWeight = WeightClass(value);
    } else if (key == "ItalicAngle") {
      // "-12" gives italic; "0", "0.0" and an unreadable angle give upright.
      fItalic = FloatOf(value, 0.0) != 0.0;
    } else if (key == "EncodingScheme") {
      fSymbol = value == "FontSpecific";
    } else if (key == "StartCharMetrics") {
      inCharMetrics = true;
    }
  }
  // The names stay in local variables until this check, so a file refused here leaves the name
  // members unset.
  if (fontName.empty()) fIntegrity.AddIssue("No FontName in AFM file", TIssueType::itError);
  fPostScriptName = fontName;
  fWindowsName = !familyName.empty() ? familyName : (!fullName.empty() ? fullName : fontName);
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
  return SameTextAscii(aFileExt, ".pfm") || SameTextAscii(aFileExt, ".afm") || SameTextAscii(aFileExt, ".pfb") ||
         SameTextAscii(aFileExt, ".t1");
}

const TPostScriptFontMetricsSection& TPostScriptFont::Metrics() const {
  // Both sections exist from the constructor on, so this holds before any load too; the answer is
  // then the .pfm section with its initial zeros.
  if (fMetricsIsAFM) return *fSectionAFM;
  return *fSectionHeaderExt;
}

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_postscript, ".pfm", vm::TPostScriptFont)
