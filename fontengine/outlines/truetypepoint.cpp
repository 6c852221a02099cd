// TTrueTypePoint: one point of a contour, its transforms and its two stream forms.
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

void TTrueTypePoint::Assign(const TTrueTypePoint& aPoint) {
  Coordinate = aPoint.Coordinate;
  OnCurve = aPoint.OnCurve;
  Flags = aPoint.Flags;
}

bool TTrueTypePoint::IsEqual(const TTrueTypePoint& aPoint) const {
  // Flags take no part in the comparison, although Assign copies them.
  return OnCurve == aPoint.OnCurve && Coordinate.IsEqual(aPoint.Coordinate);
}

void TTrueTypePoint::Transform(double CompOffsetX, double CompOffsetY, double Compxscale, double Compyscale,
                               double Compscale01, double Compscale10, bool) {
  // Both old values are saved because the Y line still needs the old X. For the point (10, 0) with
  // Compxscale 2, Compscale01 0.5 and no offsets, the result is (20, 5); reading the new X would
  // give 10 for Y.
  const double x = Coordinate.X, y = Coordinate.Y;
  Coordinate.X = Compxscale * x + Compscale10 * y + CompOffsetX;
  Coordinate.Y = Compyscale * y + Compscale01 * x + CompOffsetY;
}

void TTrueTypePoint::TransMatrix(const TCM& M) { Coordinate = TransformPoint(M, Coordinate); }

void TTrueTypePoint::SaveToStream(TStream& s) const {
  WriteCoordinatePoint(s, Coordinate);
  WriteByte(s, OnCurve ? 1 : 0);
}

// Flags are in neither stream form, so loading leaves them as they were.
void TTrueTypePoint::LoadFromStream(TStream& s) {
  Coordinate = ReadCoordinatePoint(s);
  OnCurve = ReadByte(s) != 0;
}

void TTrueTypePoint::SaveToProjectStream(TStream& s) const {
  WriteUInt16BE(s, OnCurve ? 1 : 0);
  WriteDouble(s, Coordinate.X);
  WriteDouble(s, Coordinate.Y);
}

void TTrueTypePoint::LoadFromProjectStream(TStream& s) {
  // Here only the value 1 means on the curve, while LoadFromStream accepts any nonzero byte.
  OnCurve = ReadUInt16BE(s) == 1;
  Coordinate.X = ReadDouble(s);
  Coordinate.Y = ReadDouble(s);
}

}  // namespace vm::fe
