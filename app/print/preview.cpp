/*
 * Shows a print layout one page at a time. Initialize creates the layout, RecalculatePages gives
 * it the paper and counts its pages, and LoadCurrentPage asks it to prepare the current one.
 * PaintCurrentPage then records that page into a QPicture, either at once or later from the font
 * source's ready callback. fLogicalCurrentPage is the page wanted and fPaintedPage the one
 * recorded; while they differ, a paint is still due. Zooming replays the recorded picture at
 * another scale, so it needs no work from the layout. UpdateControls brings the toolbar in line
 * with this state after each change.
 */
#include "app/print/preview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/print/charactergrid.h"
#include "app/print/printer.h"
#include "app/print/printjob.h"
#include "app/typara/layoutmanager.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {
// Upper limit in percent for typed, stepped and fitted zooms alike, since they all pass through
// TPrintPreviewPage::SetZoom.
constexpr int32_t kMaxZoom = 400;
// Pixels around the sheet, independent of the zoom. sizeHint, paintEvent and ApplyZoomMode must
// use the same margin, or a fitted page would no longer match the room computed for it.
constexpr int kPageMargin = 10;
}  // namespace

TPrintPreviewPage::TPrintPreviewPage(QWidget* aParent) : QWidget(aParent) {
  setObjectName("PrintPreview");
  // paintEvent fills only the sheet and its shadow, so Qt has to paint the background around them.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPrintPreviewPage::SetSheet(const QSize& aSheet) {
  fSheet = aSheet;
  // The scroll area is not set to resize its widget, so the page sets its own size and the scroll
  // bars follow from that.
  resize(sizeHint());
  update();
}

void TPrintPreviewPage::SetZoom(int32_t aPercent) {
  // The lower limit of 1 keeps Scale above zero.
  fZoom = std::clamp(aPercent, 1, kMaxZoom);
  resize(sizeHint());
  update();
}

// Page units are hundredths of a millimetre, 2540 to the inch. At 100% and 96 dpi a sheet 21000
// units wide takes 21000 * 96 / 2540 = 793 whole pixels.
double TPrintPreviewPage::Scale() const { return fZoom / 100.0 * logicalDpiX() / 2540.0; }

QSize TPrintPreviewPage::sizeHint() const {
  // The extra 4 pixels leave room for the shadow, which is drawn 3 pixels right of and below the
  // sheet. The 793 pixel sheet thus asks for 793 + 20 + 4 = 817.
  return QSize(static_cast<int>(fSheet.width() * Scale()) + 2 * kPageMargin + 4,
               static_cast<int>(fSheet.height() * Scale()) + 2 * kPageMargin + 4);
}

void TPrintPreviewPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect sheet(kPageMargin, kPageMargin, static_cast<int>(fSheet.width() * Scale()),
                    static_cast<int>(fSheet.height() * Scale()));
  // The shadow goes first, so that the white sheet covers all of it but the right and bottom
  // edges.
  p.fillRect(sheet.translated(3, 3), Qt::black);
  p.fillRect(sheet, Qt::white);
  // Set while the painter still works in pixels. After the translate and scale below, the same
  // rectangle would be read in page units.
  p.setClipRect(sheet);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.translate(sheet.topLeft());
  p.scale(Scale(), Scale());
  p.drawPicture(0, 0, fPicture);
}

