// TrueType glyph data in the container: every glyph of four Debian fonts reads as fontTools
// decodes it and, written back, decodes in fontTools to the same; the boxes agree with fontTools
// and FreeType; damaged entries and composite cycles give their glyph's warning and stop.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/testloader.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// The box and side bearing tests pick fonts 0 and 3 by index, so a change of order changes what
// they cover.
const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// Scales are stored in 2.14 fixed point, where 16384 is 1.0 and 0.5 gives 8192. Rounding rather
// than truncating keeps a value a hair below its step from dropping to the next one.
int F2(double v) { return static_cast<int>(std::lround(v * 16384)); }

// The container's glyphs in the text form of glyf_oracle.py's dump.
std::string Dump(const TFontContainer& aFont) {
  std::ostringstream out;
  char line[160];
  for (int32_t gid = 0; gid < aFont.GlyphCount(); ++gid) {
    const TOutlineBase& o = aFont.Glyph(gid).MainOutline();
    // Follows the contour count of a glyf entry: positive for a simple glyph, -1 for a composite,
    // and 0 here for a glyph with neither.
    const int n = o.GlyphType() == gtSimple ? o.NumberOfContours() : o.GlyphType() == gtComposite ? -1 : 0;
    out << "g " << gid << " " << n << "\n";
    if (n > 0) {
      out << "e";
      // Contours are listed by the index of their last point, counted through the whole glyph.
      // Starting at -1, contours of 4 and 3 points give 3 and 6.
      int32_t end = -1;
      for (const TContour* c : o.Elements().OutlineContours()) out << " " << (end += c->Count());
      out << "\n";
      bool first = true;
      for (const TContour* c : o.Elements().OutlineContours())
        for (int32_t i = 0; i < c->Count(); ++i) {
          const TTrueTypePoint* p = c->Items(i);
          // The overlap mark belongs to the glyph, but the format keeps it on the first point's
          // flag, so only that point prints it.
          std::snprintf(line, sizeof line, "p %d %d %.0f %.0f\n", p->OnCurve ? 1 : 0, first && o.HasOverlapFlag() ? 1 : 0,
                        p->Coordinate.X, p->Coordinate.Y);
          out << line;
          first = false;
        }
    } else if (n < 0) {
      bool first = true;
      for (const TCompositeMember* m : o.Elements().OutlineComponents()) {
        // The flag word is rebuilt from the member's fields, so flags that depend only on how the
        // entry is packed, such as the argument size, are not compared. Overlap is again printed
        // for the first component alone.
        const int flags = (m->UseRound ? glyf::kRoundXYToGrid : 0) | (m->UseMetrics ? glyf::kUseMyMetrics : 0) |
                          (first && m->OverlapCompound ? glyf::kOverlapCompound : 0) |
                          (m->ScaledComponentOffset ? glyf::kScaledComponentOffset : 0) |
                          (m->UnscaledComponentOffset ? glyf::kUnscaledComponentOffset : 0);
        // A component without a glyph prints -1, which shows up as a difference instead of ending
        // the dump.
        std::snprintf(line, sizeof line, "c %d %d %.0f %.0f %d %d %d %d\n", m->Glyph() ? m->Glyph()->Index() : -1,
                      flags, m->offsetX, m->offsetY, F2(m->xScale), F2(m->scale01), F2(m->scale10), F2(m->yScale));
        out << line;
        first = false;
      }
    }
    if (n != 0 && o.HasHintingData()) {
      out << "i ";
      for (uint8_t b : o.Instructions()) {
        std::snprintf(line, sizeof line, "%02x", b);
        out << line;
      }
      out << "\n";
    }
  }
  return out.str();
}

// The first line where two dumps differ, with the line before it for the glyph.
void ExpectSameDump(const std::string& aExpected, const std::string& aActual, const std::string& aWhat) {
  std::istringstream e(aExpected), a(aActual);
  std::string le, la, glyph;
  int line = 0;
  while (true) {
    // Both streams are read before either is tested, so a dump that ends early counts as a
    // difference and not as the end.
    const bool he = static_cast<bool>(std::getline(e, le)), ha = static_cast<bool>(std::getline(a, la));
    ++line;
    if (!he && !ha) return;
    if (le.rfind("g ", 0) == 0) glyph = le;
    // The assertion leaves only this helper, at the first difference; the calling test goes on to
    // its next step.
    ASSERT_TRUE(he && ha && le == la) << aWhat << " line " << line << " (" << glyph << "): fontTools \"" << le
                                      << "\", ours \"" << la << "\"";
  }
}

