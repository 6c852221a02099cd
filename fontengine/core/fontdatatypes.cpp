/*
 * Carries out the engine's geometric arithmetic and turns numbers into text and back. Values
 * rounded to integers go through RoundValue, and the conversions to 32 bits clamp first, so large
 * coordinates saturate instead of wrapping. The matrix builders compose through MultiplyMatrix
 * with the new step on the right, which is why the "about a point" sequences read back to front.
 * Number text rests on one formatter and one parser that work with a dot; the display variants
 * only swap the separator. The display settings are the sole mutable state here, read from the
 * locale on first use and guarded by a mutex.
 */
#include "fontengine/core/fontdatatypes.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <mutex>

#include "common/utils/exceptions.h"
#include "common/utils/readerwriter.h"

namespace vm::fe {

// Tags outside the preferred order all get 24, so a sort on this index alone leaves them tied.
// Unless the table lists it, "aalt" gets 25 and comes after them.
int FeatureTagSortIndex(std::string_view aTag) {
  for (size_t i = 0; i < cPreferredFeatureOrder.size(); ++i)
    if (cPreferredFeatureOrder[i] == aTag) return static_cast<int>(i);
  return aTag == "aalt" ? 25 : 24;
}

// Sameness within a tolerance is not transitive: at 1e-7, 0 matches 0.8e-7 and that matches
// 1.6e-7, yet 0 does not match 1.6e-7.
bool SameValueLoose(double a, double b) { return std::fabs(a - b) <= cSameValueLoose; }
bool SameValueTight(double a, double b) { return std::fabs(a - b) <= cSameValueTight; }
bool LessOrSame(double a, double b) { return a < b || SameValueTight(a, b); }
bool GreaterOrSame(double a, double b) { return a > b || SameValueTight(a, b); }
// For finite values this is the exact opposite of GreaterOrSame, so exactly one of the two holds
// for a pair.
bool LessNotSame(double a, double b) { return a < b && !SameValueTight(a, b); }
bool GreaterNotSame(double a, double b) { return a > b && !SameValueTight(a, b); }

// Compares in units of 1/16384, so values landing on the same unit are equal: 0.50001 scales to
// 8192.16, rounds to 8192 and equals 0.5.
int CompareF2Dot14(double a, double b) { return CompareInt(RoundValue(a * 16384), RoundValue(b * 16384)); }
bool GreaterOrEqualF2Dot14(double a, double b) { return CompareF2Dot14(a, b) >= 0; }
bool LessOrEqualF2Dot14(double a, double b) { return CompareF2Dot14(a, b) <= 0; }
int CompareBoolean(bool a, bool b) { return a == b ? 0 : (!a ? -1 : 1); }
int CompareInt(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareFloat(double a, double b) {
  const double d = a - b;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int64_t RoundValueWide(double x) {
  // NaN and out-of-range values must be caught before the cast, which is undefined for them.
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);  // the default rounding mode: ties to even
  // The limit is 2^63. The largest int64_t has no exact double, so the test is >= against the next
  // power of two.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// The product is formed in 64 bits, where two 32-bit factors cannot overflow. Halves move away
// from zero, unlike RoundValue: 7 * 3 / 2 gives 11 and -7 * 3 / 2 gives -11.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const double q = static_cast<double>(static_cast<int64_t>(a) * b) / c;
  const double t = q >= 0 ? std::trunc(q + 0.5) : std::trunc(q - 0.5);
  return static_cast<int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

double TCoordinatePoint::Distance(const TCoordinatePoint& aPoint) const {
  return std::hypot(aPoint.X - X, aPoint.Y - Y);
}
// Compares each axis within the tight tolerance, whereas operator== is exact.
bool TCoordinatePoint::IsEqual(const TCoordinatePoint& aCoordinate) const {
  return SameValueTight(X, aCoordinate.X) && SameValueTight(Y, aCoordinate.Y);
}
TCoordinatePoint TCoordinatePoint::Round() const {
  return {static_cast<double>(RoundValue(X)), static_cast<double>(RoundValue(Y))};
}
// RoundValue already turns NaN into 0 and saturates at 64 bits; the clamp then makes the narrowing
// keep its value. Ties go to even: 2.5 gives 2 and 3.5 gives 4.
static int32_t RoundToInt32(double v) {
  return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(v), INT32_MIN, INT32_MAX));
}
TPoint TCoordinatePoint::AsPoint() const { return {RoundToInt32(X), RoundToInt32(Y)}; }
TPointF TCoordinatePoint::AsPointF() const { return {static_cast<float>(X), static_cast<float>(Y)}; }

// Passing dx before dy to atan2 measures the angle from +Y: (1, 1) gives 45 and (0, -1) gives 180.
// Nearly horizontal vectors snap to exactly 90 or -90, and a zero-length vector gives 90.
static double Heading(double dx, double dy, double aThreshold, bool aStrict) {
  // aStrict decides whether a dy exactly at the threshold counts as flat; AngleTo includes it,
  // TurnAngle does not.
  const bool flat = aStrict ? std::fabs(dy) < aThreshold : std::fabs(dy) <= aThreshold;
  if (flat) return dx >= 0 ? 90.0 : -90.0;
  return std::atan2(dx, dy) * cRadToDeg;
}

double TCoordinatePoint::AngleTo(const TCoordinatePoint& aPoint) const {
  return Heading(aPoint.X - X, aPoint.Y - Y, 1e-12, false);
}

double TCoordinatePoint::TurnAngle(const TCoordinatePoint& p1, const TCoordinatePoint& p2) const {
  const double h1 = Heading(p1.X - X, p1.Y - Y, 1e-8, true);
  const double h2 = Heading(p2.X - p1.X, p2.Y - p1.Y, 1e-8, true);
  // The difference of two headings can reach beyond half a turn, so it is wrapped once: headings
  // 170 and -170 give -340, which becomes 20. A full reversal comes out as 180, not -180.
  double r = h2 - h1;
  if (r <= -180) r += 360;
  else if (r > 180) r -= 360;
  return r;
}

TCoordinatePoint CoordinatePoint(double x, double y) { return {x, y}; }
TCoordinatePoint IntPointToCoordinatePoint(const TPoint& p) { return {double(p.X), double(p.Y)}; }
TCoordinatePoint MidPoint(const TCoordinatePoint& p1, const TCoordinatePoint& p2) {
  return {(p1.X + p2.X) / 2, (p1.Y + p2.Y) / 2};
}
TCoordinatePoint ScalePoint(const TCoordinatePoint& p, double f) { return {p.X * f, p.Y * f}; }
TCoordinatePoint ClampPointToFontRange(const TCoordinatePoint& p) {
  return {std::clamp(p.X, -16384.0, 16383.0), std::clamp(p.Y, -16384.0, 16383.0)};
}
// Takes the run a and the rise b. Only their ratio counts, so (100, 100) gives -45 and (-100, 100)
// gives 45, while any vertical vector gives 90. Testing b first makes (0, 0) give 0.
double VectorAngle(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == 0) return 90;
  return -std::atan(static_cast<double>(b) / a) * cRadToDeg;
}

