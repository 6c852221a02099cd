#include "fontengine/tables/cff2table.h"

#include <algorithm>
#include <cmath>

#include "fontengine/tables/cfftable.h"

namespace vm::fe {

TTableCFF2::TTableCFF2(std::string_view aTableTag) : TTableOTBase(aTableTag) {
  CheckTableTag("TTableCFF2", "CFF2", aTableTag);
}

// ---- INDEX ----

size_t TCFF2Index::LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset) {
  fItems.clear();
  const TBigEndianReader r(aTable);
  if (!r.Has(aOffset, 4)) RaiseFontException("CFF2 INDEX lies past the table's end");
  const uint64_t count = r.UInt32At(aOffset);
  if (count == 0) return aOffset + 4;
  if (!r.Has(aOffset + 4, 1)) RaiseFontException("CFF2 INDEX lies past the table's end");
  const size_t offSize = r.UInt8At(aOffset + 4);
  if (offSize < 1 || offSize > 4) RaiseFontException("Invalid INDEX OffsetSize");
  const size_t offsets = aOffset + 5;
  if (count + 1 > (aTable.size() - std::min(aTable.size(), offsets)) / offSize)
    RaiseFontException("CFF2 INDEX offsets lie past the table's end");
  const size_t data = offsets + (static_cast<size_t>(count) + 1) * offSize - 1;
  auto offsetAt = [&](size_t i) { return static_cast<size_t>(DecodeBigEndian(aTable.data() + offsets + i * offSize, offSize)); };
  const size_t last = offsetAt(static_cast<size_t>(count));
  if (offsetAt(0) != 1 || last < 1 || !r.Has(data + 1, last - 1)) RaiseFontException("CFF2 INDEX data lies past the table's end");
  fItems.resize(static_cast<size_t>(count));
  size_t previous = 1;
  for (size_t i = 0; i < count; ++i) {
    const size_t next = offsetAt(i + 1);
    if (next < previous || next > last) RaiseFontException("CFF2 INDEX offsets do not ascend");
    fItems[i] = aTable.subspan(data + previous, next - previous);
    previous = next;
  }
  return data + last;
}

std::span<const uint8_t> TCFF2Index::Item(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) RaiseFontExceptionFmt("CFF2 INDEX element %d does not exist", {aIndex});
  return fItems[static_cast<size_t>(aIndex)];
}

// ---- DICTs ----

namespace {
constexpr size_t cMaxOperands = 513;

// Walks a DICT: aOperator gets each operator with the operands before it (file order); the
// operands of an operator it answers false for stay for the next one.
template <class F>
void WalkDict(std::span<const uint8_t> aDict, F&& aOperator) {
  std::vector<double> operands;
  for (size_t pos = 0; pos < aDict.size();) {
    double value = 0;
    int32_t op = 0;
    if (ReadDictToken(aDict, pos, value, op)) {
      if (operands.size() >= cMaxOperands) RaiseFontExceptionFmt("Stack index out of bounds (%d)", {cMaxOperands});
      operands.push_back(value);
      continue;
    }
    if (aOperator(op, operands)) operands.clear();
  }
}

int64_t Top(const std::vector<double>& aOperands, size_t aFromTop = 0) {
  if (aOperands.size() <= aFromTop) RaiseFontExceptionFmt("Stack index out of bounds (%d)", {-1});
  return RoundValue(aOperands[aOperands.size() - 1 - aFromTop]);
}

size_t Offset(std::span<const uint8_t> aTable, int64_t aOffset) {
  if (aOffset < 0 || static_cast<uint64_t>(aOffset) >= aTable.size())
    RaiseFontExceptionFmt("CFF2 offset %d lies outside the table", {aOffset});
  return static_cast<size_t>(aOffset);
}
}  // namespace

