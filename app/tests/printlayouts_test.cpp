// The page layouts and the print job without the service: page counts and capacities by layout,
// a listing line that its font cannot show, the character set's pages by block, page placeholders, the print settings dialog's stored keys,
// and the order of jobs, pages and copies through a recording document; the pages themselves are
// printed to PDF and read back with poppler's tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QPrinter>
#include <QPainter>
#include <QPicture>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "app/print/charactergrid.h"
#include "app/print/fontinformation.h"
#include "app/print/fontlisting.h"
#include "app/print/preview.h"
#include "app/print/printjob.h"
#include "app/print/printsettings.h"
#include "app/tests/memorysettings.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "app/typara/fontgrabber.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;
using moduletest::TMainLoop;

// Fonts whose summaries are there and whose private copies are the system's own faces.
class TFakeFonts : public IPrintFontSource {
 public:
  void Add(uint32_t aId, const std::string& aFullName, const std::string& aFamily, bool aAvailable = true) {
    auto record = std::make_unique<typara::TFontGrabInfo>();
    record->fFontId = static_cast<int32_t>(aId);
    auto summary = std::make_unique<TFontSummary>();
    summary->SetFontId(static_cast<int32_t>(aId));
    auto info = std::make_unique<TFontInformation>();
    info->fFullFontName = aFullName;
    info->fFamily = info->fFamilyPref = aFamily;
    info->fSubFamilyPref = "Book";
    info->fFontType = vm::TFontType::ftOpenTypeTT;
    info->fVersion = 2370;
    info->fGlyphCount = 6253;
    summary->SetFontInfoEx(std::move(info));
    if (aAvailable) record->fSummary = std::move(summary);
    record->fCachedInfo = {typara::TFontCacheQueryStatus::cqrCached, aFamily};
    fRecords[aId] = std::move(record);
  }
  TFontInformation& Info(uint32_t aId) { return *fRecords.at(aId)->fSummary->FontInfo(); }
  // Called by the print job's thread too.
  void Collect(const TPrintFontList& aFonts) override {
    std::lock_guard lock(fLock);
    for (const TBasicFontInfo& f : aFonts) Collected.push_back(f.fFontId);
  }
  typara::TFontGrabInfo* FindFontGrabInfo(uint32_t aFontId) override {
    auto it = fRecords.find(aFontId);
    return it == fRecords.end() ? nullptr : it->second.get();
  }
  void FlushOutdated() override {}
  void SetReadyCallback(std::function<void()> aReady) override { Ready = std::move(aReady); }
  // Makes the font's summary arrive and tells the owner.
  void Arrive(uint32_t aId, const std::string& aFullName, const std::string& aFamily) {
    Add(aId, aFullName, aFamily);
    if (Ready) Ready();
  }
  std::vector<uint32_t> Collected;
  std::function<void()> Ready;

 private:
  std::mutex fLock;  // guards Collected
  std::map<uint32_t, std::unique_ptr<typara::TFontGrabInfo>> fRecords;
};

TPrintFontList FontList(int aCount, uint32_t aFirst = 1) {
  TPrintFontList fonts;
  for (int i = 0; i < aCount; ++i) {
    const uint32_t id = aFirst + static_cast<uint32_t>(i);
    fonts.emplace_back(id, id * 10, "Font " + std::to_string(id), "Family", TFontType::ftOpenTypeTT, false, 400, true);
  }
  return fonts;
}

// A4 with the given content height and width (in millimetres), from a 20 mm corner.
void SetPage(TPreviewFonts& aLayout, double aHeight = 257, double aWidth = 170) {
  aLayout.SetPage(QSize(21000, 29700), QRect(2000, 2000, MmToUnits(aWidth), MmToUnits(aHeight)));
  aLayout.CalculateNumberOfPages();
}

