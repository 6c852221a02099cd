/*
 * Lays a flat list of fonts out as cells of a grid, where they are drawn, selected and looked up
 * by name. The base controller hooks itself into the view's callbacks and turns cells into item
 * indexes and back; the font controller keeps the sorted list behind those indexes. Since a cell
 * stands for another font once the column count or the list changes, selections are carried across
 * such changes as font ids, by SaveSelection and RestoreSelection. Previews are painted into a
 * cache for reuse, and a timer started by SetViewData calls OnCacheFont for fonts in and just
 * below the view.
 */
#include "app/fonttreeview/gridcontroller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/Ncl/languagehandlers.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/fonttreeview/sorting.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontcacheaccess.h"
#include "app/typara/taglist.h"
#include "app/utils/previewtext.h"
#include "common/debug/logging.h"
#include "service/db.h"

namespace vm::app {

// --- TBaseGridController ---

void TBaseGridController::SetView(TCellGrid* aView) {
  fView = aView;
  fView->ClearSelection();
  fView->SetFocusedCell({});
  // The state is a bit sum: 1 when the view has the keyboard focus, 2 when the cell is selected, 4
  // when it is the focused cell, so a selected and focused cell in a focused view gets 7. Cells
  // behind the last item have no index and are left undrawn.
  fView->OnDrawCell = [this](QPainter& aPainter, const QRect& aRect, const TGridCell& aCell) {
    const int index = ItemIndex(aCell);
    if (index < 0) return;
    int state = fView->hasFocus() ? 1 : 0;
    if (fView->IsSelected(aCell)) state += 2;
    if (fView->FocusedCell() == aCell) state += 4;
    DrawCell(aPainter, aRect, state, index);
  };
  fView->OnCellUsable = [this](const TGridCell& aCell) { return ItemIndex(aCell) >= 0; };
  fView->OnResize = [this] { UpdateLayoutKeepFocus(); };
  fView->OnSelectedCell = [this] { ReportSelectionChanged(); };
  fView->OnKeyPress = [this](QKeyEvent* aEvent) { return KeyPress(aEvent); };
  fView->OnWheel = [this](QWheelEvent* aEvent) { return Wheel(aEvent); };
  fView->OnMouseDown = [this](QMouseEvent* aEvent) { MouseDown(aEvent); };
  fView->OnMouseUp = [this](QMouseEvent* aEvent) { MouseUp(aEvent); };
  fView->OnCellClick = [this](const TGridCell& aCell) { CellClick(aCell); };
  UpdateLayout();
}

void TBaseGridController::Invalidate() {
  if (fView) fView->viewport()->update();
}

void TBaseGridController::SelectFirst() {
  if (!fView) return;
  fView->BeginUpdate();
  fView->ClearSelection();
  if (GetItemCount() > 0) {
    fView->SetSelected({0, 0}, true);
    fView->SetFocusedCell({0, 0});
  }
  fView->EndUpdate();
  ReportSelectionChanged();
}

void TBaseGridController::SetFontSize(int aValue) {
  if (aValue == fFontSize) return;
  fFontSize = aValue;
  UpdateLayoutKeepFocus();
}

void TBaseGridController::SetCellFactorWidth(float aValue) {
  fCellFactorWidth = aValue;
  UpdateLayoutKeepFocus();
}

void TBaseGridController::SetCellFactorHeight(float aValue) {
  fCellFactorHeight = aValue;
  UpdateLayoutKeepFocus();
}

// Cells count row by row: column 2 of row 1 in a grid of 5 columns is 2 + 1 * 5 = 7, and CellOf
// turns 7 back into that cell. The result is -1 without a view, for an invalid cell and past the
// last item, which callers take as no item.
int TBaseGridController::ItemIndex(const TGridCell& aCell) const {
  if (!fView || !aCell.Valid()) return -1;
  const int index = aCell.Column + aCell.Row * fView->ColumnCount();
  return index < 0 || index >= GetItemCount() ? -1 : index;
}

TGridCell TBaseGridController::CellOf(int aIndex) const {
  if (!fView || aIndex < 0) return {};
  return {aIndex % fView->ColumnCount(), aIndex / fView->ColumnCount()};
}

// The focused cell counts only while it is selected; otherwise the last entry of the selection
// stands in. KeyPress starts its search from here.
TGridCell TBaseGridController::CurrentCell() const {
  if (!fView) return {};
  if (fView->FocusedCell().Valid() && fView->IsSelected(fView->FocusedCell())) return fView->FocusedCell();
  return fView->Selection().empty() ? TGridCell{} : fView->Selection().back();
}

int TBaseGridController::Scaled(int aPixels) const {
  return fView ? aPixels * fView->logicalDpiX() / 96 : aPixels;
}

void TBaseGridController::UpdateLayout() {
  if (!fView) return;
  // Halves round to the even integer, as the cell sizes always have.
  const auto product = [this](float aFactor) {
    return static_cast<int>(std::nearbyint(static_cast<double>(aFactor) * fFontSize));
  };
  const int cellWidth = std::max(1, Scaled(product(fCellFactorWidth)));
  const int cellHeight = std::max(1, Scaled(product(fCellFactorHeight))) + (fShowCellHeader ? fCaptionHeight : 0);
  // The scroll bar's width is taken off whether or not the bar shows, so its coming and going
  // leaves the column count alone.
  const int usable = fView->width() - fView->verticalScrollBar()->sizeHint().width() - 2;
  const int columns = std::max(1, usable / cellWidth);
  // The columns share out what is left over: with 1000 usable and cells of 300, 3 columns fit and
  // each becomes 333 wide.
  const int columnWidth = std::max(1, usable / columns);
  const int rows = (GetItemCount() - 1) / columns + 1;
  fView->SetLayout(columns, rows, columnWidth, cellHeight);
}

// Items move to other cells when the column count changes: item 7 sits in column 2, row 1 with 5
// columns, but in column 1, row 2 with 3. So the focus is carried over as an index, and reports
// are held back because the selected items stay the same.
void TBaseGridController::UpdateLayoutKeepFocus() {
  if (!fView) return;
  fIgnoreSelectionChanged = true;
  try {
    const int focused = ItemIndex(fView->FocusedCell());
    SaveSelection();
    UpdateLayout();
    // The focus is set before the selection because the font grid's RestoreSelection reads the
    // focused cell to learn which font to focus and scroll to.
    fView->SetFocusedCell(focused >= 0 ? CellOf(focused) : TGridCell{});
    RestoreSelection();
  } catch (...) {
    // Left set, the flag would silence every later selection report.
    fIgnoreSelectionChanged = false;
    throw;
  }
  fIgnoreSelectionChanged = false;
}

void TBaseGridController::ResetView() {
  if (!fView) return;
  fView->ClearSelection();
  fView->SetFocusedCell({});
  ResetItems();
  UpdateLayout();
  fView->ScrollToTop();
}

void TBaseGridController::ReportSelectionChanged() {
  if (!fIgnoreSelectionChanged && OnSelectionChanged) OnSelectionChanged();
}

// The hit area reaches from the cell's corner to the far edges of the icon, gaps included: with
// size 16, gap 3 and top 4 it takes x from 0 to 18 and y from 0 to 19.
bool GridStateIconHit(const QPoint& aPos, int aIconSize, int aGap, int aTop) {
  return aPos.x() >= 0 && aPos.y() >= 0 && aPos.x() < aGap + aIconSize && aPos.y() < aTop + aIconSize;
}

// --- TFontGridController ---

TFontGridController::TFontGridController(typara::IFontCacheAccess* aFontCache) : fFontCache(aFontCache) {
  fFontSize = 100;
  fCellFactorWidth = 12.0f;
  fCellFactorHeight = 3.0f;
  fCacheTimer = new QTimer(&fTimerOwner);
  fCacheTimer->setInterval(200);
  QObject::connect(fCacheTimer, &QTimer::timeout, &fTimerOwner, [this] { CacheVisibleFonts(); });
  fLookupTimer = new QTimer(&fTimerOwner);
  // Each typed key restarts this second; when it runs out, the next key begins a new search text.
  fLookupTimer->setInterval(1000);
  QObject::connect(fLookupTimer, &QTimer::timeout, &fTimerOwner, [this] {
    fLookup.clear();
    fLookupTimer->stop();
  });
  fCacheListener = std::make_unique<TFontCacheListener>(
      fFontCache, typara::TFontCacheReadyEvent::Of<&TFontGridController::FontsReady>(this));
}

TFontGridController::~TFontGridController() {
  // The listener is bound to this object, so it goes before anything else. The view's callbacks
  // hold this pointer as well and have to be emptied, or a view that lives longer would call into
  // a destroyed controller.
  fCacheListener.reset();
  if (fView) {
    fView->OnDrawCell = nullptr;
    fView->OnCellUsable = nullptr;
    fView->OnResize = nullptr;
    fView->OnSelectedCell = nullptr;
    fView->OnKeyPress = nullptr;
    fView->OnWheel = nullptr;
    fView->OnMouseDown = fView->OnMouseUp = nullptr;
    fView->OnCellClick = nullptr;
  }
}

void TFontGridController::Initialize() {
  // SetView binds the keys and the mouse; nothing else is left to bind.
}

const TNodeInfo* TFontGridController::Item(int aIndex) const {
  return aIndex >= 0 && static_cast<size_t>(aIndex) < fFontList.size() ? &fFontList[static_cast<size_t>(aIndex)]
                                                                       : nullptr;
}

void TFontGridController::SetViewData(TDBResultSet* aFontData, TFontInfoSet* aFontInfo, bool aNew) {
  // Must run before the list is replaced: it reads the ids out of the old rows, which therefore
  // have to be alive still when a refresh comes in.
  if (!aNew) SaveSelection();
  fDataSet = aFontData;
  fInfoSet = aFontInfo;
  fFontList.clear();
  if (fDataSet && fInfoSet) {
    size_t index = 0;
    // Rows and infos are paired by position, so both must come in the same order; the shorter of
    // the two ends the list. The items only point into the two sets, which must outlive them.
    for (TDBRow* row = fDataSet->FirstRow(); row && index < fInfoSet->Count(); row = row->NextRow(), ++index)
      fFontList.push_back({.Data = row, .Info = &fInfoSet->Item(index)});
    // By full font name, the letters A to Z compared without case.
    std::vector<std::pair<std::string, TNodeInfo>> keyed;
    // The key is built once per font instead of in each comparison. Only a to z are changed, so
    // "arial" and "ARIAL" get the same key, and fonts with equal keys may end up in either order.
    keyed.reserve(fFontList.size());
    for (const TNodeInfo& item : fFontList) {
      std::string key = ViewText(*item.Data, kViewFullFontName);
      for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      keyed.emplace_back(std::move(key), item);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) fFontList[i] = keyed[i].second;
  }
  // The new layout has to exist before RestoreSelection, which turns indexes into cells by the
  // column count.
  ResetView();
  if (!aNew) RestoreSelection();
  ReportSelectionChanged();
  fCacheTimer->start();
}

void TFontGridController::StyleChanged() {
  if (fView) fView->viewport()->setBackgroundRole(QPalette::Base);
  InvalidateFull();
}

void TFontGridController::SetMissingInRed(bool aValue) {
  if (aValue == fMissingInRed) return;
  fMissingInRed = aValue;
  InvalidateFull();
}

void TFontGridController::SetPreviewCustomText(const std::string& aText) {
  fPreviewCustomText = aText.find_first_not_of(" \t") == std::string::npos ? "The quick brown fox" : aText;
  Invalidate();
}

void TFontGridController::SetPreviewVisible(bool aValue) {
  fPreviewVisible = aValue;
  Invalidate();
}

// The cache is asked by font id, sample, background and size. Text colour and red marking are not
// part of that, so a change of either needs the whole cache dropped, while a new sample text needs
// only a repaint.
void TFontGridController::InvalidateFull() {
  fFontPreviewCache = typara::TFontPreviewCache();
  Invalidate();
}

bool TFontGridController::RenderPreview(const TNodeInfo& aItem, const QString& aText, const QColor& aColor,
                                        typara::TCachedFontPreview& aPreview) {
  QFont font;
  // Points become pixels: 100 points at 96 dpi are 133.3, rounded to 133.
  const int pixels = static_cast<int>(std::lround(fFontSize * fView->logicalDpiY() / 72.0));
  if (!PreviewFont(*aItem.Data, *aItem.Info, fFontCache, pixels, font)) return false;
  // A font without glyphs for most of the sample shows a text of its own script instead, unless
  // the user asked to see which fonts lack characters of the sample.
  const QString text =
      fMissingInRed ? aText : ShownPreviewText(font, aText, ToQ(ViewText(*aItem.Data, kViewSampleText)));
  aPreview.InitBitmap();
  QPainter painter(&aPreview.Bitmap());
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(fMissingInRed && HasMissingGlyphs(font, text) ? QColor(255, 0, 0) : aColor);
  // Centred when it fits; a longer sample starts at the left and is cut at the right only.
  const QRect area = aPreview.Bitmap().rect();
  const bool fits = painter.fontMetrics().horizontalAdvance(text) <= area.width();
  painter.drawText(area, (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text);
  return true;
}

void TFontGridController::DrawCell(QPainter& aCanvas, const QRect& aRect, int aState, int aIndex) {
  const TNodeInfo* item = Item(aIndex);
  if (!item) return;
  const QPalette& palette = fView->palette();
  QColor background = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
  if (aState & 2) {
    const QPalette::ColorGroup group = aState & 1 ? QPalette::Active : QPalette::Inactive;
    background = palette.color(group, QPalette::Highlight);
    text = palette.color(group, QPalette::HighlightedText);
  }
  const int m3 = Scaled(3), m4 = Scaled(4), m12 = Scaled(12);
  const QString sample = ToQ(ExpandFontPlaceholders(fPreviewCustomText, *item->Data, *item->Info));
  aCanvas.fillRect(aRect, background);
  const QRect area = aRect.adjusted(m4, m12, -m4, 0);
  if (fPreviewVisible) {
    typara::TCachedFontPreview& preview =
        fFontPreviewCache.Force(item->Info->FontId, sample, background, area.width(), area.height());
    // A cached image is drawn at once; otherwise it is rendered and drawn within the same paint.
    // When rendering finds no usable font, the cell shows just its background and caption.
    if (!preview.Draw(aCanvas, area) && RenderPreview(*item, sample, text, preview)) preview.Draw(aCanvas, area);
  } else {
    QFont font = fView->font();
    font.setPointSize(std::max(1, fFontSize));
    aCanvas.setFont(font);
    aCanvas.setPen(text);
    aCanvas.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QApplication::translate("FontGrid", "Preview Disabled"));
  }
  // The caption line: the state icon, then the full font name.
  QRect caption = aRect.adjusted(m4, m3, -m4, -m3);
  // The caption is painted after the preview because the two overlap: at 96 dpi the icon covers 3
  // to 19 from the top of the cell, while the preview area begins at 12.
  const int icon = Scaled(16);
  const int image = FontStateImage(ViewNumber(*item->Data, kViewFontId, -1) >= 0, item->Info->Installed,
                                   item->Info->Loaded);
  DrawFontStateIcon(aCanvas, QRectF(caption.left(), caption.top(), icon, icon), image);
  caption.setLeft(caption.left() + icon + m4);
  aCanvas.setFont(fView->font());
  aCanvas.setPen(text);
  const QString name = ToQ(ViewText(*item->Data, kViewFullFontName));
  aCanvas.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   aCanvas.fontMetrics().elidedText(name, Qt::ElideRight, caption.width()));
  aCanvas.setPen(QPen(QColor(128, 128, 128), 1));
  aCanvas.drawLine(aRect.left(), aRect.bottom() - 1, aRect.right() - 1, aRect.bottom() - 1);
  aCanvas.drawLine(aRect.right() - 1, aRect.bottom() - 1, aRect.right() - 1, aRect.top());
}

