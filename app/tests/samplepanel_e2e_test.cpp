// The sample panel against the real service with an indexed library: the selected font loaded on
// the loader thread once OpenType mode is on, the shaped preview beside hb-shape (glyph ids and
// scaled positions) for Latin, Arabic, Hebrew, Devanagari and Thai and for a variable font moved on
// its slider, the script, language and feature lists beside fontTools, the drawn preview beside
// hb-view, the fonts the mode does not take, the memo printed to PDF beside pdftotext, the samples
// written once typing pauses, and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSlider>
#include <QSplitter>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "app/controls/colorbutton.h"
#include "app/controls/paintbox.h"
#include "app/preview/fontloader.h"
#include "app/preview/opentypepreview.h"
#include "app/preview/samplepanel.h"
#include "app/preview/variationaxis.h"
#include "fontengine/qtdraw/tests/ink.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/typara/requestmanager.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/layout/features.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/variations/variationbase.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TLoadedFontStatus;
using app::TSampleFrame;
using moduletest::TMainLoop;
namespace vt = vm::testing;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kNoto = "/usr/share/fonts/truetype/noto";
const fs::path kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
// A base name without extension. SetUp builds a .pfb and a .pfm from it, and the tests look the
// pair up with the LIKE pattern ".p%", which either extension satisfies.
const char* kType1 = "NimbusSans-Regular";

// The common form for both shapers, though the units differ: HarfBuzz() fills it in font units
// with Y growing upwards, Ours() in pixels with Y growing downwards. ExpectSameRun brings the two
// together.
struct TPlaced {
  int32_t Glyph = 0;
  double X = 0, Y = 0;
};

// hb-shape's glyphs in visual order, positions in font units from the run's left end.
std::vector<TPlaced> HarfBuzz(const fs::path& aFont, const std::string& aText, const std::string& aOptions = "") {
  // The text travels in a file rather than on the command line, so the shell cannot alter it. Each
  // call overwrites the same file.
  const fs::path file = vt::TestRoot() / "hb.txt";
  vt::WriteWholeFile(file, aText);
  // Without glyph names the "g" field is a number, which the pattern below depends on.
  const std::string json = vt::RunCommand("hb-shape --output-format=json --no-glyph-names " + aOptions + " --text-file=" +
                                          vt::ShellQuote(file.string()) + " " + vt::ShellQuote(aFont.string()));
  std::vector<TPlaced> out;
  // The groups are glyph id, dx, dy and ax, and they match only in this order. Output in another
  // form, such as an error, gives no matches and so an empty list, which ExpectSameRun rejects.
  const std::regex item("\"g\":(\\d+),\"cl\":\\d+,\"dx\":(-?\\d+),\"dy\":(-?\\d+),\"ax\":(-?\\d+)");
  double pen = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), item); it != std::sregex_iterator(); ++it) {
    // The offset shifts this glyph alone, while the advance moves the pen for those after it. With
    // the pen at 1200, dx -50 and ax 600, the glyph is placed at 1150 and the next one starts from
    // 1800.
    out.push_back({std::stoi((*it)[1]), pen + std::stoi((*it)[2]), static_cast<double>(std::stoi((*it)[3]))});
    pen += std::stoi((*it)[4]);
  }
  return out;
}

// Our glyphs as the preview lays them out, in visual order (a right-to-left segment reversed),
// positions in pixels.
std::vector<TPlaced> Ours(const fe::TGlyphRun& aRun) {
  std::vector<TPlaced> out;
  // Segments are taken in the order the run holds them; only the glyphs inside a right-to-left
  // segment change order, and their positions are left as they are.
  for (int32_t s = 0; s < aRun.Count(); ++s) {
    const fe::TScriptSegment& seg = aRun.Items(s);
    std::vector<TPlaced> glyphs;
    for (int32_t i = 0; i < seg.Count(); ++i)
      glyphs.push_back({seg.Items(i).Glyph()->GlyphIndex(), seg.Items(i).fLeft, seg.Items(i).fBase});
    if (!seg.LTR()) std::reverse(glyphs.begin(), glyphs.end());
    out.insert(out.end(), glyphs.begin(), glyphs.end());
  }
  return out;
}

// Writes each glyph as " id@x,y", for the failure messages of ExpectSameRun.
std::string Describe(const std::vector<TPlaced>& aGlyphs) {
  std::string s;
  for (const TPlaced& g : aGlyphs) s += " " + std::to_string(g.Glyph) + "@" + std::to_string(g.X) + "," + std::to_string(g.Y);
  return s;
}

// Ours equal theirs times the scale, measured from the first glyph of each (within 0.02 px).
void ExpectSameRun(const std::vector<TPlaced>& aOurs, const std::vector<TPlaced>& aTheirs, double aScale,
                   const std::string& aWhat) {
  // The sizes come first because the loop below indexes both lists with one counter. A fatal
  // failure here ends this helper only, so the calling test runs on to its next statement.
  ASSERT_EQ(aOurs.size(), aTheirs.size()) << aWhat << "\n ours:" << Describe(aOurs) << "\n   hb:" << Describe(aTheirs);
  // Two empty lists have equal sizes, so without this check a run that shaped nothing would pass
  // the size check and the first elements read below would not exist.
  ASSERT_FALSE(aOurs.empty()) << aWhat;
  // The place of HarfBuzz's origin in our pixels. With a scale of 0.01, their first glyph at 100
  // and ours at 11, x0 is 10, and a glyph of theirs at 700 must be at 17 in ours. Y is added where
  // X is subtracted because the two vertical axes point in opposite directions.
  const double x0 = aOurs[0].X - aTheirs[0].X * aScale, y0 = aOurs[0].Y + aTheirs[0].Y * aScale;
  bool same = true;
  // The result is gathered over the whole run and reported once, so a mismatch prints both runs a
  // single time and not once per glyph.
  for (size_t i = 0; i < aOurs.size(); ++i)
    same = same && aOurs[i].Glyph == aTheirs[i].Glyph && std::abs(aOurs[i].X - x0 - aTheirs[i].X * aScale) < 0.02 &&
           std::abs(aOurs[i].Y - y0 + aTheirs[i].Y * aScale) < 0.02;
  EXPECT_TRUE(same) << aWhat << " (scale " << aScale << ")\n ours:" << Describe(aOurs) << "\n   hb:" << Describe(aTheirs);
}

