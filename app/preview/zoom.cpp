/*
 * Shows one character of the selected font at a size kept in proportion to the preview's diagonal.
 * New settings, another character or font, a resize, the size box and the wheel all lead to
 * UpdateZoom, which turns the stored factor into a point size, limits it to what fits and rebuilds
 * the font through UpdateZoomFont. That step only schedules a repaint; PaintCharacter later draws
 * from the fields left behind. Whatever changes the font, the character or the caption options
 * must therefore end in UpdateZoom, or the drawing uses a size measured for the old state.
 */
#include "app/preview/zoom.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <iterator>

#include "app/controls/colorbutton.h"
#include "app/controls/paintbox.h"
#include "app/preview/celldrawing.h"
#include "app/dialogs/sizedialog.h"
#include "app/preview/panelbar.h"
#include "app/typara/clientmodules.h"
#include "app/typara/settings.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/strings.h"
#include "fontengine/unicode/names.h"

namespace vm::app {

namespace {

constexpr const char* kZoomSection = "zoompanel";
// The sizes of the size box, smallest first.
constexpr int kListedSizes[] = {6, 12, 20, 40, 60, 100, 200, 300, 400, 500, 700, 1024};
// The size at which a character's box is measured.
constexpr int kMeasureSize = 100;

}  // namespace

// Both aModules and its members may be null: the panel then runs on the defaults in LoadSettings
// and stores nothing.
TZoomFrame::TZoomFrame(typara::TTyparaClientModules* aModules, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules) {
  setObjectName("ZoomFrame");
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(2, 2, 2, 2);
  toolbar->addStretch(1);
  cmbPreviewSize = CreateSizeBox(this, "Character size", {6, 12, 20, 40, 60, 100, 200, 300, 400, 500, 700, 1024}, 4,
                                 [this] { cmbPreviewSizeSelect(); });
  // The list above and kListedSizes must stay equal, because UpdateZoom picks from the constant
  // while the user picks from the box. A change in the constant's length stops the build here.
  static_assert(std::size(kListedSizes) == 12, "the size box lists these sizes");
  toolbar->addWidget(cmbPreviewSize);
  const TColorButtons colours = CreateColorButtons(this, "btnZoomForegroundColor", "btnZoomBackgroundColor", DefaultForeground(),
                                                   DefaultBackground(), [this](bool aForeground) { ColorChanged(aForeground); });
  btnZoomForegroundColor = colours.Foreground;
  btnZoomBackgroundColor = colours.Background;
  toolbar->addWidget(btnZoomForegroundColor);
  toolbar->addWidget(btnZoomBackgroundColor);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  pbCharacterPreview = new TVmcPaintBox(this);
  pbCharacterPreview->setObjectName("pbCharacterPreview");
  pbCharacterPreview->OnPaint = [this](TVmcPaintBox&, QPainter& aCanvas) { PaintCharacter(aCanvas); };
  // The wheel over the drawing goes through the frame's own handler, so Ctrl + wheel acts the same
  // there as elsewhere on the panel.
  pbCharacterPreview->OnMouseWheel = [this](QWheelEvent* aEvent) { wheelEvent(aEvent); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(toolbar);
  layout->addWidget(bevel);
  layout->addWidget(pbCharacterPreview, 1);

  if (fModules) {
    if (fModules->fSettings) fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TZoomFrame::LoadSettings>(this));
    if (fModules->fSelectedFontHandler) {
      fModules->fSelectedFontHandler->RegisterSelectedFontReadyEvent(
          typara::TOnSelectedFontReady::Of<&TZoomFrame::SelectedFontReady>(this));
    }
  }
  // Comes last because it sets the button colours, measures the paint box and writes the size box,
  // which must all exist by now.
  LoadSettings();
}

TZoomFrame::~TZoomFrame() {
  // The children outlive this part of the frame: nothing they still signal may reach it.
  QObject::disconnect(cmbPreviewSize, nullptr, this, nullptr);
  // The line edit is a sender of its own, so disconnecting the combo box does not cover it.
  QObject::disconnect(cmbPreviewSize->lineEdit(), nullptr, this, nullptr);
  btnZoomForegroundColor->OnChange = nullptr;
  btnZoomBackgroundColor->OnChange = nullptr;
  pbCharacterPreview->OnPaint = nullptr;
  pbCharacterPreview->OnMouseWheel = nullptr;
  if (fModules) {
    // The notifier is built from the same method and object as in the constructor, so that it
    // names the same registration. The modules must still be alive at this point.
    if (fModules->fSettings) fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TZoomFrame::LoadSettings>(this));
    if (fModules->fSelectedFontHandler) {
      fModules->fSelectedFontHandler->UnRegisterSelectedFontReadyEvent(
          typara::TOnSelectedFontReady::Of<&TZoomFrame::SelectedFontReady>(this));
    }
  }
}

