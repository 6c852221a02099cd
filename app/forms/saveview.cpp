/*
 * Lets the user name a view to be saved, with the existing names at hand. The constructor requests
 * those names, and Save stays disabled until ViewListReady has delivered them, because
 * btnSaveClick compares the typed name with the list. Execute and ExecuteAs run the same dialog
 * and differ only in its caption and icon. The list is requested once per form, so showing the
 * form again offers the same names.
 */
#include "app/forms/saveview.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/utils/textformat.h"

namespace vm::app {

namespace {
const TSnippetRec kViewAlreadyExists{"SaveViewFormViewAlreadyExists",
                                     "The selected view already exists. Do you want to overwrite it?"};
}

// Keeps a reference to aViews and uses it again in the destructor, so the source must outlive the
// form.
TSaveViewForm::TSaveViewForm(IViewListSource& aViews, QWidget* aParent) : TModalForm(aParent), fViews(aViews) {
  setObjectName("SaveViewForm");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplySystemFont(this, 0);
  resize(534, 349);
  lbViews = new QListWidget(this);
  lbViews->setObjectName("lbViews");
  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  pbLoading->setRange(0, 0);  // a running marquee
  pbLoading->setTextVisible(false);
  pbLoading->setFixedWidth(173);
  lblName = new QLabel("Name:", this);
  lblName->setObjectName("lblName");
  edViewName = new QLineEdit(this);
  edViewName->setObjectName("edViewName");
  lblName->setBuddy(edViewName);
  btnSave = new QPushButton("Save", this);
  btnSave->setObjectName("btnSave");
  btnSave->setEnabled(false);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  SetDefaultButton(btnSave);
  SetCancelButton(btnCancel);

  lblViews = new QLabel("&Existing custom views:", this);
  lblViews->setObjectName("lblViews");
  lblViews->setBuddy(lbViews);
  auto* list = new QGridLayout;
  list->addWidget(lblViews, 0, 0);
  list->addWidget(lbViews, 1, 0);
  // Shares the grid cell of the list, and being created after it, the marquee is drawn on top.
  list->addWidget(pbLoading, 1, 0, Qt::AlignCenter);
  list->setRowStretch(1, 1);
  auto* name = new QHBoxLayout;
  name->addWidget(lblName);
  name->addWidget(edViewName, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(list, 1);
  layout->addLayout(name);
  layout->addLayout(buttons);
  setTabOrder(edViewName, lbViews);
  setTabOrder(lbViews, btnSave);
  setTabOrder(btnSave, btnCancel);
  edViewName->setFocus();

  connect(edViewName, &QLineEdit::textChanged, this, [this] { edViewNameChange(); });
  connect(lbViews, &QListWidget::itemClicked, this, &TSaveViewForm::lbViewsClick);
  connect(lbViews, &QListWidget::itemDoubleClicked, this, &TSaveViewForm::lbViewsDblClick);
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  UpdateCaption();
  // Comes last because ViewListReady works on the list, the marquee, the edit and the Save button;
  // they must exist even if the answer arrives within this call.
  fViews.RequestViewList(kCustomViewSection, this,
                         [this](const std::vector<std::string>& aNames) { ViewListReady(aNames); });
}

// The callback holds a bare this pointer, so a request still pending must not answer once the form
// is gone.
TSaveViewForm::~TSaveViewForm() { fViews.AbortRequests(this); }

bool TSaveViewForm::Execute() {
  fSaveAs = false;
  UpdateCaption();
  return ShowModal() == mrOk;
}

bool TSaveViewForm::ExecuteAs() {
  fSaveAs = true;
  UpdateCaption();
  return ShowModal() == mrOk;
}

// Reads fSaveAs, so the mode is set before each call. The icon scale is a percentage of 96 dpi:
// 144 dpi gives 150.
void TSaveViewForm::UpdateCaption() {
  setWindowTitle(fSaveAs ? "Save View As..." : "Save View");
  // The menu-size icon of save, or save as, for the form's scale.
  if (ResourceModule) setWindowIcon(ResourceModule->ScaledIcon(fSaveAs ? 25 : 24, MulDiv(100, logicalDpiX(), 96)));
}

void TSaveViewForm::changeEvent(QEvent* aEvent) {
  TModalForm::changeEvent(aEvent);
  if (aEvent->type() == QEvent::ScreenChangeInternal) UpdateCaption();
}

// Three saved views lead to the proposal "View 4". The number comes from the count and not from
// the names, so a single view called "View 2" makes "View 2" the proposal; btnSaveClick then asks
// before overwriting.
void TSaveViewForm::ViewListReady(const std::vector<std::string>& aNames) {
  lbViews->setUpdatesEnabled(false);
  lbViews->clear();
  for (const std::string& name : aNames) lbViews->addItem(ToQ(name));
  lbViews->setUpdatesEnabled(true);
  fListArrived = true;
  pbLoading->hide();
  // The next number is proposed unless a name was typed while the list was on its way.
  if (edViewName->text().isEmpty()) edViewName->setText(ToQ("View " + std::to_string(aNames.size() + 1)));
  // Needed for a name typed before the list came: its text does not change here, so no textChanged
  // signal would enable Save.
  edViewNameChange();
}

void TSaveViewForm::edViewNameChange() {
  btnSave->setEnabled(fListArrived && !edViewName->text().trimmed().isEmpty());
}

void TSaveViewForm::lbViewsClick(QListWidgetItem* aItem) {
  if (aItem) edViewName->setText(aItem->text());
}

// The first click of the pair has already put the name into the edit through lbViewsClick. Going
// through the button keeps its enabled state in force, as click() does nothing on a disabled
// button.
void TSaveViewForm::lbViewsDblClick(QListWidgetItem* aItem) {
  if (aItem) btnSave->click();
}

void TSaveViewForm::btnSaveClick() {
  const QString typed = edViewName->text();
  if (typed.trimmed().isEmpty()) return;
  // Set before the question is answered, so ViewName() is the chosen name only after Execute or
  // ExecuteAs returned true. Answering No leaves the dialog open for another name.
  fViewName = FromQ(typed);
  // The list's exact-match search ignores letter case.
  if (lbViews->findItems(typed, Qt::MatchFixedString).isEmpty() ||
      ShowMessageDlg(TranslateSnippet(kViewAlreadyExists), TMsgDlgType::mtConfirmation,
                     {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes) {
    SetModalResult(mrOk);
  }
}

}  // namespace vm::app
