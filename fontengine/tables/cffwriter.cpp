/*
 * Builds the bytes of a 'CFF ' table from a font entry's settings and the outlines, advances and
 * names that a glyph source gives. Control runs from TTableCFF::SaveToBytes through SaveCFFTable
 * to one TCFFFontWriter, which takes the CID-keyed path when the entry has CIDKeyingToWrite and
 * the name-keyed path otherwise. On both paths the glyphs become Type 2 charstrings through
 * TCFFCharString, and the texts gather in one string index that must be complete before it is
 * written. The parts are built in buffers of their own first, because the Top DICT stands before
 * them and holds their offsets.
 */
#include "fontengine/tables/cffwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <map>

#include "common/utils/readerwriter.h"
#include "fontengine/tables/cffstandardstrings.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

// Takes the shortest integer form whose range holds the value: one, two, three or five bytes. The
// forms up to 16 bits are the same in DICTs and in charstrings, so SaveArgument uses this function
// as well.
void WriteDictInteger(std::vector<uint8_t>& aOut, int32_t aValue) {
  TBigEndianWriter w(aOut);
  if (aValue >= -107 && aValue <= 107) {
    w.WriteUInt8(static_cast<uint8_t>(aValue + 139));
  } else if (aValue >= 108 && aValue <= 1131) {
    // The first byte carries the high two bits of v and the second the low eight: 108 gives 247 0,
    // and 1131 gives v = 1023, so 250 255.
    const int32_t v = aValue - 108;
    w.WriteUInt8(static_cast<uint8_t>(247 + v / 256));
    w.WriteUInt8(static_cast<uint8_t>(v % 256));
  } else if (aValue >= -1131 && aValue <= -108) {
    // Negative values mirror the positive ones from 251 on: -108 gives 251 0 and -1131 gives 254
    // 255.
    const int32_t v = -aValue - 108;
    w.WriteUInt8(static_cast<uint8_t>(251 + v / 256));
    w.WriteUInt8(static_cast<uint8_t>(v % 256));
  } else if (aValue >= -32768 && aValue <= 32767) {
    w.WriteUInt8(28);
    w.WriteInt16(static_cast<int16_t>(aValue));
  } else {
    // The five-byte form belongs to DICTs only. In a charstring the byte 29 is an operator, so
    // SaveArgument refuses values that would come here.
    w.WriteUInt8(29);
    w.WriteInt32(aValue);
  }
}

// Writes a real as the byte 30 and then one nibble per character of its decimal text, two nibbles
// to a byte. -0.25 gives the nibbles E 0 A 2 5 F, so the bytes 30, E0, A2, 5F.
void WriteDictReal(std::vector<uint8_t>& aOut, double aValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", aValue);
  std::string s(text);
  s = s.substr(0, 11);
  std::vector<uint8_t> nibbles;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') nibbles.push_back(static_cast<uint8_t>(c - '0'));
    else if (c == '.') nibbles.push_back(0xA);
    else if (c == '-') nibbles.push_back(0xE);
    else if (c == 'e' || c == 'E') {
      // An exponent with a minus sign is one nibble of its own, C, so the sign is skipped here;
      // otherwise it would be added again as the nibble E. A plus sign has no nibble and is
      // dropped.
      if (i + 1 < s.size() && s[i + 1] == '-') {
        nibbles.push_back(0xC);
        ++i;
      } else {
        nibbles.push_back(0xB);
        if (i + 1 < s.size() && s[i + 1] == '+') ++i;
      }
    }
  }
  // F ends the number. A second F fills the last byte when the count is odd, which also keeps
  // nibbles[i + 1] in range in the loop below.
  nibbles.push_back(0xF);
  if (nibbles.size() % 2 == 1) nibbles.push_back(0xF);
  aOut.push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) aOut.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

// Whole numbers in the 32-bit range take the integer form, so operands read as doubles are written
// back as integers. The range test must come before the cast, which is undefined for a double
// outside int32_t.
void WriteDictNumber(std::vector<uint8_t>& aOut, double aValue) {
  if (aValue == std::floor(aValue) && aValue >= INT32_MIN && aValue <= INT32_MAX) WriteDictInteger(aOut, static_cast<int32_t>(aValue));
  else WriteDictReal(aOut, aValue);
}

