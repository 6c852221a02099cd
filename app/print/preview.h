#pragma once
// The print preview window: the printed catalogue one page at a time, with paging, zoom, the
// printer's set-up and the print dialog. It makes the layout chosen in the print settings, gives
// it the content area of the printer's paper, and records the current page (a QPicture) through
// the layout once the page's fonts are ready; a "Loading..." panel shows when that takes longer
// than 400 ms. Confirming the print dialog closes the window with OK and leaves the page range,
// copies and collation for the print job. The window takes the placement stored under
// "position"/"preview" by the layout manager given when it lies on the desktop, else it is centred
// on the screen; it stores its placement there when it goes.
//
// Main thread only: the font source's ready callback and the character set layout's page count
// arrive on it.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPicture>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <memory>

#include "app/baseforms/modalform.h"
#include "app/controls/animatedloader.h"
#include "app/print/pagelayouts.h"

class QPrinter;

namespace vm::typara {
class TLayoutManager;
}

namespace vm::app {

// The sheet of paper: the recorded page drawn at a zoom with a shadow, in a scroll area.
class TPrintPreviewPage : public QWidget {
  Q_OBJECT

 public:
  explicit TPrintPreviewPage(QWidget* aParent = nullptr);
  void SetSheet(const QSize& aSheet);
  const QSize& Sheet() const { return fSheet; }
  // Percent of the sheet's real size on the screen.
  void SetZoom(int32_t aPercent);
  int32_t Zoom() const { return fZoom; }
  QPicture& Picture() { return fPicture; }
  void ClearPicture() { fPicture = QPicture(); }
  // Screen pixels per page unit at the current zoom.
  double Scale() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  QSize fSheet{21000, 29700};
  int32_t fZoom = 100;
  QPicture fPicture;
};

class TPreviewForm : public TModalForm {
  Q_OBJECT

 public:
  enum class TZoomMode : uint8_t { zmPercent, zmFitWidth, zmFitPage };

  // Neither object is owned; both outlive the window.
  TPreviewForm(IPrintFontSource& aFonts, TAbstractSettings* aSettings, typara::TLayoutManager* aLayouts = nullptr,
               QWidget* aParent = nullptr);
  ~TPreviewForm() override;

  // The fonts (not owned; the layout may shorten them) and the layout, set before Initialize.
  TPrintFontList* fIds = nullptr;
  TPrintOptions PrintOptions = TPrintOptions::poFontInformation;
  // The printer whose paper is shown (default: the program's printer).
  QPrinter* Printer = nullptr;

  void Initialize();
  void Finalize();

  TPreviewFonts* PreviewFonts() const { return ThePreviewFonts.get(); }
  int32_t LogicalTotalPages() const { return fLogicalTotalPages; }
  int32_t LogicalCurrentPage() const { return fLogicalCurrentPage; }
  void SetLogicalCurrentPage(int32_t aPage);
  int32_t PaintedPage() const { return fPaintedPage; }
  TLoaderAction LoaderAction() const { return fLoaderAction; }
  TZoomMode ZoomMode() const { return fZoomMode; }
  void SetZoom(int32_t aPercent);
  void SetZoomMode(TZoomMode aMode);
  // The page box's text as typed and confirmed: false (a beep) for anything but a page number.
  bool GoToTypedPage(const QString& aText);
  // The zoom box's text confirmed ("85%" or "85").
  void ZoomToTypedText(const QString& aText);
  // Recalculates the pages for the printer's paper and shows page 1 again.
  void RecalculatePages();

  int32_t PrintPageStart = -1, PrintPageEnd = -1;
  int32_t Copies = 1;
  bool Collate = false;

  QToolBar* tbPreview;
  QAction *acPrint, *acPrintSettings, *acFitWidth, *acFitPage, *acFirst, *acPrevious, *acNext, *acLast, *acClose;
  QComboBox* cbZoom;
  QLineEdit* edPage;
  QScrollArea* sbPreview;
  TPrintPreviewPage* PrintPreview;
  QFrame* pnlLoader;
  QTimer* tmrLoader;

 protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void LoadCurrentPage();
  void PaintCurrentPage();
  void UpdateControls();
  void SetLoaderAction(TLoaderAction aAction);
  void NumberOfPagesChanged(int32_t aPages);
  void ApplyZoomMode();
  void ShowPrintDialog();
  void ShowPrinterSetup();
  void PlaceLoader();
  void MovePage(int32_t aDelta);

  IPrintFontSource& fFonts;
  TAbstractSettings* fSettings;
  typara::TLayoutManager* fLayouts;
  std::unique_ptr<TPreviewFonts> ThePreviewFonts;
  int32_t fLogicalTotalPages = 0;
  int32_t fLogicalCurrentPage = 0;
  int32_t fPaintedPage = -1;
  TLoaderAction fLoaderAction = TLoaderAction::laLoaderHidden;
  TZoomMode fZoomMode = TZoomMode::zmFitPage;
  bool fInitialized = false;
};

}  // namespace vm::app
