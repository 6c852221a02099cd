// The text a font preview shows, on Debian's fonts: a Latin text stays while the font has most of
// its characters; a font of another script alone (Devanagari, Arabic, Osage, emoji) shows its own
// sample text, its script's name or a run of its script's characters instead, every one of them
// a glyph of the font; and the font list draws that text for such a font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>
#include <filesystem>
#include <set>

#include "app/fonttreeview/fonttreeview.h"
#include "app/tests/qtapp.h"
#include "app/tests/viewrows.h"
#include "app/utils/previewtext.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;

const fs::path kNoto = "/usr/share/fonts/truetype/noto";
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const QString kLatin = "The quick brown fox";

QRawFont Raw(const fs::path& aFile) { return QRawFont(QString::fromStdString(aFile.string()), 20); }

// The scripts of the text's characters other than the ones all scripts share.
std::set<QChar::Script> Scripts(const QString& aText) {
  std::set<QChar::Script> scripts;
  for (const char32_t c : aText.toUcs4()) {
    const QChar::Script s = QChar::script(c);
    if (s != QChar::Script_Common && s != QChar::Script_Inherited) scripts.insert(s);
  }
  return scripts;
}

class PreviewText : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::testing::TestApplication();
    for (const fs::path& f : {kDejaVuSans, kNoto / "NotoSansDevanagari-Regular.ttf"})
      if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed";
  }
};

TEST_F(PreviewText, AFontOfAnotherScriptShowsAWordOrCharactersOfItsOwn) {
  const struct {
    const char* file;
    QString text, sample;
    QString shown;                // "" when only the script is known
    QChar::Script script;         // of every character shown (Script_Common: the text as given)
  } cases[] = {
      // Most characters there: the text as it is, also when a few are missing.
      {"../dejavu/DejaVuSans.ttf", kLatin, "", kLatin, QChar::Script_Common},
      {"../dejavu/DejaVuSans.ttf", "Fonts 漢字", "", "Fonts 漢字", QChar::Script_Common},
      {"NotoSansDevanagari-Regular.ttf", "   ", "", "   ", QChar::Script_Common},
      {"NotoSansDevanagari-Regular.ttf", "नमस्ते fox", "", "नमस्ते fox", QChar::Script_Common},
      // A Latin text in a font without Latin letters: the script's name in its own letters.
      {"NotoSansDevanagari-Regular.ttf", kLatin, "", "देवनागरी", QChar::Script_Devanagari},
      {"NotoSansArabic-Regular.ttf", kLatin, "", "العربية", QChar::Script_Arabic},
      {"NotoSansHebrew-Regular.ttf", kLatin, "", "עברית", QChar::Script_Hebrew},
      // The font's own sample text first, when it has all of it; a sample it lacks is passed by.
      {"NotoSansDevanagari-Regular.ttf", kLatin, "नमस्ते दुनिया", "नमस्ते दुनिया", QChar::Script_Devanagari},
      {"NotoSansDevanagari-Regular.ttf", kLatin, "Hello world", "देवनागरी", QChar::Script_Devanagari},
      // A script without a name here: characters of the font's character map.
      {"NotoSansOsage-Regular.ttf", kLatin, "", "", QChar::Script_Osage},
      {"NotoSansGunjalaGondi-Regular.ttf", kLatin, "", "", QChar::Script_GunjalaGondi},
      {"NotoSansCuneiform-Regular.ttf", kLatin, "", "", QChar::Script_Cuneiform},
  };
  for (const auto& c : cases) {
    const fs::path file = kNoto / c.file;
    SCOPED_TRACE(file.filename().string() + ": " + c.text.toStdString());
    if (!fs::exists(file)) continue;
    const QRawFont raw = Raw(file);
    ASSERT_TRUE(raw.isValid());
    const QString shown = ShownPreviewText(raw, c.text, c.sample);
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
    }
    if (c.script == QChar::Script_Common) continue;
    EXPECT_TRUE(FontShowsText(raw, shown)) << shown.toStdString();
    EXPECT_EQ(Scripts(shown), std::set<QChar::Script>{c.script}) << shown.toStdString();
    EXPECT_GE(shown.toUcs4().size(), 2) << shown.toStdString();
  }
}

