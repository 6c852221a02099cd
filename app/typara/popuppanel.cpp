/*
 * Slides a small panel up from the lower right corner of its owner window while fonts are
 * processed, and down again when no more progress is reported. The cycle manager's status reports
 * drive it: StatusReportReady chooses between the font operation and the cycle, the methods for
 * each read the figures from the report, and ShowStatus puts them into the labels and bars.
 * Movement is kept apart from content: Animate sets the direction and AnimateTimer moves the panel
 * step by step. Both sides share fAnimateKind, fClosed and fLastMsg, which decide whether the
 * panel slides, stays closed or has been idle long enough to hide.
 */
#include "app/typara/popuppanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/vmbase.h"
#include "app/typara/cyclemanager.h"
#include "app/utils/applicationprogress.h"
#include "app/utils/textformat.h"
#include "app/utils/timermanager.h"
#include "common/utils/strings.h"

namespace vm::typara {

using app::TTimerClock;

namespace {

const app::TSnippetRec kOperationSubject{"PopupPanelOperation", "Processing font operation..."};
const app::TSnippetRec kRegistrySubject{"PopupPanelRegistry", "Fixing registry issues..."};
// Filled by position with the verb, the number done, the number queued, the failure text and the
// last font, so the order here and in ShowFontOperationStatus must agree.
const app::TSnippetRec kOperationText{"PopupPanelOperationText", "%s font %d of %d\r\n%s\r\nLast: %s"};
const app::TSnippetRec kRegistryText{"PopupPanelRegistryText", "%s issue %d of %d\r\n%s\r\nLast: %s"};
const app::TSnippetRec kFailed{"PopupPanelFailed", "%d failed"};
const app::TSnippetRec kCycleSubject{"PopupPanelCycle", "Processed %d out of %d resources"};
// Filled by position in ShowCycleStatus; the last line stays empty when no remaining time is
// given.
const app::TSnippetRec kCycleText{"PopupPanelCycleText",
                                  "%d new resources (%d fonts)\r\n%d known resources\r\n%d invalid resources\r\nLast font: "
                                  "%s\r\n%s"};
const app::TSnippetRec kRemaining{"PopupPanelRemaining", "About %s remaining"};
// PopupOperationVerb picks from this table by index, so inserting or moving a verb means changing
// the numbers there too.
const app::TSnippetRec kVerbs[] = {{"PopupPanelInstalling", "Installing"}, {"PopupPanelLoading", "Loading"},
                                   {"PopupPanelUninstalling", "Uninstalling"}, {"PopupPanelIgnoring", "Ignoring"},
                                   {"PopupPanelDeleting", "Deleting"},        {"PopupPanelFixing", "Fixing"},
                                   {"PopupPanelMoving", "Moving"},            {"PopupPanelCopying", "Copying"}};

// Registers the texts in its constructor. The panel's constructor holds one static object of this
// type, so it happens once, with the first panel, however many are made.
struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const app::TSnippetRec* s : {&kOperationSubject, &kRegistrySubject, &kOperationText, &kRegistryText, &kFailed,
                                      &kCycleSubject, &kCycleText, &kRemaining})
      app::RegisterSnippet(*s);
    for (const app::TSnippetRec& s : kVerbs) app::RegisterSnippet(s);
  }
};

QString Text(const app::TSnippetRec& aSnippet, FormatArgs aArgs) { return app::ToQ(app::FormatSnippet(aSnippet, aArgs)); }

}  // namespace

// Several operation codes share a verb: 6 to 10 and 12 give index 4, "Deleting", while 11 gives
// index 5, "Fixing". A code outside 0 to 15 leaves verb at -1 and gives an empty text, so the
// table is not read out of bounds.
QString PopupOperationVerb(int32_t aOperation) {
  int verb = -1;
  if (aOperation == 0 || aOperation == 1) verb = 0;
  else if (aOperation == 2 || aOperation == 3) verb = 1;
  else if (aOperation == 4) verb = 2;
  else if (aOperation == 5) verb = 3;
  else if ((aOperation >= 6 && aOperation <= 10) || aOperation == 12) verb = 4;
  else if (aOperation == 11) verb = 5;
  else if (aOperation == 13 || aOperation == 14) verb = 6;
  else if (aOperation == 15) verb = 7;
  return verb < 0 ? QString() : app::ToQ(app::TranslateSnippet(kVerbs[verb]));
}

