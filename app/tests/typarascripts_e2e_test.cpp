// The real Typara (typaradriver.h) with Debian's fonts of other scripts and a variable font, as a
// user meets them: Go to Codepoint in a CJK font takes U+XXXX, hexadecimal, decimal and a typed
// character and says when a text is none of them; the font list previews an Arabic and a Thai font
// that have no Latin letters in their own script, not as empty boxes, in its rows and in its Grid
// View; the slanted named instances of Inter's variable font are italic in the Information panel.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

constexpr const char* kFontList = "FontViewFrame/fTreeView";
constexpr const char* kGroups = "GroupsFrame1/vstTree";
constexpr const char* kInformation = "FontInfoFrame/vdtInformation";
constexpr const char* kZoom = "ZoomFrame/pbCharacterPreview";

const fs::path kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const fs::path kNoto = "/usr/share/fonts/truetype/noto";
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";

// The column of a caption among a view's visible columns (-1: not shown).
int ColumnOf(const TWidgetState& aState, const std::string& aCaption) {
  const std::vector<std::string> columns = aState.Columns();
  const auto it = std::find(columns.begin(), columns.end(), aCaption);
  return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

std::string Cell(const TRowInfo& aRow, int aColumn) {
  return aColumn >= 0 && aColumn < static_cast<int>(aRow.Texts.size()) ? aRow.Texts[static_cast<size_t>(aColumn)] : "";
}

class TyparaScripts : public ::testing::Test {
 protected:
  // The program on a folder of aFiles (copied under the test's root), added through Library > Add
  // Font Folder; the folder's group then shown in the font list with aFonts rows of fonts.
  void Start(const std::vector<fs::path>& aFiles, size_t aFonts) {
    for (const fs::path& f : aFiles)
      if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed";
    const fs::path folder = vt::TestRoot() / "scripts";
    fs::create_directories(folder);
    for (const fs::path& f : aFiles) fs::copy_file(f, folder / f.filename(), fs::copy_options::overwrite_existing);
    fTypara = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
    TTyparaDriver& t = *fTypara;
    ASSERT_EQ(t.Start(), "") << t.Describe();
    ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
    ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
    ASSERT_EQ(t.AddFontFolder(folder), "") << t.Describe();
    const std::string counted = "scripts (" + std::to_string(aFonts) + ")";
    ASSERT_TRUE(t.WaitUntil([&] {
      for (const TRowInfo& r : Rows(kGroups))
        if (!r.Spoken.empty() && r.Spoken[0] == counted) return true;
      return false;
    })) << t.Describe();
    ASSERT_EQ(t.SelectRows(kGroups, {"scripts"}), "");
    ASSERT_TRUE(t.WaitUntil([&] { return FontRows() == aFonts; })) << FontRows() << " of " << aFonts << "\n" << t.Describe();
  }

  std::vector<TRowInfo> Rows(const std::string& aView) {
    const auto view = fTypara->State(aView);
    return view ? view->Rows() : std::vector<TRowInfo>{};
  }

  // The rows of the list that are fonts (those with a style: a family row shows its fonts' style
  // only when they share it).
  size_t FontRows() {
    const auto list = fTypara->State(kFontList);
    if (!list) return 0;
    const int style = ColumnOf(*list, "Style");
    size_t fonts = 0;
    for (const TRowInfo& r : list->Rows())
      if (!Cell(r, style).empty()) ++fonts;
    return fonts;
  }

  // The flat number of the list's row of a font of that family and style (-1: none).
  int RowOf(const std::string& aFamily, const std::string& aStyle) {
    const auto list = fTypara->State(kFontList);
    if (!list) return -1;
    const int family = ColumnOf(*list, "Family"), style = ColumnOf(*list, "Style");
    const std::vector<TRowInfo> rows = list->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (Cell(rows[i], family) == aFamily && Cell(rows[i], style) == aStyle) return static_cast<int>(i);
    return -1;
  }

  void SelectFont(const std::string& aFamily, const std::string& aStyle) {
    const int row = RowOf(aFamily, aStyle);
    ASSERT_GE(row, 0) << aFamily << " " << aStyle;
    ASSERT_EQ(fTypara->SelectRowNumbers(kFontList, {row}), "");
  }

  // The value the Information panel shows for aProperty ("" when it shows none).
  std::string Information(const std::string& aProperty) {
    for (const TRowInfo& r : Rows(kInformation))
      if (r.Texts.size() >= 2 && r.Texts[0] == aProperty) return r.Texts[1];
    return {};
  }

  bool Enabled(const std::string& aAction) {
    const auto action = fTypara->Action(aAction);
    return action && action->Enabled;
  }

  // A picture of the widget aName of the main window ("" null when it could not be taken).
  QImage Grab(const std::string& aName) {
    const fs::path png = vt::TestRoot() / ("grab-" + std::to_string(fShot++) + ".png");
    QImage image;
    if (fTypara->Grab(png, "", aName) == "") image.load(QString::fromStdString(png.string()));
    return image.convertToFormat(QImage::Format_RGB32);
  }

  // The widget's picture once it holds still (the same twice running) and differs from aBefore.
  QImage Settled(const std::string& aName, const QImage& aBefore = {}) {
    QImage last = Grab(aName);
    QImage settled;
    fTypara->WaitUntil([&] {
      const QImage now = Grab(aName);
      const bool still = !now.isNull() && now == last && now != aBefore;
      last = now;
      if (still) settled = now;
      return still;
    });
    return settled;
  }

  // The font list's preview cell of each font (by family; "" the whole list), once each is drawn in
  // its font (in the text's colour: a font not yet drawable is previewed in grey in the list's
  // face) and the list holds still, other than aBefore.
  std::map<std::string, QImage> Previews(const QImage& aBefore) {
    TTyparaDriver& t = *fTypara;
    std::map<std::string, QImage> cells, last;
    t.WaitUntil([&] {
      cells.clear();
      const QImage list = Grab(kFontList);
      const auto state = t.State(kFontList);
      if (list.isNull() || !state) return false;
      const int preview = ColumnOf(*state, "Preview"), family = ColumnOf(*state, "Family");
      for (const TRowInfo& r : state->Rows()) {
        if (!r.Shown || preview < 0 || preview >= static_cast<int>(r.Cells.size()) || Cell(r, family).empty()) continue;
        const QImage cell = list.copy(r.Cells[static_cast<size_t>(preview)]);
        // Black ink on the list's white, white ink on a selected row's highlight.
        bool drawn = false;
        for (int y = 0; y < cell.height() && !drawn; ++y)
          for (int x = 0; x < cell.width() && !drawn; ++x)
            drawn = r.Selected ? qGray(cell.pixel(x, y)) > 240 : qGray(cell.pixel(x, y)) < 60;
        if (!drawn) return false;
        cells[Cell(r, family)] = cell;
      }
      cells[""] = list;
      const bool still = cells == last && list != aBefore;
      last = cells;
      return still;
    });
    return cells;
  }

  std::unique_ptr<TTyparaDriver> fTypara;
  int fShot = 0;
};

// Characters > Go to Codepoint (Ctrl+G) in Noto Sans CJK JP: each text that names a code point
// selects that character in the grid, as the zoom panel shows it (the same picture as the one the
// grid's own code point search, with "0x" hexadecimal, brings); a text that is none of the forms
// keeps the dialog open with its message and selects nothing.
TEST_F(TyparaScripts, GoToCodepointSelectsTheCharacterOfEachFormAndNamesATextThatIsNone) {
  // Noto Sans CJK's collection: JP, KR, SC, TC and HK, each also as Mono.
  ASSERT_NO_FATAL_FAILURE(Start({kNotoCjk}, 10));
  if (IsSkipped()) return;
  TTyparaDriver& t = *fTypara;
  for (const char* panel : {"acViewCharsToggle", "acViewZoomToggle"})
    if (!t.Action(panel)->Checked) {
      ASSERT_EQ(t.Trigger(panel), "") << panel;
    }
  ASSERT_NO_FATAL_FAILURE(SelectFont("Noto Sans CJK JP", "Regular"));
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acGoToCodepointDialog"); })) << t.Describe();

  // The zoom panel's picture of each character, as the grid's code point search (its bar shown
  // from here on) selects it.
  constexpr uint32_t kStart = 0x3042;  // あ: selected before each case
  std::map<uint32_t, QImage> shown;
  ASSERT_EQ(t.Trigger("acGoToCodepoint"), "");
  QImage last;
  for (const uint32_t cp : {kStart, 0x6F22u, 0x41u, 0x29u}) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", cp);
    ASSERT_EQ(t.SetValue("CharacterGridFrame/edSearch", code), "");
    ASSERT_EQ(t.Trigger("acSearchFind"), "");
    last = shown[cp] = Settled(kZoom, last);
    ASSERT_FALSE(last.isNull()) << code << "\n" << t.Describe();
  }

  const char* const kMessage = "is neither a code point (such as U+6F22, 6F22, 0x6F22 or 28450) nor one character.";
  const struct {
    const char* text;
    int64_t codepoint;  // -1: none, the dialog says so
  } cases[] = {
      {"U+6F22", 0x6F22},  {"u+6f22", 0x6F22}, {" U+0041 ", 0x41}, {"0x41", 0x41},   {"$41", 0x41},
      {"6F22", 0x6F22},    {"6f22", 0x6F22},   {"28450", 0x6F22},  {"65", 0x41},     {"41", 0x29},
      {"\u6f22", 0x6F22},  {"A", 0x41},        {"hello", -1},      {"U+", -1},       {"U+6F2G", -1},
      {"0x110000", -1},    {"\u6f22\u5b57", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // From あ each time, so that the selection the case makes is one that it made.
    ASSERT_EQ(t.SetValue("CharacterGridFrame/edSearch", "0x3042"), "");
    ASSERT_EQ(t.Trigger("acSearchFind"), "");
    ASSERT_TRUE(t.WaitUntil([&] { return Grab(kZoom) == shown[kStart]; })) << t.Describe();

    ASSERT_EQ(t.Trigger("acGoToCodepointDialog"), "");
    const std::optional<TWindowInfo> dialog = t.WaitForWindow("GoToCodepointForm");
    ASSERT_TRUE(dialog) << t.Describe();
    ASSERT_EQ(t.SetValue("edCodepoint", QString::fromUtf8(c.text), "GoToCodepointForm"), "");
    ASSERT_EQ(t.PressButton("btnOk", "GoToCodepointForm"), "");
    if (c.codepoint >= 0) {
      EXPECT_TRUE(t.WaitForWindowClosed(dialog->Id)) << t.Describe();
      const QImage& wanted = shown[static_cast<uint32_t>(c.codepoint)];
      EXPECT_TRUE(t.WaitUntil([&] { return Grab(kZoom) == wanted; }, std::chrono::milliseconds(20000)))
          << "the zoom panel does not show U+" << std::hex << c.codepoint;
      continue;
    }
    // The dialog stays, says what it takes and keeps the text; Cancel then leaves あ selected.
    std::string problem;
    EXPECT_TRUE(t.WaitUntil([&] {
      const auto label = t.State("lblProblem", "GoToCodepointForm");
      problem = label && label->Json["visible"].toBool() ? label->Text() : "";
      return !problem.empty();
    })) << t.Describe();
    EXPECT_EQ(problem, "\"" + std::string(c.text) + "\" " + kMessage);
    const auto edit = t.State("edCodepoint", "GoToCodepointForm");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->Text(), c.text);
    ASSERT_EQ(t.PressButton("btnCancel", "GoToCodepointForm"), "");
    ASSERT_TRUE(t.WaitForWindowClosed(dialog->Id)) << t.Describe();
    EXPECT_TRUE(Grab(kZoom) == shown[kStart]) << "a character was selected";
  }
}