void TFontGridController::SaveSelection() {
  fFontSelection.Clear();
  if (!fView) return;
  for (const TGridCell& cell : fView->Selection()) {
    if (const TNodeInfo* item = Item(ItemIndex(cell)))
      fFontSelection.Add(static_cast<uint32_t>(ViewNumber(*item->Data, kViewFontId, -1)));
  }
}

void TFontGridController::RestoreSelection() {
  const TGridCell focused = fView ? fView->FocusedCell() : TGridCell{};
  const TNodeInfo* focusedItem = Item(ItemIndex(focused));
  // Here -2 stands for no focused font: rows without an id read as -1, so -2 does not match them
  // and SelectIds leaves the focus alone.
  SelectIds(fFontSelection, focusedItem ? static_cast<int32_t>(ViewNumber(*focusedItem->Data, kViewFontId, -1)) : -2);
  ReportSelectionChanged();
}

void TFontGridController::SelectIds(const TCardinalList& aList, int32_t aFocusId) {
  if (!fView) return;
  std::unordered_set<uint32_t> ids;
  for (size_t i = 0; i < aList.Count(); ++i) ids.insert(aList[i]);
  fView->BeginUpdate();
  fView->ClearSelection();
  for (int i = 0; i < GetItemCount(); ++i) {
    const int64_t id = ViewNumber(*fFontList[static_cast<size_t>(i)].Data, kViewFontId, -1);
    if (ids.count(static_cast<uint32_t>(id))) fView->SetSelected(CellOf(i), true);
    if (id == aFocusId) {
      fView->SetFocusedCell(CellOf(i));
      fView->ScrollTo(CellOf(i));
    }
  }
  fView->EndUpdate();
}

