// Font-wide values from the glyphs of Debian's fonts (loaded with their 'hmtx' metrics) against
// fontTools' recalculation of 'maxp' and 'hhea', the union of the glyph boxes and the longest
// instructions; and the first and last characters and the average width on a small font.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

std::map<std::string, int> Oracle(const std::string& aPath) {
  std::istringstream in(testing::RunOracle("calcprops " + vm::testing::ShellQuote(aPath)));
  std::map<std::string, int> values;
  std::string key;
  for (int v; in >> key >> v;) values[key] = v;
  return values;
}

TEST(CalculatedProperties, MaximaMinimaAndTheFontBoxEqualFontToolsRecalculation) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
    SCOPED_TRACE(path);
    testing::TLoadedFont f = testing::LoadTestFont(path);
    // A glyph whose stored box is not its points' box (DejaVuSansMono's uni0EB1 stores xMin -1144
    // for points from -1143) is moved so that the stored box meets the 'hmtx' side bearing, while
    // fontTools measures the points where they are: side bearings, extents and the box may then
    // differ by one unit.
    bool stale = false;
    for (int32_t g = 0; g < f.Font->GlyphCount(); ++g) {
      TOutlineBase& o = f.Font->Glyph(g).MainOutline();
      if (o.HasOutlines() && o.Elements().CalcBoundings(0).BoundingBoxPoint.Left != o.BoundingBox().Left) stale = true;
    }
    const double tolerance = stale ? 1 : 0;
    const std::vector<uint8_t> file = testing::ReadFileBytes(path);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    f.Font->InitHmtxMetrics(face.Table(file, "hmtx"), static_cast<int32_t>(testing::BE16(face.Table(file, "hhea"), 34)));
    const TCalculatedProperties p = f.Font->CalcCalculatedProperties(*f.Font->FontMasters().DefaultMaster());
    std::map<std::string, int> o = Oracle(path);
    ASSERT_GT(o.size(), 10u);
    EXPECT_EQ(p.MaxPoints, o["maxPoints"]);
    EXPECT_EQ(p.MaxContours, o["maxContours"]);
    EXPECT_EQ(p.MaxCompositePoints, o["maxCompositePoints"]);
    EXPECT_EQ(p.MaxCompositeContours, o["maxCompositeContours"]);
    EXPECT_EQ(p.MaxComponentElements, o["maxComponentElements"]);
    EXPECT_EQ(p.MaxComponentDepth, o["maxComponentDepth"]);
    EXPECT_EQ(p.MaxSizeOfInstructions, o["maxSizeOfInstructions"]);
    EXPECT_EQ(p.AdvanceWidthMax, o["advanceWidthMax"]);
    EXPECT_NEAR(p.MinLeftSideBearing, o["minLeftSideBearing"], tolerance);
    EXPECT_NEAR(p.MinRightSideBearing, o["minRightSideBearing"], tolerance);
    EXPECT_NEAR(p.MaxXExtent, o["xMaxExtent"], tolerance);
    const TDoubleRect& box = p.BoundingBoxInfo.BoundingBox;
    EXPECT_NEAR(box.Left, o["xMin"], tolerance);
    EXPECT_NEAR(box.Top, o["yMin"], tolerance);
    EXPECT_NEAR(box.Right, o["xMax"], tolerance);
    EXPECT_NEAR(box.Bottom, o["yMax"], tolerance);
    // The glyphs named for each side give that side.
    const TDoubleRect left = f.Font->Glyph(p.BoundingBoxInfo.xMinIndex).MainOutline().BoundingBox();
    EXPECT_EQ(left.Left, box.Left);
    EXPECT_EQ(f.Font->Glyph(p.MaxPointsIndex).MainOutline().NumberOfPoints(), p.MaxPoints);
  }
}

TEST(CalculatedProperties, CharactersAverageWidthAndAFontWithoutOutlines) {
  TFontContainer font;
  font.Init(false, 0);  // .notdef with a box, space at U+0020 and U+00A0 (advance 550)
  TGlyphContainer& a = font.AddGlyph(u"a");
  a.Metrics().InitAW(3000);
  font.AddCharacter(0x61, a.Index());
  const TCalculatedProperties p = font.CalcCalculatedProperties(*font.FontMasters().DefaultMaster());
  EXPECT_EQ(p.FirstCharacter, 0x20);
  EXPECT_EQ(p.LastCharacter, 0xA0);
  EXPECT_EQ(p.BreakChar, 0x20);
  const int32_t notdef = font.Glyph(0).Metrics().IntValueAW();
  const int32_t widths[] = {notdef, 550, 3000};
  int32_t sum = 0, count = 0;
  for (int32_t w : widths)
    if (w > 0) sum += w, ++count;
  EXPECT_EQ(p.AvgCharWidth, sum / count);
  EXPECT_EQ(p.AdvanceWidthMax, 3000);
  EXPECT_EQ(p.AdvanceWidthMaxIndex, a.Index());

  TFontContainer empty;
  empty.AddGlyph(u"a");
  const TBoundingBoxInfo info = empty.CalculateFontBoundingBox(*empty.FontMasters().DefaultMaster());
  EXPECT_EQ(info.xMinIndex, -1);
  EXPECT_EQ(info.BoundingBox.Right, 0);
  EXPECT_EQ(empty.CalcCalculatedProperties(*empty.FontMasters().DefaultMaster()).BreakChar, 0);
}

}  // namespace
}  // namespace vm::fe
