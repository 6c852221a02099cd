#pragma once
// Page layouts: a list of fonts turned into numbered pages, any of which is painted on demand onto
// a page canvas, the same object serving the preview window (one page at a time, recorded) and the
// print job (the pages one after another onto the printer).
//
// Units: every position and size on a page is in hundredths of a millimetre from the sheet's
// top-left corner (the canvas's painter is scaled to them); font sizes given in points are
// converted with PointsToUnits. So the conversions of the two directions are the same.
//
// Threads: a layout is used by one thread at a time: the main thread while the preview shows it,
// the print job's worker while printing. The font source it reads is thread-safe. The character
// set layout also has a counting thread of its own (charactergrid.h).
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/fonttypes/fonttypes.h"
#include "app/print/printsettings.h"
#include "app/typara/charactermappings.h"

namespace vm {
class TFontSummary;
}

namespace vm::typara {
class TFontGrabInfo;
class TTyparaFontGrabber;
}  // namespace vm::typara

namespace vm::app {

using TPrintFontList = std::vector<TBasicFontInfo>;

inline int32_t MmToUnits(double aMillimetres) { return static_cast<int32_t>(std::lround(aMillimetres * 100)); }
inline int32_t PointsToUnits(double aPoints) { return static_cast<int32_t>(std::lround(aPoints * 2540.0 / 72.0)); }

// What the layouts need of the font grabber: the fonts of a page asked for (summaries without
// font data, and the private copies), and each font's record.
class IPrintFontSource {
 public:
  virtual ~IPrintFontSource() = default;
  virtual void Collect(const TPrintFontList& aFonts) = 0;
  // The font's record, or null; valid until FlushOutdated runs on the same thread.
  virtual typara::TFontGrabInfo* FindFontGrabInfo(uint32_t aFontId) = 0;
  virtual void FlushOutdated() = 0;
  // Run on the main thread when every font of the latest collection is ready (empty: nobody).
  virtual void SetReadyCallback(std::function<void()> aReady) = 0;
  // A copy of the font's summary once its record is available; null otherwise. For readers on
  // another thread than the one that flushes (the character set layout's counting thread): the
  // copy is taken while no flush of this source can free the record.
  virtual std::unique_ptr<TFontSummary> CopyAvailableSummary(uint32_t aFontId);
};

class TGrabberFontSource : public IPrintFontSource {
 public:
  explicit TGrabberFontSource(typara::TTyparaFontGrabber& aGrabber) : fGrabber(aGrabber) {}
  ~TGrabberFontSource() override;
  void Collect(const TPrintFontList& aFonts) override;
  typara::TFontGrabInfo* FindFontGrabInfo(uint32_t aFontId) override;
  void FlushOutdated() override;
  void SetReadyCallback(std::function<void()> aReady) override;
  std::unique_ptr<TFontSummary> CopyAvailableSummary(uint32_t aFontId) override;
  // Runs aRead with the font's available record (not at all when there is none) while flushes
  // through this source are held off: a flush that comes meanwhile is skipped, never waited for,
  // so the main thread does not wait on a reader; the next one drops what it left.
  void WithAvailableRecord(uint32_t aFontId, const std::function<void(const typara::TFontGrabInfo&)>& aRead);

 private:
  void Ready(int32_t aCollectId);

  typara::TTyparaFontGrabber& fGrabber;
  std::function<void()> fReady;
  std::shared_mutex fReading;  // shared by readers of WithAvailableRecord, tried by FlushOutdated
};

// Text formats of the page texts (the flags of the classic text-drawing routine), and one of our
// own: dtWholeCharacters ends a single line that is wider than its rectangle at the last whole
// character that fits, so that no character is cut in half at the rectangle's edge.
enum TTextFormat : uint32_t {
  dtCenter = 0x1, dtRight = 0x2, dtVCenter = 0x4, dtBottom = 0x8, dtWordBreak = 0x10, dtSingleLine = 0x20,
  dtNoPrefix = 0x800, dtPathEllipsis = 0x4000, dtEndEllipsis = 0x8000, dtWholeCharacters = 0x40000000,
};

// The canvas one page is painted on: the painter in page units; Editing is set for the preview's
// page (the page's date is the layout's creation) and clear on paper (the date is now).
struct TPageCanvas {
  QPainter& Painter;
  bool Editing = false;
};

// Draws aText into aRect with aFormat (clipped to aRect); returns the rectangle the text takes (the
// measure of the format: the single line's width, or the wrapped lines' height in aRect's width).
QRect DrawFormattedText(QPainter& aPainter, const QRect& aRect, const std::string& aText, uint32_t aFormat,
                        bool aDraw = true);
// A label font ("sans-serif") of aPoints points in page units.
QFont LabelFont(double aPoints, bool aBold = false);

class TPreviewFonts {
 public:
  static constexpr const char* kSampleHeightText = "1!_{]bdpqXHQPDByYjWgq\\|~',./";

  // aIds and aFonts are not owned and outlive the layout.
  TPreviewFonts(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings);
  virtual ~TPreviewFonts();
  TPreviewFonts(const TPreviewFonts&) = delete;
  TPreviewFonts& operator=(const TPreviewFonts&) = delete;

  // The sheet (from 0, 0 to the paper's size) and the content area within it.
  void SetPage(const QSize& aSheet, const QRect& aPageBounds) {
    fSheet = aSheet;
    fPageBounds = aPageBounds;
  }
  const QRect& PageBounds() const { return fPageBounds; }
  const QSize& Sheet() const { return fSheet; }
  int32_t PageWidth() const { return fPageBounds.width(); }
  int32_t PageHeight() const { return fPageBounds.height(); }
  bool CalculationCompleted() const { return fCalculationCompleted.load(); }
  const TPrintFontList& Ids() const { return fIds; }
  const TPrintSettings& Settings() const { return fSettings; }
  std::time_t CreatedAt() const { return fCurrentDateTime; }
  // For tests: the moment a preview page shows.
  void SetCreatedAt(std::time_t aTime) { fCurrentDateTime = aTime; }

