// A font with SVG colour glyphs (made with fontTools, fontengine/qtdraw/tests/fixtures/
// svgcolour_font.py) selected in the sample panel's OpenType mode and in the zoom panel, with the
// real service indexing it: the loader's container holds the glyphs' SVG documents, and both
// panels are shot (SampleFrameSvgColour, ZoomFrameSvgColour).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>
#include <filesystem>

#include "app/controls/colorbutton.h"
#include "app/preview/samplepanel.h"
#include "app/preview/zoom.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "fontengine/container/fontcontainer.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TLoadedFontStatus;
using app::TSampleFrame;
using app::TZoomFrame;
using moduletest::TMainLoop;
namespace vt = vm::testing;

class SvgColourE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fLib = vt::TestRoot() / "library";
    fs::create_directories(fLib);
    const fs::path script = vt::SourcePath("fontengine/qtdraw/tests/fixtures/svgcolour_font.py");
    vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote((fLib / "SvgColour.ttf").string()));
    ASSERT_TRUE(fs::exists(fLib / "SvgColour.ttf")) << "fontTools did not make the font";
    ASSERT_NO_FATAL_FAILURE(RegisterFontFolders({fLib}));
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return FontId() > 0; }, std::chrono::minutes(2))) << glinttest::ServiceLog();
  }
  int32_t FontId() {
    const std::string id = Sql("SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id WHERE r.file_name || "
                               "r.file_extension LIKE 'SvgColour.ttf' ORDER BY f.id LIMIT 1;");
    return id.empty() ? -1 : std::stoi(id);
  }
  fs::path fLib;
};

TEST_F(SvgColourE2ETest, ScreenshotOfTheSampleAndZoomPanelsWithTheColourFont) {
  Settings().WriteBool("samplepanel", "otlfmode", true);
  auto sample = std::make_unique<TSampleFrame>(&fClient.Modules);
  sample->resize(760, 300);
  sample->show();
  sample->btnColorForeground->SetColorActive(Qt::black);
  sample->btnColorBackground->SetColorActive(Qt::white);
  auto zoom = std::make_unique<TZoomFrame>(&fClient.Modules);
  zoom->resize(400, 400);
  zoom->show();
  const int32_t id = FontId();
  fClient.Modules.fSelectedFontHandler->SetFontId(id);
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    return s && s->FontId() == id && sample->LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded;
  })) << "status " << static_cast<int>(sample->LoadedFontStatus());
  const fe::TFontContainer* font = sample->FontContainer();
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->GlyphCount(), 3);
  for (int32_t g : {1, 2}) EXPECT_FALSE(const_cast<fe::TFontContainer*>(font)->Glyph(g).SVGDocument.empty()) << g;
  sample->mmoSample->setPlainText("ABBA");
  vt::ExpectScreenshots(sample.get(), "SampleFrameSvgColour");
  zoom->SetGlyphIndexAndCharMapping({1, 0x41});
  vt::ExpectScreenshots(zoom.get(), "ZoomFrameSvgColour");
}

}  // namespace
}  // namespace vm::typara