QColor TZoomFrame::DefaultForeground() const { return palette().color(QPalette::WindowText); }
QColor TZoomFrame::DefaultBackground() const { return palette().color(QPalette::Base); }
// The buttons hold the two active colours; the frame keeps no copy that could drift from them.
QColor TZoomFrame::ZoomFGColor() const { return btnZoomForegroundColor->ColorActive(); }
QColor TZoomFrame::ZoomBGColor() const { return btnZoomBackgroundColor->ColorActive(); }

void TZoomFrame::SetZoomFGColor(const QColor& aColor) { btnZoomForegroundColor->SetColorActive(aColor); }
void TZoomFrame::SetZoomBGColor(const QColor& aColor) { btnZoomBackgroundColor->SetColorActive(aColor); }

// Stores the colour as red, green and blue without alpha, so pure red is written as 0xFF0000.
// While LoadSettings runs, fLoading stops values just read from being written back.
void TZoomFrame::ColorChanged(bool aForeground) {
  const QColor colour = aForeground ? ZoomFGColor() : ZoomBGColor();
  if (!fLoading && fModules && fModules->fSettings) {
    fModules->fSettings->WriteInteger(kZoomSection, aForeground ? "fgcolor" : "bgcolor",
                                      static_cast<int32_t>(colour.rgb() & 0xFFFFFF));
  }
  UpdateZoomFont();
}

void TZoomFrame::StyleChanged() {
  const QColor foreground = DefaultForeground(), background = DefaultBackground();
  // Both comparisons have to precede SetColorDefault, which replaces the old defaults they test
  // against. A colour picked by hand that equals the old default counts as default and follows the
  // new style too.
  const bool fgDefault = ZoomFGColor() == btnZoomForegroundColor->ColorDefault();
  const bool bgDefault = ZoomBGColor() == btnZoomBackgroundColor->ColorDefault();
  btnZoomForegroundColor->SetColorDefault(foreground);
  btnZoomBackgroundColor->SetColorDefault(background);
  if (fgDefault) SetZoomFGColor(foreground);
  if (bgDefault) SetZoomBGColor(background);
}

void TZoomFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  if (aEvent->type() == QEvent::PaletteChange && btnZoomBackgroundColor) StyleChanged();
}

