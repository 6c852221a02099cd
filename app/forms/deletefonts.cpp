/*
 * Asks which way of deleting the selected fonts is meant and turns the answer into an operation
 * code; the deleting itself is left to the caller. Initialize has to run before the form is shown,
 * because the group data it stores decides the enabled options, the preselected one, the settings
 * key and whether the operation is recursive. Afterwards GetSelectedOP reads the checked radio
 * button, and Finalize stores it as the next default for the same kind of group.
 */
#include "app/forms/deletefonts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/utils/helpfiles.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {
constexpr const char* kSection = "removefonts";

// The left margin of 20 sets the text in from the radio button above it. aParent owns the label.
QLabel* Explanation(const char* aText, const char* aName, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  label->setObjectName(aName);
  label->setWordWrap(true);
  label->setContentsMargins(20, 0, 0, 6);
  return label;
}
}  // namespace

// aSettings may be null: Initialize then uses its built-in default and Finalize stores nothing.
TRemoveFontsForm::TRemoveFontsForm(TAbstractSettings* aSettings, QWidget* aParent)
    : TModalForm(aParent), fSettings(aSettings) {
  setObjectName("RemoveFontsForm");
  setWindowTitle("Delete Fonts");
  ApplySystemFont(this, 0);
  gbDeleteOptions = new QGroupBox("Delete Options", this);
  gbDeleteOptions->setObjectName("gbDeleteOptions");
  // The three radio buttons share gbDeleteOptions as parent, which makes Qt treat them as one
  // exclusive group: checking one clears the others.
  rbDelOptionDeleteFull = new QRadioButton(
      "Delete the selected font(s) from all known file system locations and from your Typara library", gbDeleteOptions);
  rbDelOptionDeleteFull->setObjectName("rbDelOptionDeleteFull");
  rbDelOptionDeleteFull->setChecked(true);
  lblDelOptionDeleteFull = Explanation("The font(s) will no longer be available.", "lblDelOptionDeleteFull", gbDeleteOptions);
  rbDelOptionDeleteSelectedFS =
      new QRadioButton("Delete the selected font(s) from the file system folder and all sub folders", gbDeleteOptions);
  rbDelOptionDeleteSelectedFS->setObjectName("rbDelOptionDeleteSelectedFS");
  lblDelOptionDeleteSelectedFS = Explanation("The font(s) will remain available within your Typara library.",
                                             "lblDelOptionDeleteSelectedFS", gbDeleteOptions);
  rbDelOptionDeleteFromGroup =
      new QRadioButton("Remove the selected font(s) from the virtual group and all sub groups", gbDeleteOptions);
  rbDelOptionDeleteFromGroup->setObjectName("rbDelOptionDeleteFromGroup");
  lblDelOptionDeleteFromGroup = Explanation(
      "The font(s) will not be deleted from your file system, and will also remain available within your Typara "
      "library.",
      "lblDelOptionDeleteFromGroup", gbDeleteOptions);
  auto* rule = new QFrame(gbDeleteOptions);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  lblNote = new QLabel(
      "The first option is always available. The second option is available if you have selected a keep-in-sync font "
      "folder in the groups panel. The third option is available if you have selected a virtual group in the groups "
      "panel.\n\nNote: if deleting an active font fails, do uninstall it and try again.",
      gbDeleteOptions);
  lblNote->setObjectName("lblNote");
  lblNote->setWordWrap(true);
  auto* options = new QVBoxLayout(gbDeleteOptions);
  for (QWidget* w : std::initializer_list<QWidget*>{rbDelOptionDeleteFull, lblDelOptionDeleteFull,
                                                    rbDelOptionDeleteSelectedFS, lblDelOptionDeleteSelectedFS,
                                                    rbDelOptionDeleteFromGroup, lblDelOptionDeleteFromGroup, rule, lblNote})
    options->addWidget(w);

  QHBoxLayout* buttons = NewButtonRow(btnOK, "btnOK", "OK", btnCancel, "Cancel");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setProperty("helpContext", kHelpContext);
  buttons->addWidget(btnHelp);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbDeleteOptions);
  layout->addLayout(buttons);
  setMinimumWidth(560);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  // The help on deleting fonts: the help's contents, where its topics are listed.
  connect(btnHelp, &QPushButton::clicked, this,
          [] { OpenHelpDocument(HelpContentsFile(QCoreApplication::applicationDirPath().toStdString())); });
}

