/*
 * Draws the virtual groups and library folders as a tree and turns clicks, menu commands, drags
 * and clipboard commands into requests to the service modules. The answer to a group request goes
 * through RequestReady to ProcessRequest, which has ReadGroupTree turn the flat nested-set rows
 * into entries and rebuilds all nodes. Each node stores an index into fItems, so the nodes and
 * that vector have to be replaced together. Choosing a node asks the font views panel for its
 * fonts, and that panel's ViewChanged signal moves the highlight here. Apart from a deletion,
 * which takes its node out at once, the tree's structure changes only when a new list arrives.
 */
#include "app/frames/groupspanel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>
#include <filesystem>
#include <set>

#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/forms/groupdialogs.h"
#include "app/frames/fontviews.h"
#include "app/frames/panelcommon.h"
#include "app/typara/changenotifier.h"
#include "app/typara/clientmodules.h"
#include "app/typara/fontoperator.h"
#include "app/typara/librarymanager.h"
#include "app/typara/notifications.h"
#include "app/typara/settings.h"
#include "common/debug/logging.h"
#include "common/utils/messagedialog.h"
#include "fontengine/layout/prettynames.h"
#include "platform/launch.h"
#include "service/db.h"

namespace vm::app {

namespace {

namespace fs = std::filesystem;

// The constructor registers these texts under their keys. FormatName puts the folder path or group
// name in place of %s, so a translation has to keep that placeholder for the name to appear.
const TSnippetRec kConfirmDeleteFolder{"Dialogs.ConfirmDeleteFolderMessage",
                                       "Are you sure you want to remove the folder '%s' from your library?"};
const TSnippetRec kConfirmDeleteGroup{"Dialogs.ConfirmDeleteVirtualGroupMessage",
                                      "Are you sure you want to delete the virtual group '%s'?"};
const TSnippetRec kFolderMissing{"GroupsFolderMissing",
                                 "The folder does not exist and probably needs to be refreshed. Do you want to "
                                 "refresh now?"};

constexpr const char* kSection = "groups";
// The role holds a position in fItems and not a pointer, so ItemOf can check it against the
// vector's size.
constexpr int kItemRole = Qt::UserRole + 41;  // index into the panel's items

// Replaces the first %s only and does not treat the text as a printf format, so percent signs in a
// folder or group name come out unchanged. A format without %s is returned as it is.
std::string FormatName(const std::string& aFormat, const std::string& aValue) {
  const size_t at = aFormat.find("%s");
  return at == std::string::npos ? aFormat : aFormat.substr(0, at) + aValue + aFormat.substr(at + 2);
}

// A null field reads as an empty string, so callers need no null test of their own for names,
// comments and paths.
std::string Text(const TDBRow& aRow, int32_t aIndex) {
  const TDBField* f = aRow.GetFieldByIndex(aIndex);
  return f->GetIsNull() ? std::string() : f->GetAsWideString();
}

}  // namespace

// Covers the roots and sub folders of local and network libraries, since each type other than
// itNormal counts as a folder.
bool IsLibraryFolder(TGroupItemType aType) { return aType != TGroupItemType::itNormal; }
bool IsLibraryRoot(TGroupItemType aType) {
  return aType == TGroupItemType::itLibPath || aType == TGroupItemType::itLibPathNW;
}
bool IsNetworkFolder(TGroupItemType aType) {
  return aType == TGroupItemType::itLibPathNW || aType == TGroupItemType::itLibSubPathNW;
}

// A virtual group's icon number is relative to image 124, while a library folder's is already an
// image index. Icon 29 of a group gives 153, the last one accepted; icon 30 gives 154 and so -1,
// which callers show as no icon.
int32_t GroupImageIndex(const TGroupItem& aItem) {
  const int32_t index = IsLibraryFolder(aItem.ItemType) ? aItem.IconIndex : aItem.IconIndex + 124;
  return index > 153 || index < 0 ? -1 : index;
}

// Rebuilds the hierarchy from rows that carry left and right bounds: a row lies inside another
// when its bounds lie inside the other's. The rows must come in ascending order of left, so
// parents precede their children and one pass with a stack is enough. For (1,8), (2,5), (3,4),
// (6,7) the second and fourth rows become children of the first, and the third a child of the
// second. Rows that don't fit are logged, added to aProblems if given, and left out.
std::vector<TGroupTreeEntry> ReadGroupTree(TDBResultSet& aRows, std::vector<std::string>* aProblems) {
  // A row whose right bound has not been passed yet. It remembers the parent and library root that
  // were current before it, so popping it restores both without a search.
  struct TOpen {
    int64_t Right;
    int32_t Node;          // the entry this row made (-1: a row not shown)
    int32_t ParentBefore;  // the current parent before it
    int32_t RootBefore;    // the current library root before it
  };
  std::vector<TGroupTreeEntry> entries;
  std::vector<TOpen> stack;
  int32_t parent = -1, libRoot = -1;
  int64_t lastLeft = INT64_MIN;
  const bool hasFlags = aRows.ColumnCount() > 11;
  const auto problem = [&](const std::string& aText) {
    TLogCollector::LogWarning("TGroupsFrame: %s", {aText});
    if (aProblems) aProblems->push_back(aText);
  };
  aRows.Rewind();
  TDBRow* row = nullptr;
  int64_t skipUntil = INT64_MIN;  // the subtree of a row left out
  while (aRows.FetchRow(row)) {
    if (row->GetFieldCount() < 11) {
      problem("a group row of " + std::to_string(row->GetFieldCount()) + " columns");
      continue;
    }
    const int64_t id = row->GetFieldByIndex(0)->GetAsInt64();
    const int64_t left = row->GetFieldByIndex(1)->GetAsInt64();
    const int64_t right = row->GetFieldByIndex(2)->GetAsInt64();
    // Leaves out what lies below a rejected row; otherwise its children would be attached to
    // whichever row happens to be open.
    if (left < skipUntil) continue;
    // Closes the rows that end before this one does. After (2,3) inside (1,6), a row (4,5) pops
    // the first of them because 3 < 5, and keeps the second because 6 > 5, so the two inner rows
    // become siblings.
    while (!stack.empty() && stack.back().Right < right) {
      parent = stack.back().ParentBefore;
      libRoot = stack.back().RootBefore;
      stack.pop_back();
    }
    // Left bounds must rise strictly, a row must end after it starts, and no two nested rows may
    // share a right bound. The loop above stops at an equal bound, so that case is still on top of
    // the stack here.
    if (left <= lastLeft || right <= left || (!stack.empty() && stack.back().Right == right)) {
      problem("group " + std::to_string(id) + " (" + std::to_string(left) + ", " + std::to_string(right) +
              ") breaks the nesting");
      // With usable bounds the whole range is skipped: a rejected (10,20) also drops the rows
      // whose left is below 20. With reversed or equal bounds there is no range, and only the row
      // itself is dropped.
      if (right > left) skipUntil = right;
      continue;
    }
    lastLeft = left;
    // With at most one row open, this entry lies directly below the outermost row or is that row
    // itself, so it inherits no library root from the entry before it.
    if (stack.size() <= 1) libRoot = -1;
    TOpen open{right, -1, parent, libRoot};
    // A row without a positive id makes no entry but still goes on the stack. Its children
    // therefore attach to the entry above it, or become top-level nodes if there is none, and the
    // nesting checks still see its bounds.
    if (id > 0) {
      TGroupTreeEntry entry;
      TGroupItem& item = entry.Item;
      entry.Parent = parent;
      item.GroupID = static_cast<uint32_t>(id);
      item.Name = Text(*row, 3);
      item.Comment = Text(*row, 4);
      item.Count = row->GetFieldByIndex(6)->GetAsInteger();
      item.RCount = row->GetFieldByIndex(7)->GetAsInteger();
      // The flags column is optional: a result set or a row without a twelfth column, or a null in
      // it, gives flags of 0.
      const TDBField* flags = hasFlags && row->GetFieldCount() > 11 ? row->GetFieldByIndex(11) : nullptr;
      item.Flags = flags && !flags->GetIsNull() ? static_cast<uint16_t>(flags->GetAsCardinal()) : 0;
      const TDBField* library = row->GetFieldByIndex(8);
      // Only a library root carries a library id of its own. A row without one is a sub folder if
      // a library root is open above it, and then takes over that root's id and its local or
      // network kind; otherwise it is a virtual group.
      if (library->GetIsNull()) {
        if (libRoot >= 0) {
          const TGroupItem& root = entries[static_cast<size_t>(libRoot)].Item;
          item.ItemType = root.ItemType == TGroupItemType::itLibPath ? TGroupItemType::itLibSubPath
                                                                     : TGroupItemType::itLibSubPathNW;
          item.LibPathId = root.LibPathId;
          item.GroupPath = Text(*row, 9);
        } else {
          item.ItemType = TGroupItemType::itNormal;
        }
      } else {
        item.ItemType = Text(*row, 10) == "F" ? TGroupItemType::itLibPath : TGroupItemType::itLibPathNW;
        item.LibPathId = library->GetAsCardinal();
        item.GroupPath = Text(*row, 9);
      }
      if (item.ItemType == TGroupItemType::itNormal) {
        item.IconIndex = row->GetFieldByIndex(5)->GetIsNull() ? 0 : row->GetFieldByIndex(5)->GetAsInteger();
      } else {
        // A sub folder takes its icon from the flags of its root, so a whole library shows the
        // same state. libRoot is valid here for a sub folder, because the type was given above
        // only when one was open. A root uses its own flags, since libRoot is not moved to it
        // until further down.
        const uint16_t rootFlags = IsLibraryRoot(item.ItemType) ? item.Flags : entries[static_cast<size_t>(libRoot)].Item.Flags;
        const bool autoInstall = (rootFlags & 0x80) != 0;
        // Bit 0x80 picks the second image of each pair: 120 or 121 for a local folder, 122 or 123
        // for a network folder.
        item.IconIndex = IsNetworkFolder(item.ItemType) ? (autoInstall ? 123 : 122) : (autoInstall ? 121 : 120);
      }
      entries.push_back(std::move(entry));
      open.Node = static_cast<int32_t>(entries.size() - 1);
      // The new entry becomes the parent of the rows that follow. The values from before it were
      // saved in open and come back when it is popped.
      parent = open.Node;
      if (IsLibraryRoot(item.ItemType)) libRoot = open.Node;
    }
    stack.push_back(open);
  }
  return entries;
}

// Decides by types and positions alone, so the same answer holds while dragging and on the drop.
// Sub folders of a library can't be dragged, as their place follows the file system's layout held
// by the library.
bool AcceptGroupMove(TGroupItemType aDragged, TGroupItemType aTarget, bool aTargetTopLevel, TGroupDropPos aPos,
                     bool aTargetInDraggedSubtree, bool aTargetIsDraggedParent) {
  if (aDragged != TGroupItemType::itNormal && !IsLibraryRoot(aDragged)) return false;
  // As soon as a library folder is involved, only reordering at the top level is left: the drop
  // must be above or below a top-level node. Nothing can be nested into a library folder, and a
  // library root can't be nested into a group.
  if (aDragged != TGroupItemType::itNormal || aTarget != TGroupItemType::itNormal)
    return aPos != TGroupDropPos::gdpOnto && aTargetTopLevel;
  // Moving a group below itself would cut the branch off the tree. Dropping it onto the parent it
  // already has is refused too, though dropping it above or below that parent is accepted and
  // takes it out.
  if (aTargetInDraggedSubtree) return false;
  return !(aPos == TGroupDropPos::gdpOnto && aTargetIsDraggedParent);
}

// Networked has to be tested first, because ShowFocusedNode sets KeepInSync for network folders as
// well. The numbers match those of FontDropTargetKind: 0 for a virtual group, 2 for a local
// library folder and 3 for a network one.
int32_t FontDropSourceKind(const typara::TGroupViewData& aShown) {
  if (aShown.Networked) return 3;
  return aShown.KeepInSync ? 2 : 0;
}

int32_t FontDropTargetKind(const TGroupItem& aTarget) {
  if (!IsLibraryFolder(aTarget.ItemType)) return 0;
  return IsNetworkFolder(aTarget.ItemType) ? 3 : 2;
}

// A recursive operation is expressed by the negated id: group 12 with 5 fonts of its own and 40
// including its sub groups gives -12 and 40, or 12 and 5 when not recursive. A negative count is
// raised to 0 before the cast, which would otherwise make it a huge number.
void GroupOperationTarget(const TGroupItem& aItem, bool aRecursive, int32_t& aGroupId, uint32_t& aCount) {
  aGroupId = aRecursive ? -static_cast<int32_t>(aItem.GroupID) : static_cast<int32_t>(aItem.GroupID);
  aCount = static_cast<uint32_t>(std::max(0, aRecursive ? aItem.RCount : aItem.Count));
}

// --- the tree ---------------------------------------------------------------------------------

namespace {

// The count drawn beside a node's name, and told with it to a screen reader.
void SetCount(QTreeWidgetItem* aNode, int32_t aCount) {
  aNode->setData(0, kCountRole, QString::number(aCount));
  aNode->setData(0, Qt::AccessibleTextRole, aNode->text(0) + QStringLiteral(" (%1)").arg(aCount));
}

}  // namespace

TGroupsTree::TGroupsTree(TGroupsFrame& aFrame, QWidget* aParent) : QTreeWidget(aParent), fFrame(aFrame) {
  setObjectName("vstTree");
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemDelegate(new TCountItemDelegate(this));
  ApplyPanelTreeMetrics(*this);
}

// The upper and lower quarters of a row, at least 2 pixels each, mean above and below; the rest
// means onto. In a row 20 pixels high that starts at 0, y from 0 to 4 is above, 5 to 14 onto and
// 15 to 19 below.
TGroupDropPos TGroupsTree::DropPos(const QPoint& aPos, QTreeWidgetItem* aItem) const {
  const QRect rect = visualItemRect(aItem);
  const int margin = std::max(2, rect.height() / 4);
  if (aPos.y() < rect.top() + margin) return TGroupDropPos::gdpAbove;
  if (aPos.y() > rect.bottom() - margin) return TGroupDropPos::gdpBelow;
  return TGroupDropPos::gdpOnto;
}

// Accepts each drag on entry, whatever the base class decided, because Qt sends no move events to
// a widget that refused the entry. dragMoveEvent then judges the node under the pointer.
void TGroupsTree::dragEnterEvent(QDragEnterEvent* aEvent) {
  QTreeWidget::dragEnterEvent(aEvent);
  aEvent->accept();
}

// The base class runs first for its scrolling and drop indicator, and its verdict is then
// replaced. Both kinds of drag are only tried out here, with the last argument false. Fonts are
// copied unless Ctrl is held, which asks for a move.
void TGroupsTree::dragMoveEvent(QDragMoveEvent* aEvent) {
  QTreeWidget::dragMoveEvent(aEvent);
  const QPoint pos = aEvent->position().toPoint();
  QTreeWidgetItem* target = itemAt(pos);
  bool ok = false;
  if (target && aEvent->source() == this) {
    ok = fFrame.GroupDrop(currentItem(), target, DropPos(pos, target), false);
    if (ok) aEvent->setDropAction(Qt::MoveAction);
  } else if (target && fFrame.FontView() && aEvent->source() == fFrame.FontView()->Treeview()) {
    const bool move = aEvent->modifiers() & Qt::ControlModifier;
    ok = fFrame.FontDrop(target, move, false);
    if (ok) aEvent->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
  }
  if (ok) aEvent->accept();
  else aEvent->ignore();
}

// The base handler is not called, as it would move the nodes itself. The ignore action set at the
// end also keeps Qt from removing the dragged node once this tree's own drag ends as a move.
void TGroupsTree::dropEvent(QDropEvent* aEvent) {
  const QPoint pos = aEvent->position().toPoint();
  QTreeWidgetItem* target = itemAt(pos);
  if (target && aEvent->source() == this) {
    fFrame.GroupDrop(currentItem(), target, DropPos(pos, target), true);
  } else if (target && fFrame.FontView() && aEvent->source() == fFrame.FontView()->Treeview()) {
    fFrame.FontDrop(target, aEvent->modifiers() & Qt::ControlModifier, true);
  }
  // The tree changes only when the service's answer arrives.
  aEvent->setDropAction(Qt::IgnoreAction);
  aEvent->accept();
}

void TGroupsTree::focusInEvent(QFocusEvent* aEvent) {
  QTreeWidget::focusInEvent(aEvent);
  fFrame.Entered();
}

// --- the panel --------------------------------------------------------------------------------

TGroupsFrame::TGroupsFrame(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontView, TSharedModule* aShared,
                           QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fFontView(aFontView), fShared(aShared) {
  // A function-local static runs once per process, so further panels don't register the snippets
  // again.
  static const bool registered = [] {
    for (const TSnippetRec* s : {&kConfirmDeleteFolder, &kConfirmDeleteGroup, &kFolderMissing}) RegisterSnippet(*s);
    return true;
  }();
  (void)registered;
  setObjectName("GroupsFrame1");
  setAutoFillBackground(true);
  tbGroups = new QToolBar(this);
  tbGroups->setObjectName("tbGroups");
  tbGroups->setIconSize(QSize(16, 16));
  vstTree = new TGroupsTree(*this, this);
  pmGroups = new QMenu(this);
  pmGroups->setObjectName("pmGroups");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbGroups);
  layout->addWidget(vstTree);
  CreateActions();

  connect(vstTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* aCurrent) { CurrentChanged(aCurrent); });
  connect(vstTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& aPos) { PopupMenu(aPos); });
  connect(vstTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  // HighlightShownGroup uses fFontView without a null test, which holds because it is connected
  // only when there is one.
  if (fFontView) connect(fFontView, &TFontViewFrame::ViewChanged, this, &TGroupsFrame::HighlightShownGroup);

  if (fModules) {
    if (fModules->fChangeNotifier)
      fModules->fChangeNotifier->AddGroupChangeNotifier(typara::TGroupChangedEvent::Of<&TGroupsFrame::GroupChanged>(this));
    if (fModules->fSettings)
      fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TGroupsFrame::SettingsChanged>(this));
  }
  if (fShared) {
    fShared->ActionControls().RegisterControl(
        vstTree, [this](QWidget*, TCtrlActions& aActions) { aActions = GetGroupActions(); },
        [this](QWidget*, TCtrlAction aAction, bool& aHandled) { DoGroupAction(aAction, aHandled); });
  }
  // The order matters: the actions must exist because the setting is stored in acShowRecursive,
  // and the setting must be read before the list is requested so that the first tree shows the
  // right counts.
  LoadSettings();
  ReinitDPIAwareness();
  UpdateActions();
  RequestGroups();
}

