// Language files: the line format, the key lookups, the plural rules (against Python's gettext)
// and the lookups by locale.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Ncl/translations.h"
#include "common/utils/nameeqcomp.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm::app;

namespace {

// Feeds hand-written text and locale codes through the translation classes and compares what comes
// out with literal values; only the plural test takes its expected numbers from a Python process.
// Single lines go through ParseTranslationLine, then whole files are written as raw bytes and
// loaded into a TTranslation, and the last tests put such objects into a TTranslations list that
// owns them. The tests share no objects, and each file written under TestRoot() has a name of its
// own, so no test depends on another having run first.
struct LineCase {
  const char* line;
  bool valid;
  // Compared only when valid is true, like the two fields below; a rejected line says nothing
  // about them.
  const char* name;
  const char* prop;
  const char* text;
};

TEST(TranslationLine, ParsesEscapesAndPropertyNames) {
  // Whether a trailing part becomes the property depends on the key's prefix: ".Hint" is split off
  // under Forms but stays in the name under Snippets and NumberSnippets, where only "Forms[1]"
  // splits. "Forms.Main.Caption" stays whole too. In the text, \n becomes CR LF and an unknown
  // escape loses both its characters, so "\qgone" reads "gone". An empty text is valid; a missing
  // semicolon is not.
  const LineCase cases[] = {
      {R"(Forms.Main.btnOk = "OK";)", true, "Forms.Main.btnOk", "", "OK"},
      {R"(Forms.Main.btnOk.Hint = "Close it";)", true, "Forms.Main.btnOk", "Hint", "Close it"},
      {R"(Forms.Main.edName.TextPrompt="Name";)", true, "Forms.Main.edName", "TextPrompt", "Name"},
      {R"(Forms.Main.cb.Items[5] = "five";)", true, "Forms.Main.cb", "Items[5]", "five"},
      {R"(Forms.Main.lv.Columns[0] = "Name";)", true, "Forms.Main.lv", "Columns[0]", "Name"},
      {R"(Snippets.Some.dotted.Hint = "kept";)", true, "Snippets.Some.dotted.Hint", "", "kept"},
      {R"(NumberSnippets.Fonts.Forms[1] = "%d fonts";)", true, "NumberSnippets.Fonts", "Forms[1]", "%d fonts"},
      {R"(NumberSnippets.Fonts.Hint = "x";)", true, "NumberSnippets.Fonts.Hint", "", "x"},
      {R"(Forms.Main.Caption = "y";)", true, "Forms.Main.Caption", "", "y"},
      {R"(a = "line\none\ttab \\ \"q\" \qgone";)", true, "a", "", "line\r\none\ttab \\ \"q\" gone"},
      {"  key   =   \"v\";  ", true, "key", "", "v"},
      {R"(key = "v")", false, "", "", ""},
      {R"(key = 'v';)", false, "", "", ""},
      {R"(= "v";)", false, "", "", ""},
      {R"(key = "";)", true, "key", "", ""},
      {R"(key = ";)", false, "", "", ""},
      {R"(key = "x";)", true, "key", "", "x"},
      {R"(.Text = "x";)", true, ".Text", "", "x"},
      {"no equals sign", false, "", "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const TSplit s = ParseTranslationLine(c.line);
    EXPECT_EQ(s.Valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(s.Name, c.name);
    EXPECT_EQ(s.PropName, c.prop);
    EXPECT_EQ(s.Text, c.text);
  }
  // Blanks and tabs before the marker do not stop a line from being a comment.
  EXPECT_TRUE(IsTranslationCommentLine("   // note"));
  EXPECT_TRUE(IsTranslationCommentLine("\t# note"));
  EXPECT_TRUE(IsTranslationCommentLine("; note"));
  EXPECT_TRUE(IsTranslationCommentLine("/* note"));
  EXPECT_FALSE(IsTranslationCommentLine("a = \"b\";"));
}

TEST(TranslationLine, EscapingWritesWhatParsingReads) {
  const std::string text = "Say \"hi\"\r\nto C:\\fonts\tnow";
  // CR LF shrinks to a single \n escape, and the tab is left out altogether, which joins "fonts"
  // and "now".
  EXPECT_EQ(EscapeTranslationText(text), R"(Say \"hi\"\nto C:\\fontsnow)");
  // Blank and equals sign both have a meaning in a line's syntax, so each turns into a dot within
  // a key.
  EXPECT_EQ(NormalizeTranslationKey("Forms.A b=c"), "Forms.A.b.c");
  // The input has a bare line feed, yet the text read back has CR LF: the round trip normalizes
  // line ends.
  const TSplit back = ParseTranslationLine("k = \"" + EscapeTranslationText("a \"b\"\nc\\d") + "\";");
  EXPECT_EQ(back.Text, "a \"b\"\r\nc\\d");
}

TEST(TranslationFile, LoadsMetadataItemsAndFallbacks) {
  const std::string file = (vm::testing::TestRoot() / "lang.test").string();
  // CR LF, a lone CR and LF each have to end a line here. If the lone CR did not, the language
  // line would run on into the plural rule's line.
  vm::testing::WriteWholeFile(file,
                              "\xEF\xBB\xBF// a comment\r\n"
                              "_meta.locale = \"de-AT\";\r\n"
                              "_meta.language = \"Deutsch\";\r"
                              "_meta.pluralforms = \"form9\";\n"
                              "Forms.Main.btnOk.Hint = \"Schliessen\";\n"
                              "Forms.Main.cb.Items[5] = \"erst\";\n"
                              "Forms.Main.cb.Items[0] = \"dann\";\n"
                              "Forms.Main.lbl.Text = \"ignored\";\n"
                              "Globals.lbl = \"global\";\n"
                              "Globals.btnHelp = \"Hilfe\";\n"
                              "Forms.Main.btnOk = \"first\";\n"
                              "Forms.Main.btnOk = \"Gut\";\n"
                              "garbage line\n");
  TTranslation t;
  t.LoadFromFile(file);
  EXPECT_EQ(t.Lang(), "de-AT");
  EXPECT_EQ(t.GetDescription(), "Deutsch (de-AT)");
  EXPECT_EQ(t.PluralForms(), TPluralForms::Form2a);  // unknown rule name
  const TDetailedTranslationItem* ok = t.FindTranslation("Forms.Main.btnOk");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->fHint, "Schliessen");
  // The key occurs twice with a text and the later line wins. The hint, read before either, is
  // kept because all these lines fill one item.
  EXPECT_EQ(ok->fText, "Gut");
  EXPECT_EQ(ok->fAvailableProperties, static_cast<uint32_t>(iptText | iptHint));
  const TDetailedTranslationItem* cb = t.FindTranslation("Forms.Main.cb");
  ASSERT_NE(cb, nullptr);
  // Entries keep the order of their lines; the bracketed number does not place them, so Items[5]
  // comes first and Items[0] second.
  EXPECT_EQ(cb->fItems, (std::vector<std::string>{"erst", "dann"}));
  // ".Text" makes the item without a text, and the Globals fall-back is not consulted for it.
  const TDetailedTranslationItem* lbl = t.FindTranslation("Forms.Main", "lbl");
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->fAvailableProperties, 0u);
  // The form has no such key, so the lookup falls back to "Globals.btnHelp"; an empty form name
  // below ends there as well.
  EXPECT_EQ(t.FindTranslation("Forms.Main", "btnHelp")->fText, "Hilfe");
  EXPECT_EQ(t.FindTranslation("", "btnHelp")->fText, "Hilfe");
  EXPECT_EQ(t.FindTranslation("Forms.Main", "missing"), nullptr);
  // The five are btnOk, cb and lbl of the form plus the two Globals keys. Metadata, the comment,
  // the garbage line and the repeated key add nothing.
  EXPECT_EQ(t.Count(), 5u);
  EXPECT_THROW(TTranslation().LoadFromFile((vm::testing::TestRoot() / "lang.none").string()), vm::Exception);

