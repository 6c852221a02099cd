// The translation project: the XML project file (checked with xmllint and read back), deploying
// language files, the translators' todo/done files, excludes and the overflow report.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Ncl/translationrepository.h"
#include "app/streams/textfile.h"
#include "app/tests/qtapp.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// Fills a translation repository with a fixed mix of texts and checks what its export methods
// leave on disk, then passes files to the matching loaders and looks at the result. The fixture
// enters source texts first and translations after them. The tests then compare whole files,
// chosen lines or the elements read back. Steps within a test build on each other, because a later
// export sees both the changed repository and the files of the earlier one.
std::vector<std::string> Lines(const fs::path& aFile) { return SplitLines(ReadTextFile(aFile.string())); }

// GoogleTest constructs this fixture anew for each test, so changes to r, such as ignored elements
// or cleared translations, do not reach the next test.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fDir = vt::TestRoot() / "project";
    fs::create_directories(fDir);
    r.fApplication = "Typara";
    r.fAuthor = "Velmora team";
    // The languages differ where the exports branch: en is the default whose texts are the source,
    // de needs two forms, ru three and ar six. ar also has no description and gets no translation,
    // and fr is excluded.
    r.AddLanguage("en", "English", TPluralForms::Form2a, TLangSetState::Default);
    r.AddLanguage("de", "Deutsch", TPluralForms::Form2a, TLangSetState::Included, "Anna & Ben");
    r.AddLanguage("ru", "Russian", TPluralForms::Form3e, TLangSetState::Included);
    r.AddLanguage("ar", "", TPluralForms::Form6, TLangSetState::Included);
    r.AddLanguage("fr", "French", TPluralForms::Form2b, TLangSetState::Excluded);
    TTranslationElement& ok = r.ForceElement("Forms.Main.btnOk");
    ok.ForceUsed("Text", "OK");
    ok.ForceUsed("Hint", "Closes \"this\" <window>");
    ok.fWidth = 75;
    ok.fHeight = 25;
    TTranslationElement& combo = r.ForceElement("Forms.Main.cbKind");
    combo.ForceUsed("Items", std::vector<std::string>{"Serif", "Sans"});
    combo.ForceUsed("Text", "gone");
    combo.MarkUnused("Text");
    r.ForceElement("Globals.lblName").ForceUsed("Text", "Name");
    r.CollectNumberSnippet(TNumberSnippetRec{"Fonts", "%d font", "%d fonts"});
    // The space in the name becomes a dot in the key: the tests look this up as
    // Snippets.Two.Words.
    r.CollectSnippet(TSnippetRec{"Two Words", "Line one\r\nline two"});
    ok.ForceProperty("Text").ForceSet("de", "Gut");
    ok.ForceProperty("Hint").ForceSet("ru", "\xD0\x97\xD0\xB0\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C");
    r.FindElement("Globals.lblName")->ForceProperty("Text").ForceSet("de", "Name");
    TTranslationElement* fonts = r.FindElement("NumberSnippets.Fonts");
    fonts->ForceProperty("Forms[0]").ForceSet("de", "%d Schrift");
    fonts->ForceProperty("Forms[1]").ForceSet("de", "%d Schriften");
    // Six forms are stored although Form3e uses three. The project file keeps all six, while
    // lang.ru must stop after Forms[2].
    for (int i = 0; i < 6; ++i) fonts->ForceProperty("Forms[" + std::to_string(i) + "]").ForceSet("ru", "ru" + std::to_string(i));
  }

  fs::path fDir;
  TTranslationRepository r;
};