// Builds the widgets and connections only. The layout comes with Initialize, and until then the
// print actions stay disabled and the page box reads "0 of 0".
TPreviewForm::TPreviewForm(IPrintFontSource& aFonts, TAbstractSettings* aSettings, typara::TLayoutManager* aLayouts,
                           QWidget* aParent)
    : TModalForm(aParent), fFonts(aFonts), fSettings(aSettings), fLayouts(aLayouts) {
  setObjectName("PreviewForm");
  setWindowTitle("Print Preview");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  ApplySystemFont(this, 0);
  // A hidden widget gets its resize event when it is shown, so resizeEvent does not run here,
  // before the widgets it uses exist.
  resize(900, 700);

  tbPreview = new QToolBar(this);
  tbPreview->setObjectName("tbPreview");
  tbPreview->setIconSize(QSize(24, 24));
  const auto action = [&](const char* aName, const char* aHint, int aIcon) {
    QAction* a = tbPreview->addAction(aHint);
    a->setObjectName(aName);
    a->setToolTip(aHint);
    if (ResourceModule && aIcon >= 0) a->setIcon(ResourceModule->ScaledIcon(aIcon, ScalePercentage(this)));
    return a;
  };
  acPrint = action("acPrint", "Print", 37);
  acPrintSettings = action("acPrintSettings", "Print Settings", 33);
  tbPreview->addSeparator();
  acFitWidth = action("acFitWidth", "Fit Width", 34);
  acFitPage = action("acFitPage", "Fit Page", 35);
  // The two fit actions form no exclusive group. UpdateControls sets both marks from fZoomMode, so
  // clicking the mode already in force leaves its mark on.
  acFitWidth->setCheckable(true);
  acFitPage->setCheckable(true);
  tbPreview->addSeparator();
  cbZoom = new QComboBox(tbPreview);
  cbZoom->setObjectName("cbZoom");
  cbZoom->setEditable(true);
  // Typed text is never added to the list, which keeps the item positions fixed for the index
  // lookup in the activated handler.
  cbZoom->setInsertPolicy(QComboBox::NoInsert);
  cbZoom->setMaxVisibleItems(15);
  // The order is tied to that handler: items 0 to 7 match kZooms, 8 is the width and 9 the whole
  // page.
  cbZoom->addItems({"400%", "200%", "150%", "125%", "100%", "75%", "50%", "25%", "Fit Width", "Fit Page"});
  cbZoom->setMinimumContentsLength(9);
  tbPreview->addWidget(cbZoom);
  tbPreview->addSeparator();
  acFirst = action("acFirst", "First Page", 95);
  acPrevious = action("acPrevious", "Previous Page", 96);
  edPage = new QLineEdit("0 of 0", tbPreview);
  edPage->setObjectName("edPage");
  edPage->setAlignment(Qt::AlignCenter);
  edPage->setFixedWidth(std::max(80, fontMetrics().horizontalAdvance("0000 of 0000") + 12));
  tbPreview->addWidget(edPage);
  acNext = action("acNext", "Next Page", 97);
  acLast = action("acLast", "Last Page", 98);
  auto* spacer = new QWidget(tbPreview);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tbPreview->addWidget(spacer);
  acClose = tbPreview->addAction("Close");
  acClose->setObjectName("acClose");

  sbPreview = new QScrollArea(this);
  sbPreview->setObjectName("sbPreview");
  sbPreview->setFrameShape(QFrame::NoFrame);
  sbPreview->setBackgroundRole(QPalette::Dark);
  sbPreview->setAlignment(Qt::AlignCenter);
  PrintPreview = new TPrintPreviewPage;
  sbPreview->setWidget(PrintPreview);

  // Not part of the layout below, so it can float over the page; PlaceLoader centres it.
  pnlLoader = new QFrame(this);
  pnlLoader->setObjectName("pnlLoader");
  pnlLoader->setFrameShape(QFrame::Box);
  pnlLoader->setAutoFillBackground(true);
  QPalette white = pnlLoader->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, QColor(128, 128, 128));
  pnlLoader->setPalette(white);
  auto* loading = new QLabel("Loading...", pnlLoader);
  loading->setObjectName("lblLoading");
  QFont bold = loading->font();
  bold.setBold(true);
  loading->setFont(bold);
  loading->setAlignment(Qt::AlignCenter);
  auto* busy = new QProgressBar(pnlLoader);
  // An empty range makes the bar a busy indicator without a percentage.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  auto* loaderLayout = new QVBoxLayout(pnlLoader);
  loaderLayout->addWidget(busy);
  loaderLayout->addWidget(loading);
  pnlLoader->setFixedSize(200, 96);
  pnlLoader->hide();
  tmrLoader = new QTimer(this);
  // One timer serves both delays, so starting one cancels the other.
  tmrLoader->setSingleShot(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbPreview);
  layout->addWidget(sbPreview, 1);

  connect(acPrint, &QAction::triggered, this, &TPreviewForm::ShowPrintDialog);
  connect(acPrintSettings, &QAction::triggered, this, &TPreviewForm::ShowPrinterSetup);
  connect(acFitWidth, &QAction::triggered, this, [this] { SetZoomMode(TZoomMode::zmFitWidth); });
  connect(acFitPage, &QAction::triggered, this, [this] { SetZoomMode(TZoomMode::zmFitPage); });
  // Without pages this passes 0, which SetLogicalCurrentPage turns down.
  connect(acFirst, &QAction::triggered, this, [this] { SetLogicalCurrentPage(std::min(1, fLogicalTotalPages)); });
  connect(acLast, &QAction::triggered, this, [this] { SetLogicalCurrentPage(fLogicalTotalPages); });
  connect(acPrevious, &QAction::triggered, this, [this] { MovePage(-1); });
  connect(acNext, &QAction::triggered, this, [this] { MovePage(1); });
  connect(acClose, &QAction::triggered, this, [this] { SetModalResult(mrCancel); });
  // activated is sent for a choice by the user, not for the setEditText in UpdateControls, so
  // refreshing the box does not set the zoom again.
  connect(cbZoom, &QComboBox::activated, this, [this](int aIndex) {
    static constexpr int32_t kZooms[] = {400, 200, 150, 125, 100, 75, 50, 25};
    if (aIndex >= 0 && aIndex < 8) SetZoom(kZooms[aIndex]);
    else if (aIndex == 8) SetZoomMode(TZoomMode::zmFitWidth);
    else if (aIndex == 9) SetZoomMode(TZoomMode::zmFitPage);
  });
  connect(cbZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { ZoomToTypedText(cbZoom->currentText()); });
  connect(edPage, &QLineEdit::returnPressed, this, [this] {
    if (!GoToTypedPage(edPage->text())) QApplication::beep();
  });
  // Completes whichever delayed step is pending. The Showing and Hidden states start no timer.
  connect(tmrLoader, &QTimer::timeout, this, [this] {
    if (fLoaderAction == TLoaderAction::laLoaderPreShow) SetLoaderAction(TLoaderAction::laLoaderShowing);
    else if (fLoaderAction == TLoaderAction::laLoaderPreHide) SetLoaderAction(TLoaderAction::laLoaderHidden);
  });
  // The stored placement when it lies on the desktop; else centred on the screen.
  if (!fLayouts || !fLayouts->RestoreFormPlacement("position", "preview", *this, false)) {
    QScreen* screen = aParent ? aParent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      // Shrunk to the free area before it is centred. On an area of 1920 x 1040 at the origin, the
      // 900 x 700 window moves to (959 - 449, 519 - 349) = (510, 170).
      resize(std::min(width(), area.width()), std::min(height(), area.height()));
      move(area.center() - rect().center());
    }
  }
  UpdateControls();
}

