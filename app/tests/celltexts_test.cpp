// The font list's cell texts and order over view rows sent in the service's transfer form: texts
// of font values against fontTools' OS/2 values of Debian's fonts, the order of a shuffled list by
// several columns, the placeholders of templates, and missing glyphs against hb-shape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QFontDatabase>
#include <QRawFont>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "app/Ncl/languagehandlers.h"
#include "app/dialogs/sizedialog.h"
#include "app/fonttypes/fonttypes.h"
#include "app/tests/qtapp.h"
#include "app/tests/viewrows.h"
#include "app/typara/celltexts.h"
#include "common/utils/readerwriter.h"
#include "platform/testsupport/process.h"
#include "service/db/virtualset.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

using testing::ViewValues;

// The fonts as the service sends them, each with a blank info row.
class ViewSet {
 public:
  // The rows are reached by following NextRow, and the info rows are sized to match, so index i
  // means the same font in both. A failed set is only recorded here; the loop then finds no rows,
  // and a later Row(0) throws from at() instead of reading through a null pointer.
  explicit ViewSet(const std::vector<ViewValues>& aFonts) : fSet(testing::MakeViewSet(aFonts)) {
    EXPECT_TRUE(fSet);
    for (TDBRow* row = fSet ? fSet->FirstRow() : nullptr; row; row = row->NextRow()) fRows.push_back(row);
    fInfos.resize(fRows.size());
  }
  const TDBRow& Row(size_t i) const { return *fRows.at(i); }
  TFontInfoRow& Info(size_t i) { return fInfos.at(i); }
  // The node points into this set and does not own what it points to, so it must not outlive the
  // ViewSet. The pointers stay good because fInfos is not resized after the constructor.
  TFontListNode Node(size_t i) { return {fRows.at(i), &fInfos.at(i)}; }
  size_t Count() const { return fRows.size(); }

 private:
  // Owns the rows that fRows points to.
  std::unique_ptr<TVirtualResultSet> fSet;
  std::vector<TDBRow*> fRows;
  std::vector<TFontInfoRow> fInfos;
};

// The info row is blank here, so the text comes from the font's own values alone.
std::string Cell(const ViewValues& aValues, int32_t aColumn) {
  ViewSet set({aValues});
  return FontCellText(set.Row(0), set.Info(0), aColumn);
}

