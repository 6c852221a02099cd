#pragma once
// One reference from a glyph outline to another glyph, placed by an affine transform: the payload
// of a component element, mirroring one component record of a TrueType composite glyph.
//
// The transform maps a point (x, y) of the referenced glyph to
//   x' = xScale * x + scale10 * y + offsetX,  y' = scale01 * x + yScale * y + offsetY;
// as a TCM (row-major, column vectors): (xScale, scale10, offsetX / scale01, yScale, offsetY / 0, 0, 1).
#include <cstdint>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

class TGlyphContainer;

class TCompositeMember {
 public:
  TGlyphContainer* fGlyph = nullptr;  // the referenced glyph, not owned; nil while unresolved
  uint16_t GlyphIndexOrg = 0;         // the index as stored, used to resolve fGlyph after loading
  bool AreXYValues = true;
  bool UseRound = false;
  bool UseMetrics = false;
  double xScale = 1, yScale = 1, scale01 = 0, scale10 = 0, offsetX = 0, offsetY = 0;
  int8_t Match1 = 0, Match2 = 0;
  bool OverlapCompound = false;
  bool ScaledComponentOffset = false;
  bool UnscaledComponentOffset = false;
  bool OppositeDirection = false;

  TGlyphContainer* Glyph() const { return fGlyph; }
  // fGlyph := aGlyph and GlyphIndexOrg := that glyph's index (low 16 bits).
  void SetGlyph(TGlyphContainer* aGlyph);
  // SetGlyph, answering the index stored (the glyph's index modulo 65536).
  int32_t AssignGlyph(TGlyphContainer* aGlyph) {
    SetGlyph(aGlyph);
    return GlyphIndexOrg;
  }

  TCM Matrix() const;
  // Takes rows 0 and 1; row 2 is ignored.
  void SetMatrix(const TCM& aMatrix);

  void Reset();
  // Copies GlyphIndexOrg, the six matrix fields and OppositeDirection (not the glyph, flags or matches).
  void Assign(const TCompositeMember& aSource);
  void AssignEx(const TCompositeMember& aSource);
  // Same glyph object and matrices equal entry by entry within 1e-7.
  bool Equals(const TCompositeMember& aOther) const;
  bool SameScale(const TCompositeMember& aOther) const;
  void Move(double aDiffX, double aDiffY);
  // Matrix := aMatrix x Matrix (the member's own transform first).
  void TransMatrix(const TCM& aMatrix);
  // As TransMatrix, keeping xScale and yScale (through single precision).
  void TransMatrixEx(const TCM& aMatrix);
  void RoundOffset();
  bool Is2By2() const { return scale01 != 0 || scale10 != 0; }
  bool IsScaled() const;
  // A scale that F2Dot14 cannot hold.
  bool ScaleOutOfBounds() const;
  bool OutOfBounds() const;
  // With the offsets rounded, exactly the identity.
  bool IdentityMatrix() const;
};

}  // namespace vm::fe
