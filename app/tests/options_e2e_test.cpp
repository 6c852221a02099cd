// The options dialog over the real settings module and service: the defaults of a fresh store,
// every control written and read back equal by a second client, values out of range, the
// language that switches at once and returns on Cancel, the preset and sample lists with their
// enable rules, sample text files, the pages the program's callers open, and a screenshot of every
// page.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <optional>
#include <tuple>

#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/forms/options.h"
#include "app/frames/fontviews.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/notifications.h"
#include "app/typara/proxymonitor.h"
#include "app/utils/timermanager.h"
#include "clientlib/glintapi/settings.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

using namespace typara::servicetest;
using vm::moduletest::TMainLoop;
using vm::moduletest::TTestClient;

std::string S(const QString& aText) { return aText.toStdString(); }

// Every control's state as "name=value" lines, the lists' stored texts included.
std::string Snapshot(const TOptionsForm& aForm) {
  // Two snapshots can be compared as text because both dialogs create the same controls in the
  // same order. Each line carries the object name, so a failed comparison shows which control
  // differs. A control of another class, such as a plain line edit, is not recorded here.
  std::string text;
  for (const QCheckBox* c : aForm.findChildren<QCheckBox*>()) text += S(c->objectName()) + "=" + (c->isChecked() ? "1\n" : "0\n");
  for (const QRadioButton* r : aForm.findChildren<QRadioButton*>())
    text += S(r->objectName()) + "=" + (r->isChecked() ? "1\n" : "0\n");
  for (const QComboBox* c : aForm.findChildren<QComboBox*>())
    text += S(c->objectName()) + "=" + std::to_string(c->currentIndex()) + "\n";
  for (const QSpinBox* s : aForm.findChildren<QSpinBox*>()) text += S(s->objectName()) + "=" + std::to_string(s->value()) + "\n";
  // One digit per row, in row order: 0110100 means that the second, third and fifth of seven rows
  // are checked.
  for (const QListWidget* list : {aForm.lvFontViews, aForm.lvWarnings, aForm.lvNotifications}) {
    text += S(list->objectName()) + "=";
    for (int i = 0; i < list->count(); ++i) text += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    text += "\n";
  }
  // The stored texts also carry what no control shows by itself: which preset is chosen, and the
  // current text.
  return text + "previews=" + aForm.Previews().StoredText() + "\nsamples=" + aForm.Samples().StoredText() + "\n";
}

