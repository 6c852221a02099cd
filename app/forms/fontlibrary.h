#pragma once
// The font folders window: every library entry the service keeps, with its synchronisation,
// recursion and times, and add, remove, modify, refresh, refresh all and "Create Groups from Path".
// Every change goes to the service through the library manager module; the list is asked for again
// whenever the service reports a library change, and answers that arrive after the window closed
// are dropped.
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "app/baseforms/modalform.h"
#include "app/typara/librarymanager.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TTyparaChangeNotifier;
}

namespace vm::app {

class TResourceModule;

class TFontLibraryForm : public TModalForm {
  Q_OBJECT

 public:
  // aNotifier, aSettings and aResources may be null (no change notices, no stored widths, no icons).
  TFontLibraryForm(typara::TTyparaLibraryManager& aLibraries, typara::TTyparaChangeNotifier* aNotifier,
                   TAbstractSettings* aSettings, const TResourceModule* aResources, QWidget* aParent = nullptr);
  ~TFontLibraryForm() override;

  // The row texts of an entry: path, sync, recursive, last refresh, added.
  static QStringList RowTexts(const typara::TFontLibraryEntry& aEntry);
  bool Waiting() const { return fWaiting; }
  const typara::TFontLibraryItemList& Entries() const { return *fList; }
  void PrepareScreenShot();
  void UpdateActions();

  QTreeWidget* lvLibrary;
  QProgressBar* pbWaiting;
  QPushButton *btnAdd, *btnRemove, *btnModify, *btnRefreshAll, *btnRefresh, *btnClose, *btnHelp;
  QMenu* pmLibrary;
  QAction *acAdd, *acRemove, *acModify, *acRefresh, *acRefreshAll, *acToGroups;

 private:
  void LibraryReady(typara::TLibraryManagerReadyParams* aParams, bool& aAccepted);
  void LibraryChanged();
  void ShowList();
  void ApplyIcons();
  const typara::TFontLibraryEntry* Selected() const;
  void Wait();
  void AddClick();
  void ModifyClick();
  void RemoveClick();
  void RefreshClick();
  void RefreshAllClick();
  void ToGroupsClick();

  typara::TTyparaLibraryManager& fLibraries;
  typara::TTyparaChangeNotifier* fNotifier;
  TAbstractSettings* fSettings;
  const TResourceModule* fResources;
  std::unique_ptr<typara::TFontLibraryItemList> fList;
  bool fWaiting = true;  // an answer is awaited
};

// Stores and restores the column widths of a list under the settings section aName ("version" 1,
// "ppi" of the widths and "columns.width", the widths in column order each followed by ","); the
// widths are scaled to aPpi, and only applied when their count is the list's.
void SaveColumnWidths(const QTreeWidget& aList, TAbstractSettings& aSettings, const std::string& aName, int aPpi);
void LoadColumnWidths(QTreeWidget& aList, const TAbstractSettings& aSettings, const std::string& aName, int aPpi);

}  // namespace vm::app