TPopupPanel::TPopupPanel(QWidget* aOwner, TTyparaCycleManager* aCycleManager, app::TTaskbarProgress* aTaskbar)
    : QWidget(aOwner), fOwner(aOwner), fCycleManager(aCycleManager), fTaskbar(aTaskbar) {
  static const TSnippetRegistration registration;
  // The panel places itself by the owner's size and filters its events, so the owner has to be a
  // top-level window.
  if (!aOwner || !aOwner->isWindow()) throw EPopupPanelException("A TPopupPanel can only have a TForm as owner/parent");
  setObjectName("PopupPanel");
  setAutoFillBackground(false);

  lblSubject = new QLabel(this);
  lblSubject->setObjectName("lblSubject");
  sbClose = new QToolButton(this);
  sbClose->setObjectName("sbClose");
  sbClose->setText("X");
  sbClose->setAutoRaise(true);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setTextVisible(false);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  imgStatus = new QLabel(this);
  imgStatus->setObjectName("imgStatus");
  imgStatus->setFixedSize(Scaled(32), Scaled(32));
  imgStatus->hide();

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(lblSubject, 1);
  top->addWidget(sbClose, 0, Qt::AlignTop);
  auto* body = new QHBoxLayout;
  body->addWidget(lblMessage, 1);
  body->addWidget(imgStatus, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(Scaled(16), Scaled(4), Scaled(12), Scaled(8));
  layout->setSpacing(Scaled(8));
  layout->addLayout(top);
  layout->addWidget(pbProgress);
  layout->addLayout(body, 1);
  // Has to come before the measuring below, as the bold font set here changes the subject's size
  // hint.
  StyleChanged();

  // 340 by 160 at 96 dpi, taller when the system font needs it for the five lines of detail (and
  // room for one wrapped line).
  const int width = Scaled(340);
  const int lines = lblMessage->fontMetrics().lineSpacing() * 6;
  // 4 + 8 + 8 + 8 are the layout's top margin, its two gaps and its bottom margin. At 96 dpi with
  // a line spacing of 20, a subject 20 high and a bar 24 high, this gives 28 + 20 + 24 + 120 = 192
  // instead of 160.
  const int height = std::max(Scaled(160), Scaled(4 + 8 + 8 + 8) + lblSubject->sizeHint().height() +
                                               pbProgress->sizeHint().height() + lines);
  setFixedSize(width, height);

  tmrAnimate = std::make_unique<app::TWindowTimer>();
  tmrAnimate->SetInterval(kAnimateMs);
  tmrAnimate->SetOnTimer([this] { AnimateTimer(); });
  connect(sbClose, &QToolButton::clicked, this, &TPopupPanel::CloseClick);
  fOwner->installEventFilter(this);
  PlaceRight();
  // Parked just below the owner's bottom edge, out of sight.
  move(x(), fOwner->height());
  hide();
  raise();
  // Registered last, so that a report finds all the labels and the timer in place.
  if (fCycleManager) fCycleManager->AddEventListener(TCycleManagerListenerEvent::Of<&TPopupPanel::StatusReportReady>(this));
}

TPopupPanel::~TPopupPanel() {
  if (fCycleManager)
    fCycleManager->RemoveEventListener(TCycleManagerListenerEvent::Of<&TPopupPanel::StatusReportReady>(this));
  if (fOwner) fOwner->removeEventFilter(this);
}

int TPopupPanel::Scaled(int aValue) const { return app::ScaleFrom96(aValue, logicalDpiX()); }

bool TPopupPanel::Animating() const { return tmrAnimate->Enabled(); }

void TPopupPanel::PlaceRight() { move(fOwner->width() - width(), y()); }

bool TPopupPanel::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // Anchored to the owner's right and bottom edges.
  if (aWatched == fOwner && aEvent->type() == QEvent::Resize) {
    PlaceRight();
    // During a slide AnimateTimer works out the resting place anew at each tick, so a move from
    // here would only make the panel jump.
    if (isVisible() && !Animating()) move(x(), RestingTop());
  }
  return QWidget::eventFilter(aWatched, aEvent);
}

