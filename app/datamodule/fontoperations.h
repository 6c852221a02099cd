#pragma once
// Operations on the fonts selected in the font list: install, load, uninstall, delete, ignore,
// move, copy, tag and rate them. Each is checked against the shared module's limits (more than
// 25,000 fonts refused except for uninstalling, more than 100 confirmed), activating Type 1 fonts
// is confirmed once more, fonts about to lose their files are released from the font cache first,
// and the work goes to the client modules: the font operator for file and activation work, the
// group manager for group membership, the tag manager for tags and ratings.
//
// The operations ask the font list through IFontStatusController (the presentation shown: tree
// or grid) and know the group the list shows; the font views panel sets both. They also carry the
// list's context menu (its rating and tag submenus) and the edit-action callbacks of the list's
// controls (cut, copy, paste, delete, ignore, select all, invert).
//
// Main thread only.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/typara/actioncontrols.h"
#include "app/typara/clipboard.h"
#include "app/typara/fontoperator.h"
#include "app/typara/groupmanager.h"
#include "app/typara/taglist.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/lists/cardinallist.h"
#include "common/utils/settings.h"

namespace vm::typara {
class TTyparaClientModules;
}

namespace vm::app {

class IFontStatusController;
class TSharedModule;

struct TFontOperationServices {
  TSharedModule* Shared = nullptr;                 // limits and confirmations (required)
  typara::TTyparaClientModules* Modules = nullptr;  // null: nothing is sent
  TAbstractSettings* Settings = nullptr;           // the delete dialog's last choices
  QWidget* DialogParent = nullptr;
};

// The verb of an operation in messages (the font operator module's).
using typara::FontOperationVerb;

// What a move or copy between groups was handed to.
enum class TGroupOpRoute : uint8_t { grNone, grFontOperator, grGroupManager };

class TFontOperations : public QObject {
  Q_OBJECT

 public:
  static constexpr int32_t kTagManyFonts = 100;

  explicit TFontOperations(TFontOperationServices aServices, QObject* aParent = nullptr);
  ~TFontOperations() override;

  // The presentation the font list shows (null: none) and the group it shows.
  void SetController(IFontStatusController* aController) { fController = aController; }
  IFontStatusController* Controller() const { return fController; }
  void SetGroupData(const typara::TGroupViewData& aGroup) { fGroupData = aGroup; }
  const typara::TGroupViewData& GroupData() const { return fGroupData; }
  // The list reloads its view (after moves and pastes).
  std::function<void()> OnRefresh;
  // The groups panel's answer to group-membership requests (may be left empty).
  typara::TGroupManagerReadyCallBack GroupsReady;

  // The selected font ids (all fonts of selected families, no limit) to PerformSelectedFontsOperationEx.
  int32_t PerformSelectedFontsOperation(TFontOperation aFontOperation);
  // Checks, confirms and sends aFontOperation for aFontIds: the font operator's request id, or -1
  // when nothing was sent (empty, refused, aborted or failed to assemble).
  int32_t PerformSelectedFontsOperationEx(TFontOperation aFontOperation, const TCardinalList& aFontIds);
  // Moves (foMoveFonts) or copies (foCopyFonts) fonts from aSrcGroup to aDstGroup: into a
  // keep-in-sync folder through the font operator (files move), else through the group manager.
  TGroupOpRoute SelectedFontsOp(TFontOperation aFontOperation, TCardinalList& aFontIds,
                                const typara::TGroupViewData& aSrcGroup, const typara::TGroupViewData& aDstGroup);
  // The delete dialog for the group shown, then the operation chosen.
  void ProcessDelete();
  void ProcessIgnore() { PerformSelectedFontsOperation(foIgnoreFromTY); }

  void IncludeTag(int32_t aTagId) { ChangeTag(aTagId, true); }
  void ExcludeTag(int32_t aTagId) { ChangeTag(aTagId, false); }
  // True below 100 fonts; else the "tagmanyfonts" confirmation.
  bool ConfirmTagAction(int32_t aCount);
  // Rates the selected fonts (no confirmation); false when none is selected.
  bool RateSelectedFonts(int32_t aRating);

  // A click on a font's state icon: confirmed install (aToggle) or uninstall of that font.
  int32_t FontStateToggle(int32_t aFontId, bool aToggle);
  // A rating dragged on a font's stars: confirmed, it is stored; refused, aAbort is set.
  void FontRateChange(int32_t aFontId, int32_t aRating, bool& aAbort);

  // "Open Containing Folder" for the selected font's summary.
  void OpenContainingFolder();
  // The export of font files: the selection (aGroupIds null) or every font of the view into a
  // folder per group of aGroupIds. Done by whoever can export (the shared module binds it); false
  // when nobody can.
  bool ExportToFileSystem(const TCardinalList* aGroupIds);
  bool CanExportToFileSystem() const { return static_cast<bool>(OnExportToFileSystem); }
  std::function<void(const TCardinalList* aGroupIds)> OnExportToFileSystem;

  // The font list's context menu in its order, with the shared actions; its "Tags" submenu is
  // rebuilt and its rating submenu checked each time it opens.
  QMenu* CreateListPopup(QWidget* aParent);
  void UpdateListPopup();
  // Fills aMenu with the full tag list, ticked where every selected font has the tag.
  void BuildTagsMenu(QMenu& aMenu);

  // Registers aControl (the tree or the grid) for the shared edit actions.
  void RegisterListControl(QWidget* aControl);
  void UnRegisterListControl(QWidget* aControl);
  TCtrlActions SupportedActions() const;
  void DoAction(TCtrlAction aAction);

  QAction *acRatingNone, *acRateVeryBad, *acRateBad, *acRateAverage, *acRateGood, *acRateVeryGood;
  QAction *acSelectDuplicates, *acOpenInExplorer, *acExportToFileSystem;
  // The list's own commands in the menu, performed by the font views panel that connects them
  // (acRefresh reloads through OnRefresh); acEditPreviewText stays disabled until it is connected.
  QAction *acExpandCategories, *acExpandFamilies, *acCollapseCategories, *acCollapseFamilies, *acEditPreviewText,
      *acRefresh;
  QActionGroup* fRatingGroup;

 private:
  void ChangeTag(int32_t aTagId, bool aInclude);
  TCardinalList SelectedIds() const;
  int32_t ValidSelected() const;
  bool Confirm(const std::string& aKey, const std::string& aCaption, const std::string& aQuestion);
  void Refresh() {
    if (OnRefresh) OnRefresh();
  }

  TFontOperationServices fServices;
  IFontStatusController* fController = nullptr;
  typara::TGroupViewData fGroupData;
  QPointer<QMenu> fListPopup;
  QMenu* fRateMenu = nullptr;
  QMenu* fTagsMenu = nullptr;
  typara::TTagList fTagList;
};

}  // namespace vm::app