TPreviewForm::~TPreviewForm() {
  // The font source outlives the window and its callback holds this, so it is unhooked first.
  fFonts.SetReadyCallback({});
  if (fLayouts) fLayouts->StoreFormPlacement("position", "preview", *this);
  // The layout may hold a callback into this window as well; it goes while the window's members
  // and widgets still exist.
  ThePreviewFonts.reset();
}

// Needs fIds, PrintOptions and, if wanted, Printer set beforehand. A ready callback that comes
// before the layout exists does nothing, as PaintCurrentPage checks for it.
void TPreviewForm::Initialize() {
  fFonts.SetReadyCallback([this] { PaintCurrentPage(); });
  if (!Printer) Printer = &CurrentPrinter();
  // -1 means that no page range was chosen.
  PrintPageStart = PrintPageEnd = -1;
  // Static, because the layout is given a reference to the list and may outlast this call.
  static TPrintFontList kNone;
  ThePreviewFonts = CreatePreviewFonts(PrintOptions, fIds ? *fIds : kNone, fFonts, LoadPrintSettings(fSettings));
  // The character grid is the one layout whose page count is followed after the first calculation.
  if (auto* grid = dynamic_cast<TPreviewFontsCharacterGrid*>(ThePreviewFonts.get()))
    grid->OnNumberOfPagesChange = [this](int32_t aPages) { NumberOfPagesChanged(aPages); };
  // Set before RecalculatePages, whose UpdateControls enables the print actions by it.
  fInitialized = true;
  RecalculatePages();
  // Comes after RecalculatePages because the fit is computed from the sheet set there.
  SetZoomMode(TZoomMode::zmFitPage);
}