// Undoes each registration of the constructor, so the modules, the shared module and the font
// views panel must still exist at this point. Pending group requests are aborted because their
// callback points to this panel.
TGroupsFrame::~TGroupsFrame() {
  if (fShared) fShared->ActionControls().UnRegisterControl(vstTree);
  // The hook is cleared only while it still holds this panel's callback; one that somebody else
  // has set since stays.
  if (TFontOperations* operations = fFontView ? fFontView->Operations() : nullptr;
      operations && operations->GroupsReady == ReadyCallback())
    operations->GroupsReady = {};
  if (fModules) {
    if (fModules->fChangeNotifier)
      fModules->fChangeNotifier->RemoveGroupChangeNotifier(
          typara::TGroupChangedEvent::Of<&TGroupsFrame::GroupChanged>(this));
    if (fModules->fGroupManager) fModules->fGroupManager->AbortRequests(ReadyCallback());
    if (fModules->fSettings)
      fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TGroupsFrame::SettingsChanged>(this));
  }
}

void TGroupsFrame::CreateActions() {
  const auto action = [this](const char* aName, const QString& aCaption, const QString& aHint, int aImage) {
    return NewPanelAction(*this, aName, aCaption, aHint, aImage);
  };
  acAddFolder = action("acAddFolder", "&New Font Folder", "Add a new font folder", iiFontFolderAdd);
  acAddGroup = action("acAddGroup", "New Root &Group", "Add a new group", 9);
  acAddSubGroup = action("acAddSubGroup", "New &Subgroup", "Add a new subgroup", 9);
  acEditGroup = action("acEditGroup", "&Edit Group", "Edit group", iiFolderEdit);
  acDeleteGroup = action("acDeleteGroup", "&Delete Group", "Delete virtual group", 10);
  acRemoveFolder = action("acRemoveFolder", "R&emove Folder", "Remove root folder from library", 41);
  acRefresh = action("acRefresh", "&Refresh Folder", "Synchronize the selected font folder with your file system",
                     iiFolderRefresh);
  acOpenInExplorer = action("acOpenInExplorer", "&Open in Explorer", "Open the selected font folder in explorer",
                            iiFolderView);
  acInstallGroup = action("acInstallGroup", "&Install Group", "Install group", iiFontInstall);
  acLoadGroup = action("acLoadGroup", "&Load Group", "Load group", iiFontLoad);
  acUninstallGroup = action("acUninstallGroup", "&Uninstall Group", "Uninstall group", iiFontUninstall);
  acShowRecursive = action("acShowRecursive", "Show Recursive", "Show groups recursively", 22);
  // Its handler is connected to triggered, which Qt emits for a user's click but not for
  // setChecked. LoadSettings can therefore set the box without writing the setting back or moving
  // the focus.
  acShowRecursive->setCheckable(true);
  acMoveUp = action("acMoveUp", "&Move Up", "Move the selected group up", 79);
  acMoveDown = action("acMoveDown", "Move &Down", "Move the selected group down", 80);
  acExportToFileSystem = action("acExportToFileSystem", "&Export...", "Export selected font(s) to file system",
                                iiFontExport);
  acExpandAll = action("acExpandAll", "E&xpand Tree", "Expand entire tree", -1);
  acCollapseAll = action("acCollapseAll", "&Collapse Tree", "Collapse entire tree", -1);

  // Edit Group and Delete Group are in the menu only.
  tbGroups->addAction(acAddFolder);
  tbGroups->addSeparator();
  tbGroups->addAction(acAddGroup);
  tbGroups->addSeparator();
  tbGroups->addActions({acInstallGroup, acLoadGroup, acUninstallGroup});
  tbGroups->addSeparator();
  tbGroups->addAction(acShowRecursive);
  tbGroups->addSeparator();
  tbGroups->addAction(acRefresh);

  pmGroups->addActions({acInstallGroup, acLoadGroup, acUninstallGroup});
  pmGroups->addSeparator();
  pmGroups->addActions({acAddFolder, acAddGroup, acAddSubGroup});
  pmGroups->addSeparator();
  pmGroups->addActions({acMoveUp, acMoveDown});
  pmGroups->addSeparator();
  pmGroups->addActions({acEditGroup, acDeleteGroup, acRemoveFolder, acRefresh, acOpenInExplorer, acExportToFileSystem});
  pmGroups->addSeparator();
  pmGroups->addActions({acExpandAll, acCollapseAll});

  connect(acAddFolder, &QAction::triggered, this, [this] {
    if (fShared) fShared->acAddFolder->trigger();
  });
  connect(acAddGroup, &QAction::triggered, this, [this] { AddGroup(false); });
  connect(acAddSubGroup, &QAction::triggered, this, [this] { AddGroup(true); });
  connect(acEditGroup, &QAction::triggered, this, [this] { EditSelectedGroup(); });
  connect(acDeleteGroup, &QAction::triggered, this, [this] { DeleteSelectedGroup(); });
  // Shares its handler with Delete Group: DeleteSelectedGroup looks at the item's type and chooses
  // between removing a library folder and deleting a virtual group.
  connect(acRemoveFolder, &QAction::triggered, this, [this] { DeleteSelectedGroup(); });
  connect(acRefresh, &QAction::triggered, this, [this] { acRefreshExecute(); });
  connect(acOpenInExplorer, &QAction::triggered, this, [this] { OpenInExplorer(); });
  connect(acInstallGroup, &QAction::triggered, this, [this] { PerformSelectedGroupOperation(foInstall); });
  connect(acLoadGroup, &QAction::triggered, this, [this] { PerformSelectedGroupOperation(foLoad); });
  connect(acUninstallGroup, &QAction::triggered, this, [this] { PerformSelectedGroupOperation(foUninstall); });
  connect(acShowRecursive, &QAction::triggered, this, [this] { ToggleRecursive(); });
  connect(acMoveUp, &QAction::triggered, this, [this] { MoveSelected(true); });
  connect(acMoveDown, &QAction::triggered, this, [this] { MoveSelected(false); });
  connect(acExportToFileSystem, &QAction::triggered, this, [this] { ExportToFileSystem(); });
  connect(acExpandAll, &QAction::triggered, vstTree, &QTreeWidget::expandAll);
  connect(acCollapseAll, &QAction::triggered, vstTree, &QTreeWidget::collapseAll);
}