// Every control away from its state: boxes and rows flipped, the other radio button of each pair,
// the next item of each box, other image sizes; a preset and a sample added and edited.
void ChangeEverything(TOptionsForm& aForm) {
  for (QCheckBox* c : aForm.findChildren<QCheckBox*>()) c->setChecked(!c->isChecked());
  // The radio button to be left is not unchecked directly. Checking its partner does that, since
  // within an exclusive group Qt does not let the checked button be switched off by itself.
  for (auto [a, b] : {std::pair{aForm.cbCharacterCopyRTF, aForm.cbCharacterCopyPlain},
                      std::pair{aForm.cbCharacterInsertPlain, aForm.cbCharacterInsertRTF}})
    (a->isChecked() ? b : a)->setChecked(true);
  // The modulo wraps the last item round to the first, so a box with at least two items always
  // changes. The language box is left out on purpose: the OK test relies on no language having
  // been picked.
  for (QComboBox* c : {aForm.cmbPreviewQuality, aForm.cmbValueFormatting, aForm.cbZoomPopupMode})
    c->setCurrentIndex((c->currentIndex() + 1) % c->count());
  // Both numbers differ from the defaults 400 and 300 and stay within the accepted limit of 10000,
  // so they must come back unchanged.
  aForm.edCharacterImageDimensionWidth->setValue(1234);
  aForm.edCharacterImageDimensionHeight->setValue(567);
  for (QListWidget* list : {aForm.lvFontViews, aForm.lvWarnings, aForm.lvNotifications})
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setCheckState(list->item(i)->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  // Adding a preset also selects its new row, so the edits that follow go to that preset and not
  // to the one shown before.
  aForm.btnAddPreviewText->click();
  aForm.edPreviewTitle->setText("Pangram");
  // QLineEdit sends textEdited only for a user's typing, not for setText, so the signal is sent by
  // hand to make the title reach the preset. The text box below needs no such help: setText alone
  // is enough there.
  emit aForm.edPreviewTitle->textEdited(aForm.edPreviewTitle->text());
  aForm.edPreviewText->setText("Sphinx of black quartz, judge my vow");
  aForm.btnSamplesAdd->click();
  // The memo holds plain line feeds, while the sample list keeps CR LF. The OK test therefore
  // finds "Line one\r\nLine two" in the store.
  aForm.mmTextSample->setPlainText("Line one\nLine two");
}

// The bus comes first, so that the modules' bus listeners open on it.
struct TPrivateBus {
  vm::testing::PrivateSessionBus fBus;
};

// Base classes are built in the order listed and destroyed in reverse, so the bus exists before
// the settings fixture and outlives it. Swapping the two bases would break both halves of that.
class OptionsFormE2ETest : public TPrivateBus, public SettingsE2ETest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a bus
    // that did not start.
    ASSERT_TRUE(fBus.Ok());
    SettingsE2ETest::SetUp();
  }
  void TearDown() override {
    // The language manager is one instance for the whole process. Freeing it keeps the languages
    // loaded by one test from showing up in the next.
    TLanguageManager::FreeInstance();
    SettingsE2ETest::TearDown();
  }
  TAbstractSettings& Store() { return *Settings().Wrapper(); }
  // Without an argument the dialog works on the fixture's own store. Another client's settings can
  // be passed to see what that client reads. The caller owns the form, and destroying it without
  // OK or Apply leaves the store as it was.
  std::unique_ptr<TOptionsForm> NewForm(TAbstractSettings* aSettings = nullptr) {
    return std::unique_ptr<TOptionsForm>(TVMBaseForm::CreateForm<TOptionsForm>(aSettings ? *aSettings : Store()));
  }
  // Runs ShowModalEx on aTab; aAction drives the dialog while it is up.
  int32_t ShowModal(TOptionsFormTab aTab, const std::function<void(TOptionsForm&)>& aAction) {
    // The action has to be registered before ShowModalEx, which does not return until the dialog
    // is closed. For the same reason aAction must end by closing the dialog, and may be captured
    // by reference.
    vm::testing::WhenModalAppears([&](QWidget* aModal) {
      auto* form = qobject_cast<TOptionsForm*>(aModal);
      // ASSERT returns from the lambda only, not from ShowModal or the test.
      ASSERT_NE(form, nullptr);
      aAction(*form);
    });
    return TOptionsForm::ShowModalEx(aTab, Store());
  }
  // Two languages whose files translate a few of the dialog's texts.
  void LoadLanguages() {
    const std::filesystem::path folder = vm::testing::TestRoot() / "Lang";
    std::filesystem::create_directories(folder);
    vm::testing::WriteWholeFile(folder / "lang.en",
                                "_meta.locale = \"en\";\n_meta.language = \"English\";\n"
                                "Forms.OptionsForm.btnCancel = \"Cancel\";\n"
                                "Forms.OptionsForm.pcOptions.tsAppearance = \"Appearance\";\n");
    vm::testing::WriteWholeFile(folder / "lang.de",
                                "_meta.locale = \"de\";\n_meta.language = \"Deutsch\";\n"
                                "Forms.OptionsForm.btnCancel = \"Abbrechen\";\n"
                                "Forms.OptionsForm.pcOptions.tsAppearance = \"Darstellung\";\n");
    TLanguageManager::Instance().Load(folder.string());
    // Both tests that pick a language start from "en", so a later "de" can only come from their
    // own picks. A failed ASSERT leaves just this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("en", false));
  }
  static void PickLanguage(TOptionsForm& aForm, const std::string& aLocale) {
    // The row is looked up by the locale kept as item data, not by the visible text, which reads
    // like "Deutsch (de)". findData gives -1 for a locale that is not listed.
    const int row = aForm.cbLanguage->findData(QString::fromStdString(aLocale));
    ASSERT_GE(row, 0) << aLocale;
    aForm.cbLanguage->setCurrentIndex(row);
    // QComboBox sends activated only when the user chooses an item, never for setCurrentIndex, so
    // the signal is sent by hand to stand for the user's choice.
    emit aForm.cbLanguage->activated(row);
  }
  // Waits until the service has announced a settings change made after this call.
  struct TChangeWatch {
    // The object only counts announcements. The waiting is done by the test, which runs the main
    // loop until Count rises. It has to be created before the change is made, or the announcement
    // could be missed.
    explicit TChangeWatch(typara::TTyparaSettings& aSettings) : fSettings(aSettings) {
      fSettings.RegisterNotifier(typara::TOnSettingsChange::Of<&TChangeWatch::Changed>(this));
    }
    // The notifier is built again from the same method and object, which is how the registration
    // is found. Without this call the settings would keep calling an object that is gone.
    ~TChangeWatch() { fSettings.UnRegisterNotifier(typara::TOnSettingsChange::Of<&TChangeWatch::Changed>(this)); }
    void Changed() { ++Count; }
    typara::TTyparaSettings& fSettings;
    int Count = 0;
  };
};

