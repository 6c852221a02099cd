#pragma once
// The font list: a tree view over a three-level model (optional categories, optional families,
// fonts) built from one view result, with a delegate that paints category captions, previews,
// state icons and rating stars.
//
// The tree owns the view result (data rows) and its info rows; replaced ones go to the garbage
// collector. Nodes refer to the rows and own nothing. Fonts hidden by HideUnavailable or
// HideNotActive, and groups left without a visible font, get no node. Every rebuild of the same
// view keeps the selection, expansion, focus and scroll offset by id. Main thread only.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "app/fonttreeview/celltexts.h"
#include "app/fonttreeview/nodedata.h"
#include "app/fonttreeview/theme.h"
#include "app/fonttreeview/update.h"
#include "app/fonttypes/fonttypes.h"
#include "common/lists/cardinallist.h"

class QMimeData;

namespace vm {
class TDBResultSet;
namespace typara {
class IFontCacheAccess;
}
}  // namespace vm

namespace vm::app {

// One row of the list.
struct TNodeInfo {
  uint8_t Level = 0;
  TNodeKind Kind = TNodeKind::nkFont;
  uint32_t FamilyCount = 0;  // categories: families below
  uint32_t FontCount = 0;    // families and categories: fonts below
  const TDBRow* Data = nullptr;     // a group's: its representative's
  TFontInfoRow* Info = nullptr;
};

struct TFontNode {
  TNodeInfo Node;
  int64_t Key = 0;  // font id, family id or category key
  TFontNode* Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<TFontNode>> Children;
};

using TBasicFontList = std::vector<TBasicFontInfo>;

// The record by which the rest of the application names a font of the list.
TBasicFontInfo BasicFontInfo(const TNodeInfo& aNode);

// Order of two rows by a column, ties broken as the font list breaks them.
int CompareFontNodes(int32_t aColumn, const TNodeInfo& aNode1, const TNodeInfo& aNode2);

// Where a press in the state cell hits the icon (16 pixels wide, placed by the cell's alignment):
// from 4 pixels left of it to 20 pixels right of its left edge.
bool StateIconHit(int aOffset, int aCellWidth, Qt::Alignment aAlignment, int aTextMargin);
// The rating a press aOffset pixels into the rating cell proposes: whole stars up to the pointer,
// times 20, 0-100.
int32_t RatingAtOffset(int aOffset, int aCellWidth, Qt::Alignment aAlignment, int aStarWidth, int aTextMargin);

class TFontTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  using QAbstractItemModel::QAbstractItemModel;
  QModelIndex index(int aRow, int aColumn, const QModelIndex& aParent = {}) const override;
  QModelIndex parent(const QModelIndex& aIndex) const override;
  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

  static TFontNode* Node(const QModelIndex& aIndex) { return static_cast<TFontNode*>(aIndex.internalPointer()); }
  QModelIndex IndexOf(const TFontNode* aNode, int aColumn = 0) const;
  TFontNode& Root() { return fRoot; }
  void Reset(const std::function<void()>& aChange) {
    beginResetModel();
    aChange();
    endResetModel();
  }
  // Announces a layout change around aChange (sorting within levels).
  void Relayout(const std::function<void()>& aChange);
  void RowChanged(const TFontNode* aNode);

  // The caption of a category row: "Bold (3 families / 12 fonts)".
  QString CategoryText(const TFontNode& aNode) const;
  uint8_t fCategory = 255;
  bool fFamilyGrouping = false;
  bool fFullSubCountCat = true;

 private:
  TFontNode fRoot;
};

// The font list's drags: their MIME type, whose data are the dragged fonts' ids as little-endian
// 32-bit values, one after another.
inline constexpr const char* kFontListMimeType = "application/x-velmora-fontlist";
// New drag data of aIds (the caller owns it).
QMimeData* FontListMimeData(const TCardinalList& aIds);
// The first aLimit ids of font-list drag data; none when aData is not the font list's or its
// length is not a whole number of ids.
TCardinalList FontIdsFromMimeData(const QMimeData* aData, size_t aLimit);

class TVirtualFontTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TVirtualFontTreeView(QWidget* aParent = nullptr, typara::IFontCacheAccess* aFontCache = nullptr);
  ~TVirtualFontTreeView() override;

  // Takes both sets (either may be null) and rebuilds; a set whose column count is not the view's
  // keeps the previous list.
  void SetViewData(std::unique_ptr<TDBResultSet> aFontData, std::unique_ptr<TFontInfoSet> aFontInfo);
  // SetViewData keeping selection, expansion, focus and the scroll offset.
  void UpdateViewData(std::unique_ptr<TDBResultSet> aFontData, std::unique_ptr<TFontInfoSet> aFontInfo);
  void SetCategory(uint8_t aCategory);
  void SetFamilyGrouping(bool aValue);
  void SetCategorySortDirection(Qt::SortOrder aOrder);
  void SetFamilyGroupingDirection(Qt::SortOrder aOrder);
  void SetSortColumn(int32_t aColumn, Qt::SortOrder aOrder);
  void SortByColumn();
  void ExpandCategories() { ExpandLevel(TNodeKind::nkCategory, true); }
  void CollapseCategories() { ExpandLevel(TNodeKind::nkCategory, false); }
  void ExpandFamilies() { ExpandLevel(TNodeKind::nkFamily, true); }
  void CollapseFamilies() { ExpandLevel(TNodeKind::nkFamily, false); }
  // The info rows changed in place: rebuilds when what hides fonts changed.
  void InfoSetChanged(bool aAvailChange, bool aActiveChange);

  uint8_t Category() const { return fModel.fCategory; }
  Qt::SortOrder CategorySortDirection() const { return fCatSortDir; }
  Qt::SortOrder FamilyGroupingDirection() const { return fFamGrpSortDir; }
  bool Categorization() const { return fModel.fCategory != 255; }
  bool FamilyGrouping() const { return fModel.fFamilyGrouping; }
  uint32_t FontCount() const { return fFontCount; }
  bool HideUnavailable() const { return fHideUnavailable; }
  void SetHideUnavailable(bool aValue);
  bool HideNotActive() const { return fHideNotActive; }
  // Only repaints; the next rebuild hides the fonts that are not active.
  void SetHideNotActive(bool aValue);
  TFontInfoSet* InfoSet() const { return fInfoSet.get(); }
  TDBResultSet* DataSet() const { return fDataSet.get(); }
  TFontTreeModel& Model() { return fModel; }

  // Display.
  int PreviewSize() const { return fPreviewSize; }
  void SetPreviewSize(int aSize);
  double SizeFactor() const { return fSizeFactor; }
  void SetSizeFactor(double aFactor);
  bool PreviewVisible() const { return fPreviewVisible; }
  void SetPreviewVisible(bool aValue);
  const std::string& PreviewCustomText() const { return fPreviewCustomText; }
  void SetPreviewCustomText(const std::string& aText);
  bool MissingInRed() const { return fMissingInRed; }
  void SetMissingInRed(bool aValue);
  void ResetFontSize();
  void UpdateRowHeights();
  int RowHeight(TNodeKind aKind) const;
  // The preview's size in pixels: the point size times the size factor at the screen's dpi.
  int PreviewPixelSize() const;
  bool RowStriping() const { return fRowStriping; }
  void SetRowStriping(bool aValue);
  // Lines between rows and between columns (both on at creation).
  // The font quality the previews are drawn with (ApplyFontQuality; 0 at creation).
  int32_t PreviewQuality() const { return fPreviewQuality; }
  void SetPreviewQuality(int32_t aValue);
  bool HorzGridLines() const { return fHorzGridLines; }
  void SetHorzGridLines(bool aValue);
  bool VertGridLines() const { return fVertGridLines; }
  void SetVertGridLines(bool aValue);
  // Counts with their words ("3 fonts") on category rows (on at creation) and family rows (off).
  bool FullSubCountCat() const { return fModel.fFullSubCountCat; }
  void SetFullSubCountCat(bool aValue);
  bool FullSubCountFamily() const { return fFullSubCountFamily; }
  void SetFullSubCountFamily(bool aValue);
  const TFontTreeViewTheme& Theme() const { return fTheme; }
  // The columns' widths, visibility and order as the column table gives them.
  void ReInitializeColumns();
  // Empties nothing of the rows: asks the font cache again for the fonts near the visible rows.
  void ForceReload() { StartCacheTimer(); }
  QTimer* CacheTimer() const { return fCacheTimer; }
  class TTreeViewHeaderPopup* HeaderPopup() const { return fHeaderPopup; }

  // Selection.
  void GetSelectedFontIds(TCardinalList* aList, int32_t aLimit, bool aIncludeAllFontsInFamily) const;
  // What a drag of the selection carries: the selected fonts' ids (FontListMimeData).
  QMimeData* SelectionMimeData() const;
  void GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) const;
  // The collection ids of the selected known fonts, fonts of selected families included, in tree
  // order; at most aLimit of them (0 or less: no limit).
  void GetSelectedCollectionids(TCardinalList* aList, int32_t aLimit) const;
  // The selected fonts and those of selected families, unknown fonts included, in tree order.
  void GetSelectedFontList(TBasicFontList* aList) const;
  // All fonts or the selection as GetSelectedFontList takes it, with or without unknown fonts,
  // in tree order or ascending by aSortColumn whatever the grouping.
  void GetSortedFontList(TBasicFontList* aList, bool aAll, bool aIncludeUnknown, bool aSort,
                         int32_t aSortColumn) const;
  void SelectFontIds(const TCardinalList& aList);
  void SelectFirstFont();
  void SelectDuplicates();
  void FocusFont(int32_t aFontId);
  // The nodes of selected rows, in tree order.
  std::vector<TFontNode*> SelectedNodes() const;
  TFontNode* FocusedNode() const;
  // Typing finds the next font whose family and style begin with the typed text (any letter
  // case), searching collapsed groups too; a pause longer than the keyboard input interval or an
  // empty text starts a new search.
  void keyboardSearch(const QString& aSearch) override;

  // Events (one handler each).
  std::function<void(int32_t aNewCount)> OnFontCountChange;
  std::function<void(int32_t aFontId, bool aToggle)> OnFontStateToggle;
  std::function<void(int32_t aFontId, int32_t aRating, bool& aAbort)> OnFontRateChange;
  std::function<void(int32_t aSortColumn, Qt::SortOrder aOrder)> OnSortColumnChange;
  std::function<void(const std::vector<std::string>& aFiles)> OnFileDrop;
  std::function<void()> OnZoomChange;
  // Asked for each available font near the visible rows that is not active (the cache timer):
  // load it privately so that its preview can be drawn.
  std::function<void(uint32_t aCollectionId, const std::string& aFullFontName, TFontType aType)> OnCacheFont;

  // Painting state the delegate reads.
  int32_t RatingBeingDragged(const TFontNode* aNode) const {
    return fWorkingStatus == wsRatingStarted && aNode == fWorkingNode ? fNewRating : -1;
  }
  typara::IFontCacheAccess* FontCache() const { return fFontCache; }
  static constexpr int kTextMargin = 4;
  static constexpr int kStarWidth = 16;

 protected:
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void dragEnterEvent(QDragEnterEvent* aEvent) override;
  void dragMoveEvent(QDragMoveEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;
  // The selected fonts dragged out (onto a group): the drag carries only its kind, the target asks
  // the list for the selection.
  void startDrag(Qt::DropActions aSupportedActions) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  enum TWorkingStatus { wsIdle, wsBusy, wsInstallTogglePending, wsRatingPending, wsRatingStarted };

  void Rebuild();
  void Capture(bool aKeepOffset);
  void BuildNodes(class TSortSet& aSet);
  void SortLevels();
  void Restore();
  void ExpandLevel(TNodeKind aKind, bool aExpand);
  void HeaderClicked(int aSection);
  void ForEachNode(const std::function<void(TFontNode&)>& aVisit) const;
  // Visits the fonts a selection query takes, in tree order, until aVisit returns false: font
  // nodes that are selected (any, with aAll), known unless aIncludeUnknown, and with
  // aFamilyMembers the fonts of selected families.
  void ForEachQualifyingFont(bool aAll, bool aIncludeUnknown, bool aFamilyMembers,
                             const std::function<bool(TFontNode&)>& aVisit) const;
  // Gives every family of more than one font the rows of its most regular font.
  void ChooseFamilyRepresentatives();
  // The column and offset into its cell of a point of the viewport.
  int CellOffset(const QPoint& aPos, int& aColumn, int& aCellWidth) const;
  void StartCacheTimer() { fCacheTimer->start(); }
  // The cache timer: the fonts from the top of the visible rows down to three heights of the
  // control that are available but not active go to OnCacheFont.
  void CacheVisibleFonts();
  void FontsReady() { viewport()->update(); }

  TFontTreeModel fModel;
  std::unique_ptr<TDBResultSet> fDataSet;
  std::unique_ptr<TFontInfoSet> fInfoSet;
  std::unique_ptr<TFontTreeViewUpdate> fUpdateInfo;
  typara::IFontCacheAccess* fFontCache;
  Qt::SortOrder fCatSortDir = Qt::AscendingOrder;
  Qt::SortOrder fFamGrpSortDir = Qt::AscendingOrder;
  int32_t fSortColumn = ctPreview;
  Qt::SortOrder fSortOrder = Qt::AscendingOrder;
  uint32_t fFontCount = 0;
  bool fHideUnavailable = true;
  bool fHideNotActive = false;
  bool fNodeStillValid = false;
  int fPreviewSize = 14;
  double fSizeFactor = 1.0;
  bool fPreviewVisible = true;
  std::string fPreviewCustomText;
  bool fMissingInRed = false;
  int fFontRowHeight = 24, fCategoryRowHeight = 24, fDefaultRowHeight = 20;
  TWorkingStatus fWorkingStatus = wsIdle;
  TFontNode* fWorkingNode = nullptr;
  int32_t fNewRating = 0;
  QString fSearchText;
  QElapsedTimer fSearchTime;
  bool fRowStriping = true;
  bool fHorzGridLines = true;
  int32_t fPreviewQuality = 0;
  bool fVertGridLines = true;
  bool fFullSubCountFamily = false;
  TFontTreeViewTheme fTheme;
  QTimer* fCacheTimer;
  class TTreeViewHeaderPopup* fHeaderPopup;
  std::unique_ptr<class TFontCacheListener> fCacheListener;
};

}  // namespace vm::app
