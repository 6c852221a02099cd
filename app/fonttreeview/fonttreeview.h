#pragma once
// The font list: a tree view over a three-level model (optional categories, optional families,
// fonts) built from one view result, with a delegate that paints category captions with their
// expanders, previews (from a bitmap cache, drawn in the fonts themselves), state icons, type
// icons and rating stars from the image lists the host gives it.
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

#include "app/fonttreeview/theme.h"
#include "app/fonttreeview/update.h"
#include "app/fonttypes/fonttypes.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontpreviewcache.h"
#include "app/typara/nodedata.h"
#include "common/lists/cardinallist.h"

class QMimeData;

namespace vm {
class TDBResultSet;
namespace typara {
class IFontCacheAccess;
}
}  // namespace vm

namespace vm::app {

class TImageList;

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
// The type icon of a font in the font-type images: 42 Type 1, 43 TrueType, 44/45 OpenType TT and
// its variable kind, 46/47 OpenType CFF and variable, 48/49 any collection and variable; -1 for
// an unknown type.
int FontTypeImageIndex(int64_t aFontType, bool aVariable);

// The column table of the list: caption (translated when shown), width at 96 dpi, caption and
// cell alignment, visible by default.
struct TFontTreeViewColumnDef {
  const char* Caption;
  int Width;
  Qt::Alignment CaptionAlignment;
  Qt::Alignment Cells;
  bool Visible;
};
const TFontTreeViewColumnDef& FontTreeViewColumn(int32_t aColumn);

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
  // The column captions as the translation system gives them (TranslateViewColumnText).
  void TranslateColumns();
  uint8_t fCategory = 255;
  bool fFamilyGrouping = false;
  bool fFullSubCountCat = true;
  // Where the Tags column's ids become names (none: the ids as they came).
  ITagNameSource* fTagNames = nullptr;

 private:
  TFontNode fRoot;
  std::vector<QString> fCaptions;  // empty until translated: the table's captions
};

// The font list's drags: their MIME type, whose data are the dragged fonts' ids as little-endian
// 32-bit values, one after another.
inline constexpr const char* kFontListMimeType = "application/x-velmora-fontlist";
// New drag data of aIds (the caller owns it).
QMimeData* FontListMimeData(const TCardinalList& aIds);
// The first aLimit ids of font-list drag data; none when aData is not the font list's or its
// length is not a whole number of ids.
TCardinalList FontIdsFromMimeData(const QMimeData* aData, size_t aLimit);

