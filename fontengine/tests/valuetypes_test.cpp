// Numeric rules, geometry, codecs, lists and tuples of the font engine's value types.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <utility>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/vartuples.h"

using namespace vm::fe;

namespace {

// The stream gets its own copy of the bytes and starts at position 0, so a test can read at once.
// Keep the result in a named variable, because the readers move its position.
TMemoryStream Bytes(std::initializer_list<uint8_t> aBytes) { return TMemoryStream(std::vector<uint8_t>(aBytes)); }

TEST(ValueTypes, ToleranceRoundingAndMulDiv) {
  // The tight tolerance reaches up to 1e-7. The ordering helpers apply it too: a value smaller by
  // 5e-8 does not count as less, and one larger by 5e-8 still passes as less or same.
  EXPECT_TRUE(SameValueTight(0, 1e-7));
  EXPECT_FALSE(SameValueTight(0, 1.1e-7));
  EXPECT_FALSE(LessNotSame(1, 1 + 5e-8));
  EXPECT_TRUE(LessOrSame(1 + 5e-8, 1));
  // One 2.14 unit is 1/16384, about 0.000061. A gap of 0.00003 is below half a unit and compares
  // equal; 0.00004 is above half and decides the order.
  EXPECT_EQ(CompareF2Dot14(0.5, 0.50003), 0);
  EXPECT_EQ(CompareF2Dot14(0.5, 0.50004), -1);
  // Both sides of 2^51, where the short way ends, and the saturated ends.
  struct Case { double x; int64_t r; } rounds[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-0.5, 0}, {1.5, 2}, {0.49999, 0},
      {0.5000000000000001, 1}, {-1e-300, 0}, {2251799813685247.5, 2251799813685248}, {-2251799813685246.5, -2251799813685246},
      {2251799813685248.0, 2251799813685248}, {-2251799813685249.0, -2251799813685249}, {4503599627370497.0, 4503599627370497},
      {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {std::nan(""), 0}};
  // Halves go to the even neighbour (2.5 to 2, 3.5 to 4), and NaN becomes 0. Seventeen digits in
  // the message tell 0.5000000000000001 from 0.5 when a case fails.
  for (auto c : rounds) EXPECT_EQ(RoundValue(c.x), c.r) << std::setprecision(17) << c.x;
  // Unlike RoundValue, halves go away from zero here: 2.5 becomes 3 and -2.5 becomes -3. A zero
  // divisor yields -1 instead of dividing.
  EXPECT_EQ(MulDivRound(5, 1, 2), 3);
  EXPECT_EQ(MulDivRound(-5, 1, 2), -3);
  EXPECT_EQ(MulDivRound(1, 1, 0), -1);
  // 100000 * 100000 / 3 is 3333333333, more than an int32_t can hold.
  EXPECT_EQ(MulDivRound(100000, 100000, 3), 2147483647);  // the 64-bit product does not wrap; the result saturates
  EXPECT_EQ(CompareBoolean(false, true), -1);
  EXPECT_EQ(CompareBoolean(true, false), 1);
}

TEST(ValueTypes, AnglesAndCorners) {
  const TCoordinatePoint o{0, 0};
  // Angles are in degrees, counted from the positive y axis towards positive x: up is 0, right 90,
  // left -90 and down 180.
  struct Case { TCoordinatePoint p; double angle; } cases[] = {{{1, 0}, 90}, {{-1, 0}, -90}, {{0, 1}, 0}, {{0, -1}, 180}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(o.AngleTo(c.p), c.angle);
  // The turn is taken at the first argument, on the path from o through it to the second. Going up
  // and then right turns by 90; going up and straight back turns by 180.
  EXPECT_DOUBLE_EQ(o.TurnAngle({0, 1}, {1, 1}), 90);
  EXPECT_DOUBLE_EQ(o.TurnAngle({0, 1}, {0, 0}), 180);
  // VectorAngle has another zero than AngleTo: the positive x direction is 0 here but 90 there,
  // and a vector towards negative y gives plus 90.
  EXPECT_EQ(VectorAngle(0, -5), 90);
  EXPECT_EQ(VectorAngle(5, 0), 0);
  const TDoubleRect r{0, 0, 10, 20};
  // The y axis points up, so the top corner takes the larger y, 20, and the bottom corner the
  // smaller one, 0.
  EXPECT_EQ(GetCornerPoint(r, ckLeftTop), (TCoordinatePoint{0, 20}));
  EXPECT_EQ(GetCornerPoint(r, ckRightBottom), (TCoordinatePoint{10, 0}));
  EXPECT_EQ(GetCornerPoint(r, ckMiddle), (TCoordinatePoint{5, 10}));
  // Rectangles that share just an edge count as intersecting; a gap of 0.001 is enough to separate
  // them.
  EXPECT_TRUE((TDoubleRect{0, 0, 1, 1}).IntersectsWith({1, 0, 2, 1}));
  EXPECT_FALSE((TDoubleRect{0, 0, 1, 1}).IntersectsWith({1.001, 0, 2, 1}));
  // Minimums are rounded down and maximums up, so the integer rectangle covers the whole source:
  // -0.5 becomes -1 and 1.2 becomes 2.
  EXPECT_EQ(EnclosingRect({-0.5, 0.2, 1.2, 3}), (TRect{-1, 0, 2, 3}));
  // The range is not symmetric: it runs from -16384 to 16383, and each coordinate is clamped by
  // itself.
  EXPECT_EQ(ClampPointToFontRange({-20000, 20000}), (TCoordinatePoint{-16384, 16383}));
}

TEST(ValueTypes, MatricesComposeRightToLeftAndDecompose) {
  TCM m;
  IdentityMatrix(m);
  // Each call multiplies on the right, so the last one acts first on a point: (1, 1) is scaled to
  // (2, 2) and then moved to (12, 2). With the calls swapped the result would be (22, 2).
  TranslateMatrix(m, 10, 0);
  ScaleMatrix(m, 2);
  // Scaling acts first, then the translation.
  EXPECT_EQ(TransformPoint(m, {1, 1}), (TCoordinatePoint{12, 2}));
  TCM f = {0.001, 0, 0, 0, 0.001, 0, 0, 0, 1};
  EXPECT_TRUE(IsDefaultFontMatrix(f));
  TCM s;
  IdentityMatrix(s);
  ScaleMatrix(s, 1000);
  // 1000 times 0.001 may miss 1 by a floating-point residue, so the product is rounded before it
  // is tested for identity.
  TCM p = MultiplyMatrix(s, f);
  RoundMatrix(p);
  EXPECT_TRUE(IsIdentityMatrix(p));
  TCM q = {0.2000000001, 0, 0, 0, 1, 0, 0, 0, 1};
  RoundMatrix(q);
  // The comparison is exact: rounding has to land on the same double as the literal 0.2, not
  // merely close to it.
  EXPECT_EQ(q[0], 0.2);

  struct Case { TCM m; double sx, sy, rot, skew; } cases[] = {
      {{std::cos(cPi / 6), -std::sin(cPi / 6), 0, std::sin(cPi / 6), std::cos(cPi / 6), 0, 0, 0, 1}, 1, 1, cPi / 6, 0},
      {{-1, 0, 0, 0, 1, 0, 0, 0, 1}, -1, 1, 0, 0},
      {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, 1, 1, cPi, 0},
  };
  // A single mirrored axis shows up as a negative sx with no rotation. With both axes negated the
  // matrix is a half turn, so the scales stay positive and rot is pi.
  for (const auto& c : cases) {
    double dx, dy, sx, sy, rot, skew;
    DecomposeMatrix(c.m, dx, dy, sx, sy, rot, skew);
    EXPECT_NEAR(sx, c.sx, 1e-12);
    EXPECT_NEAR(sy, c.sy, 1e-12);
    EXPECT_NEAR(rot, c.rot, 1e-12);
    EXPECT_NEAR(skew, c.skew, 1e-12);
  }
  TSkewRecord k{{5, 5}, 0.3, 0};
  // The first member is the centre of the skew, which has to stay where it is whatever the angles
  // are.
  EXPECT_TRUE(TransformPoint(k.Matrix(), {5, 5}).IsEqual({5, 5}));
  k.RoundToDegrees();
  // The angles are kept in radians but rounded in degrees: 0.3 rad is about 17.19 degrees, which
  // becomes 17 degrees and is stored as radians again.
  EXPECT_DOUBLE_EQ(k.AngleX, 17 * cDegToRad);
}

TEST(ValueTypes, WidthAndWeightClasses) {
  // 56.25 is the midpoint between class 1 (50 %) and class 2 (62.5 %) and still falls to the lower
  // class.
  EXPECT_EQ(WidthPercentToWidthClass(56.25f), 1);
  EXPECT_EQ(WidthPercentToWidthClass(56.3f), 2);
  EXPECT_EQ(WidthPercentToWidthClass(200), 9);
  // Class 0 lies outside the valid classes 1 to 9 and is answered with the normal width, 100 %.
  EXPECT_EQ(WidthClassToPercent(0), 100);
  EXPECT_EQ(WidthClassToPercent(8), 150);
  // The expected values fit the weight rounded to hundreds, divided by 100, plus one: 950 gives 10
  // + 1, 949 gives 9 + 1.
  EXPECT_EQ(WeightClassToPanoseWeight(950), 11);
  EXPECT_EQ(WeightClassToPanoseWeight(949), 10);
  EXPECT_EQ(WeightClassToPanoseWeight(400), 5);
  EXPECT_EQ(WeightClassToPanoseWeight(100), 2);
}

// The stored text form never follows the locale; the display form follows the pinned settings.
class NumberTextTest : public ::testing::Test {
 protected:
  // Both settings belong to the process, not to the fixture. Resetting them here, which also
  // happens after a failed assertion, keeps a decimal comma from leaking into later tests.
  void TearDown() override {
    ResetDisplayFormatSettings();
    std::setlocale(LC_NUMERIC, "C");
  }
};

TEST_F(NumberTextTest, DotFormIgnoresLocaleDisplayFormFollowsSettings) {
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; the dot form must not care either way
  EXPECT_EQ(FloatToStrDot(0.5), u"0.5");
  // The dot form keeps ten decimals and drops trailing zeros. A negative value that rounds to zero
  // at that precision must lose its sign too, so -1e-11 reads as 0 and not as -0.
  EXPECT_EQ(FloatToStrDot(1.0 / 3), u"0.3333333333");
  EXPECT_EQ(FloatToStrDot(-0.00000000001), u"0");
  EXPECT_EQ(FloatToStrDot(1234567.25), u"1234567.25");
  // The first character is the decimal separator. With the comma pinned, the display parser must
  // refuse a dot.
  SetDisplayFormatSettings({u',', u'.'});
  // The flag selects the precision: false keeps at most two decimals, true rounds 2.123456 to
  // five. Trailing zeros are dropped, so 2 stays 2.
  EXPECT_EQ(FloatToDisplayStr(2, false), u"2");
  EXPECT_EQ(FloatToDisplayStr(2.456, false), u"2,46");
  EXPECT_EQ(FloatToDisplayStr(2.123456, true), u"2,12346");
  double x = 0;
  EXPECT_TRUE(TryStrToFloatDisplay(u"1,5", x));
  EXPECT_EQ(x, 1.5);
  EXPECT_FALSE(TryStrToFloatDisplay(u"1.5", x));
  // The dot parser accepts surrounding blanks and an exponent but no comma, even while the display
  // settings use one.
  EXPECT_TRUE(TryStrToFloatDot(u" 1.5e2 ", x));
  EXPECT_EQ(x, 150);
  EXPECT_FALSE(TryStrToFloatDot(u"1,5", x));
  EXPECT_EQ(StrToFloatDefDot(u"abc", 7), 7);
  EXPECT_THROW(StrToFloatDot(u"abc"), vm::EConvertError);
}

TEST(Codecs, TheBigEndianReaderChecksBeforeItReads) {
  const std::vector<uint8_t> b{0x80, 0x01, 0x02, 0x03, 0x04};
  TBigEndianReader r(b);
  // 0x8001 is 32769 unsigned; as a signed 16-bit value it is 32769 - 65536 = -32767.
  EXPECT_EQ(r.ReadInt16(), -32767);
  EXPECT_EQ(r.ReadUInt24(), 0x020304u);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_THROW(r.ReadUInt8(), EReadError);  // at the end: nothing read, the position stays
  EXPECT_EQ(r.Position(), 5u);
  EXPECT_EQ(r.UInt32At(1), 0x01020304u);
  // Four bytes from offset 2 would end at 6, one past the end. With SIZE_MAX - 1 the sum offset +
  // 4 would wrap round to 2 and look valid, so the check must not rest on that sum.
  for (size_t at : {size_t{2}, size_t{5}, SIZE_MAX - 1}) EXPECT_THROW(r.UInt32At(at), EReadError) << at;
  // An empty range at the very end is valid, while seeking to 6, behind the end, is not.
  EXPECT_TRUE(r.Has(5, 0));
  EXPECT_FALSE(r.Has(4, SIZE_MAX));  // no wrap-around
  EXPECT_THROW(r.Seek(6), EReadError);
  EXPECT_EQ(r.BytesAt(3, 2).size(), 2u);

  std::vector<uint8_t> out;
  // The writer appends to the caller's vector, so out must outlive it and can be inspected without
  // a closing call.
  TBigEndianWriter w(out);
  w.WriteUInt16(0xFFFF);
  w.WriteInt32(-2);
  // Just the low 24 bits are written: 0x1234567 is stored as 23 45 67.
  w.WriteUInt24(0x1234567);
  // Put overwrites bytes already written and does not extend the output. The output has 9 bytes,
  // so four bytes from offset 6 do not fit and raise.
  w.PutUInt16At(0, 0x0102);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 0xFF, 0xFE, 0x23, 0x45, 0x67}));
  EXPECT_THROW(w.PutUInt32At(6, 0), EWriteError);
}