void TGroupsFrame::ReinitDPIAwareness() {
  if (!ResourceModule) return;
  const int scale = ScalePercentage(this);
  ApplyActionIcons(*this, scale);
  // Node icons are made for one display scale, so each has to be made again from its item when the
  // scale changes.
  for (QTreeWidgetItemIterator it(vstTree); *it; ++it)
    if (const TGroupItem* item = ItemOf(*it)) {
      const int32_t image = GroupImageIndex(*item);
      (*it)->setIcon(0, image >= 0 ? ResourceModule->ScaledIcon(image, scale) : QIcon());
    }
}

void TGroupsFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  if (aEvent->type() == QEvent::StyleChange || aEvent->type() == QEvent::PaletteChange) StyleChanged();
}

void TGroupsFrame::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  vstTree->viewport()->update();
}

void TGroupsFrame::StyleChanged() {
  StylePanelToolbar(*tbGroups, *this);
  vstTree->viewport()->update();
}

// Show Recursive counts as on when the settings are not loaded or hold no value. A change here
// updates the counts only; the font list is not asked for its view again.
void TGroupsFrame::LoadSettings() {
  bool recursive = true;
  if (fModules && fModules->fSettings && fModules->fSettings->SettingsLoaded())
    fModules->fSettings->Wrapper()->ReadBoolEx(kSection, "recursive", recursive);
  if (acShowRecursive->isChecked() != recursive) {
    acShowRecursive->setChecked(recursive);
    UpdateCounts();
  }
}