// The top of the panel when fully shown, above a visible status bar: an owner 800 high, a panel of
// 160 and a status bar of 22 give 618.
int TPopupPanel::RestingTop() const {
  int status = 0;
  if (auto* main = qobject_cast<QMainWindow*>(fOwner); main && main->statusBar()->isVisible())
    status = main->statusBar()->height();
  return fOwner->height() - height() - status;
}

// The bold font is derived from the panel's font at this moment, so this has to run again after a
// font change.
void TPopupPanel::StyleChanged() {
  QFont bold = font();
  bold.setBold(true);
  lblSubject->setFont(bold);
  update();
}

void TPopupPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.setPen(palette().color(QPalette::WindowText));
  // drawRect with a one-pixel pen reaches one pixel further right and down than the rectangle's
  // size, hence the -1; otherwise those two edges would be cut off.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // The line falls into the layout's gap between the subject and what is below it.
  const int line = lblSubject->geometry().bottom() + Scaled(3);
  painter.drawLine(0, line, width(), line);
}

void TPopupPanel::StatusReportReady(TObjectEx*, TIniFile* aReport) {
  if (!aReport) return;
  const TIniFile& r = *aReport;
  const uint32_t id = static_cast<uint32_t>(r.ReadInteger("fontoperator", "operationid", 0));
  // A font operation goes before the cycle. It is shown when it runs now, when it ran at the last
  // report (so that its final figures appear), or when the id has changed, which catches one that
  // began and ended between two reports: after id 7, an inactive id 8 is still shown.
  if (r.ReadBool("fontoperator", "active", false) || fInstallerActive || id != fOperationId) {
    // The first report only records the id: an operation that ended before the start stays unseen.
    if (fOperationId == 0) fOperationId = id;
    else ShowFontOperatorStatus(r);
    return;
  }
  const uint32_t cycle = static_cast<uint32_t>(r.ReadInteger("cycle", "cycleid", 0));
  bool active = r.ReadBool("cycle", "cycleactive", false);
  // A whole cycle that ran between two reports.
  if (!active && fCycleSeen && cycle != fCycleId) active = true;
  fCycleId = cycle;
  // Keeps the first report from looking like a change of cycle, as there is no earlier id to
  // compare with.
  fCycleSeen = true;
  const uint32_t done = static_cast<uint32_t>(r.ReadInteger("cycle", "cycledone", 0));
  // Progress since the last report counts even when the cycle is no longer active, so its last
  // step is shown: 40 before and 55 now is enough. A previous count of 0 is not enough by itself.
  const bool show = (fCycleDone > 0 && fCycleDone < done) || active;
  fCycleDone = done;
  if (show) {
    ShowCycleStatus(r);
    return;
  }
  if (fTaskbar) fTaskbar->SetState(app::TProgressState::pbsNoProgress);
  // fLastMsg is renewed by each ShowStatus, so the last message stays readable for kIdleMs before
  // the panel slides away.
  if (TTimerClock::NowMs() - fLastMsg > kIdleMs) Animate(TAnimateKind::adHide);
}

void TPopupPanel::ShowFontOperatorStatus(const TIniFile& aReport) {
  // The id and the active flag are what StatusReportReady compares the next report with, so they
  // are stored for operations that show nothing too.
  fOperationId = static_cast<uint32_t>(aReport.ReadInteger("fontoperator", "operationid", 0));
  fInstallerActive = aReport.ReadBool("fontoperator", "active", false);
  const int32_t operation = aReport.ReadInteger("fontoperator", "operation", 0);
  // Codes 9, 10 and those above 11 leave the panel as it is.
  if (operation < 9) ShowFontOperationStatus(aReport);
  else if (operation == 11) ShowRegistryFixStatus(aReport);
}