TEST_F(OptionsFormE2ETest, AFreshStoreShowsTheDefaults) {
  auto form = NewForm();
  EXPECT_EQ(form->CurrentTab(), TOptionsFormTab::ofAppearance);
  EXPECT_EQ(S(form->cmbPreviewQuality->currentText()), "System default");
  EXPECT_EQ(S(form->cmbValueFormatting->currentText()), "Hexadecimal");
  // The box's own first choice is "When zoom panel is hidden"; the unset setting reads "Always".
  EXPECT_EQ(S(form->cbZoomPopupMode->currentText()), "Always");
  EXPECT_TRUE(form->cbShowWelcome->isChecked());
  EXPECT_FALSE(form->cbMinimizeToTray->isChecked());
  EXPECT_TRUE(form->cbCharacterCopyRTF->isChecked());
  EXPECT_FALSE(form->cbCharacterCopyPlain->isChecked());
  EXPECT_TRUE(form->cbCharacterInsertRTF->isChecked());
  EXPECT_EQ(form->edCharacterImageDimensionWidth->value(), 400);
  EXPECT_EQ(form->edCharacterImageDimensionHeight->value(), 300);
  const std::string snapshot = Snapshot(*form);
  EXPECT_NE(snapshot.find("lvFontViews=0110100\n"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("lvWarnings=1111111111\n"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("lvNotifications=11\n"), std::string::npos) << snapshot;
  // The built-in presets and samples, the first selected and shown in the boxes.
  typara::TPreviewList presets;
  presets.RestoreDefaults();
  // The first preset must be chosen here as well, because the choice is part of the stored text
  // compared next.
  presets.SetItemIndex(0);
  EXPECT_EQ(form->Previews().StoredText(), presets.StoredText());
  EXPECT_EQ(form->vtPreviewText->currentRow(), 0);
  EXPECT_EQ(S(form->edPreviewTitle->text()), presets.Item(0).Title());
  EXPECT_EQ(S(form->edPreviewText->text()), presets.Item(0).Text());
  EXPECT_GT(form->Samples().Count(), 1u);
  // The memo gives line feeds and the sample holds CR LF, so the line ends are converted before
  // the comparison.
  EXPECT_EQ(S(form->mmTextSample->toPlainText().replace('\n', "\r\n")), form->Samples().Item(0).Text());
  EXPECT_TRUE(form->btnPreviewsDelete->isEnabled());
  EXPECT_TRUE(form->btnSamplesDelete->isEnabled());
  // The form is never shown in this test, so isVisible would be false for every button and prove
  // nothing. isHidden tells whether the button itself was hidden.
  for (QPushButton* hidden : {form->btnPreviewsMoveUp, form->btnPreviewsMoveDown, form->btnSamplesMoveUp, form->btnSamplesMoveDown})
    EXPECT_TRUE(hidden->isHidden()) << S(hidden->objectName());
}

TEST_F(OptionsFormE2ETest, OkWritesEveryKeyAndASecondClientReadsTheDialogBackEqual) {
  // Declared outside the block because the snapshot is compared at the very end, after the first
  // dialog and the first client's connection are gone.
  std::string written;
  {
    TChangeWatch watch(Settings());
    EXPECT_EQ(ShowModal(TOptionsFormTab::ofAppearance,
                        [&](TOptionsForm& aForm) {
                          ChangeEverything(aForm);
                          // Taken before OK is clicked, since the form is no longer at hand once
                          // ShowModal has returned.
                          written = Snapshot(aForm);
                          aForm.btnOk->click();
                        }),
              mrOk);
    // The announcement arrives through the main loop, not during the click, so the loop must run
    // before Count can be checked.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return watch.Count > 0; }));
    EXPECT_EQ(watch.Count, 1);  // one announcement for the whole batch
  }
  // Every key by its section and name, each away from its default.
  const TAbstractSettings& s = Store();
  const std::tuple<const char*, const char*, int32_t> integers[] = {
      {"appearance", "previewquality", 1},
      {"charactergrid", "zoompopupmode", 1},
      {"charactergrid", "copycharimagedimensionwidth", 1234},
      {"charactergrid", "copycharimagedimensionheight", 567}};
  for (const auto& [section, name, expected] : integers) {
    // A start value that matches none of the expected ones, so a read that leaves it untouched
    // cannot pass by chance.
    int32_t value = -99;
    EXPECT_TRUE(s.ReadIntegerEx(section, name, value)) << name;
    EXPECT_EQ(value, expected) << name;
  }
  // The third field is the default, not the expected value: the loop below expects its opposite.
  // For example, minimizetotray is false by default and must now be stored as true.
  const TOptionRow booleans[] = {{"appearance", "valuesinhex", true, ""},
                                 {"startup", "showwelcome", true, ""},
                                 {"appearance", "minimizetotray", false, ""},
                                 {"charactergrid", "showcharcodepoint", true, ""},
                                 {"charactergrid", "showasciichar", true, ""},
                                 {"charactergrid", "copycharincludertf", true, ""},
                                 {"charactergrid", "insertcharasplain", false, ""},
                                 {"zoompanel", "showcharcodepoint", true, ""},
                                 {"zoompanel", "showasciichar", true, ""},
                                 {"zoompanel", "showcharname", true, ""}};
  // Each array turns into a pointer inside std::pair. That gives all four pairs the same type,
  // which the braced list needs, but loses the array's length, so the length travels along as the
  // second member.
  for (const auto& [rows, count] : {std::pair{booleans, std::size(booleans)}, std::pair{kFontListRows, std::size(kFontListRows)},
                                    std::pair{kWarningRows, std::size(kWarningRows)},
                                    std::pair{kNotificationRows, std::size(kNotificationRows)}})
    for (size_t i = 0; i < count; ++i) {
      // Starting from the default means that a key missing from the store fails the comparison
      // too, not only the read.
      bool value = rows[i].Default;
      EXPECT_TRUE(s.ReadBoolEx(rows[i].Section, rows[i].Key, value)) << rows[i].Key;
      EXPECT_EQ(value, !rows[i].Default) << rows[i].Key;
    }
  EXPECT_TRUE(s.ReadBool("warnings", "uninstallbal", true) == false);  // the key as it is spelled
  std::string language;
  EXPECT_FALSE(s.ReadStringEx("appearance", "lang", language));  // no language was picked
  // The fallback differs from the expected text, so a key that was never written would fail here
  // instead of passing. The lists themselves are stored under "data2".
  EXPECT_EQ(s.ReadString("previews", "data", "x"), "");
  EXPECT_EQ(s.ReadString("samples", "data", "x"), "");
  typara::TPreviewList presets;
  presets.LoadStored(s.ReadString("previews", "data2", ""), "");
  // Count is unsigned, so Count() - 1 would wrap round to a huge index on an empty list. The
  // ASSERT stops the test before that.
  ASSERT_GT(presets.Count(), 1u);
  EXPECT_EQ(presets.Item(presets.Count() - 1).Title(), "Pangram");
  EXPECT_EQ(presets.Item(presets.Count() - 1).Text(), "Sphinx of black quartz, judge my vow");
  typara::TSampleList samples;
  samples.LoadStored(s.ReadString("samples", "data2", ""), "");
  EXPECT_EQ(samples.Item(samples.Count() - 1).Title(), "New text sample");
  EXPECT_EQ(samples.Item(samples.Count() - 1).Text(), "Line one\r\nLine two");

  // The font list takes the font list page's settings.
  {
    // The frame is created after OK, so what it shows comes from the stored settings and not from
    // the dialog.
    TFontViewFrame frame(&fClient.Modules);
    const TVirtualFontTreeView& tree = *frame.Treeview();
    EXPECT_EQ(std::vector<bool>({tree.RowStriping(), tree.HorzGridLines(), tree.VertGridLines(), tree.FullSubCountCat(),
                                 tree.FullSubCountFamily(), tree.MissingInRed()}),
              std::vector<bool>({true, false, false, false, true, true}));
    // The tree's number is not the box's index: the dialog stored 1 for the second item, and the
    // tree turns that into quality 3.
    EXPECT_EQ(tree.PreviewQuality(), 3);  // "Non-antialiased"
  }

  // The service kept them: a second client's dialog shows the same.
  fClient.Disconnect();  // one client object per process
  TTestClient second;
  ASSERT_TRUE(second.Connect());
  typara::TTyparaSettings& other = *second.Modules.fSettings;
  TGlintPtr<IGlintSettings> raw;
  ASSERT_TRUE(second.Client()->GetInterface(IID_IGlintSettings, raw.put_void()));
  // A load may still bring the values from before the batch, so loading is repeated until the
  // changed width 1234 appears. The inner wait lets each load finish before its values are read.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    raw->LoadSettings();
    return TMainLoop::RunUntil([&] { return other.SettingsLoaded(); }) &&
           other.ReadInteger("charactergrid", "copycharimagedimensionwidth", 0) == 1234;
  }));
  // This compares every control at once, so a setting that is written but not read back, or read
  // into the wrong control, shows up as a differing line.
  EXPECT_EQ(Snapshot(*NewForm(other.Wrapper())), written);
  second.Disconnect();
}

