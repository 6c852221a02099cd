#pragma once
// A base form shown as a modal dialog: ShowModal runs until a button sets the modal result or the
// window is closed (Cancel). Return presses the default button, Escape the cancel button.
#include <QPointer>
#include <QPushButton>
#include <cstdint>

#include "app/baseforms/vmbase.h"

class QEventLoop;
class QHBoxLayout;

namespace vm::app {

class TModalForm : public TVMBaseForm {
  Q_OBJECT

 public:
  explicit TModalForm(QWidget* aParent = nullptr);

  // Shows the form application-modal and returns its modal result (mrOk ...).
  int32_t ShowModal();
  int32_t ModalResult() const { return fModalResult; }
  // A result other than mrNone ends ShowModal and hides the form.
  void SetModalResult(int32_t aResult);

  void SetDefaultButton(QPushButton* aButton);
  void SetCancelButton(QPushButton* aButton) { fCancelButton = aButton; }
  // A right-aligned row of two new buttons: the default one and "btnCancel", the cancel button,
  // which closes the form with Cancel.
  QHBoxLayout* NewButtonRow(QPushButton*& aDefault, const char* aDefaultName, const QString& aDefaultCaption,
                            QPushButton*& aCancel, const QString& aCancelCaption);
  QPushButton* DefaultButton() const { return fDefaultButton; }
  // A dialog of a fixed size: the size it has when it is shown (its layout's own size when nothing
  // sized it) can no longer change, so that the window manager frames it without a resize handle
  // (the strip with grips under the buttons) or a maximise button. Before it is shown.
  void SetFixedDialog(bool aFixed = true) { fFixedDialog = aFixed; }
  bool FixedDialog() const { return fFixedDialog; }

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  int32_t fModalResult = 0;
  QPointer<QPushButton> fDefaultButton;
  QPointer<QPushButton> fCancelButton;
  QEventLoop* fLoop = nullptr;
  bool fFixedDialog = false;
};

}  // namespace vm::app
