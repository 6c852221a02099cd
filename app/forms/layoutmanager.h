#pragma once
// The layout manager dialog: the saved arrangements of the main window's panels, each of which
// can be loaded, renamed, given one of the five layout shortcuts, saved over with the current
// arrangement or deleted; "Save Current Layout" saves the current arrangement as a new layout.
// The layouts belong to the layout manager; the dialog shows its list and calls it.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/baseforms/modalform.h"

namespace vm::typara {
class TLayoutManager;
class TTyparaSettings;
}  // namespace vm::typara

namespace vm::app {

class TLayoutManagerForm : public TModalForm {
  Q_OBJECT

 public:
  // aSaveCurrent is the action that saves the current arrangement under a name the user gives.
  TLayoutManagerForm(typara::TLayoutManager& aLayouts, typara::TTyparaSettings& aSettings, QAction* aSaveCurrent,
                     QWidget* aParent = nullptr);
  ~TLayoutManagerForm() override;

  static void ShowModalEx(typara::TLayoutManager& aLayouts, typara::TTyparaSettings& aSettings, QAction* aSaveCurrent);

  // The list and its ids, read again from the layout manager.
  void FillList();
  // The entries shown in the documentation's screenshot.
  void PrepareScreenShot();
  const std::vector<std::string>& Ids() const { return fIDList; }

  QListWidget* lbLayouts;
  QGroupBox* GroupBox1;
  QLabel *lblName, *lblShortcut, *lblLayoutInfo;
  QLineEdit* edName;
  QComboBox* cmbShortcut;
  QPushButton *btnLoad, *btnDelete, *btnSave, *btnSaveCurrent, *btnClose;

 private:
  void lbLayoutsClick();
  void btnLoadClick();
  void btnDeleteClick();
  void btnSaveClick();
  void btnSaveCurrentClick();
  void btnCloseClick();
  // A settings change: the list is read again once every listener, the layout manager's own
  // included, has heard of it.
  void SettingsChanged();

  typara::TLayoutManager& fLayouts;
  typara::TTyparaSettings& fSettings;
  QAction* fSaveCurrent;
  std::vector<std::string> fIDList;  // the layout ids, parallel to the list's entries
  int fSelectedId = -1;              // the selected entry's index
  bool fRefillWanted = false;        // "Save Current Layout" waits for the change it makes
};

}  // namespace vm::app
