/*
 * Keeps three things in step: the list box rows, the ids in fIDList at the same indexes, and
 * fSelectedId, the index the button handlers use. FillList reads names and ids from the layout
 * manager and ends in lbLayoutsClick, which turns the selection into fSelectedId and fills or
 * disables the property controls. Load, Delete and Save then pass the id at that index to the
 * layout manager. Saving the current layout runs through an outside action instead, so the new
 * entry arrives through the settings notification and a delayed FillList.
 */
#include "app/forms/layoutmanager.h"

#include <QFormLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/settings.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

// The order carries meaning: the combo index is the layout's shortcut index plus one. Shortcut
// index -1 therefore shows "(none)" and 0 shows "CTRL+1", and btnSaveClick subtracts the one
// again.
const char* const kShortcutItems[] = {"(none)", "CTRL+1", "CTRL+2", "CTRL+3", "CTRL+4", "CTRL+5"};

// A name as one line: control characters become blanks.
std::string OneLine(const QString& aText) {
  QString text = aText;
  // Trimming has to follow the replacement, so that control characters at either end, blanks by
  // then, go too: "\x01Wide\tView\n" becomes "Wide View".
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = ' ';
  return FromQ(text.trimmed());
}

}  // namespace

TLayoutManagerForm::TLayoutManagerForm(typara::TLayoutManager& aLayouts, typara::TTyparaSettings& aSettings,
                                       QAction* aSaveCurrent, QWidget* aParent)
    : TModalForm(aParent), fLayouts(aLayouts), fSettings(aSettings), fSaveCurrent(aSaveCurrent) {
  setObjectName("LayoutManagerForm");
  setWindowTitle("Layout Manager");
  ApplySystemFont(this, 0);

  lbLayouts = new QListWidget(this);
  lbLayouts->setObjectName("lbLayouts");
  lbLayouts->setSelectionMode(QAbstractItemView::SingleSelection);
  GroupBox1 = new QGroupBox("Layout Properties", this);
  GroupBox1->setObjectName("GroupBox1");
  lblName = new QLabel("Name", GroupBox1);
  lblName->setObjectName("lblName");
  edName = new QLineEdit(GroupBox1);
  edName->setObjectName("edName");
  lblShortcut = new QLabel("Shortcut", GroupBox1);
  lblShortcut->setObjectName("lblShortcut");
  cmbShortcut = new QComboBox(GroupBox1);
  cmbShortcut->setObjectName("cmbShortcut");
  for (const char* item : kShortcutItems) cmbShortcut->addItem(item);
  btnLoad = new QPushButton("Load Layout", GroupBox1);
  btnLoad->setObjectName("btnLoad");
  btnDelete = new QPushButton("Delete", GroupBox1);
  btnDelete->setObjectName("btnDelete");
  btnSave = new QPushButton("Save", GroupBox1);
  btnSave->setObjectName("btnSave");
  btnSaveCurrent = new QPushButton("Save Current Layout", this);
  btnSaveCurrent->setObjectName("btnSaveCurrent");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  lblLayoutInfo = new QLabel(
      "The layout of Typara can be modified to suit specific needs by dragging and docking the panels.\r\n\r\n"
      "To save the current layout, click the Save Current Layout button below.\r\n\r\n"
      "When you have several layouts, you can restore them through the view menu or via a shortcut which can be "
      "defined above.",
      this);
  lblLayoutInfo->setObjectName("lblLayoutInfo");
  lblLayoutInfo->setWordWrap(true);
  lblLayoutInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetDefaultButton(btnClose);
  SetCancelButton(btnClose);

  auto* properties = new QFormLayout;
  properties->addRow(lblName, edName);
  properties->addRow(lblShortcut, cmbShortcut);
  auto* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(btnLoad);
  groupButtons->addWidget(btnDelete);
  groupButtons->addStretch(1);
  groupButtons->addWidget(btnSave);
  auto* group = new QVBoxLayout(GroupBox1);
  group->addLayout(properties);
  group->addLayout(groupButtons);
  auto* right = new QVBoxLayout;
  right->addWidget(GroupBox1);
  right->addWidget(btnSaveCurrent, 0, Qt::AlignLeft);
  right->addWidget(lblLayoutInfo, 1);
  auto* columns = new QHBoxLayout;
  columns->addWidget(lbLayouts, 2);
  columns->addLayout(right, 3);
  // Twice the title's width in the current font leaves room for the title, also when a translation
  // is longer.
  GroupBox1->setMinimumWidth(GroupBox1->fontMetrics().horizontalAdvance(GroupBox1->title()) * 2);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(bottom);
  // At least the designed size, and as large as the translated texts need.
  const int width = std::max(541, layout->sizeHint().width());
  // The wrapped label needs more height the narrower the window is, so the height is asked for the
  // width just chosen. A layout without such a dependency answers -1, which the maximum ignores.
  resize(width, std::max({341, layout->sizeHint().height(), layout->heightForWidth(width)}));

  connect(lbLayouts, &QListWidget::itemSelectionChanged, this, &TLayoutManagerForm::lbLayoutsClick);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex. Selecting a layout
  // therefore does not come through here, while a new shortcut turns Save on again after
  // btnSaveClick has disabled it.
  connect(cmbShortcut, &QComboBox::activated, this, [this] { btnSave->setEnabled(true); });
  connect(btnLoad, &QPushButton::clicked, this, &TLayoutManagerForm::btnLoadClick);
  connect(btnDelete, &QPushButton::clicked, this, &TLayoutManagerForm::btnDeleteClick);
  connect(btnSave, &QPushButton::clicked, this, &TLayoutManagerForm::btnSaveClick);
  connect(btnSaveCurrent, &QPushButton::clicked, this, &TLayoutManagerForm::btnSaveCurrentClick);
  connect(btnClose, &QPushButton::clicked, this, &TLayoutManagerForm::btnCloseClick);
  fSettings.RegisterNotifier(typara::TOnSettingsChange::Of<&TLayoutManagerForm::SettingsChanged>(this));

  // Comes last because it ends in lbLayoutsClick, which touches the edit field, the combo box and
  // the buttons.
  FillList();
}