TDoubleRect TDoubleRect::Create(const TCoordinatePoint& P1, const TCoordinatePoint& P2, bool Normalize) {
  TDoubleRect r{P1.X, P1.Y, P2.X, P2.Y};
  if (Normalize) r.NormalizeRect();
  return r;
}
// The axes are swapped independently, which suits a rectangle but can change a carried segment:
// (0, 10) to (10, 0) becomes (0, 0) to (10, 10), turning slope -1 into 1.
void TDoubleRect::NormalizeRect() {
  if (Left > Right) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
}
TCoordinatePoint TDoubleRect::CenterPoint() const { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
bool TDoubleRect::Contains(const TPoint& Pt) const { return Contains(IntPointToCoordinatePoint(Pt)); }
// Edges count as inside and no tolerance applies. A rectangle whose Left exceeds Right contains no
// point, so normalize first.
bool TDoubleRect::Contains(const TCoordinatePoint& Pt) const {
  return Left <= Pt.X && Pt.X <= Right && Top <= Pt.Y && Pt.Y <= Bottom;
}
bool TDoubleRect::Contains(const TRect& R) const {
  return Contains(TDoubleRect{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)});
}
bool TDoubleRect::Contains(const TDoubleRect& R) const {
  return Left <= R.Left && R.Right <= Right && Top <= R.Top && R.Bottom <= Bottom;
}
// The larger of the starts must not pass the smaller of the ends on either axis. Rectangles that
// merely touch, or lie within the tight tolerance of each other, intersect.
bool TDoubleRect::IntersectsWith(const TDoubleRect& r) const {
  return LessOrSame(std::max(Left, r.Left), std::min(Right, r.Right)) &&
         LessOrSame(std::max(Top, r.Top), std::min(Bottom, r.Bottom));
}
TDoubleRect TDoubleRect::Rounded() const {
  return {double(RoundToInt32(Left)), double(RoundToInt32(Top)), double(RoundToInt32(Right)),
          double(RoundToInt32(Bottom))};
}
void TDoubleRect::LineEquation(double& slope, double& intercept, bool& vertical) const {
  vertical = false;
  if (std::fabs(Left - Right) > 1e-8) {
    // For the segment (1, 3) to (3, 7) the slope is 4 / 2 = 2 and the intercept 3 - 2 * 1 = 1.
    slope = (Bottom - Top) / (Right - Left);
    intercept = Top - slope * Left;
  } else {
    vertical = true;
  }
}