// Sorts the selection into one of three cases: no group (id 0), a keep-in-sync folder or a virtual
// group. Id 0 is tested first, so KeepInSync doesn't count there.
void TRemoveFontsForm::Initialize(const typara::TGroupViewData& aGroupData) {
  fGroupData = aGroupData;
  const auto enable = [](QRadioButton* aButton, QLabel* aLabel, bool aEnabled) {
    aButton->setEnabled(aEnabled);
    aLabel->setEnabled(aEnabled);
  };
  // Both options are enabled first and then switched off case by case, so a second call isn't
  // bound by what the first one disabled. The full deletion is never disabled here.
  enable(rbDelOptionDeleteSelectedFS, lblDelOptionDeleteSelectedFS, true);
  enable(rbDelOptionDeleteFromGroup, lblDelOptionDeleteFromGroup, true);
  // The option numbers as stored in the settings: 0 deletes everywhere, 1 from the folder, 2 from
  // the group.
  int32_t lastDefault = 0;
  if (fGroupData.GroupId == 0) {
    fStyle = TRemoveFontStyle::rfsView;
    gbDeleteOptions->setTitle("Delete Fonts from Selected View");
    enable(rbDelOptionDeleteSelectedFS, lblDelOptionDeleteSelectedFS, false);
    enable(rbDelOptionDeleteFromGroup, lblDelOptionDeleteFromGroup, false);
  } else if (fGroupData.KeepInSync) {
    fStyle = TRemoveFontStyle::rfsKIS;
    lastDefault = 1;
    gbDeleteOptions->setTitle("Delete Fonts from Selected Keep-In-Sync Folder");
    enable(rbDelOptionDeleteFromGroup, lblDelOptionDeleteFromGroup, false);
    // The wording follows the same Recursive flag that GetSelectedOP uses, so that text and
    // operation agree.
    rbDelOptionDeleteSelectedFS->setText(fGroupData.Recursive
                                             ? "Delete the selected font(s) from the file system folder and all sub folders"
                                             : "Delete the selected font(s) from the file system folder");
  } else {
    fStyle = TRemoveFontStyle::rfsGroup;
    lastDefault = 2;
    gbDeleteOptions->setTitle("Delete Fonts from Selected Virtual Group");
    enable(rbDelOptionDeleteSelectedFS, lblDelOptionDeleteSelectedFS, false);
    rbDelOptionDeleteFromGroup->setText(fGroupData.Recursive
                                            ? "Remove the selected font(s) from the virtual group and all sub groups"
                                            : "Remove the selected font(s) from the virtual group");
  }
  // Each case has its own key, so a choice made for a virtual group doesn't carry over to folders.
  // A stored number other than 1 or 2, such as 7, selects the full deletion.
  const int32_t last = fSettings ? fSettings->ReadInteger(kSection, SettingsKey(), lastDefault) : lastDefault;
  // A stored choice is selected even where it points to a disabled option.
  (last == 1 ? rbDelOptionDeleteSelectedFS : last == 2 ? rbDelOptionDeleteFromGroup : rbDelOptionDeleteFull)
      ->setChecked(true);
}

// Null for a style outside the three cases, on which Finalize writes nothing. Initialize sets one
// of the three before it asks for the key.
const char* TRemoveFontsForm::SettingsKey() const {
  switch (fStyle) {
    case TRemoveFontStyle::rfsView: return "lastopt2view";
    case TRemoveFontStyle::rfsKIS: return "lastopt2kis";
    case TRemoveFontStyle::rfsGroup: return "lastopt2group";
    default: return nullptr;
  }
}

// Goes by the checked button and the Recursive flag, not by fStyle. The folder option gives
// foDeleteSelResRec with the flag set and foDeleteSelRes without it; the full deletion ignores the
// flag.
TFontOperation TRemoveFontsForm::GetSelectedOP() const {
  if (rbDelOptionDeleteSelectedFS->isChecked()) return fGroupData.Recursive ? foDeleteSelResRec : foDeleteSelRes;
  if (rbDelOptionDeleteFromGroup->isChecked()) return fGroupData.Recursive ? foRemoveFromGroupRec : foRemoveFromGroup;
  return foDeleteFromAll;
}

// Doesn't look at how the dialog was closed, so it is the caller who decides whether a cancelled
// choice is kept, by calling this or not.
void TRemoveFontsForm::Finalize() {
  const char* key = SettingsKey();
  if (!fSettings || key == nullptr) return;
  // Writes the same numbers that Initialize reads back; the two mappings must stay in step.
  fSettings->WriteInteger(kSection, key,
                          rbDelOptionDeleteFromGroup->isChecked() ? 2 : rbDelOptionDeleteSelectedFS->isChecked() ? 1 : 0);
}

}  // namespace vm::app
