/*
 * Paints a page for a single font from top to bottom by handing one shrinking rectangle from step
 * to step. PaintPageContent first makes sure that the font's record and summary are there, then
 * paints the frame, title, rule and fact rows. PaintAsciiCharacterSet lowers the rectangle's top
 * past its grid, and PaintWaterfall fills the room that is left without reporting how much it
 * used. The order of the calls is therefore the layout of the page, and a step moved or made
 * taller pushes down those after it. The sample texts are copied from the settings at
 * construction, and their placeholders are expanded only while painting.
 */
#include "app/print/fontinformation.h"

#include <stdexcept>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/placeholders.h"
#include "app/utils/previewtext.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

namespace {
constexpr const char* kWho = "PaintFontListing";
// Cell sizes in page units: 25 points give 882 and 27 points, exactly 952.5, round away from zero
// to 953.
const int32_t kCellWidth = PointsToUnits(25), kCellHeight = PointsToUnits(27);
}  // namespace

TPreviewFontsFontInformation::TPreviewFontsFontInformation(TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                           const TPrintSettings& aSettings)
    : TPreviewFontsLinear(aIds, aFonts, aSettings),
      TextSingleLine(aSettings.Texts.Line1),
      TextParagraph(aSettings.Texts.Paragraph) {}

std::string TPreviewFontsFontInformation::PageTitle() const {
  return fIds.size() == 1 ? fIds[0].fFullFontName + " Font Information" : "Font Information";
}

// The count of one does not depend on the sheet, so the calculation is complete at once.
void TPreviewFontsFontInformation::CalculateNumberOfPages() {
  SetNumberOfFontsPerPage(1);
  fCalculationCompleted = true;
}

std::pair<int32_t, int32_t> TPreviewFontsFontInformation::AsciiGridSize(int32_t aWidth) {
  // A width below one cell still gives one column, which keeps the division in the next line away
  // from zero.
  const int32_t columns = std::max(1, aWidth / kCellWidth);
  // This is 95 / columns rounded up, for the 95 characters from 32 to 126. A width of 17000 gives
  // 17000 / 882 = 19 columns and 94 / 19 + 1 = 5 rows, exactly 95 cells; 20 columns also need 5
  // rows and leave the last five cells empty.
  return {columns, 94 / columns + 1};
}

void TPreviewFontsFontInformation::PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) {
  TPrintFontList fonts;
  GetPageFonts(aPage, fonts);
  // A page without fonts ends here; PaintPage of the base class catches the exception and logs it.
  if (fonts.empty()) throw std::out_of_range("List index out of bounds (0)");
  const typara::TFontGrabInfo* font = ReadyFont(fonts[0].fFontId, kWho);
  // This comes before PaintFrame, so a font that is not ready leaves the page without header and
  // footer too. PaintWaterfall dereferences the summary without a test of its own and depends on
  // this one.
  if (!font || !font->fSummary) return;
  TFontSummary& summary = *font->fSummary;
  // Default values for a summary without font information, so that the rows below need no null
  // tests. It is static because info is a reference and must not outlive it.
  static const TFontInformation kNone;
  const TFontInformation& info = summary.FontInfo() ? *summary.FontInfo() : kNone;
  QPainter& p = aCanvas.Painter;
  QRect r = PageBounds();
  PaintFrame(aCanvas, aPage);
  PaintFontTitle(p, r, summary);
  // PaintFontTitle has already taken 200 units off the bottom, so the content now ends 400 above
  // the page bounds.
  r.setBottom(r.bottom() - 200);
  p.setPen(LinePen(30));
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  r.setTop(r.top() + 200);
  p.setPen(Qt::black);
  p.setFont(LabelFont(11));
  const TFontExtendedNaming& naming = info.ExtendedNaming();
  const std::pair<const char*, std::string> rows[] = {
      {"Font Name", info.fFullFontName},
      {"Font Family Name", info.fFamilyPref},
      {"Font Style", info.fSubFamilyPref},
      {"Font Type", SummaryFontTypeText(info)},
      {"Revision Version", VersionText(static_cast<int32_t>(info.fVersion))},
      {"Glyphs", std::to_string(info.fGlyphCount)},
      {"Characters", std::to_string(info.fCharCount)},
      {"Units per Em", std::to_string(info.fUnitsPerEM)},
      {"Embedding", EmbeddingText(info.fEmbedding)},
      {"Copyright", naming.Copyright},
      {"Trademark", naming.Trademark},
      {"Foundry", info.fFoundryStr},
  };
  // Each call moves r's top down by the row's height. A row with an empty value still takes the
  // height of its label.
  for (const auto& [label, value] : rows) PaintLabelValueRow(p, r, MmToUnits(35), label, value);
  r.setTop(r.top() + 250);
  PaintAsciiCharacterSet(p, r, *font);
  r.setTop(r.top() + 400);
  PaintWaterfall(p, r, *font);
}