// Each case starts from the default ViewValues and changes at most one field, so a wrong text
// points to one rule of FontCellText.
TEST(FontCellTexts, ValuesOfOneFontByColumn) {
  struct Case {
    std::function<void(ViewValues&)> change;
    int32_t column;
    std::string expected;
  };
  // The limits of a range appear from both sides: weights 1 and 1000 have names while 0 and 1001
  // read "--", and widths 1 and 9 have names while 0 and 10 do not. A weight near a named one
  // shows its number too, as 410 does, but 350 and 950 have names of their own. Embedding bits
  // combine: 0x0302 is 0x0002, 0x0100 and 0x0200, giving three texts, while 0x000C holds both 4
  // and 8 and shows just the text of 8.
  const std::vector<Case> cases = {
      {[](ViewValues&) {}, ctFullFontName, "Sample Sans Bold"},
      {[](ViewValues&) {}, ctFontFamilyName, "Sample Sans"},
      {[](ViewValues& v) { v.fontType = 3; }, ctFontType, "OpenType CFF"},
      {[](ViewValues& v) { v.variation = "Y"; }, ctFontType, "OpenType TT (VAR)"},
      {[](ViewValues& v) { v.italic = "Y"; }, ctItalic, "Yes"},
      {[](ViewValues& v) { v.mono = "-"; }, ctMonospaced, "-"},
      {[](ViewValues& v) { v.regular = "y"; }, ctRegular, "-"},  // only "Y" and "N" are flags
      {[](ViewValues& v) { v.embedding = 0x000C; }, ctEmbedding, "Editable"},
      {[](ViewValues& v) { v.embedding = 0x0302; }, ctEmbedding, "Restricted license, No subsetting, Bitmap only"},
      {[](ViewValues& v) { v.embedding = 0x0104; }, ctEmbedding, "Print and preview, No subsetting"},
      {[](ViewValues& v) { v.embedding = -1; }, ctEmbedding, "--"},
      {[](ViewValues& v) { v.glyphs = -1; }, ctGlyphs, "--"},
      {[](ViewValues& v) { v.chars = 0; }, ctCharacters, "0"},
      {[](ViewValues& v) { v.kerning = "H"; }, ctKerning, "Both"},
      {[](ViewValues& v) { v.features = "N"; }, ctFeatures, "No"},
      {[](ViewValues& v) { v.classification = -1; }, ctClassification, "-"},
      {[](ViewValues& v) { v.classification = 4; }, ctClassification, "Script"},
      {[](ViewValues& v) { v.weight = 400; }, ctWeight, "Normal"},
      {[](ViewValues& v) { v.weight = 410; }, ctWeight, "Normal (410)"},
      {[](ViewValues& v) { v.weight = 350; }, ctWeight, "Semi-light"},
      {[](ViewValues& v) { v.weight = 950; }, ctWeight, "Extra-black"},
      {[](ViewValues& v) { v.weight = 1; }, ctWeight, "Thin (1)"},
      {[](ViewValues& v) { v.weight = 1000; }, ctWeight, "Super-bold"},
      {[](ViewValues& v) { v.weight = 0; }, ctWeight, "--"},
      {[](ViewValues& v) { v.weight = 1001; }, ctWeight, "--"},
      {[](ViewValues& v) { v.width = 1; }, ctWidth, "Ultra-condensed"},
      {[](ViewValues& v) { v.width = 9; }, ctWidth, "Ultra-expanded"},
      {[](ViewValues& v) { v.width = 0; }, ctWidth, "--"},
      {[](ViewValues& v) { v.width = 10; }, ctWidth, "--"},
      {[](ViewValues& v) { v.version = 1500; }, ctVersion, "1.500"},
      {[](ViewValues& v) { v.version = -1; }, ctVersion, "--"},
      {[](ViewValues& v) { v.created = 315532800; }, ctCreated, "--"},
      {[](ViewValues& v) { v.modified = 0; }, ctModified, "--"},
      {[](ViewValues& v) { v.size = 1234567; }, ctFilesize, "1,234,567"},
      {[](ViewValues& v) { v.size = 999; }, ctFilesize, "999"},
      {[](ViewValues&) {}, ctState, ""},
      {[](ViewValues&) {}, ctPreview, ""},
      {[](ViewValues&) {}, ctRating, ""},
      {[](ViewValues&) {}, 29, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ViewValues v;
    cases[i].change(v);
    EXPECT_EQ(Cell(v, cases[i].column), cases[i].expected) << "case " << i;
  }
  // A real date reads in local time, as the date texts of the information panels do.
  ViewValues v;
  // One second after 315532800, the start of 1980 in UTC, which the table above expects as "--".
  // So this is the first value past that mark to read as a real date.
  v.inserted = 315532801;
  // The expected text is made at run time, so the check does not depend on the machine's time
  // zone.
  EXPECT_EQ(Cell(v, ctAdded), UnixTimeText(315532801, false));
}

TEST(FontCellTexts, InfoRowColumnsAndTagNamesOnFirstUse) {
  struct Tags : ITagNameSource {
    // aTags goes in as ids separated by commas and comes out as names; the result is true when an
    // id has no name. For "3,9,5" the ids 3, 9 and 5 are all stored, aTags becomes "Display,
    // Headline" and the result is true.
    bool IdsToStrings(std::string& aTags, TCardinalList& aTagIds) override {
      ++calls;
      aTagIds.Clear();
      std::string names;
      bool unknown = false;
      std::istringstream in(aTags);
      std::string id;
      while (std::getline(in, id, ',')) {
        // Added before the lookup, so an id without a name still stays in the list; the count of 3
        // checked below depends on it.
        aTagIds.Add(static_cast<uint32_t>(std::stoul(id)));
        const auto it = known.find(id);
        if (it == known.end()) {
          unknown = true;
          continue;
        }
        // The separator depends on the names gathered so far, not on the position, so a skipped id
        // leaves no stray comma.
        names += (names.empty() ? "" : ", ") + it->second;
      }
      aTags = names;
      return unknown;
    }
    std::map<std::string, std::string> known = {{"3", "Display"}, {"5", "Headline"}};
    int calls = 0;
  } tags;
  ViewSet set({ViewValues{}});
  TFontInfoRow& info = set.Info(0);
  info.Foundry = "Sample Foundry";
  info.Comment = "Kept for titles";
  info.Grouped = true;
  info.TagString = "3,9,5";
  EXPECT_EQ(FontCellText(set.Row(0), info, ctFoundry), "Sample Foundry");
  EXPECT_EQ(FontCellText(set.Row(0), info, ctNote), "Kept for titles");
  EXPECT_EQ(FontCellText(set.Row(0), info, ctGrouped), "Yes");
  // Without a source the ids are shown as they are and HasTags stays false, which lets a later
  // call with a source still fetch the names.
  EXPECT_EQ(FontCellText(set.Row(0), info, ctTags), "3,9,5");  // no tag list to ask yet
  EXPECT_FALSE(info.HasTags);
  EXPECT_EQ(FontCellText(set.Row(0), info, ctTags, &tags), "Display, Headline");
  EXPECT_TRUE(info.HasTags);
  EXPECT_TRUE(info.TagsDirty);  // tag 9 is unknown
  EXPECT_EQ(info.fTagIds.Count(), 3u);
  // The second request is answered from the info row: the names are the same and the source has
  // still been called once, even though TagsDirty is set.
  EXPECT_EQ(FontCellText(set.Row(0), info, ctTags, &tags), "Display, Headline");
  EXPECT_EQ(tags.calls, 1);
  EXPECT_EQ(FontName(set.Row(0), info), "Sample Sans Bold");
}

// A row may lack columns or hold another type than expected; reading it must give the text for an
// unknown value, not fail.
TEST(FontCellTexts, ShortOrMistypedRowsReadAsUnknownValues) {
  // Three columns only, and a text where the font type belongs.
  std::string bytes;
  {
    // The values below must be written in the order of these column names, since the calls
    // themselves name no column. The writer lives in its own block, so it is finished and gone
    // before the bytes are read.
    TTransferSetWriter writer(bytes, {"font_id", "fonttype_id", "fullfontname"});
    std::string name, type;
    AppendUtf8AsUtf16LE("Short", name);
    // The digit is deliberately a text: the type cell must read "Unknown" and not take "2" as type
    // 2.
    AppendUtf8AsUtf16LE("2", type);
    writer.Integer(4);
    writer.Text(type);
    writer.Text(name);
    writer.EndRow();
    writer.Finish();
  }
  TVirtualResultSet set;
  ASSERT_TRUE(set.DeSerialize(bytes));
  TFontInfoRow info;
  const TDBRow& row = *set.FirstRow();
  EXPECT_EQ(FontCellText(row, info, ctFullFontName), "Short");
  EXPECT_EQ(FontCellText(row, info, ctFontType), "Unknown");
  for (int32_t column : {ctEmbedding, ctGlyphs, ctWeight, ctWidth, ctVersion, ctCreated}) {
    EXPECT_EQ(FontCellText(row, info, column), "--") << column;
  }
  // Yes/no columns show a single dash when unknown, and the sample text shows nothing at all.
  EXPECT_EQ(FontCellText(row, info, ctItalic), "-");
  EXPECT_EQ(FontCellText(row, info, ctSampleText), "");
  TFontListNode node{&row, &info};
  // A row compared with itself must be equal in each column, also in those it lacks. A comparison
  // that put a missing value after another missing value would break the ordering std::sort
  // requires.
  for (int32_t column = 0; column < ctColumnCount; ++column) EXPECT_EQ(CompareFontRows(node, node, column), 0);
}

// Weight, width and embedding texts of Debian's fonts, their OS/2 values read by fontTools.
TEST(FontCellTexts, TextsOfDebianFontsFromFontToolsValues) {
  struct Expected {
    const char* path;
    const char* weight;
    const char* width;
    const char* embedding;
  };
  const std::vector<Expected> fonts = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf", "Extra-light", "Medium", "Installable"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "Bold", "Semi-condensed", "Installable"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", "Normal", "Medium", "Editable"},
      {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Italic.ttf", "Normal", "Condensed", "Installable"},
      {"/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf", "Light", "Medium", "Print and preview"},
      {"/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf", "Semi-bold", "Medium", "Print and preview"},
      {"/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf", "Medium", "Medium", "Print and preview"},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf", "Bold", "Semi-condensed",
       "Print and preview"},
  };
  // The program prints one line for each path: weight class, width class and embedding bits. The
  // loop over the fonts reads them back in just that order.
  std::string command = "/usr/bin/python3 -c " +
                        vt::ShellQuote("import sys\nfrom fontTools.ttLib import TTFont\nfor f in sys.argv[1:]:\n"
                                       "  o = TTFont(f)['OS/2']\n"
                                       "  print(o.usWeightClass, o.usWidthClass, o.fsType)");
  // The paths are added in the order of the table, which is what ties a line of output to its
  // font.
  for (const Expected& f : fonts) command += " " + vt::ShellQuote(f.path);
  int status = -1;
  // Error output is merged in, so a Python failure such as a missing module or font shows in the
  // message of the status check.
  std::istringstream out(vt::RunCommand(command + " 2>&1", &status));
  ASSERT_EQ(status, 0) << out.str();
  for (const Expected& f : fonts) {
    SCOPED_TRACE(f.path);
    ViewValues v;
    // Too little output, or a word where a number belongs, stops the test here. The other fields
    // keep their defaults, as the three columns checked do not need them.
    ASSERT_TRUE(out >> v.weight >> v.width >> v.embedding);
    EXPECT_EQ(Cell(v, ctWeight), f.weight);
    EXPECT_EQ(Cell(v, ctWidth), f.width);
    EXPECT_EQ(Cell(v, ctEmbedding), f.embedding);
  }
}

