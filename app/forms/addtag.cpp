/*
 * Asks for a tag name and closes with mrOk only once the optional name check has passed; Cancel
 * closes without running it. The caller sets the check before showing the form and reads the
 * trimmed name afterwards.
 */
#include "app/forms/addtag.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"

namespace vm::app {

TAddTagForm::TAddTagForm(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("AddTagForm");
  setWindowTitle("Add Tag");
  ApplySystemFont(this, 0);
  lblGroupName = new QLabel("Tag Name", this);
  lblGroupName->setObjectName("lblGroupName");
  edTag = new QLineEdit(this);
  edTag->setObjectName("edTag");
  btnOk = new QPushButton("&OK", this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  SetDefaultButton(btnOk);
  SetCancelButton(btnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblGroupName);
  layout->addWidget(edTag);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // At least 290 by 85, and more where the font or the texts need it; settled before
  // SetFixedDialog is called.
  resize(std::max(290, layout->sizeHint().width()), std::max(85, layout->sizeHint().height()));
  SetFixedDialog();
  connect(btnOk, &QPushButton::clicked, this, &TAddTagForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

std::string TAddTagForm::TagName() const { return TrimAscii(FromQ(edTag->text())); }

void TAddTagForm::btnOkClick() {
  const std::string name = TagName();
  // Without a check any name passes, even an empty one. A refused name leaves the form open.
  if (!IsValidNameCheck || IsValidNameCheck(name)) SetModalResult(mrOk);
}

}  // namespace vm::app
