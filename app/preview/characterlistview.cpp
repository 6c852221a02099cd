/*
 * Lays out, paints and drives a scrolling grid of a font's characters, grouped by Unicode block,
 * or of its glyphs in one group. TCharacterGroupModel holds the geometry in content coordinates,
 * and the view shifts it by the scroll bar's value. A new font, mode or forced status goes through
 * RebuildList, which refills the groups, and Relayout, which recomputes tops and scroll range;
 * RestoreSelection then picks a cell. Mouse, keyboard and code point selection all end in
 * SelectCell and SelectionChanged, which scroll, repaint and call the handlers. A selection is a
 * pair of group and index and holds only until the groups are rebuilt, so the last chosen code
 * point and glyph index are remembered apart from it.
 */
#include "app/preview/characterlistview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/dialogs/sizedialog.h"
#include "app/preview/celldrawing.h"
#include "common/debug/logging.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/unicode/names.h"

namespace vm::app {

namespace {

using typara::TFontUsageStatus;

// Only measured, for the height of the group headers in UpdateGroupMargin; it is not drawn.
constexpr const char* kGroupHeightText = "VFIOGORTJ$tgkfdvs4~##)MF_=";
constexpr int32_t kMinGlyphSize = 6, kMaxGlyphSize = 128;
// SetSizeFactor stores what it is given, so InitCellSize and wheelEvent apply these limits before
// they call it.
constexpr double kMinFactor = 0.2, kMaxFactor = 5;
// The fallback face of a font that is not available: fontconfig's sans-serif family.
constexpr const char* kFallbackFace = "sans-serif";

QString Q(const std::string& aText) { return QString::fromStdString(aText); }

// Halves to even, as every rounding of this control.
int32_t RoundEven(double aValue) { return static_cast<int32_t>(std::nearbyint(aValue)); }

}  // namespace

// Stacks the groups from top to bottom and records where each header starts. Columns and cell
// sides are kept at 1 or more because CellRect and CellAt divide by them.
void TCharacterGroupModel::Layout(int32_t aColumns, QSize aCell, int32_t aHeader) {
  fColumns = std::max(1, aColumns);
  fCell = QSize(std::max(1, aCell.width()), std::max(1, aCell.height()));
  fHeader = aHeader;
  fTops.clear();
  int32_t top = 0;
  for (const TCharacterGroup& group : fGroups) {
    fTops.push_back(top);
    // Rounds up to whole rows: 10 cells in 4 columns give (10 - 1) / 4 + 1 = 3. An empty group is
    // only its header.
    const int32_t rows = group.Count > 0 ? (group.Count - 1) / fColumns + 1 : 0;
    top += fHeader + rows * fCell.height();
  }
  fTotal = top;
}

// The result is in content coordinates, so callers subtract the scroll value before drawing. With
// 4 columns, index 9 is row 2, column 1.
QRect TCharacterGroupModel::CellRect(int32_t aGroup, int32_t aIndex) const {
  const int32_t row = aIndex / fColumns, column = aIndex % fColumns;
  return QRect(column * fCell.width(), GroupTop(aGroup) + fHeader + row * fCell.height(), fCell.width(), fCell.height());
}

// Takes a point in content coordinates. The output arguments are written only when a cell is hit;
// Relayout relies on its -1 values surviving a miss.
bool TCharacterGroupModel::CellAt(QPoint aPoint, int32_t& aGroup, int32_t& aIndex) const {
  if (aPoint.x() < 0 || aPoint.x() >= fColumns * fCell.width()) return false;
  // The last group whose header starts at or above the point.
  const auto it = std::upper_bound(fTops.begin(), fTops.end(), aPoint.y());
  // The point lies above the first group, or there are no groups.
  if (it == fTops.begin()) return false;
  const int32_t group = static_cast<int32_t>(it - fTops.begin()) - 1;
  const int32_t y = aPoint.y() - fTops[static_cast<size_t>(group)] - fHeader;
  // On the group's header.
  if (y < 0) return false;
  const int32_t index = (y / fCell.height()) * fColumns + aPoint.x() / fCell.width();
  // In the blank rest of a group's last row, or below the last group.
  if (index >= fGroups[static_cast<size_t>(group)].Count) return false;
  aGroup = group;
  aIndex = index;
  return true;
}

TCharacterListView::TCharacterListView(QWidget* aParent) : QAbstractScrollArea(aParent) {
  setObjectName("CharacterListView");
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setAcceptDrops(false);
  // The header height must be known before SetSummary fills the list and lays it out for the first
  // time.
  UpdateGroupMargin();
  SetSummary(nullptr, TFontUsageStatus::fsNoFontSelected, "");
}

TCharacterListView::~TCharacterListView() = default;

// Turns pixels designed for 96 dpi into device pixels. At 144 dpi, 6 becomes 9 and 39 becomes 58,
// since 58.5 goes to the even neighbour.
int32_t TCharacterListView::Scaled(int32_t aValue) const { return RoundEven(aValue * logicalDpiX() / 96.0); }

void TCharacterListView::SetSummary(const TFontSummary* aSummary, TFontUsageStatus aFontStatus,
                                    const std::string& aFullNameLoad) {
  fFullNameLoad = aFullNameLoad;
  const TFontInformation* info = aSummary ? aSummary->FontInfo() : nullptr;
  if (info) {
    fCurrentFontFullFontName = info->fFullFontName;
    fCurrentFontWeight = info->fWeight;
    fCurrentFontItalic = info->fItalic == u'Y';
  }
  fFontStatus = aFontStatus;
  // While this is set, SelectionChanged does not record the selected cell as the user's choice.
  // Otherwise a font that lacks the chosen character would replace it with whatever neighbour was
  // selected instead.
  fUpdateMode = TUpdateMode::upUpdating;
  // A too complex font gets its mappings as well, though the list shows only a message for it, so
  // that ForceShowFont can fill the grid without being given the summary again.
  if (info && (aFontStatus == TFontUsageStatus::fsAvailable || aFontStatus == TFontUsageStatus::fsTooComplex)) {
    fIsSymbol = info->fSymbol == u'Y';
    fFontStyle = static_cast<TRtfFontStyles>((info->fWeight > 500 ? rfsBold : 0) | (fCurrentFontItalic ? rfsItalic : 0));
    fMappings.Rebuild(aSummary->FontId(), info->fFullFontName, static_cast<uint32_t>(info->fPlatformId),
                      info->fEncodingId, info->fCMAPData, info->fGlyphCount, static_cast<TFontType>(info->fFontType));
  } else {
    fMappings.Clear();
  }
  fValidGlobalHeight = false;
  // Makes the first selection in the new font report a group change even if its group has the same
  // number as the old one.
  fLastActiveGroupIndex = -1;
  RebuildList();
  if (OnMappingsChanged) OnMappingsChanged();
  UpdateGlyphFont();
  if (aSummary) {
    // From the very bottom, MakeVisible has to scroll up to reach the restored cell, which puts
    // its row at the top of the view unless it is already within the last page.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    RestoreSelection();
  }
  fUpdateMode = TUpdateMode::upIdle;
}

// Each mode has its own remembered selection: the code point in fSelectedByUser and the glyph in
// fSelectedGlyphIndex. The updating mode keeps the switch from changing either.
void TCharacterListView::SetViewMode(TCharacterViewMode aMode) {
  if (aMode == fViewMode) return;
  fUpdateMode = TUpdateMode::upUpdating;
  fViewMode = aMode;
  RebuildList();
  RestoreSelection();
  fUpdateMode = TUpdateMode::upIdle;
}

// Shows the font in spite of its status, using the mappings the last SetSummary left. If that call
// cleared them, character mode shows the "No characters defined." line.
void TCharacterListView::ForceShowFont() {
  fFontStatus = TFontUsageStatus::fsAvailable;
  fUpdateMode = TUpdateMode::upUpdating;
  UpdateGlyphFont();
  RebuildList();
  if (OnMappingsChanged) OnMappingsChanged();
  RestoreSelection();
  fUpdateMode = TUpdateMode::upIdle;
}

// Fills the model for the current status and mode. A group with Block -1 belongs to no Unicode
// block: it is either the single glyph group or a message, which is a header with a count of 0 and
// so has nothing to select. The old selection goes first because its indexes refer to the old
// groups.
void TCharacterListView::RebuildList() {
  ClearSelection();
  verticalScrollBar()->setValue(0);  // nothing of the old groups to keep in view
  fModel.Clear();
  if (fFontStatus == TFontUsageStatus::fsAvailable && fViewMode == TCharacterViewMode::vmCharacters) {
    for (int32_t i = 0; i < fMappings.UnicodeBlockCount(); ++i) {
      const fe::TAvailableUnicodeBlock& block = fMappings.UnicodeBlock(i);
      const std::string name = block.Block() ? Utf16ToUtf8(block.Block()->BlockName) : std::string();
      fModel.Add({SafeFormat("%s (%d of %d)", {name, block.DisplayCount(), block.MaxSizeAndCharacterDisplayCount()}),
                  block.DisplayCount(), i});
    }
    if (fModel.Count() == 0) fModel.Add({"No characters defined.", 0, -1});
  } else if (fFontStatus == TFontUsageStatus::fsAvailable) {
    // Glyph indexes in TrueType and OpenType fonts have 16 bits, so there are at most 65536 cells.
    const int32_t glyphs = static_cast<int32_t>(std::min<uint32_t>(fMappings.NumberOfGlyphs(), 0x10000));
    fModel.Add({SafeFormat("%d glyphs", {glyphs}), glyphs, -1});
  } else {
    fModel.Add({std::string(typara::FontUsageStatusText(fFontStatus)), 0, -1});
  }
  Relayout();
}

// Tries the user's last character (or its nearest neighbour), then 'A', then the first cell of the
// first group. A failed attempt leaves the selection empty, which is what the next test looks for.
// In glyph mode nothing is selected if the remembered index is beyond this font's glyphs.
void TCharacterListView::RestoreSelection() {
  if (fViewMode == TCharacterViewMode::vmCharacters) {
    if (fSelectedByUser > 0) SetSelectedCharacterCodePoint(fSelectedByUser);
    if (SelectedCharacterCodePoint() < 0) SetSelectedCharacterCodePoint('A');
    if (SelectedCharacterCodePoint() < 0 && fModel.Count() > 0) SetActiveGroupIndex(0);
  } else if (fModel.Count() > 0 && fSelectedGlyphIndex >= 0 && fSelectedGlyphIndex < fModel[0].Count) {
    SelectCell(0, fSelectedGlyphIndex);
  }
}

void TCharacterListView::InitCellSize(int32_t aSize, double aFactor) {
  // std::clamp would let a NaN through, because every comparison with it is false; NaN and
  // infinity become 1.0 here.
  SetSizeFactor(std::clamp(std::isfinite(aFactor) ? aFactor : 1.0, kMinFactor, kMaxFactor));
  SetGlyphCharacterSize(aSize);
  UpdateCellSize();  // a new factor with the same size changes the cells too
}

void TCharacterListView::SetGlyphCharacterSize(int32_t aSize) {
  if (aSize == fGlyphCharacterSize) return;
  fGlyphCharacterSize = std::clamp(aSize, kMinGlyphSize, kMaxGlyphSize);
  // The handler already sees the new size, but still the old font and cell size, which follow in
  // UpdateGlyphFont.
  if (OnCharacterSizeChanged) OnCharacterSizeChanged();
  UpdateGlyphFont();
}

// Only stores and reports the factor; the cells take it up at the next UpdateCellSize.
void TCharacterListView::SetSizeFactor(double aFactor) {
  if (aFactor == fSizeFactor) return;
  fSizeFactor = aFactor;
  if (OnSizeFactorChanged) OnSizeFactorChanged();
}

// Sets the character that RestoreSelection returns to after a change of font or mode. For symbol
// fonts SelectionChanged passes it without the 0xF000 offset, so the choice carries over to
// ordinary fonts.
void TCharacterListView::SetFallbackCharacterCodePoint(int32_t aCodePoint) {
  if (aCodePoint == fSelectedByUser) return;
  fSelectedByUser = aCodePoint;
  if (OnFallbackCharacterCodePointChanged) OnFallbackCharacterCodePointChanged();
}

void TCharacterListView::SetPreviewQuality(int32_t aQuality) {
  if (aQuality == fPreviewQuality) return;
  fPreviewQuality = aQuality;
  UpdateGlyphFont();
}

void TCharacterListView::ResetFontSize() {
  SetSizeFactor(1.0);
  SetGlyphCharacterSize(20);
}

void TCharacterListView::StyleChanged() { viewport()->update(); }

// The cell size and the cached text height both depend on the font, so each change of size,
// quality or status comes through here.
void TCharacterListView::UpdateGlyphFont() {
  if (fFontStatus == TFontUsageStatus::fsAvailable) {
    fGlyphFont = CreateFontByPoints(fFullNameLoad, fGlyphCharacterSize, fCurrentFontWeight, fCurrentFontItalic, fPreviewQuality);
  } else {
    fGlyphFont = CreateFontByPoints(kFallbackFace, fGlyphCharacterSize, 0, false, fPreviewQuality);
  }
  fValidGlobalHeight = false;
  UpdateCellSize();
  viewport()->update();
}

// At size 20, factor 1 and 96 dpi the width is 47.5, rounded to 48, and the height 52.5, rounded
// to 52; with the caption's 6 more pixels the cell is 48 by 58.
void TCharacterListView::UpdateCellSize() {
  const double dpi = logicalDpiX() / 96.0;
  const double s = fGlyphCharacterSize * fSizeFactor;
  const int32_t width = RoundEven((s * 1.875 + 10) * dpi);
  int32_t height = RoundEven((s * 2.125 + 10) * dpi);
  // Narrow cells have no room for the number and character line. At 96 dpi and factor 1, size 15
  // gives a width of 38 and no caption, size 16 gives 40 and shows it.
  fShowCaption = width >= Scaled(39);
  if (fShowCaption) height += Scaled(6);
  const QSize size(width, height);
  if (size == fCellSize) return;
  fCellSize = size;
  Relayout();
  // Every cell has moved, so the selected row is brought to the top; this overrides the position
  // Relayout has just kept.
  if (HasSelection()) verticalScrollBar()->setValue(fModel.CellRect(fSelectedGroup, fSelectedIndex).top());
}

void TCharacterListView::UpdateGroupMargin() {
  const int32_t height = fontMetrics().boundingRect(kGroupHeightText).height() + 2;
  // The header is at least 21 pixels high, however small the font.
  fGroupTopMargin = height > 20 ? height : 21;
  fDPIValue1 = Scaled(1);
  fDPIValue2 = Scaled(2);
  Relayout();
}

// Must run after any change to the groups, the cell size, the header height or the viewport, since
// painting and hit tests use the positions computed here.
void TCharacterListView::Relayout() {
  // What is at the top of the view stays there: a group's header, or the row of a cell.
  QScrollBar* bar = verticalScrollBar();
  int32_t group = -1, index = -1;
  const bool anchored = bar->value() > 0 && fModel.Count() > 0;
  // The anchor is looked up in the old layout, so this has to come before Layout overwrites it. A
  // miss in column 0 means a header is at the top, and the last group starting at or above that
  // point is taken.
  if (anchored && !fModel.CellAt(QPoint(0, bar->value()), group, index)) {
    for (int32_t g = 0; g < fModel.Count() && fModel.GroupTop(g) <= bar->value(); ++g) group = g;
    index = -1;
  }
  fModel.Layout(viewport()->width() / std::max(1, fCellSize.width()), fCellSize, fGroupTopMargin);
  // The range is set before the value because a scroll bar clamps its value to the range it has at
  // that moment.
  bar->setRange(0, std::max(0, fModel.TotalHeight() - viewport()->height()));
  if (anchored && group >= 0 && group < fModel.Count()) {
    // The cell is kept, not the row number: index 18 at the top is row 2 with 9 columns, and after
    // narrowing to 6 columns the view starts at row 3.
    bar->setValue(index >= 0 ? fModel.CellRect(group, index).top() : fModel.GroupTop(group));
  }
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setSingleStep(std::max(1, fCellSize.height()));
  viewport()->update();
}

// Measured once per font and then reused for every cell; UpdateGlyphFont and SetSummary invalidate
// it.
double TCharacterListView::TextHeight() const {
  if (!fValidGlobalHeight) {
    fGlobalHeight = CellTextHeight(fGlyphFont, viewport(), fGlyphCharacterSize, logicalDpiY());
    fValidGlobalHeight = true;
  }
  return fGlobalHeight;
}

void TCharacterListView::SetActiveGroupIndex(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= fModel.Count()) return;
  // A message line or an empty block has no cell to select, so the view and the selection stay as
  // they are.
  if (fModel[aIndex].Count == 0) {
    fLastActiveGroupIndex = 0;
    return;
  }
  // Scrolling to the header first leaves it in view; SelectCell alone would scroll up only as far
  // as the first cell.
  verticalScrollBar()->setValue(fModel.GroupTop(aIndex));
  SelectCell(aIndex, 0);
}