// The full names of the list sorted ascending by aColumn, from a shuffled start.
std::vector<std::string> SortedNames(const std::vector<ViewValues>& aFonts, int32_t aColumn,
                                     const std::function<void(ViewSet&)>& aInfos = {}) {
  ViewSet set(aFonts);
  // Runs before the shuffle, so Info(i) still belongs to the i-th font of aFonts.
  if (aInfos) aInfos(set);
  std::vector<TFontListNode> nodes;
  for (size_t i = 0; i < set.Count(); ++i) nodes.push_back(set.Node(i));
  // The fixed seed gives the same start on each run, so a failure can be repeated.
  std::shuffle(nodes.begin(), nodes.end(), std::mt19937(42));
  std::vector<TFontListNode> byKeys = nodes;
  // std::sort does not keep the order of equal rows. The names returned are therefore certain only
  // if the ties of CompareFontRows tell the given fonts apart, so fonts that differ in nothing but
  // the full name should not be passed in.
  std::sort(nodes.begin(), nodes.end(),
            [&](const TFontListNode& a, const TFontListNode& b) { return CompareFontRows(a, b, aColumn) < 0; });
  // Sorts the copy taken after the shuffle, so both ways begin from the same order and must end in
  // the same one.
  SortFontRows(byKeys, aColumn);
  std::vector<std::string> names, namesByKeys;
  for (const TFontListNode& n : nodes) names.push_back(FontCellText(*n.Data, *n.Info, ctFullFontName));
  for (const TFontListNode& n : byKeys) namesByKeys.push_back(FontCellText(*n.Data, *n.Info, ctFullFontName));
  EXPECT_EQ(namesByKeys, names) << "the sort over keys read once orders as CompareFontRows";
  return names;
}