// Gives each glyph a CID of its own in three passes: from its name, from the source's CID at its
// index, then from the CIDs left. With the names .notdef, cid5, A, cid5 and the source CIDs 0, 5,
// 7 the result is 0, 5, 7, 8: the second cid5 is a duplicate and lies past the source's glyphs, so
// it takes the one after the highest.
std::vector<int32_t> GlyphCIDs(const std::vector<std::string>& aNames, const std::vector<uint16_t>& aSourceCIDs) {
  constexpr int32_t cLastCID = 0xFFFF;
  std::vector<int32_t> cids(aNames.size(), -1);
  std::vector<bool> used(cLastCID + 1, false);
  // CID 0 is reserved for glyph 0 whatever its name is, so no later pass can hand it out.
  used[0] = true;
  if (!cids.empty()) cids[0] = 0;
  int32_t highest = 0;
  for (size_t g = 1; g < aNames.size(); ++g) {
    const std::string& name = aNames[g];
    // "cid" and one to five digits, enough for 65535.
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "cid") != 0) continue;
    int32_t cid = 0;
    const auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), cid);
    // The whole rest of the name must be a number: "cid12a" stops before the end and is refused,
    // as is a CID already taken. Such a glyph stays at -1 for the passes below.
    if (ec != std::errc() || end != name.data() + name.size() || cid <= 0 || cid > cLastCID || used[static_cast<size_t>(cid)]) continue;
    used[static_cast<size_t>(cid)] = true;
    cids[g] = cid;
    highest = std::max(highest, cid);
  }
  // Names go first over the whole font, so a source CID that some glyph's name claims is not taken
  // here, even when that glyph comes later.
  for (size_t g = 1; g < aNames.size() && g < aSourceCIDs.size(); ++g) {
    const int32_t cid = aSourceCIDs[g];
    if (cids[g] >= 0 || used[static_cast<size_t>(cid)]) continue;
    used[static_cast<size_t>(cid)] = true;
    cids[g] = cid;
    highest = std::max(highest, cid);
  }
  // The others take the CIDs after the highest one, then the free ones from 1 on.
  int32_t next = highest + 1, free = 1;
  for (int32_t& cid : cids) {
    if (cid >= 0) continue;
    // Above the highest CID nothing is taken, so next needs no test against used. Only when it
    // passes 65535 are the gaps below filled; free moves only forward, since a used CID is not
    // released. With no gap left the font has more glyphs than there are CIDs.
    if (next > cLastCID) {
      while (free <= cLastCID && used[static_cast<size_t>(free)]) ++free;
      if (free > cLastCID) RaiseFontException("Too many items to store");
      cid = free;
    } else {
      cid = next++;
    }
    used[static_cast<size_t>(cid)] = true;
  }
  return cids;
}

namespace {
using enum TType2Operator;

// Two-byte operators are the escape byte 12 followed by their code.
void WriteOperator(std::vector<uint8_t>& aOut, TType2Operator aOp) {
  bool escaped = false;
  const uint8_t code = Type2OperatorCode(aOp, escaped);
  if (escaped) aOut.push_back(12);
  aOut.push_back(code);
}

// In a Type 2 charstring the width is an extra operand before those of the first operator that
// clears the stack, and these are the operators that can take it.
bool MayCarryWidth(TType2Operator aOp) {
  switch (aOp) {
    case tt2hstem: case tt2vstem: case tt2vmoveto: case tt2endchar: case tt2hstemhm: case tt2hintmask:
    case tt2cntrmask: case tt2rmoveto: case tt2hmoveto: case tt2vstemhm: return true;
    default: return false;
  }
}

// Clamping to half the 32-bit range keeps the difference of two coordinates within int32_t: the
// largest is 1073741823 + 1073741824 = 2147483647. Differences too large for a charstring are then
// refused by SaveArgument instead of overflowing.
int32_t RoundCoordinate(double v) { return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(v), INT32_MIN / 2, INT32_MAX / 2)); }
}  // namespace

TCFFCharString::TCFFCharString(int32_t aAdvanceWidth, int32_t aDefaultWidthX, int32_t aNominalWidthX)
    : fWidth(aAdvanceWidth), fDefaultWidthX(aDefaultWidthX), fNominalWidthX(aNominalWidthX) {}

// Opens an operator that will get aArgumentCount operands. Operators stand after their operands,
// so the operator byte is held back until FlushOperator, and a following operator that can share
// it only adds its operands. Each call must be closed by EndSaveOperator before the next one.
void TCFFCharString::BeginSaveOperator(TType2Operator aOperator, int32_t aArgumentCount) {
  if (fSaveCount != 0) RaiseFontException("BeginSaveOperator not expected!");
  bool join = false;
  if (fCurrentOperator == aOperator && (aOperator == tt2rlineto || aOperator == tt2rrcurveto)) join = true;
  // hlineto and vlineto take lengths that alternate between the two directions, so the parity of
  // the operands so far tells which direction comes next. Horizontal 10, vertical 20 and
  // horizontal 5 become 10 20 5 hlineto: vlineto joins at count 1, hlineto at count 2.
  if (aOperator == tt2hlineto && ((fCurrentOperator == tt2hlineto && fArgumentCount % 2 == 0) ||
                                  (fCurrentOperator == tt2vlineto && fArgumentCount % 2 == 1)))
    join = true;
  if (aOperator == tt2vlineto && ((fCurrentOperator == tt2vlineto && fArgumentCount % 2 == 0) ||
                                  (fCurrentOperator == tt2hlineto && fArgumentCount % 2 == 1)))
    join = true;
  // A joined operator may not need more operands than the interpreter's stack holds; a new
  // operator is begun instead.
  if (join && fArgumentCount + aArgumentCount > TCFFOperandStack::cMaxOperands) join = false;
  fSaveCount = 1;
  if (join) {
    fArgumentCount += aArgumentCount;
    return;
  }
  // The pending operator must be written before any operand of the new one, or it would take that
  // operand as its own.
  FlushOperator();
  fCurrentOperator = aOperator;
  fArgumentCount = aArgumentCount;
  // The width is settled once per charstring, ahead of the operator's own operands. A width equal
  // to the default is left out, and the reader then takes defaultWidthX. A stored width counts as
  // an operand, so the check in EndSaveOperator still holds.
  if (fNeedToStoreWidth && MayCarryWidth(aOperator)) {
    fNeedToStoreWidth = false;
    if (fWidth != fDefaultWidthX) {
      ++fArgumentCount;
      SaveArgument(fWidth - fNominalWidthX);
    }
  }
}

