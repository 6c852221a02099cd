/*
 * Runs a worker behind a modal window and turns its end into the modal result. The first show
 * hooks up the worker's callbacks and starts it; its reports go to the shared application progress
 * and come back through a listener that updates label, bar and cursor. The end arrives by the
 * finished callback or, after a cancel, by a polling timer, and the first of the two wins.
 */
#include "app/dialogs/progress.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {
const TSnippetRec kCancelling{"GlobalText.Cancelling", "Cancelling..."};
const TSnippetRec kClose{"GlobalMsgDlgClose", "&Close"};
}  // namespace

// The dialog as a listener of the application progress; forgets the dialog when it goes.
class TProgressDialog::TListener final : public IApplicationProcessListener {
 public:
  explicit TListener(TProgressDialog* aDialog) : fDialog(aDialog) {}
  void Forget() { fDialog = nullptr; }
  void ProgressBegin(void*) override {
    if (fDialog) fDialog->ProgressBegin();
  }
  // The end of a progress run changes nothing here; the dialog waits for the end of the worker
  // itself.
  void ProgressEnd(void*) override {}
  void ProgressChanged(void*, const std::string& aAction, int32_t aProgress) override {
    if (fDialog) fDialog->ProgressChanged(aAction, aProgress);
  }
  void ProgressStateChanged(void*, TApplicationProgressState aState) override {
    if (fDialog) fDialog->ProgressStateChanged(aState);
  }

 private:
  TProgressDialog* fDialog;
};

TProgressDialog::TProgressDialog(QWidget* aOwner, TApplicationProgress& aApplicationProgress,
                                 TProgressThreadEx& aProgressThread)
    : TModalForm(aOwner), fApplicationProgress(&aApplicationProgress), fThread(&aProgressThread) {
  setObjectName("ProgressDialog");
  setWindowTitle("Progress");
  // CustomizeWindowHint with just the title hint leaves out the close button, so the way out is
  // btnCancel.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  ApplySystemFont(this, 0);
  lblAction = new QLabel("Message", this);
  lblAction->setObjectName("lblAction");
  lblAction->setWordWrap(true);
  lblAction->setTextFormat(Qt::PlainText);
  lblAction->setFrameShape(QFrame::StyledPanel);
  lblAction->setMinimumWidth(lblAction->fontMetrics().averageCharWidth() * 64);
  lblAction->setMinimumHeight(lblAction->fontMetrics().lineSpacing() * 3);
  lblAction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  SetCancelButton(btnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblAction);
  layout->addWidget(ProgressBar1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  fListener = std::make_shared<TListener>(this);
  fApplicationProgress->AddListener(fListener);
  fEndWatch.setInterval(50);
  connect(&fEndWatch, &QTimer::timeout, this, [this] {
    // WaitFor(0) asks whether the thread has ended without blocking the main thread. A worker that
    // never entered Execute sends no finished callback, and without this check the dialog would
    // stay open.
    if (!fFinished && fThread->WaitFor(0)) ThreadFinished(TProgressThreadState::tfAbortedByUser, {});
  });
}

TProgressDialog::~TProgressDialog() {
  // The application progress and the worker outlive the dialog, so the paths back to it are cut
  // here. The listener is shared and may still be held elsewhere, hence Forget; with empty
  // callbacks a late worker call does nothing.
  fListener->Forget();
  fApplicationProgress->RemoveListener(fListener);
  fThread->SetOnFinished({});
  fThread->SetOnProgress({});
}

void TProgressDialog::SetCaptionProgress(bool aValue) {
  // The caption is saved only on the change from off to on; a repeated call would otherwise save
  // one that already carries a percentage.
  if (aValue && !fCaptionProgress) fOrgCaption = windowTitle();
  fCaptionProgress = aValue;
}

void TProgressDialog::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  // A dialog that is hidden and shown again must not start the worker twice.
  if (fStarted) return;
  fStarted = true;
  if (!AlreadyInProgress) {
    fApplicationProgress->BeginProgress();
    fInProgress = true;
  }
  // The callbacks are in place before Start, so that no early report or end is lost.
  fThread->SetOnFinished([this](TProgressThreadEx*, TProgressThreadState aState, const std::string& aText) {
    ThreadFinished(aState, aText);
  });
  fThread->SetOnProgress([this](TProgressThreadEx*, const std::string& aTitle, int32_t aPercentage) {
    fApplicationProgress->SetProgress(aTitle, aPercentage);
  });
  fThread->Init();
  fThread->Start();
}