TEST(PageLayouts, PagesAndCapacitiesByLayout) {
  vt::TestApplication();
  TFakeFonts fonts;
  struct Case {
    const char* what;
    TPrintOptions layout;
    int32_t size;
    std::string line2;
    double height;
    int fonts;
    int32_t perPage, pages;
  };
  const std::vector<Case> cases = {
      {"information: one font per page", TPrintOptions::poFontInformation, 18, "x", 257, 7, 1, 7},
      {"listing, two lines at 18 pt", TPrintOptions::poFontListing, 18, "second", 257, 21, 10, 3},
      {"listing, one line at 18 pt", TPrintOptions::poFontListing, 18, "", 257, 7, 18, 1},
      {"compact at 18 pt", TPrintOptions::poFontListingCompact, 18, "second", 257, 73, 36, 3},
      {"a size of 3 counts as 5", TPrintOptions::poFontListing, 3, "", 257, 1, 66, 1},
      {"a size of 200 counts as 128", TPrintOptions::poFontListing, 200, "", 257, 3, 2, 2},
      // An entry taller than the page still gets a page of its own.
      {"entry taller than the page", TPrintOptions::poFontListing, 128, "second", 100, 3, 1, 3},
      {"compact entry taller than the page", TPrintOptions::poFontListingCompact, 128, "", 50, 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPrintSettings settings;
    settings.Texts.FontSize = c.size;
    settings.Texts.Line2 = c.line2;
    TPrintFontList ids = FontList(c.fonts);
    auto layout = CreatePreviewFonts(c.layout, ids, fonts, settings);
    SetPage(*layout, c.height);
    auto* linear = dynamic_cast<TPreviewFontsLinear*>(layout.get());
    ASSERT_NE(linear, nullptr);
    EXPECT_TRUE(layout->CalculationCompleted());
    EXPECT_EQ(linear->NumberOfFontsPerPage(), c.perPage);
    EXPECT_EQ(layout->NumberOfPages(), c.pages);
  }
  // Seven fonts at three per page: three pages, the last with the seventh font alone.
  TPrintSettings settings;
  settings.Texts.FontSize = 18;
  TPrintFontList ids = FontList(7);
  TPreviewFontsFontListing listing(ids, fonts, settings);
  SetPage(listing, 3 * 25 - 2 + 0.5);
  EXPECT_EQ(listing.NumberOfFontsPerPage(), 3);
  EXPECT_EQ(listing.NumberOfPages(), 3);
  TPrintFontList page;
  listing.GetPageFonts(3, page);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].fFontId, 7u);
  listing.GetPageFonts(0, page);
  EXPECT_TRUE(page.empty());
  listing.GetPageFonts(4, page);
  EXPECT_TRUE(page.empty());
  EXPECT_TRUE(listing.PageInitialized(4)) << "a page without fonts is ready";
  // Preparing page 2 asks for its fonts, then those of pages 3 and 1.
  listing.InitPage(2);
  EXPECT_EQ(fonts.Collected, (std::vector<uint32_t>{4, 5, 6, 7, 1, 2, 3}));
  fonts.Collected.clear();
  listing.InitPage(0);
  EXPECT_EQ(fonts.Collected, (std::vector<uint32_t>{1, 2, 3})) << "page 0 asks only for its neighbour";
}

TEST(PageLayouts, ListingMeasuresScaleWithTheSize) {
  const TListingMeasures at18 = TListingMeasures::At(18);
  EXPECT_EQ(at18.OneLine, 1400);
  EXPECT_EQ(at18.TwoLines, 2500);
  EXPECT_EQ(at18.FirstOffset, 300);
  EXPECT_EQ(at18.FirstBand, 1100);
  EXPECT_EQ(at18.SecondOffset, 1000);
  EXPECT_EQ(at18.SecondBand, 1000);
  EXPECT_EQ(TListingMeasures::At(9).OneLine, 700);
  EXPECT_EQ(ListingFontSize(3), 5);
  EXPECT_EQ(ListingFontSize(200), 128);
}