// The pointers lead into fFontList and hold only until SetViewData fills it anew. The items come
// in the order of the view's selection.
std::vector<const TNodeInfo*> TFontGridController::SelectedItems() const {
  std::vector<const TNodeInfo*> items;
  if (!fView) return items;
  for (const TGridCell& cell : fView->Selection()) {
    if (const TNodeInfo* item = Item(ItemIndex(cell))) items.push_back(item);
  }
  return items;
}

void TFontGridController::SelectAll() {
  if (!fView) return;
  fView->BeginUpdate();
  fView->ClearSelection();
  for (int i = 0; i < GetItemCount(); ++i) fView->SetSelected(CellOf(i), true);
  fView->EndUpdate();
  ReportSelectionChanged();
}

void TFontGridController::InvertSelection() {
  if (!fView) return;
  fView->BeginUpdate();
  for (int i = 0; i < GetItemCount(); ++i) fView->SetSelected(CellOf(i), !fView->IsSelected(CellOf(i)));
  fView->EndUpdate();
  ReportSelectionChanged();
}

void TFontGridController::SelectDuplicates() {
  if (!fDataSet) return;
  TSortSet set(fDataSet, fInfoSet);
  set.SortDupes();
  // fFontSelection serves as the carrier here: it is filled with the duplicates among the shown
  // fonts, then RestoreSelection selects them and reports the change. The ids saved before are
  // lost, which does no harm because SaveSelection starts from an empty list each time.
  fFontSelection.Clear();
  for (const TNodeInfo& item : fFontList) {
    if (set.IsDupe(item.Info->FontId)) fFontSelection.AddUnique(static_cast<uint32_t>(item.Info->FontId));
  }
  RestoreSelection();
}