// A font of symbols only (emoji): symbols of its densest stretch, which it has glyphs for; a font
// that is not valid or has no character map leaves the text.
TEST_F(PreviewText, SymbolsForAFontWithoutLettersAndTheTextWithoutACharacterMap) {
  const fs::path emoji = kNoto / "NotoColorEmoji.ttf";
  if (const QRawFont raw = fs::exists(emoji) ? Raw(emoji) : QRawFont(); raw.isValid()) {
    const QString shown = ShownPreviewText(raw, kLatin);
    EXPECT_NE(shown, kLatin);
    EXPECT_TRUE(FontShowsText(raw, shown)) << shown.toStdString();
    for (const char32_t c : shown.toUcs4()) EXPECT_GE(static_cast<uint32_t>(c), 0x1F000u) << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(ScriptSampleFromCharacterMap(raw, 5).toUcs4().size(), 5);
  }
  EXPECT_EQ(ShownPreviewText(QRawFont(), kLatin), kLatin);
  EXPECT_EQ(ScriptSampleFromCharacterMap(QRawFont()), QString());
  EXPECT_FALSE(FontShowsText(QRawFont(), kLatin));
  const QRawFont dejavu = Raw(kDejaVuSans);
  EXPECT_TRUE(FontShowsText(dejavu, kLatin));
  EXPECT_FALSE(FontShowsText(dejavu, "देव"));
  EXPECT_TRUE(FontShowsText(dejavu, ""));
}

// The font list's preview of a Devanagari font with a Latin preview text is the picture of the
// script's name in that font, not a row of empty boxes (unless missing characters are to be shown
// in red); a Latin font keeps the Latin text.
TEST_F(PreviewText, TheFontListDrawsTheShownTextForAFontOfAnotherScript) {
  const fs::path devanagari = kNoto / "NotoSansDevanagari-Regular.ttf";
  ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromStdString(devanagari.string())), 0);
  ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromStdString(kDejaVuSans.string())), 0);
  TVirtualFontTreeView tree;
  tree.resize(900, 200);
  tree.SetRowStriping(false);
  tree.show();
  std::vector<testing::ViewValues> fonts(2);
  fonts[0].fontId = 1;
  fonts[0].fullName = "Noto Sans Devanagari";
  fonts[0].family = "Noto Sans Devanagari";
  fonts[1].fontId = 2;
  fonts[1].fullName = "DejaVu Sans";
  fonts[1].family = "DejaVu Sans";
  fonts[1].familyId = 8;
  for (auto& f : fonts) {
    f.style = "Regular";
    f.weight = 400;
    f.sample = "";
  }
  // Loaded for the user: drawn through the system's font of its family.
  tree.SetViewData(testing::MakeViewSet(fonts), testing::MakeInfoSet(fonts, [](size_t, TFontInfoRow& r) { r.Loaded = true; }));
  tree.selectionModel()->clearSelection();
  const auto row = [&](const QString& aFamily) {
    for (int r = 0; r < tree.Model().rowCount(QModelIndex()); ++r)
      if (tree.Model().index(r, ctFontFamilyName).data().toString() == aFamily) return r;
    return -1;
  };
  const int devanagariRow = row("Noto Sans Devanagari"), dejavuRow = row("DejaVu Sans");
  ASSERT_GE(devanagariRow, 0);
  ASSERT_GE(dejavuRow, 0);
  const auto preview = [&](const std::string& aText, int aRow) {
    tree.SetPreviewCustomText(aText);
    QApplication::processEvents();
    const QImage shown = tree.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shown.copy(tree.visualRect(tree.Model().index(aRow, ctPreview)));
  };
  const QImage latin = preview(kLatin.toStdString(), devanagariRow);
  EXPECT_EQ(latin, preview("देवनागरी", devanagariRow));
  EXPECT_NE(latin, preview("अआइ", devanagariRow));
  // Some ink: the text is drawn, not the background alone.
  int ink = 0;
  const QRgb background = latin.pixel(latin.width() - 2, 1);
  for (int y = 0; y < latin.height(); ++y)
    for (int x = 0; x < latin.width(); ++x) ink += std::abs(qGray(latin.pixel(x, y)) - qGray(background)) > 100;
  EXPECT_GT(ink, 30);
  // Asked to mark the fonts that lack characters of the text, the list draws the text itself.
  tree.SetMissingInRed(true);
  EXPECT_NE(preview(kLatin.toStdString(), devanagariRow), latin);
  tree.SetMissingInRed(false);
  EXPECT_EQ(preview(kLatin.toStdString(), devanagariRow), latin);
  // The Latin font keeps its Latin text, and shows one for a text of a script it lacks.
  EXPECT_NE(preview(kLatin.toStdString(), dejavuRow), preview("Fox", dejavuRow));
  EXPECT_EQ(preview(kLatin.toStdString(), dejavuRow), preview("देवनागरी", dejavuRow));
}

}  // namespace
}  // namespace vm::app
