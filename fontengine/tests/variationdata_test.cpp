// The variation data structures: packed point numbers and deltas against fontTools byte for byte
// and by decoding each other's bytes, region scalars, the readers' handling of broken and hostile
// blocks, the glyph-variation writer's limits, and the item variation store against fontTools'
// VarStoreInstancer on Debian's Inter.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "fontengine/tests/varfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {
namespace {

using testing::kInterVariable;
using testing::Tuple;
using testing::VariationOracle;

// An odd last character is left out by the loop bound, so oracle output that ends in a newline can
// be passed in as it is: five characters, four digits and the newline, give two bytes. Text that
// does not start with a hex digit at a pair makes std::stoi throw.
std::vector<uint8_t> Hex(const std::string& aHex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return out;
}
// High nibble first and in lower case, so 0xC4 becomes "c4". The expected strings in the tests
// must be written in lower case too, since they are compared as text.
std::string ToHex(const std::vector<uint8_t>& aBytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : aBytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}
// Values are separated by one space with none at the end, so a caller that compares with a whole
// oracle line adds the newline itself.
std::string Join(const std::vector<int32_t>& aValues) {
  std::string out;
  for (int32_t v : aValues) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}
// Newlines count as white space here, and reading stops at the first token that is not an integer.
// An empty text gives an empty vector.
std::vector<int32_t> Ints(const std::string& aText) {
  std::istringstream in(aText);
  std::vector<int32_t> out;
  for (int32_t v; in >> v;) out.push_back(v);
  return out;
}
std::string Repeat(const std::string& aText, int aCount) {
  std::string out;
  for (int i = 0; i < aCount; ++i) out += aText;
  return out;
}
// The bounds are a start and a count, not an end: Range(0, 300, 200) runs from 0 to 59800.
std::vector<int32_t> Range(int32_t aFrom, int32_t aCount, int32_t aStep = 1) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < aCount; ++i) out.push_back(aFrom + i * aStep);
  return out;
}

// Numbers go in ascending order, because the packed form stores the difference to the previous
// number. UseAll is left at its default, so an empty list tests what the writer does with an empty
// set.
std::vector<uint8_t> PackPoints(const std::vector<int32_t>& aNumbers) {
  TPackedPointNumbers p;
  p.Numbers = aNumbers;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  p.SaveToFontStream(w);
  return out;
}
// The check that nothing remains matters as much as the numbers: a reader that stopped a byte
// early would leave the deltas that follow the point numbers in a tuple misaligned.
std::vector<int32_t> UnpackPoints(const std::vector<uint8_t>& aBytes) {
  TPackedPointNumbers p;
  TBigEndianReader r(aBytes);
  p.LoadFromFontStream(r);
  EXPECT_EQ(r.Remaining(), 0u);
  return p.Numbers;
}
// Packs one flat list. The X and Y halves of a tuple are just two such lists one after the other,
// which the delta test below uses to build a whole tuple.
std::vector<uint8_t> PackDeltas(const std::vector<int32_t>& aValues) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  TPackedDeltas::SaveValues(w, aValues);
  return out;
}

// ---- packed point numbers and deltas

TEST(PackedNumbers, PointNumbersPackAsTheFormatSaysAndDecodeInFontTools) {
  // In the expected bytes the count comes first, then runs whose control byte holds the length
  // minus one, with bit 7 set for words. 3, 4, 200 have the differences 3, 1, 196: count 03, then
  // 01 for two bytes 03 01, then 80 for one word 00c4. A difference of 128 is still written as the
  // byte 80, while 129 goes out as the word 0081.
  struct Case {
    const char* what;
    std::vector<int32_t> numbers;
    std::string hex;  // empty: only the round trips are checked
  } cases[] = {
      {"byte run, then a word run for a difference of 196", {3, 4, 200}, "03010301" "8000c4"},
      {"a difference of exactly 128 stays a byte", {128}, "010080"},
      {"129 starts a word run", {129}, "01800081"},
      {"a word run ends where the differences fit again", {0, 300, 301, 302}, "04" "0000" "80012c" "010101"},
      {"128 numbers take a two-byte count and one full run", Range(0, 128), ""},
      {"258 numbers: count 0x81 0x02", Range(0, 258), ""},
      {"large differences all the way", Range(0, 300, 200), ""},
      {"a run of 128 words", Range(1000, 130, 1000), ""},
  };
  // Each case is checked in both directions: our bytes through our reader and fontTools, then
  // fontTools' bytes through our reader. A matching mistake in our writer and reader would pass
  // the first check but not the other two.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> ours = PackPoints(c.numbers);
    if (!c.hex.empty()) {
      EXPECT_EQ(ToHex(ours), c.hex);
    }
    // From 128 on the count no longer fits in seven bits, so the top bit of the first byte
    // announces a second one. 258 is 0x0102 and gives 81 02; 128 gives 80 80.
    if (c.numbers.size() >= 128) {
      EXPECT_EQ(ours[0], 0x80 | (c.numbers.size() >> 8));
      EXPECT_EQ(ours[1], c.numbers.size() & 0xFF);
    }
    EXPECT_EQ(UnpackPoints(ours), c.numbers);
    // The last argument is the number of points in the glyph, which a count of 0 expands to. It is
    // kept far above the largest number used here, 130000 in the run of words, which itself
    // exceeds 16 bits although each stored difference is 1000.
    EXPECT_EQ(VariationOracle("points-decode " + ToHex(ours) + " 10000000"), Join(c.numbers) + "\n");
    // The bytes from fontTools are decoded and not compared with ours, because the format allows
    // the same numbers to be split into runs in more than one way.
    const std::string theirs = VariationOracle("points-encode " + Join(c.numbers));
    EXPECT_EQ(UnpackPoints(Hex(theirs)), c.numbers) << theirs;
  }
  // Every point: a count of 0 alone, written for an empty set too.
  TPackedPointNumbers all;
  // UseAll takes one byte in the size calculation, and the writer must agree with that, because
  // sizes are computed apart from the bytes.
  all.UseAll = true;
  EXPECT_EQ(all.CalcDataSize(), 1);
  // An empty list and every point share the same single byte 0, so the difference is lost on
  // writing: what was an empty set reads back below with UseAll set. Code that has no points to
  // write must leave the tuple out before it gets here.
  EXPECT_EQ(PackPoints({}), std::vector<uint8_t>{0});
  TPackedPointNumbers back;
  const std::vector<uint8_t> zero{0};
  TBigEndianReader rz(zero);
  back.LoadFromFontStream(rz);
  EXPECT_TRUE(back.UseAll);
  EXPECT_EQ(VariationOracle("points-decode 00 4"), "0 1 2 3\n");
}

