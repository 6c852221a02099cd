// The language manager on a real (offscreen) Qt form: translation at creation, switching at run
// time, bracket mode, right-to-left and back, snippets and count texts, and what it collects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/vmbase.h"
#include "app/forms/invalidresview.h"
#include "app/tests/qtapp.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {

// Checks translation end to end: small language files are written to a test folder, loaded into
// the language manager singleton, and the texts of a sample form are read back after a switch. The
// keys in those files follow the object names and nesting of the widgets, so form and files have
// to be changed together. The manager and the application's layout direction are shared by the
// whole process, so the fixture frees the one and resets the other after its tests. The last test
// calls the localization handlers directly, without a form or a language file.
class TFramePanel : public TVMBaseFrame {
  Q_OBJECT
 public:
  explicit TFramePanel(QWidget* aParent, const char* aName) : TVMBaseFrame(aParent) {
    // The two panels of the sample form get different names here, yet both are translated by the
    // one key Frames.FramePanel.lblInfo. The key of a frame's content therefore does not contain
    // the name of the single frame.
    setObjectName(aName);
    auto* l = new QLabel("Info", this);
    l->setObjectName("lblInfo");
  }
};

// The widget tree behind the keys of the language files. A child's parent is part of its key:
// lblName sits in gbOptions and is found as Forms.FormSample.gbOptions.lblName, so moving a widget
// to another parent changes its key.
class TFormSample : public TVMBaseForm {
  Q_OBJECT
 public:
  TFormSample() {
    setObjectName("FormSample");
    // Names the widget, which gives it its part of the key, and returns the same pointer as a
    // plain QWidget. The casts at the calls are valid only while they repeat the type that was
    // just created.
    auto make = [this](QWidget* w, const char* aName) {
      w->setObjectName(aName);
      return w;
    };
    btnOk = static_cast<QPushButton*>(make(new QPushButton("OK", this), "btnOk"));
    // The collecting test expects this width of 75 to be recorded with the button.
    btnOk->resize(75, 25);
    gbOptions = static_cast<QGroupBox*>(make(new QGroupBox("Options", this), "gbOptions"));
    lblName = static_cast<QLabel*>(make(new QLabel("Name", gbOptions), "lblName"));
    edName = static_cast<QLineEdit*>(make(new QLineEdit(gbOptions), "edName"));
    edName->setPlaceholderText("Type a name");
    cbKind = static_cast<QComboBox*>(make(new QComboBox(gbOptions), "cbKind"));
    cbKind->addItems({"Serif", "Sans", "Script"});
    // A choice other than the first entry, so that a translation which rebuilt the list and lost
    // the selection would show.
    cbKind->setCurrentIndex(1);
    auto* bar = static_cast<QMenuBar*>(make(new QMenuBar(this), "mbMain"));
    mnuFile = new QMenu("File", bar);
    mnuFile->setObjectName("mnuFile");
    bar->addMenu(mnuFile);
    // Parented to the menu and not to the form, which matches the key mbMain.mnuFile.acOpen.
    acOpen = new QAction("Open", mnuFile);
    acOpen->setObjectName("acOpen");
    mnuFile->addAction(acOpen);
    auto* sep = mnuFile->addSeparator();
    // The separator has a name on purpose: when the collector has no entry for it, the reason is
    // that it is a separator and not that it lacks a name.
    sep->setObjectName("acSep");
    lvFonts = static_cast<QTreeWidget*>(make(new QTreeWidget(this), "lvFonts"));
    lvFonts->setHeaderLabels({"Family", "Style"});
    // The rows are addressed by position: Items[0] is this one and Items[1] the next, each with
    // its text in column 0.
    new QTreeWidgetItem(lvFonts, QStringList{"Regular"});
    new QTreeWidgetItem(lvFonts, QStringList{"Bold"});
    frame1 = new TFramePanel(this, "frameA");
    frame2 = new TFramePanel(this, "frameB");
    // Left without a name to break the path to the label below it. The German file does offer
    // Forms.FormSample.lblHidden, and the label must still keep its own text.
    auto* unnamed = new QWidget(this);
    hidden = new QLabel("Hidden", unnamed);
    hidden->setObjectName("lblHidden");
    lblRuntime = static_cast<QLabel*>(make(new QLabel(this), "lblRuntime"));
    lblRuntime->setText("Set at run time");
  }
  // Keeps a record of the notifications, so that a test can tell both which language was announced
  // and how often.
  void LanguageChanged(const std::string& aLang) override { changes.push_back(aLang); }