// The list's events (one handler each; the host's closures know the list they belong to).
using TFontCountChanged = std::function<void(int32_t aNewCount)>;
using TFontStateToggle = std::function<void(int32_t aFontId, bool aToggle)>;
using TFontRateChange = std::function<void(int32_t aFontId, int32_t aRating, bool& aAbort)>;
using TSortColumnChanged = std::function<void(int32_t aSortColumn, Qt::SortOrder aSortDirection)>;
using TFileDrop = std::function<void(const std::vector<std::string>& aFiles)>;
using TSizeFactorChanged = std::function<void()>;
// After the user has sized a column (its index; -1 when the columns were re-initialised), and
// after a column was dragged to another place.
using TColumnWidthTracked = std::function<void(int32_t aColumn)>;
using THeaderDragged = std::function<void()>;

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
  // Whether the focused row is scrolled into view when the focus moves (on at creation).
  bool ScrollFocusChange() const { return fScrollFocusChange; }
  void SetScrollFocusChange(bool aValue) { fScrollFocusChange = aValue; }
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
  // The three row heights from the control's font and the preview size (times the size factor),
  // applied to every row; starts the cache timer.
  void UpdateRowHeights();
  int RowHeight(TNodeKind aKind) const;
  // The preview's size in pixels: PreviewSize points at the screen's dpi.
  int PreviewPixelSize() const;
  // Empties the preview cache, starts the cache timer and repaints.
  void InvalidateFull();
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
  // The type icon beside the type name even where the name fits (off at creation).
  bool ForceShowTypeIcon() const { return fForceShowTypeIcon; }
  void SetForceShowTypeIcon(bool aValue);
  // The tag manager that names the tag ids of the Tags column (its cells and its order).
  void SetTagNameSource(ITagNameSource* aTags) { fModel.fTagNames = aTags; }
  const TFontTreeViewTheme& Theme() const { return fTheme; }
  // The image lists the host gives (none at creation: what needs one is left out): the list's own
  // images and state images, the small state images for low rows, the rating stars (16 full, 17
  // half, 18 empty), the expanders (63 collapsed, 64 expanded) and the font-type icons.
  void SetImages(const TImageList* aImages) { fImages = aImages; }
  void SetStateImages(const TImageList* aImages) { fStateImages = aImages; }
  void SetStateImagesSmall(const TImageList* aImages) { fStateImagesSmall = aImages; }
  void SetRatingImages(const TImageList* aImages);
  void SetTreeExpanderImages(const TImageList* aImages) { fTreeExpanderImages = aImages; }
  void SetFontTypeImages(const TImageList* aImages) { fFontTypeImages = aImages; }
  const TImageList* Images() const { return fImages; }
  const TImageList* StateImages() const { return fStateImages; }
  const TImageList* StateImagesSmall() const { return fStateImagesSmall; }
  const TImageList* RatingImages() const { return fRatingImages; }
  const TImageList* TreeExpanderImages() const { return fTreeExpanderImages; }
  const TImageList* FontTypeImages() const { return fFontTypeImages; }
  // The columns' widths (scaled from 96 dpi), visibility and order as the column table gives them;
  // then OnAfterColumnWidthTracking with -1.
  void ReInitializeColumns();
  // Every column caption through the translation system.
  void TranslateColumns();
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
  // The row whose font the preview panels show: the focused row when it is selected, else the
  // first selected row, else none.
  const TFontNode* SelectionNotifyNode() const;
  // Typing finds the next font whose family and style begin with the typed text (any letter
  // case), searching collapsed groups too; a pause longer than the keyboard input interval or an
  // empty text starts a new search.
  void keyboardSearch(const QString& aSearch) override;

  // Events (one handler each).
  TFontCountChanged OnFontCountChange;
  TFontStateToggle OnFontStateToggle;
  TFontRateChange OnFontRateChange;
  TSortColumnChanged OnSortColumnChange;
  TFileDrop OnFileDrop;
  std::function<void()> OnZoomChange;
  TSizeFactorChanged OnSizeFactorChanged;
  TColumnWidthTracked OnAfterColumnWidthTracking;
  THeaderDragged OnHeaderDragged;
  // Asked for each available font near the visible rows that is not active (the cache timer):
  // load it privately so that its preview can be drawn.
  std::function<void(uint32_t aCollectionId, const std::string& aFullFontName, TFontType aType)> OnCacheFont;

  // Painting state the delegate reads.
  int32_t RatingBeingDragged(const TFontNode* aNode) const {
    return fWorkingStatus == wsRatingStarted && aNode == fWorkingNode ? fNewRating : -1;
  }
  typara::IFontCacheAccess* FontCache() const { return fFontCache; }
  typara::TFontPreviewCache& FontPreviewCache() { return fFontPreviewCache; }
  // The first visible column (the one a category row starts in).
  int FirstVisibleColumn() const;
  // Pixels at the control's dpi for an amount at 96 dpi.
  int Scaled(int aPixels) const;
  // The width of a rating star (the rating images' width, 16 without them).
  int StarWidth() const;
  static constexpr int kTextMargin = 4;
  // The expander of a family or category row takes this many pixels (at 96 dpi).
  static constexpr int kExpanderWidth = 16;
  // The node being painted (set by the delegate while it paints a cell).
  const TNodeInfo* fCurrentNodeData = nullptr;

 signals:
  // The selection or the focus changed, or a rebuild replaced the rows: the host tells the
  // selected-font handler (SelectionNotifyNode).
  void SelectionNotify();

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
  void currentChanged(const QModelIndex& aCurrent, const QModelIndex& aPrevious) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  enum TWorkingStatus { wsIdle, wsBusy, wsInstallTogglePending, wsInstallToggleStarted, wsRatingPending, wsRatingStarted };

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
  // The column and offset into its cell of a point of the viewport; a failure is raised again
  // with the point, the node and the column.
  int CellOffset(const QPoint& aPos, int& aColumn, int& aCellWidth) const;
  // A press on the expander of a family or category row: expands or collapses it.
  bool ExpanderHit(const QPoint& aPos, const TFontNode& aNode);
  void NotifySelection();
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
  bool fScrollFocusChange = true;
  bool fRestoringFocus = false;  // a rebuild sets the focus: no focus-change scrolling
  bool fHeaderDoubleClick = false;
  bool fHeaderTracking = false;  // a column is being sized with the mouse
  int fTrackedColumn = -1;
  bool fNodeStillValid = false;
  int fPreviewSize = 14;
  double fSizeFactor = 1.0;
  bool fPreviewVisible = true;
  std::string fPreviewCustomText;
  bool fMissingInRed = false;
  int fFontNodeHeight = 24, fFamilyNodeHeight = 24, fCategoryNodeHeight = 24, fDefaultRowHeight = 20;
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
  bool fForceShowTypeIcon = false;
  const TImageList* fImages = nullptr;
  const TImageList* fStateImages = nullptr;
  const TImageList* fStateImagesSmall = nullptr;
  const TImageList* fRatingImages = nullptr;
  const TImageList* fTreeExpanderImages = nullptr;
  const TImageList* fFontTypeImages = nullptr;
  typara::TFontPreviewCache fFontPreviewCache;
  TFontTreeViewTheme fTheme;
  QTimer* fCacheTimer;
  class TTreeViewHeaderPopup* fHeaderPopup;
  std::unique_ptr<class TFontCacheListener> fCacheListener;
};

}  // namespace vm::app
