// Printing over the real service, client library and font grabber with Debian's DejaVu fonts
// indexed: the preview window shows each layout once the fonts have arrived (and its screenshots),
// and pages printed to PDF are read back with poppler (pdfinfo page counts, pdftotext headers and
// footers, pdffonts embedded faces); the information page's title, rasterised with pdftoppm, has
// the ink of hb-view's rendering of the same text and size.
#include <QApplication>
#include <QPainter>
#include <QPicture>
#include <QMainWindow>
#include <QPrinter>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/dialogs/progress.h"
#include "app/print/charactergrid.h"
#include "app/print/fontinformation.h"
#include "app/print/preview.h"
#include "app/print/printjob.h"
#include "app/print/printsettings.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/tests/testresources.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/layoutmanager.h"
#include "platform/testsupport/process.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using namespace vm::app;
using vm::moduletest::TMainLoop;
namespace vt = vm::testing;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string Shell(const std::string& aCommand) {
  int status = -1;
  const std::string out = vt::RunCommand(aCommand + " 2>&1", &status);
  EXPECT_EQ(status, 0) << aCommand << "\n" << out;
  return out;
}

int PdfPages(const fs::path& aPdf) {
  const std::string info = Shell("pdfinfo " + vt::ShellQuote(aPdf.string()));
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

class PrintE2ETest : public vt::TWithResources<SettingsE2ETest> {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    IndexFontFolders({kDejaVu});
    fSource = std::make_unique<TGrabberFontSource>(*fClient.Modules.fFontGrabber);
  }
  void TearDown() override {
    fSource.reset();
    SettingsE2ETest::TearDown();
  }
  static TPrintFontList Fonts(const std::vector<std::string>& aNames) {
    TPrintFontList fonts;
    for (const std::string& name : aNames) {
      std::istringstream row(Sql("SELECT f.id || ' ' || f.collection_id FROM fonts f JOIN fonts_data d ON d.font_id = "
                                 "f.id WHERE d.fullfontname = '" + name + "';"));
      uint32_t id = 0, collection = 0;
      EXPECT_TRUE(row >> id >> collection) << name;
      fonts.emplace_back(id, collection, name, name, app::TFontType::ftOpenTypeTT, false, 400, false);
    }
    return fonts;
  }
  std::unique_ptr<TPreviewForm> OpenPreview(TPrintFontList& aFonts, TPrintOptions aLayout) {
    auto form = std::make_unique<TPreviewForm>(*fSource, Settings().Wrapper());
    form->AfterConstruction();
    form->fIds = &aFonts;
    form->PrintOptions = aLayout;
    form->Initialize();
    return form;
  }
  std::unique_ptr<TGrabberFontSource> fSource;
};

TEST_F(PrintE2ETest, PreviewShowsPagesWhenTheirFontsArrive) {
  TPrintFontList fonts = Fonts({"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"});
  auto form = OpenPreview(fonts, TPrintOptions::poFontInformation);
  form->show();
  EXPECT_EQ(form->LogicalTotalPages(), 3);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 1; })) << glinttest::ServiceLog();
  EXPECT_EQ(form->edPage->text(), "1 of 3");
  EXPECT_FALSE(form->acPrevious->isEnabled());
  EXPECT_TRUE(form->acNext->isEnabled());
  form->acNext->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 2; }));
  EXPECT_EQ(form->edPage->text(), "2 of 3");
  for (const char* refused : {"0", "4", "two"}) EXPECT_FALSE(form->GoToTypedPage(refused)) << refused;
  EXPECT_TRUE(form->GoToTypedPage("3"));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 3; }));
  EXPECT_FALSE(form->acNext->isEnabled());
  form->ZoomToTypedText("85%");
  EXPECT_EQ(form->PrintPreview->Zoom(), 85);
  form->ZoomToTypedText("abc");
  EXPECT_EQ(form->PrintPreview->Zoom(), 85);
  form->ZoomToTypedText("60");
  EXPECT_EQ(form->cbZoom->currentText(), "60%");
  EXPECT_TRUE(form->PrintPreview->Picture().size() > 0);
  form->Finalize();
}

