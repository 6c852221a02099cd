#pragma once
// The preview grid of the font list: TBaseGridController turns a list of items into equal cells
// that fill the grid's width (cell size from a base size and two factors, scaled to the screen),
// maps cells to item indexes, keeps the focused item across layout changes and reports selection
// changes; TFontGridController is the font list on it, one preview card per font (state icon and
// full name on a caption line, the sample drawn in the font itself below), with the selection
// interface of the tree (IFontStatusController), type-ahead, the state-icon click and the font
// cache requests of the fonts near the visible rows.
//
// The controller refers to the view result's rows; the tree owns them (the panel hands both the
// same answer). Main thread only.
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fonttreeview/cellgrid.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/typara/fontpreviewcache.h"

namespace vm::app {

class TBaseGridController {
 public:
  virtual ~TBaseGridController() = default;

  // Takes the grid, empties it and binds its events.
  void SetView(TCellGrid* aView);
  TCellGrid* View() const { return fView; }
  void Invalidate();
  // Selects the first cell when it holds an item, then reports the selection change.
  void SelectFirst();

  int FontSize() const { return fFontSize; }
  void SetFontSize(int aValue);
  float CellFactorWidth() const { return fCellFactorWidth; }
  void SetCellFactorWidth(float aValue);
  float CellFactorHeight() const { return fCellFactorHeight; }
  void SetCellFactorHeight(float aValue);
  int CellSelectionCount() const { return fView ? static_cast<int>(fView->Selection().size()) : 0; }

  // The item of a cell, -1 when the cell holds none; the cell of an item.
  int ItemIndex(const TGridCell& aCell) const;
  TGridCell CellOf(int aIndex) const;
  // The focused cell when it is selected, else the last cell selected, else none.
  TGridCell CurrentCell() const;

  std::function<void()> OnSelectionChanged;

 protected:
  virtual void ResetItems() {}
  virtual void DrawCell(QPainter& aCanvas, const QRect& aRect, int aState, int aIndex) = 0;
  virtual void SaveSelection() = 0;
  virtual void RestoreSelection() = 0;
  virtual int GetItemCount() const = 0;
  virtual bool KeyPress(QKeyEvent*) { return false; }
  virtual bool Wheel(QWheelEvent*) { return false; }
  virtual void MouseDown(QMouseEvent*) {}
  virtual void MouseUp(QMouseEvent*) {}
  virtual void CellClick(const TGridCell&) {}

  void UpdateLayout();
  // UpdateLayout keeping the focused item focused and the selection, without reporting it.
  void UpdateLayoutKeepFocus();
  void ResetView();
  void ReportSelectionChanged();
  // 96 dpi pixels at the grid's dpi.
  int Scaled(int aPixels) const;

  TCellGrid* fView = nullptr;
  bool fIgnoreSelectionChanged = false;
  int fFontSize = 24;
  float fCellFactorWidth = 1.5f;
  float fCellFactorHeight = 1.7f;
  bool fShowCellHeader = true;
  int fCaptionHeight = 16;
};

// A press at aPos, relative to a cell's top-left corner, lands on the state icon: inside the
// corner of (aGap + aIconSize) x (aTop + aIconSize).
bool GridStateIconHit(const QPoint& aPos, int aIconSize, int aGap, int aTop);

class TFontGridController : public TBaseGridController, public IFontStatusController {
 public:
  explicit TFontGridController(typara::IFontCacheAccess* aFontCache = nullptr);
  ~TFontGridController() override;

  // Binds the grid's keys and mouse, and the selection report.
  void Initialize();
  // The rows of a view answer (not owned). A new view starts with nothing selected; an updated
  // one keeps its selected fonts. Both start at the top.
  void SetViewData(TDBResultSet* aFontData, TFontInfoSet* aFontInfo, bool aNew);
  void StyleChanged();

  bool MissingInRed() const { return fMissingInRed; }
  void SetMissingInRed(bool aValue);
  const std::string& PreviewCustomText() const { return fPreviewCustomText; }
  void SetPreviewCustomText(const std::string& aText);
  bool PreviewVisible() const { return fPreviewVisible; }
  void SetPreviewVisible(bool aValue);
  // Empties the rendered previews and repaints.
  void InvalidateFull();
  QTimer* CacheTimer() const { return fCacheTimer; }
  // Runs while typed text extends the type-ahead search.
  QTimer* LookupTimer() const { return fLookupTimer; }
  // The font of an item (null outside the list).
  const TNodeInfo* Item(int aIndex) const;

  // IFontStatusController.
  void SelectAll() override;
  void InvertSelection() override;
  void SelectDuplicates() override;
  std::string GetNoteStatus() override;
  void GetTagStatus(typara::TTagList& aTagList) override;
  bool SelectedRating(int32_t& aRating) override;
  int32_t SelectedCount() override { return CellSelectionCount(); }
  void GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) override;
  void GetSelectedFontIds(TCardinalList* aList, int32_t aLimit, bool aIncludeAllFontsInFamily) override;
  void GetSelectedFontList(TBasicFontList* aList) override;
  void GetSortedFontList(TBasicFontList* aList, bool aAll, bool aIncludeUnknown, bool aSort,
                         int32_t aSortColumn) override;
  int32_t GetFocusedFont() override;
  void ImportSelection(IFontStatusController& aSource) override;

  // The user clicked a font's state icon: install it when it is not loaded, else uninstall.
  std::function<void(int32_t aFontId, bool aToggle)> OnFontStateToggle;
  // Ctrl+wheel changed the size.
  std::function<void()> OnZoomChange;
  // As the tree's: load an available font that is not active privately.
  std::function<void(uint32_t aCollectionId, const std::string& aFullFontName, TFontType aType)> OnCacheFont;

 protected:
  void DrawCell(QPainter& aCanvas, const QRect& aRect, int aState, int aIndex) override;
  void SaveSelection() override;
  void RestoreSelection() override;
  int GetItemCount() const override { return static_cast<int>(fFontList.size()); }
  bool KeyPress(QKeyEvent* aEvent) override;
  bool Wheel(QWheelEvent* aEvent) override;
  void MouseDown(QMouseEvent* aEvent) override;
  void MouseUp(QMouseEvent* aEvent) override;
  void CellClick(const TGridCell& aCell) override;

 private:
  void SelectIds(const TCardinalList& aList, int32_t aFocusId);
  // The selected items in selection order.
  std::vector<const TNodeInfo*> SelectedItems() const;
  void CacheVisibleFonts();
  void FontsReady() { Invalidate(); }
  // Renders the preview of aItem into aPreview's picture; false (nothing done) while the font
  // cannot be drawn yet.
  bool RenderPreview(const TNodeInfo& aItem, const QString& aText, const QColor& aColor,
                     typara::TCachedFontPreview& aPreview);

  typara::IFontCacheAccess* fFontCache;
  std::unique_ptr<class TFontCacheListener> fCacheListener;
  TDBResultSet* fDataSet = nullptr;
  TFontInfoSet* fInfoSet = nullptr;
  std::vector<TNodeInfo> fFontList;
  TCardinalList fFontSelection;
  typara::TFontPreviewCache fFontPreviewCache;
  std::string fPreviewCustomText = "The quick brown fox";
  QTimer* fCacheTimer;
  bool fPreviewVisible = true;
  QString fLookup;
  QTimer* fLookupTimer;
  int32_t fToggleFontId = -1;
  bool fToggleLoaded = false;
  bool fMissingInRed = false;
  QObject fTimerOwner;
};

}  // namespace vm::app
