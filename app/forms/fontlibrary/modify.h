#pragma once
// The dialog that adds or modifies one font folder (library entry): its path, whether it is read
// recursively, kept in sync and how often, and what happens after each synchronisation. The
// choices made for a folder become the defaults of the next new one (settings section
// "newfontfolder"). The caller calls Initialize, shows the dialog, always calls Finalize, and sends
// the entry to the library manager only on OK.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>

#include "app/baseforms/modalform.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TFontLibraryEntry;
}

namespace vm::app {

inline constexpr const char* kNewFontFolderSection = "newfontfolder";

class TLibraryEntryForm : public TModalForm {
  Q_OBJECT

 public:
  // aSettings (not owned, may be null) holds the defaults of new folders.
  explicit TLibraryEntryForm(TAbstractSettings* aSettings, QWidget* aParent = nullptr);

  // Shows aItem (not owned; ID 0 for a new folder); OK writes the controls back into it.
  void Initialize(typara::TFontLibraryEntry& aItem);
  // Stores the choices as the defaults for the next new folder.
  void Finalize();
  void PrepareScreenshot();
  // The folder the picker starts at: the last one chosen or modified.
  static std::string& RememberedFolder();

  QGroupBox *gbAddFonts, *gbSync;
  QLabel *lblSelect, *lblInterval, *lblMinutes, *lblInfo;
  QLineEdit* edPath;
  QPushButton *btnBrowse, *btnOK, *btnCancel, *btnHelp;
  QCheckBox *cbRecursively, *cbUserAccess, *cbToGroups, *cbFileSystem, *cbInstallAfterSync, *cbSmartInstall;
  QSpinBox* seInterval;

 private:
  void UpdateEnabled();
  void BrowseClick();
  void OkClick();

  TAbstractSettings* fSettings;
  typara::TFontLibraryEntry* fEntry = nullptr;
};

}  // namespace vm::app