void TCFF2Font::LoadFromBytes(std::span<const uint8_t> aTable) {
  fBytes.assign(aTable.begin(), aTable.end());
  const std::span<const uint8_t> t(fBytes);
  GlobalSubrs = {};
  CharStrings = {};
  PrivateDicts.clear();
  FDSelect.clear();
  VariationStore = {};
  const TBigEndianReader r(t);
  if (!r.Has(0, 5) || r.UInt8At(0) != 2 || r.UInt8At(2) != 5) RaiseFontException("Invalid CFF2 header");
  const size_t topLength = r.UInt16At(3), topEnd = 5 + topLength;
  if (!r.Has(5, topLength)) RaiseFontException("Invalid CFF2 header");
  int64_t charStrings = 0, vstore = 0, fdArray = 0, fdSelect = 0;
  WalkDict(t.subspan(5, topLength), [&](int32_t op, const std::vector<double>& v) {
    switch (op) {
      case 17: charStrings = Top(v); break;
      case 24: vstore = Top(v); break;
      case 1236: fdArray = Top(v); break;
      case 1237: fdSelect = Top(v); break;
      case 1207:
        if (v.size() < 6) RaiseFontException("Invalid matrix");
        {
          const double* m = v.data() + v.size() - 6;
          if (!(m[0] == m[3] && m[0] > 0 && m[1] == 0 && m[2] == 0 && m[4] == 0 && m[5] == 0)) RaiseFontException("Invalid matrix");
        }
        break;
      default: break;
    }
    return true;
  });
  try {
    GlobalSubrs.LoadFromBytes(t, topEnd);
    if (charStrings < static_cast<int64_t>(topEnd)) RaiseFontException("Invalid CharStringINDEXOffset");
    CharStrings.LoadFromBytes(t, Offset(t, charStrings));
    const size_t glyphs = static_cast<size_t>(CharStrings.Count());
    if (fdSelect > 0) {
      const size_t at = Offset(t, fdSelect);
      const uint8_t format = r.UInt8At(at);
      if (format == 0) {
        const auto bytes = r.BytesAt(at + 1, glyphs);
        FDSelect.assign(bytes.begin(), bytes.end());
      } else if (format == 3 || format == 4) {
        const size_t wide = format == 4 ? 2 : 1;  // 32-bit counts and glyphs, 16-bit indexes
        const uint64_t ranges = format == 4 ? r.UInt32At(at + 1) : r.UInt16At(at + 1);
        const size_t recordSize = 3 * wide, first = at + 1 + 2 * wide;
        if (ranges > (t.size() - std::min(t.size(), first)) / recordSize) RaiseFontException("CFF2 FDSelect lies past the table's end");
        if (!r.Has(first + static_cast<size_t>(ranges) * recordSize, 2 * wide)) RaiseFontException("CFF2 FDSelect lies past the table's end");
        const uint64_t sentinel = DecodeBigEndian(t.data() + first + ranges * recordSize, 2 * wide);
        // The range of a glyph is the last one, in file order, before the first that starts above it.
        std::vector<uint64_t> starts(static_cast<size_t>(ranges));
        std::vector<uint16_t> fds(static_cast<size_t>(ranges));
        uint64_t highest = 0;
        for (size_t i = 0; i < ranges; ++i) {
          highest = std::max<uint64_t>(highest, DecodeBigEndian(t.data() + first + i * recordSize, 2 * wide));
          starts[i] = highest;
          fds[i] = static_cast<uint16_t>(DecodeBigEndian(t.data() + first + i * recordSize + 2 * wide, wide));
        }
        FDSelect.resize(glyphs, 0xFFFF);
        for (size_t g = 0; g < glyphs && g < sentinel; ++g) {
          const auto it = std::upper_bound(starts.begin(), starts.end(), g);
          if (it != starts.begin()) FDSelect[g] = fds[static_cast<size_t>(it - starts.begin() - 1)];
        }
      } else {
        RaiseFontException("Invalid FontDICTSelect Format");
      }
    }
    if (fdArray < static_cast<int64_t>(topEnd)) RaiseFontException("Invalid CharStringINDEXOffset");
    TCFF2Index fonts;
    fonts.LoadFromBytes(t, Offset(t, fdArray));
    // Font DICTs may share a Private DICT: their local Subrs together span no more than the table.
    size_t localSubrsBytes = 0;
    for (int32_t i = 0; i < fonts.Count(); ++i) {
      // A Font DICT of no bytes still has its (empty) Private DICT: the later ones keep their places.
      TCFF2PrivateDict& priv = PrivateDicts.emplace_back();
      int64_t size = 0, offset = 0;
      WalkDict(fonts.Item(i), [&](int32_t op, const std::vector<double>& v) {
        if (op == 18) offset = Top(v), size = Top(v, 1);
        return true;
      });
      if (size <= 0 || offset <= 0) continue;
      if (!r.Has(static_cast<size_t>(offset), static_cast<size_t>(size))) RaiseFontException("CFF2 Private DICT lies outside the table");
      int64_t subrs = 0;
      WalkDict(t.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)), [&](int32_t op, const std::vector<double>& v) {
        if (op == 19) subrs = Top(v);
        else if (op == 22) priv.VariationStoreIndex = static_cast<int32_t>(std::clamp<int64_t>(Top(v), 0, INT32_MAX));
        else return false;  // every other operator keeps its operands
        return true;
      });
      if (subrs > 0) {
        const size_t at = Offset(t, offset + subrs);
        localSubrsBytes += priv.Subrs.LoadFromBytes(t, at) - at;
        if (localSubrsBytes > t.size()) RaiseFontException("CFF2 local Subrs of the Font DICTs span more bytes than the table holds");
      }
    }
    if (vstore > 0) {
      const size_t at = Offset(t, vstore);
      const size_t length = r.UInt16At(at);
      VariationStore = t.subspan(at + 2, std::min(length, t.size() - std::min(t.size(), at + 2)));
    }
  } catch (const EReadError&) {
    RaiseFontException("CFF2 table is truncated");
  }
}