  TDetailedTranslationItem bracketed;
  bracketed.AssignWithBrackets(*cb);
  EXPECT_EQ(bracketed.fItems, (std::vector<std::string>{"[erst]", "[dann]"}));
  // Assigning over a used object replaces everything: the entries taken from cb must be gone
  // afterwards.
  bracketed.AssignWithBrackets(*ok);
  EXPECT_EQ(bracketed.fText, "[Gut]");
  EXPECT_TRUE(bracketed.fItems.empty());
}

TEST(TranslationFile, ReadsUtf16ByItsByteOrderMark) {
  const std::string file = (vm::testing::TestRoot() / "lang.u16").string();
  const std::u16string text = u"_meta.locale = \"ru\";\r\nSnippets.A = \"\u0428\u0440\u0438\u0444\u0442\";";
  std::string bytes = "\xFF\xFE";
  // FF FE announces little-endian, so the low byte goes first: U+0428 is written as 28 04 and must
  // load as the UTF-8 bytes D0 A8.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  vm::testing::WriteWholeFile(file, bytes);
  TTranslation t;
  t.LoadFromFile(file);
  EXPECT_EQ(t.Lang(), "ru");
  EXPECT_EQ(t.FindTranslation("Snippets.A")->fText, "\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82");
}

// The standard Plural-Forms expression of each rule, in the rules' order.
const char* const kPluralExpressions[kPluralFormsCount] = {
    "0",
    "n != 1",
    "n > 1",
    "n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2",
    "n==1 ? 0 : n==2 ? 1 : 2",
    "n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2",
    "n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2",
    "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2",
    "(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2",
    "n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2",
    "n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3",
    "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5",
};