// Ends the preview but keeps the layout object, since the print job still takes it from
// PreviewFonts().
void TPreviewForm::Finalize() {
  fFonts.SetReadyCallback({});
  if (ThePreviewFonts) ThePreviewFonts->Finalize();
}

void TPreviewForm::RecalculatePages() {
  if (!ThePreviewFonts) return;
  QSize sheet;
  QRect bounds;
  PageOfPrinter(*Printer, ThePreviewFonts->Settings().Metrics, sheet, bounds);
  // The layout needs the content area before it can count its pages.
  ThePreviewFonts->SetPage(sheet, bounds);
  PrintPreview->SetSheet(sheet);
  ThePreviewFonts->CalculateNumberOfPages();
  fLogicalTotalPages = ThePreviewFonts->NumberOfPages();
  // The page is loaded again even when it was the current one.
  fLogicalCurrentPage = fLogicalTotalPages > 0 ? 1 : 0;
  fPaintedPage = -1;
  // Drops the page recorded for the former paper, so it is not shown on the new sheet while page 1
  // loads.
  PrintPreview->ClearPicture();
  PrintPreview->update();
  LoadCurrentPage();
}

void TPreviewForm::SetLogicalCurrentPage(int32_t aPage) {
  // Scrolls to the top even when the page stays the same.
  sbPreview->verticalScrollBar()->setValue(0);
  if (aPage == fLogicalCurrentPage || aPage < 1 || aPage > fLogicalTotalPages) return;
  fLogicalCurrentPage = aPage;
  LoadCurrentPage();
}

// Checks the range itself, so that at the first or last page a further step leaves the scroll
// position alone.
void TPreviewForm::MovePage(int32_t aDelta) {
  const int32_t page = fLogicalCurrentPage + aDelta;
  if (page >= 1 && page <= fLogicalTotalPages) SetLogicalCurrentPage(page);
}

void TPreviewForm::LoadCurrentPage() {
  if (fLogicalCurrentPage > 0 && ThePreviewFonts) {
    try {
      // Started before the work, so the 400 ms include the preparation of the page.
      SetLoaderAction(TLoaderAction::laLoaderPreShow);
      fPaintedPage = -1;
      ThePreviewFonts->InitPage(fLogicalCurrentPage);
      // Paints at once if the page is ready. Otherwise it returns without effect and the ready
      // callback calls it again.
      PaintCurrentPage();
      ThePreviewFonts->FlushOutdated();
    } catch (...) {
    }
  }
  UpdateControls();
}

// May be called any number of times for a page. It records when the layout has the page ready and
// it is not yet painted, so repeated ready callbacks cost little.
void TPreviewForm::PaintCurrentPage() {
  if (!ThePreviewFonts || fLogicalCurrentPage <= 0 || fLogicalCurrentPage == fPaintedPage ||
      !ThePreviewFonts->PageInitialized(fLogicalCurrentPage))
    return;
  QPicture picture;
  {
    // The inner block ends the painter before the picture is used; a recording is complete only
    // then.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    TPageCanvas canvas{painter, true};
    try {
      ThePreviewFonts->PaintPage(fLogicalCurrentPage, canvas);
    } catch (...) {
    }
  }
  // Recorded in page units; paintEvent scales it to the current zoom.
  PrintPreview->Picture() = picture;
  PrintPreview->update();
  fPaintedPage = fLogicalCurrentPage;
  SetLoaderAction(TLoaderAction::laLoaderPreHide);
  UpdateControls();
}

// Starts page 1 if there was none before. A page still loading needs nothing here, because its
// paint is yet to come: if the count goes from 10 to 12 while page 3 is shown, page 3 is recorded
// again, but not while fPaintedPage is -1.
void TPreviewForm::NumberOfPagesChanged(int32_t aPages) {
  const bool changed = aPages != fLogicalTotalPages;
  fLogicalTotalPages = aPages;
  if (fLogicalCurrentPage == 0 && aPages > 0) {
    fLogicalCurrentPage = 1;
    LoadCurrentPage();
  } else if (changed && fPaintedPage > 0 && fPaintedPage == fLogicalCurrentPage) {
    // The page shown names the number of pages (its footer): drawn again with the new one.
    fPaintedPage = -1;
    PaintCurrentPage();
  }
  UpdateControls();
}