TEST(PageLayouts, AsciiGridAndTitles) {
  vt::TestApplication();
  EXPECT_EQ(TPreviewFontsFontInformation::AsciiGridSize(MmToUnits(160)), (std::pair<int32_t, int32_t>{18, 6}));
  EXPECT_EQ(TPreviewFontsFontInformation::AsciiGridSize(MmToUnits(170)), (std::pair<int32_t, int32_t>{19, 5}));
  TFakeFonts fonts;
  TPrintSettings settings;
  TPrintFontList three = FontList(3), one = FontList(1);
  EXPECT_EQ(TPreviewFontsFontInformation(three, fonts, settings).PageTitle(), "Font Information");
  EXPECT_EQ(TPreviewFontsFontInformation(one, fonts, settings).PageTitle(), "Font 1 Font Information");
  EXPECT_EQ(TPreviewFontsFontListing(one, fonts, settings).PageTitle(), "Font Listing");
  EXPECT_EQ(TPreviewFontsFontListingCompact(one, fonts, settings).PageTitle(), "Compact Font Listing");
  // The character set takes the first ten fonts, and the caller's list shrinks with them.
  TPrintFontList fifteen = FontList(15);
  TPreviewFontsCharacterGrid grid(fifteen, fonts, settings);
  EXPECT_EQ(fifteen.size(), 10u);
  EXPECT_EQ(grid.PageTitle(), "Character Set");
  EXPECT_EQ(TPreviewFontsCharacterGrid(one, fonts, settings).PageTitle(), "Font 1 Character Set");
}

// A listing's sample line in a font of another script than the line's (Devanagari letters only,
// for a Latin line) prints a text the font has, the name of its script, not a row of empty boxes;
// a Latin font prints the Latin line, and a Latin text for a line it cannot show.
TEST(PageLayouts, AListingLineTheFontCannotShowPrintsItsScriptInstead) {
  vt::TestApplication();
  const char* const devanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
  const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(devanagari) || !std::filesystem::exists(dejavu)) GTEST_SKIP() << "fonts missing";
  ASSERT_GE(QFontDatabase::addApplicationFont(devanagari), 0);
  ASSERT_GE(QFontDatabase::addApplicationFont(dejavu), 0);
  // The first entry's first sample line, painted at a tenth of the page's units.
  const auto line = [&](const std::string& aFamily, const std::string& aText) {
    TFakeFonts fonts;
    fonts.Add(1, aFamily, aFamily);
    TPrintSettings settings;
    settings.Texts.FontSize = 18;
    settings.Texts.Line1 = aText;
    TPrintFontList ids = FontList(1);
    TPreviewFontsFontListing listing(ids, fonts, settings);
    SetPage(listing);
    QImage page(2100, 2970, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter painter(&page);
      painter.scale(0.1, 0.1);
      TPageCanvas canvas{painter};
      listing.PaintPage(1, canvas);
    }
    const TListingMeasures m = TListingMeasures::At(18);
    const QRect band(listing.PageBounds().left(), listing.PageBounds().top() + 200 + m.FirstOffset,
                     listing.PageBounds().width(), m.FirstBand);
    return page.copy(QRect(band.left() / 10, band.top() / 10, band.width() / 10, band.height() / 10));
  };
  const QImage shown = line("Noto Sans Devanagari", "The quick brown fox");
  EXPECT_EQ(shown, line("Noto Sans Devanagari", "देवनागरी"));
  EXPECT_NE(shown, line("Noto Sans Devanagari", "अआइ"));
  // The Latin font prints its Latin line, and a Latin one for a line of a script it lacks.
  const QImage latin = line("DejaVu Sans", "The quick brown fox");
  EXPECT_NE(latin, line("DejaVu Sans", "Fox"));
  EXPECT_EQ(latin, line("DejaVu Sans", "देवनागरी"));
  int ink = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ink += qGray(shown.pixel(x, y)) < 128;
  EXPECT_GT(ink, 20);
}

TEST(PageLayouts, PagePlaceholders) {
  vt::TestApplication();
  TFakeFonts fonts;
  TPrintSettings settings;
  TPrintFontList ids = FontList(3);
  TPreviewFontsFontInformation layout(ids, fonts, settings);
  SetPage(layout);
  layout.SetCreatedAt(1700000000);
  const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000);
  const QLocale locale;
  EXPECT_EQ(layout.ExpandPagePlaceholders("{Title}: Page {page_number} of {NUMBER_OF_PAGES}", 2, true),
            "Font Information: Page 2 of 3");
  EXPECT_EQ(layout.ExpandPagePlaceholders("{date_time}|{DATE}|{Time}", 1, true),
            (locale.toString(created, QLocale::ShortFormat) + "|" + locale.toString(created.date(), QLocale::ShortFormat) +
             "|" + locale.toString(created.time(), QLocale::ShortFormat))
                .toStdString());
  // On paper the date is the moment of printing.
  EXPECT_NE(layout.ExpandPagePlaceholders("{DATE_TIME}", 1, false), layout.ExpandPagePlaceholders("{DATE_TIME}", 1, true));
}

