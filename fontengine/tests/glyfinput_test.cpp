// Hand-made 'glyf' entries: damaged data gives its glyph the warning or error and leaves the other
// glyphs readable, and counts the entry has no room for make nothing; composite cycles,
// self-references, deep chains and lattices end; the writer's flag runs, offset sizes, scale
// forms, box and empty paths; the member transforms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/peakmemory.h"

using namespace vm::fe;

namespace {

struct Bytes {
  std::vector<uint8_t> data;
  Bytes& U8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  Bytes& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  Bytes& Box(int16_t a, int16_t b, int16_t c, int16_t d) { return I16(a).I16(b).I16(c).I16(d); }
};

// A square of four on-curve points: 0,0 100,0 100,100 0,100.
Bytes Square() {
  Bytes b;
  b.I16(1).Box(0, 0, 100, 100).U16(3).U16(0);
  b.U8(0x01 | 0x10 | 0x20);         // (0, 0): same x, same y
  b.U8(0x01 | 0x02 | 0x10 | 0x20);  // (+100, same)
  b.U8(0x01 | 0x04 | 0x10 | 0x20);  // (same, +100)
  b.U8(0x01 | 0x02 | 0x20);         // (-100, same)
  b.U8(100).U8(100);                // x data
  b.U8(100);                        // y data
  return b;
}

Bytes Composite(std::vector<uint16_t> aGlyphs) {
  Bytes b;
  b.I16(-1).Box(0, 0, 0, 0);
  for (size_t i = 0; i < aGlyphs.size(); ++i)
    b.U16(static_cast<uint16_t>(0x0002 | (i + 1 < aGlyphs.size() ? 0x0020 : 0))).U16(aGlyphs[i]).U8(0).U8(0);
  return b;
}

// A container of the entries, long 'loca' offsets.
struct Font {
  TFontContainer font;
  TGlyfLoadReport report;
  std::vector<int64_t> starts;
  explicit Font(const std::vector<Bytes>& aEntries, int64_t aExtraLocaEnd = 0) {
    Bytes glyf, loca;
    for (const Bytes& e : aEntries) {
      starts.push_back(static_cast<int64_t>(glyf.data.size()));
      loca.U16(static_cast<uint16_t>(glyf.data.size() >> 16)).U16(static_cast<uint16_t>(glyf.data.size()));
      glyf.data.insert(glyf.data.end(), e.data.begin(), e.data.end());
    }
    const auto end = static_cast<uint32_t>(glyf.data.size() + aExtraLocaEnd);
    loca.U16(static_cast<uint16_t>(end >> 16)).U16(static_cast<uint16_t>(end));
    report = font.LoadTrueTypeOutlines(loca.data, glyf.data, 1, static_cast<int32_t>(aEntries.size()));
  }
  std::vector<std::string> Warnings(int32_t aGlyph) const {
    std::vector<std::string> out;
    for (const auto& i : report.Items)
      if (i.GlyphIndex == aGlyph) out.push_back(i.Message);
    return out;
  }
};

std::string Exceeds(int64_t aPosition, int64_t aEnd) {
  return "Invalid outline data, as it exceeds boundary " + std::to_string(aPosition) + ", " + std::to_string(aEnd);
}

TEST(GlyfInput, DamagedEntriesWarnForTheirGlyphAndTheOthersStayReadable) {
  Bytes zero, minusTwo, tooManyPoints, repeatPastEnd, truncated, missingMember, truncatedComposite;
  zero.I16(0).Box(1, 2, 3, 4);
  minusTwo.I16(-2).Box(1, 2, 3, 4);
  tooManyPoints.I16(1).Box(0, 0, 0, 0).U16(65535).U16(0).U8(0x31);
  // Three points, one flag repeated 5 more times: the repeats past the third point are cut.
  repeatPastEnd.I16(1).Box(0, 0, 0, 0).U16(2).U16(0).U8(0x01 | 0x08 | 0x10 | 0x20).U8(5);
  // Ten points whose x data ends after two bytes; instructions 0xAB kept.
  truncated.I16(1).Box(-5, -6, 7, 8).U16(9).U16(1).U8(0xAB).U8(0x01 | 0x08).U8(9).U8(0).U8(1);
  missingMember = Composite({0, 99});
  truncatedComposite.I16(-1).Box(0, 0, 0, 0).U16(0x0023).U16(0).U8(0);

  const Font f({Square(), zero, minusTwo, tooManyPoints, repeatPastEnd, truncated, missingMember, truncatedComposite});
  const struct {
    int32_t glyph;
    std::string warning;
    int32_t contours, components;
  } cases[] = {
      {1, "Unexpected number of contours 0 in glyph 1", 0, 0},
      {2, "Unexpected number of contours -2 in glyph 2", 0, 0},
      {3, "Simple Glyph with 0 number of points", 0, 0},
      // Positions in the table: where reading stopped, and the entry's end.
      {4, "Invalid repeat count in glyf data! Pos " + std::to_string(f.starts[4] + 16), 1, 0},
      {5, Exceeds(f.starts[5] + 21, f.starts[5] + 19), 0, 0},
      {6, "Composite glyph member refers to missing glyph 99", 0, 2},
      {7, Exceeds(f.starts[7] + 18, f.starts[7] + 15), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyph);
    EXPECT_EQ(f.Warnings(c.glyph), std::vector<std::string>{c.warning});
    const TOutlineBase& o = f.font.Glyph(c.glyph).MainOutline();
    EXPECT_EQ(o.NumberOfContours(), c.contours);
    EXPECT_EQ(o.NumberOfComponentsElements(), c.components);
  }
  EXPECT_TRUE(f.Warnings(0).empty());
  EXPECT_EQ(f.font.Glyph(0).MainOutline().NumberOfPoints(), 4);
  EXPECT_EQ(f.font.Glyph(4).MainOutline().NumberOfPoints(), 3);
  // A truncated entry keeps its header box and instructions.
  TOutlineBase& cut = f.font.Glyph(5).MainOutline();
  EXPECT_EQ(cut.Instructions(), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(cut.BoundingBox().Left, -5);
  EXPECT_EQ(cut.BoundingBox().Bottom, 8);
  // The member naming a missing glyph keeps its index and draws nothing; the other one draws.
  const auto& members = f.font.Glyph(6).MainOutline().Elements().OutlineComponents();
  EXPECT_EQ(members[1]->Glyph(), nullptr);
  EXPECT_EQ(members[1]->GlyphIndexOrg, 99);
  EXPECT_TRUE(f.font.Glyph(6).MainOutline().HasOutlines());
}

// Counts the entry has no room for make nothing: 2,000 entries of 17 bytes each claiming 32,767
// contours would otherwise make 65 million of them.
TEST(GlyfInput, CountsPastTheEntryWarnAndMakeNoContour) {
  Bytes bomb, noFlags;
  bomb.I16(32767).Box(0, 0, 100, 100).U16(2).U16(0).U8(0x31).U8(0x33).U8(0x35);
  noFlags.I16(3).Box(0, 0, 100, 100).U16(0).U16(1).U16(2).U16(0);  // three points, no flag byte
  std::vector<Bytes> entries{Square(), noFlags};
  entries.insert(entries.end(), 2000, bomb);
  const vm::fe::testing::TPeakMemoryScope memory;
  const Font f(entries);
  EXPECT_LT(memory.GrowthMiB(), 32u);
  EXPECT_EQ(f.Warnings(1), std::vector<std::string>{Exceeds(f.starts[1] + 19, f.starts[1] + 18)});
  for (const int32_t g : {2, 1000, 2001}) {
    SCOPED_TRACE(g);
    // Where the box, 32,767 end points and the instruction length would end, and the entry's end.
    EXPECT_EQ(f.Warnings(g), std::vector<std::string>{Exceeds(f.starts[static_cast<size_t>(g)] + 2 + 8 + 2 * 32767 + 2,
                                                              f.starts[static_cast<size_t>(g)] + 17)});
    EXPECT_EQ(f.font.Glyph(g).MainOutline().Elements().Count(), 0);
    EXPECT_EQ(f.font.Glyph(g).MainOutline().BoundingBox().Right, 100);  // the entry's box stays
  }
  EXPECT_EQ(f.font.Glyph(1).MainOutline().Elements().Count(), 0);
  EXPECT_EQ(f.font.Glyph(0).MainOutline().NumberOfPoints(), 4);
}

// What a table's entries make together is bounded by its bytes: 200 entries of 526 bytes that
// each make 65,535 points (a flag repeated 256 times in two bytes, coordinates unchanged) would
// make 13 million; the glyphs past the budget stay empty, with one warning.
TEST(GlyfInput, TheEntriesOfATableMakeNoMoreThanItsBudget) {
  Bytes manyPoints;
  manyPoints.I16(1).Box(0, 0, 0, 0).U16(65534).U16(0);
  for (int i = 0; i < 256; ++i) manyPoints.U8(0x01 | 0x08 | 0x10 | 0x20).U8(255);  // 256 points each
  std::vector<Bytes> entries{Square()};
  entries.insert(entries.end(), 200, manyPoints);
  const vm::fe::testing::TPeakMemoryScope memory;
  const Font f(entries);
  EXPECT_LT(memory.GrowthMiB(), 64u);
  EXPECT_EQ(f.font.Glyph(0).MainOutline().NumberOfPoints(), 4);
  EXPECT_EQ(f.font.Glyph(1).MainOutline().NumberOfPoints(), 65535);
  EXPECT_EQ(f.font.Glyph(200).MainOutline().NumberOfPoints(), 0);
  int32_t drawn = 0, warned = 0;
  for (int32_t g = 1; g <= 200; ++g) {
    drawn += f.font.Glyph(g).MainOutline().NumberOfPoints() > 0;
    for (const std::string& w : f.Warnings(g)) warned += w.rfind("The glyf table's entries make more than", 0) == 0;
  }
  // At least what a table may always make (2^20 points and elements), and only that much.
  EXPECT_GE(drawn, static_cast<int32_t>(TGlyfBudget::cMinGlyfWork / 65535));
  EXPECT_LE(drawn, static_cast<int32_t>(TGlyfBudget::cMinGlyfWork / 65535) + 1);
  EXPECT_EQ(warned, 1);
}

TEST(GlyfInput, EveryCoordinateFormOfXAndYDecodes) {
  // Points 0..15 take each pair of x and y forms (short positive, short negative, same, word),
  // points 16..18 a repeated flag of two words; two contours (0..9, 10..18). The entry is the
  // table's last bytes, so that its last y byte ends the table.
  struct Form {
    uint8_t flag;  // the x bits; the y bits are these shifted left by one
    int kind;      // 0 short positive, 1 short negative, 2 same, 3 word
  };
  const Form forms[] = {{0x02 | 0x10, 0}, {0x02, 1}, {0x10, 2}, {0x00, 3}};
  auto yBits = [](uint8_t aX) { return static_cast<uint8_t>(((aX & 0x02) ? 0x04 : 0) | ((aX & 0x10) ? 0x20 : 0)); };
  auto delta = [](int aKind, int aPoint, int aSalt) {
    switch (aKind) {
      case 0: return (aPoint * 37 + aSalt) % 256;
      case 1: return -((aPoint * 53 + aSalt) % 256);
      case 2: return 0;
      default: return (aPoint * 2311 + aSalt * 7) % 30000 - 15000;
    }
  };
  std::vector<uint8_t> flags;
  std::vector<int> xKinds, yKinds;
  for (int k = 0; k < 16; ++k) {
    const bool on = k % 3 != 0;
    flags.push_back(static_cast<uint8_t>(forms[k % 4].flag | yBits(forms[k / 4].flag) | (on ? 0x01 : 0)));
    xKinds.push_back(forms[k % 4].kind);
    yKinds.push_back(forms[k / 4].kind);
  }
  for (int k = 0; k < 3; ++k) xKinds.push_back(3), yKinds.push_back(3);
  Bytes b;
  b.I16(2).Box(0, 0, 0, 0).U16(9).U16(18).U16(0);
  for (uint8_t f : flags) b.U8(f);
  b.U8(0x01 | 0x08).U8(2);  // points 16..18: on-curve, word x and y
  // The values of one run, its bytes appended.
  auto run = [&](const std::vector<int>& aKinds, int aSalt) {
    std::vector<int> values;
    int v = 0;
    for (int i = 0; i < 19; ++i) {
      const int d = delta(aKinds[static_cast<size_t>(i)], i, aSalt);
      values.push_back(v += d);
      if (aKinds[static_cast<size_t>(i)] == 3) b.I16(static_cast<int16_t>(d));
      else if (aKinds[static_cast<size_t>(i)] != 2) b.U8(static_cast<uint8_t>(std::abs(d)));
    }
    return values;
  };
  const std::vector<int> xs = run(xKinds, 5), ys = run(yKinds, 11);
  ASSERT_NE(yKinds.back(), 2);
  const Font f({Square(), b});
  EXPECT_TRUE(f.Warnings(1).empty());
  const TOutlineElements& elements = f.font.Glyph(1).MainOutline().Elements();
  ASSERT_EQ(elements.Count(), 2);
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    TTrueTypePoint* p = nullptr;
    ASSERT_TRUE(elements.GetNode(i, p));
    EXPECT_EQ(p->Coordinate.X, xs[static_cast<size_t>(i)]);
    EXPECT_EQ(p->Coordinate.Y, ys[static_cast<size_t>(i)]);
    EXPECT_EQ(p->OnCurve, i >= 16 || i % 3 != 0);
  }
  EXPECT_EQ(elements[0].AsPath()->Contour().Count(), 10);
  EXPECT_EQ(elements[1].AsPath()->Contour().Count(), 9);
}

TEST(GlyfInput, LocaPastTheTableWarnsAndAShortLocaLeavesTheContainerAsItWas) {
  const Font f({Square(), Square()}, 1000);
  EXPECT_EQ(f.Warnings(1).size(), 1u);
  EXPECT_EQ(f.font.Glyph(0).MainOutline().NumberOfPoints(), 4);

  TFontContainer font;
  font.AddGlyph(u"kept");
  const std::vector<uint8_t> loca(6), glyf;
  EXPECT_THROW(font.LoadTrueTypeOutlines(loca, glyf, 1, 5), FontException);
  ASSERT_EQ(font.GlyphCount(), 1);
  EXPECT_EQ(font.Glyph(0).Name, u"kept");
}

TEST(GlyfInput, CompositeCyclesAndDeepChainsEnd) {
  // 0 square; 1 -> 2 -> 1; 3 -> 3; 4 -> 5 -> ... -> 103 -> 0 (a chain 100 deep); 104..143 a lattice
  // where each glyph places the one before it twice.
  std::vector<Bytes> entries{Square(), Composite({2}), Composite({1}), Composite({3})};
  for (uint16_t g = 4; g < 104; ++g) entries.push_back(Composite({static_cast<uint16_t>(g == 103 ? 0 : g + 1)}));
  entries.push_back(Composite({0, 0}));
  for (uint16_t g = 105; g < 144; ++g) entries.push_back(Composite({static_cast<uint16_t>(g - 1), static_cast<uint16_t>(g - 1)}));
  Font f(entries);
  ASSERT_TRUE(f.report.Items.empty());
  TCM identity;
  IdentityMatrix(identity);
  for (int32_t g : {1, 3, 4, 143}) {
    SCOPED_TRACE(g);
    TOutlineBase& o = f.font.Glyph(g).MainOutline();
    TOutlineContours out;
    EXPECT_FALSE(o.Elements().Decompose(out, identity));
    EXPECT_LE(o.NumberOfComponentDepth(), kMaxComponentDepth);
    o.CalcBoundingBoxes();
    (void)o.NumberOfCompositePoints();
    (void)o.HasOutlines();
  }
  EXPECT_FALSE(f.font.Glyph(1).MainOutline().HasOutlines());
  EXPECT_TRUE(f.font.Glyph(1).UsesGlyph(2));
  EXPECT_TRUE(f.font.Glyph(3).MainOutline().UsesGlyph(3));
  // A short chain decomposes; the lattice stops at its budget, well before 2^39 contours.
  TOutlineContours chain;
  EXPECT_TRUE(f.font.Glyph(90).MainOutline().Elements().Decompose(chain, identity));
  EXPECT_EQ(chain.Count(), 1);
  // Members that would close a cycle are refused.
  EXPECT_FALSE(f.font.Glyph(0).MainOutline().AddGlyphMember(&f.font.Glyph(0)));
  EXPECT_FALSE(f.font.Glyph(0).MainOutline().AddGlyphMember(&f.font.Glyph(90)));
  EXPECT_TRUE(f.font.Glyph(90).MainOutline().AddGlyphMember(&f.font.Glyph(0)));
}

// The entry written for an outline.
std::vector<uint8_t> Written(TOutlineBase& aOutline, bool aHasOverlap = false) {
  TMemoryStream s;
  aOutline.SaveToStreamTTF(s, aHasOverlap, true);
  return s.Bytes();
}

TEST(GlyfWriter, FlagRunsBoxFromRoundedPointsAndEmptyPaths) {
  TFontContainer font;
  TOutlineBase& o = font.AddGlyph().MainOutline();
  o.Elements().AddPath(bcQuadraticTTF);  // empty: left out, not written as a bad end point
  TContour& c = o.Elements().AddPath(bcQuadraticTTF).Contour();
  for (int i = 0; i < 300; ++i) c.AddNewPointDouble(0.4, 10.5, true);  // rounds to (0, 10)
  std::vector<uint8_t> b = Written(o);
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(b[1], 1);                                              // one contour
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + 2, b.begin() + 10)), (std::vector<uint8_t>{0, 0, 0, 10, 0, 0, 0, 10}));
  EXPECT_EQ(b[10] << 8 | b[11], 299);                              // the one end point
  // The first point moves (0, +10), every other one (0, 0): its flag, then runs of 256 and 43.
  const std::vector<uint8_t> flags(b.begin() + 14, b.end());
  EXPECT_EQ(flags, (std::vector<uint8_t>{0x01 | 0x10 | 0x04 | 0x20, 0x01 | 0x10 | 0x20 | 0x08, 255,
                                         0x01 | 0x10 | 0x20 | 0x08, 42, 10}));

  // A run that ends before the last point, whose flag differs, and the overlap bit on the first.
  TOutlineBase& p = font.AddGlyph().MainOutline();
  TContour& d = p.Elements().AddPath(bcQuadraticTTF).Contour();
  d.AddNewPoint(0, 0, true);
  d.AddNewPoint(0, 0, true);
  d.AddNewPoint(0, 0, false);
  b = Written(p, true);
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + 14, b.end())), (std::vector<uint8_t>{0x71, 0x31, 0x30}));
}