ViewValues Font(std::string aName, const std::function<void(ViewValues&)>& aChange) {
  ViewValues v;
  // The name is set before aChange runs, so a change may still replace it.
  v.fullName = std::move(aName);
  aChange(v);
  return v;
}

TEST(FontOrder, ColumnsPutUnknownValuesLast) {
  // The mark for an unknown value differs by field: -1 for some numbers, 0 for width, size and
  // dates, and a dash for the flags.
  const auto unknownFont = [](ViewValues& v) {
    v.fontId = -1;
    v.embedding = v.glyphs = v.chars = v.version = v.classification = -1;
    v.width = v.created = v.inserted = v.modified = v.size = 0;
    v.regular = v.italic = v.symbol = v.mono = v.features = v.variation = v.kerning = v.sample = "-";
  };
  EXPECT_EQ(SortedNames({Font("dash", unknownFont), Font("upright", [](ViewValues& v) { v.italic = "N"; }),
                         Font("italic", [](ViewValues& v) { v.italic = "Y"; })},
                        ctItalic),
            (std::vector<std::string>{"italic", "upright", "dash"}));
  // Both 0 and 315532800 count as no date and follow the real ones, although 315532800 is a
  // smaller number than 631152000. Between the two, 0 comes first.
  EXPECT_EQ(SortedNames({Font("zero", [](ViewValues& v) { v.created = 0; }),
                         Font("1999", [](ViewValues& v) { v.created = 915148800; }),
                         Font("1980", [](ViewValues& v) { v.created = 315532800; }),
                         Font("1990", [](ViewValues& v) { v.created = 631152000; })},
                        ctCreated),
            (std::vector<std::string>{"1990", "1999", "zero", "1980"}));
  // The order is that of the cell texts, "Editable", "Installable", "Print and preview", and not
  // of the values 8, 0 and 4.
  EXPECT_EQ(SortedNames({Font("none", [](ViewValues& v) { v.embedding = -1; }),
                         Font("print", [](ViewValues& v) { v.embedding = 4; }),
                         Font("edit", [](ViewValues& v) { v.embedding = 8; }),
                         Font("install", [](ViewValues& v) { v.embedding = 0; })},
                        ctEmbedding),
            (std::vector<std::string>{"edit", "install", "print", "none"}));
  EXPECT_EQ(SortedNames({Font("w0", [](ViewValues& v) { v.weight = 0; }),
                         Font("w700", [](ViewValues& v) { v.weight = 700; }),
                         Font("w300", [](ViewValues& v) { v.weight = 300; })},
                        ctWeight),
            (std::vector<std::string>{"w300", "w700", "w0"}));
  // Version 0 is a known version and comes first; -1 is the unknown one.
  EXPECT_EQ(SortedNames({Font("v-1", [](ViewValues& v) { v.version = -1; }),
                         Font("v0", [](ViewValues& v) { v.version = 0; }),
                         Font("v2", [](ViewValues& v) { v.version = 2000; })},
                        ctVersion),
            (std::vector<std::string>{"v0", "v2", "v-1"}));
  // As a plain text the empty one would come first; here it counts as unknown and goes last.
  EXPECT_EQ(SortedNames({Font("empty", [](ViewValues& v) { v.sample = ""; }),
                         Font("beta", [](ViewValues& v) { v.sample = "beta"; }),
                         Font("Alpha", [](ViewValues& v) { v.sample = "Alpha"; })},
                        ctSampleText),
            (std::vector<std::string>{"Alpha", "beta", "empty"}));
  // Type 0 is the smallest number but reads as unknown, so it goes last.
  EXPECT_EQ(SortedNames({Font("unknown", [](ViewValues& v) { v.fontType = 0; }),
                         Font("cff", [](ViewValues& v) { v.fontType = 3; }),
                         Font("type1", [](ViewValues& v) { v.fontType = 5; })},
                        ctFontType),
            (std::vector<std::string>{"cff", "type1", "unknown"}));
}

