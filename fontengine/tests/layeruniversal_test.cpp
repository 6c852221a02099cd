// The universal stream form of a glyph layer as the layer base writes it (tag object, outline,
// metrics), and the outline data's own form, read back with the readers of each part.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

std::vector<uint8_t> OutlineBytes(const TOutlineBase& aOutline) {
  TMemoryStream s;
  aOutline.SaveToUniversalStream(s);
  return s.Bytes();
}

struct TLayerFont {
  TFontContainer Font;
  TGlyphContainer* Square = nullptr;
  TLayerFont() {
    Square = &Font.AddGlyph(u"square");
    testing::AddSquare(Square->MainOutline(), 30, 400);
    Square->MainOutline().Instructions() = {0xB0, 0x01, 0x2F};
    Square->Metrics().InitAW(520);
    Square->MainLayer().TagObject().SetTagColor(0xFF3366CC);
  }
};

TEST(LayerUniversalStream, TheBaseWritesTheTagTheOutlineAndTheMetricsInThatOrder) {
  TLayerFont f;
  TGlyphLayerNew& layer = f.Square->MainLayer();
  TMemoryStream s;
  layer.TBaseGlyphLayer::SaveToUniversalStream(s);
  s.SetPosition(0);

  TTagObject tag(&f.Font.TagSettings());
  tag.LoadFromStream(s);
  EXPECT_EQ(tag.TagType(), layer.TagObject().TagType());
  EXPECT_EQ(tag.TagData(), layer.TagObject().TagData());
  EXPECT_EQ(tag.TagColor(), 0xFF3366CCu);

  TOutlineBase outline(f.Square);
  outline.LoadFromUniversalStream(s);
  EXPECT_EQ(outline.NumberOfPoints(), layer.Outline().NumberOfPoints());
  EXPECT_EQ(outline.Instructions(), layer.Outline().Instructions());
  EXPECT_EQ(OutlineBytes(outline), OutlineBytes(layer.Outline()));

  const TUniversalMetricsRecord metrics = TOutlineMetrics::ReadUniversalRecord(s, 1);
  EXPECT_EQ(metrics.Values[0], 30);   // left side bearing
  EXPECT_EQ(metrics.Values[1], 90);   // right side bearing
  EXPECT_EQ(metrics.Values[2], 520);  // advance width
  EXPECT_EQ(s.Position(), s.Size()) << "nothing follows the metrics";

  // The editable layer, asked through its base, writes its own layer block: five offsets first,
  // the tag object right after them.
  TMemoryStream block;
  static_cast<TBaseGlyphLayer&>(layer).SaveToUniversalStream(block);
  TMemoryStream direct;
  layer.SaveToUniversalStream(direct);
  EXPECT_EQ(block.Bytes(), direct.Bytes());
  block.SetPosition(0);
  EXPECT_EQ(ReadInteger(block), 20);
}

TEST(LayerUniversalStream, TheOutlineDataReadsItsOutlineScaledAndWithoutAnotherFontsHinting) {
  TLayerFont f;
  TGlyphLayerNew& layer = f.Square->MainLayer();
  TMemoryStream s;
  layer.Mask().Outline.CopyFromEx(layer.Outline());
  layer.Mask().SaveToUniversalStream(s);
  EXPECT_EQ(s.Bytes(), OutlineBytes(layer.Outline()));
  const struct {
    bool SameFont;
    double Scale;
    size_t Instructions;
    double Left, Width;
  } cases[] = {{true, 1, 3, 30, 400}, {false, 1, 0, 30, 400}, {true, 0.5, 3, 15, 200}, {false, 2, 0, 60, 800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.SameFont) + " " + std::to_string(c.Scale));
    TOutlineData& target = f.Font.AddGlyph(u"target").MainLayer().Mask();
    s.SetPosition(0);
    target.LoadFromUniversalStream(s, c.SameFont, c.Scale);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(target.Outline.Instructions().size(), c.Instructions);
    const TDoubleRect box = target.Outline.BoundingBox();
    EXPECT_DOUBLE_EQ(box.Left, c.Left);
    EXPECT_DOUBLE_EQ(box.Right - box.Left, c.Width);
  }
}

}  // namespace
}  // namespace vm::fe
