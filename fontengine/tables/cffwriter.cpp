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

// The encoder's packing: the waiting operator's byte is held back so that the next operator of a
// kind that continues it adds its operands to it.
class TCharstringEncoder {
 public:
  TCharstringEncoder(int32_t aWidth, int32_t aDefault, int32_t aNominal)
      : fNeedWidth(aWidth != aDefault), fWidthOperand(aWidth - aNominal) {}

  void Add(TType2Operator aOp, std::initializer_list<int32_t> aOperands) {
    const int32_t n = static_cast<int32_t>(aOperands.size());
    bool join = false;
    if (fPending == aOp && (aOp == tt2rlineto || aOp == tt2rrcurveto)) join = true;
    if (aOp == tt2hlineto && ((fPending == tt2hlineto && fCount % 2 == 0) || (fPending == tt2vlineto && fCount % 2 == 1)))
      join = true;
    if (aOp == tt2vlineto && ((fPending == tt2vlineto && fCount % 2 == 0) || (fPending == tt2hlineto && fCount % 2 == 1)))
      join = true;
    if (join && fCount + n > 48) join = false;
    if (!join) {
      Flush();
      fPending = aOp;
      if (fNeedWidth && (aOp == tt2rmoveto || aOp == tt2hmoveto || aOp == tt2vmoveto || aOp == tt2endchar)) {
        Operand(fWidthOperand);
      }
      fNeedWidth = false;
    }
    for (int32_t v : aOperands) Operand(v);
  }
  std::vector<uint8_t> Finish() {
    Add(tt2endchar, {});
    Flush();
    return std::move(fOut);
  }

 private:
  void Operand(int32_t aValue) {
    if (aValue < -32768 || aValue > 32767) RaiseFontExceptionFmt("Can't store this value %d", {aValue});
    WriteDictInteger(fOut, aValue);
    ++fCount;
  }
  void Flush() {
    if (fPending != tt2NoOperator) WriteOperator(fOut, fPending);
    fPending = tt2NoOperator;
    fCount = 0;
  }
  std::vector<uint8_t> fOut;
  TType2Operator fPending = tt2NoOperator;
  int32_t fCount = 0;
  bool fNeedWidth;
  int32_t fWidthOperand;
};

int32_t RoundCoordinate(double v) { return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(v), INT32_MIN / 2, INT32_MAX / 2)); }
}  // namespace

std::vector<uint8_t> EncodeType2Charstring(const std::vector<std::vector<TCFFPoint>>& aContours, int32_t aAdvanceWidth,
                                           int32_t aDefaultWidthX, int32_t aNominalWidthX) {
  TCharstringEncoder enc(aAdvanceWidth, aDefaultWidthX, aNominalWidthX);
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
          if (dx == 0) enc.Add(tt2vmoveto, {dy});
          else if (dy == 0) enc.Add(tt2hmoveto, {dx});
          else enc.Add(tt2rmoveto, {dx, dy});
        } else if (dx != 0 || dy != 0) {
          if (dx == 0) enc.Add(tt2vlineto, {dy});
          else if (dy == 0) enc.Add(tt2hlineto, {dx});
          else enc.Add(tt2rlineto, {dx, dy});
        }
        px = x, py = y;
        ++i;
        continue;
      }
      const auto [ax, ay] = at(i);
      const auto [bx, by] = at(i + 1);
      const auto [cx, cy] = at(i + 2);
      enc.Add(tt2rrcurveto, {ax - px, ay - py, bx - ax, by - ay, cx - bx, cy - by});
      px = cx, py = cy;
      i += 3;
    }
  }
  return enc.Finish();
}

namespace {
// Strings of the String INDEX in the order of their first addition.
class TStringRegistry {
 public:
  int32_t SID(const std::string& aText) {
    const int32_t standard = CFFStandardStringSID(aText);
    if (standard >= 0) return standard;
    const std::string clean = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(aText)));
    const auto it = fNumbers.find(clean);
    if (it != fNumbers.end()) return it->second;
    const int32_t sid = static_cast<int32_t>(cCFFStandardStringCount + fOrder.size());
    fNumbers.emplace(clean, sid);
    fOrder.push_back(clean);
    return sid;
  }
  void Save(std::vector<uint8_t>& aOut) const {
    TCFFIndex index;
    for (const std::string& s : fOrder) index.AddItem().assign(s.begin(), s.end());
    index.SaveToBytes(aOut);
  }

 private:
  std::map<std::string, int32_t> fNumbers;
  std::vector<std::string> fOrder;
};

void DictOp(std::vector<uint8_t>& aOut, int32_t aOp) {
  if (aOp >= 1200) {
    aOut.push_back(12);
    aOut.push_back(static_cast<uint8_t>(aOp - 1200));
  } else {
    aOut.push_back(static_cast<uint8_t>(aOp));
  }
}
void DictOffset(std::vector<uint8_t>& aOut, uint32_t aValue) {
  aOut.push_back(29);
  TBigEndianWriter(aOut).WriteUInt32(aValue);
}
}  // namespace

