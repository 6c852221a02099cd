/*
 * Implements the operand stack and the mapping between charstring operator codes and enum values.
 * The stack is a window from fFirst to fCount over a fixed array, so operands can leave at either
 * end without moving the others. Codes are looked up by position in two tables, and the way back
 * searches the same tables, so a change to them affects both directions.
 */
#include "fontengine/tables/cffdatatypes.h"

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

void TCFFOperandStack::Push(double aValue) {
  if (fCount >= cMaxOperands) {
    if (fFirst == 0) RaiseFontException("Stack overflow");
    // Room freed by taken operands: move the rest down.
    for (int32_t i = fFirst; i < fCount; ++i) fValues[static_cast<size_t>(i - fFirst)] = fValues[static_cast<size_t>(i)];
    // With fFirst 3 and fCount 48, the 45 operands left move to slot 0 and the new one goes to
    // slot 45.
    fCount -= fFirst;
    fFirst = 0;
  }
  fValues[static_cast<size_t>(fCount++)] = aValue;
}

double TCFFOperandStack::Pop() {
  if (Count() <= 0) RaiseFontException("Stack underflow");
  const double v = fValues[static_cast<size_t>(--fCount)];
  // An emptied window starts again at slot 0, which gives Push the whole array back without moving
  // anything.
  if (fCount == fFirst) fCount = fFirst = 0;
  return v;
}

double TCFFOperandStack::TakeFirst() {
  if (Count() <= 0) RaiseFontException("Stack underflow");
  const double v = fValues[static_cast<size_t>(fFirst++)];
  if (fCount == fFirst) fCount = fFirst = 0;
  return v;
}

double& TCFFOperandStack::Top() {
  if (Count() <= 0) RaiseFontException("Stack underflow");
  return fValues[static_cast<size_t>(fCount - 1)];
}

void TCFFOperandStack::ExpectEmpty(bool aRaise) const {
  if (Count() > 0 && aRaise) RaiseFontExceptionFmt("Expected empty stack but still %d items left", {Count()});
}

namespace {
using enum TType2Operator;
// The position is the code. 12 and 28 hold no operator because they lead an escape and a number.
constexpr TType2Operator cOneByte[32] = {
    tt2Reserved, tt2hstem, tt2Reserved, tt2vstem, tt2vmoveto, tt2rlineto, tt2hlineto, tt2vlineto,
    tt2rrcurveto, tt2Reserved, tt2callsubr, tt2return, tt2NoOperator, tt2Reserved, tt2endchar, tt2Reserved,
    tt2Reserved, tt2Reserved, tt2hstemhm, tt2hintmask, tt2cntrmask, tt2rmoveto, tt2hmoveto, tt2vstemhm,
    tt2rcurveline, tt2rlinecurve, tt2vvcurveto, tt2hhcurveto, tt2NoOperator, tt2callgsubr, tt2vhcurveto, tt2hvcurveto};
constexpr TType2Operator cEscaped[38] = {
    tt2dotsection, tt2Reserved, tt2Reserved, tt2and, tt2or, tt2not, tt2Reserved, tt2Reserved, tt2Reserved, tt2abs,
    tt2add, tt2sub, tt2div, tt2Reserved, tt2neg, tt2eq, tt2Reserved, tt2Reserved, tt2drop, tt2Reserved, tt2put,
    tt2get, tt2ifelse, tt2random, tt2mul, tt2Reserved, tt2sqrt, tt2dup, tt2exch, tt2index, tt2roll, tt2Reserved,
    tt2Reserved, tt2Reserved, tt2hflex, tt2flex, tt2hflex1, tt2flex1};
}  // namespace

TType2Operator Type2Operator(uint8_t aFirst, uint8_t aSecond) {
  if (aFirst == 12) return aSecond < 38 ? cEscaped[aSecond] : tt2NoOperator;
  return aFirst < 32 ? cOneByte[aFirst] : tt2NoOperator;
}

uint8_t Type2OperatorCode(TType2Operator aOperator, bool& aEscaped) {
  for (uint8_t i = 0; i < 32; ++i)
    if (cOneByte[i] == aOperator && aOperator != tt2Reserved && aOperator != tt2NoOperator) {
      aEscaped = false;
      return i;
    }
  for (uint8_t i = 0; i < 38; ++i)
    if (cEscaped[i] == aOperator && aOperator != tt2Reserved) {
      aEscaped = true;
      return i;
    }
  // An operator without a code gives 0 unescaped, which is itself a reserved code.
  aEscaped = false;
  return 0;
}

}  // namespace vm::fe
