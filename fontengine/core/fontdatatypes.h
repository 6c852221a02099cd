#pragma once
// The plain value types of the font engine's geometry and the numeric conventions every geometric
// decision shares: comparison tolerances, rounding (ties to even wherever a value becomes an
// integer), the 3 x 3 row-major matrix that maps column vectors, and how numbers become text (a
// dot-decimal form for stored text that never depends on the locale, the user's format for display).
//
// Matrix builders replace M by M * T: applied to a point, the last builder call acts first.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fontengine/core/fontenums.h"

namespace vm::fe {

inline constexpr double cSameValueLoose = 1e-4;
inline constexpr double cSameValueTight = 1e-7;
inline constexpr double cRadToDeg = 57.29577951308232;
inline constexpr double cDegToRad = 0.017453292519943295;
inline constexpr double cPi = 3.14159265358979323846;

// Integer and single-precision points and rectangles.
struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TPointF {
  float X = 0, Y = 0;
  bool operator==(const TPointF&) const = default;
};
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

bool SameValueLoose(double a, double b);
bool SameValueTight(double a, double b);
bool LessOrSame(double a, double b);
bool GreaterOrSame(double a, double b);
bool LessNotSame(double a, double b);
bool GreaterNotSame(double a, double b);
int CompareF2Dot14(double a, double b);
bool GreaterOrEqualF2Dot14(double a, double b);
bool LessOrEqualF2Dot14(double a, double b);
int CompareBoolean(bool a, bool b);
int CompareInt(int64_t a, int64_t b);
int CompareFloat(double a, double b);
// Nearest integer, ties to even. Values outside the 64-bit range saturate; NaN gives 0.
int64_t RoundValueWide(double x);
inline int64_t RoundValue(double x) {
  // Below 2^51 in magnitude, adding and taking away 1.5 * 2^52 rounds to the integer (ties to
  // even, the default rounding mode); NaN and larger values go the long way.
  if (x > -2251799813685248.0 && x < 2251799813685248.0) {
    return static_cast<int64_t>((x + 6755399441055744.0) - 6755399441055744.0);
  }
  return RoundValueWide(x);
}
// a * b / c rounded half away from zero; -1 when c is 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

struct TCoordinatePoint {
  double X = 0, Y = 0;

  static TCoordinatePoint Zero() { return {}; }
  void Init() { X = 0; Y = 0; }
  void Add(const TCoordinatePoint& aPoint) { X += aPoint.X; Y += aPoint.Y; }
  void Subtract(const TCoordinatePoint& aPoint) { X -= aPoint.X; Y -= aPoint.Y; }
  double Distance(const TCoordinatePoint& aPoint) const;
  bool IsEqual(const TCoordinatePoint& aCoordinate) const;
  TCoordinatePoint Round() const;
  TPoint AsPoint() const;
  TPointF AsPointF() const;
  // Direction towards aPoint in degrees, measured from +Y, positive towards +X, in (-180, 180].
  double AngleTo(const TCoordinatePoint& aPoint) const;
  // The turn at p1 on the way self -> p1 -> p2, in degrees, in (-180, 180].
  double TurnAngle(const TCoordinatePoint& p1, const TCoordinatePoint& p2) const;
  bool operator==(const TCoordinatePoint&) const = default;
};

TCoordinatePoint CoordinatePoint(double x, double y);
TCoordinatePoint IntPointToCoordinatePoint(const TPoint& p);
TCoordinatePoint MidPoint(const TCoordinatePoint& p1, const TCoordinatePoint& p2);
TCoordinatePoint ScalePoint(const TCoordinatePoint& p, double f);
TCoordinatePoint ClampPointToFontRange(const TCoordinatePoint& p);
double VectorAngle(int32_t a, int32_t b);

// A rectangle; after NormalizeRect Left <= Right and Top <= Bottom, so in font space (y up) Top is
// the smaller y. Also carries a line segment from (Left, Top) to (Right, Bottom).
struct TDoubleRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;

  static TDoubleRect Create(const TCoordinatePoint& P1, const TCoordinatePoint& P2, bool Normalize);
  TCoordinatePoint TopLeft() const { return {Left, Top}; }
  TCoordinatePoint BottomRight() const { return {Right, Bottom}; }
  void SetTopLeft(const TCoordinatePoint& p) { Left = p.X; Top = p.Y; }
  void SetBottomRight(const TCoordinatePoint& p) { Right = p.X; Bottom = p.Y; }
  void NormalizeRect();
  double GetWidth() const { return Right - Left; }
  double GetHeight() const { return Bottom - Top; }
  TCoordinatePoint CenterPoint() const;
  bool Contains(const TPoint& Pt) const;
  bool Contains(const TCoordinatePoint& Pt) const;
  bool Contains(const TRect& R) const;
  bool Contains(const TDoubleRect& R) const;
  bool IntersectsWith(const TDoubleRect& r) const;
  TDoubleRect Rounded() const;
  // Slope and intercept of the carried segment; vertical (and the outs untouched) when its x extent
  // is at most 1e-8.
  void LineEquation(double& slope, double& intercept, bool& vertical) const;
  bool operator==(const TDoubleRect&) const = default;
};