// Returns null for a null node, a node without an index and an index outside fItems. The pointer
// lasts only until the next list is processed, so code that opens a dialog has to copy what it
// needs first.
const TGroupItem* TGroupsFrame::ItemOf(const QTreeWidgetItem* aNode) const {
  if (!aNode) return nullptr;
  bool ok = false;
  const int index = aNode->data(0, kItemRole).toInt(&ok);
  if (!ok || index < 0 || static_cast<size_t>(index) >= fItems.size()) return nullptr;
  return fItems[static_cast<size_t>(index)].get();
}

// Goes by the selection and not by the current item: Qt keeps the two apart, and a node can be
// current without being selected.
const TGroupItem* TGroupsFrame::GetCurrentGroup() const {
  const QList<QTreeWidgetItem*> selected = vstTree->selectedItems();
  return selected.isEmpty() ? nullptr : ItemOf(selected.first());
}

// 0 stands for no selection; ReadGroupTree makes entries only from positive ids, so it can't
// collide with a group.
uint32_t TGroupsFrame::GetCurrentGroupId() const {
  const TGroupItem* item = GetCurrentGroup();
  return item ? item->GroupID : 0;
}

QTreeWidgetItem* TGroupsFrame::FindNode(uint32_t aGroupId) const {
  QTreeWidgetItemIterator it(vstTree);
  for (; *it; ++it)
    if (const TGroupItem* item = ItemOf(*it); item && item->GroupID == aGroupId) return *it;
  return nullptr;
}