TEST(Codecs, BigEndianReadersAndTheirEdges) {
  auto s = Bytes({0x12, 0x34});
  EXPECT_EQ(ReadUInt16BE(s), 0x1234);
  // The stream functions answer 0 at the end, where TBigEndianReader throws; a caller who needs to
  // notice the end must check for it.
  EXPECT_EQ(ReadUInt16BE(s), 0);  // nothing left
  auto o = Bytes({1, 2, 3});
  EXPECT_EQ(ReadOffsetBE(o, 3), 66051u);
  auto o1 = Bytes({7, 8});
  // An offset size of 0 is read as one byte, and the position moves by one accordingly.
  EXPECT_EQ(ReadOffsetBE(o1, 0), 7u);
  EXPECT_EQ(o1.Position(), 1);
  auto t = Bytes({'h', 'e', 'a', 'd'});
  EXPECT_EQ(ReadTag(t), "head");
  EXPECT_EQ(TagToUInt32("head"), 1751474532u);
  // SameTag pads a short tag with blanks but respects case. TableTagToId does not pad: "cvt"
  // without its blank is unknown and gives 0.
  EXPECT_TRUE(SameTag("cvt", "cvt "));
  EXPECT_FALSE(SameTag("OS/2", "os/2"));
  EXPECT_EQ(TableTagToId("cvt "), 2);
  EXPECT_EQ(TableTagToId("TSI\xA9"), 87);
  EXPECT_EQ(TableTagToId("cvt"), 0);
  std::string name;
  EXPECT_TRUE(AxisTagToName("wght", name));
  EXPECT_EQ(name, "Weight");
  EXPECT_FALSE(AxisTagToName("WGHT", name));
  // A failed lookup clears the output, so the Weight of the earlier call cannot be mistaken for an
  // answer.
  EXPECT_EQ(name, "");
}

