/*
 * Divides the character grids of the listed fonts into pages and paints one page on request.
 * CalculateNumberOfPages fixes the column count and starts a thread that works out each font's
 * rows and appends page records holding a font index and a row range. PaintPage later takes such a
 * record, rebuilds the same font's mappings and draws those rows one below the other. Row numbers
 * mean the same on both sides only while the column count and the mappings agree, and the row and
 * caption heights used for counting must match those used for painting.
 */
#include "app/print/charactergrid.h"

#include <chrono>

#include "app/typara/fontgrabber.h"
#include "app/utils/codepoints.h"
#include "common/debug/logging.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

namespace {

// Used for counting and for painting alike, so that both see the same rows. A summary without font
// information is treated as an empty record.
void RebuildMappings(TFontCharacterMappings& aMappings, const TFontSummary& aSummary) {
  static const TFontInformation kNone;
  const TFontInformation& info = aSummary.FontInfo() ? *aSummary.FontInfo() : kNone;
  aMappings.Rebuild(aSummary.FontId(), info.fFullFontName, static_cast<uint32_t>(info.fPlatformId), info.fEncodingId,
                    info.fCMAPData, info.fGlyphCount, static_cast<TFontType>(info.fFontType));
}

// Shortens the caller's own list and returns it, which lets the constructor do this before the
// base class receives the list.
TPrintFontList& FirstFonts(TPrintFontList& aIds, size_t aCount) {
  if (aIds.size() > aCount) aIds.erase(aIds.begin() + static_cast<std::ptrdiff_t>(aCount), aIds.end());
  return aIds;
}

}  // namespace

// With a grid height of 4000, rows of 1300, captions of 440 and blocks starting at rows 0 and 2,
// rows 0 and 1 use 1740 + 1300 = 3040. Row 2 needs 1740 more, which makes 4780, so the page closes
// with rows 0 to 1 and row 2 opens the next one.
void AddFontPages(std::vector<TPageCharacterGrid>& aPages, int32_t aIndex, int32_t aRows, int32_t aGridHeight,
                  int32_t aRowHeight, int32_t aHeaderHeight, const std::function<bool(int32_t aRow)>& aBlockStart) {
  if (aRows <= 0) {
    // The last row lies before the first, so the row loop in PaintPage does nothing and the font
    // still gets its title page.
    aPages.push_back({aIndex, 0, -1});
    return;
  }
  int32_t first = 0, used = 0;
  for (int32_t row = 0; row < aRows; ++row) {
    // Must follow the same rule as PaintRow, which draws a caption only on a block's first row: a
    // block continued on a new page gets no second caption.
    const int32_t height = aRowHeight + (aBlockStart(row) ? aHeaderHeight : 0);
    // A row that fits no page at all still goes on a page of its own.
    if (aGridHeight < used + height && row > first) {
      aPages.push_back({aIndex, first, row - 1});
      first = row;
      used = 0;
    }
    used += height;
  }
  aPages.push_back({aIndex, first, aRows - 1});
}

// Reads the layout's fonts, column count and heights without a lock, so these have to be set
// before the thread starts and left alone while it runs.
class TPreviewFontsCharacterGrid::TCalcNumberOfPagesThread final : public TThreadEx {
 public:
  TCalcNumberOfPagesThread(TPreviewFontsCharacterGrid& aLayout, int32_t aGridHeight)
      : TThreadEx("TCalcNumberOfPagesThread"), fLayout(aLayout), fGridHeight(aGridHeight) {}
  // Waits here, while this class's members still exist, because Execute uses them until it
  // returns.
  ~TCalcNumberOfPagesThread() override { TerminateAndWait(); }

  std::function<void()> OnFinished;