TEST(FontOrder, InfoColumnsAndState) {
  const auto names = [](const char* aA, const char* aB, const char* aC) {
    // Families differ, so that fonts equal in the column keep one order.
    std::vector<ViewValues> fonts{Font(aA, [](ViewValues&) {}), Font(aB, [](ViewValues&) {}),
                                  Font(aC, [](ViewValues& v) { v.fontId = -1; })};
    // Family is the first of the ties, so distinct families settle fonts that are equal in the
    // sorted column.
    for (ViewValues& v : fonts) v.family = v.fullName;
    return fonts;
  };
  // Loaded before not loaded, installed before not, a row without font id after one with.
  EXPECT_EQ(SortedNames(names("neither", "installed", "no id"), ctState,
                        [](ViewSet& s) {
                          s.Info(1).Installed = true;
                        }),
            (std::vector<std::string>{"installed", "neither", "no id"}));
  EXPECT_EQ(SortedNames(names("a", "b", "c"), ctFoundry,
                        [](ViewSet& s) {
                          // In this column "--" means no foundry and goes last, though a dash
                          // comes before the letters as a character.
                          s.Info(0).Foundry = "--";
                          s.Info(1).Foundry = "zeta";
                          s.Info(2).Foundry = "Alpha";
                        }),
            (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(SortedNames(names("a", "b", "c"), ctRating,
                        [](ViewSet& s) {
                          s.Info(0).Rating = 3;
                          // A rating of 0 is an ordinary number here and comes first, unlike the
                          // unknown values of other columns.
                          s.Info(1).Rating = 0;
                          s.Info(2).Rating = 1;
                        }),
            (std::vector<std::string>{"b", "c", "a"}));
  // Fonts a and b are equal in this column, so their families decide between them.
  EXPECT_EQ(SortedNames(names("a", "b", "c"), ctGrouped, [](ViewSet& s) { s.Info(2).Grouped = true; }),
            (std::vector<std::string>{"c", "a", "b"}));
}

// The digit in each name is the place expected. Fonts 1 to 4 differ from the base in family, width
// or weight; fonts 5 to 8 each add one change to the one before, so that a single tie decides each
// step.
TEST(FontOrder, TiesGoByFamilyWidthWeightUprightVersionThenDates) {
  const std::vector<ViewValues> fonts = {
      Font("6 later version", [](ViewValues& v) {
        v.italic = "Y";
        v.version = 3000;
      }),
      Font("5 italic", [](ViewValues& v) { v.italic = "Y"; }),
      Font("1 other family", [](ViewValues& v) { v.family = "Abel"; }),
      Font("4 base", [](ViewValues&) {}),
      Font("3 lighter", [](ViewValues& v) { v.weight = 400; }),
      Font("2 narrower", [](ViewValues& v) { v.width = 3; }),
      Font("7 newer", [](ViewValues& v) {
        // Italic and version repeat font 6, which leaves the creation date as the deciding value.
        v.italic = "Y";
        v.version = 3000;
        v.created = 1500000000;
      }),
      Font("8 bigger", [](ViewValues& v) {
        v.italic = "Y";
        v.version = 3000;
        v.created = 1500000000;
        // All else equals font 7, so the file size is reached as the tie after the dates.
        v.size = 999999;
      }),
  };
  // The sorted column (features) is equal for all of them.
  EXPECT_EQ(SortedNames(fonts, ctFeatures),
            (std::vector<std::string>{"1 other family", "2 narrower", "3 lighter", "4 base", "5 italic",
                                      "6 later version", "7 newer", "8 bigger"}));
}

// Texts order with ASCII letters folded and nothing else: other letters by code point, "_" before
// every letter, a prefix first; equal texts go on to the ties.
TEST(FontOrder, TextsFoldAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    // The expected sign of comparing a with b; 0 means equal after the ties too.
    int sign;
  };
  // "_x" before "Zed" shows that folding goes to lower case: "_" is 0x5F, between "Z" (0x5A) and
  // "z" (0x7A). U+1F600 after U+E000 shows that whole code points are compared, since in UTF-16
  // units the first would begin with a surrogate below 0xE000.
  const std::vector<Case> cases = {
      {"abc", "ABD", -1},       {"Zeta", "zeta", 0},         {"_x", "Zed", -1},
      {"Ab", "abc", -1},        {"", "a", -1},               {"\u00C9cole", "ecole", 1},
      {"\u00C9", "\u00E9", -1}, {"\U0001F600", "\uE000", 1}, {"\u00E9t\u00E9", "\u00C9T\u00C9", 1},
  };
  // A comparison promises a sign, not a size, so results are reduced to -1, 0 or 1 before they are
  // checked.
  const auto sign = [](int aValue) { return aValue < 0 ? -1 : (aValue > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    ViewValues a, b;
    // Both name fields get the text, so the test serves either column and the family tie cannot
    // contradict the full name.
    a.family = a.fullName = c.a;
    b.family = b.fullName = c.b;
    ViewSet set({a, b});
    for (int32_t column : {ctFontFamilyName, ctFullFontName}) {
      EXPECT_EQ(sign(CompareFontRows(set.Node(0), set.Node(1), column)), c.sign) << column;
      // Swapping the rows must turn the sign round, or sorting would depend on the order in which
      // rows happen to be compared.
      EXPECT_EQ(sign(CompareFontRows(set.Node(1), set.Node(0), column)), -c.sign) << column;
    }
  }
}

TEST(FontOrder, StateImagesAndBuildingBlocks) {
  // With a false first argument the image is 104 although both others are true.
  EXPECT_EQ(FontStateImage(false, true, true), 104);
  EXPECT_EQ(FontStateImage(true, true, true), 102);
  EXPECT_EQ(FontStateImage(true, true, false), 105);
  EXPECT_EQ(FontStateImage(true, false, true), 103);
  EXPECT_EQ(FontStateImage(true, false, false), 101);
  EXPECT_LT(CompareYesNo("Y", "N"), 0);
  EXPECT_LT(CompareYesNo("N", "-"), 0);
  // Anything but "Y" or "N" ranks as unknown, so "x" and "-" are equal.
  EXPECT_EQ(CompareYesNo("x", "-"), 0);
  EXPECT_LT(CompareTextsPlaceholderLast("zebra", "--", "--"), 0);
  // By plain character codes "B" (0x42) would come before "a" (0x61); folding the case puts
  // "apple" first.
  EXPECT_LT(CompareTextsPlaceholderLast("apple", "Banana", "--"), 0);
  EXPECT_LT(CompareValuesUnknownLast(900, -1), 0);
  EXPECT_LT(CompareDates(315532801, 315532800), 0);
}

TEST(FontPlaceholders, ExpandedInAnyCaseOnceOnly) {
  ViewValues v;
  // Gives two texts below: "1536" in bytes, and 1536 / 1024 = 1.5 as "1.50 KB".
  v.size = 1536;
  v.sample = "Try {FONT_NAME} here";  // a font's own text is data, not a template
  v.version = 1500;
  ViewSet set({v});
  const std::time_t now = 1700000000;
  // The template mixes upper and lower case and ends with two things that must come through
  // unchanged: a name that is not known and a brace that is never closed.
  const std::string out = ExpandFontPlaceholders(
      "{font_name}|{Full_Font_Name}|{FONT_FAMILY}|{FONT_STYLE}|{FONT_VERSION}|{FONT_TYPE}|{FONT_GLYPHS}|"
      "{FONT_CHARS}|{FONT_EMBEDDING}|{FONT_WEIGHT}|{FONT_WIDTH}|{FONT_FILE_SIZE_BYTES}|{FONT_FILE_SIZE}|"
      "{SAMPLE_TEXT}|{UNKNOWN}|{FONT_NAME",
      set.Row(0), set.Info(0), now);
  EXPECT_EQ(out,
            "Sample Sans Bold|Sample Sans Bold|Sample Sans|Bold|1.500|OpenType TT|100|90|Installable|Bold|Medium|"
            "1536|1.50 KB|Try {FONT_NAME} here|{UNKNOWN}|{FONT_NAME");
  // The expected date and time are built from the same moment and the default locale, so the check
  // holds under any regional settings.
  const QDateTime time = QDateTime::fromSecsSinceEpoch(now);
  const QLocale locale;
  EXPECT_EQ(ExpandFontPlaceholders("{DATE} {TIME} {date_time}", set.Row(0), set.Info(0), now),
            FromQ(locale.toString(time.date(), QLocale::ShortFormat) + " " +
                  locale.toString(time.time(), QLocale::ShortFormat) + " " +
                  locale.toString(time, QLocale::ShortFormat)));
}

// The glyph ids hb-shape gives for aText in the font file aPath.
std::vector<uint32_t> ShapedGlyphs(const std::string& aPath, const std::string& aText) {
  // The options strip names, positions and clusters from the output, so on success the digits left
  // in it are glyph ids.
  int status = -1;
  const std::string out =
      vt::RunCommand("hb-shape --no-glyph-names --no-positions --no-clusters " + vt::ShellQuote(aPath) + " " +
                         vt::ShellQuote(aText) + " 2>&1",
                     &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<uint32_t> glyphs;
  std::string number;
  // A number is stored when the first character after it arrives. For "[43|72]" the bar stores 43
  // and the closing bracket stores 72; digits at the very end of the output would not be stored.
  for (char c : out) {
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (!number.empty()) {
      glyphs.push_back(static_cast<uint32_t>(std::stoul(number)));
      number.clear();
    }
  }
  return glyphs;
}

TEST(MissingGlyphs, TrueExactlyWhenHbShapeGivesGlyphZero) {
  // Qt's font database and fonts need an application object, so this comes before any of them.
  vt::TestApplication();
  const std::vector<std::string> files = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                          "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                                          "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"};
  const std::vector<std::string> texts = {"Hello", "\xCE\xA9mega", "\xE2\x86\x92 arrow", "\xE6\xBC\xA2\xE5\xAD\x97",
                                          "A\xF0\x9F\x98\x80", "\xD0\x96\xD0\xB8\xD0\xB2", "\xE2\x82\xAC 5"};
  int missing = 0, present = 0;
  for (const std::string& file : files) {
    const int id = QFontDatabase::addApplicationFont(ToQ(file));
    ASSERT_GE(id, 0) << file;
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    QFont font(family);
    font.setPixelSize(20);
    font.setStyleName(QFontDatabase::styles(family).value(0));
    // Qt may quietly replace a font it cannot match. This makes sure the font under test is the
    // one loaded from the file, as hb-shape reads that same file.
    ASSERT_EQ(QRawFont::fromFont(font).familyName(), family);
    for (const std::string& text : texts) {
      SCOPED_TRACE(file + " / " + text);
      const std::vector<uint32_t> glyphs = ShapedGlyphs(file, text);
      ASSERT_FALSE(glyphs.empty());
      // Glyph 0 is .notdef, which shaping gives for a character the font has no glyph for. One
      // such glyph makes the whole text count as having a missing one.
      const bool expected = std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end();
      EXPECT_EQ(HasMissingGlyphs(font, ToQ(text)), expected);
      (expected ? missing : present)++;
    }
    // Takes the file's fonts out again, so they are not registered while the next file is tested.
    QFontDatabase::removeApplicationFont(id);
  }
  // The texts must have led to both answers, or a function that returned the same value each time
  // would pass.
  EXPECT_GT(missing, 0);
  EXPECT_GT(present, 0);
  // An empty text has nothing to miss, whatever the font.
  EXPECT_FALSE(HasMissingGlyphs(QFont(), QString()));
}

TEST(PreviewQuality, MapsToStyleStrategies) {
  EXPECT_EQ(FontQualityStrategy(3), QFont::NoAntialias);
  // Qualities 4 and 5 both smooth the edges; 4 also turns subpixel smoothing off.
  EXPECT_EQ(FontQualityStrategy(4), QFont::PreferAntialias | QFont::NoSubpixelAntialias);
  EXPECT_EQ(FontQualityStrategy(5), QFont::PreferAntialias);
  EXPECT_EQ(FontQualityStrategy(0), QFont::PreferDefault);
  // The last argument is the quality, and it goes through the same mapping: 3 gives no smoothing.
  EXPECT_EQ(CreateFontByPoints("DejaVu Sans", 12, 400, false, 3).styleStrategy(), QFont::NoAntialias);
}

}  // namespace
}  // namespace vm::app
