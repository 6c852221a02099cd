/*
 * Recognises the files of a Type 1 font and reads them into a TPostScriptFont, metrics for index 0
 * and outline for index 1. An outline is cut into clear and encrypted parts, by its segment heads
 * or, without these, by searching for "eexec" and "cleartomark"; both routes end in
 * ReadClearTextSegment and ReadBinarySegment. These use TPostScriptTextScanner, which searches a
 * buffer forward from a movable position. The decryption key and byte count live in the reader and
 * run on from one encrypted part to the next, so parts must be handed over in file order. An error
 * finding does not return, and the code after each check counts on that.
 */
#include "service/postscriptfont/reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/streams/pointerstream.h"
#include "platform/codepage.h"
#include "platform/unicode.h"

namespace vm {

namespace {

constexpr std::string_view kInvalidOctal = "Invalid string for conversion to octal";

bool IsWhitespace(uint8_t aByte) {
  return aByte == 0 || aByte == 9 || aByte == 10 || aByte == 12 || aByte == 13 || aByte == 32;
}

bool IsDigit(char aChar) { return aChar >= '0' && aChar <= '9'; }

// An octal escape's value as Mac Roman text; a value above 255 is two bytes, high byte first.
void AppendMacRoman(std::string& aText, int32_t aValue) {
  std::string bytes;
  if (aValue > 255) bytes.push_back(static_cast<char>((aValue >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(aValue & 0xFF));
  std::string decoded;
  if (platform::CodePageToUtf8(platform::CP_MAC_ROMAN, bytes, decoded)) {
    aText += decoded;
  } else {
    // Every Mac Roman byte is defined; this only guards against a system without the page.
    aText += Latin1ToUtf8(bytes);
  }
}

// A whole token as a decimal integer (optional sign); false for anything else.
bool ParseInteger(std::string_view aToken, int64_t& aValue) {
  if (aToken.empty()) return false;
  // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
  size_t start = aToken[0] == '+' ? 1 : 0;
  const char* first = aToken.data() + start;
  const char* last = aToken.data() + aToken.size();
  auto [ptr, ec] = std::from_chars(first, last, aValue);
  return ec == std::errc() && ptr == last && first != last;
}

// The text as a decimal number with a full stop as decimal point, surrounding blanks allowed.
bool ParseDecimal(std::string_view aText, double& aValue) {
  while (!aText.empty() && IsWhitespace(static_cast<uint8_t>(aText.front()))) aText.remove_prefix(1);
  while (!aText.empty() && IsWhitespace(static_cast<uint8_t>(aText.back()))) aText.remove_suffix(1);
  if (!aText.empty() && aText.front() == '+') aText.remove_prefix(1);
  if (aText.empty()) return false;
  for (char c : aText) {
    // Keeps out the words "inf" and "nan", which from_chars would otherwise accept.
    if (!(IsDigit(c) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return false;
  }
  auto [ptr, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), aValue, std::chars_format::general);
  return ec == std::errc() && ptr == aText.data() + aText.size() && std::isfinite(aValue);
}

}  // namespace

std::string Latin1ToUtf8(std::string_view aBytes) {
  std::string text;
  text.reserve(aBytes.size());
  // Latin-1 byte values equal the Unicode code points, so each byte can be appended directly. The
  // cast keeps bytes from 0x80 up from turning negative.
  for (char c : aBytes) platform::AppendUtf8(text, static_cast<uint8_t>(c));
  return text;
}

int32_t OctalToInt(std::string_view aDigits) {
  int32_t value = 0;
  for (char c : aDigits) {
    if (c < '0' || c > '7') throw Exception(std::string(kInvalidOctal));
    // Only three-digit escapes reach here; the limit keeps longer input from overflowing.
    if (value > (std::numeric_limits<int32_t>::max() >> 3)) throw Exception(std::string(kInvalidOctal));
    // For "251" the value goes 2, 21, 169. The limit above is 268435455; eight times that plus 7
    // is exactly the largest int32_t, so this line cannot overflow.
    value = value * 8 + (c - '0');
  }
  return value;
}

std::string DecodePostScriptEscapes(std::string_view aText) {
  // Normal copies, Escape has just seen a backslash, and Digits gathers up to three digits. An
  // escape counts as octal only with exactly three digits; a shorter one is copied out as it
  // stood.
  enum class State { Normal, Escape, Digits };
  std::string out;
  out.reserve(aText.size());
  State state = State::Normal;
  std::string digits;
  for (char c : aText) {
    switch (state) {
      case State::Normal:
        if (c == '\\') {
          state = State::Escape;
        } else {
          // Bytes are copied unchanged. The characters tested for are ASCII, so multi-byte UTF-8
          // sequences in the input pass through whole.
          out.push_back(c);
        }
        break;
      case State::Escape:
        if (c == '\\' || c == '(' || c == ')') {
          out.push_back(c);
          state = State::Normal;
        } else if (IsDigit(c)) {
          digits.assign(1, c);
          state = State::Digits;
        } else {
          // An unknown escape such as \n is kept as its two characters, unlike in ReadStringValue,
          // which drops it.
          out.push_back('\\');
          out.push_back(c);
          state = State::Normal;
        }
        break;
      case State::Digits:
        if (IsDigit(c)) {
          digits.push_back(c);
          if (digits.size() == 3) {
            bool octal = true;
            // Digits 8 and 9 are tested first because OctalToInt throws on them; here such an
            // escape is left out and decoding goes on.
            for (char d : digits) octal = octal && d <= '7';
            if (octal) AppendMacRoman(out, OctalToInt(digits));
            state = State::Normal;
          }
        } else if (c == '\\') {
          out.push_back('\\');
          out += digits;
          state = State::Escape;
        } else {
          out.push_back('\\');
          out += digits;
          out.push_back(c);
          state = State::Normal;
        }
        break;
    }
  }
  return out;
}

// ---- TPostScriptTextScanner ----

int64_t TPostScriptTextScanner::FindText(std::string_view aText) const {
  // Searches from the current position to the end without moving it, so callers set the position
  // before and after. The match is plain text, wherever it stands in the buffer.
  const size_t found = fBuffer.find(aText, fPosition);
  return found == std::string_view::npos ? -1 : static_cast<int64_t>(found);
}

bool TPostScriptTextScanner::SkipWhitespace() {
  const size_t start = fPosition;
  while (fPosition < fBuffer.size() && IsWhitespace(static_cast<uint8_t>(fBuffer[fPosition]))) ++fPosition;
  return fPosition > start;
}

bool TPostScriptTextScanner::IsDelimiter(uint8_t aByte) const {
  if (IsWhitespace(aByte)) return true;
  switch (aByte) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool TPostScriptTextScanner::ReadToken(std::string& aToken) {
  // Stops in front of the delimiter and leaves it unread, so a "/" that follows directly can still
  // start a name. Standing on a delimiter gives an empty token and false.
  const size_t start = fPosition;
  while (fPosition < fBuffer.size() && !IsDelimiter(static_cast<uint8_t>(fBuffer[fPosition]))) ++fPosition;
  aToken.assign(fBuffer.substr(start, fPosition - start));
  return !aToken.empty();
}

bool TPostScriptTextScanner::ReadName(std::string& aName) {
  aName.clear();
  // The slash must be at the current position, so blanks have to be skipped beforehand; a slash
  // with nothing behind it is no name.
  if (fPosition >= fBuffer.size() || fBuffer[fPosition] != '/') return false;
  ++fPosition;
  std::string token;
  if (!ReadToken(token)) return false;
  aName = Latin1ToUtf8(token);
  return true;
}

bool TPostScriptTextScanner::ReadNameValue(std::string_view aKey, std::string& aName) {
  const int64_t found = FindText(aKey);
  if (found < 0) return false;
  // From here on the position stays moved even if no name follows, so a caller that tries again
  // must set it anew.
  SetPosition(static_cast<size_t>(found) + aKey.size());
  SkipWhitespace();
  return ReadName(aName);
}

bool TPostScriptTextScanner::ReadBooleanValue(std::string_view aKey) {
  const int64_t found = FindText(aKey);
  if (found < 0) return false;
  SetPosition(static_cast<size_t>(found) + aKey.size());
  SkipWhitespace();
  std::string token;
  // A missing key, a missing token and any word other than "true" all read as false.
  return ReadToken(token) && token == "true";
}

std::string TPostScriptTextScanner::ReadStringValue(std::string_view aKey) {
  const int64_t found = FindText(aKey);
  if (found < 0) return {};
  SetPosition(static_cast<size_t>(found) + aKey.size());
  // Whatever stands between the key and the next opening bracket is skipped.
  const int64_t open = FindText("(");
  if (open < 0) return {};
  size_t p = static_cast<size_t>(open) + 1;
  std::string out;
  // PostScript strings may hold balanced brackets unescaped: in "(A (B) C)" the depth goes 1, 2,
  // 1, 0 and the text is "A (B) C". Only the bracket that brings it to 0 is left out. An unclosed
  // string gives the text up to the end of the buffer.
  int depth = 1;
  while (p < fBuffer.size()) {
    const char c = fBuffer[p];
    if (c == '\\') {
      ++p;
      if (p >= fBuffer.size()) break;
      const char e = fBuffer[p];
      // An escaped bracket is text and must not change the depth, which is why escapes are handled
      // before the bracket counting.
      if (e == '(' || e == ')' || e == '\\') {
        out.push_back(e);
        ++p;
      } else if (IsDigit(e)) {
        size_t q = p;
        while (q < fBuffer.size() && q - p < 3 && IsDigit(fBuffer[q])) ++q;
        if (q - p == 3) AppendMacRoman(out, OctalToInt(fBuffer.substr(p, 3)));
        // Fewer than three digits: the escape is dropped with its digits.
        p = q;
      } else {
        ++p;  // any other escaped character is dropped
      }
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        ++p;
        break;
      }
    }
    platform::AppendUtf8(out, static_cast<uint8_t>(c));
    ++p;
  }
  fPosition = p;
  return out;
}

bool TPostScriptTextScanner::ReadCharStringsCount(int32_t& aCount) {
  aCount = 0;
  const int64_t found = FindText("/CharStrings");
  if (found < 0) return false;
  // 12 is the length of "/CharStrings".
  SetPosition(static_cast<size_t>(found) + 12);
  std::string count, dict;
  // Expects the form "/CharStrings 230 dict", with blanks between the parts, and gives 230.
  if (!SkipWhitespace() || !ReadToken(count) || !SkipWhitespace() || !ReadToken(dict) || dict != "dict") return false;
  int64_t value = 0;
  if (ParseInteger(count, value) && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    aCount = static_cast<int32_t>(value);
  }
  // True means that the entry was found; a count that is no integer or does not fit leaves aCount
  // at 0.
  return true;
}

// ---- TPostScriptFontReader ----

bool TPostScriptFontReader::IsPFM(TPointerStream& aStream) {
  // Must come before the bytes at 66 and 67 are read straight from memory.
  if (!aStream.TestSize(117)) return false;
  const uint8_t* p = aStream.MemoryAtPosition();
  return p && (p[66] | (p[67] << 8)) == 0x0081;
}

bool TPostScriptFontReader::IsOutline(TPointerStream& aStream) {
  const uint8_t* p = aStream.MemoryAtPosition();
  if (!p || !aStream.TestSize(2)) return false;
  // 0x80 followed by 1 is the head of a clear-text segment, with which a .pfb begins.
  if (p[0] == 0x80 && p[1] == 1) return true;
  const uint32_t left = aStream.Size() - static_cast<uint32_t>(aStream.Position());
  // The view is cut to what is left of the stream, so starts_with cannot read past the end of a
  // short file.
  const std::string_view text(reinterpret_cast<const char*>(p), std::min<uint32_t>(left, 32));
  return text.starts_with("%!PS-AdobeFont") || text.starts_with("%!FontType1");
}

bool TPostScriptFontReader::CanLoadFromStream(TPointerStream& aStream) {
  // The size rule of metrics files holds for every kind: no font file is shorter.
  if (!aStream.TestSize(117)) return false;
  return IsPFM(aStream) || TPostScriptFontSectionAFM::IsAFM(aStream) || IsOutline(aStream);
}

void TPostScriptFontReader::LoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags /*aFlags*/) {
  if (aStream.Size() == 0) {
    Integrity().AddIssue("Filesize (index %d) is 0 bytes", {aIndex}, TIssueType::itError,
                         TIntegrityErrorCode::recZeroByteFile);
  }
  switch (aIndex) {
    case 0:
      // The .pfm test has precedence. Setting the flag before loading makes Metrics() point at
      // this section from then on.
      if (!IsPFM(aStream) && TPostScriptFontSectionAFM::IsAFM(aStream)) {
        fFont.SetMetricsIsAFM(true);
        fFont.SectionAFM().LoadFromStream(aStream);
      } else if (!IsPFM(aStream) && IsOutline(aStream)) {
        Integrity().AddIssue("The metrics file (.afm or .pfm) of this outline file is missing", TIssueType::itError);
      } else {
        // Also the way for files of no known kind, so that they end in a finding of the .pfm
        // section rather than being passed over.
        fFont.SetMetricsIsAFM(false);
        fFont.SectionHeaderExt().LoadFromStream(aStream);
      }
      break;
    case 1:
      ReadOutlineFile(aStream);
      break;
    default:
      LogDebug("Postscript fonts cannot contain more than 2 files");
      break;
  }
}

bool SplitUnsegmentedOutline(std::string_view aText, size_t& aClearEnd, size_t& aBinaryEnd) {
  const size_t eexec = aText.find("eexec");
  if (eexec == std::string_view::npos) return false;
  // 5 is the length of "eexec". The line end after it belongs to the clear part; taken as
  // encrypted data, it would shift the key for every byte that follows.
  aClearEnd = eexec + 5;
  while (aClearEnd < aText.size() && (aText[aClearEnd] == '\r' || aText[aClearEnd] == '\n')) ++aClearEnd;
  aBinaryEnd = aText.size();
  // The trailer: lines of zeros followed by "cleartomark".
  const size_t mark = aText.rfind("cleartomark");
  // A "cleartomark" inside the clear part is no trailer; without a later one the encrypted part
  // runs to the end of the text.
  if (mark != std::string_view::npos && mark > aClearEnd) {
    // Walks back from "cleartomark" over zeros and line ends to the last encrypted byte. If
    // nothing else lies between, the encrypted part is empty, and aBinaryEnd does not fall below
    // aClearEnd, which the caller's subtraction needs.
    const size_t last = aText.find_last_not_of("0\r\n", mark - 1);
    aBinaryEnd = last == std::string_view::npos || last < aClearEnd ? aClearEnd : last + 1;
  }
  return true;
}

void TPostScriptFontReader::ReadOutlineFile(TPointerStream& aStream) {
  const uint8_t* start = aStream.MemoryAtPosition();
  // Data that is no known outline takes the segment route too, where the check of the tag byte
  // refuses it.
  if (start && start[0] != 0x80 && IsOutline(aStream)) {
    ReadUnsegmentedOutline(std::string_view(reinterpret_cast<const char*>(start),
                                            aStream.Size() - static_cast<uint32_t>(aStream.Position())));
  } else {
    ReadSegments(aStream);
  }
  // Tested after all parts, since the count comes from an encrypted one and may be absent from the
  // others.
  if (fFont.ResourcePFBInfo().GlyphCount == 0) Integrity().AddIssue("Invalid glyph count", TIssueType::itError);
}

void TPostScriptFontReader::ReadUnsegmentedOutline(std::string_view aText) {
  size_t clearEnd = 0, binaryEnd = 0;
  if (!SplitUnsegmentedOutline(aText, clearEnd, binaryEnd)) {
    Integrity().AddIssue("The outline file has no encrypted part (eexec)", TIssueType::itError);
  }
  ReadClearTextSegment(aText.substr(0, clearEnd));
  ReadBinarySegment(aText.substr(clearEnd, binaryEnd - clearEnd));
  ReadClearTextSegment(aText.substr(binaryEnd));
}

void TPostScriptFontReader::ReadSegments(TPointerStream& aStream) {
  for (;;) {
    uint8_t marker = 0, type = 0;
    if (!aStream.TestSize(2)) {
      Integrity().AddIssue("Failed to read PFB segment header: Stream too short", TIssueType::itError);
    }
    aStream.ReadByte(marker);
    aStream.ReadByte(type);
    if (marker != 0x80) Integrity().AddIssue("Invalid PFB segment header tag", TIssueType::itError);
    // The end segment has no length field, so the loop must stop before reading one. It is the
    // sole regular way out: a file that ends without it is reported as too short.
    if (type == 3) break;
    if (type != 1 && type != 2) Integrity().AddIssue("Invalid PFB segmnent header type", TIssueType::itError);
    uint32_t length = 0;
    if (!aStream.ReadCardinal(length)) {
      Integrity().AddIssue("Failed to read PFB segment size: Stream too short", TIssueType::itError);
    }
    // The length is checked against the rest of the file before anything is made of it.
    if (!aStream.TestSize(length)) {
      Integrity().AddIssue(type == 1 ? "Failed to read PFB segment: Stream too short"
                                     : "Failed to read PFB Segment 2: Stream too short",
                           TIssueType::itError);
    }
    // The view has to be taken before the seek, because MemoryAtPosition follows the position. It
    // refers to the stream's own memory.
    const std::string_view segment(reinterpret_cast<const char*>(aStream.MemoryAtPosition()), length);
    aStream.Seek(static_cast<int32_t>(length), TSeekOrigin::soCurrent);
    if (type == 1) {
      ReadClearTextSegment(segment);
    } else {
      ReadBinarySegment(segment);
    }
  }
}

void TPostScriptFontReader::ReadClearTextSegment(std::string_view aSegment) {
  TPostScriptFontPFBInfo& info = fFont.ResourcePFBInfo();
  TPostScriptTextScanner scanner(aSegment);
  if (scanner.FindText("/Blend") >= 0) {
    Integrity().AddIssue("PostScript Multiple Master not supported!", TIssueType::itError);
  }
  scanner.SetPosition(0);
  if (const int64_t matrix = scanner.FindText("/FontMatrix"); matrix >= 0) {
    // "/FontMatrix [0.001 0 0 0.001 0 0]": the first number scales design units to the em.
    const std::string_view rest = aSegment.substr(static_cast<size_t>(matrix) + 11, 64);
    // The array may be written with square brackets or braces.
    const size_t open = rest.find_first_of("[{");
    if (open != std::string_view::npos) {
      const size_t start = rest.find_first_not_of(" \t\r\n", open + 1);
      const size_t end = start == std::string_view::npos ? start : rest.find_first_of(" \t\r\n]}", start);
      double scale = 0;
      // A number that runs up to the end of the 64-byte window has no end found and is ignored,
      // rather than being read in part. The test for a positive scale also rules out a division by
      // zero.
      if (end != std::string_view::npos && ParseDecimal(rest.substr(start, end - start), scale) && scale > 0) {
        const double units = std::nearbyint(1.0 / scale);
        // 0.001 gives 1000 and 0.00048828125 gives 2048; 0.1 would give 10, which is out of range
        // and leaves the value as it was.
        if (units >= 16 && units <= 16384) info.UnitsPerEm = static_cast<int32_t>(units);
      }
    }
  }
  scanner.SetPosition(0);
  const int64_t fontInfo = scanner.FindText("/FontInfo");
  // The trailer of zeros and "cleartomark" comes through here as well. Leaving at this point keeps
  // it from overwriting what the first clear part gave.
  if (fontInfo < 0) return;
  const size_t from = static_cast<size_t>(fontInfo);

  std::string name;
  scanner.SetPosition(from);
  // A name behind /FontInfo is preferred; if there is none, the search starts again from the
  // beginning of the segment.
  if (scanner.ReadNameValue("/FontName", name)) {
    info.FontName = name;
  } else {
    scanner.SetPosition(0);
    if (scanner.ReadNameValue("/FontName", name)) info.FontName = name;
  }

  scanner.SetPosition(from);
  double version = 0;
  // Reset on failure because the parser may already have written a part: "1.2.3" stores 1.2 before
  // it is rejected. A missing entry gives an empty string and so 0 too.
  if (!ParseDecimal(scanner.ReadStringValue("/version"), version)) version = 0;
  // "001.005" becomes 1005; rounding keeps a product that falls just short of it from ending as
  // 1004.
  const double scaled = std::nearbyint(version * 1000.0);  // halves to even
  info.FontVersion = (scaled >= std::numeric_limits<int32_t>::min() && scaled <= std::numeric_limits<int32_t>::max())
                         ? static_cast<int32_t>(scaled)
                         : 0;

  scanner.SetPosition(from);
  info.IsFixedPitch = scanner.ReadBooleanValue("/isFixedPitch");

  scanner.SetPosition(from);
  std::string notice = scanner.ReadStringValue("/Notice");
  if (notice.empty()) {
    scanner.SetPosition(from);
    notice = scanner.ReadStringValue("/Copyright");
  }
  info.Copyright = DecodePostScriptEscapes(notice);
}

void TPostScriptFontReader::ReadBinarySegment(std::string_view aSegment) {
  std::string plain;
  plain.reserve(aSegment.size());
  for (char ch : aSegment) {
    const uint8_t c = static_cast<uint8_t>(ch);
    const uint8_t p = static_cast<uint8_t>(c ^ (fKey >> 8));
    // The next key depends on the encrypted byte, not the plain one, and the cast keeps its low 16
    // bits. Every byte must pass through here in order, the four dropped ones included, or all
    // later bytes come out wrong.
    fKey = static_cast<uint16_t>((c + fKey) * 52845u + 22719u);
    // The first four plain bytes of the whole file are random lead-in.
    if (fTotalDecodedBytes++ >= 4) plain.push_back(static_cast<char>(p));
  }
  TPostScriptTextScanner scanner(plain);
  int32_t count = 0;
  // Without a /CharStrings entry the stored count is left alone, so a further encrypted segment
  // does not erase it.
  if (scanner.ReadCharStringsCount(count)) {
    // A negative count is no count at all.
    fFont.ResourcePFBInfo().GlyphCount = count > 0 ? count : 0;
  }
}

}  // namespace vm