// Gives each test an indexed library of copied fonts and the steps for driving a sample panel. The
// order is Open, then Select, then, in OpenType mode with the font loaded, Shape, which reads the
// frame's font container.
class SamplePanelE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    // Skips and fatal failures in GoogleTest return only from the function they occur in, so the
    // base class's outcome has to be checked before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // These three fonts and hb-shape are required, and the test is skipped without them. The other
    // Noto faces and the Type 1 font are added when present, so tests that use them check for them
    // first.
    for (const fs::path& f : {kDejaVu, kInter, kNoto / "NotoSans-Regular.ttf"})
      if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed";
    if (vt::RunCommand("command -v hb-shape").empty()) GTEST_SKIP() << "hb-shape is not installed";
    fLib = vt::TestRoot() / "library";
    fs::create_directories(fLib);
    std::vector<fs::path> fonts = {kDejaVu, kInter};
    for (const char* n : {"NotoSans-Regular", "NotoSansArabic-Regular", "NotoSansHebrew-Regular", "NotoSansDevanagari-Regular",
                          "NotoSansThai-Regular"})
      if (fs::exists(kNoto / (std::string(n) + ".ttf"))) fonts.push_back(kNoto / (std::string(n) + ".ttf"));
    // Copies keep the registered folder down to the fonts chosen here, so the service does not
    // index whatever else is installed beside the originals.
    for (const fs::path& f : fonts) fs::copy_file(f, fLib / f.filename());
    std::vector<std::string> names;
    for (const fs::path& f : fonts) names.push_back(f.filename().string());
    const fs::path t1 = testfixture::kUrwType1Folder / (std::string(kType1) + ".t1");
    if (fs::exists(t1)) {
      // The Type 1 font is assembled from its .t1 and AFM sources into a font file and a metrics
      // file that share a base name.
      vt::WriteWholeFile(fLib / (std::string(kType1) + ".pfb"), testfixture::PfbFromT1(vt::ReadWholeFileBytes(t1)));
      vt::WriteWholeFile(fLib / (std::string(kType1) + ".pfm"), testfixture::MakePfm(testfixture::PfmFromAfm(kType1)));
      // The percent sign is a LIKE wildcard in FontIdOf, so this entry counts as indexed whichever
      // of the two files the database names.
      names.push_back(std::string(kType1) + ".p%");
    }
    // Every file indexed (a variable font gives a font per named instance, so files are counted).
    ASSERT_NO_FATAL_FAILURE(RegisterFontFolders({fLib}));
    // Indexing runs in the service, so the test keeps its main loop turning until every name has a
    // font row, for two minutes at most. On failure the service's log is printed.
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return FontIdOf(n) > 0; });
    }, std::chrono::minutes(2))) << glinttest::ServiceLog();
  }

  // Finds a font by file name through the database, where name and extension are separate columns
  // and are joined for the comparison. A file with several fonts, such as a variable one, gives
  // the lowest id; a file not yet indexed gives -1.
  int32_t FontIdOf(const std::string& aFileName) {
    const std::string id = Sql("SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id WHERE r.file_name || "
                               "r.file_extension LIKE " + SqlLiteral(aFileName) + " ORDER BY f.id LIMIT 1;");
    return id.empty() ? -1 : std::stoi(id);
  }

  std::unique_ptr<TSampleFrame> Open(bool aOpenType) {
    // The mode is written to the settings before the frame exists, so that the frame starts in it
    // instead of being switched afterwards.
    Settings().WriteBool("samplepanel", "otlfmode", aOpenType);
    auto frame = std::make_unique<TSampleFrame>(&fClient.Modules);
    frame->resize(1100, 400);
    frame->show();
    // Fixed colours keep the drawn preview independent of colours stored earlier; the ink
    // comparison with hb-view needs dark text on a light ground.
    frame->btnColorForeground->SetColorActive(Qt::black);
    frame->btnColorBackground->SetColorActive(Qt::white);
    return frame;
  }

  // Selects a font of the library and waits for the panel to have it (and, in OpenType mode, for
  // its loader to have delivered).
  void Select(TSampleFrame& aFrame, const std::string& aFileName) {
    const int32_t id = FontIdOf(aFileName);
    // A failed assertion leaves only this function, which is why callers wrap Select in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_GT(id, 0) << aFileName;
    // Nothing selected first, so that the wait below sees this font's news.
    aFrame.SelectedFontReady(nullptr, -2, TFontUsageStatus::fsNoFontSelected, "");
    // The two modes finish differently. In OpenType mode any status past "loading" and "no font"
    // ends the wait, refusal and failure included, so callers still check the status. In memo mode
    // the status stays at "no font", and a load name shows that the font has arrived.
    const bool openType = aFrame.btnOpenTypeToggle->isChecked();
    fClient.Modules.fSelectedFontHandler->SetFontId(id);
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
      // The handler must hold this font's summary and also the collection that the summary names;
      // an id match alone would end the wait before the selection is complete.
      return s && s->FontId() == id && fClient.Modules.fSelectedFontHandler->SelectedCollectionId() == static_cast<int32_t>(s->FontStatus().CollectionId) &&
             aFrame.LoadedFontStatus() != TLoadedFontStatus::lfsFontLoading &&
             (!openType || aFrame.LoadedFontStatus() != TLoadedFontStatus::lfsNoFont) &&
             (openType || !aFrame.FullNameLoad().empty());
    })) << aFileName << " status " << static_cast<int>(aFrame.LoadedFontStatus());
  }

  // The preview's run as the next repaint shapes it.
  double Shape(TSampleFrame& aFrame, fe::TGlyphRun& aRun) {
    // Fills the caller's run from the frame's container and its present options, so text, size,
    // features and axis values must be set before the call. The result is the factor from font
    // units to pixels that ExpectSameRun needs.
    app::TPreviewGeometry geometry;
    app::ShapeAndLayOut(aRun, *aFrame.FontContainer(), aFrame.PreviewOptions(), geometry);
    return geometry.Scale;
  }
  void DefaultFeatures(TSampleFrame& aFrame) {
    // Setting a combo box's index from code does not emit activated, and emits currentIndexChanged
    // only if the index differs. Calling the handler directly applies the choice in either case.
    aFrame.cbFeatures->setCurrentIndex(1);
    aFrame.cbFeaturesChange();
  }

  // Holds the copies made by SetUp. Tests also hand these copies to hb-shape and fontTools, so
  // both sides read the same files.
  fs::path fLib;
};