  QPushButton* btnOk;
  QGroupBox* gbOptions;
  QLabel* lblName;
  QLineEdit* edName;
  QComboBox* cbKind;
  QMenu* mnuFile;
  QAction* acOpen;
  QTreeWidget* lvFonts;
  TFramePanel* frame1;
  TFramePanel* frame2;
  QLabel* hidden;
  QLabel* lblRuntime;
  std::vector<std::string> changes;
};

namespace {

// Converts to std::string so that expectations can be written as plain literals.
std::string T(const QString& aText) { return FromQ(aText); }

// Gives every test a freshly loaded manager with the same set of languages. No language is chosen
// yet at the start of a test, so forms show their built-in texts first.
class LanguageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    testing::TestApplication();
    fFolder = testing::TestRoot() / "Lang";
    std::filesystem::create_directories(fFolder);
    // Kept small because the gaps are tested too: lblName is found only under Globals, and acOpen,
    // the combo box and the Fonts count text have no entry at all.
    testing::WriteWholeFile(fFolder / "lang.en",
                            "_meta.locale = \"en\";\n_meta.language = \"English\";\n"
                            "Forms.FormSample.btnOk = \"OK\";\n"
                            "Forms.FormSample.gbOptions = \"Options\";\n"
                            "Globals.lblName = \"Name\";\n"
                            "Snippets.Greeting = \"Hello\";\n");
    // Covers the kinds of key the form can use: caption, hint, text prompt, items, columns and
    // menus. Snippets.Bad asks for two numbers so that formatting it with one argument fails, and
    // Greeting is absent so that a lookup in German alone finds nothing.
    testing::WriteWholeFile(fFolder / "lang.de",
                            "_meta.locale = \"de\";\n_meta.language = \"Deutsch\";\n"
                            "Forms.FormSample = \"Beispiel\";\n"
                            "Forms.FormSample.btnOk = \"Gut\";\n"
                            "Forms.FormSample.btnOk.Hint = \"Schliesst das Fenster\";\n"
                            "Forms.FormSample.gbOptions = \"Optionen\";\n"
                            "Forms.FormSample.gbOptions.lblName = \"Name:\";\n"
                            "Forms.FormSample.gbOptions.edName.TextPrompt = \"Einen Namen eingeben\";\n"
                            "Forms.FormSample.gbOptions.cbKind.Items[0] = \"Mit Serifen\";\n"
                            "Forms.FormSample.gbOptions.cbKind.Items[1] = \"Ohne Serifen\";\n"
                            "Forms.FormSample.gbOptions.cbKind.Items[2] = \"Schreibschrift\";\n"
                            "Forms.FormSample.mbMain.mnuFile = \"Datei\";\n"
                            "Forms.FormSample.mbMain.mnuFile.acOpen = \"Oeffnen\";\n"
                            "Forms.FormSample.lvFonts.Columns[0] = \"Familie\";\n"
                            "Forms.FormSample.lvFonts.Columns[1] = \"Stil\";\n"
                            "Forms.FormSample.lvFonts.Items[0] = \"Normal\";\n"
                            "Forms.FormSample.lvFonts.Items[1] = \"Fett\";\n"
                            "Forms.FormSample.lblHidden = \"Versteckt\";\n"
                            "Forms.FormSample.lblRuntime = \"Zur Laufzeit\";\n"
                            "Frames.FramePanel.lblInfo = \"Hinweis\";\n"
                            "Forms.InvalidFontResourcesForm = \"Unbrauchbare Schriftdateien\";\n"
                            "Forms.InvalidFontResourcesForm.btnClose = \"Schliessen\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[0] = \"Datei\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[1] = \"Ordner\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[2] = \"Fehler\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[3] = \"Info\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[4] = \"Groesse\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[5] = \"Geaendert\";\n"
                            "Forms.InvalidFontResourcesForm.splitter.pnlList.vstView.Columns[6] = \"Hinzugefuegt\";\n"
                            "NumberSnippets.Fonts.Forms[0] = \"%d Schrift\";\n"
                            "NumberSnippets.Fonts.Forms[1] = \"%d Schriften\";\n"
                            "Snippets.Bad = \"%d %d\";\n");
    // Names a plural rule with three forms. Fonts lists all three, while Short stops after two, to
    // reach the case where the rule picks a form that is not there.
    testing::WriteWholeFile(fFolder / "lang.ru",
                            "_meta.locale = \"ru\";\n_meta.language = \"Russian\";\n_meta.pluralforms = \"form3e\";\n"
                            "NumberSnippets.Fonts.Forms[0] = \"%d one\";\n"
                            "NumberSnippets.Fonts.Forms[1] = \"%d few\";\n"
                            "NumberSnippets.Fonts.Forms[2] = \"%d many\";\n"
                            "NumberSnippets.Short.Forms[0] = \"%d one\";\n"
                            "NumberSnippets.Short.Forms[1] = \"%d few\";\n");
    // Translates the button only, so the group box title has to come from the English file.
    testing::WriteWholeFile(fFolder / "lang.ar",
                            "_meta.locale = \"ar\";\n_meta.language = \"Arabic\";\n"
                            "Forms.FormSample.btnOk = \"\xD9\x85\xD9\x88\xD8\xA7\xD9\x81\xD9\x82\";\n");
    // Holds no texts of its own: what bracket mode shows is taken from the English file or from
    // the built-in defaults.
    testing::WriteWholeFile(fFolder / "lang.[--]", "_meta.locale = \"[--]\";\n_meta.language = \"Brackets\";\n");
    testing::WriteWholeFile(fFolder / "lang.broken", "no locale here\n");
    // Comes after the last file is written, because the list of languages is built from what the
    // folder holds at this moment.
    TLanguageManager::Instance().Load(fFolder.string());
    TLanguageManager::Instance().SetUpdateBiDi(true);
  }
  void TearDown() override {
    // The form goes before the manager it was created under. In tests that made no form the
    // pointer is null and the delete does nothing.
    delete fForm;
    TLanguageManager::FreeInstance();
    // The direction belongs to the application, so a right-to-left test would otherwise leave its
    // setting to the tests that follow.
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  // Call it once per test: TearDown deletes only the form remembered last. Further forms are
  // deleted by the test itself.
  TFormSample* MakeForm() { return fForm = TVMBaseForm::CreateForm<TFormSample>(); }

  std::filesystem::path fFolder;
  TFormSample* fForm = nullptr;
};

