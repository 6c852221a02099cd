/*
 * Lists the registry issues reported by the fixer and sends repairs of them through the font
 * operator. LoadList and the rescan action ask for data, and both are answered in ListReady, which
 * turns each record into a row through the base form's ShowAnswer. Repair collects the ids of the
 * chosen rows; its completion and the issue change events lead back to LoadList. Controls are
 * disabled before a request goes out and enabled again here when sending it throws.
 */
#include "app/forms/registryfixerform.h"

#include <ctime>

#include "app/Ncl/languagehandlers.h"
#include "app/dialogs/sizedialog.h"
#include "app/fonttypes/fonttypes.h"

namespace vm::app {

using namespace vm::typara;

namespace {
// Position of "Found" in the column list given to the base constructor; the cells filled in
// ListReady must keep to that order.
constexpr int kFoundColumn = 4;
}

TRegistryFixerForm::TRegistryFixerForm(TTyparaRegistryFixer& aFixer, TTyparaFontOperator& aOperator,
                                       const TShellServices& aServices, TAbstractSettings* aSettings, QWidget* aParent)
    : TServiceListForm({{"Name", 200, false},
                        {"Path", 200, false},
                        {"Error", 150, false},
                        {"Info/Solution", 150, false},
                        {"Found", 125, true}},
                       {"registryissues", "registryfixer", true, kHelpContext}, aSettings, aParent),
      fFixer(aFixer),
      fOperator(aOperator),
      fServices(aServices) {
  setObjectName("RegistryFixerForm");
  setWindowTitle("Registry Fixer");
  resize(860, 400);
  acRepairSelected = new QAction("&Repair selected", this);
  acRepairSelected->setObjectName("acRepairSelected");
  acRepairAll = new QAction("Repair &All", this);
  acRepairAll->setObjectName("acRepairAll");
  acRescan = new QAction("Re&scan for issues", this);
  acRescan->setObjectName("acRescan");
  btnRepairSelected = AddActionButton(acRepairSelected, "btnRepairSelected");
  // The button gets its own capitalization, while the context menu item keeps the action's text.
  btnRepairSelected->setText("&Repair Selected");
  btnRepairAll = AddActionButton(acRepairAll, "btnRepairAll");
  btnRescan = AddActionButton(acRescan, "btnRescan");
  btnRescan->setText("Rescan (Debug only)");
  // An explicit hide() keeps the button hidden when the form itself is shown later.
  btnRescan->hide();
  pmView->addAction(acRepairSelected);
  connect(acRepairSelected, &QAction::triggered, this, [this] { Repair(true); });
  connect(acRepairAll, &QAction::triggered, this, [this] { Repair(false); });
  // Uses the same callback as LoadList, so the rescanned list is shown the same way. If the call
  // throws, no answer will come, and the controls must be enabled here.
  connect(acRescan, &QAction::triggered, this, [this] {
    EnableControls(false);
    try {
      fFixer.ReScanForIssues(TRegistryFixerReadyCallBack::Of<&TRegistryFixerForm::ListReady>(this));
    } catch (const std::exception& e) {
      fFixer.LogError(std::string("The registry rescan could not be asked for: ") + e.what());
      EnableControls(true);
    }
  });
  // Without Events the form still loads its list and reloads it after repairs, but does not follow
  // changes made elsewhere.
  if (fServices.Events)
    fServices.Events->AddRegistryIssuesChangeNotifier(TRegistryIssuesEvent::Of<&TRegistryFixerForm::IssuesChanged>(this));
  LoadList();
}

// Withdraws the three callbacks that carry this object: list answers, the repair's completion and
// the change event. One left behind could be called after the form is gone.
TRegistryFixerForm::~TRegistryFixerForm() {
  fFixer.AbortRequests(TRegistryFixerReadyCallBack::Of<&TRegistryFixerForm::ListReady>(this));
  fOperator.AbortRequest(TFontOperatorReady::Of<&TRegistryFixerForm::RepairDone>(this));
  if (fServices.Events)
    fServices.Events->RemoveRegistryIssuesChangeNotifier(
        TRegistryIssuesEvent::Of<&TRegistryFixerForm::IssuesChanged>(this));
}

// Sends the request and returns; the rows shown so far stay until ListReady handles the answer.
void TRegistryFixerForm::LoadList() {
  EnableControls(false);
  try {
    fFixer.RequestIssueList(TRegistryFixerReadyCallBack::Of<&TRegistryFixerForm::ListReady>(this));
  } catch (const std::exception& e) {
    fFixer.LogError(std::string("The registry issue list could not be asked for: ") + e.what());
    EnableControls(true);
  }
}

// Takes the data set out of the answer and owns it from here on. The request id goes to
// ShowAnswer, whose result tells the caller whether the answer was accepted.
void TRegistryFixerForm::ListReady(TTyparaRegistryFixerReadyParms* aParms, bool& aAccepted) {
  std::unique_ptr<TVirtualResultSet> set = aParms->TakeDataSet();
  aAccepted = ShowAnswer(
      aParms->RequestId(), set,
      [](QTreeWidgetItem& aItem, TDBRow& aRow) {
        auto field = [&](int32_t aIndex) { return aRow.GetFieldByIndex(aIndex); };
        // An issue can lack a font name; the registry key then supplies it, passed through
        // StripTrueTypeSuffix.
        const std::string name = field(ricFontName)->GetIsNull() ? StripTrueTypeSuffix(field(ricRegKey)->GetAsWideString())
                                                                 : field(ricFontName)->GetAsWideString();
        SetCell(aItem, 0, name);
        SetCell(aItem, 1, field(ricRegPath)->GetAsWideString());
        SetCell(aItem, 2, field(ricErrorMsg)->GetAsWideString());
        SetCell(aItem, 3, RegistryIssueActionText(field(ricIssueType)->GetAsInteger()));
        const int64_t found = field(ricInserted)->GetAsInt64();
        SetCell(aItem, kFoundColumn, UnixTimeText(static_cast<uint32_t>(found), true), found);
      },
      [](int32_t aRows) { return SafeFormat(aRows == 1 ? "%u Issue" : "%u Issues", {aRows}); });
}

// Reloads only if the newest id or the total differs from the last event. After (7, 3) a second
// (7, 3) is ignored, while (7, 2) reloads, as the total went down although the newest id stayed.
// Both fields start at 0, so a first event of (0, 0) does not repeat the load made by the
// constructor.
void TRegistryFixerForm::IssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  if (aLastIssueId == fLastIssueId && aTotalIssues == fLastCount) return;
  fLastIssueId = aLastIssueId;
  fLastCount = aTotalIssues;
  LoadList();
}