TEST_F(OptionsFormE2ETest, ValuesOutOfRangeReadAsTheirDefaults) {
  // All values are written before the form is created, because the form reads the store at that
  // point.
  Store().WriteInteger("appearance", "previewquality", 9);
  Store().WriteInteger("charactergrid", "zoompopupmode", -1);
  // One above the limit falls back to 400, while the height below sits exactly on the limit and is
  // kept. Together they pin down the boundary.
  Store().WriteInteger("charactergrid", "copycharimagedimensionwidth", 10001);
  Store().WriteInteger("charactergrid", "copycharimagedimensionheight", 10000);
  Store().WriteString("previews", "data2", "not base64 at all!");
  auto form = NewForm();
  EXPECT_EQ(form->cmbPreviewQuality->currentIndex(), 0);
  EXPECT_EQ(form->cbZoomPopupMode->currentIndex(), 0);
  EXPECT_EQ(form->edCharacterImageDimensionWidth->value(), 400);
  EXPECT_EQ(form->edCharacterImageDimensionHeight->value(), 10000);  // the limit itself is allowed
  typara::TPreviewList presets;
  presets.RestoreDefaults();
  EXPECT_EQ(form->Previews().Count(), presets.Count());  // damaged data: the built-in presets
}

TEST_F(OptionsFormE2ETest, CancelRestoresTheLanguageAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(LoadLanguages());
  EXPECT_EQ(ShowModal(TOptionsFormTab::ofAppearance,
                      [&](TOptionsForm& aForm) {
                        EXPECT_EQ(S(aForm.cbLanguage->currentText()), "English (en)");
                        PickLanguage(aForm, "de");
                        // The dialog itself is translated at once.
                        EXPECT_EQ(S(aForm.btnCancel->text()), "Abbrechen");
                        EXPECT_EQ(S(aForm.pcOptions->tabText(0)), "Darstellung");
                        // Changing the controls as well shows that Cancel drops all edits, not
                        // only the language.
                        ChangeEverything(aForm);
                        aForm.btnCancel->click();
                      }),
            mrCancel);
  EXPECT_EQ(TLanguageManager::Instance().Lang(), "en");
  std::string text;
  // Only the results of the Ex reads matter below: false means that the key is absent. That is
  // stricter than reading a value equal to the default, which a needless write would also satisfy.
  bool flag = false;
  EXPECT_FALSE(Store().ReadStringEx("appearance", "lang", text));
  EXPECT_FALSE(Store().ReadBoolEx("startup", "showwelcome", flag));
  EXPECT_FALSE(Store().ReadBoolEx("warnings", "installmanyfonts", flag));
  EXPECT_FALSE(Store().ReadStringEx("previews", "data2", text));

  // Escape cancels as well.
  EXPECT_EQ(ShowModal(TOptionsFormTab::ofAppearance,
                      [&](TOptionsForm& aForm) {
                        PickLanguage(aForm, "de");
                        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        // sendEvent delivers the key at once and does not take ownership, so the
                        // event may live on the stack. A language is picked first so that Escape
                        // has something to undo.
                        QApplication::sendEvent(&aForm, &escape);
                      }),
            mrCancel);
  EXPECT_EQ(TLanguageManager::Instance().Lang(), "en");
  EXPECT_FALSE(Store().ReadStringEx("appearance", "lang", text));
}