TEST(Codecs, FixedPointTable) {
  struct F2 { int16_t v; double d; } f2[] = {{0x7FFF, 1.99993896484375}, {0x4000, 1.0}, {int16_t(0xC000), -1.0},
                                             {int16_t(0x8000), -2.0}, {int16_t(0xF000), -0.25}};
  // The value is the signed 16-bit number divided by 16384: 0xF000 is -4096, which gives -0.25.
  for (auto c : f2) EXPECT_EQ(F2Dot14ToDouble(c.v), c.d) << c.v;
  struct D2 { double d; int16_t v; } d2[] = {{1.99995, 0x7FFF}, {2.5, 0x7FFF}, {-3, int16_t(0x8000)}, {1.0 / 32768, 0}, {3.0 / 32768, 2}};
  // Values out of range stop at the nearest end. Halves of a unit go to the even neighbour:
  // 1/32768 is 0.5 units and becomes 0, 3/32768 is 1.5 units and becomes 2.
  for (auto c : d2) EXPECT_EQ(DoubleToF2Dot14(c.d), c.v) << c.d;
  // The range is judged after rounding: 1.99996 is 32767.34 units and rounds to the maximum 32767,
  // while 1.99997 is 32767.51 units and would need 32768.
  EXPECT_TRUE(IsF2Dot14Range(1.99996));
  EXPECT_FALSE(IsF2Dot14Range(1.99997));
  EXPECT_EQ(FixedToDouble(-32768), -0.5);
  EXPECT_EQ(DoubleToFixed(-0.5), -32768);
  EXPECT_EQ(DoubleToFixed(1.5), 98304);
  // Outside 16.16 the value is held at the range's end instead of wrapping into the opposite sign.
  EXPECT_EQ(DoubleToFixed(40000.0), INT32_MAX);
  EXPECT_EQ(DoubleToFixed(-40000.0), INT32_MIN);
  TFixedRec r = TFixedRec::FromInt32(DoubleToFixed(-0.5));
  // -32768 is 0xFFFF8000. The upper half is -1 and the lower half 32768, read as -1 + 32768/65536
  // = -0.5, so Minor counts upwards for negative values too.
  EXPECT_EQ(r.Major, -1);
  EXPECT_EQ(r.Minor, 32768);
  struct V { int16_t major; uint16_t minor; const char16_t* text; } versions[] = {
      {1, 0x8000, u"1.500"}, {1, 0xFFFF, u"1.999"}, {2, 66, u"2.001"}};
  // Minor comes first in the record. The fraction is cut to three decimals, not rounded:
  // 0xFFFF/65536 is 0.99998 and prints as 999 rather than carrying into 2.000.
  for (auto c : versions) EXPECT_EQ((TFixedRec{c.minor, c.major}).ToFontVersionString(), c.text);
  TFixedRec m;
  m.SetIsMin();
  EXPECT_EQ(m.ToStringDec(), u"-INF");
  m.SetIsMax();
  EXPECT_EQ(m.ToStringUI(), u"INF");
}