// Without a stored placement the window is centred on the screen; the placement it leaves is the
// next window's; one that lies off the desktop is not taken.
TEST_F(PrintE2ETest, PreviewPlacementIsStoredAndRestored) {
  QMainWindow main;
  TLayoutManager layouts(Settings(), main, nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const auto centred = [&](const QWidget& aForm) {
    return (aForm.geometry().center() - area.center()).manhattanLength() <= 1;
  };
  const auto open = [&] {
    auto form = std::make_unique<TPreviewForm>(*fSource, Settings().Wrapper(), &layouts);
    form->AfterConstruction();
    return form;
  };
  {
    auto form = open();
    EXPECT_TRUE(centred(*form)) << form->geometry().x() << "," << form->geometry().y();
    form->show();
    form->setGeometry(120, 80, 640, 480);
  }
  EXPECT_EQ(Settings().ReadInteger("position", "preview.left", 0), 120);
  EXPECT_EQ(Settings().ReadInteger("position", "preview.width", 0), 640);
  {
    auto form = open();
    EXPECT_EQ(form->geometry(), QRect(120, 80, 640, 480));
  }
  Settings().WriteInteger("position", "preview.left", area.right() + 5000);
  {
    auto form = open();
    EXPECT_TRUE(centred(*form)) << form->geometry().x() << "," << form->geometry().y();
  }
}

// The character set layout counts on its own thread while the preview flushes outdated records on
// the main thread: a reader of the font source holds its flushes off (one that comes meanwhile
// from another thread is skipped, not waited for) and counts on its own copy; the next flush drops
// what is outdated.
TEST_F(PrintE2ETest, FlushesOfTheFontSourceFreeNothingAReaderHolds) {
  const TPrintFontList fonts = Fonts({"DejaVu Sans"});
  const uint32_t id = fonts[0].fFontId;
  TTyparaFontGrabber& grabber = *fClient.Modules.fFontGrabber;
  fSource->Collect(fonts);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return grabber.FindAvailable(static_cast<int32_t>(id)) != nullptr; }));
  const std::unique_ptr<TFontSummary> copy = fSource->CopyAvailableSummary(id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FontId(), static_cast<int32_t>(id));
  // Newer collections make the record outdated.
  for (int32_t i = 0; i < TTyparaFontGrabber::kKeptCollections; ++i) fSource->Collect({});

  bool kept = false;
  fSource->WithAvailableRecord(id, [&](const TFontGrabInfo& aRecord) {
    std::thread flusher([&] { fSource->FlushOutdated(); });
    flusher.join();
    kept = grabber.FindFontGrabInfo(static_cast<int32_t>(id)) == &aRecord && aRecord.fSummary->FontId() == copy->FontId();
  });
  EXPECT_TRUE(kept) << "a flush freed the record being read";
  fSource->FlushOutdated();
  EXPECT_EQ(grabber.FindFontGrabInfo(static_cast<int32_t>(id)), nullptr);
  EXPECT_EQ(fSource->CopyAvailableSummary(id), nullptr);
}

TEST_F(PrintE2ETest, CharacterSetPagesGrowWhileCounted) {
  TPrintFontList fonts = Fonts({"DejaVu Sans Mono"});
  auto form = OpenPreview(fonts, TPrintOptions::poCharacterSet);
  auto* grid = dynamic_cast<TPreviewFontsCharacterGrid*>(form->PreviewFonts());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->NumberOfColumns(), 17000 / 1050);
  // The summary arrives on this thread's loop: nothing can be counted before it runs.
  EXPECT_EQ(form->edPage->text(), "0 of 0");
  EXPECT_FALSE(form->acNext->isEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return grid->CalculationCompleted(); })) << glinttest::ServiceLog();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 1; }));
  EXPECT_GT(form->LogicalTotalPages(), 5) << "DejaVu Sans Mono has thousands of characters";
  EXPECT_EQ(form->edPage->text().toStdString(), "1 of " + std::to_string(form->LogicalTotalPages()));
  // The page shown first, while the pages were still counted, is drawn again with the final count
  // in its footer: it is the page as it is drawn now.
  QPicture now;
  {
    QPainter painter(&now);
    painter.setRenderHint(QPainter::Antialiasing);
    TPageCanvas canvas{painter, true};
    form->PreviewFonts()->PaintPage(1, canvas);
  }
  const QPicture& shown = form->PrintPreview->Picture();
  EXPECT_EQ(QByteArray(shown.data(), static_cast<qsizetype>(shown.size())),
            QByteArray(now.data(), static_cast<qsizetype>(now.size())));
  form->Finalize();
}