// Fonts of Arabic and Thai letters only: with a Latin preview text the font list previews each in
// its own script, as it previews it when the preview text is the script's name (the same pixels),
// while DejaVu Sans, which has the Latin letters, previews the Latin text.
TEST_F(TyparaScripts, AFontWithoutLatinLettersPreviewsInItsOwnScript) {
  const fs::path arabic = kNoto / "NotoNaskhArabic-Regular.ttf", thai = kNoto / "NotoSansThai-Regular.ttf";
  ASSERT_NO_FATAL_FAILURE(Start({arabic, thai, kDejaVuSans}, 3));
  if (IsSkipped()) return;
  TTyparaDriver& t = *fTypara;
  const struct {
    const char* family;
    const char* scriptName;  // the script's name in its letters
  } fonts[] = {{"Noto Naskh Arabic", "العربية"}, {"Noto Sans Thai", "ภาษาไทย"}};
  const char* const kLatin = "Sphinx of black quartz";
  ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", kLatin), "");
  std::map<std::string, QImage> latin = Previews({});
  ASSERT_EQ(latin.size(), 4u) << t.Describe();
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.family);
    ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", QString::fromUtf8(f.scriptName)), "");
    const std::map<std::string, QImage> own = Previews(latin[""]);
    ASSERT_EQ(own.size(), 4u) << t.Describe();
    EXPECT_TRUE(latin[f.family] == own.at(f.family)) << "the Latin text is not previewed in the font's script";
    // The preview text did change the previews: DejaVu Sans draws each text as it is.
    EXPECT_FALSE(latin["DejaVu Sans"] == own.at("DejaVu Sans"));
    ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", kLatin), "");
    latin = Previews(own.at(""));
    ASSERT_EQ(latin.size(), 4u) << t.Describe();
  }
}

