// The HTML export wizard offscreen: its enabling rules, the keys it reads and stores, its steps and
// the check before finishing; and the screenshots of its pages and of the update dialog's pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/dialogs/selectfolder.h"
#include "app/forms/htmlexport.h"
#include "app/forms/update.h"
#include "app/tests/memorysettings.h"
#include "app/tests/messagerecorder.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// Drives the real forms without showing them: the tests set widgets and call the button handlers
// directly, then look at widget states, stored keys, recorded messages or pictures. The
// application has to exist before any widget, so each test begins here; the fixed Fusion style
// keeps the look independent of the desktop's. Wizards are built on an in-memory settings store,
// and that store is what links one wizard to the next: values written to it, by a test or by
// finalizing a wizard, show up in the next one built on it.
QApplication& App() {
  QApplication& app = vt::TestApplication();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  return app;
}

// Takes a form through construction, AfterConstruction and Initialize, in that order, so it comes
// back with the stored values loaded. The form writes to the same store later in Finalize, so the
// store must outlive it; the tests declare it first.
std::unique_ptr<TExportHTMLForm> Wizard(TAbstractSettings* aSettings) {
  auto form = std::make_unique<TExportHTMLForm>(aSettings);
  form->AfterConstruction();
  form->Initialize();
  return form;
}

TEST(HtmlExportWizard, DefaultsAndEnablingRules) {
  App();
  vt::TMemorySettings settings;
  auto w = Wizard(&settings);
  EXPECT_TRUE(w->cbUseDefaultTemplate->isChecked());
  EXPECT_FALSE(w->edFolderInput->isEnabled());
  EXPECT_FALSE(w->btnBrowseInput->isEnabled());
  EXPECT_EQ(w->FolderOutput(), DocumentsFolder() + "Typara/Web Export");
  EXPECT_EQ(w->FolderInputUsed(), TExportHTMLForm::DefaultTemplateFolder());
  EXPECT_TRUE(w->cbPreviewImageTransparent->isChecked());
  EXPECT_FALSE(w->btnColorB->isEnabled()) << "a transparent background has no colour to pick";
  // click() acts as the user's click does, toggling the box and running its handlers, which is
  // what enables the colour button.
  w->cbPreviewImageTransparent->click();
  EXPECT_TRUE(w->btnColorB->isEnabled());
  w->cbUseDefaultTemplate->click();
  EXPECT_TRUE(w->edFolderInput->isEnabled());
  const THtmlExportOptions o = w->Options();
  EXPECT_EQ(o.MaxFontsPerPage, 50);
  EXPECT_EQ(o.PreviewImageDimensionWidth, 740);
  EXPECT_EQ(o.PreviewImageText, "{Font_Name}");
  EXPECT_EQ(o.PreviewImageBackground, 0xFFFFFF) << "the system window colour";

  // A stored template folder that no longer exists: the default comes up checked, the path stays.
  settings.WriteBool(kHtmlExportSection, "defaulttemplate", false);
  settings.WriteString(kHtmlExportSection, "template.folder", "/no/such/folder");
  // An empty value is not the same as a missing key: with no key, as above, the output folder
  // falls back to one under the documents folder.
  settings.WriteString(kHtmlExportSection, "output.folder", "");
  auto stale = Wizard(&settings);
  EXPECT_TRUE(stale->cbUseDefaultTemplate->isChecked());
  EXPECT_EQ(stale->edFolderInput->text(), "/no/such/folder");
  EXPECT_FALSE(stale->edFolderInput->isEnabled());
  EXPECT_EQ(stale->FolderOutput(), "") << "an empty stored value is kept";
  // The stored flag is still false; now that the folder exists, it is honoured.
  settings.WriteString(kHtmlExportSection, "template.folder", vt::TestRoot().string());
  EXPECT_FALSE(Wizard(&settings)->cbUseDefaultTemplate->isChecked());
}

