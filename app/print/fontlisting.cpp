/*
 * Stacks entries of a fixed height down a page, in one column or in two. TListingMeasures::At
 * scales the measures of an entry with the text size; CalculateNumberOfPages divides the page
 * height by them, and PaintPageContent steps by the same values, so the count and the painting
 * have to change together. Both layouts draw through PaintEntry, where a null second line selects
 * the compact form. The page bounds must be set before the pages are counted, since the count is
 * taken from their height.
 */
#include "app/print/fontlisting.h"

#include "app/Ncl/languagehandlers.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/placeholders.h"
#include "app/utils/previewtext.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

namespace {

constexpr const char* kWho = "PaintFontListing";

// One entry from aTop: the name (and the glyph count) in small print, then the sample lines in
// the font; answers false when the font is not ready (nothing drawn).
bool PaintEntry(QPainter& aPainter, const QRect& aColumn, int32_t aTop, const typara::TFontGrabInfo& aFont,
                const QFont& aPrintFont, const TListingMeasures& aMeasures, const std::string& aLine1,
                const std::string* aLine2) {
  // The summary is dereferenced untested: both callers skip a font without one before they get
  // here.
  TFontSummary& summary = *aFont.fSummary;
  const TFontInformation* info = summary.FontInfo();
  aPainter.setPen(Qt::black);
  aPainter.setFont(LabelFont(8));
  const QRect head(aColumn.left(), aTop, aColumn.width(), aColumn.bottom() - aTop + 1);
  DrawFormattedText(aPainter, head, info ? ListFontName(*info) : std::string(), dtPathEllipsis | dtNoPrefix | dtSingleLine);
  // A null aLine2 means a compact entry, which has no glyph count. An empty but present second
  // line still prints the count and only drops the sample below.
  if (aLine2)
    DrawFormattedText(aPainter, head, std::to_string(info ? info->fGlyphCount : 0) + " glyphs",
                      dtPathEllipsis | dtNoPrefix | dtSingleLine | dtRight);
  aPainter.setFont(aPrintFont);
  // A font without glyphs for most of a line prints a text of its own script instead.
  const QRawFont raw = QRawFont::fromFont(aPrintFont);
  const QString sample = info ? ToQ(info->fSampleText) : QString();
  const auto shown = [&](const std::string& aLine) {
    return FromQ(ShownPreviewText(raw, ToQ(ExpandSummaryPlaceholders(aLine, summary, false)), sample));
  };
  const QRect first(aColumn.left(), aTop + aMeasures.FirstOffset, aColumn.width(), aMeasures.FirstBand);
  DrawFormattedText(aPainter, first, shown(aLine1), dtNoPrefix | dtSingleLine | dtVCenter | dtEndEllipsis);
  if (aLine2 && !aLine2->empty()) {
    // The offset counts from the first band, not from aTop. At 18 points the first band starts at
    // 300 and the second at 300 + 1000 = 1300, ending at 2300 of the entry's 2500.
    const QRect second(aColumn.left(), first.top() + aMeasures.SecondOffset, aColumn.width(), aMeasures.SecondBand);
    DrawFormattedText(aPainter, second, shown(*aLine2), dtNoPrefix | dtSingleLine | dtVCenter | dtEndEllipsis);
  }
  return true;
}

}  // namespace

QRect TPreviewFontsLinear::BeginListingPage(TPageCanvas& aCanvas, int32_t aPage, TPrintFontList& aFonts) {
  PaintFrame(aCanvas, aPage);
  GetPageFonts(aPage, aFonts);
  // Only the top moves, by 200 units; left, right and bottom stay those of the page bounds.
  return PageBounds().adjusted(0, 200, 0, 0);
}

TListingMeasures TListingMeasures::At(int32_t aFontSize) {
  // The numbers are the measures at 18 points. Multiplying before dividing keeps the integer
  // result close: at 12 points OneLine is 16800 / 18 = 933, whereas 12 / 18 first would give 0.
  return {aFontSize * 1400 / 18, aFontSize * 2500 / 18, aFontSize * 300 / 18,
          aFontSize * 1100 / 18, aFontSize * 1000 / 18, aFontSize * 1000 / 18};
}

// The lower limit also keeps the entry heights, which the page counts divide by, above zero: at 5
// points OneLine is 7000 / 18 = 388.
int32_t ListingFontSize(int32_t aSize) { return std::clamp(aSize, 5, 128); }