TEST(GlyfWriter, ComponentOffsetsScalesAndIndexes) {
  TFontContainer font;
  TGlyphContainer& base = font.AddGlyph();
  base.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour().AddNewPoint(0, 0, true);
  const struct {
    double dx, dy, xs, ys, s01;
    uint16_t flags;
    size_t size;  // of the one component record
  } cases[] = {
      {127, -128, 1, 1, 0, 0x0002, 6},
      {128, 0, 1, 1, 0, 0x0003, 8},
      {0, 0, 0.5, 0.5, 0, 0x000A, 8},
      {0, 0, 0.5, 0.6, 0, 0x0042, 10},
      {0, 0, 1, 1, 0.2, 0x0082, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    TOutlineBase o(nullptr);
    TCompositeMember& m = o.Elements().AddComponent().Component();
    m.SetGlyph(&base);
    m.offsetX = c.dx;
    m.offsetY = c.dy;
    m.xScale = c.xs;
    m.yScale = c.ys;
    m.scale01 = c.s01;
    const std::vector<uint8_t> b = Written(o);
    ASSERT_EQ(b.size(), 10 + c.size);
    EXPECT_EQ(b[10] << 8 | b[11], c.flags);
  }
  // A member whose glyph is gone is written with the index it was read with.
  TOutlineBase o(nullptr);
  TCompositeMember& m = o.Elements().AddComponent().Component();
  m.GlyphIndexOrg = 77;
  const std::vector<uint8_t> b = Written(o);
  EXPECT_EQ(b[12] << 8 | b[13], 77);
  // Contours and components together cannot be written.
  o.Elements().AddPath(bcQuadraticTTF).Contour().AddNewPoint(0, 0, true);
  EXPECT_THROW(Written(o), FontException);
}

TEST(CompositeMember, TransformsAndBounds) {
  TCompositeMember m;
  EXPECT_TRUE(m.IdentityMatrix());
  for (auto [x, y, identity] : {std::tuple{0.4, -0.4, true}, {0.5, 0.0, true}, {1.5, 0.0, false}}) {
    m.offsetX = x;
    m.offsetY = y;
    EXPECT_EQ(m.IdentityMatrix(), identity) << x;
  }
  TCM t;
  TranslationMatrix(t, 10, 0);
  TCompositeMember scaled;
  scaled.xScale = scaled.yScale = 2;
  scaled.TransMatrix(t);
  EXPECT_EQ(scaled.offsetX, 10);
  TCM s;
  IdentityMatrix(s);
  ScaleMatrix(s, 2);
  TCompositeMember moved;
  moved.offsetX = moved.offsetY = 5;
  moved.TransMatrix(s);
  EXPECT_EQ(moved.offsetX, 10);
  EXPECT_EQ(moved.offsetY, 10);
  EXPECT_EQ(moved.xScale, 2);
  TCompositeMember kept;
  kept.offsetX = 1;
  kept.scale01 = 0.25;
  IdentityMatrix(s);
  ScaleMatrix(s, 3);
  kept.TransMatrixEx(s);
  EXPECT_EQ(kept.xScale, 1);
  EXPECT_EQ(kept.offsetX, 3);
  EXPECT_EQ(kept.scale01, 0.75);
  for (auto [v, out] : {std::pair{1.99993, false}, {2.0, true}, {-2.00004, true}}) {
    TCompositeMember b;
    b.xScale = v;
    EXPECT_EQ(b.ScaleOutOfBounds(), out) << v;
  }
}

TEST(GlyphOutline, StatusText) {
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph();
  EXPECT_EQ(g.MainOutline().GetStatusGlyphInfoBasic(), "Empty");
  TContour& c = g.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
  for (int i = 0; i < 4; ++i) c.AddNewPoint(i, 0, true);
  EXPECT_EQ(g.MainOutline().GetStatusGlyphInfoBasic(), "1 contour, 4 nodes");
  TOutlineBase o(nullptr);
  o.Elements().AddComponent();
  o.Elements().AddComponent();
  EXPECT_EQ(o.GetStatusGlyphInfoBasic(), "2 components");
}

}  // namespace