std::string TFontGridController::GetNoteStatus() {
  for (const TNodeInfo* item : SelectedItems()) {
    if (!item->Info->Comment.empty()) return item->Info->Comment;
  }
  return {};
}

void TFontGridController::GetTagStatus(typara::TTagList& aTagList) {
  std::vector<const TFontInfoRow*> rows;
  for (const TNodeInfo* item : SelectedItems()) rows.push_back(item->Info);
  SetTagStatus(aTagList, rows);
}

bool TFontGridController::SelectedRating(int32_t& aRating) {
  // Ratings 3 and 3 give true with 3; ratings 3, 3 and 5 give true with -1; an empty selection
  // gives false with -1.
  aRating = -1;
  bool any = false;
  for (const TNodeInfo* item : SelectedItems()) {
    if (!any) {
      any = true;
      aRating = item->Info->Rating;
    } else if (item->Info->Rating != aRating) {
      aRating = -1;
      break;
    }
  }
  return any;
}

void TFontGridController::GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) {
  aSelected = aSelectedValid = 0;
  for (const TNodeInfo* item : SelectedItems()) {
    ++aSelected;
    if (item->Info->CollectionId >= 0) ++aSelectedValid;
  }
}

void TFontGridController::GetSelectedFontIds(TCardinalList* aList, int32_t aLimit, bool) {
  if (!aList) throw std::invalid_argument("TFontGridController.GetSelectedFontIds received null list");
  aList->Clear();
  for (const TNodeInfo* item : SelectedItems()) {
    // Only a limit above 0 cuts the list; 0 and -1 both mean all. The unnamed last flag has no use
    // here, as each item is a single font.
    if (aLimit > 0 && aList->Count() >= static_cast<size_t>(aLimit)) break;
    aList->Add(static_cast<uint32_t>(item->Info->FontId));
  }
}