 protected:
  // The index advances only after a font's pages have been added, so pages stay in font order; a
  // font whose record is not ready is tried again on the next turn.
  void Execute() override {
    const TPrintFontList ids = fLayout.fIds;
    const int32_t columns = fLayout.fNumberOfColumns;
    size_t i = 0;
    while (i < ids.size() && !CheckTerminated()) {
      // Also spaces out the retries, which would otherwise spin while a record is being collected.
      Sleep(20);
      if (!fLayout.fFonts.FindFontGrabInfo(ids[i].fFontId)) {
        fLayout.fFonts.FlushOutdated();
        TLogCollector::LogWarning("TCalcNumberOfPagesThread but no vFontGrabInfo!");
        fLayout.fFonts.Collect({ids[i]});
        continue;
      }
      // The thread's own copy: the preview may flush the record on the main thread meanwhile.
      const std::unique_ptr<TFontSummary> summary = fLayout.fFonts.CopyAvailableSummary(ids[i].fFontId);
      if (!summary) {
        TLogCollector::LogWarning("TCalcNumberOfPagesThread but vFontGrabInfo not Available!");
        continue;
      }
      RebuildMappings(fMappings, *summary);
      // Zero columns give zero rows, and AddFontPages then adds a title page only.
      const auto rows = static_cast<int32_t>(columns > 0 ? fMappings.GetGridSize(columns) : 0);
      std::vector<TPageCharacterGrid> pages;
      AddFontPages(pages, static_cast<int32_t>(i), rows, fGridHeight, fLayout.fRowHeight, fLayout.fHeaderHeight,
                   [&](int32_t aRow) { return fMappings.IsBlockStartRow(columns, aRow); });
      for (const TPageCharacterGrid& page : pages) AddPage(page);
      ++i;
    }
    fLayout.fFonts.FlushOutdated();
    // A stopped run reports nothing more, so OnFinished is not called and the calculation stays
    // marked as incomplete.
    if (Terminated()) return;
    // Pages added within 750 ms of the last notification have not been announced yet; this call
    // delivers the final count before OnFinished.
    NumberOfPagesChange();
    Synchronize([this] {
      if (OnFinished) OnFinished();
    }, "DoFinished");
  }

 private:
  void AddPage(const TPageCharacterGrid& aPage) {
    {
      // The lock is released before the notification below. That handler takes the same lock on
      // the main thread through NumberOfPages while this thread waits for it, so holding it would
      // block both.
      std::lock_guard lock(fLayout.fPageLock);
      fLayout.fPageList.push_back(aPage);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - fUpdateTime > std::chrono::milliseconds(750)) {
      NumberOfPagesChange();
      fUpdateTime = now;
    }
  }
  void NumberOfPagesChange() {
    Synchronize([this] {
      if (Terminated() || !fLayout.OnNumberOfPagesChange) return;
      // An exception from the handler ends here and the counting goes on.
      try {
        fLayout.OnNumberOfPagesChange(fLayout.NumberOfPages());
      } catch (...) {
      }
    }, "NumberOfPagesChange");
  }

  TPreviewFontsCharacterGrid& fLayout;
  const int32_t fGridHeight;
  TFontCharacterMappings fMappings;  // the thread's own
  std::chrono::steady_clock::time_point fUpdateTime{};
};

TPreviewFontsCharacterGrid::TPreviewFontsCharacterGrid(TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                       const TPrintSettings& aSettings)
    : TPreviewFonts(FirstFonts(aIds, kMaxFonts), aFonts, aSettings) {}

// Stops the thread before any member or the base class is destroyed, since it uses the page list,
// its lock, the fonts and the ids.
TPreviewFontsCharacterGrid::~TPreviewFontsCharacterGrid() { StopThread(); }

void TPreviewFontsCharacterGrid::StopThread() { TheThread.reset(); }

std::string TPreviewFontsCharacterGrid::PageTitle() const {
  return fIds.size() == 1 ? fIds[0].fFullFontName + " Character Set" : "Character Set";
}

int32_t TPreviewFontsCharacterGrid::NumberOfPages() const {
  std::lock_guard lock(fPageLock);
  return static_cast<int32_t>(fPageList.size());
}

