/*
 * Builds a modal message box, runs it and hands back the answer together with the state of its
 * tick box. ShowWarningDialog drives the sequence: the constructor creates the widgets and their
 * layout, Prepare fills them for one message, and ShowModal runs the form until a button sets the
 * modal result. Prepare has to come before the form is shown, because it settles the height and
 * stores the beep type that showEvent reads.
 */
#include "app/utils/warningdialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"

namespace vm::app {

namespace {
// The system icon of a message type; none for the custom type.
QIcon TypeIcon(const QWidget* aWidget, TMsgDlgType aType) {
  QStyle* style = aWidget->style();
  switch (aType) {
    case TMsgDlgType::mtWarning: return style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, aWidget);
    case TMsgDlgType::mtError: return style->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, aWidget);
    case TMsgDlgType::mtInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, aWidget);
    case TMsgDlgType::mtConfirmation: return style->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, aWidget);
    default: return {};
  }
}
}  // namespace

TWarningDialog::TWarningDialog(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("WarningDialog");
  setWindowTitle("Warning");
  ApplySystemFont(this, 0);
  imIcon = new QLabel(this);
  imIcon->setObjectName("imIcon");
  imIcon->setFixedSize(32, 32);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  // Plain text keeps markup characters in a message literal: "<b>" appears as typed instead of
  // switching to bold.
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  cbDontShowAgain = new QCheckBox("Don't show this warning again", this);
  cbDontShowAgain->setObjectName("cbDontShowAgain");
  btnYes = new QPushButton("&Yes", this);
  btnYes->setObjectName("btnYes");
  btnNo = new QPushButton("&No", this);
  btnNo->setObjectName("btnNo");
  SetDefaultButton(btnYes);
  SetCancelButton(btnNo);

  auto* message = new QHBoxLayout;
  message->setSpacing(12);
  message->addWidget(imIcon, 0, Qt::AlignTop);
  message->addWidget(lblMessage, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  buttons->addWidget(btnYes);
  buttons->addWidget(btnNo);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 8);
  layout->addLayout(message, 1);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  layout->addWidget(cbDontShowAgain);
  // The width is fixed so that only the height varies with the text. With the icon shown, 468 less
  // the margins (24), the icon (32) and the spacing (12) leaves 400 for the message.
  setFixedWidth(468);
  SetFixedDialog();  // the height its message needs, once shown

  // The choice not to be asked again goes only with Yes.
  connect(cbDontShowAgain, &QCheckBox::toggled, this, [this](bool aTicked) { btnNo->setEnabled(!aTicked); });
  connect(btnYes, &QPushButton::clicked, this, [this] { SetModalResult(mrYes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { SetModalResult(mrNo); });
}

// Meant to run once per dialog: a call without aYesNo renames one button and hides the other, and
// a later call with aYesNo does not undo that.
void TWarningDialog::Prepare(const std::string& aMessage, TMsgDlgType aDlgType, int32_t aBeepType, bool aYesNo) {
  MessageString = aMessage;
  DlgType = aDlgType;
  MessageBeepType = aBeepType;
  lblMessage->setText(ToQ(aMessage));
  const QIcon icon = TypeIcon(this, aDlgType);
  imIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
  imIcon->setVisible(!icon.isNull());
  if (!aYesNo) {
    // Only the caption changes; the click handler stays connected, so "OK" still ends the dialog
    // with mrYes.
    btnYes->setText("OK");
    btnNo->hide();
  }
  // The label's wrapped height decides the form's, at least 150 pixels (logical pixels: Qt scales
  // them to the monitor).
  setMinimumHeight(150);
  // Comes last because the size depends on the text, the icon's visibility and the buttons set
  // above.
  adjustSize();
}

void TWarningDialog::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  // Only the sign of the type matters here: 0 and 5 give the same beep, -1 gives none.
  if (MessageBeepType >= 0) QApplication::beep();
}

std::pair<int32_t, bool> ShowWarningDialog(QWidget* aOwner, const std::string& aCaption, const std::string& aMessage,
                                           TMsgDlgType aDlgType, int32_t aBeepType, bool aYesNo) {
  std::unique_ptr<TWarningDialog> dialog(TVMBaseForm::CreateForm<TWarningDialog>(aOwner));
  dialog->setWindowTitle(ToQ(aCaption));
  dialog->Prepare(aMessage, aDlgType, aBeepType, aYesNo);
  const int32_t result = dialog->ShowModal();
  // The tick box is read while the dialog still exists; it is destroyed when the function returns.
  // Its state is reported whatever the result was, so callers must look at both values.
  return {result, dialog->ShowAgain()};
}

}  // namespace vm::app