// Moves the loading panel through its states. A page painted after 50 ms restarts the timer with
// laLoaderPreHide, so the panel never appears. If it is already up, it stays for another 100 ms,
// and a new page begun in that time keeps it up without flicker.
void TPreviewForm::SetLoaderAction(TLoaderAction aAction) {
  fLoaderAction = aAction;
  switch (aAction) {
    case TLoaderAction::laLoaderPreShow: tmrLoader->start(400); break;
    case TLoaderAction::laLoaderPreHide: tmrLoader->start(100); break;
    case TLoaderAction::laLoaderShowing:
      PlaceLoader();
      pnlLoader->show();
      pnlLoader->raise();
      break;
    case TLoaderAction::laLoaderHidden: pnlLoader->hide(); break;
  }
}

void TPreviewForm::PlaceLoader() {
  pnlLoader->move((width() - pnlLoader->width()) / 2, (height() - pnlLoader->height()) / 2);
}

void TPreviewForm::UpdateControls() {
  const bool pages = fLogicalTotalPages > 0;
  acFirst->setEnabled(pages && fLogicalCurrentPage > 1);
  acPrevious->setEnabled(pages && fLogicalCurrentPage > 1);
  acNext->setEnabled(pages && fLogicalCurrentPage < fLogicalTotalPages);
  acLast->setEnabled(pages && fLogicalCurrentPage < fLogicalTotalPages);
  // Qt's print dialog always offers a PDF file, so printing does not wait for a CUPS printer.
  const bool idle = fInitialized;
  acPrint->setEnabled(idle);
  acPrintSettings->setEnabled(idle);
  acFitWidth->setChecked(fZoomMode == TZoomMode::zmFitWidth);
  acFitPage->setChecked(fZoomMode == TZoomMode::zmFitPage);
  cbZoom->setEditText(QString::number(PrintPreview->Zoom()) + "%");
  // Leaves the box alone while it has the focus, so that a page number being typed is not
  // overwritten.
  if (!edPage->hasFocus()) edPage->setText(QString("%1 of %2").arg(fLogicalCurrentPage).arg(fLogicalTotalPages));
}

void TPreviewForm::SetZoom(int32_t aPercent) {
  // Leaves the fit modes, so a later resize keeps this percentage.
  fZoomMode = TZoomMode::zmPercent;
  PrintPreview->SetZoom(aPercent);
  UpdateControls();
}

void TPreviewForm::SetZoomMode(TZoomMode aMode) {
  fZoomMode = aMode;
  ApplyZoomMode();
  UpdateControls();
}

void TPreviewForm::ApplyZoomMode() {
  if (fZoomMode == TZoomMode::zmPercent) return;
  // The room without scroll bars: a page fitted to the width still scrolls vertically.
  const int bar = sbPreview->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Takes the size of the whole scroll area, so the result does not change as scroll bars come and
  // go. For a 900 x 650 area at 96 dpi and the default sheet, fitting the page gives min(876 /
  // 793.7, 626 / 1122.5) = 0.557, or 55%.
  const QSize room = sbPreview->size() - QSize(2 * kPageMargin + 4 + (fZoomMode == TZoomMode::zmFitWidth ? bar : 0),
                                               2 * kPageMargin + 4);
  const QSize sheet = PrintPreview->Sheet();
  const double perUnit = PrintPreview->logicalDpiX() / 2540.0;
  double zoom = room.width() / (sheet.width() * perUnit);
  if (fZoomMode == TZoomMode::zmFitPage) zoom = std::min(zoom, room.height() / (sheet.height() * perUnit));
  // Rounds down, so the page does not outgrow the room. The lower limit also covers a window too
  // small to leave any room.
  PrintPreview->SetZoom(std::max(1, static_cast<int32_t>(zoom * 100)));
}