// "Repair selected" needs a selection and "Repair All" at least one row; while the controls are
// disabled none of the three actions is available.
void TRegistryFixerForm::UpdateActions() {
  acRepairSelected->setEnabled(GuiEnabled() && !vstView->selectedItems().isEmpty());
  acRepairAll->setEnabled(GuiEnabled() && vstView->topLevelItemCount() > 0);
  acRescan->setEnabled(GuiEnabled());
}

// Gathers issue ids from the selected rows or from all rows, then sends them as one batch and the
// replacing collections as another.
void TRegistryFixerForm::Repair(bool aSelectedOnly) {
  TCardinalList issues, collections;
  for (int32_t index : RowsInTreeOrder(aSelectedOnly)) {
    TDBRow* row = RowOf(index);
    if (row == nullptr) continue;
    issues.Add(row->GetFieldByIndex(ricId)->GetAsCardinal());
    // A collection is installed only for the issue type whose repair replaces the font with a
    // local one. The null check comes before the value is read, because an issue may carry no
    // collection.
    TDBField* collection = row->GetFieldByIndex(ricCollectionId);
    if (row->GetFieldByIndex(ricIssueType)->GetAsInteger() == kIssueReplaceForLocal && !collection->GetIsNull())
      collections.Add(collection->GetAsCardinal());
  }
  // Must come before the controls are disabled: with nothing to send, RepairDone would not be
  // called and the form would stay disabled.
  if (issues.Count() == 0) return;
  EnableControls(false);
  // Each batch on its own: a failure while one is assembled discards only that one.
  try {
    fOperator.BeginUpdate(foRegistryFix);
    fOperator.AddRegIssueIds(issues);
    // Closes the batch and names RepairDone as its completion, which reloads the list.
    fOperator.EndUpdateCallback(TFontOperatorReady::Of<&TRegistryFixerForm::RepairDone>(this));
  } catch (const std::exception& e) {
    fFixer.LogError(std::string("The registry repair could not be sent: ") + e.what());
    fOperator.EndUpdateAbort();
    // RepairDone cannot be expected for a batch that was discarded, so the controls are released
    // here.
    EnableControls(true);
  }
  try {
    fOperator.BeginUpdate(foInstall);
    fOperator.AddCollectionIds(collections);
    // Closed without a callback: the reload hangs on the repair batch alone.
    fOperator.EndUpdate();
  } catch (const std::exception& e) {
    fFixer.LogError(std::string("The installation of replacing fonts could not be sent: ") + e.what());
    fOperator.EndUpdateAbort();
  }
}

