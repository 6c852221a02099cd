#pragma once
// The font information layout: one font per page with its title, a table of its facts, the
// printable ASCII characters in a grid and a waterfall of the sample line and paragraph in eleven
// sizes.
#include <utility>

#include "app/print/pagelayouts.h"

namespace vm::app {

class TPreviewFontsFontInformation : public TPreviewFontsLinear {
 public:
  static constexpr int32_t kWaterfallSizes[] = {6, 8, 10, 12, 14, 18, 24, 30, 36, 48, 72};

  TPreviewFontsFontInformation(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings);
  std::string PageTitle() const override;
  void CalculateNumberOfPages() override;
  // The ASCII grid's columns and rows for a content width (cells of 25 by 27 points).
  static std::pair<int32_t, int32_t> AsciiGridSize(int32_t aWidth);

 protected:
  void PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) override;

 private:
  void PaintAsciiCharacterSet(QPainter& aPainter, QRect& aRect, const typara::TFontGrabInfo& aFont);
  void PaintWaterfall(QPainter& aPainter, const QRect& aRect, const typara::TFontGrabInfo& aFont);

  std::string TextSingleLine;
  std::string TextParagraph;
};

}  // namespace vm::app