// Takes a bare number. With 12 pages "3" is accepted, while "0", "13" and "3 of 12" are refused
// and stay in the box.
bool TPreviewForm::GoToTypedPage(const QString& aText) {
  bool ok = false;
  const int page = aText.trimmed().toInt(&ok);
  if (!ok || page < 1 || page > fLogicalTotalPages) return false;
  SetLogicalCurrentPage(page);
  edPage->clearFocus();
  // Written here because UpdateControls skipped the box while it had the focus.
  edPage->setText(QString("%1 of %2").arg(fLogicalCurrentPage).arg(fLogicalTotalPages));
  return true;
}

void TPreviewForm::ZoomToTypedText(const QString& aText) {
  QString text = aText.trimmed();
  if (text.endsWith('%')) text.chop(1);
  bool ok = false;
  // The second trim lets "85 %" pass as 85. Text that is no number keeps the current zoom but
  // still ends a fit mode, and the box is rewritten with the percentage in force.
  const int zoom = text.trimmed().toInt(&ok);
  SetZoom(ok ? zoom : PrintPreview->Zoom());
}

void TPreviewForm::keyPressEvent(QKeyEvent* aEvent) {
  const bool ctrl = aEvent->modifiers() & Qt::ControlModifier;
  // While a box has the focus, arrows, comma and period are left to the base class instead of
  // turning pages.
  const bool inBox = edPage->hasFocus() || cbZoom->hasFocus();
  switch (aEvent->key()) {
    case Qt::Key_Home:
      // Triggering the action instead of setting the page respects its disabled state.
      if (ctrl) acFirst->trigger();
      return;
    case Qt::Key_End:
      if (ctrl) acLast->trigger();
      return;
    case Qt::Key_PageUp: MovePage(-1); return;
    case Qt::Key_PageDown: MovePage(1); return;
    case Qt::Key_Left:
    case Qt::Key_Comma:
      if (inBox) break;
      MovePage(-1);
      return;
    case Qt::Key_Right:
    case Qt::Key_Period:
      if (inBox) break;
      MovePage(1);
      return;
    case Qt::Key_0:
      if (ctrl) {
        SetZoomMode(TZoomMode::zmFitPage);
        return;
      }
      break;
    case Qt::Key_Minus:
      if (ctrl) {
        // 0.8 and 1.25 are reciprocal, so a step out and a step in cancel out apart from rounding:
        // 100 to 80 and back to 100. A step past the maximum is clamped.
        SetZoom(static_cast<int32_t>(std::lround(PrintPreview->Zoom() * 0.8)));
        return;
      }
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (ctrl) {
        SetZoom(static_cast<int32_t>(std::lround(PrintPreview->Zoom() * 1.25)));
        return;
      }
      break;
    default: break;
  }
  TModalForm::keyPressEvent(aEvent);
}

void TPreviewForm::resizeEvent(QResizeEvent* aEvent) {
  TModalForm::resizeEvent(aEvent);
  // Changes the zoom in the fit modes only.
  ApplyZoomMode();
  PlaceLoader();
}

void TPreviewForm::ShowPrinterSetup() {
  if (!acPrintSettings->isEnabled()) return;
  // The dialog changes the printer itself, so RecalculatePages reads the new paper from it.
  QPageSetupDialog dialog(Printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  RecalculatePages();
}

void TPreviewForm::ShowPrintDialog() {
  if (!acPrint->isEnabled()) return;
  QPrintDialog dialog(Printer, this);
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                    QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintToFile);
  // Keeps the range valid when there are no pages.
  dialog.setMinMax(1, std::max(1, fLogicalTotalPages));
  dialog.setFromTo(1, std::max(1, fLogicalTotalPages));
  if (dialog.exec() != QDialog::Accepted) return;
  // "Selection" stands for the page on view. Any choice other than that or a page range leaves -1
  // for both ends.
  switch (Printer->printRange()) {
    case QPrinter::Selection: PrintPageStart = PrintPageEnd = fLogicalCurrentPage; break;
    case QPrinter::PageRange:
      PrintPageStart = Printer->fromPage();
      PrintPageEnd = Printer->toPage();
      break;
    default: PrintPageStart = PrintPageEnd = -1;
  }
  Copies = Printer->copyCount();
  Collate = Printer->collateCopies();
  SetModalResult(mrOk);
}

}  // namespace vm::app