// In glyph mode the cell's index is the glyph index and there is no character, hence -1. In
// character mode the index counts within the group's block, which is looked up by its start code.
// Both values are -1 for a group without a block.
TGlyphIndexAndCharMapping TCharacterListView::CellMapping(int32_t aGroup, int32_t aIndex) const {
  if (fViewMode == TCharacterViewMode::vmGlyphs) return {aIndex, -1};
  const int32_t block = fModel[aGroup].Block;
  if (block < 0 || block >= fMappings.UnicodeBlockCount() || !fMappings.UnicodeBlock(block).Block()) return {-1, -1};
  return fMappings.GetGlyphIndexFromGridUnicodeBlock(fMappings.UnicodeBlock(block).Block()->StartCode, aIndex);
}

TGlyphIndexAndCharMapping TCharacterListView::GetGlyphIndexAndCharMapping() const {
  if (!HasSelection()) return {-1, -1};
  return CellMapping(fSelectedGroup, fSelectedIndex);
}

// Gives -1 in glyph mode or without a selection. For symbol fonts the value is the one in the
// font's mapping, with the 0xF000 offset still in it.
int64_t TCharacterListView::SelectedCharacterCodePoint() const {
  if (fViewMode == TCharacterViewMode::vmGlyphs || !HasSelection()) return -1;
  return CellMapping(fSelectedGroup, fSelectedIndex).CharMapping;
}