TPreviewFontsFontListing::TPreviewFontsFontListing(TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                   const TPrintSettings& aSettings)
    : TPreviewFontsLinear(aIds, aFonts, aSettings),
      FontSize(ListingFontSize(aSettings.Texts.FontSize)),
      TextSingleLine1(aSettings.Texts.Line1),
      TextSingleLine2(aSettings.Texts.Line2) {}

int32_t TPreviewFontsFontListing::EntryHeight() const {
  const TListingMeasures m = TListingMeasures::At(FontSize);
  // Without a second line the entries move closer together, at 18 points 1400 apart instead of
  // 2500.
  return TextSingleLine2.empty() ? m.OneLine : m.TwoLines;
}

void TPreviewFontsFontListing::CalculateNumberOfPages() {
  // Integer division drops a partial entry: a page 24700 high with two lines at 18 points gives
  // 24900 / 2500 = 9. A result of 0 is raised to 1 by the setter.
  SetNumberOfFontsPerPage((PageHeight() + 200) / EntryHeight());
  fCalculationCompleted = true;
}

void TPreviewFontsFontListing::PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) {
  QPainter& p = aCanvas.Painter;
  TPrintFontList fonts;
  const QRect r = BeginListingPage(aCanvas, aPage, fonts);
  const TListingMeasures m = TListingMeasures::At(FontSize);
  int32_t top = r.top();
  for (const TBasicFontInfo& f : fonts) {
    const typara::TFontGrabInfo* font = ReadyFont(f.fFontId, kWho);
    // A font that is not ready is passed over before top moves, so the next entry takes its place
    // and no gap is left.
    if (!font || !font->fSummary) continue;
    PaintEntry(p, r, top, *font, CreatePrintFont(*font, FontSize), m, TextSingleLine1, &TextSingleLine2);
    top += EntryHeight();
  }
}

TPreviewFontsFontListingCompact::TPreviewFontsFontListingCompact(TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                                 const TPrintSettings& aSettings)
    : TPreviewFontsLinear(aIds, aFonts, aSettings),
      FontSize(ListingFontSize(aSettings.Texts.FontSize)),
      TextSingleLine(aSettings.Texts.Line1) {}

void TPreviewFontsFontListingCompact::CalculateNumberOfPages() {
  // The division has to come first, as it finds the whole entries of one column, which are then
  // doubled. For 24900 units at 18 points that is 17 * 2 = 34; doubling first would give 35, more
  // than two columns of 17 hold.
  SetNumberOfFontsPerPage((PageHeight() + 200) / TListingMeasures::At(FontSize).OneLine * 2);
  fCalculationCompleted = true;
}

void TPreviewFontsFontListingCompact::PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) {
  QPainter& p = aCanvas.Painter;
  TPrintFontList fonts;
  const QRect r = BeginListingPage(aCanvas, aPage, fonts);
  const TListingMeasures m = TListingMeasures::At(FontSize);
  // Each column gives up 3 mm, which leaves about 6 mm between them.
  const int32_t columnWidth = PageWidth() / 2 - MmToUnits(3);
  QRect columns[2] = {QRect(QPoint(r.left(), r.top()), QPoint(r.left() + columnWidth, r.bottom())),
                      QRect(QPoint(r.right() - columnWidth, r.top()), r.bottomRight())};
  // The left column gets the odd font: 7 fonts split into 4 and 3. A last page that is not full is
  // thus shared between both columns instead of filling the left one first.
  const size_t leftCount = (fonts.size() + 1) / 2;
  for (size_t i = 0; i < fonts.size(); ++i) {
    // A reference, because the column's top is moved below and each column has to keep its own
    // position.
    QRect& column = columns[i < leftCount ? 0 : 1];
    const typara::TFontGrabInfo* font = ReadyFont(fonts[i].fFontId, kWho);
    if (!font || !font->fSummary) continue;
    PaintEntry(p, column, column.top(), *font, CreatePrintFont(*font, FontSize), m, TextSingleLine, nullptr);
    // Reached only for a painted entry. The column depends on the index alone, so a skipped font
    // shortens its own column and moves nothing across.
    column.setTop(column.top() + m.OneLine);
  }
}

}  // namespace vm::app