// Runs at construction and again on each settings notification, so it sets every option afresh,
// falling back to the default given with each read.
void TZoomFrame::LoadSettings() {
  fLoading = true;
  const typara::TTyparaSettings* settings = fModules ? fModules->fSettings : nullptr;
  const auto readBool = [&](const char* aSection, const char* aName, bool aDefault) {
    return settings ? settings->ReadBool(aSection, aName, aDefault) : aDefault;
  };
  fPreviewQuality = settings ? typara::QualitySettingToFontQuality(settings->ReadInteger("appearance", "previewquality", 0)) : 0;
  fOptionsShowValuesInHexNot = readBool("appearance", "valuesinhex", true);
  fOptionsShowCharacterCodePoint = readBool(kZoomSection, "showcharcodepoint", true);
  fOptionsShowASCIICharacter = readBool(kZoomSection, "showasciichar", true);
  fOptionsShowCharacterName = readBool(kZoomSection, "showcharname", true);
  // No size chosen yet (or reset): the largest size of the list at which the character fits.
  double factor = 0;
  // A missing, zero, negative or non-finite factor selects the fitted size. The old fZoomNewFactor
  // may stay in place then, since UpdateZoom overwrites it in that mode.
  fFitToList = !(settings && settings->ReadFloatEx(kZoomSection, "zoomsize4", factor) && factor > 0 && std::isfinite(factor));
  if (!fFitToList) fZoomNewFactor = factor;
  const auto colour = [&](const char* aName, const QColor& aDefault) {
    const int32_t value = settings ? settings->ReadInteger(kZoomSection, aName, static_cast<int32_t>(aDefault.rgb() & 0xFFFFFF))
                                   : static_cast<int32_t>(aDefault.rgb() & 0xFFFFFF);
    // The stored number has no alpha, so it is set to opaque here; otherwise the colour would come
    // back fully transparent.
    return QColor::fromRgb(static_cast<QRgb>(value) | 0xFF000000u);
  };
  SetZoomFGColor(colour("fgcolor", DefaultForeground()));
  SetZoomBGColor(colour("bgcolor", DefaultBackground()));
  fLoading = false;
  UpdateZoom(true);
  update();
}

double TZoomFrame::Diagonal() const {
  const double w = pbCharacterPreview->width(), h = pbCharacterPreview->height();
  // Scaling by the screen's dpi makes the result independent of pixel density: 300 x 400 pixels at
  // 96 dpi and 600 x 800 at 192 dpi both give 500. The lower bound of 1 keeps the divisions by
  // Diagonal away from zero.
  return std::max(1.0, std::sqrt(w * w + h * h) * 96.0 / std::max(1, logicalDpiX()));
}

// Turns a point size into the stored ratio: 100 points on a diagonal of 500 gives 0.2, which asks
// for 200 points once the diagonal reaches 1000. A panel under 8 pixels either way is refused,
// because its tiny diagonal would yield a huge ratio.
void TZoomFrame::SetZoomSize(double aSize) {
  if (aSize < 8 || pbCharacterPreview->width() < 8 || pbCharacterPreview->height() < 8) return;
  fZoomNewFactor = aSize / Diagonal();
  fFitToList = false;
  if (fModules && fModules->fSettings) fModules->fSettings->WriteFloat(kZoomSection, "zoomsize4", fZoomNewFactor);
}

// Until the selected font is available, the character is shown in the panel's own font family with
// neither its weight nor its italic flag applied.
QFont TZoomFrame::ShownFont(int aSize) const {
  if (fFontStatus == typara::TFontUsageStatus::fsAvailable)
    return CreateFontByPoints(fFullNameLoad, aSize, fCurrentFontWeight, fCurrentFontItalic, fPreviewQuality);
  return CreateFontByPoints(font().family().toStdString(), aSize, 0, false, fPreviewQuality);
}

fe::TGlyphContainer* TZoomFrame::ShownColourGlyph() const {
  if (fFontStatus != typara::TFontUsageStatus::fsAvailable) return nullptr;
  return fColourGlyphs.ColourGlyph(fGlyphIndexAndCharMapping);
}

// A point is 1/72 inch, so 12 points at 96 dpi make 16 pixels.
double TZoomFrame::PixelsPerEm(double aPoints) const { return aPoints * pbCharacterPreview->logicalDpiY() / 72.0; }