// The font list's Grid View draws its previews through the same choice: the grid of Noto Naskh
// Arabic alone with a Latin preview text is the grid with the script's name as the text, and
// digits, which the font has, are drawn as they are.
TEST_F(TyparaScripts, TheGridViewPreviewsAFontWithoutLatinLettersInItsOwnScript) {
  ASSERT_NO_FATAL_FAILURE(Start({kNoto / "NotoNaskhArabic-Regular.ttf"}, 1));
  if (IsSkipped()) return;
  TTyparaDriver& t = *fTypara;
  constexpr const char* kGrid = "FontViewFrame/grFonts";
  // The font drawable first (its preview in the list drawn in it).
  ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", "0123456789"), "");
  ASSERT_EQ(Previews({}).size(), 2u) << t.Describe();
  ASSERT_EQ(t.Trigger("acViewIcons"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto grid = t.State(kGrid);
    return grid && grid->Json["visible"].toBool();
  })) << t.Describe();
  const QImage digits = Settled(kGrid);
  ASSERT_FALSE(digits.isNull()) << t.Describe();
  ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", "العربية"), "");
  const QImage name = Settled(kGrid, digits);
  ASSERT_FALSE(name.isNull()) << t.Describe();
  ASSERT_EQ(t.SetValue("FontViewFrame/cmbPreviewText", "Sphinx of black quartz"), "");
  QImage latin;
  EXPECT_TRUE(t.WaitUntil(
      [&] {
        latin = Grab(kGrid);
        return latin == name;
      },
      std::chrono::milliseconds(20000)))
      << "the Latin text is not previewed in the font's script";
  EXPECT_FALSE(latin == digits);
}

