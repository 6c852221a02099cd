#pragma once
// The grid of the "Characters" panel: our own scroll area over a grouped model of virtual cells. In
// character mode one group per Unicode block that the selected font covers, with one cell per
// character of the block that the font maps; in glyph mode one group of every glyph. Each cell shows
// its character centred, small captions for its code point and Latin-1 character when it is large
// enough, and a thin grid line. The cell size follows a glyph size (points, 6 to 128) and a size
// factor (0.2 to 5); the code point the user last selected is remembered and found again in the next
// font (or its nearest mapped neighbour). Characters are found by code point or by Unicode name.
// GUI thread only.
#include <QAbstractScrollArea>
#include <QFont>
#include <functional>
#include <string>
#include <vector>

#include "app/typara/charactermappings.h"
#include "app/typara/selectedfont.h"
#include "app/utils/codepoints.h"
#include "app/utils/rtf.h"

namespace vm {
class TFontSummary;
}

namespace vm::app {

enum class TCharacterViewMode : uint8_t { vmCharacters, vmGlyphs };
enum class TUpdateMode : uint8_t { upIdle, upUpdating };

// One group of the grid: its header caption and its number of cells; Block is the index of its
// available Unicode block in character mode, -1 otherwise.
struct TCharacterGroup {
  std::string Caption;
  int32_t Count = 0;
  int32_t Block = -1;
};

// The grouped model: groups and the grid that lays their cells out in rows of a fixed number of
// columns, each group below its header.
class TCharacterGroupModel {
 public:
  void Clear() { fGroups.clear(); }
  void Add(TCharacterGroup aGroup) { fGroups.push_back(std::move(aGroup)); }
  int32_t Count() const { return static_cast<int32_t>(fGroups.size()); }
  const TCharacterGroup& operator[](int32_t aIndex) const { return fGroups.at(static_cast<size_t>(aIndex)); }
  const std::vector<TCharacterGroup>& Groups() const { return fGroups; }

  // Lays the groups out: aColumns cells a row (at least 1), cells of aCell, headers aHeader high.
  void Layout(int32_t aColumns, QSize aCell, int32_t aHeader);
  int32_t Columns() const { return fColumns; }
  int32_t TotalHeight() const { return fTotal; }
  // The top of a group's header in content coordinates.
  int32_t GroupTop(int32_t aGroup) const { return fTops.at(static_cast<size_t>(aGroup)); }
  // The cell's rectangle in content coordinates.
  QRect CellRect(int32_t aGroup, int32_t aIndex) const;
  // The group and cell at a content point; false when there is no cell.
  bool CellAt(QPoint aPoint, int32_t& aGroup, int32_t& aIndex) const;

 private:
  std::vector<TCharacterGroup> fGroups;
  std::vector<int32_t> fTops;
  int32_t fColumns = 1;
  QSize fCell{1, 1};
  int32_t fHeader = 21;
  int32_t fTotal = 0;
};

class TCharacterListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TCharacterListView(QWidget* aParent = nullptr);
  ~TCharacterListView() override;

  // Shows a new font (null: none); cells only for fsAvailable, a status group otherwise.
  void SetSummary(const TFontSummary* aSummary, typara::TFontUsageStatus aFontStatus, const std::string& aFullNameLoad);
  TCharacterViewMode ViewMode() const { return fViewMode; }
  void SetViewMode(TCharacterViewMode aMode);
  // Shows the cells of a font that was reported too complex.
  void ForceShowFont();

  void InitCellSize(int32_t aSize, double aFactor);
  int32_t GlyphCharacterSize() const { return fGlyphCharacterSize; }
  void SetGlyphCharacterSize(int32_t aSize);
  double SizeFactor() const { return fSizeFactor; }
  void SetSizeFactor(double aFactor);
  int32_t FallbackCharacterCodePoint() const { return fSelectedByUser; }
  void SetFallbackCharacterCodePoint(int32_t aCodePoint);
  int32_t PreviewQuality() const { return fPreviewQuality; }
  void SetPreviewQuality(int32_t aQuality);
  bool OptionsShowValuesInHexNot = true;  // as the option reads: true shows hexadecimal
  bool ShowCharacterCodePoint = true;
  bool ShowASCIICharacter = true;
  void ResetFontSize();
  // Colours follow the palette (the palette change itself repaints).
  void StyleChanged();