TLayoutManagerForm::~TLayoutManagerForm() {
  // The settings object is only referenced and can outlive the dialog; left registered, it would
  // call a destroyed form. The callback must name the same method and object as in the
  // constructor.
  fSettings.UnRegisterNotifier(typara::TOnSettingsChange::Of<&TLayoutManagerForm::SettingsChanged>(this));
}

void TLayoutManagerForm::ShowModalEx(typara::TLayoutManager& aLayouts, typara::TTyparaSettings& aSettings,
                                     QAction* aSaveCurrent) {
  std::unique_ptr<TLayoutManagerForm> form(CreateForm<TLayoutManagerForm>(aLayouts, aSettings, aSaveCurrent));
  form->ShowModal();
}

void TLayoutManagerForm::FillList() {
  std::vector<std::string> names;
  fIDList.clear();
  fLayouts.GetLayoutNamesAndIds(names, fIDList);
  // By now fIDList holds the new ids while the list still shows the old rows. Blocking the signals
  // keeps lbLayoutsClick from pairing the two during the rebuild.
  const QSignalBlocker blocker(lbLayouts);
  lbLayouts->clear();
  for (const std::string& name : names) lbLayouts->addItem(ToQ(name));
  // Stands in for the blocked signal. The rebuilt list has no selection, so this sets fSelectedId
  // to -1 and disables the property controls.
  lbLayoutsClick();
}

void TLayoutManagerForm::lbLayoutsClick() {
  const QList<QListWidgetItem*> selected = lbLayouts->selectedItems();
  // A row counts only if it has an id: with three ids, rows 0 to 2 pass. The test for an empty
  // selection must come first, as front() on an empty list is undefined.
  const bool any = !selected.isEmpty() && lbLayouts->row(selected.front()) < static_cast<int>(fIDList.size());
  for (QWidget* control : std::initializer_list<QWidget*>{edName, cmbShortcut, btnLoad, btnDelete, btnSave})
    control->setEnabled(any);
  if (!any) {
    // -1 is the mark for "nothing selected" that the load, delete and save handlers test before
    // they index fIDList.
    fSelectedId = -1;
    return;
  }
  fSelectedId = lbLayouts->row(selected.front());
  edName->setText(selected.front()->text());
  cmbShortcut->setCurrentIndex(fLayouts.GetShortcutIndex(fIDList[static_cast<size_t>(fSelectedId)]) + 1);
}

