/*
 * Carries out the commands of the font list: installing, removing, moving, tagging, rating and
 * locating fonts. An action or control event takes the selection from fController, asks for
 * confirmation where needed, and passes the ids to the font operator, the group manager or the tag
 * manager. fGroupData, the group shown, decides which of cut, paste and delete apply and where
 * they are sent. Services and controller may be null, so methods check them at the moment of use.
 * The popup menu is built once but gets its ticks, enabled states and tags each time it opens.
 */
#include "app/datamodule/fontoperations.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <algorithm>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/smalldialogs.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/forms/deletefonts.h"
#include "app/typara/clientmodules.h"
#include "common/filesystem.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"
#include "platform/fontregistration.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// The verb fills %s and the count fills %d, so callers must pass them in this order.
const TSnippetRec kLegacyCaption{"FontOperationsLegacyCaption", "Confirm %s %d fonts"};
const TSnippetRec kLegacyQuestion{
    "FontOperationsLegacyQuestion",
    "You are about to %s %d Type 1 fonts. This font format is considered legacy, so if possible we recommend to use an "
    "alternative OpenType font. Do you still want to continue?"};
const TSnippetRec kTagCaption{"FontOperationsTagCaption", "Confirm tagging %d fonts"};
const TSnippetRec kTagQuestion{"FontOperationsTagQuestion", "You are about to change tags on more than %d fonts. Continue?"};
const TSnippetRec kChangeRatingCaption{"Dialogs.ConfirmChangeRatingCaption", "Confirm change font rating"};
const TSnippetRec kRemoveRatingMessage{"Dialogs.ConfirmRemoveRatingMessage",
                                       "Are you sure you want to remove the rating of this font?"};
const TSnippetRec kSetRatingMessage{"Dialogs.ConfirmSetRatingMessage",
                                    "Are you sure you want to give this font a %d star rating?"};
const TSnippetRec kInstallCaption{"Dialogs.ConfirmInstallFontCaption", "Confirm install font"};
const TSnippetRec kInstallMessage{"Dialogs.ConfirmInstallFontMessage", "Are you sure you want to install this font?"};
const TSnippetRec kUninstallCaption{"Dialogs.ConfirmUninstallFontCaption", "Confirm uninstall font"};
const TSnippetRec kUninstallMessage{"Dialogs.ConfirmUninstallFontMessage", "Are you sure you want to uninstall this font?"};
const TSnippetRec kNoSummary{"FontOperationsNoSummary", "Cannot locate folder information right now. Please try again."};
const TSnippetRec kNoLocations{"FontOperationsNoLocations",
                               "The font has no known file locations. If you wish to inspect the font file, right click "
                               "the font to export it."};

// The constructor's static creates this once, so the texts are registered before any operation can
// show one.
struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kLegacyCaption, &kLegacyQuestion, &kTagCaption, &kTagQuestion, &kChangeRatingCaption,
                                 &kRemoveRatingMessage, &kSetRatingMessage, &kInstallCaption, &kInstallMessage,
                                 &kUninstallCaption, &kUninstallMessage, &kNoSummary, &kNoLocations})
      RegisterSnippet(*s);
  }
};

// foInstall is missing on purpose: PerformSelectedFontsOperationEx turns it into foInstallSmart
// before asking here.
bool Activates(TFontOperation aOperation) {
  return aOperation == foInstallSmart || aOperation == foLoad || aOperation == foLoadTemp;
}

// Operations after which the fonts' files may be gone or replaced (not foDeleteFromTY).
bool TouchesFiles(TFontOperation aOperation) {
  switch (aOperation) {
    case foUninstall:
    case foDeleteFromFS:
    case foDeleteFromAll:
    case foDeleteSelRes:
    case foDeleteSelResRec: return true;
    default: return false;
  }
}

// For these two operations the id of the group shown is sent along after the font ids.
bool CarriesGroup(TFontOperation aOperation) { return aOperation == foDeleteSelRes || aOperation == foDeleteSelResRec; }

