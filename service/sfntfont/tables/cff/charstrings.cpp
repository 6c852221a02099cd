#include "service/sfntfont/tables/cff/charstrings.h"

#include <array>
#include <cmath>
#include <string>

#include "common/utils/strings.h"

namespace vm {
namespace {

// The values of the one-byte numbers (32 .. 246 stand for -107 .. 107), by their byte.
constexpr auto kSmallNumbers = [] {
  std::array<double, 247> values{};
  for (int b = 32; b <= 246; ++b) values[static_cast<size_t>(b)] = b - 139;
  return values;
}();

// The number a subroutine operand is biased by.
int32_t Bias(uint32_t aCount) { return aCount < 1240 ? 107 : aCount < 33900 ? 1131 : 32768; }

// Operators (one byte) and escaped operators (12 x).
enum : uint8_t {
  kHStem = 1, kVStem = 3, kCallSubr = 10, kReturn = 11, kEscape = 12, kEndChar = 14, kHStemHM = 18,
  kHintMask = 19, kCntrMask = 20, kVStemHM = 23, kShortInt = 28, kCallGSubr = 29,
};
enum : uint8_t {
  kAnd = 3, kOr = 4, kNot = 5, kAbs = 9, kAdd = 10, kSub = 11, kDiv = 12, kNeg = 14, kEq = 15, kDrop = 18,
  kPut = 20, kGet = 21, kIfElse = 22, kRandom = 23, kMul = 24, kSqrt = 26, kDup = 27, kExch = 28, kIndex = 29,
  kRoll = 30,
};

}  // namespace

void TType2CharStringChecker::Fail(std::string_view aWhat) {
  fIntegrity.AddIssue(SafeFormat("CFF charstring of glyph %d ", {fGlyph}) + std::string(aWhat), TIssueType::itError);
  throw EFontIntegrityException(std::string(aWhat));  // not reached: an error finding raises
}

void TType2CharStringChecker::Check(uint32_t aGlyph, const TBigEndianReader& aCharString,
                                    const TCFFIndex* aLocalSubrs) {
  fGlyph = aGlyph;
  fLocalSubrs = aLocalSubrs;
  fCount = 0;
  fStems = 0;
  fGlyphSteps = 0;
  for (double& v : fTransient) v = 0;
  // A program that runs to its end (or returns at the top) ends the glyph there, as in every
  // rasteriser.
  Run(aCharString, 0);
}

void TType2CharStringChecker::CallSubr(const TCFFIndex* aSubrs, uint32_t aDepth, bool& aEnded) {
  const double operand = Pop();
  const uint32_t count = aSubrs ? aSubrs->Count() : 0;
  const double number = std::trunc(operand) + Bias(count);
  if (!(number >= 0 && number < count)) {
    Fail(SafeFormat("calls subroutine %d, which the font does not hold",
                    {static_cast<int64_t>(std::isfinite(number) ? std::trunc(operand) : 0)}));
  }
  if (aDepth + 1 > kMaxNesting) Fail(SafeFormat("nests subroutines deeper than %d", {kMaxNesting}));
  aEnded = Run(aSubrs->Object(static_cast<uint32_t>(number)), aDepth + 1);
}

bool TType2CharStringChecker::Run(TBigEndianReader aProgram, uint32_t aDepth) {
  const uint8_t* p = aProgram.Data() + aProgram.Position();
  const uint8_t* const end = aProgram.Data() + aProgram.Size();
  // The operators taken here count against both limits: "left" counts down from the room there
  // was at "start", and what was taken is added to the glyph's and the font's counts before a call
  // and at the end.
  uint64_t start = Room(), left = start;
  const auto settle = [&] {
    fGlyphSteps += start - left;
    fFontSteps += start - left;
    start = left;
  };
  // The operand count stays in a local while numbers are pushed (the commonest step by far) and
  // goes back to fCount before anything else reads it.
  uint32_t count = fCount;
  while (p < end) {
    if (left == 0) {
      fCount = count;
      Fail("is too long to run");
    }
    --left;
    const uint8_t b0 = *p++;
    if (b0 >= 32) {
      double value = 0;
      if (b0 <= 246) {
        value = kSmallNumbers[b0];
      } else if (b0 <= 254) {
        if (p == end) Fail("runs past its end");
        const int32_t b1 = *p++;
        value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
      } else {
        if (end - p < 4) Fail("runs past its end");
        const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        p += 4;
        value = static_cast<int32_t>(bits) / 65536.0;  // 16.16 fixed
      }
      if (count >= kMaxOperands) {
        fCount = count;
        Fail("overflows the operand stack");
      }
      fStack[count++] = value;
      continue;
    }
    fCount = count;
    switch (b0) {
      case kShortInt: {
        if (end - p < 2) Fail("runs past its end");
        const int16_t v = static_cast<int16_t>(uint16_t{p[0]} << 8 | p[1]);
        p += 2;
        Push(v);
        break;
      }
      case kHStem:
      case kVStem:
      case kHStemHM:
      case kVStemHM:
        fStems += fCount / 2;
        fCount = 0;
        if (fStems > kMaxStems) Fail(SafeFormat("declares more than %d stem hints", {kMaxStems}));
        break;
      case kHintMask:
      case kCntrMask:
        // Operands before the first mask are vertical stems.
        fStems += fCount / 2;
        fCount = 0;
        if (fStems > kMaxStems) Fail(SafeFormat("declares more than %d stem hints", {kMaxStems}));
        if (static_cast<uint64_t>(end - p) < (fStems + 7) / 8) Fail("runs past its end");
        p += (fStems + 7) / 8;
        break;
      case kCallSubr:
      case kCallGSubr: {
        bool ended = false;
        settle();
        CallSubr(b0 == kCallSubr ? fLocalSubrs : &fGlobalSubrs, aDepth, ended);
        if (ended) return true;
        start = left = Room();
        break;
      }
      case kReturn:
        settle();
        return false;
      case kEndChar:
        settle();
        return true;
      case kEscape:
        if (p == end) Fail("runs past its end");
        Escape(*p++);
        break;
      default:
        // Path operators and the reserved ones: their operands are used up.
        fCount = 0;
        break;
    }
    count = fCount;
  }
  fCount = count;
  // A subroutine that runs to its end without return returns.
  settle();
  return false;
}

void TType2CharStringChecker::Escape(uint8_t aOperator) {
  switch (aOperator) {
    case kAnd: {
      const double b = Pop(), a = Pop();
      Push(a != 0 && b != 0 ? 1 : 0);
      break;
    }
    case kOr: {
      const double b = Pop(), a = Pop();
      Push(a != 0 || b != 0 ? 1 : 0);
      break;
    }
    case kNot: Push(Pop() == 0 ? 1 : 0); break;
    case kAbs: Push(std::fabs(Pop())); break;
    case kAdd: {
      const double b = Pop(), a = Pop();
      Push(a + b);
      break;
    }
    case kSub: {
      const double b = Pop(), a = Pop();
      Push(a - b);
      break;
    }
    case kMul: {
      const double b = Pop(), a = Pop();
      Push(a * b);
      break;
    }
    case kDiv: {
      const double b = Pop(), a = Pop();
      Push(b != 0 ? a / b : 0);
      break;
    }
    case kNeg: Push(-Pop()); break;
    case kEq: {
      const double b = Pop(), a = Pop();
      Push(a == b ? 1 : 0);
      break;
    }
    case kSqrt: {
      const double a = Pop();
      Push(a > 0 ? std::sqrt(a) : 0);
      break;
    }
    case kDrop: Pop(); break;
    case kPut: {
      const double i = Pop(), value = Pop();
      if (i >= 0 && i < 32) fTransient[static_cast<int>(i)] = value;
      break;
    }
    case kGet: {
      const double i = Pop();
      Push(i >= 0 && i < 32 ? fTransient[static_cast<int>(i)] : 0);
      break;
    }
    case kIfElse: {
      const double v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop();
      Push(v1 <= v2 ? s1 : s2);
      break;
    }
    case kRandom: Push(0.5); break;
    case kDup: {
      const double a = Pop();
      Push(a);
      Push(a);
      break;
    }
    case kExch: {
      const double b = Pop(), a = Pop();
      Push(b);
      Push(a);
      break;
    }
    case kIndex: {
      const double i = Pop();
      if (fCount == 0) Fail("takes operands it does not have");
      const uint32_t at = i < 0 || i >= fCount ? fCount - 1 : fCount - 1 - static_cast<uint32_t>(i);
      Push(fStack[at]);
      break;
    }
    case kRoll: {
      const double j = Pop(), n = Pop();
      if (!(n >= 0 && n <= fCount)) Fail("takes operands it does not have");
      const uint32_t count = static_cast<uint32_t>(n);
      if (count > 1 && std::isfinite(j)) {
        const int64_t shift = static_cast<int64_t>(std::fmod(std::trunc(j), count) + count) % count;
        double* first = fStack + fCount - count;
        double moved[kMaxOperands];
        for (uint32_t k = 0; k < count; ++k) moved[(k + shift) % count] = first[k];
        for (uint32_t k = 0; k < count; ++k) first[k] = moved[k];
      }
      break;
    }
    default:
      // Flex, dotsection and the reserved ones.
      fCount = 0;
      break;
  }
}

}  // namespace vm