TEST(Codecs, BinarySearchHeaderAlignmentAndDates) {
  struct Case { uint32_t count, unit; uint16_t range, sel, shift; } cases[] = {
      {39, 2, 64, 5, 14}, {1, 16, 16, 0, 0}, {0, 16, 0, 0, 0}, {18, 16, 256, 4, 32}};
  // For 39 entries of 2 bytes the largest power of two is 32 = 2^5: range 32 * 2 = 64, selector 5,
  // shift 78 - 64 = 14. A count of 0 has no such power and yields zeros.
  for (auto c : cases)
    EXPECT_EQ(InitBinarySearchHeader(c.count, c.unit), (TBinarySearchHeader{c.range, c.sel, c.shift})) << c.count;
  TMemoryStream s;
  s.SetSize(6);
  s.Seek(6, vm::TSeekOrigin::soBeginning);
  // Two bytes bring 6 up to the next multiple of 4. At 8 a second call adds nothing.
  WriteAlignment(s, 4);
  EXPECT_EQ(s.Size(), 8);
  WriteAlignment(s, 4);
  EXPECT_EQ(s.Size(), 8);
  // The font format counts seconds from 1904; the result counts days, with 1462 as the day of that
  // start. Dates past the limit fall back to this same value.
  EXPECT_EQ(LongDateTimeToDateTime(0), 1462);
  EXPECT_EQ(LongDateTimeToDateTime(86400), 1463);
  EXPECT_EQ(LongDateTimeToDateTime(255485145600), 1462);  // past 9999-12-31
  EXPECT_EQ(DateTimeToLongDateTime(1463.5), 129600);
  const double t = 45000.25;
  // The zone depends on the machine, so the test checks the round trip and not a fixed offset.
  EXPECT_NEAR(UTCToLocal(LocalToUTC(t)), t, 1e-9);
}

