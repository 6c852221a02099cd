/*
 * Holds what the layouts share: access to font records, text and glyph drawing, the page frame,
 * and the paging of a font list. A layout gets its page bounds first, then counts its pages;
 * InitPage requests the fonts of a page and its neighbours, PageInitialized tells whether their
 * records are available, and PaintPage draws them. Drawing goes through DrawFormattedText, whose
 * returned height is what callers use to move down the page. The painter, with its pen and font,
 * is shared state, so a step sets what it needs before drawing. CreatePreviewFonts picks the
 * layout.
 */
#include "app/print/pagelayouts.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLocale>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "app/Ncl/languagehandlers.h"
#include "app/print/charactergrid.h"
#include "app/print/fontinformation.h"
#include "app/print/fontlisting.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/placeholders.h"
#include "common/debug/logging.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm::app {

void TGrabberFontSource::Collect(const TPrintFontList& aFonts) { fGrabber.Collect(aFonts, false); }
typara::TFontGrabInfo* TGrabberFontSource::FindFontGrabInfo(uint32_t aFontId) {
  return fGrabber.FindFontGrabInfo(static_cast<int32_t>(aFontId));
}
void TGrabberFontSource::FlushOutdated() {
  // Holding the lock exclusively also keeps new readers out until the grabber has finished
  // flushing.
  std::unique_lock lock(fReading, std::try_to_lock);
  if (lock.owns_lock()) fGrabber.FlushOutdated();
}

void TGrabberFontSource::WithAvailableRecord(uint32_t aFontId,
                                             const std::function<void(const typara::TFontGrabInfo&)>& aRead) {
  // The shared lock is held for the whole of aRead. The callback must therefore not flush this
  // source from the same thread, nor keep the reference to the record after it returns.
  std::shared_lock lock(fReading);
  if (const typara::TFontGrabInfo* record = fGrabber.FindAvailable(static_cast<int32_t>(aFontId))) aRead(*record);
}

std::unique_ptr<TFontSummary> TGrabberFontSource::CopyAvailableSummary(uint32_t aFontId) {
  // Stays null when the lambda is not run, which is how a missing record is reported to the
  // caller.
  std::unique_ptr<TFontSummary> copy;
  WithAvailableRecord(aFontId, [&](const typara::TFontGrabInfo& aRecord) {
    copy = std::make_unique<TFontSummary>();
    copy->Assign(*aRecord.fSummary);
  });
  return copy;
}

// This default takes no lock, so a source whose records can be freed by another thread has to
// override it, as TGrabberFontSource does.
std::unique_ptr<TFontSummary> IPrintFontSource::CopyAvailableSummary(uint32_t aFontId) {
  const typara::TFontGrabInfo* record = FindFontGrabInfo(aFontId);
  if (!record || !record->Available() || !record->fSummary) return nullptr;
  auto copy = std::make_unique<TFontSummary>();
  copy->Assign(*record->fSummary);
  return copy;
}
// The grabber holds a callback bound to this object and lives on after it, so the binding is
// removed here.
TGrabberFontSource::~TGrabberFontSource() { SetReadyCallback({}); }
void TGrabberFontSource::SetReadyCallback(std::function<void()> aReady) {
  fReady = std::move(aReady);
  // fReady has to be assigned first, since it decides between binding Ready and registering an
  // empty callback.
  fGrabber.SetCallback(fReady ? typara::TGrabberReadyCallBack::Of<&TGrabberFontSource::Ready>(this)
                              : typara::TGrabberReadyCallBack());
}
void TGrabberFontSource::Ready(int32_t) {
  if (fReady) fReady();
}