std::string TCharacterListView::SelectedCharacter() const {
  const int64_t cp = SelectedCharacterCodePoint();
  // Code point 0 counts as no text, like a missing selection.
  return cp <= 0 ? std::string() : CodePointToText(cp, false);
}

bool TCharacterListView::ContainsCodepoint(int64_t aCodePoint) const {
  // Symbol fonts map their characters in the private use area from 0xF000, so 'A' (0x41) is looked
  // up as 0xF041. A value already in that area, such as 0xF041, stays as it is.
  if (fIsSymbol && aCodePoint >= 0 && aCodePoint <= 0xF000) aCodePoint += 0xF000;
  return fMappings.GetGlyphIndexFromStream(aCodePoint).UnicodeMappingIndex >= 0;
}

void TCharacterListView::SetSelectedCharacterCodePoint(int64_t aCodePoint) {
  if (aCodePoint < 0 || fViewMode != TCharacterViewMode::vmCharacters) return;
  if (fIsSymbol && aCodePoint <= 0xF000) aCodePoint += 0xF000;
  TCharacterMappingInfo info = fMappings.GetGlyphIndexFromStream(aCodePoint);
  if (info.UnicodeMappingIndex < 0) {
    // If the font lacks the character, the next higher one it has is taken, and the next lower one
    // only when there is none above.
    const int64_t nearest = info.NextCharacterValue >= 0 ? info.NextCharacterValue : info.PreviousCharacterValue;
    if (nearest < 0) return;
    info = fMappings.GetGlyphIndexFromStream(nearest);
    if (info.UnicodeMappingIndex < 0) return;
  }
  // The mapping index counts through all blocks in order, so the loop takes off each group's count
  // until the rest falls inside one. With blocks of 95 and 96 cells, index 100 is cell 5 of the
  // second group.
  int32_t ordinal = info.UnicodeMappingIndex;
  for (int32_t g = 0; g < fModel.Count(); ++g) {
    if (fModel[g].Block < 0) continue;
    if (ordinal < fModel[g].Count) {
      // A cell in the first row brings its header into view too. The minimum only ever scrolls up;
      // scrolling down is left to MakeVisible.
      if (ordinal < fModel.Columns()) verticalScrollBar()->setValue(std::min(verticalScrollBar()->value(), fModel.GroupTop(g)));
      SelectCell(g, ordinal);
      return;
    }
    ordinal -= fModel[g].Count;
  }
}