void TGroupsFrame::RequestGroups() {
  if (fModules && fModules->fGroupManager) fModules->fGroupManager->RequestGroupList(ReadyCallback());
}

// Receives the answers to the list request and to adding, editing, deleting, moving and pasting.
// The rows are copied into the panel's own items before it returns, so nothing of aParms is kept.
void TGroupsFrame::RequestReady(typara::TTyparaGroupManagerReadyParms* aParms, bool& aAccepted) {
  aAccepted = false;
  if (!aParms || !aParms->DataSet()) return;
  // Nothing changed: the tree stays, and the user hears why.
  if (aParms->Failed()) return typara::ShowServiceFailureDialog(this, aParms->Error());
  // Each answer is the whole list as the service had it: one of an earlier request that comes
  // after a later one's would bring back an older tree.
  if (aParms->RequestId() <= fLastRequestId) return;
  fLastRequestId = aParms->RequestId();
  ++fAnswers;
  ProcessRequest(*aParms->DataSet());
}

// Replaces the whole tree while keeping what the user sees: the expanded nodes and the selection
// are remembered by group id, since nodes and indexes don't survive, and the scroll position as a
// number. A group that is no longer in the list simply loses its selection.
void TGroupsFrame::ProcessRequest(TDBResultSet& aRows) {
  fUpdateExpanded.clear();
  for (QTreeWidgetItemIterator it(vstTree); *it; ++it)
    if ((*it)->isExpanded())
      if (const TGroupItem* item = ItemOf(*it)) fUpdateExpanded.push_back(item->GroupID);
  fSelectedGroup = GetCurrentGroupId();
  const int scroll = vstTree->verticalScrollBar()->value();
  // Together with the signal blocker below it keeps the rebuild from looking like a user's choice,
  // which would request a font view through CurrentChanged.
  fRebuilding = true;
  vstTree->setUpdatesEnabled(false);
  {
    const QSignalBlocker blocker(vstTree);
    vstTree->clear();
    fItems.clear();
    fProblems.clear();
    std::vector<TGroupTreeEntry> entries = ReadGroupTree(aRows, &fProblems);
    std::vector<QTreeWidgetItem*> nodes(entries.size());
    const int scale = ScalePercentage(this);
    const bool recursive = acShowRecursive->isChecked();
    QTreeWidgetItem* selected = nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
      TGroupTreeEntry& e = entries[i];
      // ReadGroupTree lists a parent before its children, so the parent's node has already been
      // made.
      auto* node = e.Parent < 0 ? new QTreeWidgetItem(vstTree) : new QTreeWidgetItem(nodes[static_cast<size_t>(e.Parent)]);
      nodes[i] = node;
      const TGroupItem& item = e.Item;
      node->setText(0, QString::fromStdString(item.Name));
      node->setToolTip(0, QString::fromStdString(IsLibraryFolder(item.ItemType) ? item.GroupPath : item.Comment));
      // The size before the push_back at the end of the loop is the position this entry's item
      // will get.
      node->setData(0, kItemRole, static_cast<int>(fItems.size()));
      SetCount(node, recursive ? item.RCount : item.Count);
      // Virtual groups and library roots can be dragged, the same types that AcceptGroupMove lets
      // through. Each node accepts drops at this level; whether a given drop is allowed is decided
      // while dragging.
      node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                     (item.ItemType == TGroupItemType::itNormal || IsLibraryRoot(item.ItemType) ? Qt::ItemIsDragEnabled
                                                                                                 : Qt::NoItemFlags) |
                     Qt::ItemIsDropEnabled);
      if (ResourceModule) {
        const int32_t image = GroupImageIndex(item);
        if (image >= 0) node->setIcon(0, ResourceModule->ScaledIcon(image, scale));
      }
      if (std::find(fUpdateExpanded.begin(), fUpdateExpanded.end(), item.GroupID) != fUpdateExpanded.end())
        node->setExpanded(true);
      if (item.GroupID == fSelectedGroup && fSelectedGroup != 0) selected = node;
      fItems.push_back(std::make_unique<TGroupItem>(std::move(e.Item)));
    }
    // Sub folders of a library folder are ordered the way people read names (digits by value);
    // every other entry keeps the service's order.
    for (QTreeWidgetItem* node : nodes) {
      // ItemOf can be used without a null test, since each node got a valid index in the loop
      // above.
      if (node->childCount() < 2 || !IsLibraryFolder(ItemOf(node)->ItemType)) continue;
      QList<QTreeWidgetItem*> children = node->takeChildren();
      std::stable_sort(children.begin(), children.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return fe::CompareNatural(ItemOf(a)->Name, ItemOf(b)->Name) < 0;
      });
      node->addChildren(children);
    }
    // Expanding needs the children in place: a second pass.
    for (QTreeWidgetItem* node : nodes)
      if (const TGroupItem* item = ItemOf(node))
        if (std::find(fUpdateExpanded.begin(), fUpdateExpanded.end(), item->GroupID) != fUpdateExpanded.end())
          node->setExpanded(true);
    if (selected) {
      vstTree->setCurrentItem(selected);
      selected->setSelected(true);
    }
  }
  // Comes after the expanding and selecting, because the height of the tree depends on the first
  // and the second can scroll it. Qt limits the value to the new range if the tree has become
  // shorter.
  vstTree->verticalScrollBar()->setValue(scroll);
  vstTree->setUpdatesEnabled(true);
  fRebuilding = false;
  fUpdateExpanded.clear();
  // Called directly because the tree's signals were blocked, so no selection change has reached
  // the actions.
  UpdateActions();
}

void TGroupsFrame::UpdateCounts() {
  const bool recursive = acShowRecursive->isChecked();
  for (QTreeWidgetItemIterator it(vstTree); *it; ++it)
    if (const TGroupItem* item = ItemOf(*it))
      SetCount(*it, recursive ? item->RCount : item->Count);
  vstTree->viewport()->update();
}