TEST(Codecs, CountedBlocksAreCheckedBeforeAllocating) {
  // A count far beyond the stream raises instead of allocating.
  auto huge = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0});
  EXPECT_THROW(ReadUnicodeString(huge), EReadError);
  auto negative = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_THROW(ReadUnicodeString(negative), EReadError);
  auto mem = Bytes({0x7F, 0xFF, 0xFF, 0xFF, 1, 2});
  TMemoryStream target;
  EXPECT_THROW(ReadMemoryStream(mem, target), EReadError);
  TIntegerList list;
  auto ints = Bytes({0x00, 0x00, 0x00, 0x40});
  // In either byte order the count (64 or 1073741824) asks for items although no byte follows it.
  EXPECT_THROW(list.LoadFromStream(ints), EReadError);
  TVarTuple tuple;
  auto tup = Bytes({0x10, 0, 0, 0});
  EXPECT_THROW(tuple.LoadFromStreamEx2(tup), EReadError);
  // Writers refuse texts their length field cannot hold.
  TMemoryStream out;
  EXPECT_THROW(WriteShortString(out, std::string(256, 'x')), EWriteError);
  EXPECT_THROW(WriteUTF16BEStringWithLength(out, std::u16string(32768, u'x')), EWriteError);
  // The length is checked before the first byte goes out, so a refused text leaves no half-written
  // record.
  EXPECT_EQ(out.Size(), 0);
  WriteUTF16BEStringWithLength(out, std::u16string(32767, u'x'));
  out.Seek(0, vm::TSeekOrigin::soBeginning);
  EXPECT_EQ(ReadUTF16BEStringWithLength(out).size(), 32767u);
}