const TCFF2PrivateDict& TCFF2Font::PrivateDictFor(int32_t aIndex) const {
  size_t fd = 0;
  if (!FDSelect.empty()) {
    if (aIndex < 0 || static_cast<size_t>(aIndex) >= FDSelect.size()) RaiseFontExceptionFmt("Glyph index %d out of bounds", {aIndex});
    fd = FDSelect[static_cast<size_t>(aIndex)];
    if (fd == 0xFFFF) RaiseFontException("TFontDICTSelect.GetFontDICTIndex failed");
  }
  if (fd >= PrivateDicts.size()) RaiseFontExceptionFmt("Private DICT %d does not exist", {fd});
  return PrivateDicts[fd];
}

// ---- charstrings ----

namespace {
constexpr int32_t cMaxDepth = 10;
constexpr int64_t cMaxTokens = 1 << 22;

struct TOperand {
  double value;
  bool real;
};

class TCFF2Interpreter {
 public:
  TCFF2Interpreter(const TCFF2Font& aFont, const TCFF2PrivateDict& aPrivate, const ICFF2Blend* aBlend, ICFFOutlineSink& aSink)
      : fFont(aFont), fPrivate(aPrivate), fBlend(aBlend), fSink(aSink), fVsIndex(aPrivate.VariationStoreIndex) {}

  void Run(std::span<const uint8_t> aCharstring) {
    Execute(aCharstring, 0);
    Close();
    fContours.HandTo(fSink);
  }