TEST_F(OptionsFormE2ETest, ApplyStoresTheLanguageThatALaterCancelReturnsTo) {
  ASSERT_NO_FATAL_FAILURE(LoadLanguages());
  EXPECT_EQ(ShowModal(TOptionsFormTab::ofAppearance,
                      [&](TOptionsForm& aForm) {
                        PickLanguage(aForm, "de");
                        aForm.cbMinimizeToTray->setChecked(true);
                        aForm.btnApply->click();
                        // Apply moves the point that Cancel returns to. The dialog opened with
                        // "en", "de" was applied, then "en" was picked again, so Cancel must go
                        // back to "de" and not to the language at opening.
                        EXPECT_EQ(aForm.OriginalLanguage(), "de");
                        EXPECT_TRUE(aForm.isVisible());  // Apply does not close
                        PickLanguage(aForm, "en");
                        aForm.cbShowWelcome->setChecked(false);
                        aForm.btnCancel->click();
                      }),
            mrCancel);
  EXPECT_EQ(TLanguageManager::Instance().Lang(), "de");
  EXPECT_EQ(Store().ReadString("appearance", "lang", ""), "de");
  EXPECT_TRUE(Store().ReadBool("appearance", "minimizetotray", false));
  EXPECT_TRUE(Store().ReadBool("startup", "showwelcome", true));  // changed after Apply, cancelled

  // OK after a pick stores it; reopened, the box shows it.
  EXPECT_EQ(ShowModal(TOptionsFormTab::ofAppearance,
                      [&](TOptionsForm& aForm) {
                        EXPECT_EQ(S(aForm.cbLanguage->currentText()), "Deutsch (de)");
                        PickLanguage(aForm, "en");
                        aForm.btnOk->click();
                      }),
            mrOk);
  EXPECT_EQ(TLanguageManager::Instance().Lang(), "en");
  EXPECT_EQ(Store().ReadString("appearance", "lang", ""), "en");
}