void TPopupPanel::ShowFontOperationStatus(const TIniFile& aReport) {
  const QString verb = PopupOperationVerb(aReport.ReadInteger("fontoperator", "operation", 0));
  const int32_t queued = aReport.ReadInteger("fontoperator", "numqueued", 0);
  const int32_t ok = aReport.ReadInteger("fontoperator", "numsucceeded", 0);
  const int32_t failed = aReport.ReadInteger("fontoperator", "numfailed", 0);
  const std::string last = aReport.ReadString("fontoperator", "lastfont", "");
  const int32_t icon = aReport.ReadInteger("fontoperator", "lasticon", 0);
  // Capped for the display: 12 succeeded and 1 failed out of 12 queued read as 12 of 12, not 13.
  const int32_t done = std::min(ok + failed, queued);
  // Empty when nothing failed; the blank line this leaves keeps the last font in the same place.
  const std::string failedText = failed != 0 ? app::FormatSnippet(kFailed, {failed}) : std::string();
  ShowStatus(app::ToQ(app::TranslateSnippet(kOperationSubject)),
             Text(kOperationText, {app::FromQ(verb), done, queued, failedText, last}), icon, queued, done);
}

void TPopupPanel::ShowRegistryFixStatus(const TIniFile& aReport) {
  const QString verb = PopupOperationVerb(11);
  const int32_t queued = aReport.ReadInteger("fontoperator", "numqueued", 0);
  const int32_t ok = aReport.ReadInteger("fontoperator", "numsucceeded", 0);
  const int32_t failed = aReport.ReadInteger("fontoperator", "numfailed", 0);
  const std::string last = aReport.ReadString("fontoperator", "lastfont", "");
  const int32_t done = ok + failed;
  const std::string failedText = failed != 0 ? app::FormatSnippet(kFailed, {failed}) : std::string();
  ShowStatus(app::ToQ(app::TranslateSnippet(kRegistrySubject)),
             Text(kRegistryText, {app::FromQ(verb), done, queued, failedText, last}), 0, queued, done);
}

void TPopupPanel::ShowCycleStatus(const TIniFile& aReport) {
  fCycleActive = aReport.ReadBool("cycle", "cycleactive", false);
  const int32_t total = aReport.ReadInteger("cycle", "cycletotal", 0);
  // Without a total there is nothing to measure against. The old text stays, and as ShowStatus is
  // not called, fLastMsg is not renewed.
  if (total == 0) return;
  int32_t done = aReport.ReadInteger("cycle", "cycledone", 0);
  const int32_t estimate = aReport.ReadInteger("cycle", "cycleestimate", -1);
  std::string remaining;
  const bool locating = aReport.ReadBool("locator", "active", true);
  // An estimate below 10 is held back while the locator is active: 8 appears only once the locator
  // is done, 45 appears either way. A report without an estimate reads as -1 and gives no
  // remaining time; one without the locator's flag counts as active.
  if (estimate > 0 && !(estimate < 10 && locating))
    remaining = app::FormatSnippet(kRemaining, {app::DurationText(estimate)});
  const int32_t known = aReport.ReadInteger("preindexer", "known", 0);
  const int32_t dupes = aReport.ReadInteger("indexer", "dupes", 0);
  const std::string last = aReport.ReadString("indexer", "lastfont", "");
  const int32_t newFonts = aReport.ReadInteger("indexer", "newfonts", 0);
  const int32_t newRes = aReport.ReadInteger("indexer", "newres", 0);
  const int32_t errors = aReport.ReadInteger("indexer", "errors", 0);
  const int32_t icon = aReport.ReadInteger("indexer", "lasticon", -1);
  done = std::min(done, total);
  // Known resources: those the pre-indexer knew and the indexer's duplicates of known fonts.
  ShowStatus(Text(kCycleSubject, {done, total}), Text(kCycleText, {newRes, newFonts, dupes + known, errors, last, remaining}),
             icon, total, done);
}

