// Colour layers as an SVG document, checked on a COLRv0/CPAL font built by fontTools' colorLib:
// xmllint accepts the document, its colours are the palette's and each path encloses the area
// fontTools' AreaPen gives its layer glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/testloader.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

// Returns what the fixture script prints. aArgs goes into the shell command as it stands, so
// callers quote any path in it themselves.
std::string ColrOracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/colr_oracle.py").string()) + " " +
      aArgs);
}

std::string Text(const std::vector<uint8_t>& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

// Has the oracle build the font, loads it, then adds a palette and the colour layers from the
// records the oracle prints. Each record starts with a tag: L is colour glyph, layer glyph and
// palette entry; P is one colour as alpha, red, green, blue; A is a glyph and its area.
struct TColrFixture {
  testing::TLoadedFont Loaded;
  int32_t ColorGlyph = -1;
  std::map<int32_t, double> Areas;
  // Layer glyph and palette entry in printed order; the test matches Layers[i] with the i-th path
  // of the document.
  std::vector<std::pair<int32_t, int32_t>> Layers;

  TColrFixture() {
    const std::string path = (vm::testing::TestRoot() / "colr.ttf").string();
    // This has to come before the load, since the command writes the file that LoadTestFont opens.
    std::istringstream in(ColrOracle("build " + vm::testing::ShellQuote(path)));
    Loaded = testing::LoadTestFont(path, true);
    TFontPalette palette;
    std::string tag;
    while (in >> tag) {
      if (tag == "L") {
        int32_t g, layer, entry;
        in >> g >> layer >> entry;
        ColorGlyph = g;
        Layers.emplace_back(layer, entry);
      } else if (tag == "P") {
        uint32_t a, r, g, b;
        in >> a >> r >> g >> b;
        // Alpha goes into the top byte: 128, 0, 128, 255 packs to 0x800080FF.
        palette.Add(a << 24 | r << 16 | g << 8 | b);
      } else if (tag == "A") {
        int32_t g;
        double area;
        in >> g >> area;
        Areas[g] = area;
      }
    }
    Font().Palettes().Add(palette);
    TGlyphContainer& glyph = Font().Glyph(ColorGlyph);
    for (const auto& [layer, entry] : Layers) glyph.ColorGlyphs().Add(&Font().Glyph(layer), entry);
  }
  TFontContainer& Font() { return *Loaded.Font; }
};

// The document's path elements as fontTools reads them: fill, stroke, fill-opacity, area.
std::vector<std::vector<std::string>> Paths(const std::vector<uint8_t>& aDocument) {
  const auto file = vm::testing::TestRoot() / "glyph.svg";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // xmllint reads it.
  std::ofstream(file, std::ios::binary) << Text(aDocument);
  int status = -1;
  const std::string lint = vm::testing::RunCommand("xmllint --noout " + vm::testing::ShellQuote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  std::vector<std::vector<std::string>> out;
  std::istringstream in(ColrOracle("areas " + vm::testing::ShellQuote(file.string())));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream l(line);
    for (std::string f; std::getline(l, f, '\t');) fields.push_back(f);
    out.push_back(fields);
  }
  return out;
}

TEST(ColrToSvg, FilledLayersTakeThePaletteColoursAndTheGlyphsAreas) {
  TColrFixture f;
  ASSERT_EQ(f.Layers.size(), 4u);
  TGlyphContainer& glyph = f.Font().Glyph(f.ColorGlyph);
  for (bool cpal : {false, true}) {
    glyph.ConvertCOLRtoSVG(cpal, false, 0, 0);
    const std::string text = Text(glyph.ColorSVGDocument());
    // Font outlines have y pointing up and SVG has it pointing down, hence the flip around all the
    // paths.
    EXPECT_TRUE(text.starts_with("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"scale(1,-1)\">\r\n"));
    EXPECT_TRUE(text.ends_with("</g></svg>\r\n"));
    const auto paths = Paths(glyph.ColorSVGDocument());
    ASSERT_EQ(paths.size(), 4u);
    const char* plain[] = {"#FF0000", "#0080FF", "currentColor", "#336699"};
    // The variable's number is not the layer's position: the third layer takes the text colour and
    // uses no variable, and the fourth has color2.
    const char* css[] = {"var(--color0, #FF0000)", "var(--color1, #0080FF)", "currentColor", "var(--color2, #336699)"};
    for (size_t i = 0; i < paths.size(); ++i) {
      ASSERT_EQ(paths[i].size(), 4u);
      EXPECT_EQ(paths[i][0], cpal ? css[i] : plain[i]);
      // 128 / 255 = 0.50196078. The opaque layers carry no fill-opacity, which the oracle reports
      // as "-".
      EXPECT_EQ(paths[i][2], i == 1 ? "0.50196078" : "-");  // alpha 128
      // The path text rounds the cubic control points of a quadratic outline to whole units.
      const double expected = std::fabs(f.Areas.at(f.Layers[i].first));
      EXPECT_NEAR(std::fabs(std::stod(paths[i][3])), expected, expected * 1e-3) << i;
    }
  }
  EXPECT_TRUE(glyph.Has(gsPropertyChanged));
}

TEST(ColrToSvg, StrokedLinesEmptyDocumentsAndBadPalettes) {
  TColrFixture f;
  TGlyphContainer& glyph = f.Font().Glyph(f.ColorGlyph);
  glyph.ConvertCOLRtoSVG(false, true, 12, 0);
  const std::string text = Text(glyph.ColorSVGDocument());
  EXPECT_NE(text.find("fill=\"none\" stroke=\"#FF0000\" stroke-width=\"12\" stroke-linecap=\"round\" stroke-linejoin=\"round\""),
            std::string::npos) << text;
  EXPECT_NE(text.find("stroke-opacity=\"0.50196078\""), std::string::npos);
  const auto paths = Paths(glyph.ColorSVGDocument());
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[2][1], "currentColor");

  // No colour layers: an empty document, still a property change.
  TGlyphContainer& plain = f.Font().Glyph(1);
  // The document starts with one byte, so that finding it empty shows the conversion replaced it.
  plain.SetColorSVGDocument({'x'});
  plain.ConvertCOLRtoSVG(true, false, 0, 0);
  EXPECT_TRUE(plain.ColorSVGDocument().empty());
  EXPECT_TRUE(plain.Has(gsPropertyChanged));
  // A palette or an entry the font lacks raises.
  EXPECT_THROW(glyph.ConvertCOLRtoSVG(false, false, 0, 1), EListError);
  // Added only now, so that the call before could fail by its palette index alone. Here palette 0
  // exists, and it is entry 7 that raises.
  glyph.ColorGlyphs().Add(&f.Font().Glyph(1), 7);
  EXPECT_THROW(glyph.ConvertCOLRtoSVG(false, false, 0, 0), EListError);
}

}  // namespace
}  // namespace vm::fe
