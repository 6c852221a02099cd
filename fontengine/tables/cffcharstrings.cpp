// The Type 2 charstring interpreter (the Type 2 charstring specification): draws one glyph of a
// CFF font entry as cubic contours into an ICFFOutlineSink. Hints are read only as far as needed
// to skip hint masks; widths are dropped (the metrics tables give them); arithmetic and
// conditional operators are not supported and fail the glyph.
//
// Bounded work: 48 operands, 10 nested subroutine calls, 32 transient-array slots, and at most
// cMaxTokens operands and operators per glyph (subroutines that call each other many times could
// otherwise multiply the work beyond any font's need); the glyphs of one table together take no
// more than its work budget (TCFFFont::WorkBudget).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablecmap.h"

namespace vm::fe {

namespace {
using enum TType2Operator;

// A call is refused while ten are active, so Execute nests at most eleven deep, the glyph's own
// charstring included.
constexpr int32_t cMaxDepth = 10;
constexpr int64_t cMaxTokens = 1 << 22;

// One object draws one glyph. The operand stack, pen position, transient array, points and token
// count belong to the object, so a subroutine, which CallSubroutine runs through a nested Execute,
// carries on where its caller stopped; the read position, width flag and done flag belong to one
// Execute level.
class TType2Interpreter {
 public:
  TType2Interpreter(const TCFFSubroutines& aLocal, const TCFFSubroutines& aGlobal, const TCM& aMatrix,
                    ICFFOutlineSink& aSink, int64_t aTokens)
      : fLocal(aLocal), fGlobal(aGlobal), fMatrix(aMatrix), fSink(aSink), fMaxTokens(std::min(aTokens, cMaxTokens)) {}
  int64_t Tokens() const { return fTokens; }

  // The sink is called only after Execute has returned, so a charstring that raises halfway leaves
  // it untouched.
  void Run(std::span<const uint8_t> aCharstring) {
    Execute(aCharstring);
    // A contour still open without endchar stays as drawn: not cleaned, not transformed.
    if (fOpen) fContours.End();
    fOpen = false;
    fContours.HandTo(fSink);
  }

  bool IsComposite = false;
  // Standard Encoding codes, not glyph indices, set together with IsComposite. The offsets are
  // rounded operands that do not pass through fMatrix.
  int32_t AccentCode = 0, BaseCode = 0, AccentX = 0, AccentY = 0;

 private:
  void Execute(std::span<const uint8_t> aData);
  void Operate(TType2Operator aOp, std::span<const uint8_t> aData, size_t& aPos, bool& aWidthChecked, bool& aReturn);
  void CallSubroutine(const TCFFSubroutines& aSubrs, bool aGlobal);
  double Take() { return fStack.TakeFirst(); }
  void Close();
  void MoveTo(double aDx, double aDy) {
    // Has to come first: Close works on the points from fStart on, and fStart then moves to the
    // new contour.
    Close();
    fX += aDx;
    fY += aDy;
    fStart = fPoints.size();
    fPoints.push_back({fX, fY, true});
    fOpen = true;
  }
  void Open() {
    if (!fOpen) {
      fStart = fPoints.size();
      fOpen = true;
    }
  }
  void LineTo(double aX, double aY) {
    Open();
    fX = aX, fY = aY;
    fPoints.push_back({fX, fY, true});
  }
  void CurveTo(double ax, double ay, double bx, double by, double cx, double cy) {
    Open();
    fPoints.push_back({ax, ay, false});
    fPoints.push_back({bx, by, false});
    fPoints.push_back({cx, cy, true});
    fX = cx, fY = cy;
  }
  void RelativeCurve() {
    // Each Take stands in its own declarator because those are evaluated in order, while the
    // arguments of one call need not be. From pen (100, 50), operands 10 0 20 30 0 40 give (110,
    // 50), (130, 80) and (130, 120).
    const double ax = fX + Take(), ay = fY + Take();
    const double bx = ax + Take(), by = ay + Take();
    const double cx = bx + Take(), cy = by + Take();
    CurveTo(ax, ay, bx, by, cx, cy);
  }
  void RelativeLine() {
    const double dx = Take(), dy = Take();
    LineTo(fX + dx, fY + dy);
  }
  void AlternatingCurves(bool aHorizontal);

