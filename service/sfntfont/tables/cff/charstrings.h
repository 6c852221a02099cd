#pragma once
// TType2CharStringChecker: runs the Type 2 charstrings of a 'CFF ' table the way a rasteriser
// would, without drawing, to find the programs no rasteriser can run to their end:
//
//   - a subroutine number (callsubr, callgsubr: the operand plus the bias of the INDEX's count,
//     107 below 1,240 subroutines, 1,131 below 33,900, else 32,768) outside its INDEX;
//   - subroutines nested deeper than kMaxNesting (the format's limit, which recursion reaches);
//   - more than kMaxOperands operands on the stack, more than kMaxStems stem hints;
//   - numbers or hint masks that run past the program's bytes;
//   - a glyph that takes more than kMaxGlyphSteps operators, or a font more than kMaxFontSteps
//     (subroutines that call each other many times over multiply the work of each glyph).
//
// The operand stack is kept with its values (subroutine numbers may be computed), the path
// operators only clear it; the stems are counted from the stem operators' operands (an odd
// count carries the width) and from the implicit vertical stems before the first hintmask.
// A program that runs to its end without endchar ends there (rasterisers read it so). Each
// finding is an error naming the glyph.
#include <algorithm>
#include <cstdint>

#include "service/fontformats/integrity.h"
#include "service/sfntfont/tables/cff/index.h"

namespace vm {

class TType2CharStringChecker {
 public:
  static constexpr uint32_t kMaxNesting = 10;
  static constexpr uint32_t kMaxOperands = 48;
  static constexpr uint32_t kMaxStems = 96;
  static constexpr uint64_t kMaxGlyphSteps = 1000000;
  static constexpr uint64_t kMaxFontSteps = 200000000;

  TType2CharStringChecker(const TCFFIndex& aGlobalSubrs, TFontIntegrity& aIntegrity)
      : fGlobalSubrs(aGlobalSubrs), fIntegrity(aIntegrity) {}

  // Runs glyph aGlyph's charstring with the local subroutines of its Private DICT (null when it
  // has none).
  void Check(uint32_t aGlyph, const TBigEndianReader& aCharString, const TCFFIndex* aLocalSubrs);
  // The operators run so far for the whole font.
  uint64_t FontSteps() const { return fFontSteps; }

 private:
  // Runs one program; true when it ended the glyph (endchar).
  bool Run(TBigEndianReader aProgram, uint32_t aDepth);
  void CallSubr(const TCFFIndex* aSubrs, uint32_t aDepth, bool& aEnded);
  void Push(double aValue) {
    if (fCount >= kMaxOperands) Fail("overflows the operand stack");
    fStack[fCount++] = aValue;
  }
  double Pop() {
    if (fCount == 0) Fail("takes operands it does not have");
    return fStack[--fCount];
  }
  // The operators a program may still take before the glyph's or the font's limit is passed.
  uint64_t Room() const { return std::min(kMaxGlyphSteps - fGlyphSteps, kMaxFontSteps - fFontSteps); }
  void Escape(uint8_t aOperator);
  [[noreturn]] void Fail(std::string_view aWhat);

  const TCFFIndex& fGlobalSubrs;
  const TCFFIndex* fLocalSubrs = nullptr;
  TFontIntegrity& fIntegrity;
  uint32_t fGlyph = 0;
  double fStack[kMaxOperands] = {};
  uint32_t fCount = 0;
  uint32_t fStems = 0;
  double fTransient[32] = {};
  uint64_t fGlyphSteps = 0;
  uint64_t fFontSteps = 0;
};

}  // namespace vm