  int32_t ActiveGroupIndex() const { return fLastActiveGroupIndex; }
  // Scrolls group aIndex's header to the top and selects its first cell.
  void SetActiveGroupIndex(int32_t aIndex);
  TGlyphIndexAndCharMapping GetGlyphIndexAndCharMapping() const;
  // The selected cell's code point; -1 in glyph mode or without a selection.
  int64_t SelectedCharacterCodePoint() const;
  std::string SelectedCharacter() const;
  // Selects the cell of aCodePoint, or of the next mapped character above it, else the one below.
  void SetSelectedCharacterCodePoint(int64_t aCodePoint);
  bool ContainsCodepoint(int64_t aCodePoint) const;
  // The next (previous) mapped character whose Unicode name holds aText; -1 when none.
  int64_t FindByName(std::u16string_view aText, bool aSearchBackward, bool aFromCurrent) const;

  const fe::TAvailableUnicodeBlock& GetUnicodeBlock(int32_t aIndex) const { return fMappings.UnicodeBlock(aIndex); }
  int32_t UnicodeBlockCount() const { return fMappings.UnicodeBlockCount(); }
  uint32_t NumberOfGlyphs() const { return fMappings.NumberOfGlyphs(); }
  bool IsSymbol() const { return fIsSymbol; }
  TRtfFontStyles FontStyle() const { return fFontStyle; }
  bool ShowCharMappingCaptionInCell() const { return fShowCaption; }
  typara::TFontUsageStatus FontStatus() const { return fFontStatus; }
  const TCharacterGroupModel& Model() const { return fModel; }
  QSize CellSize() const { return fCellSize; }
  int32_t GroupTopMargin() const { return fGroupTopMargin; }
  const QFont& GlyphFont() const { return fGlyphFont; }
  // The selected cell (-1, -1 without one) and its rectangle in viewport coordinates.
  int32_t SelectedGroup() const { return fSelectedGroup; }
  int32_t SelectedIndex() const { return fSelectedIndex; }
  bool HasSelection() const { return fSelectedGroup >= 0; }
  QRect SelectedCellRect() const;
  // Selects a cell (a group and its index); out of range does nothing.
  void SelectCell(int32_t aGroup, int32_t aIndex);
  // The text height of the glyph font (measured once per font).
  double TextHeight() const;

  std::function<void()> OnCharacterSizeChanged, OnSizeFactorChanged, OnFallbackCharacterCodePointChanged,
      OnGroupChanged, OnMappingsChanged, OnItemSelectionsChanged;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void()> OnMouseUp, OnClick, OnDblClick, OnExit;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void focusInEvent(QFocusEvent* aEvent) override;
  void focusOutEvent(QFocusEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void scrollContentsBy(int aDx, int aDy) override;

 private:
  void RebuildList();
  void RestoreSelection();
  void UpdateGlyphFont();
  void UpdateCellSize();
  void UpdateGroupMargin();
  void Relayout();
  void MakeVisible(int32_t aGroup, int32_t aIndex);
  void SelectionChanged();
  void ClearSelection();
  TGlyphIndexAndCharMapping CellMapping(int32_t aGroup, int32_t aIndex) const;
  void DrawCell(QPainter& aCanvas, const QRect& aRect, int32_t aGroup, int32_t aIndex, bool aSelected);
  void DrawGroupHeader(QPainter& aCanvas, const QRect& aRect, const TCharacterGroup& aGroup);
  bool CellAtViewport(QPoint aPoint, int32_t& aGroup, int32_t& aIndex) const;
  int32_t Scaled(int32_t aValue) const;

  TFontCharacterMappings fMappings;
  TCharacterGroupModel fModel;
  mutable double fGlobalHeight = 0;
  mutable bool fValidGlobalHeight = false;
  int32_t fLastActiveGroupIndex = -1;
  bool fIsSymbol = false;
  TRtfFontStyles fFontStyle = 0;
  bool fShowCaption = false;
  double fSizeFactor = 1.0;
  TCharacterViewMode fViewMode = TCharacterViewMode::vmCharacters;
  TUpdateMode fUpdateMode = TUpdateMode::upIdle;
  int32_t fSelectedByUser = 0;
  int32_t fGlyphCharacterSize = 20;
  QFont fGlyphFont;
  typara::TFontUsageStatus fFontStatus = typara::TFontUsageStatus::fsNoFontSelected;
  int32_t fPreviewQuality = 0;
  int32_t fSelectedGlyphIndex = 0;
  std::string fFullNameLoad;
  std::string fCurrentFontFullFontName;
  int32_t fCurrentFontWeight = 0;
  bool fCurrentFontItalic = false;
  int32_t fDPIValue1 = 1, fDPIValue2 = 2;
  QSize fCellSize{48, 58};
  int32_t fGroupTopMargin = 21;
  int32_t fSelectedGroup = -1, fSelectedIndex = -1;
  bool fLeftDown = false;
};

}  // namespace vm::app