// Pages count from 1; any other number yields index -1, which GetPageFonts turns into an empty
// list. The record is returned by value because the vector may move its elements when the thread
// appends.
TPageCharacterGrid TPreviewFontsCharacterGrid::Page(int32_t aPage) const {
  std::lock_guard lock(fPageLock);
  if (aPage < 1 || aPage > static_cast<int32_t>(fPageList.size())) return {-1, 0, -1};
  return fPageList[static_cast<size_t>(aPage - 1)];
}

void TPreviewFontsCharacterGrid::GetPageFonts(int32_t aPage, TPrintFontList& aList) const {
  aList.clear();
  const TPageCharacterGrid page = Page(aPage);
  if (page.Index >= 0 && static_cast<size_t>(page.Index) < fIds.size()) aList.push_back(fIds[static_cast<size_t>(page.Index)]);
}

void TPreviewFontsCharacterGrid::Clear() {
  std::lock_guard lock(fPageLock);
  fPageList.clear();
}

void TPreviewFontsCharacterGrid::CalculateNumberOfPages() {
  // The old thread must be gone before the list is cleared, or it could still add pages of the
  // previous layout.
  StopThread();
  fCalculationCompleted = false;
  Clear();
  // Whole columns only: a width of 19000 with a minimum of 1050 gives 18, and PaintRow spreads the
  // remainder over the cells. A page narrower than one column gives 0.
  fNumberOfColumns = PageWidth() >= 1 && fMinColumnWidth >= 1 ? PageWidth() / fMinColumnWidth : 0;
  TheThread = std::make_unique<TCalcNumberOfPagesThread>(*this, PageHeight() - 1200);
  TCalcNumberOfPagesThread* thread = TheThread.get();
  thread->OnFinished = [this, thread] {
    // StopThread's reset empties the pointer before it deletes the thread, so a finish that
    // arrives during the wait no longer matches and cannot mark the new calculation as complete.
    if (TheThread.get() == thread) fCalculationCompleted = true;
  };
  thread->AfterConstruction();
  // Starts last, when the column count, the empty page list and OnFinished are all in place.
  thread->Start();
}

void TPreviewFontsCharacterGrid::PaintPage(int32_t aPage, TPageCanvas& aCanvas) {
  TPrintFontList fonts;
  GetPageFonts(aPage, fonts);
  if (fonts.empty()) return;
  const typara::TFontGrabInfo* font = fFonts.FindFontGrabInfo(fonts[0].fFontId);
  // A font whose record is not available at the moment leaves the page blank.
  if (!font || !font->Available() || !font->fSummary) return;
  try {
    const TPageCharacterGrid page = Page(aPage);
    RebuildMappings(TheFontCharacterMappings, *font->fSummary);
    QPainter& p = aCanvas.Painter;
    QRect r = PageBounds();
    PaintFrame(aCanvas, aPage);
    PaintFontTitle(p, r, *font->fSummary);
    const QFont printFont = CreatePrintFont(*font, 18);
    for (int32_t row = page.FirstRow; row <= page.LastRow; ++row) {
      // Set again for each row, because PaintRow leaves the small label font in the painter.
      p.setFont(printFont);
      PaintRow(p, r, row);
    }
  } catch (const std::exception& e) {
    TLogCollector::LogError("PaintPage %d: %s", {aPage, e.what()});
  }
}

