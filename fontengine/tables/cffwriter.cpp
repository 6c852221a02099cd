#include "fontengine/tables/cffwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/utils/readerwriter.h"
#include "fontengine/tables/cffstandardstrings.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

void WriteDictInteger(std::vector<uint8_t>& aOut, int32_t aValue) {
  TBigEndianWriter w(aOut);
  if (aValue >= -107 && aValue <= 107) {
    w.WriteUInt8(static_cast<uint8_t>(aValue + 139));
  } else if (aValue >= 108 && aValue <= 1131) {
    const int32_t v = aValue - 108;
    w.WriteUInt8(static_cast<uint8_t>(247 + v / 256));
    w.WriteUInt8(static_cast<uint8_t>(v % 256));
  } else if (aValue >= -1131 && aValue <= -108) {
    const int32_t v = -aValue - 108;
    w.WriteUInt8(static_cast<uint8_t>(251 + v / 256));
    w.WriteUInt8(static_cast<uint8_t>(v % 256));
  } else if (aValue >= -32768 && aValue <= 32767) {
    w.WriteUInt8(28);
    w.WriteInt16(static_cast<int16_t>(aValue));
  } else {
    w.WriteUInt8(29);
    w.WriteInt32(aValue);
  }
}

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
      if (i + 1 < s.size() && s[i + 1] == '-') {
        nibbles.push_back(0xC);
        ++i;
      } else {
        nibbles.push_back(0xB);
        if (i + 1 < s.size() && s[i + 1] == '+') ++i;
      }
    }
  }
  nibbles.push_back(0xF);
  if (nibbles.size() % 2 == 1) nibbles.push_back(0xF);
  aOut.push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) aOut.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

namespace {
using enum TType2Operator;

void WriteOperator(std::vector<uint8_t>& aOut, TType2Operator aOp) {
  bool escaped = false;
  const uint8_t code = Type2OperatorCode(aOp, escaped);
  if (escaped) aOut.push_back(12);
  aOut.push_back(code);
}

bool MayCarryWidth(TType2Operator aOp) {
  switch (aOp) {
    case tt2hstem: case tt2vstem: case tt2vmoveto: case tt2endchar: case tt2hstemhm: case tt2hintmask:
    case tt2cntrmask: case tt2rmoveto: case tt2hmoveto: case tt2vstemhm: return true;
    default: return false;
  }
}

int32_t RoundCoordinate(double v) { return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(v), INT32_MIN / 2, INT32_MAX / 2)); }
}  // namespace

TCFFCharString::TCFFCharString(int32_t aAdvanceWidth, int32_t aDefaultWidthX, int32_t aNominalWidthX)
    : fWidth(aAdvanceWidth), fDefaultWidthX(aDefaultWidthX), fNominalWidthX(aNominalWidthX) {}

void TCFFCharString::BeginSaveOperator(TType2Operator aOperator, int32_t aArgumentCount) {
  if (fSaveCount != 0) RaiseFontException("BeginSaveOperator not expected!");
  bool join = false;
  if (fCurrentOperator == aOperator && (aOperator == tt2rlineto || aOperator == tt2rrcurveto)) join = true;
  if (aOperator == tt2hlineto && ((fCurrentOperator == tt2hlineto && fArgumentCount % 2 == 0) ||
                                  (fCurrentOperator == tt2vlineto && fArgumentCount % 2 == 1)))
    join = true;
  if (aOperator == tt2vlineto && ((fCurrentOperator == tt2vlineto && fArgumentCount % 2 == 0) ||
                                  (fCurrentOperator == tt2hlineto && fArgumentCount % 2 == 1)))
    join = true;
  if (join && fArgumentCount + aArgumentCount > TCFFOperandStack::cMaxOperands) join = false;
  fSaveCount = 1;
  if (join) {
    fArgumentCount += aArgumentCount;
    return;
  }
  FlushOperator();
  fCurrentOperator = aOperator;
  fArgumentCount = aArgumentCount;
  if (fNeedToStoreWidth && MayCarryWidth(aOperator)) {
    fNeedToStoreWidth = false;
    if (fWidth != fDefaultWidthX) {
      ++fArgumentCount;
      SaveArgument(fWidth - fNominalWidthX);
    }
  }
}

void TCFFCharString::SaveArgument(int32_t aValue) {
  if (aValue < -32768 || aValue > 32767) RaiseFontExceptionFmt("Can't store this value %d", {aValue});
  WriteDictInteger(fOut, aValue);
  ++fActualArgumentCount;
}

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

void TCFFCharString::FlushOperator() {
  if (fCurrentOperator != tt2NoOperator) WriteOperator(fOut, fCurrentOperator);
  fCurrentOperator = tt2NoOperator;
  fActualArgumentCount = fArgumentCount = 0;
}

