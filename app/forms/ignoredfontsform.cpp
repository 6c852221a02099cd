/*
 * Shows the service's ignored fonts in a list and hands chosen ones back to it. LoadList sends a
 * request and ListReady fills the rows when the answer comes; a library change starts the same
 * round again. Unignore sends the row ids with that same callback. Controls are switched off
 * before a request goes out, so a user cannot start a second action on rows about to change. The
 * ignored-font service and the event source are used up to the destructor and must outlive the
 * form.
 */
#include "app/forms/ignoredfontsform.h"

#include <ctime>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/fonttypes/fonttypes.h"

namespace vm::app {

using namespace vm::typara;

namespace {
const TNumberSnippetRec kItemsNumber{"TextItemsNumber", "%d item", "%d items"};
}

// The base class takes the column captions and widths and the settings names; this constructor
// adds the two actions, the listening and the first request.
TIgnoredFontsForm::TIgnoredFontsForm(TTyparaIgnoredFonts& aIgnored, const TShellServices& aServices,
                                     TAbstractSettings* aSettings, QWidget* aParent)
    : TServiceListForm({{"Font Name", 290, false}, {"Type", 100, false}, {"Ignored", 125, true}},
                       {"ignoredfonts", "ignoredfonts", false, kHelpContext}, aSettings, aParent),
      fIgnored(aIgnored),
      fServices(aServices) {
  setObjectName("IgnoredFontsForm");
  setWindowTitle("Ignored Fonts");
  resize(560, 380);
  acUnignoreSelected = new QAction("Unignore Selected", this);
  acUnignoreSelected->setObjectName("acUnignoreSelected");
  acUnignoreAll = new QAction("Unignore All", this);
  acUnignoreAll->setObjectName("acUnignoreAll");
  btnUnignoreSelected = AddActionButton(acUnignoreSelected, "btnUnignoreSelected");
  btnUnignoreAll = AddActionButton(acUnignoreAll, "btnUnignoreAll");
  pmView->addAction(acUnignoreSelected);
  connect(acUnignoreSelected, &QAction::triggered, this, [this] { Unignore(true); });
  connect(acUnignoreAll, &QAction::triggered, this, [this] { Unignore(false); });
  RegisterNumberSnippet(kItemsNumber);
  // Events may be null. The form then opens with its list but does not hear of library changes.
  if (fServices.Events) {
    fServices.Events->AddLibraryChangeNotifier(TChangeEvent::Of<&TIgnoredFontsForm::LibraryChanged>(this));
    fListening = true;
  }
  // Comes last, because UpdateActions and ListReady use the actions and the count text set up
  // above.
  LoadList();
}

// Listening ends first, so that no library change can send a new request after the pending ones
// are withdrawn. Without the abort an answer could call into a destroyed form.
TIgnoredFontsForm::~TIgnoredFontsForm() {
  StopListening();
  fIgnored.AbortRequests(TIgnoredFontsReadyCallBack::Of<&TIgnoredFontsForm::ListReady>(this));
}

void TIgnoredFontsForm::StopListening() {
  // fListening is set only when Events was present, so Events needs no null check below. The flag
  // also makes a second call harmless, as when the destructor runs after PrepareScreenShot.
  if (!fListening) return;
  fListening = false;
  fServices.Events->RemoveLibraryChangeNotifier(TChangeEvent::Of<&TIgnoredFontsForm::LibraryChanged>(this));
}

void TIgnoredFontsForm::LibraryChanged() { LoadList(); }

void TIgnoredFontsForm::LoadList() {
  EnableControls(false);
  try {
    fIgnored.RequestIgnoredList(TIgnoredFontsReadyCallBack::Of<&TIgnoredFontsForm::ListReady>(this));
  } catch (const std::exception& e) {
    // A request that threw brings no answer, so the controls are given back here and the old rows
    // stay usable.
    fIgnored.LogError(std::string("The ignored font list could not be asked for: ") + e.what());
    EnableControls(true);
  }
}

void TIgnoredFontsForm::ListReady(TTyparaIgnoredFontsReadyParms* aParms, bool& aAccepted) {
  // The set now belongs to this call; if ShowAnswer leaves it in place, it is destroyed on return.
  std::unique_ptr<TVirtualResultSet> set = aParms->TakeDataSet();
  aAccepted = ShowAnswer(
      aParms->RequestId(), set,
      [](QTreeWidgetItem& aItem, TDBRow& aRow) {
        SetCell(aItem, 0, aRow.GetFieldByIndex(ifcDescription)->GetAsWideString());
        SetCell(aItem, 1, FontTypeName(aRow.GetFieldByIndex(ifcFontTypeId)->GetAsInteger()));
        // The seconds go along with the date text, so the column has a number to order by instead
        // of the formatted date.
        const int64_t ignored = aRow.GetFieldByIndex(ifcInserted)->GetAsInt64();
        SetCell(aItem, 2, UnixTimeText(static_cast<uint32_t>(ignored), true), ignored);
      },
      [](int32_t aRows) { return FormatCountSnippet(kItemsNumber, aRows); });
}

void TIgnoredFontsForm::UpdateActions() {
  acUnignoreSelected->setEnabled(GuiEnabled() && !vstView->selectedItems().isEmpty());
  acUnignoreAll->setEnabled(GuiEnabled() && vstView->topLevelItemCount() > 0);
}

void TIgnoredFontsForm::Unignore(bool aSelectedOnly) {
  TCardinalList ids;
  for (int32_t index : RowsInTreeOrder(aSelectedOnly)) {
    // An index without a row is passed over. The ids are collected before the request, in the
    // order the rows are shown.
    if (TDBRow* row = RowOf(index)) ids.Add(row->GetFieldByIndex(ifcId)->GetAsCardinal());
  }
  // With nothing to send, the controls must not be switched off, as no answer would follow.
  if (ids.Count() == 0) return;
  EnableControls(false);
  try {
    fIgnored.UnIgnoreFonts(TIgnoredFontsReadyCallBack::Of<&TIgnoredFontsForm::ListReady>(this), ids);
  } catch (const std::exception& e) {
    fIgnored.LogError(std::string("The fonts could not be unignored: ") + e.what());
    EnableControls(true);
  }
}

void TIgnoredFontsForm::PrepareScreenShot() {
  // Both sources of real data are cut off, so that neither a library change nor a late answer
  // replaces the demonstration rows.
  StopListening();
  fIgnored.AbortRequests(TIgnoredFontsReadyCallBack::Of<&TIgnoredFontsForm::ListReady>(this));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  using V = std::vector<TDemoValue>;
  TTyparaIgnoredFontsReadyParms parms(INT32_MAX);  // newer than any answer still on its way
  // ListReady reads fields by index, so these columns must keep the order of the ifc constants.
  parms.fDataSet = DemoSet({"vcIgnoreId", "vcName", "vcFontTypeId", "vcInserted"},
                           {V{int64_t{0}, std::string("Round Grotesk Book & Round Grotesk Bold"), int64_t{5}, now},
                            V{int64_t{0}, std::string("Quillon Sans"), int64_t{1}, now},
                            V{int64_t{0}, std::string("Harbor Serif Italic"), int64_t{1}, now}});
  bool accepted = false;
  ListReady(&parms, accepted);
  resize(width(), 300);
  EnableControls(true);
}

}  // namespace vm::app