void TPreviewFontsCharacterGrid::PaintRow(QPainter& aPainter, QRect& aRect, int32_t aRow) {
  // At least one column, so that the division in edge is defined even when the calculated count is
  // 0.
  const int32_t n = std::max(1, fNumberOfColumns);
  const TFontCharacterMappings& m = TheFontCharacterMappings;
  const QFont printFont = aPainter.font();
  if (m.IsBlockStartRow(n, aRow)) {
    const QRect band(aRect.left(), aRect.top(), aRect.width(), fHeaderHeight);
    const QColor grey(224, 224, 224);
    aPainter.setPen(QPen(grey, 1));
    aPainter.setBrush(grey);
    aPainter.drawRect(band);
    aPainter.setBrush(Qt::NoBrush);
    aPainter.setPen(LinePen(20));
    aPainter.drawLine(band.left(), band.top(), band.right() + 1, band.top());
    aPainter.drawLine(band.left(), band.bottom(), band.right() + 1, band.bottom());
    aPainter.drawLine(band.left() + 10, band.top(), band.left() + 10, band.bottom() + 1);
    aPainter.drawLine(band.right() - 10, band.top(), band.right() - 10, band.bottom() + 1);
    aPainter.setPen(Qt::black);
    aPainter.setFont(LabelFont(9));
    DrawFormattedText(aPainter, band.adjusted(100, 0, -100, 0), m.GetRowCaption(n, aRow),
                      dtNoPrefix | dtSingleLine | dtVCenter);
    aRect.setTop(aRect.top() + fHeaderHeight);
  }
  aPainter.setFont(printFont);
  const int32_t sample = SampleHeight(aPainter);
  const int32_t left = aRect.left() + 10, width = aRect.width() - 20;
  // Each edge is rounded from the full width, so errors do not add up: a width of 1000 in 3
  // columns gives 333, 667 and 1000. Neighbouring cells share an edge and leave no gap.
  const auto edge = [&](int32_t c) { return left + static_cast<int32_t>(std::lround(static_cast<double>(c) * width / n)); };
  std::vector<TGlyphIndexAndCharMapping> cells;
  for (int32_t c = 0; c < n; ++c) {
    cells.push_back(m.GetGridCell(n, c, aRow));
    const QRect cell(QPoint(edge(c), aRect.top()), QPoint(edge(c + 1) - 1, aRect.top() + fRowHeight - 1));
    DrawGlyphCentered(aPainter, cell, cells.back().CharMapping, cells.back().GlyphIndex, -1,
                      cell.top() + 100 + static_cast<int32_t>(std::lround((fRowHeight - sample) * 0.45)));
  }
  aPainter.setFont(LabelFont(6));
  const TPrintOptionsCharacterGrid& g = fSettings.CharacterGrid;
  // Platform 3 with encoding 0 is the Windows symbol encoding of a character map, whose codes the
  // labels treat differently.
  const bool symbol = m.PlatformID() == 3 && m.EncodingId() == 0;
  for (int32_t c = 0; c < n; ++c) {
    const int64_t code = cells[static_cast<size_t>(c)].CharMapping;
    // A cell without a character code gets no labels, though its glyph pass and grid lines are the
    // same as for the others.
    if (code <= 0) continue;
    const QRect cell = QRect(QPoint(edge(c), aRect.top()), QPoint(edge(c + 1) - 1, aRect.top() + fRowHeight - 1))
                           .adjusted(50, 20, -50, -20);
    if (g.ShowCharCodePoint)
      DrawFormattedText(aPainter, cell, CharCodeText(code, symbol, g.ValuesInHex), dtNoPrefix | dtSingleLine);
    if (g.ShowAsciiChar)
      DrawFormattedText(aPainter, cell, Latin1CharText(code, symbol), dtNoPrefix | dtSingleLine | dtRight);
  }
  aPainter.setPen(LinePen(20));
  aPainter.drawLine(aRect.left(), aRect.top(), aRect.right() + 1, aRect.top());
  aPainter.drawLine(aRect.left(), aRect.top() + fRowHeight, aRect.right() + 1, aRect.top() + fRowHeight);
  // One line more than there are columns, the last one closing the right border.
  for (int32_t c = 0; c <= n; ++c) aPainter.drawLine(edge(c), aRect.top(), edge(c), aRect.top() + fRowHeight + 1);
  // The next row draws its glyphs without choosing a pen unless it starts a block, so black has to
  // be restored here.
  aPainter.setPen(Qt::black);
  // The caller's rectangle moves down by the row, and by the caption above where there was one:
  // the same heights AddFontPages counted.
  aRect.setTop(aRect.top() + fRowHeight);
}

}  // namespace vm::app
