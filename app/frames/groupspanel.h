#pragma once
// The groups panel: one tree of the user's virtual groups (a nested set kept by the service) and
// the library's folders (each registered folder a root with its sub folders). Selecting an entry
// shows its fonts in the font list, with everything below it while "Show Recursive" is on. Groups
// are added, edited, deleted and moved here, folders added and removed, the fonts of a group
// installed, loaded or uninstalled at once, and fonts dragged or pasted in from the font list.
//
// The panel keeps no group data of its own: every change goes to the service through the group
// manager module, whose every answer is the whole group list, from which the tree is rebuilt
// (expansion and selection kept by group id, the scroll position by offset).
//
// Settings: "groups"/"recursive" (default true). Main thread only.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/baseforms/vmbase.h"
#include "app/typara/actioncontrols.h"
#include "app/typara/clipboard.h"
#include "app/typara/groupmanager.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/tallowmere/groupmanager.h"

class TDBResultSet;

namespace vm::typara {
class TTyparaClientModules;
}

namespace vm::app {

class TFontViewFrame;
class TSharedModule;

// One entry of the tree in pre-order; Parent indexes an earlier entry (-1: a top-level entry).
struct TGroupTreeEntry {
  TGroupItem Item;
  int32_t Parent = -1;
};

// The entries of a group list (rows in ascending tree_l, columns id, tree_l, tree_r, name,
// comment, icon, count, rcount, library id, path, provider and optionally library flags). Rows
// with id 0 or less are not shown but bound their children. A row that breaks the nesting (its
// tree_l not after the previous row's, its bounds reversed, or its tree_r not inside its parent's)
// is left out with its subtree and described in aProblems.
std::vector<TGroupTreeEntry> ReadGroupTree(TDBResultSet& aRows, std::vector<std::string>* aProblems = nullptr);

bool IsLibraryFolder(TGroupItemType aType);
bool IsLibraryRoot(TGroupItemType aType);
bool IsNetworkFolder(TGroupItemType aType);
// The 16-pixel icon of an entry: folders 120 to 123 as stored, virtual groups 124 + their icon;
// -1 (none) above 153.
int32_t GroupImageIndex(const TGroupItem& aItem);

enum class TGroupDropPos : uint8_t { gdpAbove, gdpOnto, gdpBelow };
// Whether a group dragged inside the tree may land at aPos of the target: only virtual groups and
// library roots move; when either is not a virtual group, only above or below a top-level target;
// two virtual groups anywhere but onto or into the dragged group's own subtree and onto its
// current parent.
bool AcceptGroupMove(TGroupItemType aDragged, TGroupItemType aTarget, bool aTargetTopLevel, TGroupDropPos aPos,
                     bool aTargetInDraggedSubtree, bool aTargetIsDraggedParent);
// The kinds of GetAllowedDropOperations: the font list's group (3 networked, 2 kept in sync, 0
// otherwise) and a target entry (2 local folder, 3 network folder, 0 virtual group).
int32_t FontDropSourceKind(const typara::TGroupViewData& aShown);
int32_t FontDropTargetKind(const TGroupItem& aTarget);
// The group and count a group-wide operation uses: the negated id and RCount while recursive.
void GroupOperationTarget(const TGroupItem& aItem, bool aRecursive, int32_t& aGroupId, uint32_t& aCount);

class TGroupsFrame;

// The tree: drags of groups inside it and drops of fonts from the font list.
class TGroupsTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TGroupsTree(TGroupsFrame& aFrame, QWidget* aParent);

 protected:
  void dragEnterEvent(QDragEnterEvent* aEvent) override;
  void dragMoveEvent(QDragMoveEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;
  void focusInEvent(QFocusEvent* aEvent) override;

 private:
  TGroupDropPos DropPos(const QPoint& aPos, QTreeWidgetItem* aItem) const;
  TGroupsFrame& fFrame;
};

class TGroupsFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // aModules, aFontView and aShared may be null (a panel without the service or the font list).
  TGroupsFrame(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontView, TSharedModule* aShared,
               QWidget* aParent = nullptr);
  ~TGroupsFrame() override;