TEST(PluralRules, AgreeWithGettextForTheFirstThousandCounts) {
  // The script prints one line per expression, each with the form index for counts 0 to 1000. The
  // expressions sit between single quotes, so none may contain one.
  std::string script = "import gettext\nfor e in [";
  for (const char* e : kPluralExpressions) script += "'" + std::string(e) + "',";
  script += "]:\n  f = gettext.c2py(e)\n  print(' '.join(str(int(f(n))) for n in range(1001)))\n";
  const std::string file = (vm::testing::TestRoot() / "plural.py").string();
  vm::testing::WriteWholeFile(file, script);
  int status = -1;
  const std::string out = vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(file), &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  // The rule number picks both the output line and the enum value, so the expressions must stay in
  // the enum's order.
  for (int rule = 0; rule < kPluralFormsCount; ++rule) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "rule " << rule;
    std::istringstream values(line);
    const auto forms = static_cast<TPluralForms>(rule);
    // Going past 100 exercises the n%100 conditions: with the fourth expression 21 and 121 give
    // form 0, while 11 and 111 give form 1.
    for (int n = 0; n <= 1000; ++n) {
      // Stays -1 if the line runs short, which then fails the comparison below.
      int expected = -1;
      values >> expected;
      ASSERT_EQ(PluralFormIndex(forms, n), expected) << PluralFormsName(forms) << " n=" << n;
      ASSERT_LT(expected, PluralFormCount(forms));
    }
  }
  // A negative count has no form and yields -1, so callers must check before using it as an index.
  EXPECT_EQ(PluralFormIndex(TPluralForms::Form3e, -1), -1);
  EXPECT_EQ(PluralFormsByName("form3e"), TPluralForms::Form3e);
}

TEST(Translations, FindByCountryAndByLanguage) {
  TTranslations list;
  for (const char* locale : {"de", "de-DE", "pt-BR", "en", "[--]"}) list.Add(std::make_unique<TTranslation>(locale, ""));
  struct Case {
    const char* code;
    // Null here or in the next field means that the lookup must find nothing.
    const char* byCountry;
    const char* byLanguage;
  } cases[] = {{"de", nullptr, "de"},       {"de-AT", nullptr, "de"}, {"de-DE", "de-DE", "de"},
               {"pt", nullptr, nullptr},    {"pt-BR", "pt-BR", nullptr}, {"en-US", nullptr, "en"},
               {"[--]", "[--]", nullptr},    {"", nullptr, nullptr},    {"DE-de", nullptr, nullptr}};
  // The country lookup wants the full code in its exact case and refuses a bare "de" although that
  // is listed. The language lookup reduces "de-AT" to "de", but "pt" does not find "pt-BR".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const TTranslation* country = list.FindByCountry(c.code);
    const TTranslation* language = list.FindByLanguage(c.code);
    // A dash stands for "not found" on both sides, so null is never compared as a string.
    EXPECT_EQ(country ? country->Lang() : "-", c.byCountry ? c.byCountry : "-");
    EXPECT_EQ(language ? language->Lang() : "-", c.byLanguage ? c.byLanguage : "-");
  }
}

TEST(Translations, ProgressIsMeasuredAgainstEnglish) {
  TTranslations list;
  auto en = std::make_unique<TTranslation>("en", "English");
  en->LoadFromText("a = \"A\";\nb = \"B\";\nc = \"C\";\nd = \"D\";");
  auto de = std::make_unique<TTranslation>("de", "Deutsch");
  de->LoadFromText("a = \"A\";");
  list.Add(std::move(de));
  list.Add(std::make_unique<TTranslation>("fr", ""));
  list.Add(std::move(en));
  // The items were added as de, fr, en; the indexes below rely on this sort. An empty description
  // is replaced by the locale, giving "fr (fr)".
  list.SortByDescription();
  EXPECT_EQ(list.Item(0).GetDescription(), "Deutsch (de)");
  EXPECT_EQ(list.Item(1).GetDescription(), "English (en)");
  EXPECT_EQ(list.Item(2).GetDescription(), "fr (fr)");
  list.CalcProgress();
  // One of the four English keys is present: 1 / 4 = 0.25.
  EXPECT_DOUBLE_EQ(list.Item(0).Progress(), 0.25);
  EXPECT_DOUBLE_EQ(list.Item(1).Progress(), 1.0);
  EXPECT_DOUBLE_EQ(list.Item(2).Progress(), 0.0);
  // An empty name mixes in no bytes, so the result is the unchanged 32-bit FNV offset basis.
  EXPECT_EQ(vm::TNameEqComp::GetHashCode(""), 2166136261u);
  EXPECT_EQ(vm::TNameEqComp::GetHashCode("a"), 0x2B24D044u);  // FNV-1a of the bytes 61 00
}

}  // namespace