TEST_F(SamplePanelE2ETest, TheFontLoadsWhenOpenTypeModeIsSwitchedOn) {
  auto frame = Open(false);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  // Memo mode: the memo in the font's load name, no import started.
  EXPECT_FALSE(frame->OpenTypeMode());
  EXPECT_EQ(frame->FontLoader(), nullptr);
  // A font is selected at this point, yet the status says there is none: it describes the OpenType
  // loader's font, not the selection.
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsNoFont);
  EXPECT_EQ(frame->MemoFont().family().toStdString(), frame->FullNameLoad());
  EXPECT_TRUE(frame->mmoSample->isVisible());

  // Switching the mode is enough to start loading the font already selected; no new selection is
  // made here.
  frame->SetOpenTypeMode(true);
  // The loader's result arrives through the main loop, which has not run since the switch, so
  // "loading" can be checked here without a race.
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoading);
  ASSERT_NE(frame->FontLoader(), nullptr);
  EXPECT_EQ(app::LoadedFontStatusText(frame->LoadedFontStatus()), "Loading font.");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->LoadedFontStatus() != TLoadedFontStatus::lfsFontLoading; }));
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  ASSERT_NE(frame->FontContainer(), nullptr);
  // The number belongs to the installed DejaVuSans.ttf; another release of the font may hold a
  // different count.
  EXPECT_EQ(frame->FontContainer()->GlyphCount(), 6253);
  // Switching the mode also stores it, over the value that Open wrote as false.
  EXPECT_TRUE(Settings().ReadBool("samplepanel", "otlfmode", false));
}


// The feature list of OpenType mode is the width it was designed for and shows whole columns, as
// many as fit: no feature's label is cut at its edge, at any width the user drags it to.
TEST_F(SamplePanelE2ETest, TheFeatureListShowsWholeColumns) {
  auto frame = Open(false);
  frame->resize(1000, 300);
  frame->show();
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  frame->SetOpenTypeMode(true);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded; }));
  QListWidget& list = *frame->clbFeatures;
  ASSERT_GT(list.count(), 10);
  // The designed width is given for 96 dpi and scaled to the list's own resolution, with a tenth
  // allowed for what the splitter takes. At 96 dpi the list must be at least about 227 pixels
  // wide.
  EXPECT_GE(list.width(), app::ScaleFrom96(253, list.logicalDpiX()) * 9 / 10);
  auto* splitter = qobject_cast<QSplitter*>(list.parentWidget());
  ASSERT_NE(splitter, nullptr);
  for (int width : {253, 160, 120, 400, 90}) {
    QList<int> sizes = splitter->sizes();
    const int index = splitter->indexOf(&list);
    // The next pane gives or takes the difference, so the total stays the same and the splitter
    // has no reason to redistribute it. For a list of 253 beside a pane of 700, asking for 160
    // makes the pane 793, and both pairs add up to 953. The neighbour must be computed before the
    // list's old size is overwritten.
    sizes[index + 1] += sizes[index] - width;
    sizes[index] = width;
    splitter->setSizes(sizes);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return list.width() == width; })) << width << ": " << list.width();
    // Lets the list finish laying out its items at the new width before their rectangles are read.
    QApplication::processEvents();
    const QRect viewport = list.viewport()->rect();
    int whole = 0;
    for (int i = 0; i < list.count(); ++i) {
      const QRect item = list.visualItemRect(list.item(i));
      // The size hint is the width the label asks for; an item narrower than this would have its
      // text shortened.
      const int text = list.sizeHintForIndex(list.model()->index(i, 0)).width();
      EXPECT_GE(item.width(), text) << list.item(i)->text().toStdString() << " at " << width;
      // Items in columns that start outside the viewport are reached by scrolling and are not
      // judged. QRect's right edge is left + width - 1, so a viewport 160 wide ends at 159.
      if (item.left() < 0 || item.left() >= viewport.right()) continue;
      EXPECT_LE(item.right(), viewport.right()) << list.item(i)->text().toStdString() << " cut at " << width << " item " << item.left() << "," << item.width() << " grid " << list.gridSize().width() << " viewport " << viewport.width();
      ++whole;
    }
    // Without this the loop could skip every item and still pass, even at a width of 90.
    EXPECT_GT(whole, 0) << width;
  }
}

TEST_F(SamplePanelE2ETest, TheLatinPreviewHasHarfBuzzOrigins) {
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  DefaultFeatures(*frame);
  frame->edPreviewText->setEditText("This is looking good!");
  for (int size : {20, 48}) {
    frame->SetSampleTextSize(size);
    // The run is built on the font of the preview's own layout, taken from the loaded container,
    // so it needs a frame whose loader has delivered.
    fe::TGlyphRun run(app::PreviewLayout(*frame->FontContainer())->Font);
    const double scale = Shape(*frame, run);
    // Points become pixels and then pixels per font unit, for a font with 2048 units per em. At 96
    // dpi, 48 points are 64 pixels, and 64 / 2048 gives a scale of 0.03125.
    EXPECT_DOUBLE_EQ(scale, size * 96.0 / (2048 * 72.0) * frame->logicalDpiY() / 96.0);
    ExpectSameRun(Ours(run), HarfBuzz(kDejaVu, "This is looking good!"), scale, "size " + std::to_string(size));
  }
}

