// What the font information panel shows of a summary: the value texts of single fields, the
// PANOSE captions of each family kind, the lists and the row comparison.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/preview/fontinfotexts.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {
namespace {

using F = TSummaryField;

// The texts are computed while the table is built, so the loop below only compares strings.
// Weights and widths outside their range come back as "Invalid value (n)" rather than being
// clamped, and a weight between two named steps carries its number, as 450 does.
TEST(FontInformationTexts, SingleValues) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {InfoWeightText(400), "Normal"},
      {InfoWeightText(450), "Medium (450)"},
      {InfoWeightText(650), "Bold (650)"},
      {InfoWeightText(950), "Extra-black"},
      {InfoWeightText(0), "Invalid value (0)"},
      {InfoWeightText(1001), "Invalid value (1001)"},
      {InfoWidthText(5), "Medium"},
      {InfoWidthText(-1), "-- Unknown"},
      {InfoWidthText(10), "Invalid value (10)"},
      {InfoWidthText(0), "Invalid value (0)"},
      {InfoItalicText(u'N', -12000), "No (-12.00 degrees)"},
      {InfoItalicText(u'Y', 0), "Yes (0.00 degrees)"},
      {InfoItalicText(u'N', 0), "No"},
      {InfoItalicText(u'?', 0), "-"},
      {InfoFileSizeText(1289748), "1.23 MB (1,289,748 bytes) "},
      {InfoFileSizeText(512), "512 B (512 bytes) "},
  };
  // The expected strings fix the units. An angle of -12000 reads "-12.00 degrees", so angles are
  // held in thousandths of a degree, and 1,289,748 / 1,048,576 gives 1.23 MB. The blank at the end
  // of a file size is part of the text.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(FontInformationTexts, PanoseCaptionsFollowTheFamilyKind) {
  EXPECT_EQ(PanoseCaptions(2)[0], "Serif Style");
  EXPECT_EQ(PanoseCaptions(3)[0], "Tool kind");
  EXPECT_EQ(PanoseCaptions(3)[8], "X-Ascent");
  EXPECT_EQ(PanoseCaptions(4)[8], "Range of Characters");
  EXPECT_EQ(PanoseCaptions(5)[3], "Aspect ratio & contrast");
  // Kinds without captions of their own still return a list that can be walked, with the same
  // placeholder in each entry.
  for (uint8_t kind : {0, 1, 6, 255}) {
    for (const std::string& caption : PanoseCaptions(kind)) EXPECT_EQ(caption, "Undefined") << int(kind);
  }
}

TEST(FontInformationTexts, RowsComeInSectionsWithEveryFieldOnce) {
  const auto& rows = InformationRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().NodeType, TNodeType::ntSection);
  EXPECT_EQ(std::string(rows.front().Caption), "General");
  EXPECT_EQ(rows.back().Field, F::sfSampleText);
  std::set<F> fields;
  for (const auto& r : rows) {
    if (r.NodeType == TNodeType::ntSection) {
      EXPECT_EQ(r.Field, F::sfNone) << r.Caption;
      continue;
    }
    // insert reports false for a field that is already in the set, so a field listed in two rows
    // fails here, with the caption of its second row.
    EXPECT_TRUE(fields.insert(r.Field).second) << r.Caption;
  }
  // This walks the enumeration by number, so a field added between sfFullFontName and sfTags fails
  // here until it has a row.
  for (int f = static_cast<int>(F::sfFullFontName); f <= static_cast<int>(F::sfTags); ++f) {
    EXPECT_TRUE(fields.count(static_cast<F>(f))) << f;
  }
  // Resources, categorization and naming take no part in comparisons; everything else does.
  bool compared = true;
  // The flag is cleared at "Resources" and never set again, so the order of the sections matters:
  // a compared section placed after that one would fail.
  for (const auto& r : rows) {
    if (r.NodeType == TNodeType::ntSection) {
      if (std::string(r.Caption) == "Resources") compared = false;
      continue;
    }
    EXPECT_EQ(r.Compared, compared) << r.Caption;
  }
}

