/*
 * Edits one library entry in a modal dialog that serves both for adding and for modifying. The
 * caller runs Initialize, ShowModal and Finalize in that order: Initialize binds the caller's
 * entry and fills the widgets, OkClick checks the folder and writes the widgets back into the
 * entry, and Finalize stores the options as defaults for the next new folder. The entry is changed
 * only when OkClick accepts the input, so a cancelled dialog leaves it alone. The folder used last
 * is shared by all instances and is where browsing starts.
 */
#include "app/forms/fontlibrary/modify.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/dialogs/selectfolder.h"
#include "app/typara/librarymanager.h"
#include "app/utils/helpfiles.h"
#include "common/filesystem.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"
#include "platform/fontregistration.h"

namespace vm::app {

namespace fs = std::filesystem;
using namespace typara;

namespace {

const TSnippetRec kModifyCaption{"LibraryEntryFormModify", "Modify Font Folder"};
const TSnippetRec kAddCaption{"LibraryEntryFormAdd", "Add Font Folder"};
const TSnippetRec kFolderDoesNotExist{"GlobalText.FolderDoesNotExist", "The selected folder does not exist."};
const TSnippetRec kFontsFolderQuestion{
    "LibraryEntryFormFontsFolder",
    "It is highly discouraged to add the system fonts folder as \"Keep in sync\", because this folder is managed by "
    "the system. Are you really sure you want to add it?"};
const TSnippetRec kDriveWarning{"LibraryEntryFormDriveWarning",
                                "Please be aware the keep in sync feature is not suitable for this drive."};

struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kModifyCaption, &kAddCaption, &kFontsFolderQuestion, &kDriveWarning}) RegisterSnippet(*s);
  }
};

// The path with one trailing separator, for comparing folders.
std::string WithDelimiter(std::string aPath) {
  while (aPath.size() > 1 && aPath.back() == '/') aPath.pop_back();
  // The loop stops at one character, so the root "/" comes out as "//". That does no harm, because
  // both sides of the comparison are treated alike.
  return aPath + "/";
}

// Both paths get the same ending first, so "/x/fonts" and "/x/fonts//" count as one folder.
bool IsSystemFontsFolder(const std::string& aPath) {
  return SameTextAscii(WithDelimiter(aPath), WithDelimiter(platform::FontsFolder().string()));
}

}  // namespace

// A function-local static, empty at first and kept until the program ends. It is returned by
// reference so that Initialize and BrowseClick can assign to it.
std::string& TLibraryEntryForm::RememberedFolder() {
  static std::string folder;
  return folder;
}