TEST_F(CollectorTest, ProjectFileIsValidXmlAndReadsBack) {
  const fs::path file = fDir / "project.xml";
  r.SaveToMasterFile(file.string());
  int status = -1;
  // xmllint judges the file independently of the repository's own reader. Its messages are
  // redirected into lint so that a failure shows them, and status starts at -1 so that a command
  // that sets no status fails too.
  const std::string lint = vt::RunCommand("xmllint --noout " + vt::ShellQuote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;

  TTranslationRepository back;
  back.LoadFromMasterFile(file.string());
  EXPECT_EQ(back.fApplication, "Typara");
  EXPECT_EQ(back.fAuthor, "Velmora team");
  // SetUp sets no version, so this is the value a new repository starts with.
  EXPECT_EQ(back.fVersion, "1.0");
  // Compared in whole seconds, so a fraction lost in the file does not matter.
  EXPECT_EQ(back.fCreationTimestamp.toSecsSinceEpoch(), r.fCreationTimestamp.toSecsSinceEpoch());
  ASSERT_EQ(back.LanguageCount(), 5u);
  EXPECT_EQ(back.FindLanguage("de")->fContributors, "Anna & Ben");
  EXPECT_EQ(back.FindLanguage("ru")->fPluralForms, TPluralForms::Form3e);
  EXPECT_EQ(back.FindLanguage("en")->fState, TLangSetState::Default);
  EXPECT_EQ(back.FindLanguage("fr")->fState, TLangSetState::Excluded);
  ASSERT_EQ(back.Count(), r.Count());
  for (size_t i = 0; i < r.Count(); ++i) {
    const TTranslationElement& e = r.Item(i);
    SCOPED_TRACE(e.fName);
    // Elements are looked up by name, so their order in the file is not checked. The equal counts
    // above rule out additional ones.
    const TTranslationElement* b = back.FindElement(e.fName);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fWidth, e.fWidth);
    EXPECT_EQ(b->fHeight, e.fHeight);
    ASSERT_EQ(b->fProperties.size(), e.fProperties.size());
    for (const auto& p : e.fProperties) {
      const TTranslationProperty* q = b->FindByName(p->fName);
      ASSERT_NE(q, nullptr) << p->fName;
      EXPECT_EQ(q->fText, p->fText);
      EXPECT_EQ(q->fItemState, p->fItemState);
      EXPECT_EQ(q->fTranslations.size(), p->fTranslations.size());
      for (const auto& t : p->fTranslations) EXPECT_EQ(q->FindByLang(t.fLang)->fText, t.fText);
    }
  }
  // An XML parser turns a literal CR LF into a lone LF, so a plain write and read would lose the
  // carriage return expected here.
  EXPECT_EQ(back.FindElement("Snippets.Two.Words")->FindByName("Text")->fText, "Line one\r\nline two");

  // A translation into a language without a set adds a dangling set; the first text is kept.
  vt::WriteWholeFile(fDir / "dangling.xml",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?><DATA><project><items><item name=\"k\" width=\"x\">"
                     "<properties><property><value>v</value><translations><translation lang=\"pt\">a</translation>"
                     "<translation lang=\"pt\">b</translation></translations></property></properties></item></items>"
                     "</project></DATA>");
  TTranslationRepository dangling;
  dangling.LoadFromMasterFile((fDir / "dangling.xml").string());
  ASSERT_NE(dangling.FindLanguage("pt"), nullptr);
  EXPECT_EQ(dangling.FindLanguage("pt")->fState, TLangSetState::Dangling);
  EXPECT_EQ(dangling.FindLanguage("pt")->fDescription, "unknown");
  // The property in the file carries no name and is found as Text.
  EXPECT_EQ(dangling.FindElement("k")->FindByName("Text")->FindByLang("pt")->fText, "a");
  // The width "x" is not a number and reads as 0 instead of failing the load.
  EXPECT_EQ(dangling.FindElement("k")->fWidth, 0);

  // Entity declarations are refused (no expansion, no outside files).
  vt::WriteWholeFile(fDir / "entities.xml",
                     "<?xml version=\"1.0\"?><!DOCTYPE data [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><data>&x;</data>");
  EXPECT_THROW(TTranslationRepository().LoadFromMasterFile((fDir / "entities.xml").string()), Exception);
  vt::WriteWholeFile(fDir / "broken.xml", "<data><meta>");
  EXPECT_THROW(TTranslationRepository().LoadFromMasterFile((fDir / "broken.xml").string()), Exception);
  TTranslationRepository none;
  none.LoadFromMasterFile((fDir / "missing.xml").string());  // no file: nothing happens
  EXPECT_EQ(none.Count(), 0u);
}