// Measures the box once at kMeasureSize and scales it linearly. A box of 80 x 120 in an area of
// 400 x 300 allows ratios of 5 and 2.5; the smaller one wins and gives 100 * 2.5 * 0.98 = 245
// points.
double TZoomFrame::FittingSize() const {
  fe::TGlyphContainer* colour = ShownColourGlyph();
  const QRectF box = colour ? fColourGlyphs.GlyphBox(*colour, PixelsPerEm(kMeasureSize))
                            : CellTextBox(ShownFont(kMeasureSize), fGlyphIndexAndCharMapping, pbCharacterPreview);
  const QRect area = PreviewGlyphArea(pbCharacterPreview->rect(), font(), pbCharacterPreview, fGlyphIndexAndCharMapping,
                                      CaptionOptions());
  // With no ink box or no room left by the captions there is no ratio to form, so the smallest
  // size is returned instead of dividing by zero.
  if (box.width() <= 0 || box.height() <= 0 || area.width() <= 0 || area.height() <= 0) return 1;
  // A little below the exact ratio, so that the rounding to whole pixels never cuts the ink.
  return std::max(1.0, kMeasureSize * std::min(area.width() / box.width(), area.height() / box.height()) * 0.98);
}

void TZoomFrame::UpdateZoom(bool aShowInBox) {
  const double fitting = FittingSize();
  if (fFitToList) {
    double listed = kListedSizes[0];
    // The list ascends, so the last size that passes is the largest: a fitting size of 245 selects
    // 200. When even the first entry is too large it stays selected, and the limit below brings
    // the size down.
    for (int size : kListedSizes)
      if (size <= fitting) listed = size;
    fZoomNewFactor = listed / Diagonal();
  }
  // The chosen size, but never larger than the character's box allows: nothing is cut.
  fZoomNewSize = std::min(fZoomNewFactor * Diagonal(), fitting);
  if (aShowInBox) cmbPreviewSize->setEditText(QString::number(static_cast<long long>(std::nearbyint(fZoomNewSize))));
  UpdateZoomFont();
}

void TZoomFrame::UpdateZoomFont() {
  // Fonts are made in whole points and never below 1, even where fZoomNewSize rounds to 0.
  fZoomFont = ShownFont(std::max(1, static_cast<int>(std::lround(fZoomNewSize))));
  pbCharacterPreview->update();
}

void TZoomFrame::cmbPreviewSizeSelect() {
  bool ok = false;
  const int size = cmbPreviewSize->currentText().trimmed().toInt(&ok);
  // Empty or non-numeric text leaves the current size alone.
  if (!ok) return;
  SetZoomSize(size);
  // False leaves the box as the user typed it, even when the size actually drawn is limited to a
  // smaller one.
  UpdateZoom(false);
}

void TZoomFrame::Zoom(int aWheelDelta) {
  // The two steps are reciprocal: 0.4 * 1.25 = 0.5 and 0.5 * 0.8 = 0.4.
  fZoomNewFactor *= aWheelDelta > 0 ? 1.25 : 0.8;
  UpdateZoom(true);
}

void TZoomFrame::wheelEvent(QWheelEvent* aEvent) {
  // Accepted with or without Ctrl, so a plain wheel turn does not travel on to the parent widget.
  aEvent->accept();
  if (aEvent->modifiers() & Qt::ControlModifier) Zoom(aEvent->angleDelta().y());
}

void TZoomFrame::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  UpdateZoom(true);
}

void TZoomFrame::SetGlyphIndexAndCharMapping(const TGlyphIndexAndCharMapping& aValue) {
  fGlyphIndexAndCharMapping = aValue;
  UpdateZoom(true);  // another character, another box to fit
}