TEST_F(LanguageManagerTest, LoadsFilesSortedWithTheAutoEntryFirst) {
  TTranslations& list = TLanguageManager::Instance().Translations();
  ASSERT_EQ(list.Count(), 6u);  // auto + five files (the one without a locale is dropped)
  EXPECT_EQ(list.Item(0).Lang(), "auto");
  // A match at position 0 means "starts with"; the rest of the text depends on the system and is
  // not compared.
  EXPECT_EQ(list.Item(0).GetDescription().rfind("System language (", 0), 0u);
  std::vector<std::string> order;
  for (size_t i = 1; i < list.Count(); ++i) order.push_back(list.Item(i).Lang());
  // The order is that of the descriptions and not of the codes: Arabic, Brackets, Deutsch,
  // English, Russian. Sorted by code, "[--]" would stand before "ar".
  EXPECT_EQ(order, (std::vector<std::string>{"ar", "[--]", "de", "en", "ru"}));
}

// Without translation files (no "Lang" folder beside the program, as in a fresh build) the list
// still holds the system's language and the built-in English; files without an English one get it.
TEST(LanguageList, TheBuiltInEnglishIsAlwaysListed) {
  for (const bool withGerman : {false, true}) {
    const std::filesystem::path folder = testing::TestRoot() / (withGerman ? "german" : "none");
    std::filesystem::create_directories(folder);
    if (withGerman)
      testing::WriteWholeFile(folder / "lang.de", "_meta.locale = \"de\";\n_meta.language = \"Deutsch\";\n");
    TLanguageManager::Instance().Load(withGerman ? folder.string() : std::string());
    const TTranslations& list = TLanguageManager::Instance().Translations();
    std::vector<std::string> langs;
    for (size_t i = 0; i < list.Count(); ++i) langs.push_back(list.Item(i).Lang());
    EXPECT_EQ(langs, withGerman ? (std::vector<std::string>{"auto", "de", "en"}) : (std::vector<std::string>{"auto", "en"}));
    // There is no fixture here to do it, and without it the second pass would work on the manager
    // of the first.
    TLanguageManager::FreeInstance();
  }
}