// Charstring integers have at most 16 bits here. A larger step between two points, or a larger
// width difference, raises an error rather than writing a form that charstrings read differently.
void TCFFCharString::SaveArgument(int32_t aValue) {
  if (aValue < -32768 || aValue > 32767) RaiseFontExceptionFmt("Can't store this value %d", {aValue});
  WriteDictInteger(fOut, aValue);
  ++fActualArgumentCount;
}

// Both counts run on over joined operators, so this compares the operands announced with those
// written since the last flush.
void TCFFCharString::EndSaveOperator() {
  if (fSaveCount != 1) RaiseFontException("EndSaveOperator not expected!");
  if (fActualArgumentCount != fArgumentCount) RaiseFontException("ArgumentCount out of sync!");
  fSaveCount = 0;
  ++fNumberOfProcessedOperators;
}

void TCFFCharString::Operator(TType2Operator aOperator, std::initializer_list<int32_t> aArguments) {
  BeginSaveOperator(aOperator, static_cast<int32_t>(aArguments.size()));
  for (int32_t v : aArguments) SaveArgument(v);
  EndSaveOperator();
}

// Writes the operator held back, if there is one, and starts the counts again. It must run once
// more after endchar, or that last operator would be missing.
void TCFFCharString::FlushOperator() {
  if (fCurrentOperator != tt2NoOperator) WriteOperator(fOut, fCurrentOperator);
  fCurrentOperator = tt2NoOperator;
  fActualArgumentCount = fArgumentCount = 0;
}

// Encodes the contours as relative moves, lines and curves. The square (0,0) (100,0) (100,50)
// (0,50) gives 0 vmoveto, 100 50 -100 hlineto, endchar; the edge back to the start is left to the
// implicit closing of a Type 2 path. The bytes are moved out at the end, so an object serves one
// glyph.
std::vector<uint8_t> TCFFCharString::SaveToStream(const std::vector<std::vector<TCFFPoint>>& aContours) {
  // The current point carries over from one contour to the next, because a moveto is relative to
  // where the last contour ended.
  int32_t px = 0, py = 0;
  for (const auto& contour : aContours) {
    // The path has to begin at an on-curve point, so the contour is rotated to its first one. A
    // contour without any is left out.
    const auto start = std::find_if(contour.begin(), contour.end(), [](const TCFFPoint& p) { return p.OnCurve; });
    if (start == contour.end()) continue;
    std::vector<TCFFPoint> pts(start, contour.end());
    pts.insert(pts.end(), contour.begin(), start);
    const size_t n = pts.size();
    // Points are rounded before they are subtracted, so rounding errors do not add up along the
    // contour. The index wraps, which lets the last curve end at the starting point.
    auto at = [&](size_t i) { return std::pair(RoundCoordinate(pts[i % n].X), RoundCoordinate(pts[i % n].Y)); };
    for (size_t i = 0; i < n;) {
      if (i == 0 || pts[i].OnCurve) {
        const auto [x, y] = at(i);
        const int32_t dx = x - px, dy = y - py;
        // The first point gets a moveto even when it does not move (0 vmoveto), since a move is
        // what starts a contour. Later points that round to the current position write nothing.
        if (i == 0) {
          if (dx == 0) Operator(tt2vmoveto, {dy});
          else if (dy == 0) Operator(tt2hmoveto, {dx});
          else Operator(tt2rmoveto, {dx, dy});
        } else if (dx != 0 || dy != 0) {
          if (dx == 0) Operator(tt2vlineto, {dy});
          else if (dy == 0) Operator(tt2hlineto, {dx});
          else Operator(tt2rlineto, {dx, dy});
        }
        px = x, py = y;
        ++i;
        continue;
      }
      // A curve takes two control points and its end point, so the contour must hold its off-curve
      // points in pairs. Each pair of operands is relative to the point before it, not to the
      // curve's start.
      const auto [ax, ay] = at(i);
      const auto [bx, by] = at(i + 1);
      const auto [cx, cy] = at(i + 2);
      Operator(tt2rrcurveto, {ax - px, ay - py, bx - ax, by - ay, cx - bx, cy - by});
      px = cx, py = cy;
      i += 3;
    }
  }
  Operator(tt2endchar, {});
  FlushOperator();
  return std::move(fOut);
}

std::vector<uint8_t> EncodeType2Charstring(const std::vector<std::vector<TCFFPoint>>& aContours, int32_t aAdvanceWidth,
                                           int32_t aDefaultWidthX, int32_t aNominalWidthX) {
  return TCFFCharString(aAdvanceWidth, aDefaultWidthX, aNominalWidthX).SaveToStream(aContours);
}

// Returns the number of the cleaned text. For a text already registered emplace inserts nothing
// and gives back the first number; a new one takes the count from before it is appended.
int32_t TCFFStringIndex::AddUnique(const std::string& aString) {
  const std::string clean = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(aString)));
  const auto [it, added] = fNumbers.emplace(clean, Count());
  if (added) fStrings.push_back(clean);
  return it->second;
}