TLibraryEntryForm::TLibraryEntryForm(TAbstractSettings* aSettings, QWidget* aParent)
    : TModalForm(aParent), fSettings(aSettings) {
  static const TSnippetRegistration registration;
  setObjectName("LibraryEntryForm");
  setWindowTitle("Add/Modify Font Folder");
  ApplySystemFont(this, 0);

  gbAddFonts = new QGroupBox("Add Fonts to Typara", this);
  gbAddFonts->setObjectName("gbAddFonts");
  lblSelect = new QLabel("Select a folder on your file system or network to add fonts to your Typara font library:",
                         gbAddFonts);
  lblSelect->setObjectName("lblSelect");
  lblSelect->setWordWrap(true);
  edPath = new QLineEdit(gbAddFonts);
  edPath->setObjectName("edPath");
  btnBrowse = new QPushButton("Browse...", gbAddFonts);
  btnBrowse->setObjectName("btnBrowse");
  cbRecursively = new QCheckBox("Index recursively (all sub folders are also processed)", gbAddFonts);
  cbRecursively->setObjectName("cbRecursively");
  cbUserAccess = new QCheckBox("User Access", gbAddFonts);
  cbUserAccess->setObjectName("cbUserAccess");
  cbToGroups = new QCheckBox("Create groups after indexing (only available when adding a font folder)", gbAddFonts);
  cbToGroups->setObjectName("cbToGroups");

  gbSync = new QGroupBox("Synchronize with File System", this);
  gbSync->setObjectName("gbSync");
  cbFileSystem = new QCheckBox("Keep in sync", gbSync);
  cbFileSystem->setObjectName("cbFileSystem");
  lblInterval = new QLabel("Synchronization interval (0 = manual)", gbSync);
  lblInterval->setObjectName("lblInterval");
  seInterval = new QSpinBox(gbSync);
  seInterval->setObjectName("seInterval");
  // In minutes, so the upper end is one day (24 * 60). Initialize uses the same limits for the
  // values it reads.
  seInterval->setRange(0, 1440);
  lblMinutes = new QLabel("minute(s)", gbSync);
  lblMinutes->setObjectName("lblMinutes");
  cbInstallAfterSync = new QCheckBox("Install all fonts after each synchronization", gbSync);
  cbInstallAfterSync->setObjectName("cbInstallAfterSync");
  cbSmartInstall = new QCheckBox("Smart install (if a similar font is already installed, it will be uninstalled)", gbSync);
  cbSmartInstall->setObjectName("cbSmartInstall");

  lblInfo = new QLabel(
      "Typara keeps the folder structure of the fonts it indexes. With \"Create groups\" it also makes virtual groups "
      "that follow the folders. A folder kept in sync is read again at every synchronization interval, so that new, "
      "changed and removed fonts are found. Automatic installation installs all fonts of the folder, up to 1000, "
      "after each synchronization interval.",
      this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  SetDefaultButton(btnOK);
  SetCancelButton(btnCancel);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(edPath, 1);
  pathRow->addWidget(btnBrowse);
  auto* add = new QVBoxLayout(gbAddFonts);
  add->addWidget(lblSelect);
  add->addLayout(pathRow);
  add->addWidget(cbRecursively);
  add->addWidget(cbUserAccess);
  add->addWidget(cbToGroups);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(lblInterval);
  intervalRow->addWidget(seInterval);
  intervalRow->addWidget(lblMinutes);
  intervalRow->addStretch(1);
  auto* sync = new QVBoxLayout(gbSync);
  sync->addWidget(cbFileSystem);
  sync->addLayout(intervalRow);
  sync->addWidget(cbInstallAfterSync);
  sync->addWidget(cbSmartInstall);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbAddFonts);
  layout->addWidget(gbSync);
  layout->addWidget(lblInfo);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // The wrapped labels need more height the narrower the dialog is, so the width is settled first,
  // at 520 or more, and the height is then worked out for it. Both must be final before
  // SetFixedDialog.
  const int width = std::max(520, layout->sizeHint().width());
  resize(width, std::max(layout->sizeHint().height(), layout->heightForWidth(width)));
  SetFixedDialog();

  // The clicked signal comes from the user's clicks and not from setChecked, so code that sets
  // these boxes has to call UpdateEnabled itself, as Initialize and PrepareScreenshot do.
  connect(cbFileSystem, &QCheckBox::clicked, this, &TLibraryEntryForm::UpdateEnabled);
  connect(cbInstallAfterSync, &QCheckBox::clicked, this, &TLibraryEntryForm::UpdateEnabled);
  connect(btnBrowse, &QPushButton::clicked, this, &TLibraryEntryForm::BrowseClick);
  connect(btnOK, &QPushButton::clicked, this, &TLibraryEntryForm::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnHelp, &QPushButton::clicked, this, [] {
    OpenHelpDocument(HelpContentsFile(QCoreApplication::applicationDirPath().toStdString()));
  });
}

// Keeps a pointer to aItem, which must therefore live until the dialog has closed. An ID of 0
// marks a new entry: its options come from the settings, or from the defaults here when there are
// none. With any other ID they come from the entry's own flags.
void TLibraryEntryForm::Initialize(TFontLibraryEntry& aItem) {
  fEntry = &aItem;
  edPath->setText(ToQ(aItem.Path));
  if (aItem.ID != 0) {
    setWindowTitle(ToQ(TranslateSnippet(kModifyCaption)));
    cbRecursively->setChecked(aItem.Flags & LIB_FLAG_RECURSIVE);
    cbFileSystem->setChecked(aItem.Flags & LIB_FLAG_KEEP_IN_SYNC);
    cbUserAccess->setChecked(aItem.Flags & LIB_FLAG_USER_ACCESS);
    cbInstallAfterSync->setChecked(aItem.Flags & LIB_FLAG_INSTALL_AFTER_SYNC);
    cbSmartInstall->setChecked(aItem.Flags & LIB_FLAG_SMART_INSTALL);
    // Limited while still unsigned: a huge interval such as 4000000000 becomes 1440, where a cast
    // made first could turn it negative.
    seInterval->setValue(static_cast<int>(std::min<uint32_t>(aItem.Interval, 1440)));
    cbToGroups->setEnabled(false);
    // Browsing then starts at the folder being modified.
    RememberedFolder() = aItem.Path;
  } else {
    setWindowTitle(ToQ(TranslateSnippet(kAddCaption)));
    const auto read = [this](const char* aKey, bool aDefault) {
      return fSettings ? fSettings->ReadBool(kNewFontFolderSection, aKey, aDefault) : aDefault;
    };
    cbRecursively->setChecked(read("indexrecursivly", true));
    cbToGroups->setChecked(read("creategroups", false));
    cbFileSystem->setChecked(read("keepinsync", true));
    const int32_t interval = fSettings ? fSettings->ReadInteger(kNewFontFolderSection, "syncinterval", 60) : 60;
    // A stored value outside the range is replaced by the default and not limited: 1500 gives 60
    // here, while an existing entry with 1500 shows 1440.
    seInterval->setValue(interval >= 0 && interval <= 1440 ? interval : 60);
    // These three are not kept in the settings, so a new folder starts with them off whatever was
    // chosen last time.
    cbUserAccess->setChecked(false);
    cbInstallAfterSync->setChecked(false);
    cbSmartInstall->setChecked(false);
  }
  UpdateEnabled();
}