void TPopupPanel::ShowStatus(const QString& aSubject, const QString& aMessage, int32_t aIconIndex, int32_t aMax,
                             int32_t aPosition) {
  // After a click on the close button the content and the slide are left alone, but the time below
  // is still noted, so the idle period starts only when the messages end.
  if (!fClosed) {
    Animate(TAnimateKind::adShow);
    lblSubject->setText(aSubject);
    lblMessage->setText(QString(aMessage).replace("\r\n", "\n"));
    imgStatus->setVisible(aIconIndex != -1 && aIconIndex != 0);
    // A negative maximum or position hides the bar. A maximum of 0 passes, and QProgressBar then
    // shows its busy display.
    const bool progress = aMax >= 0 && aPosition >= 0;
    pbProgress->setVisible(progress);
    if (progress) {
      // The maximum goes first, because QProgressBar ignores a value outside its range: going from
      // a maximum of 10 to 50, a position of 30 set first would be lost.
      pbProgress->setMaximum(aMax);
      pbProgress->setValue(std::min(aPosition, aMax));
      if (fTaskbar) fTaskbar->Progress(aPosition, aMax);
    } else if (fTaskbar) {
      fTaskbar->SetState(app::TProgressState::pbsNoProgress);
    }
  }
  fLastMsg = TTimerClock::NowMs();
}

// Only a change of direction restarts the clock and the slide, so repeated status messages do not
// make the panel jump. The change also lifts fClosed: a panel closed while shown stays away until
// the idle time turns adShow into adHide, and the next message can then bring it up again.
void TPopupPanel::Animate(TAnimateKind aKind) {
  if (aKind != fAnimateKind) {
    fStartTime = TTimerClock::NowMs();
    fAnimateKind = aKind;
    fClosed = false;
    fFirst = true;
    tmrAnimate->SetEnabled(true);
  } else if (!tmrAnimate->Enabled()) {
    if (aKind == TAnimateKind::adShow && isHidden()) {
      move(x(), fOwner->height());
      show();
    } else if (aKind == TAnimateKind::adHide && isVisible()) {
      hide();
    }
  }
}

void TPopupPanel::AnimateTimer() {
  if (fClosed) return;
  const uint64_t elapsed = TTimerClock::NowMs() - fStartTime;
  // A twentieth of the height per tick, 8 pixels for a panel of 160, and at least one so that the
  // panel always moves.
  const int step = std::max(1, height() / 20);
  const int rest = RestingTop();
  PlaceRight();
  if (fAnimateKind == TAnimateKind::adShow) {
    // The first tick only puts the panel below the edge and shows it above its sibling widgets;
    // the climb starts with the next one.
    if (fFirst) {
      fFirst = false;
      move(x(), fOwner->height());
      show();
      raise();
      return;
    }
    const int newTop = y() - step;
    // With an owner 800 high, a panel of 160 and no status bar, the top goes 800, 792 and so on to
    // 648; the next value, 640, is not above the resting place, so the slide ends there exactly.
    // The time limit ends a slide whose ticks come too slowly.
    if (elapsed <= kIdleMs && newTop > rest) {
      move(x(), newTop);
    } else {
      tmrAnimate->SetEnabled(false);
      move(x(), rest);
    }
  } else if (fAnimateKind == TAnimateKind::adHide) {
    if (fFirst) {
      fFirst = false;
      // The way down starts from the resting place, even if the way up was cut short.
      move(x(), rest);
      return;
    }
    const int newTop = y() + step;
    // With the same sizes the top goes from 640 to 792, and at 800 the panel has left the owner,
    // so it is hidden and the timer stops.
    if (elapsed > kIdleMs || newTop >= fOwner->height()) {
      hide();
      tmrAnimate->SetEnabled(false);
    } else {
      move(x(), newTop);
    }
  }
}

// fAnimateKind is left as it is, so that a later change of direction in Animate can clear the
// flag.
void TPopupPanel::CloseClick() {
  fClosed = true;
  hide();
}

}  // namespace vm::typara