 private:
  void Execute(std::span<const uint8_t> aData, int32_t aDepth);
  void Operate(int32_t aOp, std::span<const uint8_t> aData, size_t& aPos, int32_t aDepth);
  int32_t PopInteger() {
    if (fStack.empty()) RaiseFontExceptionFmt("Stack index out of bounds (%d)", {-1});
    const TOperand o = fStack.back();
    if (o.real) RaiseFontException("Stack contains float, expect Integer");
    fStack.pop_back();
    return static_cast<int32_t>(o.value);
  }
  // Every operand, in file order; the stack is emptied.
  void TakeAll() {
    fArgs.clear();
    for (const TOperand& o : fStack) fArgs.push_back(o.value);
    fStack.clear();
    fNext = 0;
  }
  // The last aCount operands in file order.
  void TakeTop(size_t aCount) {
    if (fStack.size() < aCount) RaiseFontExceptionFmt("Stack index out of bounds (%d)", {-1});
    fArgs.clear();
    for (size_t i = fStack.size() - aCount; i < fStack.size(); ++i) fArgs.push_back(fStack[i].value);
    fStack.resize(fStack.size() - aCount);
    fNext = 0;
  }
  size_t Left() const { return fArgs.size() - fNext; }
  double Arg() {
    if (fNext >= fArgs.size()) RaiseFontException("Too few operands for a CFF2 operator");
    return fArgs[fNext++];
  }
  void Close() {
    if (!fOpen) return;
    bool endsOnFirst = false;
    if (fPoints.size() - fStart > 1) {
      const TCFFPoint& first = fPoints[fStart];
      const TCFFPoint& last = fPoints.back();
      endsOnFirst = last.OnCurve && first.OnCurve && last.X == first.X && last.Y == first.Y;
    }
    if (!endsOnFirst) fPoints.push_back({fX, fY, true});
    fContours.End();
    fOpen = false;
  }
  void MoveTo(double aDx, double aDy) {
    Close();
    fOpen = true;
    fStart = fPoints.size();
    fX += aDx, fY += aDy;
  }
  void Start() {
    if (!fOpen) {
      fOpen = true;
      fStart = fPoints.size();
    }
    fPoints.push_back({fX, fY, true});
  }
  void Line(double aDx, double aDy) {
    Start();
    fX += aDx, fY += aDy;
  }
  void Curve(double ax, double ay, double bx, double by, double cx, double cy) {
    Start();
    fPoints.push_back({ax, ay, false});
    fPoints.push_back({bx, by, false});
    fX = cx, fY = cy;
  }
  void RelativeCurve() {
    const double ax = fX + Arg(), ay = fY + Arg();
    const double bx = ax + Arg(), by = ay + Arg();
    const double cx = bx + Arg(), cy = by + Arg();
    Curve(ax, ay, bx, by, cx, cy);
  }
  void RelativeLine() {
    const double dx = Arg(), dy = Arg();
    Line(dx, dy);
  }