  // The item of the first selected node, or null.
  const TGroupItem* GetCurrentGroup() const;
  // 0 when nothing is selected.
  uint32_t GetCurrentGroupId() const;
  // Group-wide install, load or uninstall of the selected entry: the request id, -1 when nothing
  // was sent.
  int32_t PerformSelectedGroupOperation(TFontOperation aOperation);
  void ExportToFileSystem();
  // Re-synchronises the selected library folder.
  void acRefreshExecute();
  // The group list asked again (the answer rebuilds the tree).
  void RequestGroups();
  // Rebuilds the tree from a group list.
  void ProcessRequest(TDBResultSet& aRows);
  void LoadSettings();
  void StyleChanged();
  void ReinitDPIAwareness();
  void UpdateActions();
  // The node of a group id (null: none).
  QTreeWidgetItem* FindNode(uint32_t aGroupId) const;
  const TGroupItem* ItemOf(const QTreeWidgetItem* aNode) const;
  // Selects and focuses the node of aGroupId and shows it as the tree's click would.
  bool SelectGroup(uint32_t aGroupId);
  // Shows the focused node (or else the first selected one) in the font list.
  void ShowFocusedNode();
  // Only the group the font list shows stays highlighted; while it shows no group, none is.
  void HighlightShownGroup();
  void DeleteSelectedGroup();
  void EditSelectedGroup();
  // A group dragged onto aTarget: whether it would be accepted, and the move sent when aDo.
  bool GroupDrop(QTreeWidgetItem* aDragged, QTreeWidgetItem* aTarget, TGroupDropPos aPos, bool aDo);
  // Fonts of the font list dropped on aTarget (aMove: Ctrl held): whether it would be accepted,
  // and the move or copy performed when aDo.
  bool FontDrop(QTreeWidgetItem* aTarget, bool aMove, bool aDo);
  // Answers of the group manager that rebuilt the tree (an answer older than the one shown is dropped).
  int32_t Answers() const { return fAnswers; }
  // The last rebuild's rows that broke the nesting.
  const std::vector<std::string>& Problems() const { return fProblems; }
  TFontViewFrame* FontView() const { return fFontView; }
  // The answer handler of the group manager that rebuilds the tree: the callback of the font
  // list's group-membership requests too, so that the counts follow at once.
  typara::TGroupManagerReadyCallBack GroupListCallback() { return ReadyCallback(); }

  QToolBar* tbGroups;
  TGroupsTree* vstTree;
  QMenu* pmGroups;
  QAction *acAddFolder, *acAddGroup, *acAddSubGroup, *acEditGroup, *acDeleteGroup, *acRemoveFolder, *acRefresh,
      *acOpenInExplorer, *acInstallGroup, *acLoadGroup, *acUninstallGroup, *acShowRecursive, *acMoveUp, *acMoveDown,
      *acExportToFileSystem, *acExpandAll, *acCollapseAll;

 protected:
  void changeEvent(QEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  friend class TGroupsTree;
  void CreateActions();
  void RequestReady(typara::TTyparaGroupManagerReadyParms* aParms, bool& aAccepted);
  typara::TGroupManagerReadyCallBack ReadyCallback() {
    return typara::TGroupManagerReadyCallBack::Of<&TGroupsFrame::RequestReady>(this);
  }
  void GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup);
  void SettingsChanged() { LoadSettings(); }
  void CurrentChanged(QTreeWidgetItem* aCurrent);
  void AddGroup(bool aSubGroup);
  void MoveSelected(bool aUp);
  void ToggleRecursive();
  void OpenInExplorer();
  void PopupMenu(const QPoint& aPos);
  void UpdateCounts();
  void Entered();
  TCtrlActions GetGroupActions();
  void DoGroupAction(TCtrlAction aAction, bool& aHandled);
  void RefreshFontList();

  typara::TTyparaClientModules* fModules;
  TFontViewFrame* fFontView;
  TSharedModule* fShared;
  std::vector<std::unique_ptr<TGroupItem>> fItems;  // owned by the nodes that point at them
  std::vector<uint32_t> fUpdateExpanded;
  uint32_t fSelectedGroup = 0;
  int32_t fAnswers = 0;
  int32_t fLastRequestId = 0;  // of the answer shown last
  std::vector<std::string> fProblems;
  bool fRebuilding = false;
};

}  // namespace vm::app