// Inter's variable font names its slanted instances "… Italic" on its slant axis: the Information
// panel says that they are italic and the upright ones are not.
TEST_F(TyparaScripts, TheSlantedInstancesOfInterAreItalic) {
  if (!fs::exists(kInter)) GTEST_SKIP() << kInter << " is not installed";
  // Eighteen named instances, nine weights upright and slanted.
  ASSERT_NO_FATAL_FAILURE(Start({kInter}, 18));
  TTyparaDriver& t = *fTypara;
  if (!t.Action("acViewInformationToggle")->Checked) {
    ASSERT_EQ(t.Trigger("acViewInformationToggle"), "");
  }
  const struct {
    const char* style;
    bool italic;
  } cases[] = {{"Thin Italic", true}, {"Regular", false}, {"Italic", true}, {"Black Italic", true}, {"Bold", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_NO_FATAL_FAILURE(SelectFont("Inter", c.style));
    std::string style, italic;
    EXPECT_TRUE(t.WaitUntil([&] {
      style = Information("Style");
      italic = Information("Italic");
      return style == c.style && !italic.empty();
    })) << style << "\n" << t.Describe();
    EXPECT_TRUE(italic.starts_with(c.italic ? "Yes" : "No")) << italic;
  }
}

}  // namespace
}  // namespace vm::apptest