TEST_F(CollectorTest, DeployWritesLanguageFilesThatReadBack) {
  r.Deploy(fDir.string());
  EXPECT_FALSE(fs::exists(fDir / "lang.fr"));  // excluded
  EXPECT_FALSE(fs::exists(fDir / "lang.ar"));  // nothing translated
  const std::vector<std::string> de = Lines(fDir / "lang.de");
  // Six header lines, an empty line, then the translated texts with Globals first. A Text property
  // is written under the element's key alone, without ".Text". btnOk's Hint and cbKind are absent
  // because they have no German translation, and there is no pluralforms line, unlike in lang.ru.
  const std::vector<std::string> expected = {
      "_meta.for = \"Typara\";",
      "_meta.author = \"Velmora team\";",
      "_meta.contributors = \"Anna & Ben\";",
      std::string("_meta.contribute = \"") + kContributeInvitation + "\";",
      "_meta.language = \"Deutsch\";",
      "_meta.locale = \"de\";",
      "",
      "Globals.lblName = \"Name\";",
      "Forms.Main.btnOk = \"Gut\";",
      "NumberSnippets.Fonts.Forms[0] = \"%d Schrift\";",
      "NumberSnippets.Fonts.Forms[1] = \"%d Schriften\";",
  };
  EXPECT_EQ(de, expected);
  EXPECT_NE(vt::ReadWholeFile(fDir / "lang.de").back(), '\n');  // no line break after the last line

  const std::vector<std::string> ru = Lines(fDir / "lang.ru");
  EXPECT_NE(std::find(ru.begin(), ru.end(), "_meta.pluralforms = \"form3e\";"), ru.end());
  EXPECT_NE(std::find(ru.begin(), ru.end(), "NumberSnippets.Fonts.Forms[2] = \"ru2\";"), ru.end());
  EXPECT_EQ(std::find(ru.begin(), ru.end(), "NumberSnippets.Fonts.Forms[3] = \"ru3\";"), ru.end());

  // No translation into en was entered, so lang.en is filled from the source texts.
  TTranslation en;
  en.LoadFromFile((fDir / "lang.en").string());
  EXPECT_EQ(en.Lang(), "en");
  EXPECT_EQ(en.FindTranslation("Forms.Main.btnOk")->fHint, "Closes \"this\" <window>");
  EXPECT_EQ(en.FindTranslation("Forms.Main.cbKind")->fItems, (std::vector<std::string>{"Serif", "Sans"}));
  EXPECT_FALSE(en.FindTranslation("Forms.Main.cbKind")->Has(iptText));  // unused property
  EXPECT_EQ(en.FindTranslation("Snippets.Two.Words")->fText, "Line one\r\nline two");
  EXPECT_EQ(en.FindTranslation("NumberSnippets.Fonts")->fItems.size(), 2u);  // Form2a: two forms

  // Keys of an excludes file (or a language file used as one) are left out.
  vt::WriteWholeFile(fDir / "excludes.txt", "// keys\n_meta.locale = \"x\";\nForms.Main.btnOk = \"OK\";\n  Globals.lblName  \n");
  r.LoadExcludesFromFile((fDir / "excludes.txt").string());
  EXPECT_EQ(r.FindElement("Forms.Main.btnOk")->fItemState, TItemState::Ignored);
  r.Deploy(fDir.string());
  // The 11 lines from before lose btnOk and lblName: 6 header lines, the empty line and 2 count
  // texts make 9. The _meta.locale line in the excludes file therefore does not remove the header
  // line of that name.
  EXPECT_EQ(Lines(fDir / "lang.de").size(), 9u);  // only the count texts remain
}