// Returns the next code point that has the text in its name and is also in the font, or -1; it
// does not select it. The start itself is not searched, which is why a fresh search begins just
// outside the code point range, at -1 or 0x110000.
int64_t TCharacterListView::FindByName(std::u16string_view aText, bool aSearchBackward, bool aFromCurrent) const {
  int64_t start = aFromCurrent ? SelectedCharacterCodePoint() : (aSearchBackward ? 0x110000 : -1);
  const fe::TUnicodeNames& names = fe::UnicodeNames();
  for (;;) {
    const int32_t cp = names.SearchPartOfName(aText, static_cast<int32_t>(start), false, false, aSearchBackward);
    if (cp < 0) return -1;
    const TCharacterMappingInfo info = fMappings.GetGlyphIndexFromStream(cp);
    if (info.UnicodeMappingIndex >= 0) return cp;
    // Not in the font: go on from the font's neighbour in the search's direction.
    const int64_t next = aSearchBackward ? info.PreviousCharacterValue : info.NextCharacterValue;
    if (next < 0) return -1;
    // One step short of the neighbour, so that the neighbour itself is tested. If the font's next
    // character is 0x600, the forward search resumes from 0x5FF.
    start = aSearchBackward ? next + 1 : next - 1;
  }
}

// Tells no handler and does not repaint; RebuildList repaints through Relayout afterwards.
void TCharacterListView::ClearSelection() {
  fSelectedGroup = fSelectedIndex = -1;
}

