// The character grid's list view over small character maps, offscreen: the nearest mapped
// character for a remembered one the font lacks, symbol fonts' shifted code points, the keys and a
// drag that move the selection across groups, Type 1 fonts' fixed set, fonts shown only on
// request, and glyph-mode cells (drawn by glyph index) beside the character cells of the same
// glyphs.
#include "app/preview/characterlistview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRawFont>

#include "app/tests/cmapfixture.h"
#include "app/tests/inkcompare.h"
#include "app/tests/qtapp.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {
namespace {

using testfixture::Format12;
using testfixture::Format4;
using typara::TFontUsageStatus;
namespace vt = vm::testing;

std::unique_ptr<TFontSummary> Summary(std::string aCmap, char16_t aSymbol = u'N', int32_t aEncoding = 10,
                                      TFontType aType = TFontType::ftOpenTypeTT) {
  auto summary = std::make_unique<TFontSummary>();
  auto info = std::make_unique<TFontInformation>();
  info->fFullFontName = "DejaVu Sans";
  info->fFamily = "DejaVu Sans";
  info->fWeight = 400;
  info->fSymbol = aSymbol;
  info->fPlatformId = 3;
  info->fEncodingId = aEncoding;
  info->fCMAPData = std::move(aCmap);
  info->fGlyphCount = 400;
  info->fFontType = static_cast<decltype(info->fFontType)>(aType);
  summary->SetFontInfoEx(std::move(info));
  return summary;
}

class CharacterListViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fList.resize(400, 300); }
  void Show(const TFontSummary& aSummary, TFontUsageStatus aStatus = TFontUsageStatus::fsAvailable) {
    fList.SetSummary(&aSummary, aStatus, "DejaVu Sans");
  }
  QApplication& fApplication = vt::TestApplication();  // before the widget
  TCharacterListView fList;
};

TEST_F(CharacterListViewTest, ARememberedCharacterTheFontLacksSelectsItsNearestNeighbour) {
  // A to C and Greek alpha to gamma.
  const auto summary = Summary(Format12({{0x41, 0x43, 1}, {0x3B1, 0x3B3, 4}}));
  const struct {
    int32_t fallback;
    int64_t selected;
  } cases[] = {{0, 'A'}, {0x42, 0x42}, {0x50, 0x3B1}, {0x3B0, 0x3B1}, {0x500, 0x3B3}, {0x10FFFF, 0x3B3}};
  for (const auto& c : cases) {
    fList.SetFallbackCharacterCodePoint(c.fallback);
    Show(*summary);
    EXPECT_EQ(fList.SelectedCharacterCodePoint(), c.selected) << std::hex << c.fallback;
    // The new font's own choice does not replace what the user chose.
    EXPECT_EQ(fList.FallbackCharacterCodePoint(), c.fallback);
  }
  ASSERT_EQ(fList.Model().Count(), 2);
  EXPECT_EQ(fList.Model()[0].Caption.substr(0, 13), "Basic Latin (");
  EXPECT_EQ(fList.Model()[1].Caption.substr(0, 15), "Greek and Copti");
  fList.SetSelectedCharacterCodePoint(0x3B2);  // a user's choice is remembered
  EXPECT_EQ(fList.FallbackCharacterCodePoint(), 0x3B2);
  fList.SetSelectedCharacterCodePoint(-5);  // nothing
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x3B2);
}

TEST_F(CharacterListViewTest, SymbolFontsShowTheirCharactersShiftedDown) {
  const auto summary = Summary(Format4({{0xF020, 0xF07E, 1}}), u'Y', 0);
  Show(*summary);
  EXPECT_TRUE(fList.IsSymbol());
  fList.SetSelectedCharacterCodePoint('A');
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0xF041);
  EXPECT_EQ(fList.FallbackCharacterCodePoint(), 0x41);
  EXPECT_TRUE(fList.ContainsCodepoint('A'));
  EXPECT_FALSE(fList.ContainsCodepoint(0x7F));
  EXPECT_EQ(CharCodeText(fList.SelectedCharacterCodePoint(), true, true), "0x41");
}

