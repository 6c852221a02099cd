#pragma once
// The docked "Zoom" panel: one character (or one unmapped glyph) of the selected font drawn very
// large in the font as the font cache loaded it, with its code point, its Latin-1 character and
// its Unicode name as captions. The character's size keeps its ratio to the panel's diagonal; the
// size box, Ctrl + wheel and the two colour buttons change what is shown and are remembered.
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QWidget>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/preview/celldrawing.h"
#include "app/preview/colourglyphs.h"
#include "app/typara/selectedfont.h"
#include "app/utils/codepoints.h"

namespace vm {
class TFontSummary;
}

namespace vm::typara {
class TTyparaClientModules;
}

namespace vm::app {

class TColorButton;
class TVmcPaintBox;

class TZoomFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  explicit TZoomFrame(typara::TTyparaClientModules* aModules, QWidget* aParent = nullptr);
  ~TZoomFrame() override;

  // What to show (from the character grid); negative parts mean none.
  const TGlyphIndexAndCharMapping& GlyphIndexAndCharMapping() const { return fGlyphIndexAndCharMapping; }
  void SetGlyphIndexAndCharMapping(const TGlyphIndexAndCharMapping& aValue);
  // The selected-font handler's news.
  void SelectedFontReady(const TFontSummary* aSummary, int32_t aCollectionId, typara::TFontUsageStatus aStatus,
                         const std::string& aFullNameLoad);
  QColor ZoomFGColor() const;
  QColor ZoomBGColor() const;
  void SetZoomFGColor(const QColor& aColor);
  void SetZoomBGColor(const QColor& aColor);
  // The character size as a share of the panel: back to the default.
  void ResetFontSize();
  // After a change of the style: colours still at their defaults follow the new ones.
  void StyleChanged();
  void LoadSettings();

  // The size box's handlers: a whole number of at least 8 becomes the size.
  void cmbPreviewSizeSelect();
  // Ctrl + wheel: larger by a quarter (a positive delta) or smaller by a fifth.
  void Zoom(int aWheelDelta);

  double ZoomFactor() const { return fZoomNewFactor; }
  // Whether the size follows the panel as the largest size of the list at which the character
  // fits (no size chosen yet), rather than the chosen size's ratio to the panel.
  bool FitsToList() const { return fFitToList; }
  // The largest size at which the character's box (its line from ascent to descent, and its ink)
  // fits the room the captions leave.
  double FittingSize() const;
  double ZoomSize() const { return fZoomNewSize; }
  // The shown character is drawn in its colours from the font's own colour tables (an SVG document
  // or COLR layers), which the system's text renderer does not draw.
  bool DrawsInColour() const { return ShownColourGlyph() != nullptr; }
  // The selected font's colour glyphs are still being read.
  bool ColourFontLoading() const { return fColourGlyphs.Loading(); }
  // The selected font as our engine read it for its colour glyphs (null for a font without them).
  fe::TFontContainer* ColourFontContainer() const { return fColourGlyphs.Container(); }
  const QFont& ZoomFont() const { return fZoomFont; }
  // The paint box's diagonal in 96-dpi pixels (at least 1).
  double Diagonal() const;
  // The captions as drawn (empty when hidden or not applicable).
  std::string CodePointCaption() const;
  std::string Latin1Caption() const;
  std::string NameCaption() const;

  QComboBox* cmbPreviewSize;
  TColorButton* btnZoomForegroundColor;
  TColorButton* btnZoomBackgroundColor;
  TVmcPaintBox* pbCharacterPreview;

 protected:
  // A new palette is a new style: StyleChanged.
  void changeEvent(QEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void SetZoomSize(double aSize);
  void UpdateZoom(bool aShowInBox);
  void UpdateZoomFont();
  QFont ShownFont(int aSize) const;
  // The glyph drawn in colour for what is shown, or nullptr (the system draws the character).
  fe::TGlyphContainer* ShownColourGlyph() const;
  // Pixels per em of a size in points on the paint box.
  double PixelsPerEm(double aPoints) const;
  void ColorChanged(bool aForeground);
  void PaintCharacter(QPainter& aCanvas);
  TPreviewCaptionOptions CaptionOptions() const;
  QColor DefaultForeground() const;
  QColor DefaultBackground() const;

  typara::TTyparaClientModules* fModules;
  TGlyphIndexAndCharMapping fGlyphIndexAndCharMapping{0, 0};
  double fZoomNewFactor = 0.5;
  double fZoomNewSize = 0;
  QFont fZoomFont;
  std::string fFullNameLoad;
  std::string fCurrentFontFullFontName;
  int32_t fCurrentFontWeight = 0;
  bool fCurrentFontItalic = false;
  bool fCurrentFontSymbol = false;
  typara::TFontUsageStatus fFontStatus = typara::TFontUsageStatus::fsNoFontSelected;
  int32_t fPreviewQuality = 0;
  bool fOptionsShowValuesInHexNot = true;  // as the option reads: true shows hexadecimal
  bool fOptionsShowCharacterCodePoint = true;
  bool fOptionsShowASCIICharacter = true;
  bool fOptionsShowCharacterName = true;
  bool fLoading = false;
  bool fFitToList = true;
  // The selected font parsed by our engine when its file has colour tables.
  mutable TColourGlyphFont fColourGlyphs;
};

}  // namespace vm::app