// Ignores cells that do not exist. Selecting the current cell again still runs SelectionChanged
// and its handlers.
void TCharacterListView::SelectCell(int32_t aGroup, int32_t aIndex) {
  if (aGroup < 0 || aGroup >= fModel.Count() || aIndex < 0 || aIndex >= fModel[aGroup].Count) return;
  fSelectedGroup = aGroup;
  fSelectedIndex = aIndex;
  SelectionChanged();
}

void TCharacterListView::SelectionChanged() {
  if (fUpdateMode != TUpdateMode::upUpdating && HasSelection()) {
    if (fViewMode == TCharacterViewMode::vmCharacters) {
      int64_t cp = SelectedCharacterCodePoint();
      // Undoes the offset added on lookup: 0xF041 is remembered as 0x41.
      if (fIsSymbol && cp > 0xEFFF) cp -= 0xF000;
      if (cp >= 0) SetFallbackCharacterCodePoint(static_cast<int32_t>(cp));
    } else {
      fSelectedGlyphIndex = fSelectedIndex;
    }
  }
  if (HasSelection()) {
    MakeVisible(fSelectedGroup, fSelectedIndex);
    // OnGroupChanged is called only when the selection enters another group, while
    // OnItemSelectionsChanged below is called every time.
    if (fSelectedGroup != fLastActiveGroupIndex) {
      fLastActiveGroupIndex = fSelectedGroup;
      if (OnGroupChanged) OnGroupChanged();
    }
  }
  viewport()->update();
  if (OnItemSelectionsChanged) OnItemSelectionsChanged();
}

