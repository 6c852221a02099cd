#pragma once
// The progress dialog: starts one progress worker when it is shown, shows its progress through
// the application progress object, offers Cancel, and closes with OK when the task completed,
// Cancel when it was cancelled, and Close when the user closed it after an error (the error stays
// on show until then).
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "app/baseforms/modalform.h"
#include "app/dialogs/progressthread.h"
#include "app/utils/applicationprogress.h"

namespace vm::app {

class TProgressDialog : public TModalForm {
  Q_OBJECT

 public:
  // Neither object is owned; both must outlive the dialog.
  TProgressDialog(QWidget* aOwner, TApplicationProgress& aApplicationProgress, TProgressThreadEx& aProgressThread);
  ~TProgressDialog() override;

  // When switched on, each progress change sets the caption to "<caption now> (<n>%)".
  void SetCaptionProgress(bool aValue);
  bool CaptionProgress() const { return fCaptionProgress; }
  TProgressThreadEx& Thread() const { return *fThread; }

  // Set by a caller that holds a progress run already: the dialog neither begins nor ends one.
  bool AlreadyInProgress = false;

  QLabel* lblAction;
  QProgressBar* ProgressBar1;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void hideEvent(QHideEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  class TListener;
  void ProgressBegin();
  void ProgressChanged(const std::string& aAction, int32_t aProgress);
  void ProgressStateChanged(TApplicationProgressState aState);
  void ThreadFinished(TProgressThreadState aState, const std::string& aText);
  void btnCancelClick();
  void SetBarColour(const QColor& aColour);

  bool fButtonClicked = false;
  bool fCaptionProgress = false;
  QString fOrgCaption;
  TApplicationProgress* fApplicationProgress;
  TProgressThreadEx* fThread;
  bool fInProgress = false;
  bool fStarted = false;
  bool fFinished = false;  // the worker's end has been handled
  bool fShowsError = false;
  std::shared_ptr<TListener> fListener;
  QTimer fEndWatch;  // after a cancel: notices a worker that ended before its task began
};

}  // namespace vm::app