// Sentences with their Noto faces and the default features: ids and positions as hb-shape gives
// them (no sentence has the marks that HarfBuzz's script shapers reorder or dot).
TEST_F(SamplePanelE2ETest, ComplexScriptsShapeAsHarfBuzz) {
  auto frame = Open(true);
  // The choice is made once, before any font is selected, and has to hold for each font selected
  // in the loop.
  DefaultFeatures(*frame);
  const struct {
    const char* File;
    const char* Text;
  } cases[] = {
      {"NotoSansArabic-Regular.ttf", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      {"NotoSansHebrew-Regular.ttf", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
      {"NotoSansDevanagari-Regular.ttf", "\u0928\u092e\u0938\u094d\u0924\u0947 \u092d\u093e\u0930\u0924"},
      {"NotoSansThai-Regular.ttf", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01"},
  };
  // Faces that are not installed are passed over, so the count makes sure that at least one script
  // was really compared.
  int32_t compared = 0;
  for (const auto& c : cases) {
    if (!fs::exists(fLib / c.File)) continue;
    ASSERT_NO_FATAL_FAILURE(Select(*frame, c.File));
    ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded) << c.File;
    frame->edPreviewText->setEditText(QString::fromUtf8(c.Text));
    fe::TGlyphRun run(app::PreviewLayout(*frame->FontContainer())->Font);
    const double scale = Shape(*frame, run);
    ExpectSameRun(Ours(run), HarfBuzz(fLib / c.File, c.Text), scale, c.File);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST_F(SamplePanelE2ETest, AVariableFontShapesAtItsSlidersLocation) {
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, kInter.filename().string()));
  ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  EXPECT_TRUE(frame->pnlVariations->isVisible());
  const fe::TVariationAxes& axes = frame->FontContainer()->VariationAxes();
  const fe::TVariationAxis* weight = nullptr;
  for (int32_t a = 0; a < axes.Count(); ++a)
    if (axes[a].AxisTag == "wght") weight = &axes[a];
  ASSERT_NE(weight, nullptr);
  // An axis has a visible row only if the font uses it, so the rows are compared with Used() and
  // not with Count().
  EXPECT_EQ(frame->fVariationBox->VisibleRows(), axes.Used());
  // Rows are addressed by the axis's location index, which need not be its position in the axes
  // list.
  app::TVariationPanel* row = frame->fVariationBox->Row(weight->LocationIndex);
  // The axis's name from the font's name table.
  EXPECT_EQ(row->fLabel->text().toStdString(), "Weight [100 - 900] (400)");
  // A factor of 1 means the slider counts in whole axis units, so 900 in the number box must also
  // read 900 on the slider.
  EXPECT_EQ(row->Factor(), 1);
  // The default features but capital spacing, which the registry has on by default and HarfBuzz off.
  DefaultFeatures(*frame);
  frame->clbFeatures->findItems("cpsp", Qt::MatchExactly).value(0)->setCheckState(Qt::Unchecked);
  frame->edPreviewText->setEditText("Hamburgefonstiv AVATAR");
  row->fEdit->setValue(900);  // typed into the number box
  EXPECT_EQ(row->fTrackbar->value(), 900);
  // The instance box follows the location: a weight of 900 is that of a named instance, so its
  // name appears without being chosen.
  EXPECT_EQ(frame->cbNamedInstances->currentText().toStdString(), "Black");
  // The advances of the layer there, and the kerning of that master.
  frame->clbFeatures->findItems("_shaper", Qt::MatchExactly).value(0)->setCheckState(Qt::Unchecked);
  fe::TGlyphRun run(app::PreviewLayout(*frame->FontContainer())->Font);
  const double scale = Shape(*frame, run);
  ExpectSameRun(Ours(run), HarfBuzz(kInter, "Hamburgefonstiv AVATAR", "--variations=wght=900"), scale,
                "wght 900");
  // The other direction: here the slider is moved and the number box has to follow. At 650 the
  // instance box falls back to its custom entry.
  row->fTrackbar->setValue(650);  // no instance there
  EXPECT_DOUBLE_EQ(row->fEdit->value(), 650);
  EXPECT_EQ(frame->cbNamedInstances->currentText().toStdString(), "<custom>") << frame->cbNamedInstances->currentIndex();
  // Between the masters: the glyphs' advances and kerning interpolated there.
  fe::TGlyphRun between(app::PreviewLayout(*frame->FontContainer())->Font);
  const double betweenScale = Shape(*frame, between);
  // hb-shape is given the same location by axis tag, so both sides interpolate between the same
  // masters.
  ExpectSameRun(Ours(between), HarfBuzz(kInter, "Hamburgefonstiv AVATAR", "--variations=wght=650"), betweenScale, "wght 650");
}

// The lists of NotoSans-Regular beside fontTools' ScriptList (GSUB and GPOS merged, in order of
// first appearance), each script's LangSys records, and the FeatureList tags.
TEST_F(SamplePanelE2ETest, ScriptLanguageAndFeatureListsEqualFontTools) {
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "NotoSans-Regular.ttf"));
  ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  // Prints one line per script, "S", its tag and its language tags, then one line with "F" and the
  // sorted feature tags. Languages and features found in both tables are listed once.
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\nscripts = {}\nfeatures = set()\n"
      "for t in ('GSUB', 'GPOS'):\n  if t not in f: continue\n  tab = f[t].table\n"
      "  for r in tab.ScriptList.ScriptRecord:\n"
      "    langs = scripts.setdefault(r.ScriptTag, [])\n"
      "    for l in r.Script.LangSysRecord:\n      if l.LangSysTag not in langs: langs.append(l.LangSysTag)\n"
      "  for r in tab.FeatureList.FeatureRecord: features.add(r.FeatureTag)\n"
      "for s, langs in scripts.items(): print('S', s, *langs)\nprint('F', *sorted(features))\n";
  std::istringstream out(vt::RunCommand("/usr/bin/python3 -c " + vt::ShellQuote(script) + " " +
                                        vt::ShellQuote((fLib / "NotoSans-Regular.ttf").string())));
  std::vector<std::string> scripts;
  std::map<std::string, std::vector<std::string>> languages;
  std::vector<std::string> features;
  for (std::string line; std::getline(out, line);) {
    std::istringstream in(line);
    std::string kind, tag;
    in >> kind;
    // Reading word by word splits the tags and also drops the blanks that pad short ones. A script
    // without language records gets no entry in the map.
    if (kind == "S") {
      in >> tag;
      scripts.push_back(tag);
      for (std::string l; in >> l;) languages[tag].push_back(l);
    } else {
      for (std::string f; in >> f;) features.push_back(f);
    }
  }
  // An empty result means the Python run gave nothing, for instance because fontTools is missing;
  // the comparisons below would then have no reference.
  ASSERT_FALSE(scripts.empty());
  // The script box: "Auto", then every script by its display name.
  ASSERT_EQ(frame->cbOTLFScripts->count(), static_cast<int>(scripts.size()) + 1);
  EXPECT_EQ(frame->cbOTLFScripts->itemText(0), "Auto");
  fe::TOpenTypeFeatureSet& set = *frame->FeatureSet();
  std::vector<std::string> ours;
  for (fe::TOpenTypeFeatureScript* s : set.Scripts()) ours.push_back(TagToText(s->Tag().Signature));
  // Sorted copies are compared, so this checks that the same scripts are present and not the order
  // in which they appear.
  std::vector<std::string> sortedOurs = ours, sortedTheirs = scripts;
  std::sort(sortedOurs.begin(), sortedOurs.end());
  std::sort(sortedTheirs.begin(), sortedTheirs.end());
  EXPECT_EQ(sortedOurs, sortedTheirs);
  // Starts at 1 because entry 0 is "Auto", which is not a script of the font.
  for (int i = 1; i < frame->cbOTLFScripts->count(); ++i) {
    frame->cbOTLFScripts->setCurrentIndex(i);
    frame->cbOTLFScriptsChange();
    // The box shows display names, so the name leads back to the script object, whose tag is the
    // key into fontTools' results.
    fe::TOpenTypeFeatureScript* s = set.Scripts().FindByDisplayName(frame->cbOTLFScripts->currentText().toStdString());
    ASSERT_NE(s, nullptr);
    // For a script without language records the lookup creates an empty list, so the box may then
    // show nothing but "Default".
    std::vector<std::string> theirs = languages[TagToText(s->Tag().Signature)];
    std::vector<std::string> shown;
    for (int l = 0; l < frame->cbOTLFLanguages->count(); ++l) {
      const std::string text = frame->cbOTLFLanguages->itemText(l).toStdString();
      if (text == "Default") continue;
      // The tag is in the last pair of parentheses, so a language name with parentheses of its own
      // does no harm. In "German (DEU )" they are at 7 and 12, which cuts out "DEU " and trims it
      // to "DEU".
      const size_t open = text.rfind('('), close = text.rfind(')');
      shown.push_back(QString::fromStdString(text.substr(open + 1, close - open - 1)).trimmed().toStdString());
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, theirs) << TagToText(s->Tag().Signature);
  }
  std::vector<std::string> listed;
  for (int i = 0; i < frame->clbFeatures->count(); ++i)
    if (frame->clbFeatures->item(i)->text() != "_shaper") listed.push_back(frame->clbFeatures->item(i)->text().toStdString());
  std::sort(listed.begin(), listed.end());
  // Both lists are sorted and fontTools' holds each tag once, so a feature listed twice by the
  // panel would fail here as well as a missing one.
  EXPECT_EQ(listed, features);
  // Ticking makes the selection custom; "_shaper" is the layout mode.
  DefaultFeatures(*frame);
  QListWidgetItem* shaper = frame->clbFeatures->findItems("_shaper", Qt::MatchExactly).value(0);
  ASSERT_NE(shaper, nullptr);
  shaper->setCheckState(Qt::Unchecked);
  EXPECT_EQ(frame->cbFeatures->currentText(), "Custom");
  EXPECT_FALSE(frame->LayoutMode());
  // Counted after "_shaper" has been unticked, so that the next change to the number comes from
  // "liga" alone.
  const size_t ticked = frame->FeatureTags().size();
  EXPECT_GT(ticked, 0u);
  frame->clbFeatures->findItems("liga", Qt::MatchExactly).value(0)->setCheckState(Qt::Unchecked);
  // Exactly one fewer also shows that the default selection had "liga" ticked.
  EXPECT_EQ(frame->FeatureTags().size(), ticked - 1);
  shaper->setCheckState(Qt::Checked);
  EXPECT_TRUE(frame->LayoutMode());
}