// The elements follow the order of registration, because a SID is 391 plus the element's place in
// this INDEX.
void TCFFStringIndex::SaveToStream(std::vector<uint8_t>& aOut) const {
  TCFFIndex index;
  for (const std::string& s : fStrings) index.AddItem().assign(s.begin(), s.end());
  index.SaveToBytes(aOut);
}

namespace {
// Undoes the numbering used for two-byte operators: 1230 becomes 12 30, while 17 stays the single
// byte 17.
void DictOp(std::vector<uint8_t>& aOut, int32_t aOp) {
  if (aOp >= 1200) {
    aOut.push_back(12);
    aOut.push_back(static_cast<uint8_t>(aOp - 1200));
  } else {
    aOut.push_back(static_cast<uint8_t>(aOp));
  }
}

// The charset of a CID-keyed font: format 0 (the CID of every glyph from glyph 1 on), or format 2
// (runs of consecutive CIDs: first CID, count - 1) when that takes fewer bytes.
std::vector<uint8_t> CIDCharset(const std::vector<int32_t>& aCIDs) {
  // Glyph 0 is left out of both formats, as its CID 0 is implied. The CIDs 0 to 5 take 11 bytes in
  // format 0 and 5 in format 2, as one run of 1 with a count of 4. On a tie format 0 is kept.
  std::vector<uint8_t> format0{0}, format2{2};
  for (size_t g = 1; g < aCIDs.size(); ++g) TBigEndianWriter(format0).WriteUInt16(static_cast<uint16_t>(aCIDs[g]));
  for (size_t g = 1; g < aCIDs.size();) {
    size_t end = g + 1;
    while (end < aCIDs.size() && aCIDs[end] == aCIDs[end - 1] + 1) ++end;
    TBigEndianWriter(format2).WriteUInt16(static_cast<uint16_t>(aCIDs[g]));
    TBigEndianWriter(format2).WriteUInt16(static_cast<uint16_t>(end - g - 1));
    g = end;
  }
  return format2.size() < format0.size() ? format2 : format0;
}

// An offset in its five-byte form, whatever its value: a CID-keyed font's parts are laid out
// before their offsets are known.
void WriteDictOffset(std::vector<uint8_t>& aOut, size_t aValue) {
  if (aValue > INT32_MAX) RaiseFontException("Too many items to store");
  aOut.push_back(29);
  TBigEndianWriter(aOut).WriteInt32(static_cast<int32_t>(aValue));
}
constexpr size_t cDictOffsetSize = 5;

void WriteDictValues(std::vector<uint8_t>& aOut, const std::vector<TCFFDictValue>& aValues) {
  for (const TCFFDictValue& v : aValues) {
    for (double operand : v.Operands) WriteDictNumber(aOut, operand);
    DictOp(aOut, v.Operator);
  }
}

// The bytes an INDEX of one element of aSize bytes takes besides the element: count, offSize and
// two offsets.
size_t OneElementIndexHeader(size_t aSize) {
  // Measured on a real INDEX rather than computed, so the result agrees with whatever offset size
  // SaveToBytes chooses for that length.
  std::vector<uint8_t> probe;
  TCFFIndex index;
  index.AddItem().resize(aSize);
  index.SaveToBytes(probe);
  return probe.size() - aSize;
}

// The save streams of the font entry and of the font set (byte buffers). No local Subr INDEX and
// no Encoding are written.
struct TCFFFontEntrySaveStreams {
  std::vector<uint8_t> CharSetStream, CharStringStream, PrivateDictStream;
};
struct TCFFFontSaveStreams {
  std::vector<uint8_t> NonStdStringStream, SubrsGlobalStream;
};

// One write of a font set of one entry.
class TCFFFontWriter {
 public:
  // Holds references, so the font set and the glyph source must outlive the writer, and the font
  // set must already have its entry. An object is meant for one write: the strings and the Private
  // DICT buffer are added to, not reset.
  TCFFFontWriter(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs) : fFont(aFont), fEntry(*aFont.Entry(0)), fGlyphs(aGlyphs) {}

