#pragma once
// The character set layout: every character of up to ten fonts in a grid, one font after the
// other, each from a new page, grouped by Unicode block with a grey caption band per block. How
// many pages a font takes depends on its character map, so a counting thread reads each font's
// summary and appends the pages; the count grows while it runs (OnNumberOfPagesChange, at most
// every 750 ms on the main thread) until CalculationCompleted.
//
// Threads: the counting thread appends to fPageList and the preview or the print job reads it,
// both under fPageLock. Notifications reach the main thread through synchronised calls only, and
// are skipped once termination has been requested. Stopping the thread (recalculating, destroying)
// requests termination and waits, running the thread's synchronised calls meanwhile.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/print/pagelayouts.h"
#include "common/threading/threadex.h"

namespace vm::app {

// One page of the grid: the font (its index in the print list) and its rows on this page
// (FirstRow > LastRow: a page with the title only).
struct TPageCharacterGrid {
  int32_t Index = 0;
  int32_t FirstRow = 0;
  int32_t LastRow = -1;
};

using TNotifyNumberOfPagesEvent = std::function<void(int32_t aNumberOfPages)>;

// The pages of one font with aRows rows: a page is full when the next row (with its block's
// caption when it starts one) no longer fits aGridHeight.
void AddFontPages(std::vector<TPageCharacterGrid>& aPages, int32_t aIndex, int32_t aRows, int32_t aGridHeight,
                  int32_t aRowHeight, int32_t aHeaderHeight, const std::function<bool(int32_t aRow)>& aBlockStart);

class TPreviewFontsCharacterGrid : public TPreviewFonts {
 public:
  static constexpr size_t kMaxFonts = 10;

  // Shortens aIds to its first ten fonts.
  TPreviewFontsCharacterGrid(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings);
  ~TPreviewFontsCharacterGrid() override;

  std::string PageTitle() const override;
  int32_t NumberOfPages() const override;
  void GetPageFonts(int32_t aPage, TPrintFontList& aList) const override;
  void PaintPage(int32_t aPage, TPageCanvas& aCanvas) override;
  void CalculateNumberOfPages() override;
  void Clear();
  TPageCharacterGrid Page(int32_t aPage) const;

  int32_t NumberOfColumns() const { return fNumberOfColumns; }
  void SetMinColumnWidth(int32_t aValue) { fMinColumnWidth = aValue; }
  void SetHeaderHeight(int32_t aValue) { fHeaderHeight = aValue; }
  void SetRowHeight(int32_t aValue) { fRowHeight = aValue; }
  int32_t RowHeight() const { return fRowHeight; }
  int32_t HeaderHeight() const { return fHeaderHeight; }
  // Run on the main thread while counting; set it before CalculateNumberOfPages.
  TNotifyNumberOfPagesEvent OnNumberOfPagesChange;

 private:
  class TCalcNumberOfPagesThread;
  void StopThread();
  void PaintRow(QPainter& aPainter, QRect& aRect, int32_t aRow);

  mutable std::mutex fPageLock;  // guards fPageList
  std::vector<TPageCharacterGrid> fPageList;
  int32_t fRowHeight = 1300;
  int32_t fNumberOfColumns = 0;
  int32_t fHeaderHeight = 440;
  int32_t fMinColumnWidth = 1050;
  std::unique_ptr<TCalcNumberOfPagesThread> TheThread;
};

}  // namespace vm::app