TEST_F(SamplePanelE2ETest, ThePreviewHasTheInkHbViewDraws) {
  if (!vt::HaveHbView()) GTEST_SKIP() << "hb-view is not installed";
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  DefaultFeatures(*frame);
  frame->edPreviewText->setEditText("This is looking good!");
  frame->resize(1800, 400);  // one line
  frame->SetSampleTextSize(72);  // 96 pixels at 96 dpi
  // The preview is drawn at the paint box's width, and the new frame size reaches the box only
  // once the main loop has run.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->pbPreview->width() > 1200; }));
  const QImage ours = frame->PreviewImage();
  std::string error;
  // hb-view is asked for 96 pixels because 72 points at 96 dpi are 72 * 96 / 72 = 96.
  const QImage theirs = vt::HbView(kDejaVu.string(), "This is looking good!", 96, error);
  ASSERT_TRUE(error.empty()) << error;
  // The measure is the shared ink divided by the combined ink. Equality is not asked for, since
  // two rasterizers shade the edges of glyphs differently.
  EXPECT_GE(vt::InkIoU(vt::Ink(ours), vt::Ink(theirs)), 0.95);
}

// Scrolling and exposing the preview draw the kept run again; every change of what shaping reads
// shapes anew. Each repaint equals a repaint shaped from scratch at the same options and scroll.
TEST_F(SamplePanelE2ETest, ThePreviewIsShapedAgainOnlyWhenWhatItShapesChanges) {
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  ASSERT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoaded);
  DefaultFeatures(*frame);
  QString text;
  // Forty repeats make the text wrap to more lines than the box can show, which the scrolling part
  // of the test needs.
  for (int i = 0; i < 40; ++i) text += "Office affluent flags wave. ";
  frame->edPreviewText->setEditText(text);
  // Both this and the fresh image are converted to one pixel format, so that comparing them
  // compares like with like.
  const auto painted = [&] { return frame->PreviewImage().convertToFormat(QImage::Format_RGB32); };
  // Renders straight from the container and the current options, without the run kept by the
  // frame. The scroll bar counts logical pixels and the image device pixels: a value of 50 at a
  // ratio of 1.5 becomes 75.
  const auto fresh = [&] {
    app::TPreviewGeometry geometry;
    const qreal ratio = frame->pbPreview->devicePixelRatioF();
    QImage image = app::RenderPreview(*frame->FontContainer(), frame->PreviewOptions(),
                                      static_cast<int32_t>(std::lround(frame->sbPreview->value() * ratio)), geometry);
    return image.convertToFormat(QImage::Format_RGB32);
  };
  const QImage top = painted();
  EXPECT_EQ(top, fresh());
  ASSERT_TRUE(frame->sbPreview->isEnabled()) << "the text fits: nothing to scroll";
  // Taken after the first paint, so the initial shaping is already counted and the number must
  // stay the same through the scrolling below.
  const int64_t shaped = frame->PreviewShapeCount();

  // Scrolling down two lines and back, and painting again, shape nothing.
  frame->sbPreview->setValue(2 * frame->sbPreview->singleStep());
  const QImage scrolled = painted();
  // Proves that the scroll moved the picture; otherwise an ignored scroll position could go
  // unnoticed.
  EXPECT_NE(scrolled, top);
  EXPECT_EQ(scrolled, fresh());
  frame->sbPreview->setValue(0);
  EXPECT_EQ(painted(), top);
  EXPECT_EQ(painted(), top);
  EXPECT_EQ(frame->PreviewShapeCount(), shaped);

  // Every change shapes again, and shows what a fresh repaint shows.
  const struct {
    const char* What;
    // The changes run in the order listed on one frame, so each starts from the state the former
    // ones left behind.
    std::function<void()> Change;
  } changes[] = {
      {"text", [&] { frame->edPreviewText->setEditText("Office flags " + text); }},
      {"size", [&] { frame->SetSampleTextSize(28); }},
      {"feature",  // ligatures off (the layout mode would apply them whatever is ticked)
       [&] {
         for (const char* tag : {"liga", "_shaper"})
           frame->clbFeatures->findItems(tag, Qt::MatchExactly).value(0)->setCheckState(Qt::Unchecked);
       }},
      {"alternate", [&] { frame->seAlternates->setValue(2); }},
      {"area",
       [&] {
         // The old size is kept because the paint box is resized through the main loop; painting
         // before that would still use the former area.
         const QSize was = frame->pbPreview->size();
         frame->resize(900, 300);
         ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->pbPreview->size() != was; }));
       }},
      {"colour", [&] { frame->btnColorForeground->SetColorActive(Qt::darkBlue); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.What);
    // Painting first brings the kept run up to date, so any rise in the count after this belongs
    // to the change under test.
    const QImage before = painted();
    const int64_t count = frame->PreviewShapeCount();
    c.Change();
    const QImage after = painted();
    EXPECT_EQ(after, fresh());
    // Another alternate need not look different for this text and font, so only the new shaping
    // and the match with a fresh repaint are required of it.
    if (std::string(c.What) != "alternate") {
      EXPECT_NE(after, before);
    }
    EXPECT_GT(frame->PreviewShapeCount(), count);
  }
}