TEST_F(PrintE2ETest, PrintedPdfHasThePagesTextsAndFaces) {
  TPrintFontList fonts = Fonts({"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"});
  auto form = OpenPreview(fonts, TPrintOptions::poFontInformation);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 1; })) << glinttest::ServiceLog();
  form->Finalize();  // the jobs are the layout's only users from here on
  const fs::path pdf = fs::temp_directory_path() / ("print-" + std::to_string(::getpid()) + ".pdf");
  const fs::path second = pdf.parent_path() / (pdf.stem().string() + " (2).pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  const auto print = [&](int32_t aMaxPages) {
    TPrinterDocument document(printer);
    TPrintProgressThread job(*form->PreviewFonts(), document, -1, -1, 1, false, aMaxPages);
    job.Start();
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return job.FinishedState() != TProgressThreadState::tfBusy; }));
    EXPECT_EQ(job.FinishedState(), TProgressThreadState::tfCompleted) << job.FinishedText();
    return document.Jobs();
  };
  ASSERT_EQ(print(100), 1);
  const std::string quoted = vt::ShellQuote(pdf.string());
  EXPECT_EQ(PdfPages(pdf), 3);
  const std::string text = Shell("pdftotext -layout " + quoted + " -");
  for (const char* expected : {"Font Information", "Page 1 of 3", "Page 3 of 3", "Printed with Typara from Velmora",
                               "Revision Version", "ASCII Character Set (font size 15)", "DejaVu Sans Mono"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Nothing is cut: no text crosses the bottom or an edge, no size stands without its sample.
  EXPECT_EQ(Shell("/usr/bin/python3 " + vt::ShellQuote(vt::SourcePath("app/tests/fixtures/pdfcut.py").string()) + " " +
                  quoted),
            "pages 3\n");
  // Each printed face is the font cache's private copy of the font, embedded.
  const std::string faces = Shell("pdffonts " + quoted);
  for (const TBasicFontInfo& font : fonts) {
    const typara::TFontGrabInfo* record = fSource->FindFontGrabInfo(font.fFontId);
    ASSERT_NE(record, nullptr) << font.fFullFontName;
    const std::string face = record->fCachedInfo.FullNameLoad + " ";
    const size_t at = faces.find(face);
    ASSERT_NE(at, std::string::npos) << face << "\n" << faces;
    const std::string line = faces.substr(at, faces.find('\n', at) - at);
    EXPECT_NE(line.find(" yes "), std::string::npos) << "embedded: " << line;
  }

  // The title of page 1 against hb-view: the same text, face and size, at 600 dpi.
  const std::string face = Shell("fc-match -f '%{file}' sans-serif:bold");
  const fs::path dir = pdf.parent_path();
  const std::string page = (dir / ("title-" + std::to_string(::getpid()))).string();
  const std::string shaped = page + "-hb.png";
  Shell("pdftoppm -r 600 -f 1 -l 1 -gray -png -singlefile " + quoted + " " + vt::ShellQuote(page));
  Shell("hb-view --font-size=" + std::to_string(20.0 * 600 / 72) + " --margin=20 --output-format=png -o " +
      vt::ShellQuote(shaped) + " " + vt::ShellQuote(face) + " 'DejaVu Sans'");
  // Ink masks cropped to their bounding boxes; the title band lies between the header rule at
  // 20 mm and the rule under the title at 30 mm from the top.
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "def ink(img):\n"
      "  m = img.convert('L').point(lambda v: 255 if v < 128 else 0)\n"
      "  return m.crop(m.getbbox())\n"
      "page = Image.open(sys.argv[1])\n"
      "band = page.crop((0, int(20.5 / 25.4 * 600), page.width, int(29.5 / 25.4 * 600)))\n"
      "a, b = ink(band), ink(Image.open(sys.argv[2]))\n"
      "best = 0\n"
      "for dx in range(-2, 3):\n"
      "  for dy in range(-2, 3):\n"
      "    w, h = max(a.width, b.width) + 4, max(a.height, b.height) + 4\n"
      "    A = Image.new('L', (w, h)); A.paste(a, (2, 2))\n"
      "    B = Image.new('L', (w, h)); B.paste(b, (2 + dx, 2 + dy))\n"
      "    pa, pb = A.getdata(), B.getdata()\n"
      "    inter = sum(1 for x, y in zip(pa, pb) if x and y)\n"
      "    union = sum(1 for x, y in zip(pa, pb) if x or y)\n"
      "    best = max(best, inter / union)\n"
      "print('%.3f' % best)\n";
  const double iou = std::stod(Shell("/usr/bin/python3 -c " + vt::ShellQuote(script) + " " +
                                   vt::ShellQuote(page + ".png") + " " + vt::ShellQuote(shaped)));
  EXPECT_GE(iou, 0.9);

  // Two pages per spooler's job, printed to a file: still the one file of three pages.
  EXPECT_EQ(print(2), 1);
  EXPECT_EQ(PdfPages(pdf), 3);
  EXPECT_FALSE(fs::exists(second));
  const std::string again = Shell("pdftotext -layout " + quoted + " -");
  for (const char* expected : {"Page 1 of 3", "Page 2 of 3", "Page 3 of 3"})
    EXPECT_NE(again.find(expected), std::string::npos) << expected << "\n" << again;
  // Kept for a look when something failed.
  if (!HasFailure())
    for (const fs::path& f : {pdf, second, fs::path(page + ".png"), fs::path(shaped)}) fs::remove(f);
}

TEST_F(PrintE2ETest, ScreenshotPreviewAndSettings) {
  TPrintFontList fonts = Fonts({"DejaVu Sans", "DejaVu Serif Bold", "DejaVu Sans Mono", "DejaVu Sans Condensed"});
  const std::pair<TPrintOptions, const char*> layouts[] = {
      {TPrintOptions::poFontInformation, "PreviewForm-FontInformation"},
      {TPrintOptions::poCharacterSet, "PreviewForm-CharacterSet"},
      {TPrintOptions::poFontListing, "PreviewForm-FontListing"},
      {TPrintOptions::poFontListingCompact, "PreviewForm-FontListingCompact"}};
  for (const auto& [layout, name] : layouts) {
    SCOPED_TRACE(name);
    TPrintFontList ids = fonts;
    auto form = OpenPreview(ids, layout);
    form->resize(900, 700);
    form->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->PaintedPage() == 1; })) << glinttest::ServiceLog();
    form->SetZoomMode(TPreviewForm::TZoomMode::zmFitWidth);
    EXPECT_EQ(vt::TakeScreenshots(form.get(), name), std::vector<std::string>{});
    form->Finalize();
  }
  {
    // The job's progress while its first page waits for a font that never arrives.
    struct TNoFonts : IPrintFontSource {
      void Collect(const TPrintFontList&) override {}
      typara::TFontGrabInfo* FindFontGrabInfo(uint32_t) override { return nullptr; }
      void FlushOutdated() override {}
      void SetReadyCallback(std::function<void()>) override {}
    } none;
    TPrintFontList missing = Fonts({"DejaVu Sans"});
    TPreviewFontsFontInformation layout(missing, none, TPrintSettings{});
    layout.SetPage(QSize(21000, 29700), QRect(2000, 2000, 17000, 25700));
    layout.CalculateNumberOfPages();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const fs::path pdf = fs::temp_directory_path() / ("progress-" + std::to_string(::getpid()) + ".pdf");
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    TPrinterDocument document(printer);
    TPrintProgressThread job(layout, document, -1, -1, 1, false, 2);
    TApplicationProgress progress;
    TProgressDialog dialog(nullptr, progress, job);
    dialog.setWindowTitle("Print Progress");
    dialog.btnCancel->setText("&Stop");
    dialog.show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.lblAction->text() == "Preparing print job..."; }));
    EXPECT_EQ(vt::TakeScreenshots(&dialog, "PrintProgress"), std::vector<std::string>{});
    dialog.btnCancel->click();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return job.FinishedState() != TProgressThreadState::tfBusy; }));
    EXPECT_EQ(job.FinishedState(), TProgressThreadState::tfAbortedByUser);
    EXPECT_FALSE(fs::exists(pdf)) << "the open job is discarded";
  }
  TPrintSettingsForm settings(Settings().Wrapper());
  settings.AfterConstruction();
  settings.Initialize();
  settings.PrepareScreenshot();
  EXPECT_EQ(vt::TakeScreenshots(&settings, "PrintSettingsForm"), std::vector<std::string>{});
  settings.PageControl1->setCurrentIndex(3);
  EXPECT_EQ(vt::TakeScreenshots(&settings, "PrintSettingsForm-General"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vm::typara