void TZoomFrame::SelectedFontReady(const TFontSummary* aSummary, int32_t, typara::TFontUsageStatus aStatus,
                                   const std::string& aFullNameLoad) {
  fFullNameLoad = aFullNameLoad;
  if (const TFontInformation* info = aSummary ? aSummary->FontInfo() : nullptr) {
    fCurrentFontFullFontName = info->fFullFontName;
    fCurrentFontWeight = info->fWeight;
    fCurrentFontItalic = info->fItalic == u'Y';
    fCurrentFontSymbol = info->fSymbol == u'Y';
  }
  // Set before the colour glyphs and UpdateZoom, because ShownFont and ShownColourGlyph both test
  // it.
  fFontStatus = aStatus;
  // The system draws the font's outlines; its colour glyphs, where it has them, come from our engine.
  const auto type = aSummary && aSummary->FontInfo() ? aSummary->FontInfo()->fFontType : vm::TFontType{};
  if (aStatus == typara::TFontUsageStatus::fsAvailable && aSummary && aSummary->ResBlob1() && aSummary->ResSize1() > 0 &&
      (type == vm::TFontType::ftTrueType_Obsolete || type == vm::TFontType::ftOpenTypeTT ||
       type == vm::TFontType::ftOpenTypeCFF)) {
    // The callback fits the size again once the colour glyphs are there, as their box can differ
    // from the text box used until then.
    fColourGlyphs.SetFont(aSummary->SharedResBlob1(), aSummary->ResSize1(), [this] { UpdateZoom(true); });
  } else {
    // Drops the previous font's glyphs, which ShownColourGlyph would otherwise look up for the new
    // font.
    fColourGlyphs.Clear();
  }
  UpdateZoom(true);
}

void TZoomFrame::ResetFontSize() {
  // Back to the largest listed size that fits; the stored choice is cleared with it.
  fFitToList = true;
  // Zero fails the factor > 0 test in LoadSettings, so the next load stays with the fitted size.
  if (fModules && fModules->fSettings) fModules->fSettings->WriteFloat(kZoomSection, "zoomsize4", 0);
  UpdateZoom(true);
}

// FittingSize and PaintCharacter both take their options from here, so the room measured matches
// the captions drawn.
TPreviewCaptionOptions TZoomFrame::CaptionOptions() const {
  return {fOptionsShowValuesInHexNot, fOptionsShowCharacterCodePoint, fOptionsShowASCIICharacter,
          fOptionsShowCharacterName, fCurrentFontSymbol};
}

std::string TZoomFrame::CodePointCaption() const {
  return PreviewCodePointCaption(fGlyphIndexAndCharMapping, CaptionOptions());
}

std::string TZoomFrame::Latin1Caption() const { return PreviewLatin1Caption(fGlyphIndexAndCharMapping, CaptionOptions()); }

std::string TZoomFrame::NameCaption() const { return PreviewNameCaption(fGlyphIndexAndCharMapping, CaptionOptions()); }

void TZoomFrame::PaintCharacter(QPainter& aCanvas) {
  const double h =
      CellTextHeight(fZoomFont, pbCharacterPreview, std::lround(fZoomNewSize), pbCharacterPreview->logicalDpiY());
  TCellGlyph colourGlyph;
  // Looked up for each paint instead of being kept in a field, so a font change leaves no stale
  // pointer behind.
  if (fe::TGlyphContainer* colour = ShownColourGlyph()) {
    // Rounded and bounded like the size in UpdateZoomFont, so a colour glyph and a text glyph come
    // out at the same scale.
    const double pixelsPerEm = PixelsPerEm(std::max(1L, std::lround(fZoomNewSize)));
    colourGlyph.Box = fColourGlyphs.GlyphBox(*colour, pixelsPerEm);
    colourGlyph.Draw = [this, colour, pixelsPerEm](QPainter& aCanvas, QPointF aMiddle, const QRect& aClip) {
      fColourGlyphs.DrawGlyph(aCanvas, *colour, pixelsPerEm, aMiddle, aClip, ZoomFGColor());
    };
  }
  DrawCharacterPreview(aCanvas, pbCharacterPreview->rect(), fFontStatus, fGlyphIndexAndCharMapping, fZoomFont, h, font(),
                       CaptionOptions(), ZoomFGColor(), ZoomBGColor(), true, true, colourGlyph.Draw ? &colourGlyph : nullptr);
}

}  // namespace vm::app