void TFontGridController::GetSelectedFontList(TBasicFontList* aList) { GetSortedFontList(aList, false, true, false, 0); }

// With aAll the fonts come in the list's name order, otherwise in the order of the view's
// selection; the unnamed filter and sort arguments change nothing.
void TFontGridController::GetSortedFontList(TBasicFontList* aList, bool aAll, bool, bool, int32_t) {
  if (!aList) throw std::invalid_argument("TFontGridController.GetSortedFontList received null list");
  aList->clear();
  if (aAll) {
    for (const TNodeInfo& item : fFontList) aList->push_back(BasicFontInfo(item));
  } else {
    for (const TNodeInfo* item : SelectedItems()) aList->push_back(BasicFontInfo(*item));
  }
}

int32_t TFontGridController::GetFocusedFont() {
  const TNodeInfo* item = fView ? Item(ItemIndex(fView->FocusedCell())) : nullptr;
  return item ? item->Info->FontId : -1;
}

void TFontGridController::ImportSelection(IFontStatusController& aSource) {
  TCardinalList ids;
  aSource.GetSelectedFontIds(&ids, -1, true);
  SelectIds(ids, aSource.GetFocusedFont());
  ReportSelectionChanged();
}

bool TFontGridController::KeyPress(QKeyEvent* aEvent) {
  const QString typed = aEvent->text();
  if (typed.isEmpty() || typed.at(0).unicode() < 32 || (aEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  fLookupTimer->start();
  fLookup += typed;
  const int count = GetItemCount();
  const int start = ItemIndex(CurrentCell());
  const auto find = [&](const QString& aText) {
    // The search starts behind the current font and wraps: with 5 fonts and index 3 it tries 4, 0,
    // 1 and 2. Without a current font, -1 + 1 makes it start at 0.
    for (int n = 1; n <= count; ++n) {
      const int i = ((start < 0 ? -1 : start) + n) % count;
      if (i == start) continue;
      if (ToQ(ViewText(*fFontList[static_cast<size_t>(i)].Data, kViewFullFontName)).startsWith(aText, Qt::CaseInsensitive))
        return i;
    }
    return -1;
  };
  int found = count > 0 ? find(fLookup) : -1;
  // When the whole text finds nothing, the last key is tried alone. Typing "a" twice therefore
  // steps on to the next font with a, as long as no other begins with "aa".
  if (found < 0 && count > 0) found = find(typed);
  if (found < 0) {
    QApplication::beep();
    return true;
  }
  fView->BeginUpdate();
  fView->ClearSelection();
  fView->SetSelected(CellOf(found), true);
  fView->SetFocusedCell(CellOf(found));
  fView->EndUpdate();
  fView->ScrollTo(CellOf(found));
  ReportSelectionChanged();
  return true;
}

bool TFontGridController::Wheel(QWheelEvent* aEvent) {
  if (!(aEvent->modifiers() & Qt::ControlModifier) || !fPreviewVisible) return false;
  // The size moves in steps of 2 held within 5 to 256: 6 going down gives 5, 255 going up gives
  // 256.
  const int size = std::clamp(fFontSize + (aEvent->angleDelta().y() > 0 ? 2 : -2), 5, 256);
  SetFontSize(size);
  if (OnZoomChange) OnZoomChange();
  return true;
}

// A click on the state icon takes three calls: the press clears the pending toggle, the release
// over the icon records the font and its loaded state, and CellClick carries it out. This needs
// the view to report the click after the release.
void TFontGridController::MouseDown(QMouseEvent*) {
  fToggleFontId = -1;
  fToggleLoaded = false;
}

void TFontGridController::MouseUp(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return;
  const QPoint pos = aEvent->position().toPoint();
  const TGridCell cell = fView->CellAt(pos);
  const TNodeInfo* item = Item(ItemIndex(cell));
  if (!item) return;
  if (GridStateIconHit(pos - fView->CellRect(cell).topLeft(), Scaled(16), Scaled(3), Scaled(4))) {
    fToggleFontId = item->Info->FontId;
    fToggleLoaded = item->Info->Loaded;
  }
}

void TFontGridController::CellClick(const TGridCell&) {
  // Taking the id out and clearing it in one step lets each recorded toggle fire once. The handler
  // gets the state that is wanted, the opposite of the one recorded.
  const int32_t id = std::exchange(fToggleFontId, -1);
  if (id != -1 && OnFontStateToggle) OnFontStateToggle(id, !fToggleLoaded);
}

void TFontGridController::CacheVisibleFonts() {
  if (!fView || !fView->isVisible() || !fPreviewVisible || !OnCacheFont) return;
  // The look-ahead is about two view heights from the top row: with a view of 600 and rows of 300
  // the limit is 1200, and the rows at 0, 300, 600, 900 and 1200 are checked.
  const int limit = 2 * fView->height();
  int height = 0;
  for (int row = fView->TopRow(); row < fView->RowCount() && height <= limit; ++row) {
    for (int column = 0; column < fView->ColumnCount(); ++column) {
      const TNodeInfo* item = Item(ItemIndex({column, row}));
      if (item && WantsPrivateCopy(*item->Info))
        OnCacheFont(static_cast<uint32_t>(item->Info->CollectionId), ViewText(*item->Data, kViewFullFontName),
                    RowFontType(*item->Data));
    }
    height += fView->RowHeight();
  }
}

}  // namespace vm::app
