/*
 * Runs a form as an application-modal dialog on a nested event loop. ShowModal clears the result,
 * shows the window and waits in a local loop; buttons, keys and the close box record a result in
 * fModalResult and quit that loop through fLoop, which is set only while ShowModal waits. Without
 * a loop, SetModalResult just hides the form.
 */
#include "app/baseforms/modalform.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>

#include "common/utils/messagedialog.h"

namespace vm::app {

TModalForm::TModalForm(QWidget* aParent) : TVMBaseForm(aParent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

int32_t TModalForm::ShowModal() {
  fModalResult = mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  fLoop = &loop;
  // Code that runs during show() may already set a result while fLoop is null, so no quit would
  // reach this loop; entering it then would leave the call waiting.
  if (fModalResult == mrNone) loop.exec(QEventLoop::DialogExec);
  fLoop = nullptr;
  hide();
  return fModalResult;
}

void TModalForm::SetModalResult(int32_t aResult) {
  fModalResult = aResult;
  if (aResult == mrNone) return;
  if (fLoop) fLoop->quit();
  else hide();
}

void TModalForm::SetDefaultButton(QPushButton* aButton) {
  fDefaultButton = aButton;
  aButton->setDefault(true);
}

QHBoxLayout* TModalForm::NewButtonRow(QPushButton*& aDefault, const char* aDefaultName, const QString& aDefaultCaption,
                                      QPushButton*& aCancel, const QString& aCancelCaption) {
  aDefault = new QPushButton(aDefaultCaption, this);
  aDefault->setObjectName(aDefaultName);
  aCancel = new QPushButton(aCancelCaption, this);
  aCancel->setObjectName("btnCancel");
  SetDefaultButton(aDefault);
  SetCancelButton(aCancel);
  connect(aCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(aDefault);
  row->addWidget(aCancel);
  return row;
}

void TModalForm::showEvent(QShowEvent* aEvent) {
  // Before the window is mapped: the window manager sees a size it cannot change from the start.
  if (fFixedDialog && !aEvent->spontaneous()) setFixedSize(size());
  TVMBaseForm::showEvent(aEvent);
}

void TModalForm::closeEvent(QCloseEvent* aEvent) {
  // A result that a button has set is kept; a close without one counts as Cancel.
  if (fModalResult == mrNone) fModalResult = mrCancel;
  if (fLoop) fLoop->quit();
  aEvent->accept();
}

void TModalForm::keyPressEvent(QKeyEvent* aEvent) {
  const int key = aEvent->key();
  // With the default button disabled, Return goes on to the base class.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && fDefaultButton && fDefaultButton->isEnabled()) {
    fDefaultButton->click();
  } else if (key == Qt::Key_Escape && fCancelButton) {
    fCancelButton->click();
  } else if (key == Qt::Key_Escape) {
    SetModalResult(mrCancel);
  } else {
    TVMBaseForm::keyPressEvent(aEvent);
  }
}

}  // namespace vm::app