// Actions that work on an item need exactly one selected node. Export also depends on the font
// views panel having operations that can export at the moment, so its state is only as recent as
// the last call.
void TGroupsFrame::UpdateActions() {
  const QList<QTreeWidgetItem*> selected = vstTree->selectedItems();
  const bool one = selected.size() == 1;
  const TGroupItem* item = one ? ItemOf(selected.first()) : nullptr;
  const bool folder = item && IsLibraryFolder(item->ItemType);
  acAddSubGroup->setEnabled(item && !folder);
  acEditGroup->setEnabled(item && !folder);
  acDeleteGroup->setEnabled(item != nullptr);
  acRemoveFolder->setEnabled(item && IsLibraryRoot(item->ItemType));
  acRefresh->setEnabled(folder);
  acInstallGroup->setEnabled(item != nullptr);
  acLoadGroup->setEnabled(item != nullptr);
  acUninstallGroup->setEnabled(item != nullptr);
  // The font views panel exports, when it can.
  const TFontOperations* operations = fFontView ? fFontView->Operations() : nullptr;
  acExportToFileSystem->setEnabled(item != nullptr && operations && operations->CanExportToFileSystem());
  QTreeWidgetItem* focused = vstTree->currentItem();
  // Sub folders of a library can't be moved, since they are shown sorted by name and not in a
  // stored order.
  const bool movable = focused && item && (item->ItemType == TGroupItemType::itNormal || IsLibraryRoot(item->ItemType));
  int index = -1, count = 0;
  if (focused) {
    QTreeWidgetItem* parent = focused->parent();
    index = parent ? parent->indexOfChild(focused) : vstTree->indexOfTopLevelItem(focused);
    count = parent ? parent->childCount() : vstTree->topLevelItemCount();
  }
  // The index counts among siblings only: of three siblings the first can't go up (index 0) and
  // the last can't go down (index 2).
  acMoveUp->setEnabled(movable && index > 0);
  acMoveDown->setEnabled(movable && index >= 0 && index < count - 1);
}

void TGroupsFrame::CurrentChanged(QTreeWidgetItem* aCurrent) {
  UpdateActions();
  // Requires the keyboard focus, so that only a change made by the user in this tree shows a
  // group. Code that selects a node and wants its fonts shown calls ShowFocusedNode itself, as
  // SelectGroup does.
  if (fRebuilding || !aCurrent || !vstTree->hasFocus()) return;
  ShowFocusedNode();
}

// Takes the current node, or the selected one if none is current, and asks for its fonts. The
// group id stays positive here and the recursion goes in a field of its own, unlike in
// GroupOperationTarget.
void TGroupsFrame::ShowFocusedNode() {
  QTreeWidgetItem* node = vstTree->currentItem();
  if (!node && !vstTree->selectedItems().isEmpty()) node = vstTree->selectedItems().first();
  const TGroupItem* item = ItemOf(node);
  if (!item || !fFontView) return;
  typara::TGroupViewData data;
  data.GroupId = static_cast<int32_t>(item->GroupID);
  data.Recursive = acShowRecursive->isChecked();
  data.KeepInSync = IsLibraryFolder(item->ItemType);
  data.Networked = IsNetworkFolder(item->ItemType);
  fFontView->SetGroupView(item->Name, data);
}

// Follows the view that the font views panel was asked for, whoever asked. For a view other than a
// group, or a group that is not in the tree, nothing is highlighted. A request from this tree
// normally ends at the comparison, as its node is already current and selected; the blocker keeps
// other cases from sending a new request.
void TGroupsFrame::HighlightShownGroup() {
  QTreeWidgetItem* shown = fFontView->ViewStyle() == TCurrentViewStyle::cvsGroup ? FindNode(fFontView->GroupData().GroupId) : nullptr;
  if (vstTree->currentItem() == shown && (!shown || shown->isSelected())) return;
  const QSignalBlocker blocker(vstTree);
  vstTree->clearSelection();
  vstTree->setCurrentItem(shown);
  if (shown) shown->setSelected(true);
  UpdateActions();
}

// Returns false if the tree has no such group, which includes the time before the first list has
// arrived. The parents are expanded first so that the selected node can be seen.
bool TGroupsFrame::SelectGroup(uint32_t aGroupId) {
  QTreeWidgetItem* node = FindNode(aGroupId);
  if (!node) return false;
  for (QTreeWidgetItem* p = node->parent(); p; p = p->parent()) p->setExpanded(true);
  vstTree->clearSelection();
  vstTree->setCurrentItem(node);
  node->setSelected(true);
  ShowFocusedNode();
  return true;
}

// Runs when the tree gets the keyboard focus. If the font list shows a group, the selected one is
// shown again. Otherwise the selection and the current node are cleared, because Qt reports a
// current item only when it changes: without this, clicking the node that was chosen last would
// not bring its fonts back.
void TGroupsFrame::Entered() {
  if (fFontView && fFontView->ViewStyle() == TCurrentViewStyle::cvsGroup) {
    if (!vstTree->selectedItems().isEmpty()) ShowFocusedNode();
  } else {
    const QSignalBlocker blocker(vstTree);
    vstTree->clearSelection();
    vstTree->setCurrentItem(nullptr);
    UpdateActions();
  }
}

void TGroupsFrame::RefreshFontList() {
  if (fFontView) fFontView->Refresh();
}

void TGroupsFrame::AddGroup(bool aSubGroup) {
  // Read before the dialog opens, because a new list may rebuild the tree while it is shown. 0 as
  // the parent makes a root group; a subgroup without a selected parent is not created.
  const uint32_t parent = aSubGroup ? GetCurrentGroupId() : 0;
  if (aSubGroup && parent == 0) return;
  TNewGroupForm form(this, TNewGroupFormStyle::fsNew, ResourceModule);
  form.AfterConstruction();
  if (form.ShowModal() != mrOk) return;
  TGroupItem item;
  form.ToGroupItem(item);
  if (fModules && fModules->fGroupManager) fModules->fGroupManager->AddGroup(parent, item, ReadyCallback());
}

// Applies to virtual groups only. The request works from the copy, so the id and the fields not
// edited in the dialog are those from when it was opened.
void TGroupsFrame::EditSelectedGroup() {
  const TGroupItem* current = ItemOf(vstTree->currentItem());
  if (!current || IsLibraryFolder(current->ItemType)) return;
  TGroupItem copy = *current;  // the tree may be rebuilt while the dialog is open
  TNewGroupForm form(this, TNewGroupFormStyle::fsEdit, ResourceModule);
  form.AfterConstruction();
  form.FromGroupItem(copy);
  if (form.ShowModal() != mrOk) return;
  form.ToGroupItem(copy);
  if (fModules && fModules->fGroupManager) fModules->fGroupManager->ModGroup(copy, ReadyCallback());
  vstTree->viewport()->update();
  RefreshFontList();
}