TDoubleRect DoubleRect(double l, double t, double r, double b) { return {l, t, r, b}; }
TDoubleRect PointRect(const TCoordinatePoint& p) { return {p.X, p.Y, p.X, p.Y}; }
TCoordinatePoint RectCenter(const TDoubleRect& r) { return r.CenterPoint(); }
// Expects normalized rectangles. There is no empty rectangle: a default one is the point (0, 0)
// and pulls the union out to the origin.
TDoubleRect UnionRect(const TDoubleRect& a, const TDoubleRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}
void IncludePoint(TDoubleRect& r, const TCoordinatePoint& p) {
  r.Left = std::min(r.Left, p.X);
  r.Top = std::min(r.Top, p.Y);
  r.Right = std::max(r.Right, p.X);
  r.Bottom = std::max(r.Bottom, p.Y);
}
void ExtendRectToPoint(TDoubleRect& r, const TCoordinatePoint& p) { IncludePoint(r, p); }
TDoubleRect BoundsOfFourPoints(const TCoordinatePoint& p1, const TCoordinatePoint& p2,
                               const TCoordinatePoint& p3, const TCoordinatePoint& p4) {
  // Starting from the first point rather than a default rectangle keeps the origin out of the
  // bounds.
  TDoubleRect r = PointRect(p1);
  ExtendRectToPoint(r, p2);
  ExtendRectToPoint(r, p3);
  ExtendRectToPoint(r, p4);
  return r;
}
TRect RoundRect(const TDoubleRect& r) {
  return {RoundToInt32(r.Left), RoundToInt32(r.Top), RoundToInt32(r.Right), RoundToInt32(r.Bottom)};
}
// Clamps while still a double, since casting an out-of-range value is undefined. It does not
// round; callers pass values already floored or ceiled.
static int32_t ClampToInt32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
// Rounds outwards so that nothing is cut off: edges 0.2 and 1.1 become 0 and 2, where RoundRect
// gives 0 and 1.
TRect EnclosingRect(const TDoubleRect& r) {
  return {ClampToInt32(std::floor(r.Left)), ClampToInt32(std::floor(r.Top)), ClampToInt32(std::ceil(r.Right)),
          ClampToInt32(std::ceil(r.Bottom))};
}
int32_t RectWidth(const TRect& R) { return R.Right - R.Left; }
int32_t RectHeight(const TRect& R) { return R.Bottom - R.Top; }

// Corner names follow y-up font space, so the "top" kinds read Bottom, the larger y of a
// normalized rectangle.
TCoordinatePoint GetCornerPoint(const TDoubleRect& r, TCornerKind kind) {
  const double mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
  switch (kind) {
    case ckLeftTop: return {r.Left, r.Bottom};
    case ckTop: return {mx, r.Bottom};
    case ckRightTop: return {r.Right, r.Bottom};
    case ckLeft: return {r.Left, my};
    case ckMiddle: return r.CenterPoint();
    case ckRight: return {r.Right, my};
    case ckLeftBottom: return {r.Left, r.Top};
    case ckBottom: return {mx, r.Top};
    case ckRightBottom: return {r.Right, r.Top};
  }
  return {};
}