TEST(PageLayouts, CharacterPagesByBlock) {
  // Rows of 13 mm, captions of 4.4 mm, a grid 50 mm high: three rows per page with one caption.
  const auto pages = [](int32_t aRows, const std::vector<int32_t>& aStarts, int32_t aHeight = 5000) {
    std::vector<TPageCharacterGrid> out;
    AddFontPages(out, 0, aRows, aHeight, 1300, 440, [&](int32_t aRow) {
      return std::find(aStarts.begin(), aStarts.end(), aRow) != aStarts.end();
    });
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (const TPageCharacterGrid& p : out) rows.emplace_back(p.FirstRow, p.LastRow);
    return rows;
  };
  using R = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(pages(0, {}), (R{{0, -1}})) << "a font without characters gets its title page";
  EXPECT_EQ(pages(3, {0}), (R{{0, 2}}));
  EXPECT_EQ(pages(7, {0}), (R{{0, 2}, {3, 5}, {6, 6}}));
  // A block whose caption and first row no longer fit starts the next page, caption included; the
  // same row without a caption fits.
  EXPECT_EQ(pages(5, {0, 3}, 5700), (R{{0, 2}, {3, 4}}));
  EXPECT_EQ(pages(5, {0}, 5700), (R{{0, 3}, {4, 4}}));
  EXPECT_EQ(pages(2, {0}, 100), (R{{0, 0}, {1, 1}})) << "a row taller than the grid takes a page of its own";
}

TEST(PrintSettings, DialogStoresWhatItShows) {
  vt::TestApplication();
  vt::TMemorySettings store;
  {
    TPrintSettingsForm form(&store);
    form.Initialize();
    EXPECT_TRUE(form.rbFontInformation->isChecked());
    EXPECT_EQ(form.cbMaxPages->currentText(), "2");
    EXPECT_EQ(form.cbFooterLeft->currentText().toStdString(), DefaultFooterLeft(&store));
    EXPECT_EQ(form.cbFooterRight->currentText(), "Page {Page_Number} of {Number_Of_Pages}");
    EXPECT_EQ(form.seTop->value(), 20);
    form.cbFontSize->setEditText("abc");
    form.cbMaxPages->setEditText("0");
    form.rbFontListingCompact->setChecked(true);
    form.cbHeaderLeft->setEditText("{Date} left");
    form.mmParagraph->setPlainText("one\ntwo");
    form.seLeft->setValue(12.5);
    form.Finalize();
  }
  EXPECT_EQ(store.ReadInteger("printing", "content.textsize", -1), 18);
  EXPECT_EQ(store.ReadInteger("printing", "maxpages", -1), 0);
  EXPECT_EQ(store.ReadInteger("printing", "layout", -1), 3);
  EXPECT_EQ(store.ReadString("printing", "header.txt.left", ""), "{Date} left");
  EXPECT_EQ(store.ReadString("printing", "content.paragraph", ""), "one\r\ntwo");
  EXPECT_DOUBLE_EQ(store.ReadFloat("printing", "metrics.left", 0), 12.5);
  EXPECT_FALSE(store.ReadBool("charactergrid", "showasciichar", false)) << "the grid's keys are not written";
  const TPrintSettings loaded = LoadPrintSettings(&store);
  EXPECT_EQ(loaded.Texts.Paragraph, "one\r\ntwo");
  EXPECT_EQ(loaded.HeadersAndFooters.HeaderLeft, "{Date} left");
  // A stored layout out of range opens on the font information; cancelling writes nothing.
  store.WriteInteger("printing", "layout", 7);
  TPrintSettingsForm form(&store);
  form.Initialize();
  EXPECT_EQ(form.PrintOptions(), TPrintOptions::poFontInformation);
  EXPECT_EQ(form.cbFontSize->currentText(), "18");
  EXPECT_EQ(form.lblInfo->text(), "Prints one font per page. The page will contain basic font information, ASCII "
                                   "character set and both single lines and paragraphs in different font sizes.");
}