void TPreviewFontsFontInformation::PaintAsciiCharacterSet(QPainter& aPainter, QRect& aRect,
                                                          const typara::TFontGrabInfo& aFont) {
  const auto [columns, rows] = AsciiGridSize(aRect.width());
  aPainter.setFont(LabelFont(8));
  // The caption is as wide as the grid, not as the page, so its right-aligned text ends at the
  // grid's right edge.
  QRect caption(aRect.left(), aRect.top(), columns * kCellWidth, aRect.height());
  DrawTextAdvance(aPainter, caption, "ASCII Character Set (font size 15)", dtNoPrefix | dtWordBreak | dtRight);
  aRect.setTop(caption.top() + 30);
  aPainter.setFont(CreatePrintFont(aFont, 18));
  // Measured once for the whole grid and passed on as a fixed top, which spares DrawGlyphCentered
  // a measurement per cell.
  const int32_t sample = SampleHeight(aPainter);
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t code = 32 + row * columns + column;
      // The last row can have more cells than characters left; those stay blank but still get
      // their lines below.
      if (code > 126) continue;
      const QRect cell(aRect.left() + column * kCellWidth, aRect.top() + row * kCellHeight, kCellWidth, kCellHeight);
      // The glyph index of -1 has the character drawn as text, and the x of -1 centres it in the
      // cell.
      DrawGlyphCentered(aPainter, cell, code, -1, -1,
                        cell.top() + static_cast<int32_t>(std::lround((kCellHeight - sample) * 0.45)));
    }
  }
  // The lines come after the glyphs and so lie on top of them. N columns need N + 1 lines, hence
  // the <= in both loops.
  aPainter.setPen(LinePen(15));
  const int32_t left = aRect.left(), top = aRect.top(), right = left + columns * kCellWidth,
                bottom = top + rows * kCellHeight;
  for (int32_t c = 0; c <= columns; ++c) aPainter.drawLine(left + c * kCellWidth, top, left + c * kCellWidth, bottom + 1);
  for (int32_t r = 0; r <= rows; ++r) aPainter.drawLine(left, top + r * kCellHeight, right + 1, top + r * kCellHeight);
  // The waterfall that follows sets fonts but no pen, so black has to be restored here.
  aPainter.setPen(Qt::black);
  aRect.setTop(bottom);
}

void TPreviewFontsFontInformation::PaintWaterfall(QPainter& aPainter, const QRect& aRect,
                                                  const typara::TFontGrabInfo& aFont) {
  TFontSummary& summary = *aFont.fSummary;
  const int32_t gap = MmToUnits(5), strip = MmToUnits(4), spacing = 150;
  // Two equal columns with 5 mm between them: a width of 17000 gives (17000 - 500) / 2 = 8250
  // each.
  const int32_t width = (aRect.width() - gap) / 2;
  // A font without glyphs for most of a text prints a text of its own script instead.
  const QRawFont raw = QRawFont::fromFont(CreatePrintFont(aFont, 18));
  const QString sample = summary.FontInfo() ? ToQ(summary.FontInfo()->fSampleText) : QString();
  const auto shown = [&](const std::string& aText) {
    return FromQ(ShownPreviewText(raw, ToQ(ExpandSummaryPlaceholders(aText, summary, false)), sample));
  };
  // Both texts are settled once, before the size loop, so every size of a column shows the same
  // text.
  const std::string line = shown(TextSingleLine);
  const std::string paragraph = shown(TextParagraph);
  aPainter.setFont(LabelFont(6));
  // The width of two digits in the label font. Sizes 6 and 8 are right-aligned in it, which puts
  // their digit under the second digit of the larger sizes.
  const int32_t twoDigits = aPainter.fontMetrics().horizontalAdvance("00");
  // One column of the waterfall: each size's text, with the size in the strip at its left. A size
  // whose text does not fit whole in the room left ends the column: nothing is cut at the bottom,
  // and no size label stands without its text.
  const auto column = [&](QRect aColumn, const std::string& aText, uint32_t aFormat) {
    for (const int32_t size : kWaterfallSizes) {
      if (aColumn.top() >= aColumn.bottom()) break;
      aPainter.setFont(CreatePrintFont(aFont, size));
      // QRect's bottom is inclusive, hence the + 1; with top 100 and bottom 199 the room is 100.
      const QRect text(aColumn.left() + strip, aColumn.top(), aColumn.width() - strip,
                       std::max(0, aColumn.bottom() - aColumn.top() + 1));
      // A trial run that only measures. DrawFormattedText reports the full height even where it
      // exceeds the rectangle, and this comparison relies on that. The sizes ascend, so the loop
      // ends instead of trying the next one.
      if (DrawFormattedText(aPainter, text, aText, aFormat, false).height() > text.height()) break;
      const QRect measured = DrawFormattedText(aPainter, text, aText, aFormat);
      aPainter.setFont(LabelFont(6));
      const int32_t bottom = std::min(aColumn.bottom(), aColumn.top() + measured.height());
      const QRect label = size >= 10 ? QRect(QPoint(aColumn.left(), aColumn.top()), QPoint(aColumn.left() + strip, bottom))
                                     : QRect(aColumn.left(), aColumn.top(), twoDigits, bottom - aColumn.top());
      DrawFormattedText(aPainter, label, std::to_string(size),
                        dtNoPrefix | dtSingleLine | dtWordBreak | dtVCenter | (size >= 10 ? 0u : dtRight));
      // Stopping at the bottom lets the test at the head of the loop end the column when no room
      // is left.
      aColumn.setTop(std::min(aColumn.bottom(), aColumn.top() + measured.height() + spacing));
    }
  };
  // A line too wide for the column does not end the waterfall, because only heights are compared;
  // it is shortened to whole characters instead.
  column(QRect(aRect.left(), aRect.top(), width, aRect.height()), line,
         dtNoPrefix | dtSingleLine | dtWordBreak | dtWholeCharacters);
  // The right column runs to the rectangle's own corner and so takes up the unit lost when an odd
  // width is halved.
  column(QRect(QPoint(aRect.left() + width + gap, aRect.top()), aRect.bottomRight()), paragraph, dtNoPrefix | dtWordBreak);
}

}  // namespace vm::app