// A font id of the clipboard or a drop that can name a font of the library.
bool KnownFontId(uint32_t aId) { return aId != 0 && aId != 0xFFFFFFFFu; }

}  // namespace

// Creates the actions that the popup menu shows. They are children of this object, so they live as
// long as it does and not as long as a menu that shows them.
TFontOperations::TFontOperations(TFontOperationServices aServices, QObject* aParent)
    : QObject(aParent), fServices(aServices) {
  static const TSnippetRegistration registration;
  setObjectName("FontOperations");
  fRatingGroup = new QActionGroup(this);
  // Unlike a plain exclusive group, this one allows no action to be ticked, which is needed when
  // the selected fonts have different ratings.
  fRatingGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // The rating is kept twice: captured for the click, and as the action's data so that
  // UpdateListPopup can find the action to tick. One star is 20, so three stars are 60.
  const auto rating = [this](const char* aName, const char* aCaption, int32_t aRating) {
    auto* action = new QAction(aCaption, this);
    action->setObjectName(aName);
    action->setCheckable(true);
    action->setData(aRating);
    fRatingGroup->addAction(action);
    // triggered comes from the user's choice and not from setChecked, so updating the ticks does
    // not rate any fonts.
    connect(action, &QAction::triggered, this, [this, aRating] { RateSelectedFonts(aRating); });
    return action;
  };
  acRatingNone = rating("acRatingNone", "&No Rating", 0);
  acRateVeryBad = rating("acRateVeryBad", "&Very Bad", 20);
  acRateBad = rating("acRateBad", "&Bad", 40);
  acRateAverage = rating("acRateAverage", "&Average", 60);
  acRateGood = rating("acRateGood", "&Good", 80);
  acRateVeryGood = rating("acRateVeryGood", "V&ery Good", 100);
  acSelectDuplicates = new QAction("&Select Duplicates", this);
  acSelectDuplicates->setObjectName("acSelectDuplicates");
  connect(acSelectDuplicates, &QAction::triggered, this, [this] {
    if (fController) fController->SelectDuplicates();
  });
  acOpenInExplorer = new QAction("Open Containing &Folder", this);
  acOpenInExplorer->setObjectName("acOpenInExplorer");
  acOpenInExplorer->setStatusTip("Open the containing folder in the desktop file manager");
  connect(acOpenInExplorer, &QAction::triggered, this, [this] { OpenContainingFolder(); });
  // Exporting font files joins the program with the other exports; until then it stays disabled.
  acExportToFileSystem = new QAction("&Export...", this);
  acExportToFileSystem->setObjectName("acExportToFileSystem");
  acExportToFileSystem->setStatusTip("Export selected font(s) to file system");
  acExportToFileSystem->setEnabled(false);
  // Names the action but connects nothing; of the actions made this way only acRefresh gets its
  // handler here.
  const auto listCommand = [this](const char* aName, const char* aCaption) {
    auto* action = new QAction(aCaption, this);
    action->setObjectName(aName);
    return action;
  };
  acExpandCategories = listCommand("acExpandCategories", "Expand all &Categories");
  acExpandFamilies = listCommand("acExpandFamilies", "Expand all &Families");
  acCollapseCategories = listCommand("acCollapseCategories", "Collapse all &Categories");
  acCollapseFamilies = listCommand("acCollapseFamilies", "Collapse all &Families");
  acEditPreviewText = listCommand("acEditPreviewText", "Edit Preview &Text...");
  acEditPreviewText->setEnabled(false);
  acRefresh = listCommand("acRefresh", "&Refresh");
  connect(acRefresh, &QAction::triggered, this, [this] { Refresh(); });
}

// The menu's parent is the widget given to CreateListPopup, not this object, so it has to be
// deleted explicitly. Without a menu the delete does nothing.
TFontOperations::~TFontOperations() { delete fListPopup; }