TEST_F(OptionsFormE2ETest, PresetsAndSamplesAreEditedAddedDeletedAndRestored) {
  // The font list shows typed text: no preset is chosen.
  typara::TPreviewList typed;
  typed.RestoreDefaults();
  typed.SetItemIndex(1);
  // The choice is cleared before the text is set, so the stored list has item index -1 and a
  // current text that belongs to no preset.
  typed.SetItemIndex(-1);
  typed.SetCurrentText("Typed by hand");
  Store().WriteString("previews", "data2", typed.StoredText());
  auto form = NewForm();
  // This is the number of built-in presets. It stays valid for the whole test, as no dialog here
  // is confirmed, and serves both as the index of an added preset and as the expected count after
  // a reset.
  const size_t count = form->Previews().Count();
  form->btnAddPreviewText->click();
  ASSERT_EQ(form->Previews().Count(), count + 1);
  EXPECT_EQ(form->vtPreviewText->currentRow(), static_cast<int>(count));
  EXPECT_EQ(S(form->vtPreviewText->item(static_cast<int>(count))->text()), "New preview");
  EXPECT_EQ(S(form->edPreviewText->text()), "Typed by hand");
  EXPECT_EQ(form->Previews().Item(count).Text(), "Typed by hand");

  // With a preset chosen, a new one holds its own title; editing the chosen one's text moves the
  // list's current text along.
  typed.SetItemIndex(1);
  Store().WriteString("previews", "data2", typed.StoredText());
  // The previous dialog was never confirmed, so its added preset is not in the store and the next
  // one lands at index count again.
  form = NewForm();
  form->btnAddPreviewText->click();
  EXPECT_EQ(form->Previews().Item(count).Text(), "New preview");
  // The selected row and the chosen preset are separate things. Adding a preset moved the
  // selection to the new row, but the choice stayed on item 1, which is selected again here.
  form->vtPreviewText->setCurrentRow(1);
  form->edPreviewText->setText("Edited");
  EXPECT_EQ(form->Previews().Item(1).Text(), "Edited");
  EXPECT_EQ(form->Previews().CurrentText(), "Edited");
  form->edPreviewTitle->setText("Renamed");
  emit form->edPreviewTitle->textEdited(form->edPreviewTitle->text());
  EXPECT_EQ(S(form->vtPreviewText->item(1)->text()), "Renamed");
  EXPECT_EQ(form->Previews().Item(1).Title(), "Renamed");
  // Another row's text leaves the current text alone.
  form->vtPreviewText->setCurrentRow(0);
  form->edPreviewText->setText("Other");
  EXPECT_EQ(form->Previews().CurrentText(), "Edited");

  // Deleting a row before the chosen one keeps the choice on its item; deleting the chosen one
  // leaves none chosen and its text current; the next row is selected, the previous at the end.
  form->vtPreviewText->setCurrentRow(0);
  form->btnPreviewsDelete->click();
  // The choice was index 1. With row 0 gone the same preset now sits at index 0, so the index
  // moves down by one.
  EXPECT_EQ(form->Previews().ItemIndex(), 0);
  EXPECT_EQ(form->Previews().Item(0).Title(), "Renamed");
  EXPECT_EQ(form->vtPreviewText->currentRow(), 0);
  EXPECT_EQ(S(form->edPreviewTitle->text()), "Renamed");
  form->btnPreviewsDelete->click();
  EXPECT_EQ(form->Previews().ItemIndex(), -1);
  EXPECT_EQ(form->Previews().CurrentText(), "Edited");
  // The button's own state ends the loop: it goes disabled when one preset is left.
  while (form->btnPreviewsDelete->isEnabled()) {
    form->vtPreviewText->setCurrentRow(form->vtPreviewText->count() - 1);
    // Read before the click, while the row still exists. With three rows, last is 2, and row 1
    // must be selected after the deletion.
    const int last = form->vtPreviewText->count() - 1;
    form->btnPreviewsDelete->click();
    EXPECT_EQ(form->vtPreviewText->currentRow(), last - 1);
  }
  // One preset left: it cannot be deleted.
  EXPECT_EQ(form->Previews().Count(), 1u);
  EXPECT_EQ(form->vtPreviewText->count(), 1);

  // Restoring asks; No keeps the list, Yes brings the built-in presets back.
  {
    // Answers the question in place of a real message box and records its text. It covers only
    // this block.
    TRecordedMessages messages(mrNo);
    form->btnPreviewTextsReset->click();
    ASSERT_EQ(messages.Messages, (std::vector<std::string>{"Are you sure you restore the default Preview Texts?"}));
    EXPECT_EQ(form->Previews().Count(), 1u);
    messages.Answer = mrYes;
    form->btnPreviewTextsReset->click();
    EXPECT_EQ(form->Previews().Count(), count);
    EXPECT_EQ(form->vtPreviewText->count(), static_cast<int>(count));
    EXPECT_EQ(form->vtPreviewText->currentRow(), 0);
    EXPECT_TRUE(form->btnPreviewsDelete->isEnabled());
    // The answer is still Yes, so this also fills the sample list again, and the steps below can
    // count on a second row.
    form->btnSamplesReset->click();
    EXPECT_EQ(messages.Messages.back(), "Are you sure you restore the default Texts Samples?");
  }

  // The samples page shares the rules: the memo edits the selected sample.
  form->vtTextSamples->setCurrentRow(1);
  form->mmTextSample->setPlainText("Memo text");
  EXPECT_EQ(form->Samples().Item(1).Text(), "Memo text");
  while (form->btnSamplesDelete->isEnabled()) form->btnSamplesDelete->click();
  EXPECT_EQ(form->Samples().Count(), 1u);
}