TEST_F(CollectorTest, TodoAndDoneFilesFollowThePluralRules) {
  r.ExportPendingTranslations(fDir.string());
  EXPECT_FALSE(fs::exists(fDir / "todo.en"));  // the source language
  EXPECT_FALSE(fs::exists(fDir / "todo.fr"));
  ASSERT_TRUE(fs::exists(fDir / "done.de"));
  EXPECT_EQ(vt::ReadWholeFile(fDir / "done.de"), "");
  const std::vector<std::string> de = Lines(fDir / "todo.de");
  // The entries are taken from index 6 on, and at least six lines keep begin() + 6 within the
  // vector.
  ASSERT_GE(de.size(), 6u);
  EXPECT_EQ(de[0], "_meta.for = \"Typara\";");
  EXPECT_EQ(de[2], "_meta.locale = \"de\";");
  EXPECT_EQ(de[4].rfind("Please translate every text between double quotes below into Deutsch.", 0), 0u);
  const std::vector<std::string> deEntries(de.begin() + 6, de.end());
  // Only untranslated texts are listed, so btnOk's Text, lblName and both count forms are missing.
  // A property other than Text is named in the key, and the source's CR LF is written as \n.
  EXPECT_EQ(deEntries, (std::vector<std::string>{
                           "Forms.Main.btnOk.Hint = \"Closes \\\"this\\\" <window>\";",
                           "Forms.Main.cbKind.Items[0] = \"Serif\";",
                           "Forms.Main.cbKind.Items[1] = \"Sans\";",
                           "Snippets.Two.Words = \"Line one\\nline two\";",
                       }));

  const std::string ar = ReadTextFile((fDir / "todo.ar").string());
  EXPECT_NE(ar.find("need six forms in ar"), std::string::npos);
  // The source has two forms but ar needs six, so the plural text also stands in for the higher
  // ones.
  EXPECT_NE(ar.find("NumberSnippets.Fonts.Forms[5] = \"%d fonts\";"), std::string::npos);
  EXPECT_NE(ar.find("into ar."), std::string::npos);  // no description: the code
  // Plain ordinal order of the keys: only deployed language files put "Globals." first.
  const size_t forms = ar.find("\nForms.Main.btnOk"), globals = ar.find("\nGlobals.lblName"),
               numbers = ar.find("\nNumberSnippets.Fonts");
  // Only globals needs this check. A missing forms would be npos, the largest size_t, and fail the
  // next comparison, and the Fonts key was already found above.
  ASSERT_NE(globals, std::string::npos);
  EXPECT_LT(forms, globals);
  EXPECT_LT(globals, numbers);
  // Read back as a language file, the instruction lines are not entries.
  TTranslation arFile;
  arFile.LoadFromText(ar);
  // Several lines of one element count once: the six Fonts forms are one entry, as are btnOk's
  // Text and Hint.
  EXPECT_EQ(arFile.Count(), 5u);  // btnOk, cbKind, lblName, NumberSnippets.Fonts, Snippets.Two.Words

  const std::string ru = ReadTextFile((fDir / "todo.ru").string());
  EXPECT_EQ(ru.find("NumberSnippets"), std::string::npos);  // all three forms translated
  EXPECT_EQ(ru.find("need six forms"), std::string::npos);

  // The translators' answers come back through done.<code>.
  vt::WriteWholeFile(fDir / "done.de",
                     "_meta.locale = \"xx\";\nForms.Main.btnOk.Hint = \"Schliesst\";\nforms.main.CBKIND.Items[1] = "
                     "\"Serifenlos\";\nNo.Such.Key = \"x\";\ngarbage\n");
  // The answers go to de whatever locale the header names. Keys match regardless of case, as
  // CBKIND shows, while unknown keys and lines that are no entries are skipped without creating
  // elements.
  r.LoadCompletedTranslations(fDir.string());
  EXPECT_EQ(r.FindElement("Forms.Main.btnOk")->FindByName("Hint")->FindByLang("de")->fText, "Schliesst");
  EXPECT_EQ(r.FindElement("Forms.Main.cbKind")->FindByName("Items[1]")->FindByLang("de")->fText, "Serifenlos");
  EXPECT_EQ(r.FindElement("No.Such.Key"), nullptr);
  EXPECT_EQ(r.FindElement("_meta.locale"), nullptr);

  // Once everything of a language is translated its todo file goes away.
  for (size_t i = 0; i < r.Count(); ++i) {
    // The loop fills in only what has no German text yet, so the answers loaded above stay. Item
    // gives const access, hence the cast.
    for (const auto& p : r.Item(i).fProperties) {
      if (!p->FindByLang("de")) const_cast<TTranslationProperty&>(*p).ForceSet("de", "x");
    }
  }
  r.ExportPendingTranslations(fDir.string());
  EXPECT_FALSE(fs::exists(fDir / "todo.de"));
}

TEST_F(CollectorTest, OverflowReportListsTextsThatDoNotFit) {
  vm::testing::TestApplication();
  TTranslationElement* ok = r.FindElement("Forms.Main.btnOk");
  // Far wider than the 75 by 25 button, while the German "Gut" on the same property fits and must
  // not be reported.
  ok->FindByName("Text")->ForceSet("ru", "A translation far too long for a button of seventy-five pixels");
  TTranslationElement& label = r.ForceElement("Forms.Main.lblWrap");
  label.ForceUsed("Text", "Wrapped");
  label.fWidth = 300;
  label.fHeight = 40;
  // With wrapping and 300 by 40 of room both label texts fit, so the label must not appear in the
  // report.
  label.fWordWrap = true;
  label.ForceProperty("Text").ForceSet("de", "Passt gut");
  r.ExportOverflowedTranslations(fDir.string());
  const std::vector<std::string> nofit = Lines(fDir / "lang.nofit");
  // One misfit gives three lines: the source entry, a comment with the source language, the
  // element's size and its text, and a comment for ru. lblName has a translation but no size set
  // here, and is not reported.
  ASSERT_EQ(nofit.size(), 3u);
  EXPECT_EQ(nofit[0], "Forms.Main.btnOk = \"OK\";");
  EXPECT_EQ(nofit[1], "// en 75 25 -> OK");
  EXPECT_EQ(nofit[2].rfind("// ru ", 0), 0u);
  EXPECT_NE(nofit[2].find(" -> A translation far too long"), std::string::npos);
  // Gut fits; with nothing misfitting the report is removed.
  ok->FindByName("Text")->fTranslations.clear();
  // The first report is still on disk, so this second export has to delete it, not merely write
  // nothing.
  r.ExportOverflowedTranslations(fDir.string());
  EXPECT_FALSE(fs::exists(fDir / "lang.nofit"));
}

}  // namespace
}  // namespace vm::app