TCardinalList TFontOperations::SelectedIds() const {
  // The list stays empty without a controller, and callers treat that like an empty selection.
  TCardinalList ids;
  if (fController) fController->GetSelectedFontIds(&ids, 0, true);
  return ids;
}

int32_t TFontOperations::ValidSelected() const {
  int32_t selected = 0, valid = 0;
  if (fController) fController->GetSelectedFontCount(selected, valid);
  return valid;
}

bool TFontOperations::Confirm(const std::string& aKey, const std::string& aCaption, const std::string& aQuestion) {
  // Without the shared module the answer is no, so an operation that needs a confirmation does not
  // run.
  return fServices.Shared && fServices.Shared->ConfirmAction(aKey, aCaption, aQuestion);
}

int32_t TFontOperations::PerformSelectedFontsOperation(TFontOperation aFontOperation) {
  return PerformSelectedFontsOperationEx(aFontOperation, SelectedIds());
}

// Goes through four stages: the shared module's check, the question about legacy fonts, the flush
// of cached files, and the batch sent to the font operator. A stage that refuses ends the call
// with -1 before anything is sent; otherwise the result is that of EndUpdate.
int32_t TFontOperations::PerformSelectedFontsOperationEx(TFontOperation aFontOperation, const TCardinalList& aFontIds) {
  if (aFontIds.Count() == 0 || fServices.Shared == nullptr) return -1;
  // Done first, so that the check, the wording and the request all see the same operation.
  const TFontOperation operation = aFontOperation == foInstall ? foInstallSmart : aFontOperation;
  if (!fServices.Shared->VerifyFontOperation(static_cast<uint32_t>(aFontIds.Count()), operation)) return -1;
  TBasicFontList selected;
  // Fetched only for operations that read it below: activation counts its Type 1 fonts, and file
  // operations take its collection ids.
  if (fController && (Activates(operation) || TouchesFiles(operation))) fController->GetSelectedFontList(&selected);
  if (Activates(operation)) {
    const auto type1 = std::count_if(selected.begin(), selected.end(),
                                     [](const TBasicFontInfo& aFont) { return aFont.fFontType == TFontType::ftPostScript; });
    // The caption counts all ids and the question only the Type 1 fonts: 3 of them among 10
    // selected fonts give 10 in the caption and 3 in the question.
    const std::string verb = FontOperationVerb(operation);
    if (type1 > 0 &&
        !Confirm("activatelegacy", FormatSnippet(kLegacyCaption, {verb, static_cast<int64_t>(aFontIds.Count())}),
                 FormatSnippet(kLegacyQuestion, {verb, static_cast<int64_t>(type1)})))
      return -1;
  }
  typara::TTyparaClientModules* modules = fServices.Modules;
  if (modules == nullptr || modules->fFontOperator == nullptr) return -1;
  // The cache is flushed before the request goes out, while the files are still in place. Each
  // collection is listed once, and a failed flush does not stop the operation.
  if (TouchesFiles(operation) && modules->fFontCache) {
    TCardinalList collections;
    for (const TBasicFontInfo& font : selected)
      if (KnownFontId(font.fFontId)) collections.AddUnique(font.fCollectionId);
    try {
      modules->fFontCache->Flush(collections);
    } catch (const Exception&) {
      // A closed cache holds no private copies.
    }
  }
  typara::TTyparaFontOperator& op = *modules->fFontOperator;
  try {
    // The fonts are gathered between BeginUpdate and EndUpdate as one request. An exception at any
    // step, EndUpdate included, ends in EndUpdateAbort and -1, so no update is left open.
    op.BeginUpdate(operation);
    op.AddFontIds(aFontIds);
    if (CarriesGroup(operation)) op.AddFontGroupId(static_cast<uint32_t>(fGroupData.GroupId));
    return op.EndUpdate();
  } catch (const Exception&) {
    op.EndUpdateAbort();
    return -1;
  }
}