  const TCFF2Font& fFont;
  const TCFF2PrivateDict& fPrivate;
  const ICFF2Blend* fBlend;
  ICFFOutlineSink& fSink;
  int32_t fVsIndex;
  std::vector<TOperand> fStack;
  std::vector<double> fArgs;
  size_t fNext = 0;
  TCFFGlyphContours fContours;  // the glyph's contours, handed to the sink once it is drawn
  std::vector<TCFFPoint>& fPoints = fContours.Points;
  size_t fStart = 0;  // the open contour's first point
  bool fOpen = false;
  double fX = 0, fY = 0;
  int32_t fStems = 0;
  int64_t fTokens = 0;
};

void TCFF2Interpreter::Execute(std::span<const uint8_t> aData, int32_t aDepth) {
  const TBigEndianReader r(aData);
  for (size_t pos = 0; pos < aData.size();) {
    if (++fTokens > cMaxTokens) RaiseFontException("The charstring takes too much work");
    const uint8_t b0 = aData[pos++];
    if (b0 == 28 || b0 >= 32) {
      const size_t extra = b0 == 28 ? 2 : b0 == 255 ? 4 : b0 >= 247 ? 1 : 0;
      if (!r.Has(pos, extra)) RaiseFontException("The charstring ends inside an operand");
      TOperand o{0, b0 == 255};
      if (b0 == 28) o.value = r.Int16At(pos);
      else if (b0 <= 246) o.value = b0 - 139;
      else if (b0 <= 250) o.value = (b0 - 247) * 256 + aData[pos] + 108;
      else if (b0 <= 254) o.value = -(b0 - 251) * 256 - aData[pos] - 108;
      else o.value = static_cast<int32_t>(r.UInt32At(pos)) / 65536.0;
      pos += extra;
      if (fStack.size() >= cMaxOperands) RaiseFontExceptionFmt("Stack index out of bounds (%d)", {cMaxOperands});
      fStack.push_back(o);
      continue;
    }
    int32_t op = b0;
    if (b0 == 12) {
      if (pos >= aData.size()) RaiseFontException("The charstring ends inside an operator");
      op = 3072 + aData[pos++];
    }
    Operate(op, aData, pos, aDepth);
  }
}

void TCFF2Interpreter::Operate(int32_t aOp, std::span<const uint8_t> aData, size_t& aPos, int32_t aDepth) {
  switch (aOp) {
    case 1: case 3: case 18: case 23:  // hstem, vstem, hstemhm, vstemhm: every one counts for hint masks
      fStems += static_cast<int32_t>(fStack.size() / 2);
      fStack.clear();
      return;
    case 19: case 20:  // hintmask, cntrmask
      fStems += static_cast<int32_t>(fStack.size() / 2);
      fStack.clear();
      aPos += std::min(static_cast<size_t>((fStems - 1) / 8 + 1), aData.size() - aPos);
      return;
    case 21: TakeTop(2), MoveTo(fArgs[0], fArgs[1]); break;
    case 22: TakeTop(1), MoveTo(fArgs[0], 0); break;
    case 4: TakeTop(1), MoveTo(0, fArgs[0]); break;
    case 5:
      TakeAll();
      do RelativeLine();
      while (Left() > 0);
      break;
    case 6:
    case 7: {
      TakeAll();
      bool horizontal = aOp == 6;
      do {
        const double d = Arg();
        horizontal ? Line(d, 0) : Line(0, d);
        horizontal = !horizontal;
      } while (Left() > 0);
      break;
    }
    case 8:
      TakeAll();
      do RelativeCurve();
      while (Left() > 0);
      break;
    case 27:
    case 26: {  // hhcurveto, vvcurveto
      TakeAll();
      const bool h = aOp == 27;
      do {
        const double first = Left() % 4 == 1 ? Arg() : 0;
        const double along = Arg();
        const double ax = fX + (h ? along : first), ay = fY + (h ? first : along);
        const double bx = ax + Arg(), by = ay + Arg();
        const double d = Arg();
        Curve(ax, ay, bx, by, h ? bx + d : bx, h ? by : by + d);
      } while (Left() > 0);
      break;
    }
    case 31:
    case 30: {  // hvcurveto, vhcurveto
      TakeAll();
      bool horizontal = aOp == 31;
      do {
        double ax = fX, ay = fY, bx, by, cx, cy;
        if (horizontal) {
          ax += Arg();
          bx = ax + Arg(), by = ay + Arg();
          cx = bx, cy = by + Arg();
          if (Left() == 1) cx += Arg();
        } else {
          ay += Arg();
          bx = ax + Arg(), by = ay + Arg();
          cx = bx + Arg(), cy = by;
          if (Left() == 1) cy += Arg();
        }
        Curve(ax, ay, bx, by, cx, cy);
        horizontal = !horizontal;
      } while (Left() > 0);
      break;
    }
    case 24:
      TakeAll();
      while (Left() > 2) RelativeCurve();
      RelativeLine();
      break;
    case 25:
      TakeAll();
      while (Left() > 6) RelativeLine();
      RelativeCurve();
      break;
    case 3072 + 35:  // flex
      TakeAll();
      RelativeCurve();
      RelativeCurve();
      Arg();
      break;
    case 3072 + 34: {  // hflex
      TakeAll();
      const double y0 = fY;
      const double ax = fX + Arg(), ay = fY;
      const double bx = ax + Arg(), by = ay + Arg();
      const double cx = bx + Arg();
      Curve(ax, ay, bx, by, cx, by);
      const double dx = cx + Arg(), ex = dx + Arg(), fx = ex + Arg();
      Curve(dx, by, ex, y0, fx, y0);
      break;
    }
    case 3072 + 36: {  // hflex1
      TakeAll();
      const double y0 = fY;
      const double ax = fX + Arg(), ay = fY + Arg();
      const double bx = ax + Arg(), by = ay + Arg();
      const double cx = bx + Arg();
      Curve(ax, ay, bx, by, cx, by);
      const double dx = cx + Arg();
      const double ex = dx + Arg(), ey = by + Arg();
      const double fx = ex + Arg();
      Curve(dx, by, ex, ey, fx, y0);
      break;
    }
    case 3072 + 37: {  // flex1
      TakeAll();
      const double x0 = fX, y0 = fY;
      RelativeCurve();
      const double ax = fX + Arg(), ay = fY + Arg();
      const double bx = ax + Arg(), by = ay + Arg();
      const double d = Arg();
      if (std::fabs(x0 - bx) > std::fabs(y0 - by))
        Curve(ax, ay, bx, by, bx + d, y0);
      else
        Curve(ax, ay, bx, by, x0, by + d);
      break;
    }
    case 10:
    case 29: {  // callsubr, callgsubr: the stack stays
      const TCFF2Index& subrs = aOp == 10 ? fPrivate.Subrs : fFont.GlobalSubrs;
      const int64_t number = static_cast<int64_t>(PopInteger()) + subrs.Bias();
      if (number < 0 || number >= subrs.Count()) RaiseFontExceptionFmt("Subroutine %d does not exist", {number});
      const auto body = subrs.Item(static_cast<int32_t>(number));
      if (body.empty()) return;
      if (aDepth >= cMaxDepth) RaiseFontExceptionFmt("Subroutine stack limit exceeded %d", {aDepth});
      Execute(body, aDepth + 1);
      return;
    }
    case 15:  // vsindex
      fVsIndex = PopInteger();
      break;
    case 16: {  // blend: the stack stays, with the blended values on it
      const int32_t k = fBlend ? fBlend->RegionCount(fVsIndex) : -1;
      if (k < 0) RaiseFontExceptionFmt("Item variation data %d does not exist", {fVsIndex});
      const int32_t n = PopInteger();
      if (n < 0 || static_cast<uint64_t>(n) * (static_cast<uint64_t>(k) + 1) > fStack.size())
        RaiseFontExceptionFmt("Stack index out of bounds (%d)", {-1});
      const size_t base = fStack.size() - static_cast<size_t>(n) * (static_cast<size_t>(k) + 1);
      std::vector<int32_t> deltas(static_cast<size_t>(k));
      std::vector<TOperand> blended(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < k; ++j)
          deltas[static_cast<size_t>(j)] =
              static_cast<int32_t>(std::clamp<int64_t>(RoundValue(fStack[base + n + static_cast<size_t>(i) * k + j].value), INT32_MIN, INT32_MAX));
        blended[static_cast<size_t>(i)] = {fStack[base + static_cast<size_t>(i)].value + fBlend->Delta(fVsIndex, deltas), true};
      }
      fStack.resize(base);
      fStack.insert(fStack.end(), blended.begin(), blended.end());
      return;
    }
    default:
      break;  // unknown operators (11 and 14 among them) only clear the stack
  }
  fStack.clear();
}
}  // namespace

void TCFF2Font::GetGlyphOutline(int32_t aIndex, const ICFF2Blend* aBlend, ICFFOutlineSink& aSink) const {
  const auto charstring = CharStrings.Item(aIndex);
  if (charstring.empty()) return;
  TCFF2Interpreter interpreter(*this, PrivateDictFor(aIndex), aBlend, aSink);
  interpreter.Run(charstring);
}

}  // namespace vm::fe