// Shortens the text as the format asks, measures it, then draws it. The returned rectangle starts
// at aRect's top-left corner whatever the alignment, so only its width and height carry
// information. dtNoPrefix needs no handling, because Qt treats an ampersand as plain text unless
// told otherwise.
QRect DrawFormattedText(QPainter& aPainter, const QRect& aRect, const std::string& aText, uint32_t aFormat,
                        bool aDraw) {
  QString text = ToQ(aText).replace("\r\n", "\n");
  // dtRight wins over dtCenter; PaintBand and others add it to a format they already have.
  int flags = (aFormat & dtRight) ? Qt::AlignRight : (aFormat & dtCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
  const bool single = (aFormat & dtSingleLine) != 0;
  // With dtSingleLine set, dtWordBreak has no effect, and line breaks in the text become spaces.
  if (single) {
    flags |= Qt::TextSingleLine;
    flags |= (aFormat & dtBottom) ? Qt::AlignBottom : (aFormat & dtVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    text.replace('\n', ' ');
    const QFontMetrics metrics = aPainter.fontMetrics();
    // An ellipsis takes precedence over dtWholeCharacters, and of the two ellipses the one in the
    // middle wins.
    if (aFormat & (dtPathEllipsis | dtEndEllipsis)) {
      text = metrics.elidedText(text, (aFormat & dtPathEllipsis) ? Qt::ElideMiddle : Qt::ElideRight, aRect.width());
    } else if ((aFormat & dtWholeCharacters) && metrics.horizontalAdvance(text) > aRect.width()) {
      // Cuts between graphemes, so a letter is not parted from its combining marks. Prefixes are
      // measured whole because the advance of a text need not be the sum of its characters. If not
      // even the first grapheme fits, fits stays 0 and the text becomes empty.
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
      qsizetype fits = 0;
      for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (metrics.horizontalAdvance(text.left(at)) > aRect.width()) break;
        fits = at;
      }
      text.truncate(fits);
    }
  } else {
    flags |= Qt::AlignTop | ((aFormat & dtWordBreak) ? Qt::TextWordWrap : 0);
  }
  // Measured from the top of a very tall rectangle, so that neither aRect's height nor a vertical
  // alignment affects the result: three wrapped lines in room for two report the height of three.
  const QRect measured = aPainter.boundingRect(QRect(aRect.left(), aRect.top(), std::max(1, aRect.width()), 1 << 24),
                                               (flags & ~(Qt::AlignBottom | Qt::AlignVCenter)) | Qt::AlignTop, text);
  if (aDraw && !text.isEmpty() && aRect.width() > 0 && aRect.height() > 0) {
    aPainter.save();
    // Intersecting keeps a clip that the caller has set; save and restore limit the new one to
    // this text.
    aPainter.setClipRect(aRect, Qt::IntersectClip);
    aPainter.drawText(aRect, flags, text);
    aPainter.restore();
  }
  // An empty text has height 0, so callers that advance by the height do not move.
  return QRect(aRect.left(), aRect.top(), measured.width(), text.isEmpty() ? 0 : measured.height());
}

QFont LabelFont(double aPoints, bool aBold) {
  QFont font("sans-serif");
  font.setStyleHint(QFont::SansSerif);
  // The size is set in pixels because one painter unit is one page unit here: 8 points become 282,
  // whatever the device's resolution. Qt does not accept a pixel size of 0, hence the minimum.
  font.setPixelSize(std::max(1, PointsToUnits(aPoints)));
  font.setBold(aBold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The settings are copied but the font list is held by reference, so later changes to the list
// reach the layout and later changes to the settings do not.
TPreviewFonts::TPreviewFonts(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings)
    : fIds(aIds), fFonts(aFonts), fSettings(aSettings), fCurrentDateTime(std::time(nullptr)) {}

TPreviewFonts::~TPreviewFonts() = default;

void TPreviewFonts::InitPage(int32_t aPage) {
  // The page itself is requested first. No range test is needed here: a page number before the
  // first or after the last yields an empty list, which is skipped.
  for (int32_t page : {aPage, aPage + 1, aPage - 1}) {
    TPrintFontList fonts;
    GetPageFonts(page, fonts);
    if (!fonts.empty()) fFonts.Collect(fonts);
  }
}

bool TPreviewFonts::PageInitialized(int32_t aPage) {
  TPrintFontList fonts;
  GetPageFonts(aPage, fonts);
  return std::all_of(fonts.begin(), fonts.end(), [&](const TBasicFontInfo& f) {
    const typara::TFontGrabInfo* info = fFonts.FindFontGrabInfo(f.fFontId);
    return info && info->Available();
  });
}

typara::TFontGrabInfo* TPreviewFonts::ReadyFont(uint32_t aFontId, const char* aWho) {
  typara::TFontGrabInfo* info = fFonts.FindFontGrabInfo(aFontId);
  if (!info) {
    TLogCollector::LogWarning("%s but no vFontGrabInfo!", {aWho});
    return nullptr;
  }
  if (!info->Available()) {
    TLogCollector::LogWarning("%s but vFontGrabInfo not Available!", {aWho});
    return nullptr;
  }
  return info;
}

std::string TPreviewFonts::ExpandPagePlaceholders(const std::string& aText, int32_t aPage, bool aEditing) const {
  const QLocale locale;
  // A preview page keeps showing the moment stored in the layout, so repainting it does not change
  // its date; otherwise the clock is read at each call.
  const QDateTime when = QDateTime::fromSecsSinceEpoch(aEditing ? fCurrentDateTime : std::time(nullptr));
  const auto replace = [](const std::string& aIn, std::string_view aName, const std::string& aValue) {
    return ReplacePlaceholder(aIn, aName, aValue, false);
  };
  std::string out = aText;
  out = replace(out, "{DATE_TIME}", FromQ(locale.toString(when, QLocale::ShortFormat)));
  out = replace(out, "{DATE}", FromQ(locale.toString(when.date(), QLocale::ShortFormat)));
  out = replace(out, "{TIME}", FromQ(locale.toString(when.time(), QLocale::ShortFormat)));
  out = replace(out, "{Page_Number}", std::to_string(aPage));
  out = replace(out, "{Number_Of_Pages}", std::to_string(NumberOfPages()));
  // The title is put in last, so a font name that happens to contain a placeholder is printed as
  // it is.
  return replace(out, "{Title}", PageTitle());
}

QFont TPreviewFonts::CreatePrintFont(const typara::TFontGrabInfo& aFont, double aPoints) const {
  const TFontInformation* info = aFont.fSummary ? aFont.fSummary->FontInfo() : nullptr;
  std::string face = aFont.fCachedInfo.FullNameLoad;
  // A variable font goes by its full name, other fonts by the cached load name, with the family as
  // the fallback when that is empty.
  if (info && (info->fVariation == kFlagYes || face.empty())) face = info->fVariation == kFlagYes ? info->fFullFontName : info->fFamily;
  // The limit of 31 counts UTF-16 units, not UTF-8 bytes, which is why the name is converted there
  // and back. A name of 40 letters keeps its first 31.
  QFont font(ToQ(Utf16ToUtf8(Utf8ToUtf16(face).substr(0, 31))));
  font.setPixelSize(std::max(1, PointsToUnits(aPoints)));
  if (info) {
    // An unset weight of 0 leaves Qt's default; others are held to the 1 to 1000 that Qt allows.
    if (info->fWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int32_t>(info->fWeight, 1, 1000)));
    font.setItalic(info->fItalic == kFlagYes);
  }
  // Without merging, Qt does not borrow missing glyphs from other fonts, so the page shows what
  // this font itself contains.
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QPen TPreviewFonts::LinePen(int32_t aWidth) {
  // Qt draws a pen of width 0 one device pixel wide at any scale; the minimum of 1 keeps the line
  // in page units.
  QPen pen(Qt::black, std::max(1, aWidth), Qt::SolidLine, Qt::FlatCap);
  return pen;
}

void TPreviewFonts::BeginPage(QPainter& aPainter) {
  // Pen and brush are reset because one painter may still carry those of the page before.
  aPainter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  aPainter.setBrush(Qt::NoBrush);
}

void TPreviewFonts::PaintBand(TPageCanvas& aCanvas, int32_t aPage, bool aLine, int32_t aLineY, const QRect& aBand,
                              const std::string& aLeft, const std::string& aRight, uint32_t aVertical) {
  QPainter& p = aCanvas.Painter;
  const QRect& b = PageBounds();
  if (aLine) {
    p.setPen(LinePen(30));
    p.drawLine(b.left(), aLineY, b.right() + 1, aLineY);
  }
  p.setPen(Qt::black);
  p.setFont(LabelFont(8));
  const uint32_t format = dtEndEllipsis | dtNoPrefix | dtSingleLine | aVertical;
  DrawFormattedText(p, aBand, ExpandPagePlaceholders(aLeft, aPage, aCanvas.Editing), format);
  // Both texts share the same band, and only dtRight tells the second from the first.
  DrawFormattedText(p, aBand, ExpandPagePlaceholders(aRight, aPage, aCanvas.Editing), format | dtRight);
}

void TPreviewFonts::PaintHeader(TPageCanvas& aCanvas, int32_t aPage) {
  const QRect& b = PageBounds();
  const TPrintOptionsHeadersAndFooters& hf = fSettings.HeadersAndFooters;
  // The text sits at the bottom of the band, which ends 30 units above the content. The rule is 30
  // wide and centred on the content's top, so it reaches only 15 units up towards the text.
  PaintBand(aCanvas, aPage, hf.HeaderLine, b.top(), QRect(QPoint(b.left(), 0), QPoint(b.right(), b.top() - 30)),
            hf.HeaderLeft, hf.HeaderRight, dtBottom);
}

void TPreviewFonts::PaintFooter(TPageCanvas& aCanvas, int32_t aPage) {
  const QRect& b = PageBounds();
  const TPrintOptionsHeadersAndFooters& hf = fSettings.HeadersAndFooters;
  // A vertical format of 0 aligns the text to the top, so it hangs just below the rule while the
  // band runs on to the sheet's edge.
  PaintBand(aCanvas, aPage, hf.FooterLine, b.bottom(),
            QRect(QPoint(b.left(), b.bottom() + 20), QPoint(b.right(), Sheet().height())), hf.FooterLeft,
            hf.FooterRight, 0);
}

void TPreviewFonts::PaintFontTitle(QPainter& aPainter, QRect& aRect, const TFontSummary& aSummary) {
  aRect.setBottom(aRect.bottom() - 200);
  aPainter.setPen(Qt::black);
  aPainter.setFont(LabelFont(20, true));
  const QRect band(aRect.left(), aRect.top(), aRect.width(), 1000);
  DrawFormattedText(aPainter, band, aSummary.FontInfo() ? ListFontName(*aSummary.FontInfo()) : std::string(),
                    dtEndEllipsis | dtNoPrefix | dtSingleLine | dtVCenter | dtCenter);
  aRect.setTop(aRect.top() + 1000);
}

void TPreviewFonts::PaintLabelValueRow(QPainter& aPainter, QRect& aRect, int32_t aLabelWidth, const std::string& aLabel,
                                       const std::string& aValue) {
  // A text longer than its room ends in an ellipsis rather than being cut at the edge.
  const uint32_t format = dtNoPrefix | dtSingleLine | dtEndEllipsis;
  // The row is as high as the taller of its two texts; if both are empty, aRect does not move.
  int32_t height = 0;
  if (!aLabel.empty()) {
    const QRect label(aRect.left(), aRect.top(), aLabelWidth, aRect.height());
    height = std::max(height, DrawFormattedText(aPainter, label, aLabel, format).height());
  }
  if (!aValue.empty()) {
    // The value starts 4 mm after the label's room: a label width of 3500 puts it 3900 from the
    // left edge.
    const int32_t left = aRect.left() + aLabelWidth + 400;
    const QRect value(left, aRect.top(), aRect.right() - left + 1, aRect.height());
    height = std::max(height, DrawFormattedText(aPainter, value, aValue, format).height());
  }
  aRect.setTop(aRect.top() + height);
}

void TPreviewFonts::DrawTextAdvance(QPainter& aPainter, QRect& aRect, const std::string& aText, uint32_t aFormat) {
  const QRect measured = DrawFormattedText(aPainter, aRect, aText, aFormat);
  // The full text height is added even if part was clipped, so the top can pass the bottom. Texts
  // drawn into such a rectangle are then left out by DrawFormattedText.
  aRect.setTop(aRect.top() + measured.height());
}

int32_t TPreviewFonts::SampleHeight(QPainter& aPainter) {
  // A fixed text with tall and descending characters is measured instead of the one being drawn,
  // so glyphs in cells of equal height start at the same level.
  return aPainter.fontMetrics().boundingRect(QString::fromLatin1(kSampleHeightText)).height();
}

void TPreviewFonts::DrawGlyphCentered(QPainter& aPainter, const QRect& aCell, int64_t aCode, int32_t aGlyphIndex,
                                      int32_t aX, int32_t aY) {
  if (aCode <= 0) return;
  const int32_t x = aX < 0 ? aCell.left() + aCell.width() / 2 : aX;
  const int32_t y =
      aY < 0 ? aCell.top() + static_cast<int32_t>(std::lround((aCell.height() - SampleHeight(aPainter)) * 0.45)) : aY;
  aPainter.save();
  aPainter.setClipRect(aCell, Qt::IntersectClip);
  // Characters up to U+FFFF go the text way even when their glyph index is known.
  if (aCode > 0xFFFF && aGlyphIndex >= 0) {
    const QRawFont raw = QRawFont::fromFont(aPainter.font());
    if (raw.isValid()) {
      const quint32 glyph = static_cast<quint32>(aGlyphIndex);
      const QList<QPointF> advances = raw.advancesForGlyphIndexes({glyph});
      const qreal width = advances.isEmpty() ? 0 : advances.first().x();
      QGlyphRun run;
      run.setRawFont(raw);
      run.setGlyphIndexes({glyph});
      run.setPositions({QPointF(0, 0)});
      // A glyph run is placed by its baseline while y is the top of the text, so the ascent is
      // added.
      aPainter.drawGlyphRun(QPointF(x - width / 2, y + raw.ascent()), run);
    }
  } else {
    const std::string text = CodePointToText(aCode, false);
    const int32_t width = aPainter.fontMetrics().horizontalAdvance(ToQ(text));
    // The rectangle is at least as wide as the text and centred on x, so a wide glyph overhangs
    // evenly: text 1000 wide in a cell of 882 gets half = 501. The clip then trims it at the
    // cell's edges.
    const int32_t half = std::max(width, aCell.width()) / 2 + 1;
    aPainter.drawText(QRect(x - half, y, 2 * half, std::max(1, aCell.bottom() - y + 1)),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, ToQ(text));
  }
  aPainter.restore();
}

int32_t TPreviewFontsLinear::NumberOfPages() const {
  // Rounds up for one font or more: with 10 per page, 20 fonts give 19 / 10 + 1 = 2 pages and 21
  // give 3.
  return (static_cast<int32_t>(fIds.size()) - 1) / fNumberOfFontsPerPage + 1;
}

void TPreviewFontsLinear::GetPageFonts(int32_t aPage, TPrintFontList& aList) const {
  aList.clear();
  // This has to come before the conversion to size_t, where a negative page offset would wrap to a
  // huge index.
  if (aPage < 1) return;
  const size_t first = static_cast<size_t>(aPage - 1) * static_cast<size_t>(fNumberOfFontsPerPage);
  // The list's size ends a last page that is not full and leaves the result empty for a page past
  // the end. Page 3 with 10 per page covers indexes 20 to 29.
  for (size_t i = first; i < fIds.size() && i < first + static_cast<size_t>(fNumberOfFontsPerPage); ++i)
    aList.push_back(fIds[i]);
}

void TPreviewFontsLinear::PaintPage(int32_t aPage, TPageCanvas& aCanvas) {
  try {
    PaintPageContent(aPage, aCanvas);
  } catch (const std::exception& e) {
    TLogCollector::LogError("PaintPage %d: %s", {aPage, e.what()});
  }
}

// The minimum also keeps the divisor in NumberOfPages from being zero.
void TPreviewFontsLinear::SetNumberOfFontsPerPage(int32_t aCount) { fNumberOfFontsPerPage = std::max(1, aCount); }

std::unique_ptr<TPreviewFonts> CreatePreviewFonts(TPrintOptions aOptions, TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                  const TPrintSettings& aSettings) {
  switch (aOptions) {
    case TPrintOptions::poCharacterSet: {
      auto grid = std::make_unique<TPreviewFontsCharacterGrid>(aIds, aFonts, aSettings);
      // These measures are in hundredths of a millimetre, so a column is at least 10.5 mm wide and
      // a row 13 mm high.
      grid->SetMinColumnWidth(1050);
      grid->SetHeaderHeight(440);
      grid->SetRowHeight(1300);
      return grid;
    }
    case TPrintOptions::poFontListing: return std::make_unique<TPreviewFontsFontListing>(aIds, aFonts, aSettings);
    case TPrintOptions::poFontListingCompact:
      return std::make_unique<TPreviewFontsFontListingCompact>(aIds, aFonts, aSettings);
    // Any option without a case of its own gets the font information layout, so the result is not
    // null.
    default: return std::make_unique<TPreviewFontsFontInformation>(aIds, aFonts, aSettings);
  }
}

}  // namespace vm::app