void TGroupsFrame::DeleteSelectedGroup() {
  const TGroupItem* current = GetCurrentGroup();
  if (!current) return;
  // A copy, because the confirmation runs an event loop in which a new list can free the item.
  const TGroupItem copy = *current;
  if (IsLibraryFolder(copy.ItemType)) {
    if (TranslatedMessageDlg(FormatName(TranslateSnippet(kConfirmDeleteFolder), copy.GroupPath),
                             TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != mrYes)
      return;
    if (fModules && fModules->fLibraryManager)
      fModules->fLibraryManager->RemoveEntry(typara::TLibraryManagerReadyCallBack(), copy.LibPathId);
  } else {
    if (TranslatedMessageDlg(FormatName(TranslateSnippet(kConfirmDeleteGroup), copy.Name), TMsgDlgType::mtConfirmation,
                             {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != mrYes)
      return;
    if (fModules && fModules->fGroupManager)
      fModules->fGroupManager->DelGroup(static_cast<int32_t>(copy.GroupID), ReadyCallback());
  }
  // The node leaves at once: the next visible sibling, else the node shown above it, is selected.
  QTreeWidgetItem* node = FindNode(copy.GroupID);
  if (!node) return;
  QTreeWidgetItem* parent = node->parent();
  const int index = parent ? parent->indexOfChild(node) : vstTree->indexOfTopLevelItem(node);
  const int count = parent ? parent->childCount() : vstTree->topLevelItemCount();
  QTreeWidgetItem* next = nullptr;
  if (index + 1 < count) next = parent ? parent->child(index + 1) : vstTree->topLevelItem(index + 1);
  else next = vstTree->itemAbove(node);
  {
    const QSignalBlocker blocker(vstTree);
    // Only the node goes; its item stays in fItems until the next list, because erasing it would
    // shift the indexes stored in the other nodes. The blocker keeps the selection of the
    // neighbour from requesting its fonts.
    delete node;
    vstTree->clearSelection();
    vstTree->setCurrentItem(next);
    if (next) next->setSelected(true);
  }
  UpdateActions();
}

// Returns -1 if nothing was started, which includes an operation that the shared module's check
// turned down, and otherwise what EndUpdate returns. The id and count are taken before that check,
// and the item is not read after it.
int32_t TGroupsFrame::PerformSelectedGroupOperation(TFontOperation aOperation) {
  const TGroupItem* item = GetCurrentGroup();
  if (!item || !fModules || !fModules->fFontOperator) return -1;
  int32_t id = 0;
  uint32_t count = 0;
  GroupOperationTarget(*item, acShowRecursive->isChecked(), id, count);
  if (fShared && !fShared->VerifyFontOperation(count, aOperation)) return -1;
  typara::TTyparaFontOperator& op = *fModules->fFontOperator;
  op.BeginUpdate(aOperation);
  try {
    // A recursive operation passes its negative id through the unsigned parameter: -12 travels as
    // 4294967284.
    op.AddGroupId(static_cast<uint32_t>(id));
  } catch (...) {
    // BeginUpdate has to be paired with EndUpdate also when adding the group throws; otherwise the
    // operator would be left in its update.
    op.EndUpdate();
    throw;
  }
  return op.EndUpdate();
}

void TGroupsFrame::ExportToFileSystem() {
  const QList<QTreeWidgetItem*> selected = vstTree->selectedItems();
  TFontOperations* operations = fFontView ? fFontView->Operations() : nullptr;
  if (selected.isEmpty() || !operations) return;
  // The group, and while the font list shows groups recursively every group below it.
  TCardinalList ids;
  const bool recursive = fFontView->GroupData().Recursive;
  std::vector<QTreeWidgetItem*> pending{selected.first()};
  while (!pending.empty()) {
    QTreeWidgetItem* node = pending.back();
    pending.pop_back();
    if (const TGroupItem* item = ItemOf(node)) ids.Add(item->GroupID);
    if (!recursive && node == selected.first()) continue;
    // Children go on the stack in reverse, so ids are added in the order the tree shows them:
    // group 4 with the children 5 and 6 gives 4, 5, 6.
    for (int i = node->childCount() - 1; i >= 0; --i) pending.push_back(node->child(i));
  }
  operations->ExportToFileSystem(&ids);
}

void TGroupsFrame::acRefreshExecute() {
  const TGroupItem* item = GetCurrentGroup();
  if (!item || !IsLibraryFolder(item->ItemType) || !fModules || !fModules->fLibraryManager) return;
  // A sub folder carries the library id of its root, so a refresh started from it goes to the
  // library it belongs to.
  fModules->fLibraryManager->Refresh(typara::TLibraryManagerReadyCallBack(), item->LibPathId);
}

void TGroupsFrame::OpenInExplorer() {
  const TGroupItem* item = GetCurrentGroup();
  if (!item || !IsLibraryFolder(item->ItemType)) return;
  std::error_code ec;
  // The overload with an error code does not throw: a path that is missing or can't be read counts
  // as not being a directory and leads to the question below.
  if (!item->GroupPath.empty() && fs::is_directory(fs::path(item->GroupPath), ec)) {
    platform::OpenWithDesktop(item->GroupPath);
    return;
  }
  // Kept before the dialog opens, since the item may be freed while it is shown.
  const uint32_t library = item->LibPathId;
  if (TranslatedMessageDlg(TranslateSnippet(kFolderMissing), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
                           0) == mrOk &&
      fModules && fModules->fLibraryManager)
    fModules->fLibraryManager->Refresh(typara::TLibraryManagerReadyCallBack(), library);
}

void TGroupsFrame::ToggleRecursive() {
  // If the tree gains the focus here, Entered runs first. While the font list shows something
  // other than a group it clears the selection, so ShowFocusedNode below finds no node and the
  // other view stays.
  vstTree->setFocus();
  if (fModules && fModules->fSettings && fModules->fSettings->SettingsLoaded())
    fModules->fSettings->Wrapper()->WriteBool(kSection, "recursive", acShowRecursive->isChecked());
  UpdateCounts();
  ShowFocusedNode();
}

// Moves the current node one place among its siblings, expressed as a move above or below the
// neighbour: from index 2, up means above the sibling at index 1. At either end nothing is sent.
// Which types may move is settled by UpdateActions, which enables the two actions.
void TGroupsFrame::MoveSelected(bool aUp) {
  QTreeWidgetItem* node = vstTree->currentItem();
  const TGroupItem* item = ItemOf(node);
  if (!item || !fModules || !fModules->fGroupManager) return;
  QTreeWidgetItem* parent = node->parent();
  const int index = parent ? parent->indexOfChild(node) : vstTree->indexOfTopLevelItem(node);
  const int count = parent ? parent->childCount() : vstTree->topLevelItemCount();
  const int other = aUp ? index - 1 : index + 1;
  if (other < 0 || other >= count) return;
  const TGroupItem* sibling = ItemOf(parent ? parent->child(other) : vstTree->topLevelItem(other));
  if (!sibling) return;
  fModules->fGroupManager->MoveGroup(static_cast<int32_t>(item->GroupID), static_cast<int32_t>(sibling->GroupID),
                                     static_cast<uint8_t>(aUp ? TGroupMoveOp::gmoAbove : TGroupMoveOp::gmoBelow),
                                     ReadyCallback());
}

// Serves the drag (aDo false, only the verdict) and the drop (aDo true, also the request), so a
// drop can't do what the drag did not offer. The walk up from the target finds out whether it lies
// below the dragged node.
bool TGroupsFrame::GroupDrop(QTreeWidgetItem* aDragged, QTreeWidgetItem* aTarget, TGroupDropPos aPos, bool aDo) {
  const TGroupItem* dragged = ItemOf(aDragged);
  const TGroupItem* target = ItemOf(aTarget);
  if (!dragged || !target || aDragged == aTarget) return false;
  bool inSubtree = false;
  for (QTreeWidgetItem* p = aTarget; p; p = p->parent())
    if (p == aDragged) inSubtree = true;
  const bool accepted = AcceptGroupMove(dragged->ItemType, target->ItemType, aTarget->parent() == nullptr, aPos,
                                        inSubtree, aDragged->parent() == aTarget);
  if (!accepted || !aDo) return accepted;
  const TGroupMoveOp op = aPos == TGroupDropPos::gdpAbove   ? TGroupMoveOp::gmoAbove
                          : aPos == TGroupDropPos::gdpOnto ? TGroupMoveOp::gmoChild
                                                           : TGroupMoveOp::gmoBelow;
  if (fModules && fModules->fGroupManager)
    fModules->fGroupManager->MoveGroup(static_cast<int32_t>(dragged->GroupID), static_cast<int32_t>(target->GroupID),
                                       static_cast<uint8_t>(op), ReadyCallback());
  return true;
}

// Tests or carries out a drop of the font list's selected fonts on a group, with aDo as in
// GroupDrop. It returns false without a valid selected font, on the group that is shown already,
// and where the kinds of source and target don't allow the operation.
bool TGroupsFrame::FontDrop(QTreeWidgetItem* aTarget, bool aMove, bool aDo) {
  const TGroupItem* target = ItemOf(aTarget);
  if (!target || !fFontView) return false;
  const typara::TGroupViewData shown = fFontView->GroupData();
  // Compared as 64-bit numbers because one id is unsigned and the other signed: a view id of -1
  // would otherwise equal the group id 4294967295.
  if (static_cast<int64_t>(target->GroupID) == shown.GroupId) return false;
  int32_t total = 0, valid = 0;
  fFontView->Controller().GetSelectedFontCount(total, valid);
  if (valid < 1) return false;
  const int32_t allowed = typara::GetAllowedDropOperations(FontDropSourceKind(shown), FontDropTargetKind(*target));
  // The allowed operations are bits, 1 for copying and 2 for moving: with a value of 1 a plain
  // drag is accepted and one with Ctrl refused.
  if (!(allowed & (aMove ? 2 : 1))) return false;
  if (!aDo) return true;
  TCardinalList ids;
  fFontView->Controller().GetSelectedFontIds(&ids, 0, true);
  if (ids.Count() == 0) return false;
  typara::TGroupViewData dest;
  dest.GroupId = static_cast<int32_t>(target->GroupID);
  dest.Recursive = shown.Recursive;
  dest.KeepInSync = IsLibraryFolder(target->ItemType) && !IsNetworkFolder(target->ItemType);
  dest.Networked = IsNetworkFolder(target->ItemType);
  if (TFontOperations* ops = fFontView->Operations())
    ops->SelectedFontsOp(aMove ? foMoveFonts : foCopyFonts, ids, shown, dest);
  return true;
}

void TGroupsFrame::PopupMenu(const QPoint& aPos) {
  if (QTreeWidgetItem* node = vstTree->itemAt(aPos)) {
    // A right click first selects the node under the pointer, so the menu acts on that one. A
    // click on the empty area keeps the selection there is.
    vstTree->setCurrentItem(node);
    node->setSelected(true);
  }
  const TGroupItem* item = GetCurrentGroup();
  const bool folder = item && IsLibraryFolder(item->ItemType);
  acRemoveFolder->setVisible(folder);
  // This action is also on the toolbar, where hiding it would make the button vanish, so it is
  // only disabled for virtual groups. The actions hidden around it are in the menu only.
  acRefresh->setVisible(true);
  acOpenInExplorer->setVisible(folder);
  acAddSubGroup->setVisible(!folder);
  acEditGroup->setVisible(!folder);
  acDeleteGroup->setVisible(!folder);
  UpdateActions();
  pmGroups->popup(vstTree->viewport()->mapToGlobal(aPos));
}

// Tells the shared module which clipboard commands apply to the selected node. Paste needs group
// fonts on the clipboard; delete is offered for virtual groups and library roots but not for sub
// folders. Without a selection the result is 0.
TCtrlActions TGroupsFrame::GetGroupActions() {
  TCtrlActions actions = 0;
  const TGroupItem* item = GetCurrentGroup();
  if (!item) return actions;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (item->GroupID != 0 && data && data->hasFormat(typara::TTY4ClipBoard::kGroupFontsFormat))
    actions |= ActionBit(TCtrlAction::caPaste);
  if (item->ItemType == TGroupItemType::itNormal || IsLibraryRoot(item->ItemType))
    actions |= ActionBit(TCtrlAction::caDelete);
  return actions;
}

// aHandled is set for paste and delete, even if there is then nothing to do, and left as it was
// for other commands.
void TGroupsFrame::DoGroupAction(TCtrlAction aAction, bool& aHandled) {
  if (aAction == TCtrlAction::caPaste) {
    aHandled = true;
    if (!fModules || !fModules->fGroupManager) return;
    // Only fonts and a source group the service knows are acted on.
    std::set<uint32_t> groups;
    // The set is captured by value, so the check of the source group doesn't depend on fItems,
    // which a new list replaces.
    for (const auto& item : fItems) groups.insert(item->GroupID);
    fModules->fGroupManager->PasteGroupFonts(
        GetCurrentGroupId(), [](uint32_t aId) { return aId > 0; },
        [groups](uint32_t aId) { return groups.count(aId) > 0; }, ReadyCallback());
    RefreshFontList();
  } else if (aAction == TCtrlAction::caDelete) {
    aHandled = true;
    DeleteSelectedGroup();
  }
}

// Reloads the shown fonts if the shown group is the source or the destination of the change. A
// source of 0xFFFFFFFF matches whichever group is shown, and a source of 0 leaves the font list
// alone. With group 7 shown, a change from 3 to 7 refreshes it and one from 3 to 5 does not. The
// group list is requested in each case, as the counts may differ.
void TGroupsFrame::GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup) {
  if (aSourceGroup != 0 && fFontView && fFontView->ViewStyle() == TCurrentViewStyle::cvsGroup) {
    const uint32_t shown = static_cast<uint32_t>(fFontView->GroupData().GroupId);
    if (aSourceGroup == shown || (aDestGroup != 0 && aDestGroup == shown) || aSourceGroup == 0xFFFFFFFFu)
      RefreshFontList();
  }
  RequestGroups();
}

}  // namespace vm::app