std::vector<uint8_t> TCFFCharString::SaveToStream(const std::vector<std::vector<TCFFPoint>>& aContours) {
  int32_t px = 0, py = 0;
  for (const auto& contour : aContours) {
    const auto start = std::find_if(contour.begin(), contour.end(), [](const TCFFPoint& p) { return p.OnCurve; });
    if (start == contour.end()) continue;
    std::vector<TCFFPoint> pts(start, contour.end());
    pts.insert(pts.end(), contour.begin(), start);
    const size_t n = pts.size();
    auto at = [&](size_t i) { return std::pair(RoundCoordinate(pts[i % n].X), RoundCoordinate(pts[i % n].Y)); };
    for (size_t i = 0; i < n;) {
      if (i == 0 || pts[i].OnCurve) {
        const auto [x, y] = at(i);
        const int32_t dx = x - px, dy = y - py;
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

int32_t TCFFStringIndex::AddUnique(const std::string& aString) {
  const std::string clean = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(aString)));
  const auto [it, added] = fNumbers.emplace(clean, Count());
  if (added) fStrings.push_back(clean);
  return it->second;
}

void TCFFStringIndex::SaveToStream(std::vector<uint8_t>& aOut) const {
  TCFFIndex index;
  for (const std::string& s : fStrings) index.AddItem().assign(s.begin(), s.end());
  index.SaveToBytes(aOut);
}

namespace {
void DictOp(std::vector<uint8_t>& aOut, int32_t aOp) {
  if (aOp >= 1200) {
    aOut.push_back(12);
    aOut.push_back(static_cast<uint8_t>(aOp - 1200));
  } else {
    aOut.push_back(static_cast<uint8_t>(aOp));
  }
}

// The bytes an INDEX of one element of aSize bytes takes besides the element: count, offSize and
// two offsets.
size_t OneElementIndexHeader(size_t aSize) {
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
  TCFFFontWriter(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs) : fFont(aFont), fEntry(*aFont.Entry(0)), fGlyphs(aGlyphs) {}

  std::vector<uint8_t> SaveToStream() {
    std::vector<uint8_t> out{1, 0, 4, 4};
    TCFFIndex names;
    const std::string fontName = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(fEntry.FontName)));
    names.AddItem().assign(fontName.begin(), fontName.end());
    names.SaveToBytes(out);
    PrepareForSave();
    TCFFIndex topIndex;
    std::vector<uint8_t>& top = topIndex.AddItem();
    const size_t charsetAt = SaveDictToStream(top, out.size());
    topIndex.SaveToBytes(out);
    out.insert(out.end(), fFontStreams.NonStdStringStream.begin(), fFontStreams.NonStdStringStream.end());
    out.insert(out.end(), fFontStreams.SubrsGlobalStream.begin(), fFontStreams.SubrsGlobalStream.end());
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

  void PrepareForSave() {
    const int32_t glyphs = fGlyphs.GlyphCount();
    std::vector<int32_t> widths(static_cast<size_t>(std::max(glyphs, 0)));
    int64_t widthSum = 0;
    for (int32_t g = 0; g < glyphs; ++g) widthSum += widths[static_cast<size_t>(g)] = std::clamp(fGlyphs.AdvanceWidth(g), -32768, 32767);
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
    SaveDictStrings(fTopStrings);
    SavePrivateDict(fStreams.PrivateDictStream);
    fStrings.SaveToStream(fFontStreams.NonStdStringStream);
    TCFFSubroutines().SaveToBytes(fFontStreams.SubrsGlobalStream);
  }

  // The Top DICT's values before its offsets: only those that differ from the defaults.
  void SaveDictStrings(std::vector<uint8_t>& aTop) {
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
    if (box.Right > box.Left && box.Bottom > box.Top) {
      for (int32_t v : {box.Left, box.Top, box.Right, box.Bottom}) WriteDictInteger(aTop, v);
      DictOp(aTop, 5);
    }
    // Matrix2 maps charstring units scaled by units per em: the font matrix is Matrix2 without
    // that scaling, written when it is not the usual 0.001 matrix.
    const TCM& m = fEntry.Matrix2;
    const double s = fFont.UnitsPerEm > 0 ? fFont.UnitsPerEm : 1000;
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

  // The charset, the CharStrings INDEX and the Private DICT, each at its offset.
  void SaveEntryToStream(std::vector<uint8_t>& aOut) const {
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

std::vector<uint8_t> SaveCFFTable(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs) {
  if (aFont.Count() != 1) RaiseFontException(cExactlyOneFont);
  return TCFFFontWriter(aFont, aGlyphs).SaveToStream();
}

std::vector<uint8_t> TTableCFF::SaveToBytes() {
  if (fFont.Count() != 1) RaiseFontException(cExactlyOneFont);
  const TCFFFontEntry& entry = *fFont.Entry(0);
  if (!entry.FontContainer) RaiseFontException("The CFF table has no font container to write its glyphs from");
  return SaveCFFTable(fFont, *entry.FontContainer);
}

}  // namespace vm::fe