TEST_F(SamplePanelE2ETest, FontsTheModeCannotTakeSayWhy) {
  auto frame = Open(true);
  // The Type 1 font is optional in SetUp, and FontIdOf gives -1 when it was not added.
  if (FontIdOf(std::string(kType1) + ".p%") > 0) {
    ASSERT_NO_FATAL_FAILURE(Select(*frame, std::string(kType1) + ".p%"));
    EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontNotSupported);
    EXPECT_EQ(app::LoadedFontStatusText(frame->LoadedFontStatus()), "Font not supported in OpenType layout features mode.");
    // A font the mode refuses is turned down before a loader is created, unlike the damaged data
    // below, which a loader has to try first.
    EXPECT_EQ(frame->FontLoader(), nullptr);
  }
  // A summary whose font data is cut short: the loader finds no font.
  const std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(kDejaVu);
  // A cut of 0 stands for a summary with no font data at all, which is refused at once; the other
  // lengths give data that exists but ends too early and so fail in the loader.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{3000}, bytes.size() / 2}) {
    TFontSummary summary;
    auto info = std::make_unique<TFontInformation>();
    info->fFullFontName = "DejaVu Sans";
    // The summary claims to be a TrueType-flavoured OpenType font, so the mode accepts it by type
    // and the damaged data gets as far as the loader.
    info->fFontType = TFontType::ftOpenTypeTT;
    info->fWeight = 400;
    summary.SetFontInfoEx(std::move(info));
    if (cut > 0) {
      auto blob = std::make_unique<uint8_t[]>(cut);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut), blob.get());
      // The summary takes over the buffer, and since a plain array does not know its length, the
      // size goes with it.
      summary.SetResBlob1(std::move(blob), static_cast<uint32_t>(cut));
    }
    frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
    if (cut == 0) {
      EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontNotSupported);
      continue;
    }
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->LoadedFontStatus() != TLoadedFontStatus::lfsFontLoading; }));
    EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontInvalid) << cut;
    EXPECT_EQ(app::LoadedFontStatusText(frame->LoadedFontStatus()), "Failed to load the font.");
    // A failed load must not leave the scripts of an earlier font in the box.
    EXPECT_EQ(frame->cbOTLFScripts->count(), 0);
  }
  // No font at all.
  frame->SelectedFontReady(nullptr, -2, TFontUsageStatus::fsNoFontSelected, "");
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsNoFont);
  EXPECT_FALSE(frame->btnOpenTypeToggle->isEnabled());
}