// Scrolls no further than needed. In a view 300 high at position 0, a cell from 290 to 347 moves
// the position to 347 + 1 - 300 = 48.
void TCharacterListView::MakeVisible(int32_t aGroup, int32_t aIndex) {
  const QRect cell = fModel.CellRect(aGroup, aIndex);
  QScrollBar* bar = verticalScrollBar();
  if (cell.top() < bar->value()) bar->setValue(cell.top());
  else if (cell.bottom() >= bar->value() + viewport()->height()) bar->setValue(cell.bottom() + 1 - viewport()->height());
}

// In viewport coordinates, so the rectangle can lie outside the visible area once the user has
// scrolled away. It is null without a selection.
QRect TCharacterListView::SelectedCellRect() const {
  if (!HasSelection()) return {};
  return fModel.CellRect(fSelectedGroup, fSelectedIndex).translated(0, -verticalScrollBar()->value());
}

bool TCharacterListView::CellAtViewport(QPoint aPoint, int32_t& aGroup, int32_t& aIndex) const {
  return fModel.CellAt(aPoint + QPoint(0, verticalScrollBar()->value()), aGroup, aIndex);
}

void TCharacterListView::DrawGroupHeader(QPainter& aCanvas, const QRect& aRect, const TCharacterGroup& aGroup) {
  const QPalette& p = palette();
  aCanvas.fillRect(aRect, p.color(QPalette::Button));
  // A raised edge on the left, top and bottom.
  aCanvas.setPen(p.color(QPalette::Light));
  aCanvas.drawLine(aRect.topLeft(), aRect.topRight());
  aCanvas.drawLine(aRect.topLeft(), aRect.bottomLeft());
  aCanvas.setPen(p.color(QPalette::Mid));
  aCanvas.drawLine(aRect.bottomLeft(), aRect.bottomRight());
  aCanvas.setFont(font());
  aCanvas.setPen(p.color(QPalette::ButtonText));
  aCanvas.drawText(aRect.adjusted(Scaled(4), 0, -Scaled(4), 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   Q(aGroup.Caption));
}

void TCharacterListView::DrawCell(QPainter& aCanvas, const QRect& aRect, int32_t aGroup, int32_t aIndex, bool aSelected) {
  const QPalette& p = palette();
  const bool focused = hasFocus();
  QColor glyphColour = p.color(QPalette::Text);
  if (aSelected) {
    aCanvas.fillRect(aRect, focused ? p.color(QPalette::Active, QPalette::Highlight)
                                    : p.color(QPalette::Inactive, QPalette::Highlight));
    glyphColour = focused ? p.color(QPalette::Active, QPalette::HighlightedText)
                          : p.color(QPalette::Inactive, QPalette::HighlightedText);
  }
  // Message groups have no cells, so paintEvent gets here only if the groups and the view mode do
  // not match.
  if (fViewMode == TCharacterViewMode::vmCharacters && fModel[aGroup].Block < 0) {
    TLogCollector::LogFatal("TCharacterListView.DoItemImageDraw is called, but invalid item for this font! (%s - %d)",
                            {fCurrentFontFullFontName, static_cast<int32_t>(fFontStatus)});
    return;
  }
  const TGlyphIndexAndCharMapping mapping = CellMapping(aGroup, aIndex);
  aCanvas.setPen(glyphColour);
  DrawCellText(aCanvas, fGlyphFont, mapping, aRect, TextHeight(), fViewMode == TCharacterViewMode::vmGlyphs);
  if (fShowCaption) {
    QFont captionFont = font();
    // A QFont sized in pixels reports a point size of -1, so the caption is made one unit smaller
    // in whichever unit the font uses.
    if (captionFont.pointSizeF() > 1) captionFont.setPointSizeF(captionFont.pointSizeF() - 1);
    else if (captionFont.pixelSize() > 1) captionFont.setPixelSize(captionFont.pixelSize() - 1);
    aCanvas.setFont(captionFont);
    aCanvas.setPen(glyphColour);
    const QRect inner = aRect.adjusted(fDPIValue2, fDPIValue1, -fDPIValue2, -fDPIValue1);
    const int flags = Qt::TextSingleLine | Qt::AlignTop;
    if (ShowCharacterCodePoint) {
      const std::string number = fViewMode == TCharacterViewMode::vmGlyphs
                                     ? CharCodeText(aIndex, false, OptionsShowValuesInHexNot)
                                     : CharCodeText(mapping.CharMapping, fIsSymbol, OptionsShowValuesInHexNot);
      aCanvas.drawText(inner, flags | Qt::AlignLeft, Q(number));
    }
    if (fViewMode == TCharacterViewMode::vmCharacters && ShowASCIICharacter) {
      aCanvas.drawText(inner, flags | Qt::AlignRight, Q(Latin1CharText(mapping.CharMapping, fIsSymbol)));
    }
  }
  // The grid: a cell at the left edge gets a closed frame, the others share their left line.
  // Light grey lines; on a dark background a dark grey of the same contrast.
  aCanvas.setPen(p.color(QPalette::Base).lightness() >= 128 ? QColor(0xCC, 0xCC, 0xCC) : QColor(0x55, 0x55, 0x55));
  if (aRect.left() == 0) aCanvas.drawLine(aRect.topLeft(), aRect.bottomLeft());
  aCanvas.drawLine(aRect.bottomLeft(), aRect.bottomRight());
  aCanvas.drawLine(aRect.topRight(), aRect.bottomRight());
  aCanvas.drawLine(aRect.topLeft(), aRect.topRight());
}

// Draws only the groups and rows that meet the area to repaint, which matters with up to 65536
// cells.
void TCharacterListView::paintEvent(QPaintEvent* aEvent) {
  QPainter canvas(viewport());
  const QRect area = aEvent->rect();
  canvas.fillRect(area, palette().color(QPalette::Base));
  const int32_t offset = verticalScrollBar()->value();
  const int32_t top = area.top() + offset, bottom = area.bottom() + offset;
  const int32_t columns = fModel.Columns();
  const QSize cell = fCellSize;
  for (int32_t g = 0; g < fModel.Count(); ++g) {
    const TCharacterGroup& group = fModel[g];
    const int32_t groupTop = fModel.GroupTop(g);
    // The same row count and height as in TCharacterGroupModel::Layout; the two must agree or
    // groups would be skipped while still in view.
    const int32_t rows = group.Count > 0 ? (group.Count - 1) / columns + 1 : 0;
    const int32_t groupBottom = groupTop + fGroupTopMargin + rows * cell.height();
    if (groupBottom <= top) continue;
    // Groups are in order from top to bottom, so nothing after this one can be visible.
    if (groupTop > bottom) break;
    DrawGroupHeader(canvas, QRect(0, groupTop - offset, viewport()->width() + 1, fGroupTopMargin), group);
    const int32_t cellsTop = groupTop + fGroupTopMargin;
    // With the area starting at 300, cells starting at 21 and 58 high, (300 - 21) / 58 = 4 skips
    // rows 0 to 3. The result is negative when the area starts well above the cells, hence the
    // limit.
    const int32_t firstRow = std::max(0, (top - cellsTop) / cell.height());
    const int32_t lastRow = std::min(rows - 1, (bottom - cellsTop) / cell.height());
    for (int32_t row = firstRow; row <= lastRow; ++row) {
      for (int32_t column = 0; column < columns; ++column) {
        const int32_t index = row * columns + column;
        if (index >= group.Count) break;
        const QRect rect = fModel.CellRect(g, index).translated(0, -offset);
        try {
          DrawCell(canvas, rect, g, index, g == fSelectedGroup && index == fSelectedIndex);
        } catch (const std::exception&) {
          // A cell that cannot be drawn stays empty; the others still are.
        }
      }
    }
  }
}

// Another width can change the number of columns, and with it the rows and tops of all groups.
void TCharacterListView::resizeEvent(QResizeEvent* aEvent) {
  QAbstractScrollArea::resizeEvent(aEvent);
  Relayout();
}

// Repaints everything instead of moving pixels, since paintEvent takes its offset from the scroll
// bar.
void TCharacterListView::scrollContentsBy(int, int) { viewport()->update(); }

void TCharacterListView::mousePressEvent(QMouseEvent* aEvent) {
  setFocus(Qt::MouseFocusReason);
  // The right button selects as well, so a context menu applies to the cell under the pointer. A
  // press on a header or blank space keeps the selection.
  if (aEvent->button() == Qt::LeftButton || aEvent->button() == Qt::RightButton) {
    int32_t group = -1, index = -1;
    if (CellAtViewport(aEvent->position().toPoint(), group, index)) SelectCell(group, index);
  }
  fLeftDown = aEvent->button() == Qt::LeftButton;
  // Called after the selection, so the handler finds the pressed cell already selected.
  if (OnMouseDown) OnMouseDown(aEvent);
}

void TCharacterListView::mouseMoveEvent(QMouseEvent* aEvent) {
  if (aEvent->buttons() & Qt::LeftButton) {
    int32_t group = -1, index = -1;
    // Dragging within one cell must not run the selection handlers again on each move.
    if (CellAtViewport(aEvent->position().toPoint(), group, index) && (group != fSelectedGroup || index != fSelectedIndex)) {
      SelectCell(group, index);
    }
  }
}

void TCharacterListView::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (OnMouseUp) OnMouseUp();
  // A click needs a left press seen by mousePressEvent. Qt delivers the second press of a double
  // click to mouseDoubleClickEvent instead, so its release calls OnMouseUp but not OnClick.
  if (fLeftDown && aEvent->button() == Qt::LeftButton && OnClick) OnClick();
  fLeftDown = false;
}

