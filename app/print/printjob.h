#pragma once
// The print job: a progress worker that prints a range of a layout's pages onto a print document,
// behind the progress dialog ("Printed %d out of %d pages", Stop). A long print is split into jobs
// of at most "maxpages" pages (0 or less: one job) for a printer's spooler; printed to a file it is
// one job, so that one print makes one file whose "{Number_Of_Pages}" is the file's page count.
// Copies are made by the printer when it makes them itself, otherwise by repeating the pages, whole
// sets when collated, each page in turn when not.
//
// Threads: the worker is the only user of the layout and the document while it runs; the main
// thread only runs the dialog. It waits (polling) for the layout's page count and for each page's
// fonts, which the font grabber delivers on the main thread.
#include <QPainter>
#include <QPrinter>
#include <memory>
#include <string>

#include "app/dialogs/progressthread.h"
#include "app/print/pagelayouts.h"

namespace vm::app {

// What a print job draws on: a document of jobs and pages, with a canvas in page units.
class IPrintDocument {
 public:
  virtual ~IPrintDocument() = default;
  // A new print job named aTitle; its first page is open.
  virtual void BeginDoc(const std::string& aTitle) = 0;
  virtual QPainter& Canvas() = 0;
  // After page aLayoutPage has been painted.
  virtual void PagePainted(int32_t aLayoutPage) { (void)aLayoutPage; }
  virtual void NewPage() = 0;
  // The job goes to the printer.
  virtual void EndDoc() = 0;
  // The open job is discarded.
  virtual void Abort() = 0;
  // Whether a job is open and the printer takes it.
  virtual bool Printing() const = 0;
  virtual bool Aborted() const = 0;
  // The copies the printer makes itself (1: the program repeats the pages).
  virtual int32_t DeviceCopies() const = 0;
  // Whether the pages go into a file rather than to a printer's spooler: a file holds the whole
  // print as one document, however many pages a spooler's job may take.
  virtual bool PrintsToFile() const { return false; }
};

// Jobs on a QPrinter: a CUPS job each. Printed to a file (a PDF), the print is one job in that one
// file; should a caller still begin a second job, it goes to "<name> (2).pdf" beside the first
// rather than over it.
class TPrinterDocument : public IPrintDocument {
 public:
  explicit TPrinterDocument(QPrinter& aPrinter);
  ~TPrinterDocument() override;
  void BeginDoc(const std::string& aTitle) override;
  QPainter& Canvas() override { return fPainter; }
  void NewPage() override;
  void EndDoc() override;
  void Abort() override;
  bool Printing() const override;
  bool Aborted() const override { return fAborted; }
  int32_t DeviceCopies() const override;
  bool PrintsToFile() const override { return !fOutputFile.isEmpty(); }
  int32_t Jobs() const { return fJobs; }

  // The painter of a paint device scaled to page units, its origin at the sheet's corner.
  static void ScaleToPageUnits(QPainter& aPainter, int aResolution);

 private:
  QPrinter& fPrinter;
  QPainter fPainter;
  QString fOutputFile;
  int32_t fJobs = 0;
  bool fAborted = false;
};

// The sheet in page units and the content area within it (the margins taken off).
void PageOfPrinter(const QPrinter& aPrinter, const TPrintOptionsMetrics& aMargins, QSize& aSheet, QRect& aBounds);

class TPrintProgressThread final : public TProgressThreadEx {
  VM_CLASS(TPrintProgressThread, EThreadExException)

  // aPageStart -1 prints all pages. Neither object is owned.
  TPrintProgressThread(TPreviewFonts& aLayout, IPrintDocument& aDocument, int32_t aPageStart, int32_t aPageEnd,
                       int32_t aCopies, bool aCollate, int32_t aMaxPagesPerJob);
  ~TPrintProgressThread() override;

  int32_t TotalNumberOfPages() const { return fTotalNumberOfPages; }
  int32_t TotalNumberOfPrintedPages() const { return fTotalNumberOfPrintedPages; }

 protected:
  void DoWork() override;

 private:
  void WaitUntil(const std::function<bool()>& aReady, uint32_t aInterval);
  std::string ProgressText() const;

  TPreviewFonts& fLayout;
  IPrintDocument& fDocument;
  int32_t fPageStart, fPageEnd, fCopies;
  bool fCollate;
  int32_t fMaxPagesPerJob;
  std::atomic<int32_t> fTotalNumberOfPages{0};
  std::atomic<int32_t> fTotalNumberOfPrintedPages{0};
};

}  // namespace vm::app