TEST(HtmlExportWizard, FinalizeStoresEveryKey) {
  App();
  vt::TMemorySettings settings;
  auto w = Wizard(&settings);
  // Not a number, so Finalize must store the default of 50 in its place.
  w->cbMaxNoFonts->setCurrentText("abc");
  w->cbUseDefaultTemplate->setChecked(false);
  w->edFolderInput->setText("/t/in");
  w->edFolderOutput->setText("/t/out");
  w->cbOverwriteFiles->setChecked(false);
  w->cbOpenMainPage->setChecked(false);
  w->edPreviewImageDimensionWidth->setValue(300);
  w->edPreviewImageText->setText("{FONT_FAMILY} Aa");
  w->cbPreviewImageTransparent->setChecked(false);
  w->btnColorF->SetColorActive(QColor(1, 2, 3));
  w->btnColorB->SetColorActive(QColor(250, 240, 230));
  w->Finalize();
  // Height, font size and left margin were not touched above, so their defaults must be written
  // too. Colours are stored with red in the lowest byte: (1, 2, 3) becomes 1 + 512 + 196608 =
  // 197121.
  const std::pair<const char*, std::string> stored[] = {
      {"max.fonts.per.page", "50"}, {"defaulttemplate", "0"},         {"template.folder", "/t/in"},
      {"output.folder", "/t/out"},  {"overwritefiles", "0"},          {"openmainpage", "0"},
      {"preview.image.width", "300"}, {"preview.image.height", "80"}, {"preview.image.text", "{FONT_FAMILY} Aa"},
      {"preview.font.size", "36"},  {"preview.image.margin.left", "12"}, {"preview.image.transparent", "0"},
      {"preview.fgcolor", std::to_string(1 | 2 << 8 | 3 << 16)}, {"preview.bgcolor", std::to_string(250 | 240 << 8 | 230 << 16)}};
  for (const auto& [key, value] : stored) {
    // The fallback "?" matches no expected value, so a key that was not stored fails here.
    std::string text = settings.ReadString(kHtmlExportSection, key, "?");
    // A false flag may be stored as a word or as 0; both count as the same.
    if (text == "False" || text == "false") text = "0";
    EXPECT_EQ(text, value) << key;
  }
  // A new wizard on the same store shows the values survive the round trip, and that "abc" is
  // gone.
  auto again = Wizard(&settings);
  EXPECT_EQ(again->cbMaxNoFonts->currentText(), "50");
  EXPECT_EQ(again->btnColorB->ColorActive(), QColor(250, 240, 230));
}

TEST(HtmlExportWizard, StepsAndTheCheckBeforeFinishing) {
  App();
  vt::TRecordedMessages messages(vm::mrOk);
  vt::TMemorySettings settings;
  const fs::path templates = vt::TestRoot() / "T";
  fs::create_directories(templates);
  settings.WriteBool(kHtmlExportSection, "defaulttemplate", false);
  settings.WriteString(kHtmlExportSection, "template.folder", templates.string());
  // The trailing slash is deliberate: the two folders are spelled differently but must be
  // recognised as the same.
  settings.WriteString(kHtmlExportSection, "output.folder", templates.string() + "/");
  auto w = Wizard(&settings);
  // isVisibleTo tells whether the button would show if the form did; plain isVisible would be
  // false throughout, as the form is never shown.
  EXPECT_FALSE(w->btnBack->isVisibleTo(w.get()));
  w->btnNextClick();
  EXPECT_EQ(w->Step(), 1);
  EXPECT_TRUE(w->btnBack->isVisibleTo(w.get()));
  w->btnNextClick();
  EXPECT_EQ(w->Step(), 2);
  EXPECT_EQ(w->btnNext->text(), "&Finish");
  // The first of four attempts to finish. Each failed check adds one message and leaves the wizard
  // open, so the messages compared below come in this order: same folder, main page missing, font
  // item missing. The fourth attempt adds none.
  w->btnNextClick();
  EXPECT_EQ(w->ModalResult(), 0) << "the same folder twice";
  w->edFolderOutput->setText((vt::TestRoot() / "out").c_str());
  w->btnNextClick();
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next click.
  std::ofstream(templates / "mainpage.htf") << "x";
  std::ofstream(templates / "fontpage.htf") << "x";
  w->btnNextClick();
  std::ofstream(templates / "fontitem.htf") << "x";
  w->btnNextClick();
  EXPECT_EQ(messages.Messages, (std::vector<std::string>{
                                "Template folder and Output folder point to the same folder " + templates.string() + "/.",
                                "Template " + templates.string() + "/mainpage.htf not found.",
                                "Template " + templates.string() + "/fontitem.htf not found."}));
  EXPECT_EQ(w->ModalResult(), vm::mrOk);
  // Going back from the last page must also turn the Finish caption back into Next.
  w->btnBackClick();
  EXPECT_EQ(w->btnNext->text(), "&Next >");
  w->btnBackClick();
  EXPECT_EQ(w->Step(), 0);
  EXPECT_FALSE(w->btnBack->isVisibleTo(w.get()));
  EXPECT_THROW(w->PrepareScreenshot(9), Exception);
}

TEST(HtmlExportWizard, ScreenshotsOfTheWizardAndTheUpdateDialog) {
  App();
  vt::TMemorySettings settings;
  for (int state = 1; state <= 3; ++state) {
    // A new wizard for each state, so no page carries over changes from the one before.
    auto w = Wizard(&settings);
    w->PrepareScreenshot(state);
    // The picture number is 17 plus the state: state 1 gives Typara_018_GenWeb_1, state 3 gives
    // Typara_020_GenWeb_3.
    vt::ExpectScreenshots(w.get(), "Typara_0" + std::to_string(17 + state) + "_GenWeb_" + std::to_string(state));
  }
  const char* pages[] = {"UpdateForm-checking", "UpdateForm-text", "UpdateForm-download", "UpdateForm-ready"};
  // The update dialog counts its pages from 0, unlike the wizard's states, so the page is also the
  // index of its name.
  for (int page = 0; page < 4; ++page) {
    TUpdateForm form;
    form.AfterConstruction();
    form.PrepareScreenshot(page);
    vt::ExpectScreenshots(&form, pages[page]);
  }
}

}  // namespace
}  // namespace vm::app
