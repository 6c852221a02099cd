/*
 * Builds a dialog around one line edit and keeps it open until the edit's text converts. OK runs
 * Codepoint(), and a result of 0 or more closes the dialog with mrOk; anything else fills and
 * shows the problem label. No converted number is stored, so each call of Codepoint() reads the
 * edit again.
 */
#include "app/forms/gotocodepoint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/utils/codepoints.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {
const TSnippetRec kNotACodepoint{"GoToCodepointFormNotACodepoint",
                                 "\"%s\" is neither a code point (such as U+6F22, 6F22, 0x6F22 or 28450) nor one character."};
}  // namespace

TGoToCodepointForm::TGoToCodepointForm(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("GoToCodepointForm");
  setWindowTitle("Go to Codepoint (or nearby)");
  ApplySystemFont(this, 0);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAutoFillBackground(true);
  Panel1->setBackgroundRole(QPalette::Base);
  lblGroupName = new QLabel("Codepoint or character", Panel1);
  lblGroupName->setObjectName("lblGroupName");
  edCodepoint = new QLineEdit(Panel1);
  edCodepoint->setObjectName("edCodepoint");
  edCodepoint->setMinimumWidth(92);
  lblProblem = new QLabel(this);
  lblProblem->setObjectName("lblProblem");
  lblProblem->setWordWrap(true);
  lblProblem->hide();
  // The static's initialiser runs once per process, so opening the dialog again does not register
  // the snippet a second time.
  static const bool registered = [] {
    RegisterSnippet(kNotACodepoint);
    return true;
  }();
  (void)registered;
  auto* panel = new QHBoxLayout(Panel1);
  panel->addWidget(lblGroupName);
  panel->addWidget(edCodepoint, 1);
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
  // Top and side margins go to zero so that Panel1 reaches the window's edges. The bottom margin
  // is kept and serves below as the side inset of the button row and the problem label.
  layout->setContentsMargins(0, 0, 0, layout->contentsMargins().bottom());
  buttons->setContentsMargins(layout->contentsMargins().bottom(), 0, layout->contentsMargins().bottom(), 0);
  layout->addWidget(Panel1);
  layout->addWidget(lblProblem);
  lblProblem->setContentsMargins(layout->contentsMargins().bottom(), 0, layout->contentsMargins().bottom(), 0);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // 290 by 85 is a lower limit; a large system font makes the size hint win.
  resize(std::max(290, layout->sizeHint().width()), std::max(85, layout->sizeHint().height()));
  edCodepoint->setFocus();
  connect(btnOk, &QPushButton::clicked, this, &TGoToCodepointForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

int32_t TGoToCodepointForm::Codepoint() const {
  // The view passed on points into this string, so the local must live until the conversion
  // returns. A character above U+FFFF arrives as two UTF-16 units.
  const QString text = edCodepoint->text();
  return CodepointFromText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<size_t>(text.size())));
}

void TGoToCodepointForm::btnOkClick() {
  if (Codepoint() >= 0) {
    SetModalResult(mrOk);
    return;
  }
  // The dialog stays open and says what it takes.
  lblProblem->setText(QString::fromStdString(FormatSnippet(kNotACodepoint, {edCodepoint->text().toStdString()})));
  lblProblem->show();
  // The label took no room while hidden, so the window has to grow for it.
  adjustSize();
  edCodepoint->setFocus();
  // With the refused text selected, the next key typed replaces it.
  edCodepoint->selectAll();
}

}  // namespace vm::app