TEST(PackedNumbers, DeltasPackAsTheFormatSaysAndDecodeInFontTools) {
  std::vector<int32_t> mixed;
  // Multiples of 7 are zeros, the other multiples of 5 mostly need words (955 at 5, -1655 at 295),
  // and the rest lie between -100 and 99. This makes the writer change between its three kinds of
  // run again and again.
  for (int32_t i = 0; i < 300; ++i) mixed.push_back(i % 7 == 0 ? 0 : i % 5 == 0 ? 1000 - i * 9 : (i * 37) % 200 - 100);
  // The control byte holds the length minus one in six bits, with 0x80 for zeros and 0x40 for
  // words. Joining is worth it when a new run would cost more: 5, 0, 7 takes four bytes as one run
  // and five when split, and 300, 5, 300 takes seven against eight. One hundred zeros become bf
  // for 64 and a3 for the other 36.
  struct Case {
    const char* what;
    std::vector<int32_t> values;
    std::string hex;
  } cases[] = {
      {"a single zero between bytes is written as a byte", {5, 0, 7}, "02050007"},
      {"two zeros make their own run", {5, 0, 0, 7}, "0005" "81" "0007"},
      {"a single byte value between words is written as a word", {300, 5, 300}, "42012c0005012c"},
      {"a zero between words is a zero run", {300, 0, 300}, "40012c" "80" "40012c"},
      {"64 bytes make one run and a following run is not joined", std::vector<int32_t>(65, 1),
       "3f" + Repeat("01", 64) + "0001"},
      {"zero runs of at most 64", std::vector<int32_t>(100, 0), "bfa3"},
      {"extremes of both widths", {127, -128, 128, -129, 32767, -32768}, "017f80" "430080ff7f7fff8000"},
      {"a mixture", mixed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> ours = PackDeltas(c.values);
    if (!c.hex.empty()) {
      EXPECT_EQ(ToHex(ours), c.hex);
    }
    // Decoded as the X half of a tuple whose Y half is all zeros.
    std::vector<uint8_t> tuple = ours;
    // The zeros must be as many as the values, since a tuple holds as many Y deltas as X deltas
    // and the decoder is told only the count of one half.
    const std::vector<uint8_t> zeros = PackDeltas(std::vector<int32_t>(c.values.size(), 0));
    tuple.insert(tuple.end(), zeros.begin(), zeros.end());
    const std::string theirs = VariationOracle("deltas-decode " + ToHex(tuple) + " " + std::to_string(c.values.size()));
    std::vector<int32_t> expected = c.values;
    // Resizing appends the zeros of the Y half, so the list matches the tuple built above, X first
    // and then Y.
    expected.resize(2 * c.values.size(), 0);
    EXPECT_EQ(Ints(theirs), expected);
    // fontTools' own packing of the whole tuple reads back here.
    const std::vector<uint8_t> fromFontTools = Hex(VariationOracle("deltas-encode " + Join(expected)));
    TPackedDeltas back;
    TBigEndianReader r(fromFontTools);
    // The count passed is that of one half; the reader fetches twice as many values and keeps them
    // in a single list, X before Y.
    back.LoadFromStream(r, static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(back.Values, expected);
  }
  // Control byte 0xC3 (bits 7 and 6) reads four zeros; runs may cross from X into Y.
  const std::vector<uint8_t> crossing{0xC3, 0x01, 0x05, 0x06};
  TBigEndianReader r(crossing);
  TPackedDeltas d;
  // Three deltas in each half make six values. The run of four zeros fills X and the first Y, then
  // control byte 01 reads 5 and 6. A reader that started a new run at the Y half would lose step
  // here.
  d.LoadFromStream(r, 3);
  EXPECT_EQ(d.Values, (std::vector<int32_t>{0, 0, 0, 0, 5, 6}));
  // 40000 is above 32767, the largest value a word run can hold, so the writer raises instead of
  // storing the wrapped value -25536.
  EXPECT_THROW(PackDeltas({40000}), FontException);
}

// Broken and hostile blocks raise before they allocate by their counts; the reader keeps nothing of
// a block that does not read.
TEST(PackedNumbers, BrokenDataRaisesAndHostileCountsStayCheap) {
  // Four outline points and the four phantom points that gvar adds make eight deltas, so the valid
  // point numbers are 0 to 7.
  TVarGlyphOutline square;
  square.Points = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  square.ContourEnds = {3};
  // One shared tuple makes index 0 valid. The cases that use it therefore fail for the reason they
  // name and not for a missing peak.
  TVarTuples shared;
  shared.Force(Tuple({1}));
  // A block is a u16 tuple count, a u16 offset to the data, then headers of a u16 data size and a
  // u16 tuple index, in which 0x2000 marks private point numbers. In the third case the data
  // starts at byte 8 and the first header fills bytes 4 to 7, so the second header would lie in
  // the data. In the sixth, 01 00 09 names point 9. In the last, 4f asks for 16 words with one
  // byte left.
  struct Case {
    const char* what;
    std::string hex;
  } cases[] = {
      {"4095 headers in eight bytes", "0fff0008" "00000000"},
      {"data offset beyond the block", "00010040" "00042000"},
      {"a header running into its data", "00020008" "0004000000042000"},
      {"a shared tuple index beyond the shared tuples", "0001000800040005" "0000"},
      {"no point numbers at all", "000100080004" "0000" "0000"},
      {"a point number beyond the glyph", "00010008" "00042000" "01" "0009" "0000"},
      {"a private point count of 32767 in four bytes", "00010008" "00042000" "ffff" "0000"},
      {"deltas for 258 points in one byte", "00010008" "00042000" "00" "00"},
      {"a packed delta run past the end", "00010008" "00042000" "00" "4f01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTupleVariationHeaders headers(&square);
    const std::vector<uint8_t> block = Hex(c.hex);
    bool raised = false;
    // Which of the three errors is raised depends on whether the format check, a list index or the
    // stream notices first, so any of them will do. Another kind of exception is not caught here
    // and fails the test.
    try {
      headers.LoadFromStream(block, 1, shared);
    } catch (const FontException&) {
      raised = true;
    } catch (const EListError&) {
      raised = true;
    } catch (const EReadError&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
  }
  // A glyph of 258 + 4 deltas whose count is in the data reads.
  TVarGlyphOutline big;
  // 258 points and four phantom points need 262 deltas in each half, 524 in all. Eight bf runs
  // give 512 zeros and 8b gives the last 12, so the nine control bytes are enough. The fifth run
  // crosses from X into Y, with six zeros in the first and 58 in the second.
  for (int32_t i = 0; i < 258; ++i) big.Points.push_back({double(i), 0});
  big.ContourEnds = {257};
  TTupleVariationHeaders ok(&big);
  ok.LoadFromStream(Hex("00010008" "00042000" "00" "bf" "bf" "bf" "bf" "bf" "bf" "bf" "bf" "8b"), 1, shared);
  ASSERT_EQ(ok.Count(), 1);
  // Count is in points, one X and Y pair each, and so is 262 rather than 524.
  EXPECT_EQ(ok[0].fDeltas.Count(), 262);
}

// ---- region scalars

TEST(RegionScalars, PlainScalarsFollowTheOpenTypeRules) {
  // On each axis the factor is (loc - start) / (peak - start) before the peak and (end - loc) /
  // (end - peak) after it, and the factors are multiplied. At 0.9 the falling ramp gives 0.1 / 0.5
  // = 0.2; with two axes 0.5 times 0.25 gives 0.125. An axis that is ignored has the factor 1, so
  // it does not switch the region off.
  struct Case {
    const char* what;
    TVarTuple loc, start, peak, end;
    double scalar;
  } cases[] = {
      {"at the peak", Tuple({0.5}), Tuple({0}), Tuple({0.5}), Tuple({1}), 1},
      {"outside the region", Tuple({-0.1}), Tuple({0}), Tuple({0.5}), Tuple({1}), 0},
      {"past the end", Tuple({1}), Tuple({0}), Tuple({0.5}), Tuple({0.8}), 0},
      {"on the rising ramp", Tuple({0.25}), Tuple({0}), Tuple({0.5}), Tuple({1}), 0.5},
      {"on the falling ramp", Tuple({0.9}), Tuple({0}), Tuple({0.5}), Tuple({1}), 0.2},
      {"a peak of 0 ignores the axis", Tuple({0.7, 0.5}), Tuple({0, 0}), Tuple({0, 1}), Tuple({0, 1}), 0.5},
      {"a region across the default is ignored there", Tuple({0.7}), Tuple({-0.5}), Tuple({0.5}), Tuple({0.8}), 1},
      {"start above peak is ignored", Tuple({0.7}), Tuple({0.6}), Tuple({0.5}), Tuple({0.8}), 1},
      {"two axes multiply", Tuple({0.5, -0.25}), Tuple({0, -1}), Tuple({1, -1}), Tuple({1, 0}), 0.125},
      {"the peak within 1e-4 counts as the peak", Tuple({0.49995}), Tuple({0}), Tuple({0.5}), Tuple({1}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tolerance is much finer than the 1e-4 of the peak test, so the last case passes only
    // when the location snaps to the peak: the ramp itself would give 0.9999.
    EXPECT_NEAR(RegionScalar(c.loc, c.start, c.peak, c.end), c.scalar, 1e-12);
    const TVariationRegion region(c.start, c.peak, c.end, nullptr);
    // Without axes extrapolation falls back to the plain scalar.
    EXPECT_NEAR(region.CalcAxisScalar(c.loc, true), c.scalar, 1e-12);
  }
  // The location has two axes and the region one. Raising here keeps a location from another
  // design space from being matched axis by axis with a region it does not belong to.
  EXPECT_THROW(RegionScalar(Tuple({0, 0}), Tuple({0}), Tuple({1}), Tuple({1})), EListError);
}

TEST(RegionScalars, ExtrapolationContinuesTheRampsAtTheAxisEnds) {
  // wght has its default between its ends, so it can be extrapolated on both sides, while slnt
  // covers just -1 to 0 in normalised values. The third axis is added as unused and has no place
  // in the tuples, which hold two values.
  TVariationAxes axes;
  TVariationAxis& w = axes.AddAxis("wght");
  w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
  TVariationAxis& s = axes.AddAxis("slnt");
  s.minValue = -10, s.defaultValue = 0, s.maxValue = 0;  // the default is the axis's end
  TVariationAxis& u = axes.AddAxis("XTRA", false);
  u.minValue = 0, u.defaultValue = 0, u.maxValue = 1;
  axes.RebuildIds();
  // Past an axis end the nearest ramp is continued as a straight line, and the factor may exceed 1
  // or turn negative. At 1.5 the region 0, 0.5, 1 gives (1 - 1.5) / (1 - 0.5) = -1, and at 1.25
  // the region 0.5, 0.75, 1 gives (1 - 1.25) / 0.25 = -1. In the slnt case the line alone would
  // give -0.5 at 0.5; with one added the result is 0.5.
  struct Case {
    const char* what;
    TVarTuple loc, start, peak, end;
    double scalar;
  } cases[] = {
      {"below the minimum", Tuple({-1.2, 0}), Tuple({-1, 0}), Tuple({-1, 0}), Tuple({0, 0}), 1.2},
      {"above the maximum", Tuple({1.5, 0}), Tuple({0, 0}), Tuple({1, 0}), Tuple({1, 0}), 1.5},
      {"a region short of the end gives 0 past it", Tuple({1.5, 0}), Tuple({0, 0}), Tuple({0.25, 0}), Tuple({0.5, 0}), 0},
      {"a region reaching the end continues its falling ramp", Tuple({1.5, 0}), Tuple({0, 0}), Tuple({0.5, 0}),
       Tuple({1, 0}), -1},
      {"the ramp between an intermediate peak and the end", Tuple({1.25, 0}), Tuple({0.5, 0}), Tuple({0.75, 0}),
       Tuple({1, 0}), -1},
      {"inside the region as usual", Tuple({0.5, 0}), Tuple({0, 0}), Tuple({1, 0}), Tuple({1, 0}), 0.5},
      {"past an end that is the default, shifted by one", Tuple({0, 0.5}), Tuple({0, -1}), Tuple({0, -1}), Tuple({0, 0}),
       0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TVariationRegion region(c.start, c.peak, c.end, &axes);
    EXPECT_NEAR(region.CalcAxisScalar(c.loc, true), c.scalar, 1e-12);
  }
  // The unused axis is skipped however far outside the location lies; the two used axes are at
  // location indexes 0 and 1.
  const TVariationRegion r(Tuple({0, 0}), Tuple({1, 0}), Tuple({1, 0}), &axes);
  EXPECT_NEAR(r.CalcAxisScalar(Tuple({0.5, 0}), true), 0.5, 1e-12);
}

TEST(RegionScalars, SharedTuplesAreFoundWithinTheTupleTolerance) {
  TVarTuples shared;
  EXPECT_EQ(shared.Force(Tuple({0.5, -1})), 0);
  // 3e-5 is less than half of the F2Dot14 step of 1/16384, so this value would be stored as the
  // same number. Force returns the index already given out instead of adding a second tuple.
  EXPECT_EQ(shared.Force(Tuple({0.5 + 3e-5, -1})), 0);
  EXPECT_EQ(shared.Count(), 1);
  EXPECT_EQ(shared.Force(Tuple({0.5 + 1e-4, -1})), 1);
  std::vector<uint8_t> bytes;
  TBigEndianWriter w(bytes);
  shared.SaveToStream(w);
  // Each value is a big-endian F2Dot14: 2000 is 0.5 and c000 is -1. 0.5001 times 16384 is about
  // 8193.6 and is rounded to 8194, hex 2002, which is why the value read back below is 8194 /
  // 16384 and not 0.5001.
  EXPECT_EQ(ToHex(bytes), "2000c0002002c000");
  TVarTuples back;
  TBigEndianReader r(bytes);
  back.LoadFromStream(r, 2, 2);
  EXPECT_EQ(back[1][0], 8194.0 / 16384);
  TBigEndianReader shortReader(bytes);
  // Six values of two bytes need 12 bytes and there are eight. A fresh reader is used because the
  // first one has already consumed the bytes.
  EXPECT_THROW(back.LoadFromStream(shortReader, 3, 2), FontException);
}

// ---- the glyph-variation writer

TVarGlyphOutline Square() {
  TVarGlyphOutline o;
  o.Points = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  o.ContourEnds = {3};
  o.AdvanceWidth = 120;
  return o;
}

// The deltas are listed in the order of the outline's points, followed by the four phantom points.
// For Square that makes eight, and the sixth one moves the advance width. Without axes the region
// is judged by its start, peak and end alone.
std::unique_ptr<TTupleVariationHeader> Header(TVarTuple aStart, TVarTuple aPeak, TVarTuple aEnd,
                                              std::vector<TCoordinatePoint> aDeltas) {
  auto h = std::make_unique<TTupleVariationHeader>(aStart, aPeak, aEnd, nullptr);
  for (const TCoordinatePoint& d : aDeltas) h->fDeltas.AddDelta(d.X, d.Y);
  return h;
}

TEST(GlyphVariationWriter, WritesWhatReadsBackAndNothingForZeroDeltas) {
  const TVarGlyphOutline square = Square();
  TTupleVariationHeaders headers(&square);
  // A peak of 1 implies the region 0 to 1, which is what is given here, so start and end need not
  // be stored. The second header's peak of 0.5 implies an end of 0.5, so its end of 1 has to be.
  headers.Add(Header(Tuple({0}), Tuple({1}), Tuple({1}), {{10, 0}, {10, 5}, {20, 5}, {20, 0}, {0, 0}, {30, 0}, {0, 0}, {0, 0}}));
  // An intermediate region, and one equal to its implicit region within 1e-4.
  headers.Add(Header(Tuple({0}), Tuple({0.5}), Tuple({1}), {{3, -2}, {3, -2}, {3, -2}, {3, -2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  // The start is 4e-5 beyond the implicit -1. The writer treats it as implicit, so the value read
  // back is exactly -1.
  headers.Add(Header(Tuple({-1.00004}), Tuple({-1}), Tuple({0}), {{-1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  headers.Add(Header(Tuple({0}), Tuple({0.25}), Tuple({1}), std::vector<TCoordinatePoint>(8)));  // all zero: dropped
  std::vector<uint8_t> out;
  TVarTuples shared;
  // Saving changes the list itself: the header without movement is removed, which takes the count
  // from four to three. It also appends the peaks 1, 0.5 and -1 to the shared tuples, but not
  // 0.25, since that header is gone by then.
  headers.SaveToStream(out, shared, 7);
  EXPECT_EQ(headers.Count(), 3);
  EXPECT_EQ(shared.Count(), 3);
  // The intermediate tuple carries start and end; the near-implicit one does not.
  TTupleVariationHeaders back(&square);
  // The headers refer to their peaks by index, so the block can be read only together with the
  // shared tuples that the save filled.
  back.LoadFromStream(out, 1, shared);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back[1].StartTuple()[0], 0);
  // If start and end had been left out, the reader would derive an end of 0.5 from the peak, and
  // the region would lose its falling half.
  EXPECT_EQ(back[1].EndTuple()[0], 1);
  EXPECT_EQ(back[2].StartTuple()[0], -1);
  // The second header's data names just point 0, so the reader has to infer the other three
  // outline deltas from it. The comparison shows that leaving points out loses nothing.
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(back[i].fDeltas.Same(headers[i].fDeltas)) << i;
  // The contour moved as one lists only its first point.
  EXPECT_EQ(headers[1].fPrivatePointNumbers.Numbers, (std::vector<int32_t>{0}));

  TTupleVariationHeaders zeros(&square);
  zeros.Add(Header(Tuple({0}), Tuple({1}), Tuple({1}), std::vector<TCoordinatePoint>(8)));
  std::vector<uint8_t> none;
  // A glyph that does not vary yields no bytes at all, not even a tuple count of 0.
  zeros.SaveToStream(none, shared, 8);
  EXPECT_TRUE(none.empty());
}

// What the format cannot hold raises, and the caller's output and shared tuples stay as they were.
TEST(GlyphVariationWriter, ErrorsLeaveNoPartialOutput) {
  const TVarGlyphOutline square = Square();
  // The output starts with content of its own, so the checks catch both bytes left behind by a
  // failed write and a failure path that clears the vector.
  const std::vector<uint8_t> before{1, 2, 3};
  {
    TTupleVariationHeaders headers(&square);
    // 40000 does not fit in a signed 16-bit delta, and the error arises while the deltas are
    // packed.
    headers.Add(Header(Tuple({0}), Tuple({1}), Tuple({1}), {{40000, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    std::vector<uint8_t> out = before;
    TVarTuples shared;
    EXPECT_THROW(headers.SaveToStream(out, shared, 1), FontException);
    EXPECT_EQ(out, before);
    // The peak must not stay behind in the shared tuples, because they are shared by the glyphs of
    // a font and the entry would be referred to by none of them.
    EXPECT_EQ(shared.Count(), 0);
  }
  {
    // Deltas for another glyph's points would not read back.
    TTupleVariationHeaders headers(&square);
    // Three deltas are given where the square needs eight, four for its points and four for the
    // phantom points.
    headers.Add(Header(Tuple({0}), Tuple({1}), Tuple({1}), {{1, 0}, {1, 0}, {0, 0}}));
    std::vector<uint8_t> out = before;
    TVarTuples shared;
    EXPECT_THROW(headers.SaveToStream(out, shared, 1), FontException);
    EXPECT_EQ(out, before);
  }
  {
    TVarTuples shared;
    // The tuples are 1/4096 apart, four F2Dot14 steps, so Force finds no two alike and adds each
    // of them. 0.5 is among them, at index 2047.
    for (int32_t i = 0; i < 4095; ++i) shared.Force(Tuple({(i + 1) / 4096.0}));
    TTupleVariationHeaders headers(&square);
    // This peak is already shared and takes no new place. The peak of -1 in the next header would
    // be tuple 4096, so the save fails only after one header has been dealt with, which is the
    // case where a partial result could remain.
    headers.Add(Header(Tuple({0}), Tuple({0.5}), Tuple({1}), {{1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    headers.Add(Header(Tuple({-1}), Tuple({-1}), Tuple({0}), {{1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    std::vector<uint8_t> out = before;
    try {
      headers.SaveToStream(out, shared, 2);
      ADD_FAILURE() << "no error";
    } catch (const FontException& e) {
      // The text is compared because the writer raises FontException for other limits too, and one
      // of those would otherwise pass for this one.
      EXPECT_STREQ(e.what(), "Too many shared tuples.");
    }
    EXPECT_EQ(out, before);
    EXPECT_EQ(shared.Count(), 4095);
  }
  {
    // Deltas that need more than 65,535 bytes of data in one tuple.
    TVarGlyphOutline big;
    for (int32_t i = 0; i < 30000; ++i) big.Points.push_back({double(i), double(i % 3)});
    big.ContourEnds = {29999};
    std::vector<TCoordinatePoint> deltas;
    // The varying amounts keep the deltas from following from their neighbours, so points cannot
    // be left out to save space. Each value needs a word, and 60008 words take about 120 KB, well
    // over what the u16 size in a tuple header can state.
    for (int32_t i = 0; i < 30004; ++i) deltas.push_back({1000.0 + i % 7, 2000.0 - i % 5});
    TTupleVariationHeaders headers(&big);
    headers.Add(Header(Tuple({0}), Tuple({1}), Tuple({1}), deltas));
    std::vector<uint8_t> out = before;
    TVarTuples shared;
    EXPECT_THROW(headers.SaveToStream(out, shared, 3), FontException);
    EXPECT_EQ(out, before);
  }
}

// ---- the item variation store

struct TStoreFixture {
  TItemVariationStore store;
  std::vector<uint8_t> bytes;
};

TStoreFixture InterStore(const std::string& aTable) {
  const std::vector<uint8_t> file = testing::ReadFileBytes(kInterVariable);
  const testing::SfntFace face = testing::ReadSfntFace(file);
  const std::vector<uint8_t> table = face.Table(file, aTable);
  // HVAR holds the 32-bit offset of its store at byte 4 and GDEF at byte 14. Any name other than
  // HVAR is treated as GDEF, so another table needs its own branch.
  const uint32_t offset = aTable == "HVAR" ? testing::BE32(table, 4) : testing::BE32(table, 14);
  TStoreFixture f;
  // Offsets inside a store count from its own first byte, so the bytes are cut to begin there.
  // What follows the store in the table stays attached and must not disturb the reader.
  f.bytes.assign(table.begin() + offset, table.end());
  f.store.LoadFromStream(f.bytes, 2);
  return f;
}

TEST(ItemVariationStore, DeltasEqualFontToolsAndARewrittenStoreDecodesTheSame) {
  const std::vector<std::vector<double>> locations = {{0.6, 0}, {-1, -1}, {0.25, -0.35}, {1, -0.7}, {-0.4, -0.05}};
  std::string args;
  // std::to_string keeps six decimals. The location is parsed back from the same text further
  // down, so both sides calculate with the same double.
  for (const auto& l : locations) args += " " + std::to_string(l[0]) + "," + std::to_string(l[1]);
  for (const char* table : {"HVAR", "GDEF"}) {
    SCOPED_TRACE(table);
    TStoreFixture f = InterStore(table);
    ASSERT_FALSE(f.store.IsEmpty());
    std::istringstream lines(VariationOracle("varstore " + vm::testing::ShellQuote(kInterVariable) + " " + table + args));
    int32_t rows = 0;
    for (const auto& l : locations) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream in(line);
      TVarTuple at;
      for (double v : l) at.Add(std::stod(std::to_string(v)));
      int32_t outer = 0, inner = 0;
      double theirs = 0;
      // Each line holds one location as triples of outer index, inner index and unrounded delta.
      while (in >> outer >> inner >> theirs) {
        const int32_t ours = f.store.GetDelta(at, outer, inner);
        // A fraction of one half may be rounded to either side after the last bits of the products
        // differ. At 2.5 both 2 and 3 are accepted; elsewhere the rounded values must be equal.
        const bool tie = std::fabs(std::fabs(theirs - std::trunc(theirs)) - 0.5) < 1e-9;
        if (tie) {
          EXPECT_LE(std::fabs(ours - theirs), 0.5 + 1e-9);
        } else {
          EXPECT_EQ(ours, RoundValue(theirs)) << outer << "/" << inner << " at " << l[0] << "," << l[1];
        }
        ++rows;
      }
    }
    // Without this an oracle that printed empty lines would let the loop pass without comparing
    // anything.
    EXPECT_GT(rows, 10);
    // Written and read back: the same regions and rows.
    std::vector<uint8_t> written;
    f.store.SaveToStream(written, 2);
    TItemVariationStore back;
    back.LoadFromStream(written, 2);
    ASSERT_EQ(back.ItemVariationDataSubtables.size(), f.store.ItemVariationDataSubtables.size());
    ASSERT_EQ(back.VariationRegionList.size(), f.store.VariationRegionList.size());
    for (size_t r = 0; r < back.VariationRegionList.size(); ++r)
      EXPECT_TRUE(back.VariationRegionList[r].EqualsEx(f.store.VariationRegionList[r]));
    for (size_t s = 0; s < back.ItemVariationDataSubtables.size(); ++s)
      EXPECT_TRUE(back.ItemVariationDataSubtables[s]->Same(*f.store.ItemVariationDataSubtables[s])) << s;
    // fontTools reads the written store to the same rows.
    std::istringstream decoded(VariationOracle("varstore-decode " + ToHex(written)));
    size_t regions = 0;
    decoded >> regions;
    EXPECT_EQ(regions, f.store.VariationRegionList.size());
    std::string rowLine;
    // The extraction above stops before the line break, so the rest of the count's line is
    // consumed here. Otherwise the first row would be read as an empty line and fail the size
    // check.
    std::getline(decoded, rowLine);
    int32_t seen = 0;
    while (std::getline(decoded, rowLine)) {
      const std::vector<int32_t> v = Ints(rowLine);
      ASSERT_GE(v.size(), 2u);
      const TItemVariationDataSubtable& sub = *f.store.ItemVariationDataSubtables.at(static_cast<size_t>(v[0]));
      // The first two numbers are the outer and inner index and the rest are the row's deltas. The
      // columns have to keep their order, since each belongs to the region at the same place in
      // RegionIndexes.
      EXPECT_EQ(std::vector<int32_t>(v.begin() + 2, v.end()), sub.DeltaSets[v[1]].Values) << rowLine;
      ++seen;
    }
    // The loop above checks the rows that fontTools printed; comparing the totals also catches
    // rows that were never written.
    int32_t rowsStored = 0;
    for (const auto& sub : f.store.ItemVariationDataSubtables) rowsStored += sub->DeltaSets.Count();
    EXPECT_EQ(seen, rowsStored);
  }
}

TEST(ItemVariationStore, ThirtyTwoBitDeltasReadAndWriteRight) {
  std::istringstream lines(VariationOracle("store32"));
  std::string hex;
  std::getline(lines, hex);
  const std::vector<uint8_t> bytes = Hex(hex);
  TItemVariationStore store;
  store.LoadFromStream(bytes, 1);
  ASSERT_EQ(store.ItemVariationDataSubtables.size(), 1u);
  const TItemVariationDataSubtable& sub = *store.ItemVariationDataSubtables[0];
  std::string line;
  for (int32_t row = 0; std::getline(lines, line); ++row) {
    // The first four characters of the line are a prefix before the values and are cut off.
    std::vector<int32_t> expected = Ints(line.substr(4));
    EXPECT_EQ(sub.DeltaSets[row].Values, expected) << row;
  }
  // Both deltas checked here lie outside the signed 16-bit range. If a column were cut to 16 bits,
  // 70000 would come out as 4464.
  EXPECT_EQ(store.GetDelta(Tuple({1}), 0, 0), 70000);
  EXPECT_EQ(store.GetDelta(Tuple({-0.5}), 0, 1), -50000);
  // Written back with 32-bit columns, read the same.
  std::vector<uint8_t> written;
  store.SaveToStream(written, 1);
  TItemVariationStore back;
  back.LoadFromStream(written, 1);
  EXPECT_TRUE(back.ItemVariationDataSubtables.at(0)->Same(sub));
}

TEST(ItemVariationStore, IndexesOutOfRangeAndForeignDesignSpacesGiveZero) {
  TItemVariationStore store;
  store.VariationRegionList.emplace_back(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
  auto sub = std::make_unique<TItemVariationDataSubtable>();
  sub->RegionIndexes = {0, 5};  // region 5 does not exist: skipped
  sub->AddDeltaSet().Values = {3, 100};
  sub->AddDeltaSet().Values = {-3, 100};
  store.ItemVariationDataSubtables.push_back(std::move(sub));
  // At 0.5 the only existing region has the factor 0.5, so 3 gives 1.5 and -3 gives -1.5, and the
  // 100 for region 5 adds nothing. To even means 2 and -2, where rounding halves upwards would
  // give -1 for the second. The pair 0xFFFF, 0xFFFF is OpenType's marker for no variation.
  struct Case {
    const char* what;
    int32_t outer, inner;
    double at;
    int32_t delta;
  } cases[] = {
      {"no variation", 0xFFFF, 0xFFFF, 1, 0},
      {"half of 3 rounds to even", 0, 0, 0.5, 2},
      {"half of -3 rounds to even", 0, 1, 0.5, -2},
      {"an outer index out of range", 1, 0, 1, 0},
      {"an inner index out of range", 0, 2, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(store.GetDelta(Tuple({c.at}), c.outer, c.inner), c.delta) << c.what;
  TDeltaSet blend;
  blend.Values = {10, 10};
  // The deltas come from the caller and the subtable supplies just the regions: 10 times 0.5, with
  // the second value skipped for its missing region.
  EXPECT_EQ(store.GetCFF2Delta(Tuple({0.5}), 0, blend), 5);
  // Unlike GetDelta, which answers 0, this raises for an outer index that does not exist.
  EXPECT_THROW(store.GetCFF2Delta(Tuple({0.5}), 3, blend), EListError);

  std::vector<uint8_t> bytes;
  store.SaveToStream(bytes, 1);
  TItemVariationStore twoAxes;
  twoAxes.LoadFromStream(bytes, 2);  // written for one axis: nothing is read
  EXPECT_TRUE(twoAxes.IsEmpty());
  EXPECT_EQ(twoAxes.GetDelta(Tuple({1, 0}), 0, 0), 0);
  // Truncated stores raise and stay empty; a hostile row count is refused before allocating.
  for (size_t cut : {size_t{4}, size_t{10}, bytes.size() - 1}) {
    TItemVariationStore s;
    // The cuts fall inside the offset of the region list, inside the first subtable offset, and
    // one byte before the end, where just the last row is incomplete.
    EXPECT_THROW(s.LoadFromStream(std::span<const uint8_t>(bytes.data(), cut), 1), FontException) << cut;
    EXPECT_TRUE(s.IsEmpty());
  }
  std::vector<uint8_t> hostile = bytes;
  // The store's header has its first subtable offset at byte 8, and a subtable begins with its u16
  // row count, so the next line claims 65535 rows where two are stored.
  const size_t subAt = testing::BE32(hostile, 8);
  hostile[subAt] = 0xFF, hostile[subAt + 1] = 0xFF;
  TItemVariationStore s;
  EXPECT_THROW(s.LoadFromStream(hostile, 1), FontException);
}

TEST(ItemVariationStore, WriterSharesIdenticalSubtablesWidensColumnsAndRefusesOversizedStores) {
  TItemVariationStore store;
  store.VariationRegionList.emplace_back(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
  for (int i = 0; i < 2; ++i) {
    auto sub = std::make_unique<TItemVariationDataSubtable>();
    sub->RegionIndexes = {0, 0, 0, 0, 0};
    // 200 is the one value that does not fit in a signed byte. Wide columns must come first in a
    // row, and the columns are not reordered, so the 1 and 2 before it are widened as well.
    sub->AddDeltaSet().Values = {1, 2, 200, 3, 4};
    store.ItemVariationDataSubtables.push_back(std::move(sub));
  }
  std::vector<uint8_t> bytes;
  store.SaveToStream(bytes, 1);
  const uint32_t first = testing::BE32(bytes, 8), second = testing::BE32(bytes, 12);
  EXPECT_EQ(first, second);
  EXPECT_EQ(testing::BE16(bytes, first + 2), 3u);  // shortDeltaCount: the first three columns
  // Six bytes of header, five region indexes of two bytes, then a row of three words and two
  // bytes. The store ends right after this one copy, so the second subtable took no space beyond
  // its offset.
  EXPECT_EQ(bytes.size(), first + 6 + 10 + 3 * 2 + 2);

  auto huge = std::make_unique<TItemVariationDataSubtable>();
  huge->RegionIndexes = {0};
  // A subtable's row count is a u16, so 65535 rows is the limit and this is one too many. The
  // values fit in a byte, so nothing else about the subtable is out of range.
  for (int32_t i = 0; i < 65536; ++i) huge->AddDeltaSet().Values = {i % 100};
  store.ItemVariationDataSubtables.push_back(std::move(huge));
  std::vector<uint8_t> out{9};
  EXPECT_THROW(store.SaveToStream(out, 1), FontException);
  EXPECT_EQ(out, std::vector<uint8_t>{9});
}

TEST(ItemVariationStore, MergedRowsAreSharedAndZeroRowsStoreNothing) {
  TItemVariationStore store;
  const TVariationRegion up(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
  const TVariationRegion down(Tuple({-1}), Tuple({-1}), Tuple({0}), nullptr);
  TVarValueRecord a, b, c, zero;
  // Each pair gives a region and the delta at its peak. The returned record names the row, and the
  // regions are added to the store when they are not there yet.
  ASSERT_TRUE(store.StoreVariation({{&up, 5}, {&down, -3}}, a));
  ASSERT_TRUE(store.StoreVariation({{&up, 5}, {&down, -3}}, b));
  EXPECT_EQ(a.deltaSetOuterIndex, b.deltaSetOuterIndex);
  EXPECT_EQ(a.deltaSetInnerIndex, b.deltaSetInnerIndex);
  EXPECT_EQ(store.VariationRegionList.size(), 2u);
  // A short-delta count of 1 merges into the subtable of count 0 (halved counts are alike).
  ASSERT_TRUE(store.StoreVariation({{&up, 300}, {&down, 1}}, c));
  EXPECT_EQ(c.deltaSetOuterIndex, a.deltaSetOuterIndex);
  EXPECT_EQ(c.deltaSetInnerIndex, 1);
  // With nothing but zeros there is no row to refer to, so the call reports false. MergeVariation
  // below shows the same case through the no-variation indexes.
  EXPECT_FALSE(store.StoreVariation({{&up, 0}}, zero));
  TItemVariationDataSubtable allZero;
  allZero.RegionIndexes = {0};
  allZero.AddDeltaSet().Values = {0};
  store.MergeVariation(allZero, zero);
  EXPECT_EQ(zero.deltaSetOuterIndex, 0xFFFF);
  EXPECT_EQ(zero.deltaSetInnerIndex, 0xFFFF);
  // At 1 the second region contributes nothing and at -1 the first does not, so each check reads
  // one column. 300 must survive although the subtable was begun with deltas that fit in a byte.
  EXPECT_EQ(store.GetDelta(Tuple({1}), c.deltaSetOuterIndex, c.deltaSetInnerIndex), 300);
  EXPECT_EQ(store.GetDelta(Tuple({-1}), c.deltaSetOuterIndex, c.deltaSetInnerIndex), 1);
}

// An MVAR table built by fontTools: each record's delta, at a master's location, lands on the
// metric fontTools gives the tag.
TEST(ItemVariationStore, MetricsVariationsLandOnTheMetricsOfTheirTags) {
  const std::map<std::string, int32_t TVariationMetrics::*> fields = {
      {"OS/2.sTypoAscender", &TVariationMetrics::TypoAscender}, {"OS/2.sTypoDescender", &TVariationMetrics::TypoDescender},
      {"OS/2.sTypoLineGap", &TVariationMetrics::TypoLineGap}, {"OS/2.usWinAscent", &TVariationMetrics::WinAscent},
      {"OS/2.usWinDescent", &TVariationMetrics::WinDescent}, {"vhea.ascent", &TVariationMetrics::VertTypoAscender},
      {"vhea.descent", &TVariationMetrics::VertTypoDescender}, {"vhea.lineGap", &TVariationMetrics::VertTypoLineGap},
      {"hhea.caretSlopeRise", &TVariationMetrics::CaretSlopeRise}, {"hhea.caretSlopeRun", &TVariationMetrics::CaretSlopeRun},
      {"hhea.caretOffset", &TVariationMetrics::CaretOffset}, {"vhea.caretSlopeRise", &TVariationMetrics::VertCaretSlopeRise},
      {"vhea.caretSlopeRun", &TVariationMetrics::VertCaretSlopeRun}, {"vhea.caretOffset", &TVariationMetrics::VertCaretOffset},
      {"OS/2.sxHeight", &TVariationMetrics::xHeight}, {"OS/2.sCapHeight", &TVariationMetrics::CapHeight},
      {"OS/2.ySubscriptXSize", &TVariationMetrics::SubscriptXSize}, {"OS/2.ySubscriptYSize", &TVariationMetrics::SubscriptYSize},
      {"OS/2.ySubscriptXOffset", &TVariationMetrics::SubscriptXOffset}, {"OS/2.ySubscriptYOffset", &TVariationMetrics::SubscriptYOffset},
      {"OS/2.ySuperscriptXSize", &TVariationMetrics::SuperscriptXSize}, {"OS/2.ySuperscriptYSize", &TVariationMetrics::SuperscriptYSize},
      {"OS/2.ySuperscriptXOffset", &TVariationMetrics::SuperscriptXOffset},
      {"OS/2.ySuperscriptYOffset", &TVariationMetrics::SuperscriptYOffset},
      {"OS/2.yStrikeoutSize", &TVariationMetrics::StrikeoutSize}, {"OS/2.yStrikeoutPosition", &TVariationMetrics::StrikeoutPosition},
      {"post.underlineThickness", &TVariationMetrics::UnderlineThickness},
      {"post.underlinePosition", &TVariationMetrics::UnderlinePosition}};
  const std::vector<double> locations = {0.3, 0.8, -0.4};
  std::string args;
  for (double l : locations) args += " " + std::to_string(l);
  std::istringstream lines(VariationOracle("mvar" + args));
  std::string hex;
  std::getline(lines, hex);
  const std::vector<uint8_t> mvar = Hex(hex);
  // MVAR: u32 version, u16 reserved, valueRecordSize, valueRecordCount, Offset16 store; records
  // of a tag, u16 outer and u16 inner index.
  const uint32_t recordSize = testing::BE16(mvar, 6), count = testing::BE16(mvar, 8), storeAt = testing::BE16(mvar, 10);
  TItemVariationStore store;
  store.LoadFromStream(std::span<const uint8_t>(mvar).subspan(storeAt), 1);
  std::vector<TMVValueRecord> records;
  for (uint32_t i = 0; i < count; ++i) {
    // The step is the record size that the table states, not a fixed 8, as the format lets records
    // grow. The fixed header takes the first 12 bytes.
    const size_t at = 12 + i * recordSize;
    TMVValueRecord& r = records.emplace_back();
    r.valueTag = std::string(mvar.begin() + at, mvar.begin() + at + 4);
    r.deltaSetOuterIndex = static_cast<uint16_t>(testing::BE16(mvar, at + 4));
    r.deltaSetInnerIndex = static_cast<uint16_t>(testing::BE16(mvar, at + 6));
  }
  // With one record for each field, the count checked at the end proves that no metric was passed
  // over.
  ASSERT_EQ(records.size(), fields.size());
  for (double l : locations) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    TVariationAxes axes;
    TVariationAxis& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    // Axes and masters are made anew for each location, because Apply changes the master's metrics
    // and the deltas of one location would otherwise add to the next.
    TFontMasters masters(axes);
    masters.AddDefault();
    TFontMaster& master = masters.AddMaster(Tuple({std::stod(std::to_string(l))}));
    // The metrics are copied before the deltas are applied. The comparison is made on the
    // difference, because a metric need not start at 0: the caret slope rise is 1 in a new record.
    TVariationMetricsInterpolated before(master.Tuple());
    before.Assign(master.Metrics());
    for (const TMVValueRecord& r : records) store.Apply(master, r);
    std::istringstream in(line);
    std::string tag, field;
    int32_t checked = 0;
    for (double delta; in >> tag >> field >> delta;) {
      SCOPED_TRACE(tag + " " + field);
      ASSERT_TRUE(fields.count(field));
      const auto member = fields.at(field);
      // Apply changes integer metrics, so fontTools' unrounded delta is rounded before it is
      // compared.
      EXPECT_EQ(master.Metrics().*member - before.*member, RoundValue(delta)) << "at " << l;
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int32_t>(fields.size()));
  }
}

}  // namespace
}  // namespace vm::fe