TEST(FontInformationTexts, SummaryValuesAndListsAndAMissingSummary) {
  TFontSummary summary;
  auto info = std::make_unique<TFontInformation>();
  info->fFullFontName = "Sample Sans Bold";
  info->fFontType = TFontType::ftOpenTypeTT;
  info->fVariation = u'Y';
  info->fVersion = 1500;
  // 0x0304 is 0x0200 + 0x0100 + 0x0004, and each of the three bits yields one part of the text
  // expected below: bitmap only, no subsetting, print and preview.
  info->fEmbedding = 0x0304;
  info->fWeight = 700;
  info->fRegular = u'N';
  info->fPanose.FamilyType = 2;
  info->fPanose.Weight = 8;
  info->Features().Add(0x6C696761);  // liga
  info->Features().Add(0x6B65726E);  // kern
  info->ExtendedNaming().Copyright = "(c) <b>Someone</b>";
  // The summary takes ownership and info is null afterwards, so the fields have to be filled in
  // before this line.
  summary.SetFontInfoEx(std::move(info));
  summary.FontStatus().Installed = true;
  summary.FontStatus().FileSize = 2048;
  // The bar separates the two files of one resource, which are shown joined by " + ". The .ttf is
  // added second but expected first, so the lines do not follow the order of adding.
  summary.Resources().Add(1, "/fonts/b.pfm|/fonts/b.pfb");
  summary.Resources().Add(2, "/fonts/a.ttf");
  const struct {
    F field;
    std::string text;
  } cases[] = {
      {F::sfFullFontName, "Sample Sans Bold"},
      {F::sfType, "OpenType TT (VAR)"},
      {F::sfVersion, "1.500"},
      {F::sfEmbedding, "Print and preview, No subsetting, Bitmap only"},
      {F::sfWeight, "Bold"},
      {F::sfRegular, "No"},
      {F::sfInstalled, "Yes"},
      {F::sfLoaded, "No"},
      {F::sfFileSize, "2.00 KB (2,048 bytes) "},
      {F::sfResources, "/fonts/a.ttf\r\n/fonts/b.pfm + /fonts/b.pfb"},
      {F::sfGroups, "(none)"},
      {F::sfExtCopyright, "(c) <b>Someone</b>"},
      {F::sfNone, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SummaryFieldText(&summary, c.field), c.text) << static_cast<int>(c.field);
  const auto features = SummaryFieldLines(&summary, F::sfFeatures);
  ASSERT_EQ(features.size(), 2u);
  // liga was added before kern, and the lines still have to come out in ascending order of their
  // text.
  EXPECT_LT(features[0], features[1]);
  // A null summary is valid input and gives an empty text for each field instead of failing.
  for (int f = 0; f <= static_cast<int>(F::sfTags); ++f) EXPECT_EQ(SummaryFieldText(nullptr, static_cast<F>(f)), "");

  TFontSummary bare;  // no information block: its fields show nothing, the status ones still show
  EXPECT_EQ(SummaryFieldText(&bare, F::sfFamily), "");
  EXPECT_EQ(SummaryFieldText(&bare, F::sfResources), "(none)");
}

TEST(FontInformationTexts, RowsCompareTheVisibleColumns) {
  const struct {
    std::vector<std::string> texts;
    TCompareState state;
  } cases[] = {
      {{"A"}, TCompareState::ntCompare},
      {{}, TCompareState::ntCompare},
      {{"A", "A", "A"}, TCompareState::ntEqual},
      {{"A", "A", "B"}, TCompareState::ntLargerThan},
      {{"A", "a"}, TCompareState::ntLargerThan},  // exact comparison
      {{"", ""}, TCompareState::ntEqual},
  };
  // Fewer than two texts leave nothing to compare and give ntCompare. One differing column is
  // enough for ntLargerThan, which here means "different" and not an order: "A", "A", "B" gives it
  // as well.
  for (const auto& c : cases) EXPECT_EQ(CompareTexts(c.texts), c.state) << ::testing::PrintToString(c.texts);
}

}  // namespace
}  // namespace vm::app
