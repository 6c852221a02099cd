#pragma once
// The font listing layouts: many fonts per page, each an entry with its name and one or two sample
// lines set in the font; the compact listing puts one-line entries in two columns. The entries'
// heights scale with the text size (5 to 128 points).
#include "app/print/pagelayouts.h"

namespace vm::app {

// The measures of an entry at aFontSize points, in page units.
struct TListingMeasures {
  int32_t OneLine, TwoLines, FirstOffset, FirstBand, SecondOffset, SecondBand;
  static TListingMeasures At(int32_t aFontSize);
};

// The text size the listings use: aSize raised to 5 and lowered to 128 points.
int32_t ListingFontSize(int32_t aSize);

class TPreviewFontsFontListing : public TPreviewFontsLinear {
 public:
  TPreviewFontsFontListing(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings);
  std::string PageTitle() const override { return "Font Listing"; }
  void CalculateNumberOfPages() override;
  int32_t EntryHeight() const;

 protected:
  void PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) override;

 private:
  int32_t FontSize;
  std::string TextSingleLine1, TextSingleLine2;
};

class TPreviewFontsFontListingCompact : public TPreviewFontsLinear {
 public:
  TPreviewFontsFontListingCompact(TPrintFontList& aIds, IPrintFontSource& aFonts, const TPrintSettings& aSettings);
  std::string PageTitle() const override { return "Compact Font Listing"; }
  void CalculateNumberOfPages() override;

 protected:
  void PaintPageContent(int32_t aPage, TPageCanvas& aCanvas) override;

 private:
  int32_t FontSize;
  std::string TextSingleLine;
};

}  // namespace vm::app