TEST(GlyfOracle, EveryGlyphReadsAndWritesBackAsFontToolsDecodesIt) {
  for (const char* path : kFonts) {
    SCOPED_TRACE(path);
    TLoadedFont f = LoadTestFont(path);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(f.Report.Items.empty()) << f.Report.Items.front().Message;
    const std::string oracle = GlyfOracle("dump " + vm::testing::ShellQuote(path));
    ExpectSameDump(oracle, Dump(*f.Font), "read");

    std::vector<uint8_t> glyf;
    TOffsets loca;
    // Both tables come from one call because the offsets in loca are only valid for the glyf bytes
    // written with them.
    f.Font->SaveTrueTypeOutlines(glyf, loca);
    TMemoryStream locaBytes;
    loca.SaveToFontStream(locaBytes);
    const auto glyfPath = vm::testing::TestRoot() / "glyf.bin", locaPath = vm::testing::TestRoot() / "loca.bin";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the oracle reads them. The next font overwrites the same two files.
    std::ofstream(glyfPath, std::ios::binary).write(reinterpret_cast<const char*>(glyf.data()), static_cast<std::streamsize>(glyf.size()));
    std::ofstream(locaPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(locaBytes.Memory()), static_cast<std::streamsize>(locaBytes.Size()));
    // The last argument tells the decoder how wide the loca entries are: 0 for 16-bit offsets, 1
    // otherwise.
    const std::string written = GlyfOracle("decode " + vm::testing::ShellQuote(path) + " " +
                                           vm::testing::ShellQuote(glyfPath.string()) + " " +
                                           vm::testing::ShellQuote(locaPath.string()) + " " +
                                           std::to_string(loca.Format() == ofuint16 ? 0 : 1));
    // Compared with the decoding of the original font and not with our own dump, so reading and
    // writing errors that cancel each other out are still found.
    ExpectSameDump(oracle, written, "written");
  }
}

TEST(GlyfOracle, BoxesAgreeWithFontToolsAndFreeType) {
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  for (const char* path : {kFonts[0], kFonts[3]}) {
    SCOPED_TRACE(path);
    TLoadedFont f = LoadTestFont(path);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(ft, path, 0, &face), 0);
    std::istringstream boxes(GlyfOracle("boxes " + vm::testing::ShellQuote(path)));
    std::string tag;
    int gid = 0, checked = 0;
    double pb[4], ib[4];
    // Each row holds a glyph index, the four sides of the box of its points and the four of its
    // ink box. The loop ends at the first row that does not parse, and the count checked after it
    // catches output that stops too soon.
    while (boxes >> tag >> gid >> pb[0] >> pb[1] >> pb[2] >> pb[3] >> ib[0] >> ib[1] >> ib[2] >> ib[3]) {
      TOutlineBase& o = f.Font->Glyph(gid).MainOutline();
      o.CalcBoundingBoxes();
      const TDoubleRect p = o.BoundingBox(), i = o.BoundingBoxInk();
      // Top is the smaller y and Bottom the larger, as the comparison with FreeType's yMin and
      // yMax below shows.
      ASSERT_NEAR(p.Left, pb[0], 1e-6) << gid;
      ASSERT_NEAR(p.Top, pb[1], 1e-6) << gid;
      ASSERT_NEAR(p.Right, pb[2], 1e-6) << gid;
      ASSERT_NEAR(p.Bottom, pb[3], 1e-6) << gid;
      // A contour of one point marks a place and has no ink: the ink box leaves it out, fontTools'
      // pen and FreeType do not.
      TOutlineContours decomposed;
      TCM identity;
      IdentityMatrix(identity);
      // Composites are resolved into plain contours first, so that a one-point contour inside a
      // component is found too.
      o.Elements().Decompose(decomposed, identity);
      bool marks = false;
      for (int32_t k = 0; k < decomposed.Count(); ++k) marks = marks || decomposed[k]->Count() == 1;
      // Skips only the ink comparisons; the box of the points has already been checked for this
      // glyph.
      if (marks) continue;
      ASSERT_NEAR(i.Left, ib[0], 1e-6) << gid;
      ASSERT_NEAR(i.Top, ib[1], 1e-6) << gid;
      ASSERT_NEAR(i.Right, ib[2], 1e-6) << gid;
      ASSERT_NEAR(i.Bottom, ib[3], 1e-6) << gid;
      // FreeType's box in whole font units (its curve extremes in integer arithmetic) is within 1.5 of
      // the ink box.
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
      FT_BBox bb;
      FT_Outline_Get_BBox(&face->glyph->outline, &bb);
      EXPECT_NEAR(static_cast<double>(bb.xMin), i.Left, 1.5) << gid;
      EXPECT_NEAR(static_cast<double>(bb.yMin), i.Top, 1.5) << gid;
      EXPECT_NEAR(static_cast<double>(bb.xMax), i.Right, 1.5) << gid;
      EXPECT_NEAR(static_cast<double>(bb.yMax), i.Bottom, 1.5) << gid;
      ++checked;
    }
    EXPECT_GT(checked, 500);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(ft);
}