  const TCFFSubroutines& fLocal;
  const TCFFSubroutines& fGlobal;
  const TCM& fMatrix;
  // Has to be declared after fMatrix, as members are initialised in declaration order.
  const bool fIdentity = IsIdentityMatrix(fMatrix);  // the points stay as drawn
  ICFFOutlineSink& fSink;
  TCFFOperandStack fStack;
  double fTransient[32] = {};
  // The pen stays in charstring units: Close transforms the stored points but not the pen, so
  // later deltas add up untransformed.
  double fX = 0, fY = 0;
  TCFFGlyphContours fContours;  // the glyph's contours, handed to the sink once it is drawn
  std::vector<TCFFPoint>& fPoints = fContours.Points;
  size_t fStart = 0;  // the open contour's first point
  bool fOpen = false;
  int64_t fTokens = 0;
  int64_t fMaxTokens;
};

void TType2Interpreter::Close() {
  if (!fOpen) return;
  // With a single point, first and last are the same and the contour would lose its only point.
  if (fPoints.size() - fStart > 1) {
    const TCFFPoint& first = fPoints[fStart];
    const TCFFPoint& last = fPoints.back();
    // A path (0, 0), (100, 0), (100, 100), (0, 0) keeps three points, so the start is not stored
    // twice.
    if (last.OnCurve && first.OnCurve && last.X == first.X && last.Y == first.Y) fPoints.pop_back();
  }
  // Starts at fStart because earlier contours were transformed when they were closed.
  if (!fIdentity)
    for (size_t i = fStart; i < fPoints.size(); ++i) {
      TCFFPoint& p = fPoints[i];
      const TCoordinatePoint t = TransformPoint(fMatrix, {p.X, p.Y});
      p.X = t.X, p.Y = t.Y;
    }
  fContours.End();
  fOpen = false;
}

void TType2Interpreter::Execute(std::span<const uint8_t> aData) {
  const TBigEndianReader r(aData);
  bool widthChecked = false, done = false;
  for (size_t pos = 0; pos < aData.size() && !done;) {
    if (++fTokens > fMaxTokens)
      RaiseFontException(fMaxTokens < cMaxTokens ? "The charstrings of the table take too much work in all"
                                                 : "The charstring takes too much work");
    const uint8_t b0 = aData[pos++];
    // 28 is the one code below 32 that starts a number instead of an operator.
    if (b0 == 28 || b0 >= 32) {
      double v = 0;
      // Bytes 32 to 246 stand alone and give -107 to 107; 247 0 gives 108, 250 255 gives 1131 and
      // 254 255 gives -1131. After 255 comes a 16.16 fixed-point number: 0 1 128 0 gives 1.5.
      const size_t extra = b0 == 28 ? 2 : b0 == 255 ? 4 : b0 >= 247 ? 1 : 0;
      if (!r.Has(pos, extra)) RaiseFontException("The charstring ends inside an operand");
      if (b0 == 28) v = r.Int16At(pos);
      else if (b0 <= 246) v = b0 - 139;
      else if (b0 <= 250) v = (b0 - 247) * 256 + aData[pos] + 108;
      else if (b0 <= 254) v = -(b0 - 251) * 256 - aData[pos] - 108;
      else v = static_cast<int32_t>(r.UInt32At(pos)) / 65536.0;
      pos += extra;
      fStack.Push(v);
      continue;
    }
    uint8_t b1 = 0;
    if (b0 == 12) {
      if (pos >= aData.size()) RaiseFontException("The charstring ends inside an operator");
      b1 = aData[pos++];
      if (b1 >= 38) RaiseFontExceptionFmt("Wrong Type 2 Operator bytes %d %d", {12, b1});
    }
    Operate(Type2Operator(b0, b1), aData, pos, widthChecked, done);
  }
}

void TType2Interpreter::CallSubroutine(const TCFFSubroutines& aSubrs, bool aGlobal) {
  // The number is on top, above operands meant for the subroutine. With a bias of 107, operand
  // -107 calls subroutine 0 and operand 0 calls 107.
  const int64_t number = RoundValue(fStack.Pop()) + aSubrs.Bias();
  if (number < 0 || number >= aSubrs.Count())
    RaiseFontExceptionFmt("Subroutine %d does not exist", {number});
  if (fStack.Depth >= cMaxDepth)
    RaiseFontExceptionFmt(aGlobal ? "Subroutine stack limit exceeded %d" : "Subroutine stack limit exceeedd %d", {fStack.Depth});
  // Counted down by the return operator, not here.
  ++fStack.Depth;
  Execute(aSubrs.Item(static_cast<int32_t>(number)));
}

// A curve that starts horizontal ends vertical and the other way round, so the direction flips
// after each one and four operands are enough.
void TType2Interpreter::AlternatingCurves(bool aHorizontal) {
  while (fStack.Count() >= 4) {
    double ax = fX, ay = fY, bx, by, cx, cy;
    if (aHorizontal) {
      ax += Take();
      bx = ax + Take(), by = ay + Take();
      cx = bx, cy = by + Take();
      // A fifth operand at the last curve frees its end tangent: 10 20 30 40 5 from (0, 0) draws
      // to (35, 70) instead of (30, 70).
      if (fStack.Count() == 1) cx += Take();
    } else {
      ay += Take();
      bx = ax + Take(), by = ay + Take();
      cx = bx + Take(), cy = by;
      if (fStack.Count() == 1) cy += Take();
    }
    CurveTo(ax, ay, bx, by, cx, cy);
    aHorizontal = !aHorizontal;
  }
}

void TType2Interpreter::Operate(TType2Operator aOp, std::span<const uint8_t> aData, size_t& aPos, bool& aWidthChecked,
                                bool& aReturn) {
  switch (aOp) {
    case tt2hstem: case tt2vstem: case tt2vmoveto: case tt2endchar: case tt2hstemhm: case tt2hintmask:
    case tt2cntrmask: case tt2rmoveto: case tt2hmoveto: case tt2vstemhm:
      // A width is the bottom operand of the first of these operators and shows as one operand too
      // many: two at hmoveto or vmoveto, an odd count elsewhere. The flag is set even without a
      // width, so later operators in the same Execute keep all their operands.
      if (!aWidthChecked) {
        aWidthChecked = true;
        if (aOp == tt2hmoveto || aOp == tt2vmoveto) {
          if (fStack.Count() > 2) RaiseFontException("Problem!");
          if (fStack.Count() == 2) Take();
        } else if (fStack.Count() % 2 == 1) {
          Take();
        }
      }
      break;
    default:
      break;
  }
  switch (aOp) {
    case tt2hstem: case tt2vstem: case tt2hstemhm: case tt2vstemhm:
      fStack.StemCount += (fStack.Count() + 1) / 2;
      fStack.Clear();
      break;
    case tt2hintmask:
    case tt2cntrmask:
      // Operands still here are vertical stems given without their own operator, two to a stem;
      // they must be counted before the mask length is fixed.
      fStack.StemCount += (fStack.Count() + 1) / 2;
      // One bit for each stem, rounded up to whole bytes: 9 stems give (9 + 7) / 8 = 2. The first
      // mask fixes the length for later ones.
      if (fStack.MaskBytes == 0) fStack.MaskBytes = (fStack.StemCount + 7) / 8;
      // The mask bytes follow the operator as raw data and would otherwise be run as operators;
      // the min keeps aPos inside the data when the mask is cut short.
      aPos += std::min(static_cast<size_t>(fStack.MaskBytes), aData.size() - aPos);
      fStack.Clear();
      break;
    case tt2rmoveto: {
      const double dx = Take(), dy = Take();
      MoveTo(dx, dy);
      break;
    }
    case tt2hmoveto: MoveTo(Take(), 0); break;
    case tt2vmoveto: MoveTo(0, Take()); break;
    case tt2rlineto:
      while (fStack.Count() >= 2) RelativeLine();
      break;
    case tt2hlineto:
    case tt2vlineto:
      for (bool horizontal = aOp == tt2hlineto; fStack.Count() >= 1; horizontal = !horizontal) {
        const double d = Take();
        horizontal ? LineTo(fX + d, fY) : LineTo(fX, fY + d);
      }
      break;
    case tt2rrcurveto:
      while (fStack.Count() >= 6) RelativeCurve();
      break;
    case tt2hhcurveto:
    case tt2vvcurveto: {
      const bool h = aOp == tt2hhcurveto;
      // The operand beyond a multiple of four comes first and shifts the pen without storing a
      // point: hhcurveto 5 10 20 30 40 from (0, 0) has control points (10, 5) and (30, 35) and
      // ends at (70, 35).
      if (fStack.Count() % 4 == 1) (h ? fY : fX) += Take();
      while (fStack.Count() >= 4) {
        const double ax = fX + (h ? Take() : 0), ay = fY + (h ? 0 : Take());
        const double bx = ax + Take(), by = ay + Take();
        const double d = Take();
        CurveTo(ax, ay, bx, by, h ? bx + d : bx, h ? by : by + d);
      }
      break;
    }
    case tt2hvcurveto: AlternatingCurves(true); break;
    case tt2vhcurveto: AlternatingCurves(false); break;
    // The loop stops while two operands remain for the line: 14 operands make two curves and a
    // line.
    case tt2rcurveline:
      while (fStack.Count() >= 8) RelativeCurve();
      RelativeLine();
      break;
    case tt2rlinecurve:
      while (fStack.Count() >= 8) RelativeLine();
      RelativeCurve();
      break;
    case tt2flex:
      if (fStack.Count() >= 13) {
        RelativeCurve();
        RelativeCurve();
      }
      Take();
      break;
    case tt2hflex:
      if (fStack.Count() >= 7) {
        const double y0 = fY;
        const double ax = fX + Take(), ay = fY;
        const double bx = ax + Take(), by = ay + Take();
        const double cx = bx + Take(), cy = by;
        CurveTo(ax, ay, bx, by, cx, cy);
        const double dx = cx + Take(), dy = cy;
        const double ex = dx + Take(), ey = y0;
        const double fx = ex + Take();
        CurveTo(dx, dy, ex, ey, fx, y0);
      }
      break;
    case tt2hflex1:
      if (fStack.Count() >= 9) {
        const double y0 = fY;
        const double ax = fX + Take(), ay = fY + Take();
        const double bx = ax + Take(), by = ay + Take();
        const double cx = bx + Take(), cy = by;
        CurveTo(ax, ay, bx, by, cx, cy);
        const double dx = cx + Take(), dy = cy;
        const double ex = dx + Take(), ey = dy + Take();
        const double fx = ex + Take();
        CurveTo(dx, dy, ex, ey, fx, y0);
      }
      break;
    case tt2flex1:
      while (fStack.Count() >= 11) {
        const double x0 = fX, y0 = fY;
        RelativeCurve();
        const double ax = fX + Take(), ay = fY + Take();
        const double bx = ax + Take(), by = ay + Take();
        const double d = Take();
        // The last operand runs along the axis on which the first five deltas moved farther, and
        // the other coordinate returns to the start. From (0, 0) with b at (80, 10), an operand of
        // 20 ends at (100, 0); with b at (10, 80), it ends at (0, 100).
        if (std::fabs(x0 - bx) > std::fabs(y0 - by))
          CurveTo(ax, ay, bx, by, bx + d, y0);
        else
          CurveTo(ax, ay, bx, by, x0, by + d);
      }
      break;
    case tt2endchar:
      if (fStack.Count() == 4) {
        AccentX = static_cast<int32_t>(RoundValue(Take()));
        AccentY = static_cast<int32_t>(RoundValue(Take()));
        BaseCode = static_cast<int32_t>(RoundValue(Take()));
        AccentCode = static_cast<int32_t>(RoundValue(Take()));
        IsComposite = true;
      }
      // Path operators leave operands they cannot use on the stack, and leftovers raise here.
      fStack.ExpectEmpty(true);
      Close();
      break;
    case tt2callsubr: CallSubroutine(fLocal, false); break;
    case tt2callgsubr: CallSubroutine(fGlobal, true); break;
    case tt2return:
      --fStack.Depth;
      // Ends only the Execute level that holds the return; the caller goes on after its call.
      aReturn = true;
      break;
    case tt2abs: fStack.Top() = std::fabs(fStack.Top()); break;
    case tt2put: {
      const int64_t index = RoundValue(fStack.Pop());
      const double value = fStack.Pop();
      if (index < 0 || index > 31) RaiseFontExceptionFmt("Transient array index %d is not 0 to 31", {index});
      fTransient[index] = value;
      break;
    }
    case tt2get: {
      const int64_t index = RoundValue(fStack.Top());
      if (index < 0 || index > 31) RaiseFontExceptionFmt("Transient array index %d is not 0 to 31", {index});
      fStack.Top() = fTransient[index];
      break;
    }
    case tt2and: case tt2or: case tt2not: case tt2eq: case tt2ifelse:
      RaiseFontException("Conditional Operators not implemented yet!");
    case tt2add: case tt2sub: case tt2div: case tt2neg: case tt2drop: case tt2random: case tt2mul: case tt2sqrt:
    case tt2dup: case tt2exch: case tt2index: case tt2roll:
      RaiseFontException("Arithmetic Operators not implemented yet!");
    default:
      break;  // dotsection and reserved codes
  }
}
}  // namespace

void TCFFFontEntry::GetGlyphOutline(int32_t aIndex, const TTableCmap* aCmap, ICFFOutlineSink& aSink) const {
  const std::span<const uint8_t> charstring = CharStrings.Item(aIndex);
  TType2Interpreter interpreter(LocalSubroutinesFor(aIndex), fParent.SubrsGlobal, Matrix2, aSink, fParent.fWorkLeft);
  // What the glyph took comes off the table's budget, whether it is drawn or fails.
  struct TSpend {
    // The guard is declared after the interpreter, so it is destroyed first and can still read the
    // token count.
    const TType2Interpreter& Interpreter;
    int64_t& Left;
    // Tokens can be one more than what was left, because Execute counts before it compares.
    ~TSpend() { Left = std::max<int64_t>(0, Left - Interpreter.Tokens()); }
  } spend{interpreter, fParent.fWorkLeft};
  interpreter.Run(charstring);
  if (!interpreter.IsComposite) return;
  const int32_t base = aCmap ? aCmap->GetGlyphIndexFromStandardEncoding(interpreter.BaseCode) : -1;
  const int32_t accent = aCmap ? aCmap->GetGlyphIndexFromStandardEncoding(interpreter.AccentCode) : -1;
  // Both glyphs are looked up before a component is added, so a missing one adds neither; without
  // a cmap both are -1.
  if (base < 0 || accent < 0)
    RaiseFontExceptionFmt("CFF - Can't create composite for encodings %d and %d.", {interpreter.AccentCode, interpreter.BaseCode});
  aSink.AddComponent(base, 0, 0);
  aSink.AddComponent(accent, interpreter.AccentX, interpreter.AccentY);
}

}  // namespace vm::fe