// Another font selected while the loader works, and the panel closed while its loader works: the
// old result never shows and nothing waits on the GUI thread.
TEST_F(SamplePanelE2ETest, AReplacedLoaderNeverShowsAndClosingNeverWaits) {
  auto frame = Open(true);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  TFontSummary summary;
  // A copy of its own lets the test announce the same font repeatedly without going through the
  // handler again.
  summary.Assign(*fClient.Modules.fSelectedFontHandler->SelectedSummary());
  // The main loop does not run between these calls, so each one replaces a loader whose result
  // cannot have been delivered yet.
  for (int i = 0; i < 3; ++i) frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  const app::TFontLoader* last = frame->FontLoader();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded; }));
  // The font shown comes from the last loader started. The earlier pointer is only compared and
  // not followed.
  EXPECT_EQ(frame->FontLoader(), last);
  frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsFontLoading);
  const auto started = std::chrono::steady_clock::now();
  frame.reset();  // the loader is still importing
  // The limit is generous for taking down a panel; a destructor that hung on the loader would risk
  // exceeding it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // The condition is never true, so the loop turns for the full 50 milliseconds and a late notice
  // has time to arrive while the frame no longer exists.
  TMainLoop::RunUntil([] { return false; }, std::chrono::milliseconds(50));  // its posted notice finds no one
}

TEST_F(SamplePanelE2ETest, TheMemoPrintsToPdfAndCopiesAsTextAndRtf) {
  if (vt::RunCommand("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
  auto frame = Open(false);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  frame->mmoSample->setPlainText("Quick zephyrs blow, vexing daft Jim.\nSecond line here");
  QPrinter printer(QPrinter::HighResolution);
  const std::string pdf = (vt::TestRoot() / "memo.pdf").string();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  frame->PrintMemo(printer);
  // The final dash sends the extracted text to standard output, where RunCommand collects it.
  const std::string text = vt::RunCommand("pdftotext " + vt::ShellQuote(pdf) + " -");
  EXPECT_NE(text.find("Quick zephyrs blow, vexing daft Jim."), std::string::npos) << text;
  EXPECT_NE(text.find("Second line here"), std::string::npos) << text;
  EXPECT_NE(vt::RunCommand("pdfinfo " + vt::ShellQuote(pdf)).find("Typara - Samples"), std::string::npos);

  frame->mmoSample->selectAll();
  frame->CopyMemoSelection();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // The memo's single line feed becomes a CR LF pair in the copied text.
  EXPECT_EQ(data->text().toStdString(), "Quick zephyrs blow, vexing daft Jim.\r\nSecond line here");
  const std::string rtf = data->data("text/rtf").toStdString();
  EXPECT_NE(rtf.find("DejaVu Sans"), std::string::npos) << rtf;
}

// Typing in the memo writes the samples once the typing has paused, not per keystroke; the
// sample's title gains " *" and the stored sample keeps its text.
TEST_F(SamplePanelE2ETest, TheSamplesAreWrittenOnceTypingPauses) {
  auto frame = Open(false);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  ASSERT_GT(frame->cmbSampleText->count(), 0);
  frame->cmbSampleText->setCurrentIndex(0);
  // Writes out anything pending, so the value read next is a settled baseline and a later
  // difference comes from the typing.
  frame->SaveSamplesNow();
  const std::string before = Settings().ReadString("samples", "data2", "");
  const QString original = frame->mmoSample->toPlainText();
  // Four separate edits without a turn of the main loop between them, so a delayed save has no
  // chance to run before the checks.
  for (const char* typed : {"a", "b", "c", "d"}) frame->mmoSample->insertPlainText(typed);
  EXPECT_TRUE(frame->SamplesSavePending());
  EXPECT_EQ(Settings().ReadString("samples", "data2", ""), before);  // nothing written per keystroke
  // Editing lets go of the chosen sample, so the memo's text no longer counts as the entry that
  // was picked.
  EXPECT_EQ(frame->cmbSampleText->currentIndex(), -1);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !frame->SamplesSavePending(); }));
  EXPECT_NE(Settings().ReadString("samples", "data2", ""), before);
  // The OpenType mode's preview text likewise.
  frame->SetOpenTypeMode(true);
  const std::string stored = Settings().ReadString("samplepanel", "otlfpreview", "");
  for (const char* text : {"W", "Wa", "Wav", "Wave"}) frame->edPreviewText->setEditText(text);
  EXPECT_TRUE(frame->SettingsSavePending());
  EXPECT_EQ(Settings().ReadString("samplepanel", "otlfpreview", ""), stored);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !frame->SettingsSavePending(); }));
  // Of the four texts the last one is what gets stored.
  EXPECT_EQ(Settings().ReadString("samplepanel", "otlfpreview", ""), "Wave");
  // The preview takes no typing: a double click says where to type.
  {
    // Records the message and answers it with OK, so no modal dialog opens to block the test.
    TRecordedMessages messages(mrOk);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the click before it returns, so the message can be checked on the next
    // line.
    QApplication::sendEvent(frame->pbPreview, &click);
    ASSERT_EQ(messages.Messages.size(), 1u);
    // Finding the text at position 0 is a test for a prefix; the rest of the message is left open.
    EXPECT_EQ(messages.Messages[0].rfind("You can not type inside this area as you are in OpenType layout features mode.", 0), 0u);
  }
  // The first panel is gone before the second opens, so what the second one shows has to come from
  // the settings.
  frame.reset();
  auto again = Open(false);
  EXPECT_EQ(again->cmbSampleText->itemText(0).isEmpty(), false);
  EXPECT_TRUE(again->mmoSample->toPlainText().contains("abcd"));
  EXPECT_NE(original, again->mmoSample->toPlainText());
  // A character from the character grid goes to the end of the memo, or of the preview text.
  again->AddToSampleUtf8("\u00e9");
  EXPECT_TRUE(again->mmoSample->toPlainText().endsWith(QString::fromUtf8("\u00e9")));
}