// The list is read again rather than edited, so issues that could not be repaired stay visible.
void TRegistryFixerForm::RepairDone() { LoadList(); }

void TRegistryFixerForm::PrepareScreenshot() {
  // Drops the request made by the constructor, whose answer could otherwise replace the
  // demonstration rows.
  fFixer.AbortRequests(TRegistryFixerReadyCallBack::Of<&TRegistryFixerForm::ListReady>(this));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  using V = std::vector<TDemoValue>;
  // Values are read by index in ListReady, so the columns must stand in the order of the ric
  // constants. The third row has no font name and so shows the one derived from its registry key.
  std::unique_ptr<TVirtualResultSet> set = DemoSet(
      {"vcIssueId", "vcStatus", "vcIssueType", "vcErrorMsg", "vcCollectionId", "vcFontName", "vcRegKey", "vcRegPath",
       "vcInserted"},
      {V{int64_t{1}, int64_t{0}, int64_t{1}, std::string("File not found"), int64_t{11}, std::string("Quillon Sans"),
         std::string("Quillon Sans (TrueType)"), std::string("/usr/local/share/fonts/quillonsans.ttf"), now},
       V{int64_t{2}, int64_t{0}, int64_t{3}, std::string("Duplicate installed"), int64_t{12}, std::string("Harbor Serif"),
         std::string("Harbor Serif (TrueType)"), std::string("/usr/local/share/fonts/harborserif.ttf"), now},
       V{int64_t{3}, int64_t{0}, int64_t{4}, std::string("Located on network"), int64_t{13}, std::monostate{},
         std::string("Old Style Book (TrueType)"), std::string("/mnt/fontshare/oldstylebook.ttf"), now},
       V{int64_t{4}, int64_t{0}, int64_t{5}, std::string("Located on network"), int64_t{14}, std::string("Round Grotesk"),
         std::string("Round Grotesk"), std::string("/mnt/fontshare/roundgrotesk.afm|/mnt/fontshare/roundgrotesk.pfb"), now},
       V{int64_t{5}, int64_t{0}, int64_t{0}, std::string("Corrupt font"), int64_t{15}, std::string("Narrow Gothic"),
         std::string("Narrow Gothic (TrueType)"), std::string("/usr/local/share/fonts/narrowgothic.ttf"), now}});
  // Newer than any answer still on its way.
  bool accepted = false;
  TTyparaRegistryFixerReadyParms parms(INT32_MAX);
  parms.fDataSet = std::move(set);
  // Goes through the normal answer path, so the rows get the same texts and the same count as real
  // ones.
  ListReady(&parms, accepted);
  btnRescan->hide();
  resize(width(), 350);
  // The constructor's LoadList disabled the controls, and its request was dropped above, so they
  // are enabled here for the picture.
  EnableControls(true);
}

}  // namespace vm::app
