#pragma once
// One reference from a glyph outline to another glyph, placed by an affine transform: the payload
// of a component element, mirroring one component record of a TrueType composite glyph.
//
// The transform maps a point (x, y) of the referenced glyph to
//   x' = xScale * x + scale10 * y + offsetX,  y' = scale01 * x + yScale * y + offsetY;
// as a TCM (row-major, column vectors): (xScale, scale10, offsetX / scale01, yScale, offsetY / 0, 0, 1).
#include <cstdint>
#include <string>
#include <vector>

#include "common/streams/stream.h"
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
  // Point numbers for placing by matching: the member's point Match2 lands on the outline's point
  // Match1 (glyf holds them in 8 or 16 unsigned bits).
  uint16_t Match1 = 0, Match2 = 0;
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
  // "glyph NAME, position: (X, Y)", then the rotation, skew and scale when they are not neutral.
  std::string Info() const;

  // ---- stream records (little-endian unless said) ----
  // The legacy record: big-endian uint16 index, the flags as bytes (two of them unused), six
  // doubles, two big-endian 16-bit match points (older writers kept them in signed 8 bits, so
  // -128..-1 stands for 128..255), three flag bytes.
  void LoadFromStream(TStream& StreamData);
  // The project record: int32 glyph index, the matrix as nine doubles, the direction byte. The
  // reader keeps the low 16 bits of the index in GlyphIndexOrg; the caller resolves the glyph.
  void SaveToStreamEx(TStream& aStream) const;
  void LoadFromStreamEx(TStream& aStream);
  // The font-independent record: glyph name (int32 count, UTF-16LE), nine doubles, direction byte.
  void SaveToStreamUniversal(TStream& aStream) const;
};

// The members of one outline, in list order (not owned): UseMetrics cleared on each.
void ResetUseMyMetrics(const std::vector<TCompositeMember*>& aMembers);

}  // namespace vm::fe
