/*
 * Holds the placement arithmetic and the stream records of a component reference. The six affine
 * fields are the one store of the transform: Matrix and SetMatrix carry them to and from a TCM,
 * and copying, comparing, transforming and the newer records go through that pair. The loaders
 * fill GlyphIndexOrg and leave fGlyph alone, while the writers prefer fGlyph and so need it
 * resolved first to follow a glyph whose index has changed.
 */
#include "fontengine/container/compositemember.h"

#include <cmath>
#include <cstdio>

#include "common/utils/readerwriter.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {
namespace {

// A NaN on either side compares false, so it counts as not near.
bool Near(double a, double b, double aTolerance) { return std::fabs(a - b) <= aTolerance; }
bool InInt16(int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

// A nil glyph clears the pointer but leaves GlyphIndexOrg as it was. Index 65537 is stored as 1.
void TCompositeMember::SetGlyph(TGlyphContainer* aGlyph) {
  fGlyph = aGlyph;
  if (aGlyph) GlyphIndexOrg = static_cast<uint16_t>(aGlyph->Index() & 0xFFFF);
}

TCM TCompositeMember::Matrix() const { return {xScale, scale10, offsetX, scale01, yScale, offsetY, 0, 0, 1}; }

void TCompositeMember::SetMatrix(const TCM& aMatrix) {
  xScale = aMatrix[0];
  scale10 = aMatrix[1];
  offsetX = aMatrix[2];
  scale01 = aMatrix[3];
  yScale = aMatrix[4];
  offsetY = aMatrix[5];
}

// The glyph, its index, the match points, OppositeDirection and the other flags survive a reset.
void TCompositeMember::Reset() {
  UseMetrics = false;
  xScale = yScale = 1;
  scale01 = scale10 = offsetX = offsetY = 0;
}

void TCompositeMember::Assign(const TCompositeMember& aSource) {
  GlyphIndexOrg = aSource.GlyphIndexOrg;
  SetMatrix(aSource.Matrix());
  OppositeDirection = aSource.OppositeDirection;
}

void TCompositeMember::AssignEx(const TCompositeMember& aSource) {
  Assign(aSource);
  fGlyph = aSource.fGlyph;
}

// The flags, match points and GlyphIndexOrg take no part, so two unresolved members with the same
// matrix are equal.
bool TCompositeMember::Equals(const TCompositeMember& aOther) const {
  if (fGlyph != aOther.fGlyph) return false;
  const TCM a = Matrix(), b = aOther.Matrix();
  for (size_t i = 0; i < a.size(); ++i)
    if (!Near(a[i], b[i], 1e-7)) return false;
  return true;
}

// The tolerance is wider than one F2Dot14 step (1/16384, about 0.00006), so scales one step apart
// still match and scales two steps apart do not. Offsets are not compared.
bool TCompositeMember::SameScale(const TCompositeMember& aOther) const {
  return Near(xScale, aOther.xScale, 1e-4) && Near(yScale, aOther.yScale, 1e-4) &&
         Near(scale01, aOther.scale01, 1e-4) && Near(scale10, aOther.scale10, 1e-4);
}

void TCompositeMember::Move(double aDiffX, double aDiffY) {
  offsetX += aDiffX;
  offsetY += aDiffY;
}

// The offset is transformed too: doubling a member with xScale 1 and offsetX 10 gives xScale 2 and
// offsetX 20.
void TCompositeMember::TransMatrix(const TCM& aMatrix) { SetMatrix(MultiplyMatrix(aMatrix, Matrix())); }

// The offsets and the two off-diagonal entries take the product. Doubling a member with xScale 1
// and offsetX 10 gives offsetX 20 with xScale still 1.
void TCompositeMember::TransMatrixEx(const TCM& aMatrix) {
  const float keepX = static_cast<float>(xScale), keepY = static_cast<float>(yScale);
  TransMatrix(aMatrix);
  xScale = keepX;
  yScale = keepY;
}

void TCompositeMember::RoundOffset() {
  offsetX = static_cast<double>(RoundValue(offsetX));
  offsetY = static_cast<double>(RoundValue(offsetY));
}

// The off-diagonal entries are tested exactly and the diagonal with a tolerance: a scale01 of 1e-9
// counts as scaled, an xScale of 1.000001 does not.
bool TCompositeMember::IsScaled() const {
  return Is2By2() || !Near(xScale, 1, 1e-5) || !Near(yScale, 1, 1e-5);
}

bool TCompositeMember::ScaleOutOfBounds() const {
  // The range is lopsided: -2.0 gives -32768 and fits, 2.0 gives 32768 and does not.
  for (double v : {xScale, yScale, scale01, scale10})
    if (!InInt16(RoundValue(v * 16384))) return true;
  return false;
}

bool TCompositeMember::OutOfBounds() const {
  return ScaleOutOfBounds() || !InInt16(RoundValue(offsetX)) || !InInt16(RoundValue(offsetY));
}

// An offset of 0.3 passes because it rounds to 0, but a scale of 1.0000001 fails.
bool TCompositeMember::IdentityMatrix() const {
  return xScale == 1 && yScale == 1 && scale01 == 0 && scale10 == 0 && RoundValue(offsetX) == 0 &&
         RoundValue(offsetY) == 0;
}

std::string TCompositeMember::Info() const {
  double dx, dy, sx, sy, rotation, skew;
  DecomposeMatrix(Matrix(), dx, dy, sx, sy, rotation, skew);
  constexpr double kDegrees = 57.29577951308232;
  // snprintf cuts each piece to this size, so a huge scale shortens the text instead of
  // overrunning the buffer.
  char buf[96];
  const std::u16string name = fGlyph ? fGlyph->Name : std::u16string();
  std::snprintf(buf, sizeof buf, ", position: (%lld, %lld)", static_cast<long long>(RoundValue(offsetX)),
                static_cast<long long>(RoundValue(offsetY)));
  std::string text = "glyph " + Utf16ToUtf8(name) + buf;
  if (!Near(rotation, 0, 1e-7)) {
    std::snprintf(buf, sizeof buf, " rotate: (%.4f degrees)", rotation * kDegrees);
    text += buf;
  }
  if (!Near(skew, 0, 1e-7)) {
    std::snprintf(buf, sizeof buf, " skew horizontal: (%.4f degrees)", skew * kDegrees);
    text += buf;
  }
  if (!Near(sx, 1, 1e-7) || !Near(sy, 1, 1e-7)) {
    std::snprintf(buf, sizeof buf, " scale: (%.4f%%, %.4f%%)", sx * 100, sy * 100);
    text += buf;
  }
  return text;
}

namespace {
// A match point of the legacy record: a value an 8-bit writer stored as negative is its byte.
uint16_t LegacyMatchPoint(int16_t aStored) {
  // -1 becomes 255 and -128 becomes 128; -200 does not fit 8 signed bits, so it is taken as a
  // 16-bit value, 65336.
  return aStored < 0 && aStored >= -128 ? static_cast<uint16_t>(aStored & 0xFF) : static_cast<uint16_t>(aStored);
}
}  // namespace

void TCompositeMember::LoadFromStream(TStream& StreamData) {
  GlyphIndexOrg = ReadUInt16BE(StreamData);
  AreXYValues = ReadBoolean(StreamData);
  (void)ReadByte(StreamData);
  (void)ReadByte(StreamData);
  UseRound = ReadBoolean(StreamData);
  UseMetrics = ReadBoolean(StreamData);
  // Both diagonal scales come first, then scale01 before scale10, which is not the row order of
  // Matrix. The reads must keep this order.
  xScale = ReadDouble(StreamData);
  yScale = ReadDouble(StreamData);
  scale01 = ReadDouble(StreamData);
  scale10 = ReadDouble(StreamData);
  offsetX = ReadDouble(StreamData);
  offsetY = ReadDouble(StreamData);
  Match1 = LegacyMatchPoint(ReadInt16BE(StreamData));
  Match2 = LegacyMatchPoint(ReadInt16BE(StreamData));
  OverlapCompound = ReadBoolean(StreamData);
  ScaledComponentOffset = ReadBoolean(StreamData);
  UnscaledComponentOffset = ReadBoolean(StreamData);
}

void TCompositeMember::SaveToStreamEx(TStream& aStream) const {
  // The live index wins, since GlyphIndexOrg may date from loading; it is only the fallback for an
  // unresolved member.
  WriteInteger(aStream, fGlyph ? fGlyph->Index() : GlyphIndexOrg);
  WriteMatrix(aStream, Matrix());
  WriteBoolean(aStream, OppositeDirection);
}

void TCompositeMember::LoadFromStreamEx(TStream& aStream) {
  GlyphIndexOrg = static_cast<uint16_t>(ReadInteger(aStream) & 0xFFFF);
  // All nine doubles are consumed although the last row is dropped, which keeps the stream in
  // place for the direction byte.
  SetMatrix(ReadMatrix(aStream));
  OppositeDirection = ReadBoolean(aStream);
}

void TCompositeMember::SaveToStreamUniversal(TStream& aStream) const {
  // An unresolved member writes an empty name; its stored index is not part of this record.
  WriteUnicodeString(aStream, fGlyph ? std::u16string_view(fGlyph->Name) : std::u16string_view());
  WriteMatrix(aStream, Matrix());
  WriteBoolean(aStream, OppositeDirection);
}

void ResetUseMyMetrics(const std::vector<TCompositeMember*>& aMembers) {
  for (TCompositeMember* m : aMembers) m->UseMetrics = false;
}

}  // namespace vm::fe