TEST_F(CharacterListViewTest, KeysAndADragMoveTheSelectionAcrossGroups) {
  const auto summary = Summary(Format12({{0x41, 0x43, 1}, {0x3B1, 0x3B3, 4}}));
  Show(*summary);
  int groupChanges = 0;
  fList.OnGroupChanged = [&] { ++groupChanges; };
  fList.SetSelectedCharacterCodePoint(0x43);
  const auto key = [&](int aKey) {
    QKeyEvent e(QEvent::KeyPress, aKey, Qt::NoModifier);
    QApplication::sendEvent(&fList, &e);
    return fList.SelectedCharacterCodePoint();
  };
  EXPECT_EQ(key(Qt::Key_Right), 0x3B1);
  EXPECT_EQ(groupChanges, 1);
  EXPECT_EQ(fList.ActiveGroupIndex(), 1);
  EXPECT_EQ(key(Qt::Key_Left), 0x43);
  EXPECT_EQ(key(Qt::Key_End), 0x3B3);
  EXPECT_EQ(key(Qt::Key_Home), 0x41);
  EXPECT_EQ(key(Qt::Key_Left), 0x41);  // stays at the first

  // A drag with the left button selects the cell under the mouse.
  fList.SetSelectedCharacterCodePoint(0x41);
  const QPoint from = fList.SelectedCellRect().center();
  fList.SetSelectedCharacterCodePoint(0x3B2);
  const QPoint to = fList.SelectedCellRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, from, fList.viewport()->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(fList.viewport(), &press);
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x41);
  QMouseEvent move(QEvent::MouseMove, to, fList.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(fList.viewport(), &move);
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x3B2);
  // Group 1 by the block chooser: its header at the top, its first cell selected.
  fList.SetActiveGroupIndex(0);
  fList.SetActiveGroupIndex(1);
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x3B1);
  fList.SetActiveGroupIndex(7);  // outside: nothing
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x3B1);
}

TEST_F(CharacterListViewTest, Type1FontsTooComplexFontsAndGlyphMode) {
  const auto type1 = Summary("", u'N', 0, TFontType::ftPostScript);
  Show(*type1);
  int32_t cells = 0;
  for (const auto& g : fList.Model().Groups()) cells += g.Count;
  EXPECT_EQ(cells, TFontCharacterMappings::kType1CharacterCount);
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 'A');

  const auto summary = Summary(Format12({{0x41, 0x43, 1}}));
  Show(*summary, TFontUsageStatus::fsTooComplex);
  ASSERT_EQ(fList.Model().Count(), 1);
  EXPECT_EQ(fList.Model()[0].Caption, "Font too complex.");
  fList.ForceShowFont();
  EXPECT_EQ(fList.Model()[0].Caption, "Basic Latin (3 of 95)");
  EXPECT_EQ(fList.FontStatus(), TFontUsageStatus::fsAvailable);

  fList.SetSelectedCharacterCodePoint(0x42);
  fList.SetViewMode(TCharacterViewMode::vmGlyphs);
  ASSERT_EQ(fList.Model().Count(), 1);
  EXPECT_EQ(fList.Model()[0].Caption, "400 glyphs");
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), -1);
  fList.SelectCell(0, 77);
  EXPECT_EQ(fList.GetGlyphIndexAndCharMapping().GlyphIndex, 77);
  fList.SetViewMode(TCharacterViewMode::vmCharacters);
  EXPECT_EQ(fList.SelectedCharacterCodePoint(), 0x42);  // the character comes back
  fList.SetViewMode(TCharacterViewMode::vmGlyphs);
  EXPECT_EQ(fList.GetGlyphIndexAndCharMapping().GlyphIndex, 77);  // and so does the glyph
}

TEST_F(CharacterListViewTest, AGlyphCellDrawnByIndexHasTheInkOfItsCharactersCell) {
  // DejaVu Sans's own map, so that the glyph indexes are the font's.
  auto summary = Summary(Format12({}));
  QPalette p = fList.palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Highlight, Qt::white);
  p.setColor(QPalette::HighlightedText, Qt::black);
  fList.setPalette(p);
  fList.ShowCharacterCodePoint = fList.ShowASCIICharacter = false;
  fList.InitCellSize(48, 1.0);
  fList.show();
  const QRawFont raw = QRawFont::fromFont(fList.GlyphFont());
  ASSERT_TRUE(raw.isValid());
  for (const char32_t c : {U'g', U'&', U'\u00df'}) {
    const quint32 glyph = raw.glyphIndexesForString(QString::fromUcs4(&c, 1)).value(0);
    ASSERT_GT(glyph, 0u);
    summary->FontInfo()->fCMAPData = Format12({{c, c, glyph}});
    fList.SetViewMode(TCharacterViewMode::vmCharacters);
    Show(*summary);
    ASSERT_EQ(fList.SelectedCharacterCodePoint(), static_cast<int64_t>(c));
    const vt::TInk character = vt::Ink(fList.viewport()->grab(fList.SelectedCellRect().adjusted(1, 1, -1, -1)).toImage());
    fList.SetViewMode(TCharacterViewMode::vmGlyphs);
    fList.SelectCell(0, static_cast<int32_t>(glyph));
    const vt::TInk byIndex = vt::Ink(fList.viewport()->grab(fList.SelectedCellRect().adjusted(1, 1, -1, -1)).toImage());
    EXPECT_GE(vt::InkIoU(character, byIndex), 0.95) << vt::InkSize(character) << " against " << vt::InkSize(byIndex);
  }
}

}  // namespace
}  // namespace vm::app