  std::vector<uint8_t> SaveToStream() {
    // The header: major version 1, minor version 0, a header size of 4 and an offset size of 4.
    std::vector<uint8_t> out{1, 0, 4, 4};
    TCFFIndex names;
    const std::string fontName = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(fEntry.FontName)));
    names.AddItem().assign(fontName.begin(), fontName.end());
    names.SaveToBytes(out);
    if (fEntry.CIDKeyingToWrite) {
      SaveCIDKeyedToStream(out, *fEntry.CIDKeyingToWrite);
      return out;
    }
    // Must come first: SaveDictToStream computes the offsets from the sizes of the buffers filled
    // here.
    PrepareForSave();
    TCFFIndex topIndex;
    std::vector<uint8_t>& top = topIndex.AddItem();
    // At this point out ends with the Name INDEX, so its size is where the Top DICT INDEX will
    // start.
    const size_t charsetAt = SaveDictToStream(top, out.size());
    topIndex.SaveToBytes(out);
    out.insert(out.end(), fFontStreams.NonStdStringStream.begin(), fFontStreams.NonStdStringStream.end());
    out.insert(out.end(), fFontStreams.SubrsGlobalStream.begin(), fFontStreams.SubrsGlobalStream.end());
    // The estimate counts at least the bytes the Top DICT really takes, so this only pads with
    // zeros and cuts nothing off.
    out.resize(charsetAt);  // the spare bytes of the estimate
    SaveEntryToStream(out);
    return out;
  }

 private:
  // The SID of a standard string, else 391 + its number in the String INDEX; a SID takes 16 bits,
  // so the String INDEX holds at most 65536 - 391 strings.
  int32_t SetStringBySID(const std::string& aString) {
    const int32_t standard = CFFStandardStringSID(aString);
    if (standard >= 0) return standard;
    const int32_t sid = cCFFStandardStringCount + fStrings.AddUnique(aString);
    if (sid > 0xFFFF) RaiseFontException("Too many items to store");
    return sid;
  }

  // Fills the buffers in an order that matters: the default width before the charstrings and the
  // Private DICT that use it, and all glyph names and Top DICT texts before the String INDEX.
  void PrepareForSave() {
    const int32_t glyphs = fGlyphs.GlyphCount();
    std::vector<int32_t> widths(static_cast<size_t>(std::max(glyphs, 0)));
    int64_t widthSum = 0;
    for (int32_t g = 0; g < glyphs; ++g) widthSum += widths[static_cast<size_t>(g)] = std::clamp(fGlyphs.AdvanceWidth(g), -32768, 32767);
    // The mean advance becomes the default width. For advances of 500, 600 and 700 it is 600: the
    // second glyph stores no width, the others store theirs less NominalWidthX.
    fEntry.DefaultWidthX = glyphs > 0 ? static_cast<int32_t>(RoundValue(static_cast<double>(widthSum) / glyphs)) : 0;

    // The charset: format 0, the SID of every glyph's name from glyph 1 on.
    fStreams.CharSetStream = {0};
    for (int32_t g = 1; g < glyphs; ++g) TBigEndianWriter(fStreams.CharSetStream).WriteUInt16(static_cast<uint16_t>(SetStringBySID(fGlyphs.GlyphName(g))));
    TCFFIndex charStrings;
    for (int32_t g = 0; g < glyphs; ++g)
      charStrings.AddItem() = EncodeType2Charstring(fGlyphs.Contours(g), widths[static_cast<size_t>(g)], fEntry.DefaultWidthX, fEntry.NominalWidthX);
    charStrings.SaveToBytes(fStreams.CharStringStream);
    // The Top DICT's strings, in the order the Top DICT registers them.
    fTopStrings.clear();
    // Encoded now because it registers SIDs; SaveDictToStream later copies these bytes in front of
    // the offsets.
    SaveDictStrings(fTopStrings);
    SavePrivateDict(fStreams.PrivateDictStream);
    fStrings.SaveToStream(fFontStreams.NonStdStringStream);
    TCFFSubroutines().SaveToBytes(fFontStreams.SubrsGlobalStream);
  }

  // The Top DICT's values before its offsets: only those that differ from the defaults.
  void SaveDictStrings(std::vector<uint8_t>& aTop) {
    // A text that is empty after cleaning leaves out its operator as well, and takes no SID.
    auto stringOp = [&](const std::string& aText, int32_t aOp) {
      const std::string clean = Utf16ToUtf8(CleanPrintableText(Utf8ToUtf16(aText)));
      if (clean.empty()) return;
      WriteDictInteger(aTop, SetStringBySID(clean));
      DictOp(aTop, aOp);
    };
    stringOp(fEntry.Version, 0);
    stringOp(fEntry.Copyright, 1200);
    stringOp(fEntry.FullName, 2);
    stringOp(fEntry.FamilyName, 3);
    stringOp(fEntry.Weight, 4);
    if (fEntry.IsFixedPitch) WriteDictInteger(aTop, 1), DictOp(aTop, 1201);
    if (fEntry.ItalicAngle != 0) WriteDictReal(aTop, fEntry.ItalicAngle), DictOp(aTop, 1202);
    if (fEntry.UnderlinePosition != -100) WriteDictInteger(aTop, fEntry.UnderlinePosition), DictOp(aTop, 1203);
    if (fEntry.UnderlineThickness != 50) WriteDictInteger(aTop, fEntry.UnderlineThickness), DictOp(aTop, 1204);
    const TRect& box = fEntry.FontBBox;
    // Top is the smaller y here, so the four values go out as xMin, yMin, xMax, yMax. An empty box
    // is left out.
    if (box.Right > box.Left && box.Bottom > box.Top) {
      for (int32_t v : {box.Left, box.Top, box.Right, box.Bottom}) WriteDictInteger(aTop, v);
      DictOp(aTop, 5);
    }
    // Matrix2 maps charstring units scaled by units per em: the font matrix is Matrix2 without
    // that scaling, written when it is not the usual 0.001 matrix.
    const TCM& m = fEntry.Matrix2;
    const double s = fFont.UnitsPerEm > 0 ? fFont.UnitsPerEm : 1000;
    // The translation of Matrix2 stands at 2 and 5, and the DICT wants it last, hence the changed
    // order. At 1000 units per em the identity gives the usual matrix and nothing is written; at
    // 2048 the scale is about 0.000488 and the matrix is written.
    const double matrix[6] = {m[0] / s, m[3] / s, m[1] / s, m[4] / s, m[2], m[5]};
    const double usual[6] = {0.001, 0, 0, 0.001, 0, 0};
    bool differs = false;
    for (int i = 0; i < 6; ++i) differs |= std::abs(matrix[i] - usual[i]) > 1e-12;
    if (differs) {
      for (double v : matrix) WriteDictReal(aTop, v);
      DictOp(aTop, 1207);
    }
  }

  // The Top DICT with its offsets; returns where the charset goes. The offsets are estimated from
  // the sizes of the parts before them (aAssumedOffset: where the Top DICT INDEX starts).
  size_t SaveDictToStream(std::vector<uint8_t>& aTop, size_t aAssumedOffset) {
    aTop = fTopStrings;
    const size_t privateSize = fStreams.PrivateDictStream.size();
    const size_t privateSizeBytes = privateSize <= 107 ? 1 : privateSize <= 1131 ? 2 : 5;
    size_t counted[3] = {3, 3, 3};  // charset, CharStrings, Private offset, each with its operator
    size_t estimate = 0, offsets[3] = {};
    // The offsets depend on the Top DICT's size, which depends on how many bytes the offsets take.
    // An offset starts at two bytes and its operator and changes once to five bytes and its
    // operator when it passes 1131, so the loop ends after four rounds at most. An offset of 1500
    // is counted as 6 bytes but takes 4, and SaveToStream pads the other two.
    for (bool grown = true; grown;) {
      estimate = aTop.size() + counted[0] + counted[1] + privateSizeBytes + counted[2];
      offsets[0] = aAssumedOffset + OneElementIndexHeader(estimate) + estimate + fFontStreams.NonStdStringStream.size() +
                   fFontStreams.SubrsGlobalStream.size();
      offsets[1] = offsets[0] + fStreams.CharSetStream.size();
      offsets[2] = offsets[1] + fStreams.CharStringStream.size();
      grown = false;
      for (int i = 0; i < 3; ++i)
        if (offsets[i] > 1131 && counted[i] == 3) counted[i] = 6, grown = true;
    }
    // The offsets only grow from the first to the last, so testing the last covers the casts of
    // all three.
    if (offsets[2] > INT32_MAX) RaiseFontException("Too many items to store");
    WriteDictInteger(aTop, static_cast<int32_t>(offsets[0]));
    DictOp(aTop, 15);
    WriteDictInteger(aTop, static_cast<int32_t>(offsets[1]));
    DictOp(aTop, 17);
    WriteDictInteger(aTop, static_cast<int32_t>(privateSize));
    WriteDictInteger(aTop, static_cast<int32_t>(offsets[2]));
    DictOp(aTop, 18);
    fEntry.OffsetCharset = static_cast<int32_t>(offsets[0]);
    fEntry.OffsetCharStrings = static_cast<int32_t>(offsets[1]);
    fEntry.OffsetPrivate = static_cast<int32_t>(offsets[2]);
    return offsets[0];
  }

  void SavePrivateDict(std::vector<uint8_t>& aPriv) const {
    WriteDictInteger(aPriv, -15);
    WriteDictInteger(aPriv, 0);
    DictOp(aPriv, 6);
    // Values equal to the default are left out, as a reader assumes them anyway.
    auto realIf = [&](double v, double def, int32_t op) {
      if (v != def) WriteDictReal(aPriv, v), DictOp(aPriv, op);
    };
    realIf(fEntry.BlueScale, 0.039625, 1209);
    realIf(fEntry.BlueShift, 7, 1210);
    realIf(fEntry.BlueFuzz, 1, 1211);
    realIf(fEntry.ExpansionFactor, 0.06, 1218);
    if (fEntry.DefaultWidthX != 0) WriteDictInteger(aPriv, fEntry.DefaultWidthX), DictOp(aPriv, 20);
    if (fEntry.NominalWidthX != 0) WriteDictInteger(aPriv, fEntry.NominalWidthX), DictOp(aPriv, 21);
    if (fEntry.ForceBold) WriteDictInteger(aPriv, 1), DictOp(aPriv, 1214);
  }

  // A CID-keyed font after its Name INDEX: Top DICT INDEX | String INDEX | empty Global Subr
  // INDEX | charset of CIDs (CIDCharset) | FDSelect (format 3) |
  // CharStrings INDEX | FDArray | the Font DICTs' Private DICTs in their order. The Top DICT starts
  // with the ROS and holds the source's CID values and the CIDCount (at least one more than the
  // highest CID written); every offset takes five bytes. A glyph's CID is the one its name
  // "cid<n>" gives, or the source's CID at its index (GlyphCIDs), its Font DICT the one the source gave that CID (Font DICT 0 for a
  // CID the source has not); each Font DICT's defaultWidthX is the mean advance of its glyphs.
  void SaveCIDKeyedToStream(std::vector<uint8_t>& aOut, const TCFFCIDKeying& aKeying) {
    const int32_t glyphs = fGlyphs.GlyphCount();
    if (glyphs < 1) RaiseFontException("A CID-keyed font needs at least its glyph 0");
    std::vector<std::string> glyphNames;
    for (int32_t g = 0; g < glyphs; ++g) glyphNames.push_back(fGlyphs.GlyphName(g));
    // Settled before anything else, because the charset, the choice of Font DICT and CIDCount all
    // follow from these CIDs.
    const std::vector<int32_t> cids = GlyphCIDs(glyphNames, aKeying.CIDOfGlyph);
    std::vector<TCFFFontDict> fontDicts = aKeying.FontDicts;
    // Keying without Font DICTs still needs one for the glyphs to refer to.
    if (fontDicts.empty()) fontDicts.push_back({fEntry.FontName, {}, {}});
    if (fontDicts.size() > static_cast<size_t>(TCFFFont::cMaxFontDicts)) RaiseFontException("Too many items to store");

    std::vector<uint8_t> fdOf(static_cast<size_t>(glyphs));
    std::vector<int32_t> widths(static_cast<size_t>(glyphs));
    std::vector<int64_t> widthSum(fontDicts.size()), glyphsOf(fontDicts.size());
    for (int32_t g = 0; g < glyphs; ++g) {
      const size_t i = static_cast<size_t>(g);
      // Looked up by CID and not by glyph index, so a glyph that has moved within the font keeps
      // its Font DICT. An index past the Font DICTs falls back to 0.
      const int32_t fd = aKeying.FontDictOf(cids[i]);
      fdOf[i] = static_cast<uint8_t>(static_cast<size_t>(fd) < fontDicts.size() ? fd : 0);
      widths[i] = std::clamp(fGlyphs.AdvanceWidth(g), -32768, 32767);
      widthSum[fdOf[i]] += widths[i];
      ++glyphsOf[fdOf[i]];
    }
    // A Font DICT that no glyph uses gets 0, which also avoids dividing by zero.
    std::vector<int32_t> defaultWidth(fontDicts.size());
    for (size_t fd = 0; fd < fontDicts.size(); ++fd)
      defaultWidth[fd] = glyphsOf[fd] > 0 ? static_cast<int32_t>(RoundValue(static_cast<double>(widthSum[fd]) / glyphsOf[fd])) : 0;

    // The two zeros after the format hold the place of the range count, filled in once the ranges
    // are known.
    std::vector<uint8_t> charset = CIDCharset(cids), fdSelect{3, 0, 0}, charStrings;
    uint16_t ranges = 0;
    // A range begins wherever the Font DICT changes. For the Font DICTs 0 0 1 1 0 the ranges are
    // (0, 0), (2, 1) and (4, 0), and the sentinel is 5.
    for (int32_t g = 0; g < glyphs; ++g)
      if (g == 0 || fdOf[static_cast<size_t>(g)] != fdOf[static_cast<size_t>(g) - 1]) {
        TBigEndianWriter(fdSelect).WriteUInt16(static_cast<uint16_t>(g));
        fdSelect.push_back(fdOf[static_cast<size_t>(g)]);
        ++ranges;
      }
    TBigEndianWriter(fdSelect).WriteUInt16(static_cast<uint16_t>(glyphs));  // the sentinel
    fdSelect[1] = static_cast<uint8_t>(ranges >> 8), fdSelect[2] = static_cast<uint8_t>(ranges);
    // The nominal width is 0 here, so a stored width is the full advance. This matches the Private
    // DICTs below, to which no nominalWidthX is added.
    TCFFIndex charStringIndex;
    for (int32_t g = 0; g < glyphs; ++g) {
      const size_t i = static_cast<size_t>(g);
      charStringIndex.AddItem() = EncodeType2Charstring(fGlyphs.Contours(g), widths[i], defaultWidth[fdOf[i]], 0);
    }
    charStringIndex.SaveToBytes(charStrings);

    // The Top DICT before its offsets, the Font DICTs before their Private operators and the
    // Private DICTs; every text registered before the String INDEX is written.
    std::vector<uint8_t> top;
    // The ROS operator must be the first in the Top DICT, as it marks the font as CID-keyed, so it
    // goes before the values of SaveDictStrings.
    WriteDictInteger(top, SetStringBySID(aKeying.Registry));
    WriteDictInteger(top, SetStringBySID(aKeying.Ordering));
    WriteDictInteger(top, aKeying.Supplement);
    DictOp(top, 1230);
    SaveDictStrings(top);
    WriteDictValues(top, aKeying.Values);
    // A stored count of 8720 with a highest CID of 9000 is raised to 9001; a larger stored count
    // is kept.
    WriteDictInteger(top, std::max(aKeying.CIDCount, *std::max_element(cids.begin(), cids.end()) + 1));
    DictOp(top, 1234);
    std::vector<std::vector<uint8_t>> fontDictBytes, privates;
    for (size_t fd = 0; fd < fontDicts.size(); ++fd) {
      std::vector<uint8_t>& dict = fontDictBytes.emplace_back();
      if (!fontDicts[fd].FontName.empty()) WriteDictInteger(dict, SetStringBySID(fontDicts[fd].FontName)), DictOp(dict, 1238);
      WriteDictValues(dict, fontDicts[fd].Values);
      std::vector<uint8_t>& priv = privates.emplace_back();
      const auto& values = fontDicts[fd].PrivateValues;
      if (std::none_of(values.begin(), values.end(), [](const TCFFDictValue& v) { return v.Operator == 6; }))
        WriteDictInteger(priv, -15), WriteDictInteger(priv, 0), DictOp(priv, 6);
      WriteDictValues(priv, values);
      if (defaultWidth[fd] != 0) WriteDictInteger(priv, defaultWidth[fd]), DictOp(priv, 20);
    }
    fStrings.SaveToStream(fFontStreams.NonStdStringStream);
    TCFFSubroutines().SaveToBytes(fFontStreams.SubrsGlobalStream);

    // Offsets: charset (15), FDSelect (12 37), CharStrings (17), FDArray (12 36), each five bytes
    // and its operator; a Font DICT's Private operator: size, offset (five bytes each) and 18.
    const size_t topSize = top.size() + 4 * cDictOffsetSize + 6;
    const size_t charsetAt = aOut.size() + OneElementIndexHeader(topSize) + topSize + fFontStreams.NonStdStringStream.size() +
                             fFontStreams.SubrsGlobalStream.size();
    const size_t fdSelectAt = charsetAt + charset.size(), charStringsAt = fdSelectAt + fdSelect.size();
    const size_t fdArrayAt = charStringsAt + charStrings.size();
    TCFFIndex fdArray;
    // The Private DICTs lie after the FDArray, so its length is needed before their offsets can be
    // written into it. Elements of the final size are saved once to measure it, then replaced by
    // the real ones, which have the same sizes.
    for (size_t fd = 0; fd < fontDicts.size(); ++fd) fdArray.AddItem().resize(fontDictBytes[fd].size() + 2 * cDictOffsetSize + 1);
    std::vector<uint8_t> fdArrayBytes;
    fdArray.SaveToBytes(fdArrayBytes);
    size_t privateAt = fdArrayAt + fdArrayBytes.size();
    fdArray.Clear();
    for (size_t fd = 0; fd < fontDicts.size(); ++fd) {
      std::vector<uint8_t>& dict = fdArray.AddItem() = fontDictBytes[fd];
      WriteDictOffset(dict, privates[fd].size());
      WriteDictOffset(dict, privateAt);
      DictOp(dict, 18);
      // Moves on to the next Private DICT; they are appended below in this same order.
      privateAt += privates[fd].size();
    }
    fdArrayBytes.clear();
    fdArray.SaveToBytes(fdArrayBytes);

    WriteDictOffset(top, charsetAt), DictOp(top, 15);
    WriteDictOffset(top, fdSelectAt), DictOp(top, 1237);
    WriteDictOffset(top, charStringsAt), DictOp(top, 17);
    WriteDictOffset(top, fdArrayAt), DictOp(top, 1236);
    TCFFIndex topIndex;
    topIndex.AddItem() = std::move(top);
    topIndex.SaveToBytes(aOut);
    aOut.insert(aOut.end(), fFontStreams.NonStdStringStream.begin(), fFontStreams.NonStdStringStream.end());
    aOut.insert(aOut.end(), fFontStreams.SubrsGlobalStream.begin(), fFontStreams.SubrsGlobalStream.end());
    // Checks the layout computed in advance against the bytes written. The parts after the charset
    // follow without gaps, so their offsets hold if this one does.
    if (aOut.size() != charsetAt) RaiseFontException("The CID-keyed font's parts do not stand at their offsets");
    for (const auto* part : {&charset, &fdSelect, &charStrings, &fdArrayBytes}) aOut.insert(aOut.end(), part->begin(), part->end());
    for (const auto& priv : privates) aOut.insert(aOut.end(), priv.begin(), priv.end());
    fEntry.OffsetCharset = static_cast<int32_t>(charsetAt);
    fEntry.OffsetCharStrings = static_cast<int32_t>(charStringsAt);
    // A CID-keyed Top DICT has no Private DICT of its own; each Font DICT names one.
    fEntry.OffsetPrivate = 0;
  }

  // The charset, the CharStrings INDEX and the Private DICT, each at its offset.
  void SaveEntryToStream(std::vector<uint8_t>& aOut) const {
    // The order must be that of the offsets computed in SaveDictToStream, with nothing in between.
    for (const auto* part : {&fStreams.CharSetStream, &fStreams.CharStringStream, &fStreams.PrivateDictStream}) aOut.insert(aOut.end(), part->begin(), part->end());
  }

  TCFFFont& fFont;
  TCFFFontEntry& fEntry;
  const ICFFGlyphSource& fGlyphs;
  TCFFStringIndex fStrings;
  TCFFFontEntrySaveStreams fStreams;
  TCFFFontSaveStreams fFontStreams;
  std::vector<uint8_t> fTopStrings;
};
}  // namespace

namespace {
constexpr const char* cExactlyOneFont = "OpenType fonts with CFF based outlines require exactly one font!";
}

// Checks the count before the writer is built, since its constructor takes entry 0. The write also
// updates the entry's offsets and, on the name-keyed path, its DefaultWidthX.
std::vector<uint8_t> SaveCFFTable(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs) {
  if (aFont.Count() != 1) RaiseFontException(cExactlyOneFont);
  return TCFFFontWriter(aFont, aGlyphs).SaveToStream();
}

std::vector<uint8_t> TTableCFF::SaveToBytes() {
  // Tested here as well because entry 0 is read before SaveCFFTable gets to its own check.
  if (fFont.Count() != 1) RaiseFontException(cExactlyOneFont);
  const TCFFFontEntry& entry = *fFont.Entry(0);
  if (!entry.FontContainer) RaiseFontException("The CFF table has no font container to write its glyphs from");
  return SaveCFFTable(fFont, *entry.FontContainer);
}

}  // namespace vm::fe
