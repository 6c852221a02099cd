/*
 * Prints layout pages from a worker thread onto a print document, and wraps QPrinter as such a
 * document. DoWork waits for the layout, works out copies and job size, then for each page opens a
 * job if none is open, prepares and paints the page, and closes the job or starts the next sheet.
 * TPrinterDocument keeps one painter active from BeginDoc until EndDoc or Abort, so these calls
 * must pair up.
 */
#include "app/print/printjob.h"

#include <QFile>
#include <QFileInfo>
#include <limits>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {
constexpr const char* kPrintError = "An error occured. Please try again.";
}

TPrinterDocument::TPrinterDocument(QPrinter& aPrinter) : fPrinter(aPrinter), fOutputFile(aPrinter.outputFileName()) {}

TPrinterDocument::~TPrinterDocument() {
  // A job still open here is discarded. The printer belongs to the caller, so its original file
  // name is put back.
  if (fPainter.isActive()) Abort();
  fPrinter.setOutputFileName(fOutputFile);
}

void TPrinterDocument::ScaleToPageUnits(QPainter& aPainter, int aResolution) {
  // Page units are 2540 to the inch, or 100 to the millimetre: at 300 dpi the scale is about
  // 0.118, and 2540 units cover 300 dots.
  const qreal scale = aResolution / 2540.0;
  aPainter.scale(scale, scale);
}

void TPrinterDocument::BeginDoc(const std::string& aTitle) {
  ++fJobs;
  fAborted = false;
  // For fonts.pdf the first job keeps the name and the second gets "fonts (2).pdf" in the same
  // folder. Building from fOutputFile keeps the numbers from piling up.
  if (!fOutputFile.isEmpty() && fJobs > 1) {
    const QFileInfo file(fOutputFile);
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    fPrinter.setOutputFileName(file.path() + "/" + file.completeBaseName() + QString(" (%1)").arg(fJobs) + suffix);
  }
  fPrinter.setDocName(ToQ(aTitle));
  fPrinter.setFullPage(true);
  if (!fPainter.begin(&fPrinter)) throw Exception("The printer did not start the job");
  ScaleToPageUnits(fPainter, fPrinter.resolution());
}

void TPrinterDocument::NewPage() {
  if (!fPrinter.newPage()) throw Exception("The printer did not start a page");
}

void TPrinterDocument::EndDoc() {
  if (fPainter.isActive()) fPainter.end();
}

void TPrinterDocument::Abort() {
  fAborted = true;
  if (fPainter.isActive()) {
    fPrinter.abort();
    fPainter.end();
  }
  // A file of a job that did not finish is not kept.
  if (fPrinter.outputFormat() == QPrinter::PdfFormat && !fPrinter.outputFileName().isEmpty())
    QFile::remove(fPrinter.outputFileName());
}

bool TPrinterDocument::Printing() const {
  return fPainter.isActive() && fPrinter.printerState() != QPrinter::Aborted &&
         fPrinter.printerState() != QPrinter::Error;
}

int32_t TPrinterDocument::DeviceCopies() const {
  return fPrinter.supportsMultipleCopies() ? std::max(1, fPrinter.copyCount()) : 1;
}

void PageOfPrinter(const QPrinter& aPrinter, const TPrintOptionsMetrics& aMargins, QSize& aSheet, QRect& aBounds) {
  // Points are 1/72 inch: an A4 width of 595 points gives 595 * 25.4 / 72, about 209.9 mm.
  const QSizeF mm = aPrinter.pageLayout().fullRectPoints().size() * (25.4 / 72.0);
  aSheet = QSize(MmToUnits(mm.width()), MmToUnits(mm.height()));
  aBounds = QRect(QPoint(MmToUnits(aMargins.Left), MmToUnits(aMargins.Top)),
                  QPoint(aSheet.width() - MmToUnits(aMargins.Right), aSheet.height() - MmToUnits(aMargins.Bottom)));
}

TPrintProgressThread::TPrintProgressThread(TPreviewFonts& aLayout, IPrintDocument& aDocument, int32_t aPageStart,
                                           int32_t aPageEnd, int32_t aCopies, bool aCollate, int32_t aMaxPagesPerJob)
    : TProgressThreadEx("TPrintProgressThread"),
      fLayout(aLayout),
      fDocument(aDocument),
      fPageStart(aPageStart),
      fPageEnd(aPageEnd),
      fCopies(aCopies),
      fCollate(aCollate),
      fMaxPagesPerJob(aMaxPagesPerJob) {
  AfterConstruction();
}

