#pragma once
// The "Registry Fixer" dialog: the service's registry issues, sortable, with repair of the selected
// or of all issues through the font operator (issues of type 4 also install the collection that
// replaces the registered font). It follows the registry issue change events and loads the list
// again after each change, rescan and repair. Repairing all asks first.
#include <QAction>

#include "app/forms/servicelistform.h"
#include "app/typara/fontoperator.h"
#include "app/typara/registryfixer.h"
#include "app/typara/shellservices.h"

namespace vm::app {

class TRegistryFixerForm : public TServiceListForm {
  Q_OBJECT

 public:
  static constexpr int32_t kHelpContext = 296;

  TRegistryFixerForm(typara::TTyparaRegistryFixer& aFixer, typara::TTyparaFontOperator& aOperator,
                     const typara::TShellServices& aServices, TAbstractSettings* aSettings, QWidget* aParent = nullptr);
  ~TRegistryFixerForm() override;

  // Five fixed demonstration rows instead of the service's list, for help screenshots.
  void PrepareScreenshot();
  // The change event (main thread).
  void IssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues);

  QAction* acRepairSelected;
  QAction* acRepairAll;
  QAction* acRescan;
  QPushButton* btnRepairSelected;
  QPushButton* btnRepairAll;
  QPushButton* btnRescan;

 protected:
  void UpdateActions() override;

 private:
  void LoadList();
  void ListReady(typara::TTyparaRegistryFixerReadyParms* aParms, bool& aAccepted);
  void Repair(bool aSelectedOnly);
  void RepairDone();

  typara::TTyparaRegistryFixer& fFixer;
  typara::TTyparaFontOperator& fOperator;
  typara::TShellServices fServices;
  uint32_t fLastIssueId = 0;
  uint32_t fLastCount = 0;
};

}  // namespace vm::app