// Moves or copies fonts between groups and returns the route taken. A destination that is kept in
// sync with a folder goes through the font operator, since files have to move; other destinations
// only change membership through the group manager. grNone means that the operation was not a move
// or copy, a service was absent, or the request failed.
TGroupOpRoute TFontOperations::SelectedFontsOp(TFontOperation aFontOperation, TCardinalList& aFontIds,
                                               const typara::TGroupViewData& aSrcGroup,
                                               const typara::TGroupViewData& aDstGroup) {
  if (aFontOperation != foMoveFonts && aFontOperation != foCopyFonts) return TGroupOpRoute::grNone;
  typara::TTyparaClientModules* modules = fServices.Modules;
  if (modules == nullptr || modules->fFontOperator == nullptr || modules->fGroupManager == nullptr)
    return TGroupOpRoute::grNone;
  const uint32_t src = static_cast<uint32_t>(aSrcGroup.GroupId), dst = static_cast<uint32_t>(aDstGroup.GroupId);
  TGroupOpRoute route = TGroupOpRoute::grGroupManager;
  if (aDstGroup.KeepInSync) {
    // Only a move distinguishes a recursive destination: it becomes foMoveFontsRec, while a copy
    // stays foCopyFonts.
    const TFontOperation operation =
        aFontOperation == foCopyFonts ? foCopyFonts : aDstGroup.Recursive ? foMoveFontsRec : foMoveFonts;
    typara::TTyparaFontOperator& op = *modules->fFontOperator;
    try {
      op.BeginUpdate(operation);
      op.AddFontIds(aFontIds);
      // Both groups are added by the same call, so their order matters: the source first, then the
      // destination.
      op.AddFontGroupId(src);
      op.AddFontGroupId(dst);
      op.EndUpdate();
      route = TGroupOpRoute::grFontOperator;
    } catch (const Exception&) {
      op.EndUpdateAbort();
      // Returns before the source group is touched, so a failed request does not cost the fonts
      // their old membership.
      return TGroupOpRoute::grNone;
    }
    // A folder's membership follows its files, which the service keeps (a failed move leaves the
    // font where it was); only a virtual source group loses the fonts here.
    if (aFontOperation == foMoveFonts && !aSrcGroup.KeepInSync && src != 0)
      modules->fGroupManager->DelFromGroup(src, aSrcGroup.Recursive, aFontIds, {});
  } else if (aFontOperation == foMoveFonts) {
    modules->fGroupManager->MoveToGroup(src, dst, aDstGroup.Recursive, aFontIds, GroupsReady);
  } else {
    modules->fGroupManager->AddToGroup(dst, aFontIds, GroupsReady);
  }
  // A move can take fonts out of the list shown, so it always refreshes. A copy matters only when
  // its destination is the group on display.
  if (aFontOperation == foMoveFonts || aDstGroup.GroupId == fGroupData.GroupId) Refresh();
  return route;
}

// Asks how to delete and sends the answer along one of three ways: file operations for a folder
// group, a membership change for a virtual group, or a plain operation on the selected fonts.
void TFontOperations::ProcessDelete() {
  TRemoveFontsForm form(fServices.Settings, fServices.DialogParent);
  form.AfterConstruction();
  form.Initialize(fGroupData);
  const bool confirmed = form.ShowModal() == mrOk;
  // The choice is read while the form is still set up. Finalize then runs on cancel as well, which
  // is why the result is tested only after it.
  const TFontOperation operation = form.GetSelectedOP();
  form.Finalize();
  if (!confirmed) return;
  // A stored choice can preselect an option the group shown does not offer: such an operation
  // would name a group that is not there, so it is not sent.
  const bool isGroup = fGroupData.GroupId != 0;
  switch (operation) {
    // These work on the files of a folder, so the group must exist and be kept in sync.
    case foDeleteSelRes:
    case foDeleteSelResRec:
      if (isGroup && fGroupData.KeepInSync) PerformSelectedFontsOperation(operation);
      break;
    case foRemoveFromGroup:
    case foRemoveFromGroupRec:
      // The opposite case: fonts can be taken out of a virtual group without touching files, and
      // the group manager does it without the font operator.
      if (isGroup && !fGroupData.KeepInSync && fServices.Modules && fServices.Modules->fGroupManager) {
        TCardinalList ids = SelectedIds();
        if (ids.Count() > 0)
          fServices.Modules->fGroupManager->DelFromGroup(static_cast<uint32_t>(fGroupData.GroupId),
                                                         operation == foRemoveFromGroupRec, ids, {});
      }
      break;
    default:
      // The range test relies on the order of the TFontOperation values; a new value placed
      // between these two ends would be let through here.
      if (operation >= foIgnoreFromTY && operation <= foDeleteSelResRec) PerformSelectedFontsOperation(operation);
      break;
  }
}