TEST_F(OptionsFormE2ETest, SampleTextFilesAreLoadedByTheirMarkAndSavedAsUtf16) {
  auto form = NewForm();
  // Loading and saving work on the selected sample, so selecting row 0 is what makes Item(0) the
  // one to check.
  form->vtTextSamples->setCurrentRow(0);
  const std::filesystem::path folder = vm::testing::TestRoot();
  // UTF-16 big-endian with its mark: "Grüße" CR LF "😀".
  const std::string be = std::string("\xFE\xFF\x00G\x00r\x00\xFC\x00\xDF\x00\x65\x00\r\x00\n\xD8\x3D\xDE\x00", 20);
  vm::testing::WriteWholeFile(folder / "in.txt", be);
  ASSERT_TRUE(form->LoadSampleText((folder / "in.txt").string()));
  EXPECT_EQ(S(form->mmTextSample->toPlainText()), "Grüße\n😀");
  EXPECT_EQ(form->Samples().Item(0).Text(), "Grüße\r\n😀");

  ASSERT_TRUE(form->SaveSampleText((folder / "out.txt").string()));
  // The length is given because the text contains zero bytes, at which a plain conversion would
  // stop: 2 bytes for the mark, 14 for seven characters and 4 for the surrogate pair make 20. The
  // letter e is written as \x65 since a bare e after \x00 would be read as another hex digit.
  const std::string le = std::string("\xFF\xFEG\x00r\x00\xFC\x00\xDF\x00\x65\x00\r\x00\n\x00\x3D\xD8\x00\xDE", 20);
  EXPECT_EQ(vm::testing::ReadWholeFile(folder / "out.txt"), le);

  // A file that cannot be read is reported and changes nothing.
  TRecordedMessages messages(mrOk);
  EXPECT_FALSE(form->LoadSampleText((folder / "missing.txt").string()));
  EXPECT_EQ(messages.Messages.size(), 1u);
  EXPECT_EQ(form->Samples().Item(0).Text(), "Grüße\r\n😀");
  // The folder does not exist, so the file cannot be created. The message count goes on from the
  // failed load, from 1 to 2.
  EXPECT_FALSE(form->SaveSampleText((folder / "no such folder" / "out.txt").string()));
  EXPECT_EQ(messages.Messages.size(), 2u);
}