void IdentityMatrix(TCM& M) { M = {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
// Mind the argument order: aScale10 is the share of y in the new x, and aScale01 the share of x in
// the new y.
TCM MakeMatrix(double aOffsetX, double aOffsetY, double aXScale, double aYScale, double aScale01,
               double aScale10) {
  return {aXScale, aScale10, aOffsetX, aScale01, aYScale, aOffsetY, 0, 0, 1};
}
// The product is built in a local, so callers may assign it over an operand. Order matters: the
// result applies B to a point first, then A.
TCM MultiplyMatrix(const TCM& A, const TCM& B) {
  TCM C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += A[3 * i + k] * B[3 * k + j];
      C[3 * i + j] = s;
    }
  return C;
}
void TranslationMatrix(TCM& M, double dx, double dy) {
  IdentityMatrix(M);
  TranslateMatrix(M, dx, dy);
}
void TranslateMatrix(TCM& M, double dx, double dy) { M = MultiplyMatrix(M, {1, 0, dx, 0, 1, dy, 0, 0, 1}); }
void TranslateMatrix(TCM& M, const TCoordinatePoint& p) { TranslateMatrix(M, p.X, p.Y); }
void ScaleMatrix(TCM& M, double sx, double sy) { M = MultiplyMatrix(M, {sx, 0, 0, 0, sy, 0, 0, 0, 1}); }
void ScaleMatrix(TCM& M, double s) { ScaleMatrix(M, s, s); }
// Read upwards: p moves to the origin, the scale acts, and p moves back, so p stays fixed. With p
// = (10, 0) and sx = 2, the point (12, 0) goes to (2, 0), (4, 0) and then (14, 0).
void ScaleMatrixAbout(TCM& M, const TCoordinatePoint& p, double sx, double sy) {
  TranslateMatrix(M, p);
  ScaleMatrix(M, sx, sy);
  TranslateMatrix(M, -p.X, -p.Y);
}
// The angle is in radians and turns +X towards +Y: a quarter turn takes (1, 0) to (0, 1).
void RotateMatrix(TCM& M, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  M = MultiplyMatrix(M, {c, -s, 0, s, c, 0, 0, 0, 1});
}
// ax shifts x by y * tan(ax), and ay shifts y by x * tan(ay); both angles are in radians.
void SkewMatrix(TCM& M, double ax, double ay) {
  M = MultiplyMatrix(M, {1, std::tan(ax), 0, std::tan(ay), 1, 0, 0, 0, 1});
}
// The bottom row is ignored, so M must be affine, with 0, 0, 1 there.
TCoordinatePoint TransformPoint(const TCM& M, const TCoordinatePoint& p) {
  return {M[0] * p.X + M[1] * p.Y + M[2], M[3] * p.X + M[4] * p.Y + M[5]};
}
TPoint TransformIntPoint(const TCM& M, const TPoint& p) {
  return TransformPoint(M, IntPointToCoordinatePoint(p)).AsPoint();
}
// An exact comparison: a matrix that reached identity through arithmetic may miss by a rounding
// error. SameMatrix allows for that.
bool IsIdentityMatrix(const TCM& M) { return M == TCM{1, 0, 0, 0, 1, 0, 0, 0, 1}; }
bool IsDefaultFontMatrix(const TCM& M) { return M == TCM{0.001, 0, 0, 0, 0.001, 0, 0, 0, 1}; }
bool SameMatrix(const TCM& A, const TCM& B) {
  for (size_t i = 0; i < 9; ++i)
    if (!SameValueTight(A[i], B[i])) return false;
  return true;
}
// Keeps five decimals, so entries smaller than about 0.000005 vanish.
void RoundMatrix(TCM& M) {
  for (double& v : M) v = static_cast<double>(RoundValue(v * 100000)) / 100000;
}
// Rotation and sx come from the first column, as its direction and length. sy is the determinant
// over sx, so a mirrored matrix shows as a negative sy, and skew measures how far the second
// column leans along the first.
void DecomposeMatrix(const TCM& M, double& dx, double& dy, double& sx, double& sy, double& rotation,
                     double& skew) {
  const double a = M[0], c = M[1], b = M[3], d = M[4];
  dx = M[2];
  dy = M[5];
  rotation = std::atan2(b, a);
  sx = std::sqrt(a * a + b * b);
  // A vanishing first column would make the division by sx meaningless, so sy falls back to the
  // length of the second column.
  if (SameValueTight(sx, 0)) {
    sy = std::sqrt(c * c + d * d);
    skew = 0;
  } else {
    sy = (a * d - c * b) / sx;
    skew = std::atan2(a * c + b * d, a * a + b * b);
  }
  // Reports a plain horizontal mirror as such instead of as a half turn: diagonal (-2, 3) first
  // yields rotation pi, sx 2, sy -3, and becomes rotation 0, sx -2, sy 3.
  if (SameValueTight(rotation, cPi) && (sx < 0 || sy < 0)) {
    rotation = 0;
    sx = -sx;
    sy = -sy;
  }
}

// PerformPoint stays fixed, by the same move, act, move back order as in ScaleMatrixAbout.
TCM TSkewRecord::Matrix() const {
  TCM m;
  IdentityMatrix(m);
  TranslateMatrix(m, PerformPoint);
  SkewMatrix(m, AngleX, AngleY);
  TranslateMatrix(m, -PerformPoint.X, -PerformPoint.Y);
  return m;
}
// Rounds in degrees but stores radians: 0.2 is 11.46 degrees, becomes 11 and is stored as about
// 0.19199.
void TSkewRecord::RoundToDegrees() {
  AngleX = static_cast<double>(RoundValue(AngleX * cRadToDeg)) * cDegToRad;
  AngleY = static_cast<double>(RoundValue(AngleY * cRadToDeg)) * cDegToRad;
}
void ScaleRecordToMatrix(const TScaleRecord& rec, TCM& M) {
  IdentityMatrix(M);
  ScaleMatrixAbout(M, rec.ScalePoint, rec.ScaleX, rec.ScaleY);
}

int32_t WidthPercentToWidthClass(float p) {
  if (p > 175) return 9;
  if (p > 137.5f) return 8;
  if (p > 118.75f) return 7;
  if (p > 106.25f) return 6;
  if (p > 93.75f) return 5;
  if (p > 81.25f) return 4;
  if (p > 68.75f) return 3;
  if (p > 56.25f) return 2;
  return 1;
}
double WidthClassToPercent(int32_t aClass) {
  static constexpr double kPercent[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
  return aClass >= 1 && aClass <= 9 ? kPercent[aClass - 1] : 100;
}
// Each hundred centred on a round weight shares one value: 350 to 449 gives 5, and 650 to 749
// gives 8.
int32_t WeightClassToPanoseWeight(int32_t w) {
  if (w >= 950) return 11;
  if (w < 150) return 2;
  return 3 + (w - 150) / 100;
}

// ---- number text ----

namespace {

std::mutex gFormatLock;  // guards gDisplay and gDisplayPinned
TNumberFormatSettings gDisplay;
// While false, the next reader takes the separators from the locale. Once true, later locale
// changes go unnoticed until ResetDisplayFormatSettings.
bool gDisplayKnown = false;

TNumberFormatSettings LocaleSettings() {
  TNumberFormatSettings s;
  const std::lconv* lc = std::localeconv();
  // Only a plain ASCII first byte is taken; a separator that starts with a high byte leaves the
  // default in place.
  if (lc && lc->decimal_point && lc->decimal_point[0] && !(lc->decimal_point[0] & 0x80))
    s.DecimalSeparator = static_cast<char16_t>(lc->decimal_point[0]);
  if (lc && lc->thousands_sep && lc->thousands_sep[0] && !(lc->thousands_sep[0] & 0x80))
    s.ThousandSeparator = static_cast<char16_t>(lc->thousands_sep[0]);
  // The two must differ. A locale with a decimal comma and no usable grouping character would
  // otherwise keep the default comma for both; it gets a dot for thousands.
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = s.DecimalSeparator == u',' ? u'.' : u',';
  return s;
}

// Fixed notation with at most aDecimals decimals, trailing zeros and a bare point removed.
std::string FormatDecimals(double x, int aDecimals) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  // Room enough for the largest double in fixed notation, 309 integer digits, plus sign, point and
  // the few decimals asked for.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, aDecimals);
  std::string s(buf, res.ptr);
  // Zeros are stripped only after a point, so "100" keeps its zeros while "12.50" becomes "12.5".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value can round to nothing: -0.001 at two decimals is "-0.00", stripped to
  // "-0".
  if (s == "-0") s = "0";
  return s;
}

// Leaves x untouched on failure. Spaces and tabs around the number are dropped; blank text fails.
bool ParseFloat(std::u16string_view text, char16_t aDecimal, double& x) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
  if (b == e) return false;
  std::string s;
  s.reserve(e - b);
  // Rewrites the text to the dot form that from_chars reads whatever the locale. With a decimal
  // comma, "1.5" is refused rather than misread, and letters other than e are refused, which rules
  // out "inf" and "nan".
  for (size_t i = b; i < e; ++i) {
    char16_t ch = text[i];
    if (ch == aDecimal) s.push_back('.');
    else if (ch == u'.' && aDecimal != u'.') return false;
    else if (ch < 0x80 && ((ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'e' || ch == u'E'))
      s.push_back(static_cast<char>(ch));
    else return false;
  }
  size_t start = 0;
  // from_chars accepts a minus but no leading plus, so the plus is skipped here. A second sign
  // must be refused by hand, or "+-5" would pass as -5.
  if (s[0] == '+') {
    start = 1;
    if (s.size() > 1 && (s[1] == '-' || s[1] == '+')) return false;
  }
  double v = 0;
  auto res = std::from_chars(s.data() + start, s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be used up: "1e" and "1-2" stop early and fail. A value beyond the range
  // of double fails too.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  x = v;
  return true;
}

}  // namespace

// Returns a copy, so callers use the settings without holding the lock.
TNumberFormatSettings DisplayFormatSettings() {
  std::lock_guard<std::mutex> guard(gFormatLock);
  if (!gDisplayKnown) {
    gDisplay = LocaleSettings();
    gDisplayKnown = true;
  }
  return gDisplay;
}
void SetDisplayFormatSettings(const TNumberFormatSettings& aSettings) {
  std::lock_guard<std::mutex> guard(gFormatLock);
  gDisplay = aSettings;
  gDisplayKnown = true;
}
void ResetDisplayFormatSettings() {
  std::lock_guard<std::mutex> guard(gFormatLock);
  gDisplayKnown = false;
}

std::u16string FloatToStrDot(double x) { return ToU16(FormatDecimals(x, 10)); }

// Only the decimal separator is applied; digits are not grouped.
std::u16string FloatToDisplayStr(double x, bool precise) {
  std::u16string s = ToU16(FormatDecimals(x, precise ? 5 : 2));
  const char16_t sep = DisplayFormatSettings().DecimalSeparator;
  for (char16_t& ch : s)
    if (ch == u'.') ch = sep;
  return s;
}

bool TryStrToFloatDisplay(std::u16string_view text, double& x) {
  return ParseFloat(text, DisplayFormatSettings().DecimalSeparator, x);
}
bool TryStrToFloatDot(std::u16string_view text, double& x) { return ParseFloat(text, u'.', x); }
double StrToFloatDot(std::u16string_view text) {
  double x = 0;
  if (!TryStrToFloatDot(text, x)) throw EConvertError("'" + ToUtf8(text) + "' is not a valid floating point value");
  return x;
}
double StrToFloatDefDot(std::u16string_view text, double aDefault) {
  double x = 0;
  return TryStrToFloatDot(text, x) ? x : aDefault;
}

// Widens byte by byte without decoding. The unsigned cast keeps a byte such as 0xE9 at 0x00E9
// instead of sign-extending it; multi-byte text needs FromUtf8.
std::u16string ToU16(std::string_view aAscii) {
  std::u16string s;
  s.reserve(aAscii.size());
  for (char c : aAscii) s.push_back(static_cast<unsigned char>(c));
  return s;
}
std::string ToUtf8(std::u16string_view aText) { return Utf16ToUtf8(aText); }
std::u16string FromUtf8(std::string_view aText) { return Utf8ToUtf16(aText); }

}  // namespace vm::fe