// A stream over bytes it does not own reads them where they lie and keeps their owner; whatever
// would change them (a write, a new size, the bytes asked for as a vector, clearing) leaves the
// owner's bytes as they are: the stream first takes its own copy and lets the owner go.
TEST(Codecs, AViewReadsBytesItDoesNotOwnAndChangesOnlyACopy) {
  const std::vector<uint8_t> original{1, 2, 3, 4, 5, 6};
  // Change is applied to a fresh view of original; After is what the view must hold then, while
  // the owner's bytes stay the same.
  const struct {
    const char* Name;
    std::function<void(TMemoryStream&)> Change;
    std::vector<uint8_t> After;
  } cases[] = {
      {"write", [](TMemoryStream& s) { s.SetPosition(2), WriteUInt16BE(s, 0xAABB); }, {1, 2, 0xAA, 0xBB, 5, 6}},
      {"write past the end", [](TMemoryStream& s) { s.SetPosition(5), WriteUInt16BE(s, 0xAABB); }, {1, 2, 3, 4, 5, 0xAA, 0xBB}},
      {"shorter", [](TMemoryStream& s) { s.SetSize(3); }, {1, 2, 3}},
      {"longer", [](TMemoryStream& s) { s.SetSize(8); }, {1, 2, 3, 4, 5, 6, 0, 0}},
      {"bytes", [](TMemoryStream& s) { s.Bytes()[0] = 9; }, {9, 2, 3, 4, 5, 6}},
      {"bytes read", [](TMemoryStream& s) { EXPECT_EQ(std::as_const(s).Bytes().size(), 6u); }, {1, 2, 3, 4, 5, 6}},
      {"cleared", [](TMemoryStream& s) { s.Clear(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto owner = std::make_shared<std::vector<uint8_t>>(original);
    // The weak pointer shows whether the view keeps the owner alive without keeping it alive
    // itself.
    std::weak_ptr<std::vector<uint8_t>> watched = owner;
    TMemoryStream view(*owner, owner);
    const uint8_t* where = owner->data();
    // From here the view holds the last strong reference; the address taken before proves later
    // that no bytes were copied.
    owner.reset();
    // Read where they lie, the owner kept for them.
    ASSERT_FALSE(watched.expired());
    EXPECT_FALSE(view.OwnsBytes());
    EXPECT_EQ(view.Memory(), where);
    EXPECT_EQ(view.Size(), 6);
    view.SetPosition(1);
    EXPECT_EQ(ReadUInt32BE(view), 0x02030405u);
    EXPECT_TRUE(SameStreamContent(view, TMemoryStream(std::vector<uint8_t>(original))));
    // A copy of the stream views them too.
    const TMemoryStream copy = view;
    EXPECT_EQ(copy.Memory(), where);
    // The change makes the view let go of its owner, so this reference keeps the original bytes
    // available for the check afterwards.
    std::shared_ptr<std::vector<uint8_t>> kept = watched.lock();
    c.Change(view);
    EXPECT_TRUE(view.OwnsBytes());
    EXPECT_EQ(view.BytesOwner(), nullptr);
    // View() is used here because asking for Bytes() would itself turn a view into a copy and
    // spoil the check on the other stream.
    EXPECT_EQ(std::vector<uint8_t>(view.View().begin(), view.View().end()), c.After);
    EXPECT_EQ(*kept, original);
    EXPECT_EQ(std::vector<uint8_t>(copy.View().begin(), copy.View().end()), original);
  }
  // A view without an owner is a copy at once.
  std::vector<uint8_t> lent = original;
  // Without an owner nothing would keep the lent bytes alive, so they are copied and later changes
  // to the source do not show.
  const TMemoryStream copied(std::span<const uint8_t>(lent), nullptr);
  EXPECT_TRUE(copied.OwnsBytes());
  EXPECT_NE(copied.Memory(), lent.data());
  lent[0] = 7;
  EXPECT_EQ(copied.View()[0], 1);
}

TEST(Codecs, RoundTripsOfInternalCodecs) {
  TMemoryStream s;
  WriteUnicodeString(s, u"Gr\u00fc\u00dfe");
  WriteShortString(s, "abc");
  WriteDouble(s, -1.25);
  WriteMatrix(s, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  WriteAnsiString(s, u"\u20ac\u0100");
  TMemoryStream inner(std::vector<uint8_t>{9, 8, 7});
  WriteMemoryStream(s, inner);
  // Nothing in the stream marks the type of an item, so the reads below must follow the order of
  // the writes.
  s.Seek(0, vm::TSeekOrigin::soBeginning);
  EXPECT_EQ(ReadUnicodeString(s), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(ReadShortString(s), "abc");
  EXPECT_EQ(ReadDouble(s), -1.25);
  EXPECT_EQ(ReadMatrix(s), (TCM{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The ANSI form stores no length, so the caller passes 2. The euro sign has a single-byte code;
  // U+0100 has none and comes back as a question mark.
  EXPECT_EQ(ReadAnsiString(s, 2), u"\u20ac?");
  TMemoryStream back;
  ReadMemoryStream(s, back);
  EXPECT_TRUE(SameStreamContent(back, inner));
}

TEST(Lists, IntegerListRules) {
  TIntegerList l;
  // A field that is empty or not a number keeps its place as 0, so the positions of the later
  // items do not shift.
  l.FromCommaSeparated("1, 2,x,,5");
  EXPECT_EQ(l.Items(), (std::vector<int32_t>{1, 2, 0, 0, 5}));
  // Quotes are removed, a blank separates like a comma, and a trailing comma adds one more empty
  // item.
  l.FromCommaSeparated("\"7\" 8,");
  EXPECT_EQ(l.Items(), (std::vector<int32_t>{7, 8, 0}));
  l.FromCommaSeparated("");
  EXPECT_TRUE(l.Empty());
  EXPECT_TRUE(l.AllZero());
  l.Add(1);
  l.Add(-2);
  EXPECT_EQ(l.ToCommaSeparated(), "1,-2");
  TIntegerList seven;
  seven.Add(7);
  EXPECT_EQ(seven.ToLogString(), "7 | ");
  TIntegerList e1, e2;
  EXPECT_TRUE(e1.Matches(e2));
  TIntegerList same;
  same.Add(3);
  same.Add(3);
  same.ResetChanges();
  // Swapping equal values leaves the content the same but still counts as a change: the flag
  // follows the operation, not a comparison.
  same.Swap(0, 1);
  EXPECT_TRUE(same.Changed());
  same.ResetChanges();
  same.Clear();
  EXPECT_TRUE(same.Changed());
  EXPECT_THROW(same.Swap(0, 1), EListError);

  TMemoryStream s;
  l.SaveToStream(s);
  s.Seek(0, vm::TSeekOrigin::soBeginning);
  TIntegerList back;
  back.LoadFromStream(s);
  EXPECT_TRUE(back.Matches(l));
  // This form is big-endian: a count of 2, then 5 and -1.
  auto qs13 = Bytes({0, 0, 0, 2, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF});
  back.LoadFromStreamQS13(qs13);
  EXPECT_EQ(back.Items(), (std::vector<int32_t>{5, -1}));

  TSingleList f;
  f.Add(0.25f);
  f.Add(0.5f);
  // A value already present is not added again; the result is the index of the existing item.
  EXPECT_EQ(f.AddUnique(0.5f), 1);
  EXPECT_EQ(f.Count(), 2);
  EXPECT_EQ(f.Pop(), 0.5f);
  f.Clear();
  EXPECT_THROW(f.Pop(), EListError);
}

TEST(Lists, LocaOffsetsChooseTheirFormat) {
  struct Case { std::vector<int32_t> offsets; TOffsetFormat format; std::vector<int32_t> shadow; } cases[] = {
      {{0, 3, 10, 11}, ofuint16, {0, 4, 12, 14}},
      {{0, 131071}, ofuint32, {}},
      {{0, 131072}, ofuint32, {}},
      {{}, ofuint16, {}},
  };
  for (const auto& c : cases) {
    TOffsets o;
    for (int32_t v : c.offsets) o.Add(v);
    o.Finalize();
    EXPECT_EQ(o.Format(), c.format);
    // The short form needs even offsets, so each length is rounded up: 3, 7 and 1 become 4, 8 and
    // 2, giving 0, 4, 12, 14. It ends at 65535 * 2 = 131070, so larger tables stay long and have
    // no shadow list.
    EXPECT_EQ(o.Offsets16().Items(), c.shadow);
  }
  TOffsets o;
  auto s = Bytes({0, 0, 0, 5, 0, 9});
  // Two glyphs need three offsets, the last one marking the end. Format 0 stores halves, so 5 and
  // 9 become 10 and 18.
  o.LoadFromFontStream(s, 2, 0);
  EXPECT_EQ(o.Items(), (std::vector<int32_t>{0, 10, 18}));
  auto shortData = Bytes({0, 0, 0, 5});
  TOffsets o2;
  EXPECT_THROW(o2.LoadFromFontStream(shortData, 2, 0), FontException);
  // Finalize picks the format that the save uses, so it has to run first. The offsets are even
  // already, and the saved bytes equal the loaded ones.
  o.Finalize();
  TMemoryStream out;
  o.SaveToFontStream(out);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0, 5, 0, 9}));
  EXPECT_EQ(o.GetSize(), 6);
}

TEST(Lists, RecordDefaults) {
  TOutlineDrawOptions d;
  d.SlantAngle = 12;
  // InitEx sets the pen for the resolution and leaves the slant alone. Doubling 96 to 192 makes
  // the pen 1.4 times as wide, not twice.
  d.InitEx(96);
  EXPECT_EQ(d.PenWidth, 1.0f);
  EXPECT_EQ(d.SlantAngle, 12);
  d.InitEx(192);
  EXPECT_EQ(d.PenWidth, 1.4f);
  EXPECT_EQ(d.GlyphOutlineMode, gomWinding);
  TGlyphMetrics g;
  g.SetDefaultCap(700);
  EXPECT_EQ(g.Base(), 0);
  g.SetBase(-10);
  EXPECT_EQ(g.Base(), -10);
  TCalculatedProperties p;
  p.FirstCharacter = 32;
  p.MaxPoints = 9;
  // Init clears the calculated maximums but keeps the character range. Indexes start at -1 because
  // 0 could be a real one.
  p.Init();
  EXPECT_EQ(p.FirstCharacter, 32);
  EXPECT_EQ(p.MaxPoints, 0);
  EXPECT_EQ(p.MaxPointsIndex, -1);
  EXPECT_EQ(p.BoundingBoxInfo.xMinIndex, -1);
  EXPECT_EQ(FeatureTagSortIndex("liga"), 0);
  EXPECT_EQ(FeatureTagSortIndex("kern"), 24);
  EXPECT_EQ(FeatureTagSortIndex("aalt"), 25);
}

TEST(VarTuples, EqualityDistanceAndOrder) {
  auto tuple = [](std::initializer_list<double> v) {
    TVarTuple t;
    for (double x : v) t.Add(x);
    return t;
  };
  auto coords = [](std::initializer_list<float> v) {
    TVarCoordinates c;
    for (float x : v) c.Add(x);
    return c;
  };
  auto a = tuple({0.5}), b = tuple({0.50006}), c = tuple({0.5001}), d = tuple({0.5, 0});
  // A difference of 0.00006 still counts as equal, 0.0001 does not. Tuples of different length are
  // unequal even if the extra coordinate is 0.
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&c));
  EXPECT_FALSE(a.Equals(&d));
  EXPECT_TRUE(tuple({0.00005, 0}).IsDefault());
  EXPECT_FALSE(tuple({0.0002}).IsDefault());
  EXPECT_TRUE(tuple({}).IsDefault());
  EXPECT_TRUE(tuple({0, 0.5, 0}).OnAxis());
  EXPECT_FALSE(tuple({0.3, 0.5}).OnAxis());
  EXPECT_THROW(tuple({1, 2}).Distance(tuple({1})), EListError);
  EXPECT_DOUBLE_EQ(tuple({3, 4}).DistanceToDefault(), 5);
  // The result is the first difference in steps of 0.00001, rounded: 0.2 against 0.1 gives 10000,
  // and 0.0000004 rounds to 0. With different lengths the counts decide and the values do not
  // matter.
  EXPECT_EQ(CompareVarTuples(tuple({0.1}), tuple({0.1000004})), 0);
  EXPECT_EQ(CompareVarTuples(tuple({0.1}), tuple({0.10001})), -1);
  EXPECT_EQ(CompareVarTuples(tuple({0.2}), tuple({0.1})), 10000);
  EXPECT_EQ(CompareVarTuples(tuple({0, 0}), tuple({5})), 1);
  // Less and More each hold as soon as one coordinate fits, so both are true here: 1 < 2 and 5 >
  // 3. They are not a sort order.
  EXPECT_TRUE(coords({1, 5}).Less(coords({2, 3})));
  EXPECT_TRUE(coords({1, 5}).More(coords({2, 3})));
  EXPECT_FALSE(coords({1, 1}).Less(coords({1, 1.00000005f})));
  EXPECT_TRUE(coords({1}).Less(coords({1, 2})));

  auto t = tuple({-2, 1.99993896484375, 0.25, -0.7});
  TMemoryStream s;
  t.SaveToStream(s);
  s.Seek(0, vm::TSeekOrigin::soBeginning);
  TVarTuple back;
  back.LoadFromStream(s, 4);
  // -0.7 has no exact 2.14 form, so the loaded tuple is compared by tolerance.
  EXPECT_TRUE(back.Equals(&t));
  auto empty = Bytes({0, 0, 0, 0, 9});
  back.LoadFromStreamExOld(empty);
  EXPECT_EQ(back.Count(), 0);
  // A count of zero ends the record after its four bytes; the 9 belongs to whatever comes next.
  EXPECT_EQ(empty.Position(), 4);
  TMemoryStream fixed;
  coords({700, -0.5f}).SaveToFontStream(fixed);
  // Coordinates go to the font as 16.16 values: 700 is 02BC 0000, and -0.5 is -32768, that is FFFF
  // 8000.
  EXPECT_EQ(fixed.Bytes(), (std::vector<uint8_t>{0x02, 0xBC, 0, 0, 0xFF, 0xFF, 0x80, 0}));
}

}  // namespace