// The worker uses this object's fields, so it has to finish before they are destroyed.
TPrintProgressThread::~TPrintProgressThread() { TerminateAndWait(); }

void TPrintProgressThread::WaitUntil(const std::function<bool()>& aReady, uint32_t aInterval) {
  while (!aReady()) {
    if (Aborted() || CheckTerminated()) AbortTask();
    Sleep(aInterval);
  }
}

std::string TPrintProgressThread::ProgressText() const {
  return Format("Printed %d out of %d pages", {fTotalNumberOfPrintedPages.load(), fTotalNumberOfPages.load()});
}

void TPrintProgressThread::DoWork() {
  SetProgress("Preparing print job...", 0, true);
  WaitUntil([this] { return fLayout.CalculationCompleted(); }, 50);
  // The page count is known only after the wait above, so -1 is resolved here.
  if (fPageStart == -1) {
    fPageStart = 1;
    fPageEnd = fLayout.NumberOfPages();
  }
  const int32_t pages = std::max(0, fPageEnd - fPageStart + 1);
  fTotalNumberOfPrintedPages = 0;
  fTotalNumberOfPages = pages;
  int32_t sets = 1, repeats = 1;
  // Two copies of pages 1 to 3 make a total of 6: collated, sets is 2 and the order 1 2 3 1 2 3;
  // otherwise repeats is 2 and the order 1 1 2 2 3 3.
  if (fDocument.DeviceCopies() <= 1 && fCopies > 1) {
    fTotalNumberOfPages = fCopies * pages;
    (fCollate ? sets : repeats) = fCopies;
  }
  // A file takes the whole print as one job; a spooler's jobs hold at most maxpages pages.
  const int32_t maxPages = fDocument.PrintsToFile() ? std::numeric_limits<int32_t>::max() : fMaxPagesPerJob;
  const bool oneJob = fTotalNumberOfPages <= maxPages;
  int32_t inJob = 0;
  bool open = false;  // a job has begun and not yet ended
  try {
    for (int32_t s = 1; s <= sets; ++s) {
      for (int32_t k = fPageStart; k <= fPageEnd; ++k) {
        for (int32_t c = 1; c <= repeats; ++c) {
          if (Aborted() || CheckTerminated()) AbortTask();
          if (inJob == 0) {
            // Split jobs are named by their first printed page: five pages at two per job are
            // numbered 1, 3 and 5.
            fDocument.BeginDoc(oneJob ? Format("Typara - %s", {fLayout.PageTitle()})
                                      : Format("Typara - %s %d", {fLayout.PageTitle(), fTotalNumberOfPrintedPages + 1}));
            open = true;
          }
          if (!fDocument.Printing()) {
            // Raising s and k to their ends makes the break leave all three loops, and inJob 0
            // keeps the final EndDoc from running.
            fDocument.Abort();
            open = false;
            inJob = 0;
            s = sets;
            k = fPageEnd;
            break;
          }
          fLayout.InitPage(k);
          WaitUntil([&] { return fLayout.PageInitialized(k); }, 10);
          TPageCanvas canvas{fDocument.Canvas(), false};
          canvas.Painter.save();
          fLayout.PaintPage(k, canvas);
          canvas.Painter.restore();
          fDocument.PagePainted(k);
          ++inJob;
          ++fTotalNumberOfPrintedPages;
          SetProgress(ProgressText(), fTotalNumberOfPages > 0 ? fTotalNumberOfPrintedPages * 100 / fTotalNumberOfPages : 0);
          // A full job is closed without NewPage, as the next BeginDoc opens its own first page.
          // The last page gets none either, or a blank sheet would follow.
          if (inJob == maxPages) {
            fDocument.EndDoc();
            open = false;
            inJob = 0;
          } else if (fTotalNumberOfPrintedPages < fTotalNumberOfPages) {
            fDocument.NewPage();
          }
          fLayout.FlushOutdated();
        }
      }
    }
  } catch (const EProgressThreadAborted&) {
    // The finished jobs stay with the printer; only an open one is discarded.
    if (open) fDocument.Abort();
    throw;
  } catch (const std::exception&) {
    if (open) fDocument.Abort();
    throw Exception(kPrintError);
  }
  if (inJob > 0) fDocument.EndDoc();
  SetProgress(ProgressText(), 100, true);
}

}  // namespace vm::app
