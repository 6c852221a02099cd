/*
 * Builds the dialogs' controls and turns a click into a modal result plus a value that is read
 * afterwards. In the file location form a path travels from a font resource through
 * ResourceDisplayPath into a list item, and Open takes it back from that item's text. The layout
 * form checks the name in its combo box against the listed ones and asks before it ends with a
 * listed name. ExecuteColorDialog loads the shared colours into the dialog before it runs and
 * stores them back only after OK.
 */
#include "app/baseforms/smalldialogs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {
const TSnippetRec kLayoutExists{"SaveDockLayoutAlreadyExists",
                                "This layout name already exists. Are you sure you want to overwite it?"};
}

// Exactly one bar marks a pair: "a|b" gives "a", while "a" and "a|b|c" come back unchanged.
std::string ResourceDisplayPath(const std::string& aPath) {
  const size_t bar = aPath.find('|');
  if (bar == std::string::npos || aPath.find('|', bar + 1) != std::string::npos) return aPath;
  return aPath.substr(0, bar);
}

TFontFileLocationForm::TFontFileLocationForm(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("FontFileLocationForm");
  setWindowTitle("Open Font File Location");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);  // no border icons
  ApplySystemFont(this, 0);
  lbFiles = new QListWidget(this);
  lbFiles->setObjectName("lbFiles");
  QHBoxLayout* buttons = NewButtonRow(btnOpen, "btnOpen", "Open", btnCancel, "Cancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbFiles, 1);
  layout->addLayout(buttons);
  resize(520, 240);
  connect(btnOpen, &QPushButton::clicked, this, [this] { Open(); });
  connect(lbFiles, &QListWidget::itemDoubleClicked, this, [this] { Open(); });
}

void TFontFileLocationForm::FillList(const TFontSummaryResources& aResources) {
  lbFiles->clear();
  for (size_t i = 0; i < aResources.Count(); ++i) lbFiles->addItem(ToQ(ResourceDisplayPath(aResources[i].Path)));
  if (lbFiles->count() > 0) lbFiles->setCurrentRow(0);
}

// The result is the item's text, so for a pair it is the metrics file alone. In an empty list, or
// with the current row deselected, nothing happens and the dialog stays open.
void TFontFileLocationForm::Open() {
  QListWidgetItem* item = lbFiles->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  fSelectedPath = FromQ(item->text());
  SetModalResult(mrOk);
}

TSaveDockLayout::TSaveDockLayout(const std::vector<std::string>& aLayoutNames, QWidget* aParent) : TModalForm(aParent) {
  setObjectName("SaveDockLayout");
  setWindowTitle("Save docking layout");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);  // no border icons
  ApplySystemFont(this, 0);
  gbLayoutName = new QGroupBox("Layout name", this);
  gbLayoutName->setObjectName("gbLayoutName");
  cmbLayoutName = new QComboBox(gbLayoutName);
  cmbLayoutName->setObjectName("cmbLayoutName");
  cmbLayoutName->setEditable(true);
  // Enter in the edit field must not add the typed text to the list, because btnOKClick takes a
  // listed name for an existing layout.
  cmbLayoutName->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& name : aLayoutNames) cmbLayoutName->addItem(ToQ(name));
  // The first name added to an empty combo box becomes the current one; without this reset it
  // would stand in the edit field and OK would ask about replacing it.
  cmbLayoutName->setCurrentIndex(-1);
  cmbLayoutName->setMinimumWidth(280);
  auto* group = new QVBoxLayout(gbLayoutName);
  group->addWidget(cmbLayoutName);
  QHBoxLayout* buttons = NewButtonRow(btnOK, "btnOK", "OK", btnCancel, "Cancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbLayoutName);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TSaveDockLayout::btnOKClick() {
  // A name of the list (chosen or typed exactly) would replace that layout.
  if (cmbLayoutName->findText(cmbLayoutName->currentText(), Qt::MatchExactly) < 0) {
    SetModalResult(mrOk);
    return;
  }
  switch (TranslatedMessageDlg(TranslateSnippet(kLayoutExists), TMsgDlgType::mtConfirmation,
                               {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0)) {
    case mrYes: SetModalResult(mrOk); break;
    // No ends the whole dialog as cancelled, whereas Cancel or closing the question leads back to
    // the name.
    case mrNo: SetModalResult(mrCancel); break;
    default: break;  // the dialog stays open
  }
}

std::string TSaveDockLayout::GetLayoutName() const {
  std::string name = FromQ(cmbLayoutName->currentText());
  std::replace(name.begin(), name.end(), '|', '-');
  return name;
}

std::vector<QColor>& SharedCustomColors() {
  static std::vector<QColor> colors;
  return colors;
}

bool ExecuteColorDialog(QColorDialog& aDialog, QColor& aColor) {
  aDialog.setCurrentColor(aColor);
  std::vector<QColor>& shared = SharedCustomColors();
  // Qt keeps one set of custom colours for the application, so each slot is written before the
  // dialog runs. Slots beyond the shared list become white, which on the first run means all of
  // them.
  for (int i = 0; i < QColorDialog::customCount(); ++i)
    QColorDialog::setCustomColor(i, i < static_cast<int>(shared.size()) ? shared[static_cast<size_t>(i)] : QColor(Qt::white));
  // A cancelled run leaves aColor and the shared list as they were; custom colours edited in it
  // are overwritten by the next call.
  if (aDialog.exec() != QDialog::Accepted) return false;
  aColor = aDialog.selectedColor();
  shared.clear();
  for (int i = 0; i < QColorDialog::customCount(); ++i) shared.push_back(QColorDialog::customColor(i));
  return true;
}

}  // namespace vm::app
