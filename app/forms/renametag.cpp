/*
 * Asks for a new name in a small modal dialog and closes with mrOk only once the name is accepted.
 * Initialize belongs before the dialog is shown, since it stores the old name that btnOkClick
 * compares with and fits the captions to the kind of item. The caller also sets IsValidNameCheck,
 * and reads NewName after an mrOk result.
 */
#include "app/forms/renametag.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

TRenameTagForm::TRenameTagForm(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("RenameTagForm");
  setWindowTitle("Rename Tag");
  ApplySystemFont(this, 0);
  gbNewTagName = new QGroupBox(" New Tag Name ", this);
  gbNewTagName->setObjectName("gbNewTagName");
  edTag = new QLineEdit(gbNewTagName);
  edTag->setObjectName("edTag");
  edTag->setMinimumWidth(300);
  auto* group = new QVBoxLayout(gbNewTagName);
  group->addWidget(edTag);
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnNo = new QPushButton("&Cancel", this);
  btnNo->setObjectName("btnNo");
  SetDefaultButton(btnOk);
  SetCancelButton(btnNo);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnNo);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbNewTagName);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnNo, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TRenameTagForm::Initialize(const std::string& aValue, const std::string& aCaption) {
  fInitialTag = aValue;
  edTag->setText(ToQ(aValue));
  edTag->selectAll();
  edTag->setFocus();
  setWindowTitle(ToQ("Rename " + aCaption));
  gbNewTagName->setTitle(ToQ("New " + aCaption + " Name"));
}

std::string TRenameTagForm::NewName() const { return FromQ(edTag->text().trimmed()); }

// A refused name leaves the dialog open with its text in place for another try. With "Draft" as
// the old name, "draft " is trimmed and accepted without calling the check, while "Final" goes to
// IsValidNameCheck; with no check set, "Final" is not accepted.
void TRenameTagForm::btnOkClick() {
  const QString name = edTag->text().trimmed();
  // The same name in other letter case is a rename the check need not judge.
  if (name.compare(ToQ(fInitialTag), Qt::CaseInsensitive) == 0) {
    SetModalResult(mrOk);
    return;
  }
  if (IsValidNameCheck && IsValidNameCheck(FromQ(name))) SetModalResult(mrOk);
}

}  // namespace vm::app
