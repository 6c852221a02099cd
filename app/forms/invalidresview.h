#pragma once
// The window "Invalid Font Resources": every font file the service could not use, with the
// selected file's issues in an integrity frame; opens a file's folder in the desktop file manager
// and, after a confirmation, asks the service to delete selected or all such files.
//
// The service's resource error view has nine columns: resource id, file name, folder, size in
// bytes, modification time (Unix), error count, error reason (an integrity text), error code,
// time added (Unix).
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/dialogs/sizedialog.h"
#include "app/forms/integrityframe.h"
#include "app/typara/fontoperator.h"
#include "app/typara/viewgenerator.h"
#include "app/typara/vstsorter.h"
#include "common/utils/settings.h"

namespace vm::app {

// What the window works with; a null module means none (the screenshot run fills sample rows).
struct TInvalidResourcesServices {
  typara::TTyparaViewGenerator* Views = nullptr;
  typara::TTyparaFontOperator* Operator = nullptr;
  TAbstractSettings* Settings = nullptr;  // sort order and the "warnings" confirmations
};

class TInvalidFontResourcesForm : public TAbstractSizeDialog {
  Q_OBJECT

 public:
  // Columns of the view's result set.
  enum : int32_t { vcResId = 0, vcFileName, vcPath, vcFileSize, vcModified, vcErrorCount, vcErrorReason, vcErrorCode,
                   vcInserted };

  explicit TInvalidFontResourcesForm(const TInvalidResourcesServices& aServices, QWidget* aParent = nullptr);
  ~TInvalidFontResourcesForm() override;

  // The help page of the window.
  static constexpr int32_t kHelpContext = 298;

  // The text of an error code in the "Error" column.
  static std::string ErrorCodeText(int32_t aCode);
  // Drops the pending request and shows five sample rows, the first selected.
  void PrepareScreenshot();
  bool GUIEnabled() const { return fGUIEnabled; }

  QTreeWidget* vstView;
  QSplitter* splitter;
  TFontIntegrityFrame* fraIntegrityFrame;
  QProgressBar* pbLoading;
  QPushButton* btnDeleteSingle;
  QPushButton* btnDeleteAll;
  QPushButton* btnHelp;
  QPushButton* btnClose;
  QLabel* lblStatus;
  QAction* acDeleteFile;
  QAction* acDeleteAllFiles;
  QAction* acOpenFileLocation;
  QMenu* pmRightClick;

 private:
  void RequestView();
  void ViewReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted);
  void ShowRows(std::unique_ptr<TVirtualResultSet> aSet);
  void SetGUIEnabled(bool aEnabled);
  void UpdateActions();
  void SelectionChanged();
  void DeleteRows(bool aAll);
  void DeleteDone();
  void OpenFileLocation();
  typara::TViewGeneratorReadyCallBack ReadyCallback() {
    return typara::TViewGeneratorReadyCallBack::Of<&TInvalidFontResourcesForm::ViewReady>(this);
  }
  typara::TFontOperatorReady DoneCallback() {
    return typara::TFontOperatorReady::Of<&TInvalidFontResourcesForm::DeleteDone>(this);
  }

  TInvalidResourcesServices fServices;
  int32_t fCurrViewId = 0;
  std::unique_ptr<TVirtualResultSet> fDataSet;
  TStringTreeSorter* fSorter;
  bool fGUIEnabled = false;
};

}  // namespace vm::app