TEST_F(LanguageManagerTest, TranslatesAFormAndSwitchesAtRunTime) {
  TFormSample* form = MakeForm();
  // Built-in texts until a language is chosen; a run-time caption stays without a key in "en".
  EXPECT_EQ(T(form->btnOk->text()), "OK");
  EXPECT_EQ(T(form->lblRuntime->text()), "Set at run time");

  // With false as second argument the switch is finished when the call returns, so the texts can
  // be checked at once. The result tells whether the language was found.
  ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("de", false));
  EXPECT_EQ(T(form->windowTitle()), "Beispiel");
  EXPECT_EQ(T(form->btnOk->text()), "Gut");
  EXPECT_EQ(T(form->btnOk->toolTip()), "Schliesst das Fenster");
  EXPECT_EQ(T(form->gbOptions->title()), "Optionen");
  EXPECT_EQ(T(form->lblName->text()), "Name:");
  EXPECT_EQ(T(form->edName->placeholderText()), "Einen Namen eingeben");
  EXPECT_EQ(T(form->cbKind->itemText(0)), "Mit Serifen");
  EXPECT_EQ(T(form->cbKind->itemText(2)), "Schreibschrift");
  // The entries were replaced in place and the selection survived.
  EXPECT_EQ(form->cbKind->currentIndex(), 1);
  EXPECT_EQ(T(form->mnuFile->title()), "Datei");
  EXPECT_EQ(T(form->acOpen->text()), "Oeffnen");
  EXPECT_EQ(T(form->lvFonts->headerItem()->text(1)), "Stil");
  EXPECT_EQ(T(form->lvFonts->topLevelItem(1)->text(0)), "Fett");
  // Both frames are checked because they share one key; a lookup that stopped at the first frame
  // would leave the second in English.
  EXPECT_EQ(T(form->frame1->findChild<QLabel*>("lblInfo")->text()), "Hinweis");
  EXPECT_EQ(T(form->frame2->findChild<QLabel*>("lblInfo")->text()), "Hinweis");
  EXPECT_EQ(T(form->hidden->text()), "Hidden");  // below an unnamed widget
  EXPECT_EQ(T(form->lblRuntime->text()), "Zur Laufzeit");
  EXPECT_EQ(form->changes, (std::vector<std::string>{"de"}));

  // Back to English: texts of the "en" file; others keep what they show.
  ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("en", false));
  EXPECT_EQ(T(form->btnOk->text()), "OK");
  EXPECT_EQ(T(form->gbOptions->title()), "Options");
  EXPECT_EQ(T(form->lblName->text()), "Name");  // by the Globals fall-back
  EXPECT_EQ(form->changes.size(), 2u);

  // A language without a file: not found, fLang kept, texts from "en".
  EXPECT_FALSE(TLanguageManager::Instance().TrySetLang("pt", false));
  // A failed switch returns false and leaves the language chosen before in force.
  EXPECT_EQ(TLanguageManager::Instance().Lang(), "en");
}

// The list dialogs are forms like every other: Invalid Font Resources is translated once made and
// again at a switch.
TEST_F(LanguageManagerTest, TranslatesTheInvalidFontResourcesWindow) {
  // Empty services are enough, since the test only reads captions and never shows the window or
  // loads rows.
  std::unique_ptr<TInvalidFontResourcesForm> form(TVMBaseForm::CreateForm<TInvalidFontResourcesForm>(TInvalidResourcesServices{}));
  EXPECT_EQ(T(form->windowTitle()), "Invalid Font Resources");
  ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("de", false));
  EXPECT_EQ(T(form->windowTitle()), "Unbrauchbare Schriftdateien");
  EXPECT_EQ(T(form->btnClose->text()), "Schliessen");
  // The key of this column runs through splitter and pnlList, so it also guards the names and
  // nesting inside the real window.
  EXPECT_EQ(T(form->vstView->headerItem()->text(2)), "Fehler");
  std::unique_ptr<TInvalidFontResourcesForm> later(TVMBaseForm::CreateForm<TInvalidFontResourcesForm>(TInvalidResourcesServices{}));
  EXPECT_EQ(T(later->btnClose->text()), "Schliessen");
}