bool TFontOperations::ConfirmTagAction(int32_t aCount) {
  // Smaller numbers pass without a question; exactly kTagManyFonts already asks. The caption then
  // names the real count and the question the limit.
  if (aCount < kTagManyFonts) return true;
  return Confirm("tagmanyfonts", FormatSnippet(kTagCaption, {static_cast<int64_t>(aCount)}),
                 FormatSnippet(kTagQuestion, {static_cast<int64_t>(kTagManyFonts)}));
}

void TFontOperations::ChangeTag(int32_t aTagId, bool aInclude) {
  const TCardinalList ids = SelectedIds();
  if (ids.Count() == 0 || !fServices.Modules || !fServices.Modules->fTagManager) return;
  // Comes after the checks above, so the user is not asked about a change that could not be made.
  if (!ConfirmTagAction(static_cast<int32_t>(ids.Count()))) return;
  const TCardinalList tags{static_cast<uint32_t>(aTagId)};
  if (aInclude) fServices.Modules->fTagManager->TagFontsAdd(ids, tags);
  else fServices.Modules->fTagManager->TagFontsDel(ids, tags);
}

// Rates the whole selection without asking, unlike FontRateChange. True means that the request was
// handed to the tag manager.
bool TFontOperations::RateSelectedFonts(int32_t aRating) {
  TCardinalList ids = SelectedIds();
  if (ids.Count() == 0 || !fServices.Modules || !fServices.Modules->fTagManager) return false;
  fServices.Modules->fTagManager->RateFonts(ids, aRating);
  return true;
}

// Acts on the one font given, whether or not it is selected. A result of -1 can mean a declined
// question here or a refusal in PerformSelectedFontsOperationEx.
int32_t TFontOperations::FontStateToggle(int32_t aFontId, bool aToggle) {
  const TCardinalList ids{static_cast<uint32_t>(aFontId)};
  if (aToggle) {
    if (!Confirm("installball", TranslateSnippet(kInstallCaption), TranslateSnippet(kInstallMessage))) return -1;
    return PerformSelectedFontsOperationEx(foInstall, ids);
  }
  if (!Confirm("uninstallbal", TranslateSnippet(kUninstallCaption), TranslateSnippet(kUninstallMessage))) return -1;
  return PerformSelectedFontsOperationEx(foUninstall, ids);
}

void TFontOperations::FontRateChange(int32_t aFontId, int32_t aRating, bool& aAbort) {
  // Ratings are stored in steps of 20, so 80 reads as 4 stars; 0 has a text of its own because it
  // removes the rating.
  const std::string text = aRating == 0 ? TranslateSnippet(kRemoveRatingMessage)
                                        : FormatSnippet(kSetRatingMessage, {static_cast<int64_t>(aRating / 20)});
  // aAbort tells the caller that the user declined, so that it can keep the old rating.
  aAbort = !Confirm("changerating", TranslateSnippet(kChangeRatingCaption), text);
  if (aAbort || !fServices.Modules || !fServices.Modules->fTagManager) return;
  TCardinalList ids{static_cast<uint32_t>(aFontId)};
  fServices.Modules->fTagManager->RateFonts(ids, aRating);
}