void TCharacterListView::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) OnDblClick();
}

// With Ctrl the wheel changes the glyph size by 1 per event, however large the delta; with Ctrl
// and Shift the glyph grows or shrinks inside a cell of constant size.
void TCharacterListView::wheelEvent(QWheelEvent* aEvent) {
  if (!(aEvent->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(aEvent);
    return;
  }
  aEvent->accept();
  const int delta = aEvent->angleDelta().y();
  if (delta == 0) return;
  const int32_t size = std::clamp(fGlyphCharacterSize + (delta > 0 ? 1 : -1), kMinGlyphSize, kMaxGlyphSize);
  if (aEvent->modifiers() & Qt::ShiftModifier) {
    // The cell keeps its size: the factor makes up for the glyph size.
    const double factor = fSizeFactor * fGlyphCharacterSize / size;
    // At the factor's limit the whole step is dropped, because changing the glyph size alone would
    // change the cell.
    if (factor < kMinFactor || factor > kMaxFactor) return;
    // The factor goes first, since SetGlyphCharacterSize recomputes the cells from both values.
    SetSizeFactor(factor);
  }
  SetGlyphCharacterSize(size);
}

void TCharacterListView::keyPressEvent(QKeyEvent* aEvent) {
  if (fModel.Count() == 0) return QAbstractScrollArea::keyPressEvent(aEvent);
  // Cells in one sequence over every group.
  int32_t ordinal = 0, total = 0;
  for (int32_t g = 0; g < fModel.Count(); ++g) {
    if (g == fSelectedGroup) ordinal = total + fSelectedIndex;
    total += fModel[g].Count;
  }
  // With only a message in the list, the keys go to the scroll area.
  if (total == 0) return QAbstractScrollArea::keyPressEvent(aEvent);
  int32_t step = 0;
  switch (aEvent->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -fModel.Columns(); break;
    // Up and Down move by a count of cells, so the column can change across groups. With 4
    // columns, Down from cell 9 of a group of 10 goes to 13, which is cell 3 of the next group.
    case Qt::Key_Down: step = fModel.Columns(); break;
    case Qt::Key_PageUp: step = -fModel.Columns() * std::max(1, viewport()->height() / fCellSize.height()); break;
    case Qt::Key_PageDown: step = fModel.Columns() * std::max(1, viewport()->height() / fCellSize.height()); break;
    case Qt::Key_Home: step = -ordinal; break;
    case Qt::Key_End: step = total - 1 - ordinal; break;
    default: return QAbstractScrollArea::keyPressEvent(aEvent);
  }
  // Without a selection every navigation key selects the first cell; otherwise movement stops at
  // the first and last cell.
  int32_t target = std::clamp(HasSelection() ? ordinal + step : 0, 0, total - 1);
  for (int32_t g = 0; g < fModel.Count(); ++g) {
    if (target < fModel[g].Count) {
      SelectCell(g, target);
      break;
    }
    target -= fModel[g].Count;
  }
  aEvent->accept();
}

void TCharacterListView::focusInEvent(QFocusEvent* aEvent) {
  QAbstractScrollArea::focusInEvent(aEvent);
  // The selected cell's colours depend on the focus, so both focus events repaint.
  viewport()->update();
}

void TCharacterListView::focusOutEvent(QFocusEvent* aEvent) {
  QAbstractScrollArea::focusOutEvent(aEvent);
  viewport()->update();
  if (OnExit) OnExit();
}

void TCharacterListView::changeEvent(QEvent* aEvent) {
  QAbstractScrollArea::changeEvent(aEvent);
  // A new font changes the header height and so the whole layout, whereas colours are read from
  // the palette at each paint and need only a repaint.
  if (aEvent->type() == QEvent::FontChange) UpdateGroupMargin();
  else if (aEvent->type() == QEvent::PaletteChange || aEvent->type() == QEvent::StyleChange) StyleChanged();
}

}  // namespace vm::app