TEST_F(LanguageManagerTest, AsynchronousSwitchRunsAfterTheCallerReturns) {
  TFormSample* form = MakeForm();
  // True means here that the language was found, not that the texts have changed: the switch
  // itself waits as a posted event.
  ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("de", true));
  EXPECT_EQ(T(form->btnOk->text()), "OK");
  // Delivers the waiting event without running an event loop.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(T(form->btnOk->text()), "Gut");
  // A form created afterwards is translated at creation.
  auto* second = TVMBaseForm::CreateForm<TFormSample>();
  EXPECT_EQ(T(second->btnOk->text()), "Gut");
  // The fixture only knows the first form.
  delete second;
}

TEST_F(LanguageManagerTest, BracketModeShowsEnglishTextsInBrackets) {
  TFormSample* form = MakeForm();
  TLanguageManager& m = TLanguageManager::Instance();
  ASSERT_TRUE(m.TrySetLang("[--]", false));
  EXPECT_EQ(T(form->btnOk->text()), "[OK]");
  EXPECT_EQ(T(form->gbOptions->title()), "[Options]");
  EXPECT_EQ(T(form->lblName->text()), "[Name]");
  EXPECT_EQ(T(form->acOpen->text()), "Open");  // no key in the "en" file
  // The English file's "Hello" takes precedence over the default "Hi" given in the code.
  EXPECT_EQ(m.GetSnippet(TSnippetRec{"Greeting", "Hi"}), "[Hello]");
  // Exclamation marks instead of brackets tell that the key is not in the English file and the
  // default was used.
  EXPECT_EQ(m.GetSnippet(TSnippetRec{"Missing", "Default"}), "!Default!");
  // The Fonts entry is missing in English too, so the default comes back marked; the text is the
  // singular one with its %d unfilled, although the count is 3.
  EXPECT_EQ(m.GetNumberSnippet(TNumberSnippetRec{"Fonts", "%d font", "%d fonts"}, 3), "!%d font!");
}

TEST_F(LanguageManagerTest, RightToLeftLanguageAndBack) {
  TFormSample* form = MakeForm();
  TLanguageManager& m = TLanguageManager::Instance();
  ASSERT_TRUE(m.TrySetLang("ar", false));
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  // The form is checked besides the application, as it already existed when the direction changed.
  EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(T(form->btnOk->text()), "\xD9\x85\xD9\x88\xD8\xA7\xD9\x81\xD9\x82");
  EXPECT_EQ(T(form->gbOptions->title()), "Options");  // from "en"
  ASSERT_TRUE(m.TrySetLang("de", false));
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(form->layoutDirection(), Qt::LeftToRight);
}

TEST_F(LanguageManagerTest, SnippetsAndCountTexts) {
  TLanguageManager& m = TLanguageManager::Instance();
  // Key first, then the singular and plural defaults used when no translation fits.
  const TNumberSnippetRec fonts{"Fonts", "%d font", "%d fonts"};
  const TNumberSnippetRec shortForms{"Short", "%d font", "%d fonts"};
  EXPECT_EQ(FormatCountSnippet(fonts, 1), "1 font");  // no language chosen yet
  ASSERT_TRUE(m.TrySetLang("ru", false));
  // The Russian rule goes by the last digits: 21 takes the form for one, 3 the form for few and 5
  // the form for many.
  EXPECT_EQ(FormatCountSnippet(fonts, 21), "21 one");
  EXPECT_EQ(FormatCountSnippet(fonts, 3), "3 few");
  EXPECT_EQ(FormatCountSnippet(fonts, 5), "5 many");
  EXPECT_EQ(FormatCountSnippet(shortForms, 5), "5 fonts");  // index 2 but only two forms listed
  EXPECT_EQ(m.GetSnippet(TSnippetRec{"Greeting", "Hi"}), "Hello");  // from "en"
  ASSERT_TRUE(m.TrySetLang("de", false));
  EXPECT_EQ(FormatCountSnippet(fonts, 2), "2 Schriften");
  EXPECT_EQ(FormatSnippet(TSnippetRec{"Bad", "%s"}, {"x"}), "x");  // translated text fails, default used
  EXPECT_EQ(FormatSnippet(TSnippetRec{"Bad", "%d"}, {"x"}), "FormatError");
  // The buttons are named as Help, No, Yes, but the captions come back in the fixed order Yes, No,
  // Help.
  const TButtonCaptions captions =
      m.GetCustomButtonCaptions(TMsgDlgButtons{TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbYes});
  EXPECT_EQ(captions, (TButtonCaptions{"&Yes", "&No", "&Help"}));
  std::string text;
  EXPECT_TRUE(m.TryGetText("Forms.FormSample.btnOk", text));
  EXPECT_EQ(text, "Gut");
  // Asking for a named language searches that language alone, whereas GetSnippet above found the
  // same key through English.
  EXPECT_FALSE(m.TryGetText("de", "Snippets.Greeting", text));  // no English fall-back here
}