// Uses the same section and keys that Initialize reads for a new entry; a key changed in one place
// must be changed in the other. Without settings nothing is stored.
void TLibraryEntryForm::Finalize() {
  if (!fSettings) return;
  fSettings->BeginUpdate();
  fSettings->WriteBool(kNewFontFolderSection, "indexrecursivly", cbRecursively->isChecked());
  fSettings->WriteBool(kNewFontFolderSection, "creategroups", cbToGroups->isChecked());
  fSettings->WriteBool(kNewFontFolderSection, "keepinsync", cbFileSystem->isChecked());
  fSettings->WriteInteger(kNewFontFolderSection, "syncinterval", seInterval->value());
  fSettings->EndUpdate();
}

// Only enables or disables. The interval and the tick of a disabled widget stay, so they are back
// when the box above is ticked again.
void TLibraryEntryForm::UpdateEnabled() {
  seInterval->setEnabled(cbFileSystem->isChecked());
  cbSmartInstall->setEnabled(cbInstallAfterSync->isChecked());
}

// A cancelled picker leaves the path and the remembered folder unchanged. A path typed by hand is
// not remembered here.
void TLibraryEntryForm::BrowseClick() {
  TSelectFolderEx picker;
  if (!picker.SelectSingleDirectory(RememberedFolder(), "", this)) return;
  edPath->setText(ToQ(picker.Folder()));
  RememberedFolder() = picker.Folder();
}

// Checks first and writes afterwards. When a check fails or the user answers No, the method
// returns without a modal result, so the dialog stays open with the input intact and the entry
// untouched.
void TLibraryEntryForm::OkClick() {
  const std::string path = FromQ(edPath->text().trimmed());
  std::error_code ec;
  bool ok = true;
  int32_t drive = 0;
  // With the error code passed in, is_directory does not throw; a path that cannot be examined
  // counts as a folder that does not exist.
  if (path.empty() || !fs::is_directory(path, ec)) {
    TranslatedMessageDlg(TranslateSnippet(kFolderDoesNotExist), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    ok = false;
  } else if (IsSystemFontsFolder(path)) {
    // The system's own fonts folder needs no drive check; keeping it in sync is asked once more.
    ok = !cbFileSystem->isChecked() ||
         TranslatedMessageDlg(TranslateSnippet(kFontsFolderQuestion), TMsgDlgType::mtWarning,
                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes;
  } else {
    // Left at 0 for the system fonts folder, so neither the range test nor the drive warning
    // further down applies to it.
    drive = GetDriveTypeEx(path);
    if (drive < 2 || drive > 6) {
      TranslatedMessageDlg(TranslateSnippet({TTyparaLibraryManager::kDriveNotSupportedName,
                                             TTyparaLibraryManager::kDriveNotSupportedText}),
                           TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
      ok = false;
    }
  }
  // Without a bound entry there is nothing to write to, so OK does nothing if Initialize was not
  // called.
  if (!ok || !fEntry) return;

  fEntry->Path = path;
  const auto flag = [this](uint16_t aBit, bool aOn) {
    // Changes one bit and keeps the rest, so flags this dialog does not show survive: with flags
    // 5, switching bit 4 off gives 1 and switching bit 2 on gives 7. The cast is needed because
    // the bit operations yield an int.
    fEntry->Flags = static_cast<uint16_t>(aOn ? (fEntry->Flags | aBit) : (fEntry->Flags & ~aBit));
  };
  flag(LIB_FLAG_RECURSIVE, cbRecursively->isChecked());
  flag(LIB_FLAG_CREATE_GROUPS, cbToGroups->isChecked());
  flag(LIB_FLAG_INSTALL_AFTER_SYNC, cbInstallAfterSync->isChecked());
  flag(LIB_FLAG_SMART_INSTALL, cbSmartInstall->isChecked());
  flag(LIB_FLAG_USER_ACCESS, cbUserAccess->isChecked());
  flag(LIB_FLAG_KEEP_IN_SYNC, cbFileSystem->isChecked());
  if (cbFileSystem->isChecked()) {
    // Written only for a folder kept in sync; otherwise the entry keeps its earlier interval.
    fEntry->Interval = static_cast<uint32_t>(seInterval->value());
    // A notice and not a question: the entry is accepted whatever the drive, and the notice
    // appears only when keep in sync is ticked.
    if (drive == 2 || drive == 5 || drive == 6)
      TranslatedMessageDlg(TranslateSnippet(kDriveWarning), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
  }
  // Zero means not refreshed yet, which the font folders list shows as an empty cell.
  fEntry->Refreshed = 0;
  SetModalResult(mrOk);
}

// Sets the widgets alone, so no entry has to be bound. UpdateEnabled runs after the box is ticked,
// so that the interval appears enabled.
void TLibraryEntryForm::PrepareScreenshot() {
  edPath->setText("/media/fonts");
  cbFileSystem->setChecked(true);
  seInterval->setValue(120);
  UpdateEnabled();
  btnOK->setFocus();
}

}  // namespace vm::app