// The preview's loading panel shows only when a page's fonts take longer than 400 ms, and goes
// 100 ms after the page is painted; zoom and paging by keys.
TEST(PreviewWindow, LoaderZoomAndKeys) {
  TMainLoop loop;
  TFakeFonts fonts;
  fonts.Add(1, "Font 1", "DejaVu Sans");
  fonts.Add(2, "Font 2", "DejaVu Sans", false);
  TPrintFontList ids = FontList(2);
  QPrinter printer;
  TPreviewForm form(fonts, nullptr);
  form.fIds = &ids;
  form.Printer = &printer;
  form.Initialize();
  form.show();
  EXPECT_EQ(form.PaintedPage(), 1);
  EXPECT_EQ(form.LoaderAction(), TLoaderAction::laLoaderPreHide);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.LoaderAction() == TLoaderAction::laLoaderHidden; }));
  const auto key = [&](int aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, aKey, aModifiers);
    QApplication::sendEvent(&form, &press);
  };
  key(Qt::Key_PageDown);
  EXPECT_EQ(form.LogicalCurrentPage(), 2);
  EXPECT_EQ(form.PaintedPage(), -1) << "font 2 has not arrived";
  EXPECT_EQ(form.LoaderAction(), TLoaderAction::laLoaderPreShow);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.LoaderAction() == TLoaderAction::laLoaderShowing; }));
  EXPECT_TRUE(form.pnlLoader->isVisible());
  fonts.Arrive(2, "Font 2", "DejaVu Sans");
  EXPECT_EQ(form.PaintedPage(), 2);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.LoaderAction() == TLoaderAction::laLoaderHidden; }));
  EXPECT_FALSE(form.pnlLoader->isVisible());
  key(Qt::Key_Period);
  EXPECT_EQ(form.LogicalCurrentPage(), 2) << "no page after the last";
  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(form.LogicalCurrentPage(), 1);
  form.SetZoom(100);
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(form.PrintPreview->Zoom(), 80);
  key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(form.PrintPreview->Zoom(), 100);
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(form.ZoomMode(), TPreviewForm::TZoomMode::zmFitPage);
  EXPECT_TRUE(form.acFitPage->isChecked());
  form.Finalize();
}

// Jobs, pages and copies as a printer would receive them.
class TRecordingDocument : public IPrintDocument {
 public:
  void BeginDoc(const std::string& aTitle) override {
    Events.push_back("job " + aTitle);
    fPainter.begin(&fPicture);
    ++Jobs;
  }
  QPainter& Canvas() override { return fPainter; }
  void PagePainted(int32_t aPage) override { Events.push_back(std::to_string(aPage)); }
  void NewPage() override {}
  void EndDoc() override {
    Events.emplace_back("end");
    fPainter.end();
  }
  void Abort() override {
    Events.emplace_back("abort");
    if (fPainter.isActive()) fPainter.end();
  }
  bool Printing() const override { return fPainter.isActive(); }
  bool Aborted() const override { return false; }
  int32_t DeviceCopies() const override { return PrinterCopies; }
  bool PrintsToFile() const override { return ToFile; }
  int32_t PrinterCopies = 1;
  bool ToFile = false;
  std::vector<std::string> Events;  // read once the job has ended
  std::atomic<int> Jobs{0};

 private:
  QPicture fPicture;  // records, draws nothing
  QPainter fPainter;
};

std::string Joined(const std::vector<std::string>& aEvents) {
  std::string out;
  for (const std::string& e : aEvents) out += (out.empty() ? "" : ",") + e;
  return out;
}

