#pragma once
// What the CFF reader, the Type 2 charstring interpreter and the CFF writer share: the operand
// stack (48 operands, with the interpreter's stem count, hint-mask length and subroutine depth),
// the charstring operators, and the receiver of the outlines the interpreter draws.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vm::fe {

class TCFFOperandStack {
 public:
  static constexpr int32_t cMaxOperands = 48;

  // Raises FontException "Stack overflow" past 48 operands.
  void Push(double aValue);
  // The topmost operand; "Stack underflow" on an empty stack.
  double Pop();
  // The bottom operand (the first pushed), the others moving down; "Stack underflow" when empty.
  double TakeFirst();
  double& Top();
  int32_t Count() const { return fCount - fFirst; }
  bool Full() const { return fCount >= cMaxOperands; }
  void Clear() { fCount = fFirst = 0; }
  void ClearAll() {
    Clear();
    StemCount = MaskBytes = Depth = 0;
  }
  // Raises "Expected empty stack but still %d items left" when operands are left and aRaise.
  void ExpectEmpty(bool aRaise) const;

  int32_t StemCount = 0;  // stem hints declared so far
  int32_t MaskBytes = 0;  // hint-mask length in bytes, 0 while not fixed
  int32_t Depth = 0;      // active subroutine calls

 private:
  // Operands live in fValues[fFirst .. fCount); taking the first one moves fFirst.
  std::array<double, cMaxOperands> fValues{};
  int32_t fCount = 0, fFirst = 0;
};

enum class TType2Operator : uint8_t {
  tt2hstem, tt2vstem, tt2vmoveto, tt2rlineto, tt2hlineto, tt2vlineto, tt2rrcurveto, tt2callsubr, tt2return,
  tt2endchar, tt2hstemhm, tt2hintmask, tt2cntrmask, tt2rmoveto, tt2hmoveto, tt2vstemhm, tt2rcurveline,
  tt2rlinecurve, tt2vvcurveto, tt2hhcurveto, tt2callgsubr, tt2vhcurveto, tt2hvcurveto, tt2dotsection, tt2and,
  tt2or, tt2not, tt2abs, tt2add, tt2sub, tt2div, tt2neg, tt2eq, tt2drop, tt2put, tt2get, tt2ifelse, tt2random,
  tt2mul, tt2sqrt, tt2dup, tt2exch, tt2index, tt2roll, tt2hflex, tt2flex, tt2hflex1, tt2flex1, tt2NoOperator,
  tt2Reserved
};
// The operator of a one-byte code (below 32, not 12 or 28) or of the escape 12 aSecond (aFirst 12);
// tt2NoOperator for an escape byte of 38 or more.
TType2Operator Type2Operator(uint8_t aFirst, uint8_t aSecond);
// The code of an operator: one byte, or 12 and a second byte (returned with aEscaped set).
uint8_t Type2OperatorCode(TType2Operator aOperator, bool& aEscaped);

struct TCFFPoint {
  double X = 0, Y = 0;
  bool OnCurve = true;
  bool operator==(const TCFFPoint&) const = default;
};

// Receives a glyph's outline: cubic contours (a first on-curve point, then on-curve line ends
// and off, off, on curve segments) and accented-character components. The interpreters hand over
// all contours of a glyph at once when it has been drawn (none when it fails): contour k holds
// aPoints from aEnds[k - 1] (0 for the first) up to aEnds[k]; by default each one goes to
// AddContour in turn.
class ICFFOutlineSink {
 public:
  virtual ~ICFFOutlineSink() = default;
  virtual void AddContour(std::span<const TCFFPoint> aPoints) = 0;
  virtual void AddContours(std::span<const TCFFPoint> aPoints, std::span<const uint32_t> aEnds) {
    size_t first = 0;
    for (const uint32_t end : aEnds) {
      AddContour(aPoints.subspan(first, end - first));
      first = end;
    }
  }
  virtual void AddComponent(int32_t aGlyphIndex, int32_t aOffsetX, int32_t aOffsetY) = 0;
};

// The points and contour ends of the glyph an interpreter draws, in lists lent from the thread's
// last glyph so that their room is reused (an interpreter started meanwhile gets lists of its own).
class TCFFGlyphContours {
 public:
  TCFFGlyphContours() {
    TSpare& spare = Spare();
    Points.swap(spare.Points);
    Ends.swap(spare.Ends);
    Points.clear();
    Ends.clear();
  }
  ~TCFFGlyphContours() {
    TSpare& spare = Spare();
    if (Points.capacity() > spare.Points.capacity()) Points.swap(spare.Points);
    if (Ends.capacity() > spare.Ends.capacity()) Ends.swap(spare.Ends);
  }
  TCFFGlyphContours(const TCFFGlyphContours&) = delete;
  TCFFGlyphContours& operator=(const TCFFGlyphContours&) = delete;

  // The contour being drawn ends with the last point.
  void End() { Ends.push_back(static_cast<uint32_t>(Points.size())); }
  void HandTo(ICFFOutlineSink& aSink) const {
    if (!Ends.empty()) aSink.AddContours(Points, Ends);
  }

  std::vector<TCFFPoint> Points;
  std::vector<uint32_t> Ends;

 private:
  struct TSpare {
    std::vector<TCFFPoint> Points;
    std::vector<uint32_t> Ends;
  };
  static TSpare& Spare() {
    static thread_local TSpare spare;
    return spare;
  }
};

}  // namespace vm::fe