namespace {

// Shows aPath's file in the desktop file manager; the fonts folder's own view cannot select a file,
// so there the folder itself is opened. Only an existing path is handed on, as one argument.
void OpenPath(const std::string& aPath) {
  // With an error code, exists() reports a path it cannot examine instead of throwing, and the
  // path is then treated as absent.
  std::error_code ec;
  const fs::path path(aPath);
  if (aPath.empty() || !fs::exists(path, ec)) return;
  // Both folders lose a trailing delimiter before the comparison; otherwise the same folder
  // written with and without one would look different.
  const std::string folder = pathparts::ExcludeTrailingPathDelimiter(path.parent_path().string());
  const std::string fonts = pathparts::ExcludeTrailingPathDelimiter(platform::FontsFolder().string());
  if (SameTextAscii(folder, fonts)) platform::OpenWithDesktop(path.parent_path());
  else platform::ShowInFileManager(path);
}

}  // namespace

// The result says only whether a handler was there to call, not whether files were exported.
bool TFontOperations::ExportToFileSystem(const TCardinalList* aGroupIds) {
  if (!OnExportToFileSystem) return false;
  OnExportToFileSystem(aGroupIds);
  return true;
}

void TFontOperations::OpenContainingFolder() {
  // The summary comes from the handler of the selected font and is null when the modules or that
  // handler are absent.
  const TFontSummary* summary = fServices.Modules && fServices.Modules->fSelectedFontHandler
                                    ? fServices.Modules->fSelectedFontHandler->SelectedSummary()
                                    : nullptr;
  if (summary == nullptr) {
    TranslatedMessageDlg(TranslateSnippet(kNoSummary), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  // A copy, so that removing duplicates leaves the summary itself unchanged.
  TFontSummaryResources resources;
  for (size_t i = 0; i < summary->Resources().Count(); ++i) {
    const TFontSummaryResource& r = summary->Resources()[i];
    resources.Add(r.PathId, r.Path, r.Available);
  }
  resources.RemoveDuplicates();
  if (resources.Count() == 0) {
    TranslatedMessageDlg(TranslateSnippet(kNoLocations), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  // One location is opened at once. With several, the user picks one in the form, and cancelling
  // opens nothing.
  if (resources.Count() == 1) {
    OpenPath(ResourceDisplayPath(resources[0].Path));
    return;
  }
  TFontFileLocationForm form(fServices.DialogParent);
  form.AfterConstruction();
  form.FillList(resources);
  if (form.ShowModal() == mrOk) OpenPath(form.SelectedPath());
}

// Puts the shared commands and this object's own actions into one menu. The actions are the same
// objects that are used elsewhere, so enabling or ticking one shows in each place that holds it.
QMenu* TFontOperations::CreateListPopup(QWidget* aParent) {
  auto* menu = new QMenu(aParent);
  menu->setObjectName("pmListPopup");
  // Without the shared module the menu simply begins with acSelectDuplicates.
  if (TSharedModule* s = fServices.Shared) {
    menu->addActions({s->acInstall, s->acLoad, s->acUninstall});
    menu->addSeparator();
    menu->addActions({s->acCut, s->acCopy, s->acPaste});
    menu->addSeparator();
    menu->addAction(s->acDelete);
    menu->addSeparator();
    menu->addAction(s->acIgnore);
    menu->addSeparator();
    menu->addAction(s->acSelectAll);
  }
  menu->addAction(acSelectDuplicates);
  menu->addSeparator();
  QMenu* expand = menu->addMenu("E&xpand");
  expand->addActions({acExpandCategories, acExpandFamilies});
  QMenu* collapse = menu->addMenu("C&ollapse");
  collapse->addActions({acCollapseCategories, acCollapseFamilies});
  menu->addSeparator();
  fTagsMenu = menu->addMenu("Tags");
  fTagsMenu->setObjectName("miTags");
  // Filled on opening, because the tags and their state for the selection may have changed since
  // the last time.
  connect(fTagsMenu, &QMenu::aboutToShow, this, [this] { BuildTagsMenu(*fTagsMenu); });
  fRateMenu = menu->addMenu("Rate Fo&nt(s)");
  fRateMenu->setObjectName("miRate");
  fRateMenu->addAction(acRatingNone);
  fRateMenu->addSeparator();
  fRateMenu->addActions({acRateVeryBad, acRateBad, acRateAverage, acRateGood, acRateVeryGood});
  menu->addAction(acExportToFileSystem);
  menu->addAction(acOpenInExplorer);
  menu->addSeparator();
  menu->addAction(acEditPreviewText);
  menu->addSeparator();
  menu->addAction(acRefresh);
  connect(menu, &QMenu::aboutToShow, this, [this] { UpdateListPopup(); });
  // The members refer to the menu created last, and that is the one UpdateListPopup and the
  // destructor work on.
  fListPopup = menu;
  return menu;
}

void TFontOperations::UpdateListPopup() {
  // The shared install, load and uninstall commands as the selection stands now.
  if (fServices.Shared) fServices.Shared->RefreshControlActions();
  // Valid fonts are counted apart from the selection as a whole, so a selection without any valid
  // font leaves these actions disabled.
  const bool valid = ValidSelected() > 0;
  acOpenInExplorer->setEnabled(valid);
  for (QAction* a : fRatingGroup->actions()) {
    a->setEnabled(valid);
    // Old ticks are removed first, because the early return below would otherwise leave the
    // previous selection's rating ticked.
    a->setChecked(false);
  }
  int32_t rating = -1;
  const bool any = fController && fController->SelectedRating(rating);
  // Without a rating to show, the whole submenu is disabled, whatever the state of its actions.
  if (fRateMenu) fRateMenu->setEnabled(any);
  if (!any) return;
  for (QAction* a : fRatingGroup->actions())
    if (a->data().toInt() == rating) a->setChecked(true);  // none when the ratings differ (-1)
}

void TFontOperations::BuildTagsMenu(QMenu& aMenu) {
  aMenu.setUpdatesEnabled(false);
  // Also deletes the actions that the menu created last time, and their connections go with them.
  aMenu.clear();
  fTagList.Clear();
  if (fServices.Modules && fServices.Modules->fTagManager) fServices.Modules->fTagManager->GetTagListFull(fTagList);
  // The manager supplies the full list of tags; the controller then sets each tag's state for the
  // current selection, so this order must stay.
  if (fController) fController->GetTagStatus(fTagList);
  for (int32_t i = 0; i < fTagList.Count(); ++i) {
    const typara::TTagListEntry& entry = *fTagList.GetItem(i);
    QAction* item = aMenu.addAction(ToQ(entry.Name));
    item->setCheckable(true);
    item->setChecked(entry.State == typara::tsIncluded);
    // Copied for the lambda, since the entry belongs to fTagList, which is cleared at the next
    // build.
    const int32_t tagId = entry.TagId;
    connect(item, &QAction::triggered, this, [this, tagId](bool aChecked) {
      // The click has already toggled the tick: a tick now means the tag was not on every font.
      aChecked ? IncludeTag(tagId) : ExcludeTag(tagId);
    });
  }
  aMenu.setUpdatesEnabled(true);
}

// Works out which shared commands apply now. Selecting and inverting are always offered; copy,
// delete and ignore need a valid selected font; cut needs that and a group; paste needs a group
// and suitable clipboard data.
TCtrlActions TFontOperations::SupportedActions() const {
  TCtrlActions actions = ActionBit(TCtrlAction::caSelectAll) | ActionBit(TCtrlAction::caInvertSel);
  // Cut and paste change membership, so they need a real group that is not networked.
  const bool ownGroup = fGroupData.GroupId > 0 && !fGroupData.Networked;
  if (ValidSelected() > 0) {
    actions |= ActionBit(TCtrlAction::caCopy) | ActionBit(TCtrlAction::caDelete) | ActionBit(TCtrlAction::caIgnore);
    if (ownGroup) actions |= ActionBit(TCtrlAction::caCut);
  }
  if (ownGroup) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Only the format is tested here; the contents are read when DoAction pastes.
    if (data && data->hasFormat(typara::TTY4ClipBoard::kGroupFontsFormat)) actions |= ActionBit(TCtrlAction::caPaste);
  }
  return actions;
}

void TFontOperations::DoAction(TCtrlAction aAction) {
  switch (aAction) {
    case TCtrlAction::caCut: {
      TCardinalList ids = SelectedIds();
      // Nothing leaves the group yet. The group is stored with the ids so that a later paste knows
      // where to take the fonts from.
      if (ids.Count() > 0) typara::TTY4ClipBoard::Instance().CutGroupFonts(ids, fGroupData);
      break;
    }
    case TCtrlAction::caCopy: {
      TCardinalList ids = SelectedIds();
      if (ids.Count() > 0) typara::TTY4ClipBoard::Instance().CopyGroupFonts(ids);
      break;
    }
    case TCtrlAction::caPaste: {
      TCardinalList pasted;
      typara::TGroupPasteAction action = typara::TGroupPasteAction::gpaNone;
      typara::TGroupViewData source;
      // Repeats the group test of SupportedActions, as the group shown may have changed since the
      // command was enabled.
      if (fGroupData.GroupId <= 0 || fGroupData.Networked ||
          !typara::TTY4ClipBoard::Instance().PasteGetGroupFonts(pasted, action, source))
        break;
      // Only ids that can name library fonts, and never a cut onto its own group.
      TCardinalList ids;
      // Clipboard ids 5, 0, 5 and 7 become 5 and 7.
      for (uint32_t id : pasted)
        if (KnownFontId(id)) ids.AddUnique(id);
      if (ids.Count() == 0) break;
      // A cut pasted into the group it came from matches neither branch, so the fonts stay where
      // they are.
      if (action == typara::TGroupPasteAction::gpaCut && source.GroupId != fGroupData.GroupId)
        SelectedFontsOp(foMoveFonts, ids, source, fGroupData);
      else if (action == typara::TGroupPasteAction::gpaCopy)
        SelectedFontsOp(foCopyFonts, ids, source, fGroupData);
      Refresh();
      break;
    }
    case TCtrlAction::caDelete: ProcessDelete(); break;
    case TCtrlAction::caIgnore: ProcessIgnore(); break;
    case TCtrlAction::caSelectAll:
      if (fController) fController->SelectAll();
      break;
    case TCtrlAction::caInvertSel:
      if (fController) fController->InvertSelection();
      break;
  }
}

// Connects a list control to the shared commands: one callback reports what is possible, the other
// carries it out. Both capture this object, so the control must be unregistered before the object
// is destroyed.
void TFontOperations::RegisterListControl(QWidget* aControl) {
  if (!fServices.Shared || !aControl) return;
  fServices.Shared->ActionControls().RegisterControl(
      aControl, [this](QWidget*, TCtrlActions& aActions) { aActions = SupportedActions(); },
      [this](QWidget*, TCtrlAction aAction, bool& aHandled) {
        DoAction(aAction);
        // Set even if DoAction found nothing to do, so the command counts as dealt with by this
        // control.
        aHandled = true;
      });
}

void TFontOperations::UnRegisterListControl(QWidget* aControl) {
  // Accepts a null control or an absent shared module, just as registering does, so the two calls
  // can be paired without checks.
  if (fServices.Shared && aControl) fServices.Shared->ActionControls().UnRegisterControl(aControl);
}

}  // namespace vm::app