// The appearance setting's quality: no antialiasing, subpixel where offered, antialiasing.
TEST_F(SamplePanelE2ETest, TheMemoFontFollowsThePreviewQuality) {
  auto frame = Open(false);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  const struct {
    int Setting;
    QFont::StyleStrategy Strategy;
  } cases[] = {{1, QFont::NoAntialias}, {3, QFont::PreferAntialias}, {0, QFont::PreferDefault}};
  for (const auto& c : cases) {
    // The write is bracketed as one update, and the open panel is expected to pick up the change
    // from the settings by itself.
    Settings().BeginUpdate();
    Settings().WriteInteger("appearance", "previewquality", c.Setting);
    Settings().EndUpdate();
    // The strategy is a set of flags, so the wanted bit is masked out and other flags on the font
    // do not matter.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return (frame->MemoFont().styleStrategy() & c.Strategy) == c.Strategy; }))
        << c.Setting << " " << frame->MemoFont().styleStrategy();
  }
}

TEST_F(SamplePanelE2ETest, ScreenshotOfBothModesAndTheSliders) {
  auto frame = Open(false);
  // A fixed size keeps the screenshots comparable from run to run.
  frame->resize(760, 300);
  ASSERT_NO_FATAL_FAILURE(Select(*frame, "DejaVuSans.ttf"));
  frame->mmoSample->setPlainText("The quick brown fox jumps over the lazy dog. 0123456789");
  vt::ExpectScreenshots(frame.get(), "SampleFrameMemo");
  frame->SetOpenTypeMode(true);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded; }));
  vt::ExpectScreenshots(frame.get(), "SampleFrameOpenType");
  ASSERT_NO_FATAL_FAILURE(Select(*frame, kInter.filename().string()));
  vt::ExpectScreenshots(frame.get(), "SampleFrameVariations");
  // The weight slider off the masters.
  const fe::TVariationAxes& axes = frame->FontContainer()->VariationAxes();
  for (int32_t a = 0; a < axes.Count(); ++a)
    if (axes[a].AxisTag == "wght")
      for (int weight : {480, 820}) {
        frame->fVariationBox->Row(axes[a].LocationIndex)->fEdit->setValue(weight);
        vt::ExpectScreenshots(frame.get(), "SampleFrameVariations-wght" + std::to_string(weight));
      }
}

// The size (clamped, digits only, Ctrl + wheel), the alignment and swapped colours are kept.
TEST_F(SamplePanelE2ETest, SizeAlignmentAndColoursAreKept) {
  auto frame = Open(false);
  // Sizes are held between 6 and 128: 200 becomes 128, 3 becomes 6 and 36 stays. The last pair
  // also sets the starting size for the wheel step below.
  for (auto [asked, kept] : {std::pair{200, 128}, {3, 6}, {36, 36}}) {
    frame->SetSampleTextSize(asked);
    EXPECT_EQ(frame->SampleTextSize(), kept);
  }
  // An angle of 120 is one notch of a wheel; with Ctrl held it raises the size by one, from 36 to
  // 37.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(frame.get(), &wheel);
  EXPECT_EQ(frame->SampleTextSize(), 37);
  QLineEdit* edit = frame->cmbPreviewSize->lineEdit();
  edit->clear();
  edit->insert("1x4");  // only digits reach the box
  // An insertion with a wrong character is refused as a whole; the digits in it are not picked
  // out, so the box stays empty rather than showing 14.
  EXPECT_EQ(edit->text(), "");
  edit->insert("14");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The Return key is what applies the typed size and stores it.
  QApplication::sendEvent(edit, &enter);
  EXPECT_EQ(frame->SampleTextSize(), 14);
  EXPECT_EQ(Settings().ReadInteger("samplepanel", "textsize", 0), 14);
  frame->acAlignmentCenter->trigger();
  EXPECT_EQ(frame->SampleAlignment(), 2);
  EXPECT_EQ(Settings().ReadInteger("samplepanel", "alignment", 0), 2);
  frame->btnColorForeground->SetColorActive(QColor(10, 20, 30));
  frame->btnColorBackground->SetColorActive(QColor(250, 240, 230));
  frame->btnSwapColors->click();
  EXPECT_EQ(frame->SampleFGColor(), QColor(250, 240, 230));
  // Colours are stored as 0xRRGGBB. After the swap the foreground is 250, 240, 230, which is FA,
  // F0, E6, and the background 10, 20, 30, which is 0A, 14, 1E.
  EXPECT_EQ(Settings().ReadInteger("samplepanel", "fgcolor", 0), 0xFAF0E6);
  EXPECT_EQ(Settings().ReadInteger("samplepanel", "bgcolor", 0), 0x0A141E);
  frame.reset();
  // Built directly and not through Open, which would set black and white over the colours that are
  // to be read back.
  auto again = std::make_unique<TSampleFrame>(&fClient.Modules);
  EXPECT_EQ(again->SampleTextSize(), 14);
  EXPECT_EQ(again->SampleAlignment(), 2);
  EXPECT_EQ(again->SampleBGColor(), QColor(10, 20, 30));
}

// When the main window drops every pending request, the panel saves what waits and stops
// listening: a font selected afterwards does not reach it.
TEST_F(SamplePanelE2ETest, DroppedRequestsEndTheListening) {
  auto frame = Open(false);
  frame->mmoSample->insertPlainText("zz");
  // The main loop has not run since the edit, so the save is still waiting when the requests are
  // cleared.
  ASSERT_TRUE(frame->SamplesSavePending());
  TGlobalRequestManager::Instance().ClearRequestsAndNotifiers();
  EXPECT_FALSE(frame->SamplesSavePending());  // written at once
  const int32_t id = FontIdOf("DejaVuSans.ttf");
  fClient.Modules.fSelectedFontHandler->SetFontId(id);
  // The wait watches the handler and not the frame, since the frame is expected to hear nothing.
  // Once the handler has the font, an empty load name shows that the news did not reach the panel.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    return s && s->FontId() == id &&
           fClient.Modules.fSelectedFontHandler->SelectedCollectionId() == static_cast<int32_t>(s->FontStatus().CollectionId);
  }));
  EXPECT_TRUE(frame->FullNameLoad().empty());
  EXPECT_EQ(frame->LoadedFontStatus(), TLoadedFontStatus::lfsNoFont);
}

}  // namespace
}  // namespace vm::typara