using TLineDouble = std::array<TCoordinatePoint, 2>;
struct TCrossArea {
  TCoordinatePoint Point1, Point2, Point3;
};

TDoubleRect DoubleRect(double l, double t, double r, double b);
TDoubleRect PointRect(const TCoordinatePoint& p);
TCoordinatePoint RectCenter(const TDoubleRect& r);
TDoubleRect UnionRect(const TDoubleRect& a, const TDoubleRect& b);
void IncludePoint(TDoubleRect& r, const TCoordinatePoint& p);
void ExtendRectToPoint(TDoubleRect& r, const TCoordinatePoint& p);
TDoubleRect BoundsOfFourPoints(const TCoordinatePoint& p1, const TCoordinatePoint& p2,
                               const TCoordinatePoint& p3, const TCoordinatePoint& p4);
TRect RoundRect(const TDoubleRect& r);
TRect EnclosingRect(const TDoubleRect& r);
int32_t RectWidth(const TRect& R);
int32_t RectHeight(const TRect& R);
TCoordinatePoint GetCornerPoint(const TDoubleRect& r, TCornerKind kind);

// Row-major 3 x 3 matrix; element [r, c] at index 3 * r + c.
using TCM = std::array<double, 9>;

void IdentityMatrix(TCM& M);
TCM MakeMatrix(double aOffsetX, double aOffsetY, double aXScale, double aYScale, double aScale01,
               double aScale10);
void TranslationMatrix(TCM& M, double dx, double dy);
void TranslateMatrix(TCM& M, double dx, double dy);
void TranslateMatrix(TCM& M, const TCoordinatePoint& p);
void ScaleMatrix(TCM& M, double sx, double sy);
void ScaleMatrix(TCM& M, double s);
void ScaleMatrixAbout(TCM& M, const TCoordinatePoint& p, double sx, double sy);
void RotateMatrix(TCM& M, double angle);
void SkewMatrix(TCM& M, double ax, double ay);
TCM MultiplyMatrix(const TCM& A, const TCM& B);
TCoordinatePoint TransformPoint(const TCM& M, const TCoordinatePoint& p);
TPoint TransformIntPoint(const TCM& M, const TPoint& p);
bool IsIdentityMatrix(const TCM& M);
bool IsDefaultFontMatrix(const TCM& M);
bool SameMatrix(const TCM& A, const TCM& B);
void RoundMatrix(TCM& M);
void DecomposeMatrix(const TCM& M, double& dx, double& dy, double& sx, double& sy, double& rotation,
                     double& skew);

struct TSkewRecord {
  TCoordinatePoint PerformPoint;
  double AngleX = 0, AngleY = 0;  // radians
  TCM Matrix() const;
  void RoundToDegrees();
};

// The part of the outline scale record that ScaleRecordToMatrix reads.
struct TScaleRecord {
  double ScaleX = 1, ScaleY = 1;
  TCoordinatePoint ScalePoint;
};
void ScaleRecordToMatrix(const TScaleRecord& rec, TCM& M);

int32_t WidthPercentToWidthClass(float p);
double WidthClassToPercent(int32_t aClass);
int32_t WeightClassToPanoseWeight(int32_t w);

// Number text. The dot-decimal form is fixed; the display form uses these settings, which start
// as the process locale's and which tests may pin.
struct TNumberFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
};
TNumberFormatSettings DisplayFormatSettings();
void SetDisplayFormatSettings(const TNumberFormatSettings& aSettings);
// Back to the process locale's separators.
void ResetDisplayFormatSettings();

// Up to ten decimals, no trailing zeros, "." as separator.
std::u16string FloatToStrDot(double x);
// Up to five (precise) or two decimals with the display separator.
std::u16string FloatToDisplayStr(double x, bool precise);
bool TryStrToFloatDisplay(std::u16string_view text, double& x);
bool TryStrToFloatDot(std::u16string_view text, double& x);
// Raises EConvertError on bad text.
double StrToFloatDot(std::u16string_view text);
double StrToFloatDefDot(std::u16string_view text, double aDefault);

// ASCII and UTF-16 helpers for the engine's texts.
std::u16string ToU16(std::string_view aAscii);
std::string ToUtf8(std::u16string_view aText);
std::u16string FromUtf8(std::string_view aText);

}  // namespace vm::fe