  // The text of "{Title}" and of the print job's name.
  virtual std::string PageTitle() const = 0;
  virtual int32_t NumberOfPages() const = 0;
  // The fonts of page aPage (from 1); none for a page out of range.
  virtual void GetPageFonts(int32_t aPage, TPrintFontList& aList) const = 0;
  // Asks for the fonts of aPage, then of the pages after and before it.
  virtual void InitPage(int32_t aPage);
  virtual void Finalize() {}
  virtual void PaintPage(int32_t aPage, TPageCanvas& aCanvas) = 0;
  // Whether every font of aPage is ready to paint (a page without fonts is).
  virtual bool PageInitialized(int32_t aPage);
  // Called once the page is set.
  virtual void CalculateNumberOfPages() = 0;
  void FlushOutdated() { fFonts.FlushOutdated(); }

  // The page placeholders, in this order and in any letter case: "{DATE_TIME}", "{DATE}",
  // "{TIME}", "{Page_Number}", "{Number_Of_Pages}", "{Title}".
  std::string ExpandPagePlaceholders(const std::string& aText, int32_t aPage, bool aEditing) const;

 protected:
  // The font's record when it is there and available; else logs the text of the layout and null.
  typara::TFontGrabInfo* ReadyFont(uint32_t aFontId, const char* aWho);
  QFont CreatePrintFont(const typara::TFontGrabInfo& aFont, double aPoints) const;
  // A solid black pen of aWidth hundredths of a millimetre with flat ends.
  static QPen LinePen(int32_t aWidth);
  void PaintHeader(TPageCanvas& aCanvas, int32_t aPage);
  void PaintFooter(TPageCanvas& aCanvas, int32_t aPage);
  // The page frame: header and footer, each with the page placeholders of this page.
  void PaintFrame(TPageCanvas& aCanvas, int32_t aPage) {
    BeginPage(aCanvas.Painter);
    PaintHeader(aCanvas, aPage);
    PaintFooter(aCanvas, aPage);
  }
  // The title band: aRect loses 2 mm at the bottom and 10 mm at the top.
  void PaintFontTitle(QPainter& aPainter, QRect& aRect, const TFontSummary& aSummary);
  // One row of facts: the label in aLabelWidth, the value after it, each a single line that ends in
  // an ellipsis where it is longer than its room; aRect's top moves down by the row's height.
  void PaintLabelValueRow(QPainter& aPainter, QRect& aRect, int32_t aLabelWidth, const std::string& aLabel,
                          const std::string& aValue);
  // Draws and moves aRect's top down by the text's height.
  void DrawTextAdvance(QPainter& aPainter, QRect& aRect, const std::string& aText, uint32_t aFormat);
  // One character centred on aX with its top at aY (defaults when negative: the cell's centre and
  // 0.45 of the room left by the sample height), clipped to the cell; characters past U+FFFF are
  // drawn by glyph index when it is known.
  void DrawGlyphCentered(QPainter& aPainter, const QRect& aCell, int64_t aCode, int32_t aGlyphIndex, int32_t aX = -1,
                         int32_t aY = -1);
  // The height of kSampleHeightText in the painter's font.
  static int32_t SampleHeight(QPainter& aPainter);
  static void BeginPage(QPainter& aPainter);

 private:
  // A header or footer: the optional rule at aLineY, then the left and right texts in aBand.
  void PaintBand(TPageCanvas& aCanvas, int32_t aPage, bool aLine, int32_t aLineY, const QRect& aBand,
                 const std::string& aLeft, const std::string& aRight, uint32_t aVertical);

 protected:

  TPrintFontList& fIds;
  IPrintFontSource& fFonts;
  TPrintSettings fSettings;
  TFontCharacterMappings TheFontCharacterMappings;

 private:
  QSize fSheet;
  QRect fPageBounds;
  std::time_t fCurrentDateTime;

 protected:
  std::atomic<bool> fCalculationCompleted{false};
};

// The layouts that put a fixed number of fonts on every page.
class TPreviewFontsLinear : public TPreviewFonts {
 public:
  using TPreviewFonts::TPreviewFonts;
  int32_t NumberOfPages() const override;
  void GetPageFonts(int32_t aPage, TPrintFontList& aList) const override;
  // Paints through PaintPageContent; an error is logged and leaves the page as far as it got.
  void PaintPage(int32_t aPage, TPageCanvas& aCanvas) override;
  int32_t NumberOfFontsPerPage() const { return fNumberOfFontsPerPage; }

 protected:
  virtual void PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) = 0;
  // A listing's page: the frame painted, aFonts the page's fonts; the room for the entries (2 mm
  // below the content area's top).
  QRect BeginListingPage(TPageCanvas& aCanvas, int32_t aPage, TPrintFontList& aFonts);
  // At least one font per page: an entry taller than the page still gets a page of its own.
  void SetNumberOfFontsPerPage(int32_t aCount);

 private:
  int32_t fNumberOfFontsPerPage = 1;
};

// The layout for a print option (the character set layout with the preview's grid measures).
std::unique_ptr<TPreviewFonts> CreatePreviewFonts(TPrintOptions aOptions, TPrintFontList& aIds, IPrintFontSource& aFonts,
                                                  const TPrintSettings& aSettings);

}  // namespace vm::app