TEST_F(OptionsFormE2ETest, TheProgramsCommandsOpenTheDialogOnTheirPage) {
  TResourceModule resources;
  TSharedModule shared(resources, TSharedServices{&Store(), &fClient.Modules, ""});
  TFontOperations operations(TFontOperationServices{&shared, &fClient.Modules, &Store(), nullptr});
  // The font operations need the shared module when they are created, so the link back can only be
  // set afterwards.
  shared.BindFontOperations(&operations);
  EXPECT_TRUE(shared.acOptions->isEnabled());
  EXPECT_TRUE(operations.acEditPreviewText->isEnabled());
  const std::pair<std::function<void()>, TOptionsFormTab> cases[] = {
      {[&] { shared.acOptions->trigger(); }, TOptionsFormTab::ofAppearance},
      {[&] { operations.acEditPreviewText->trigger(); }, TOptionsFormTab::ofPreviewTexts},
      // What the registry-issue and proxy notifications' settings links call.
      {[&] { shared.ShowWarningsAndNotificationsOptions(); }, TOptionsFormTab::ofWarningsAndNotifications},
  };
  for (const auto& [open, tab] : cases) {
    // Stays empty if no dialog appears or if it is of another type, and then differs from every
    // expected page.
    std::optional<TOptionsFormTab> shown;
    // Registered anew for each case and before the command runs, since the command does not return
    // until the dialog is closed.
    vm::testing::WhenModalAppears([&](QWidget* aModal) {
      if (auto* form = qobject_cast<TOptionsForm*>(aModal)) {
        shown = form->CurrentTab();
        form->btnCancel->click();
      }
    });
    open();
    EXPECT_EQ(shown, tab);
  }
  // The font operations are destroyed before the shared module, being declared later. Unbinding
  // first keeps the module from pointing at an object that is gone.
  shared.BindFontOperations(nullptr);
}

TEST_F(OptionsFormE2ETest, TheProxyWarningsSettingsLinkOpensTheWarningsPageWhereItIsSwitchedOff) {
  // The monitor's time is moved by hand, so the test does not have to wait for a real interval.
  app::TManualClock clock;
  TResourceModule resources;
  TSharedModule shared(resources, TSharedServices{&Store(), &fClient.Modules, ""});
  fClient.Modules.SetServices({nullptr, nullptr, &shared});
  typara::TTyparaProxyMonitor& monitor = *fClient.Modules.fProxyMonitor;
  app::TAppNotificationManager& bar = fClient.Modules.fNotificationManager->AppNotifications();
  // No proxy runs on this root: the first check warns.
  monitor.SettingsChanged();
  clock.Advance(typara::TTyparaProxyMonitor::kInterval);
  // The outcome of the check comes through the main loop. ASSERT is needed because the
  // notification is passed on below.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return monitor.Notification() != nullptr; }));
  std::optional<TOptionsFormTab> shown;
  vm::testing::WhenModalAppears([&](QWidget* aModal) {
    auto* form = qobject_cast<TOptionsForm*>(aModal);
    ASSERT_NE(form, nullptr);
    shown = form->CurrentTab();
    // The row is addressed by position, so its text is checked first. A reordered list would
    // otherwise switch off the wrong notification.
    ASSERT_EQ(S(form->lvNotifications->item(1)->text()), "Notify me when Ferrywick is not available");
    form->lvNotifications->item(1)->setCheckState(Qt::Unchecked);
    form->btnOk->click();
  });
  // The click opens the dialog and comes back only after OK, so the stored value and the page can
  // be checked right after it.
  bar.NotificationClicked(monitor.Notification(), app::TAppNotificationButton::nbSettings);
  EXPECT_EQ(shown, TOptionsFormTab::ofWarningsAndNotifications);
  // The fallback is true, so false can only come from a value the dialog wrote.
  EXPECT_FALSE(Store().ReadBool("notifications", "proxynotavailable", true));
  // Switched off in the dialog, the warning closes.
  EXPECT_EQ(monitor.Notification(), nullptr);
  monitor.Stop();
  // The modules belong to the fixture and outlive the local shared module, so their pointer to it
  // must be cleared before the test returns.
  fClient.Modules.SetServices({});
}

TEST_F(OptionsFormE2ETest, ScreenshotEveryPage) {
  ASSERT_NO_FATAL_FAILURE(LoadLanguages());
  auto form = NewForm();
  // The order must match the numeric values of TOptionsFormTab, because the same index picks both
  // the page and the file name.
  const char* names[] = {"Appearance", "FontLists", "PreviewTexts", "TextSamples", "Characters", "Warnings"};
  for (int page = 0; page < 6; ++page) {
    form->SelectTab(static_cast<TOptionsFormTab>(page));
    // Problems are reported with EXPECT, so a bad page does not keep the remaining ones from being
    // captured.
    const std::vector<std::string> problems = vm::testing::TakeScreenshots(form.get(), std::string("OptionsForm-") + names[page]);
    EXPECT_TRUE(problems.empty()) << names[page] << ": " << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace vm::app