std::vector<uint8_t> SaveCFFTable(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs) {
  if (aFont.Count() != 1) RaiseFontException("OpenType fonts with CFF based outlines require exactly one font!");
  TCFFFontEntry& entry = *aFont.Entry(0);
  TStringRegistry strings;
  const int32_t glyphs = aGlyphs.GlyphCount();

  int64_t widthSum = 0;
  for (int32_t g = 0; g < glyphs; ++g) widthSum += std::clamp(aGlyphs.AdvanceWidth(g), -32768, 32767);
  entry.DefaultWidthX = glyphs > 0 ? static_cast<int32_t>(RoundValue(static_cast<double>(widthSum) / glyphs)) : 0;

  std::vector<uint8_t> charset{0};
  for (int32_t g = 1; g < glyphs; ++g) TBigEndianWriter(charset).WriteUInt16(static_cast<uint16_t>(strings.SID(aGlyphs.GlyphName(g))));
  TCFFIndex charStrings;
  for (int32_t g = 0; g < glyphs; ++g)
    charStrings.AddItem() = EncodeType2Charstring(aGlyphs.Contours(g), std::clamp(aGlyphs.AdvanceWidth(g), -32768, 32767),
                                                  entry.DefaultWidthX, entry.NominalWidthX);
  std::vector<uint8_t> charStringBytes;
  charStrings.SaveToBytes(charStringBytes);

  std::vector<uint8_t> priv;
  WriteDictInteger(priv, -15);
  WriteDictInteger(priv, 0);
  DictOp(priv, 6);
  auto realIf = [&](double v, double def, int32_t op) {
    if (v != def) {
      WriteDictReal(priv, v);
      DictOp(priv, op);
    }
  };
  realIf(entry.BlueScale, 0.039625, 1209);
  realIf(entry.BlueShift, 7, 1210);
  realIf(entry.BlueFuzz, 1, 1211);
  realIf(entry.ExpansionFactor, 0.06, 1218);
  if (entry.DefaultWidthX != 0) WriteDictInteger(priv, entry.DefaultWidthX), DictOp(priv, 20);
  if (entry.NominalWidthX != 0) WriteDictInteger(priv, entry.NominalWidthX), DictOp(priv, 21);
  if (entry.ForceBold) WriteDictInteger(priv, 1), DictOp(priv, 1214);

  // Top DICT without its offsets first: it registers its strings.
  std::vector<uint8_t> top;
  auto stringOp = [&](const std::string& text, int32_t op) {
    const std::string clean = Utf16ToUtf8(CleanPrintableText(Utf8ToUtf16(text)));
    if (clean.empty()) return;
    WriteDictInteger(top, strings.SID(clean));
    DictOp(top, op);
  };
  stringOp(entry.Version, 0);
  stringOp(entry.Copyright, 1200);
  stringOp(entry.FullName, 2);
  stringOp(entry.FamilyName, 3);
  stringOp(entry.Weight, 4);
  if (entry.IsFixedPitch) WriteDictInteger(top, 1), DictOp(top, 1201);
  if (entry.ItalicAngle != 0) WriteDictReal(top, entry.ItalicAngle), DictOp(top, 1202);
  if (entry.UnderlinePosition != -100) WriteDictInteger(top, entry.UnderlinePosition), DictOp(top, 1203);
  if (entry.UnderlineThickness != 50) WriteDictInteger(top, entry.UnderlineThickness), DictOp(top, 1204);
  const TRect& box = entry.FontBBox;
  if (box.Left != box.Right || box.Top != box.Bottom) {
    for (int32_t v : {box.Left, box.Top, box.Right, box.Bottom}) WriteDictInteger(top, v);
    DictOp(top, 5);
  }
  if (!IsIdentityMatrix(entry.Matrix2)) {
    const TCM& m = entry.Matrix2;
    const double s = aFont.UnitsPerEm > 0 ? aFont.UnitsPerEm : 1000;
    for (double v : {m[0] / s, m[3] / s, m[1] / s, m[4] / s, m[2], m[5]}) WriteDictReal(top, v);
    DictOp(top, 1207);
  }

  std::vector<uint8_t> out{1, 0, 4, 4};
  TCFFIndex names;
  const std::string fontName = Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(entry.FontName)));
  names.AddItem().assign(fontName.begin(), fontName.end());
  names.SaveToBytes(out);
  std::vector<uint8_t> rest;
  strings.Save(rest);
  TCFFSubroutines().SaveToBytes(rest);

  // The offsets take 5 bytes each whatever their value, so the Top DICT's size is known now.
  const size_t topSize = top.size() + 6 + 6 + 11;  // charset, CharStrings, Private
  std::vector<uint8_t> topIndexProbe;
  {
    TCFFIndex probe;
    probe.AddItem().resize(topSize);
    probe.SaveToBytes(topIndexProbe);
  }
  const uint32_t charsetAt = static_cast<uint32_t>(out.size() + topIndexProbe.size() + rest.size());
  const uint32_t charStringsAt = charsetAt + static_cast<uint32_t>(charset.size());
  const uint32_t privateAt = charStringsAt + static_cast<uint32_t>(charStringBytes.size());
  DictOffset(top, charsetAt);
  DictOp(top, 15);
  DictOffset(top, charStringsAt);
  DictOp(top, 17);
  DictOffset(top, static_cast<uint32_t>(priv.size()));
  DictOffset(top, privateAt);
  DictOp(top, 18);
  TCFFIndex topIndex;
  topIndex.AddItem() = top;
  topIndex.SaveToBytes(out);
  out.insert(out.end(), rest.begin(), rest.end());
  out.insert(out.end(), charset.begin(), charset.end());
  out.insert(out.end(), charStringBytes.begin(), charStringBytes.end());
  out.insert(out.end(), priv.begin(), priv.end());
  return out;
}

std::vector<uint8_t> TTableCFF::SaveToBytes() {
  RaiseFontException("A CFF table is written from its glyphs (SaveCFFTable)");
}

}  // namespace vm::fe