void TProgressDialog::hideEvent(QHideEvent* aEvent) {
  // Clearing the flag pairs one EndProgress with one BeginProgress, however often the dialog is
  // hidden. With AlreadyInProgress the flag was not set, and the caller's run goes on.
  if (fInProgress) {
    fInProgress = false;
    fApplicationProgress->EndProgress();
  }
  TModalForm::hideEvent(aEvent);
}

void TProgressDialog::closeEvent(QCloseEvent* aEvent) {
  // Other close requests are ignored, so that the window can't vanish while the worker runs
  // uncancelled.
  if (ModalResult() == mrOk || fButtonClicked) {
    TModalForm::closeEvent(aEvent);
    return;
  }
  aEvent->ignore();
}

void TProgressDialog::ProgressBegin() {
  SetBarColour({});
  ProgressBar1->setValue(0);
  lblAction->clear();
  setCursor(Qt::WaitCursor);
}

void TProgressDialog::ProgressChanged(const std::string& aAction, int32_t aProgress) {
  lblAction->setText(ToQ(aAction));
  ProgressBar1->setValue(std::clamp(aProgress, 0, 100));
  if (fCaptionProgress) setWindowTitle(QString("%1 (%2%)").arg(fOrgCaption).arg(aProgress));
}

void TProgressDialog::ProgressStateChanged(TApplicationProgressState aState) {
  switch (aState) {
    case TApplicationProgressState::apsNormal:
      SetBarColour({});
      setCursor(Qt::WaitCursor);
      break;
    case TApplicationProgressState::apsPause:
      SetBarColour(QColor(0xC8, 0xA0, 0x00));
      unsetCursor();
      break;
    case TApplicationProgressState::apsError:
      SetBarColour(QColor(0xC8, 0x28, 0x28));
      unsetCursor();
      break;
  }
}

void TProgressDialog::SetBarColour(const QColor& aColour) {
  // Starting from the dialog's own palette means that an invalid colour, as {} gives, removes an
  // earlier pause or error colour.
  QPalette palette = this->palette();
  if (aColour.isValid()) palette.setColor(QPalette::Highlight, aColour);
  ProgressBar1->setPalette(palette);
}

void TProgressDialog::ThreadFinished(TProgressThreadState aState, const std::string& aText) {
  if (fFinished) return;
  fFinished = true;
  fEndWatch.stop();
  switch (aState) {
    case TProgressThreadState::tfCompleted: SetModalResult(mrOk); break;
    case TProgressThreadState::tfAbortedByUser:
    case TProgressThreadState::tfBusy: SetModalResult(mrCancel); break;
    case TProgressThreadState::tfError:
      // The error text replaces the last message. No modal result is set in this case, which keeps
      // the dialog open until btnCancelClick sees fShowsError and ends it with mrClose.
      fApplicationProgress->SetProgress(aText, 100);
      fApplicationProgress->SetProgressState(TApplicationProgressState::apsError);
      fShowsError = true;
      btnCancel->setText(ToQ(TranslateSnippet(kClose)));
      btnCancel->setEnabled(true);
      break;
  }
}

void TProgressDialog::btnCancelClick() {
  fButtonClicked = true;
  if (fShowsError) {
    SetModalResult(mrClose);
    return;
  }
  // Cancelling only asks the worker to stop; the modal result follows once it has ended. The
  // disabled button prevents a second request, and ThreadFinished enables it again if the worker
  // ends in an error instead.
  btnCancel->setEnabled(false);
  fThread->Abort();
  fThread->Terminate();
  lblAction->setText(ToQ(TranslateSnippet(kCancelling)));
  fEndWatch.start();
}

}  // namespace vm::app