TEST(PrintJob, OrderOfJobsPagesAndCopies) {
  TMainLoop loop;  // serves the job's synchronised calls
  TFakeFonts fonts;
  for (uint32_t id = 1; id <= 5; ++id) fonts.Add(id, "Font " + std::to_string(id), "DejaVu Sans");
  struct Case {
    const char* what;
    int fonts;
    int32_t start, end, copies;
    bool collate;
    int32_t maxPages, printerCopies;
    std::string events;
    bool toFile = false;
  };
  const std::vector<Case> cases = {
      {"five pages, two per job", 5, -1, -1, 1, false, 2, 1,
       "job Typara - Font Information 1,1,2,end,job Typara - Font Information 3,3,4,end,"
       "job Typara - Font Information 5,5,end"},
      {"one job when the pages fit", 5, -1, -1, 1, false, 5, 1,
       "job Typara - Font Information,1,2,3,4,5,end"},
      {"maxpages 0: one job, numbered", 3, -1, -1, 1, false, 0, 1, "job Typara - Font Information 1,1,2,3,end"},
      {"collated copies", 3, -1, -1, 3, true, 100, 1, "job Typara - Font Information,1,2,3,1,2,3,1,2,3,end"},
      {"uncollated copies", 3, -1, -1, 3, false, 100, 1, "job Typara - Font Information,1,1,1,2,2,2,3,3,3,end"},
      {"the printer makes the copies", 3, -1, -1, 3, true, 100, 3, "job Typara - Font Information,1,2,3,end"},
      {"the current page only", 3, 2, 2, 1, false, 2, 1, "job Typara - Font Information,2,end"},
      {"one font titles the job", 1, -1, -1, 1, false, 2, 1, "job Typara - Font 1 Font Information,1,end"},
      // A file is one document, whatever a spooler's job may hold.
      {"to a file: one job", 5, -1, -1, 1, false, 2, 1, "job Typara - Font Information,1,2,3,4,5,end", true},
      {"to a file, collated copies", 2, -1, -1, 2, true, 1, 1, "job Typara - Font Information,1,2,1,2,end", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPrintFontList ids = FontList(c.fonts);
    TPreviewFontsFontInformation layout(ids, fonts, TPrintSettings{});
    SetPage(layout);
    TRecordingDocument document;
    document.PrinterCopies = c.printerCopies;
    document.ToFile = c.toFile;
    TPrintProgressThread job(layout, document, c.start, c.end, c.copies, c.collate, c.maxPages);
    job.Start();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return job.FinishedState() != TProgressThreadState::tfBusy; }));
    ASSERT_TRUE(job.WaitFor());
    EXPECT_EQ(job.FinishedState(), TProgressThreadState::tfCompleted) << job.FinishedText();
    EXPECT_EQ(Joined(document.Events), c.events);
    EXPECT_EQ(job.TotalNumberOfPrintedPages(), job.TotalNumberOfPages());
  }
}

// Stopping while a page waits for its font keeps the finished jobs and discards the open one; a
// failing document ends the job with the error text.
TEST(PrintJob, StopAndFailure) {
  TMainLoop loop;
  TFakeFonts fonts;
  for (uint32_t id = 1; id <= 4; ++id) fonts.Add(id, "Font " + std::to_string(id), "DejaVu Sans", id != 3);
  TPrintFontList ids = FontList(4);
  TPreviewFontsFontInformation layout(ids, fonts, TPrintSettings{});
  SetPage(layout);
  {
    TRecordingDocument document;
    TPrintProgressThread job(layout, document, -1, -1, 1, false, 2);
    job.Start();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return document.Jobs == 2; }));
    job.Abort();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return job.FinishedState() != TProgressThreadState::tfBusy; }));
    EXPECT_EQ(job.FinishedState(), TProgressThreadState::tfAbortedByUser);
    EXPECT_EQ(Joined(document.Events),
              "job Typara - Font Information 1,1,2,end,job Typara - Font Information 3,abort");
  }
  struct TFailingDocument : TRecordingDocument {
    void NewPage() override { throw Exception("out of paper"); }
  } failing;
  fonts.Add(3, "Font 3", "DejaVu Sans");
  TPrintProgressThread job(layout, failing, -1, -1, 1, false, 10);
  job.Start();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return job.FinishedState() != TProgressThreadState::tfBusy; }));
  EXPECT_EQ(job.FinishedState(), TProgressThreadState::tfError);
  EXPECT_EQ(job.FinishedText(), "An error occured. Please try again.");
  EXPECT_EQ(Joined(failing.Events), "job Typara - Font Information,1,abort");
}

}  // namespace
}  // namespace vm::app