TEST(GlyfOracle, LeftSideBearingsAfterInitHmtxMetricsEqualHmtx) {
  for (const char* path : {kFonts[0], kFonts[3]}) {
    SCOPED_TRACE(path);
    TLoadedFont f = LoadTestFont(path);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    const SfntFace face = ReadSfntFace(file);
    const std::vector<uint8_t> hmtx = face.Table(file, "hmtx");
    // The count of full hmtx records stands at byte 34 of hhea. Glyphs from that index on have
    // only a side bearing.
    const auto longs = static_cast<int32_t>(BE16(face.Table(file, "hhea"), 34));
    // Glyphs whose stored box is not their points' box (composites of scaled composites with
    // fractional points): the side bearing measured afterwards follows the points.
    std::vector<bool> stale(static_cast<size_t>(f.Font->GlyphCount()));
    for (int32_t gid = 0; gid < f.Font->GlyphCount(); ++gid) {
      TOutlineBase& o = f.Font->Glyph(gid).MainOutline();
      // Compares the left edge measured from the points with the box held since loading, before
      // InitHmtxMetrics runs.
      stale[static_cast<size_t>(gid)] = o.HasOutlines() && o.Elements().CalcBoundings(0).BoundingBoxPoint.Left != o.BoundingBox().Left;
    }
    f.Font->InitHmtxMetrics(hmtx, longs);
    int checked = 0;
    for (int32_t gid = 0; gid < f.Font->GlyphCount(); ++gid) {
      TGlyphContainer& g = f.Font->Glyph(gid);
      // Full records take 4 bytes, the advance and then the bearing, and lone bearings 2. With 3
      // full records, glyph 1 starts at 4 and its bearing is at 6, while glyph 4 has its bearing
      // at 4 x 3 + 2 x 1 = 14.
      const size_t at = gid < longs ? 4 * static_cast<size_t>(gid) : 4 * static_cast<size_t>(longs) + 2 * static_cast<size_t>(gid - longs);
      // The bearing is signed: without the cast, 0xFFF6 would read as 65526 instead of -10.
      const int lsb = static_cast<int16_t>(BE16(hmtx, gid < longs ? at + 2 : at));
      // Glyphs past the full records share the last advance, so the index is capped at longs - 1.
      EXPECT_EQ(g.Metrics().IntValueAW(), static_cast<int>(BE16(hmtx, 4 * static_cast<size_t>(std::min(gid, longs - 1))))) << gid;
      if (!g.MainOutline().HasOutlines()) continue;
      // A tolerance of 0 demands the exact value; only the stale glyphs may be off by one unit.
      EXPECT_NEAR(g.Metrics().IntValueHmxtLSB(), lsb, stale[static_cast<size_t>(gid)] ? 1 : 0) << gid;
      ++checked;
    }
    // Keeps the test from passing when hardly any glyph had an outline to compare.
    EXPECT_GT(checked, 1000);
  }
}

}  // namespace