TEST_F(LanguageManagerTest, CollectsWhatTheFormShows) {
  MakeForm();
  TLanguageManager& m = TLanguageManager::Instance();
  // Called for its side effect: the lookup records the snippet with its default text, "Hi", and
  // not the "Hello" of the file.
  m.GetSnippet(TSnippetRec{"Greeting", "Hi"});
  TTranslationRepository& c = m.Collector();
  // Written in lower case to show that element names are found regardless of case.
  const TTranslationElement* ok = c.FindElement("forms.formsample.btnok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->FindByName("Text")->fText, "OK");
  EXPECT_EQ(ok->fWidth, 75);
  const TTranslationElement* combo = c.FindElement("Forms.FormSample.gbOptions.cbKind");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->FindByName("Items[2]")->fText, "Script");
  EXPECT_NE(c.FindElement("Frames.FramePanel.lblInfo"), nullptr);
  EXPECT_EQ(c.FindElement("Forms.FormSample.mbMain.mnuFile.acSep"), nullptr);  // separators are skipped
  EXPECT_EQ(c.FindElement("Snippets.Greeting")->FindByName("Text")->fText, "Hi");
  EXPECT_EQ(m.TouchList().count("Forms.FormSample"), 1u);
  EXPECT_EQ(c.fSnippetRecs.size(), 12u);  // the message-dialog buttons
  EXPECT_EQ(c.fSnippetRecs[4].Name, "GlobalMsgDlgHelp");
  // A second pass does not record again (first meeting only).
  const int32_t touched = ok->fTouched;
  m.TrySetLang("en", false);
  EXPECT_EQ(ok->fTouched, touched + 1);
  EXPECT_EQ(ok->FindByName("Text")->fText, "OK");
}

TEST(LocalizationHandlers, ComboWithAnotherCountKeepsItsEntries) {
  testing::TestApplication();
  QComboBox combo;
  combo.addItems({"a", "b", "c", "d"});
  TDetailedTranslationItem item;
  item.AddItem("x");
  item.AddItem("y");
  item.AddItem("z");
  item.AddTextPrompt("prompt");
  item.AddHint("hint");
  // Three translated items do not fit four entries, so none is applied, yet prompt and hint still
  // are and the call reports success.
  EXPECT_TRUE(TLocalizationHandlers::SetProperties(&combo, item));
  EXPECT_EQ(T(combo.itemText(0)), "a");
  EXPECT_EQ(T(combo.placeholderText()), "prompt");
  EXPECT_EQ(T(combo.toolTip()), "hint");
  QObject plain;
  // False means that there is no handler for this class of object.
  EXPECT_FALSE(TLocalizationHandlers::SetProperties(&plain, item));
  TLocalizationProperties props;
  QLabel dots("...");
  // The label is handled, hence true, but a text of dots only is not offered for translation.
  EXPECT_TRUE(TLocalizationHandlers::AddProperties(&dots, props));
  EXPECT_FALSE(props.Has(iptText));
  QPushButton icon("X");
  icon.resize(20, 20);  // an icon-only button: its caption is not collected
  TLocalizationProperties iconProps;
  EXPECT_TRUE(TLocalizationHandlers::AddProperties(&icon, iconProps));
  EXPECT_FALSE(iconProps.Has(iptText));
  EXPECT_TRUE(iconProps.Has(iptSize));
  // The size is stored with the scale of 1.5 divided out: 75 / 1.5 = 50 and 37.5 / 1.5 = 25.
  props.AddSize(1.5, 75, 37.5);
  EXPECT_EQ(props.fWidth, 50);
  EXPECT_EQ(props.fHeight, 25);
}

}  // namespace
}  // namespace vm::app

#include "languagemanager_test.moc"