void TLayoutManagerForm::btnLoadClick() {
  if (fSelectedId >= 0) fLayouts.LoadLayoutById(fIDList[static_cast<size_t>(fSelectedId)]);
}

void TLayoutManagerForm::btnDeleteClick() {
  if (fSelectedId < 0) return;
  const int row = fSelectedId;
  // The layout manager is called before the erase, because the argument is taken straight from the
  // fIDList element that is about to go.
  fLayouts.DeleteLayoutById(fIDList[static_cast<size_t>(row)]);
  // Id and row are removed at the same index to keep both lists parallel. Deleting row 1 of three
  // moves the third id and the third row to index 1 alike.
  fIDList.erase(fIDList.begin() + row);
  {
    const QSignalBlocker blocker(lbLayouts);
    // takeItem hands the item over to the caller, hence the delete. Removing a row can move the
    // selection to a neighbour, so it is cleared; otherwise a second click on Delete would hit a
    // layout the user did not pick.
    delete lbLayouts->takeItem(row);
    lbLayouts->clearSelection();
  }
  edName->clear();
  lbLayoutsClick();
}

void TLayoutManagerForm::btnSaveClick() {
  if (fSelectedId < 0) return;
  // A reference into fIDList, used across the whole update. It stays valid because SettingsChanged
  // does not refill the list directly but leaves that to a timer.
  const std::string& id = fIDList[static_cast<size_t>(fSelectedId)];
  const std::string name = OneLine(edName->text());
  // Name, shortcut and arrangement are written as one bracketed update; a BeginUpdate needs its
  // EndUpdate on every path.
  fSettings.BeginUpdate();
  fLayouts.SetLayoutProperties(id, typara::TLayoutProperties{name});
  fLayouts.SetLayoutShortcut(id, cmbShortcut->currentIndex() - 1);
  fLayouts.SaveLayout(id, "");
  fSettings.EndUpdate();
  // The row gets the cleaned name that was stored, not the text as typed.
  lbLayouts->item(fSelectedId)->setText(ToQ(name));
  btnSave->setEnabled(false);
}

void TLayoutManagerForm::btnSaveCurrentClick() {
  // Set before the trigger, since the action may change the settings while trigger() is still
  // running, and SettingsChanged ignores changes without this flag.
  fRefillWanted = true;
  if (fSaveCurrent) fSaveCurrent->trigger();
}

void TLayoutManagerForm::SettingsChanged() {
  if (!fRefillWanted) return;
  // Cleared at once, so several notifications for one save queue a single refill.
  fRefillWanted = false;
  // With the form as context object, Qt drops the pending call if the dialog is destroyed first.
  QTimer::singleShot(0, this, &TLayoutManagerForm::FillList);
}

void TLayoutManagerForm::btnCloseClick() {
  fSettings.SaveChanges();
  SetModalResult(mrOk);
}

void TLayoutManagerForm::PrepareScreenShot() {
  // Stays in force to the end of the method. Otherwise setCurrentRow would run lbLayoutsClick,
  // which asks the layout manager for the shortcut of a sample entry; the selection state is set
  // by hand below instead.
  const QSignalBlocker blocker(lbLayouts);
  lbLayouts->clear();
  fIDList.clear();
  for (const char* name : {"Horizontal Layout", "Vertical Layout", "Minimal Layout"}) {
    lbLayouts->addItem(name);
    // One placeholder id for each sample row keeps fIDList as long as the list.
    fIDList.emplace_back();
  }
  lbLayouts->setCurrentRow(0);
  fSelectedId = 0;
  edName->setText("Horizontal Layout");
  cmbShortcut->setCurrentIndex(1);
  for (QWidget* control : std::initializer_list<QWidget*>{edName, cmbShortcut, btnLoad, btnDelete}) control->setEnabled(true);
  btnSave->setEnabled(false);
  btnClose->setFocus();
}

}  // namespace vm::app
