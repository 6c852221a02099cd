// The real Typara, started as scripts/run.sh starts it and driven through its own menus and
// dialogs (typaradriver.h), exports and prints as a user does: Tools > HTML Export with the default
// template writes a catalogue whose every linked file is there (the pages parsed with Python's
// html.parser), says where it went, and a missing custom template is named before anything is
// written; File > Print to a PDF file writes the one file with every page and "Page n of N" right
// and nothing cut (pdfinfo, pdftotext's words and boxes, pdftoppm); Help > About shows the
// system's version, the same the title bar shows; Tools > Options lists the languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/typaradriver.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/version.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

const char* const kFaces[] = {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"};

std::string Shell(const std::string& aCommand) {
  int status = -1;
  std::string out = vt::RunCommand(aCommand + " 2>&1", &status);
  EXPECT_EQ(status, 0) << aCommand << "\n" << out;
  return out;
}

std::string Fixture(const std::string& aName) { return vt::ShellQuote(vt::SourcePath("app/tests/fixtures/" + aName).string()); }

// Typara started on a library of three DejaVu faces, added through Library > Add Font Folder, and
// the list showing the library's folder: the fonts the commands take.
class ExportPrintProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fLibrary = vt::TestRoot() / "library";
    fs::create_directories(fLibrary);
    for (const char* face : kFaces) fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / face, fLibrary / face);
    // The desktop's web browser, a stand-in that records what it is asked to show: the default
    // application for web pages in the test's own desktop settings.
    const fs::path config = vt::TestRoot() / "xdg-config", data = vt::TestRoot() / "xdg-data";
    fs::create_directories(config);
    fs::create_directories(data / "applications");
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/html=testbrowser.desktop\n";
    std::ofstream(data / "applications" / "testbrowser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=browser %f\nMimeType=text/html;\n";
    TTyparaDriverOptions options = TyparaDriverOptions();
    options.Environment = {"XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(), "XDG_CURRENT_DESKTOP="};
    fTypara = std::make_unique<TTyparaDriver>(options);
    fTypara->StubProgram("browser");
    ASSERT_EQ(fTypara->Start(), "") << fTypara->Describe();
    ASSERT_TRUE(fTypara->WaitForMainWindow()) << fTypara->Describe();
    if (fTypara->WaitForWindow("WelcomeForm")) ASSERT_EQ(fTypara->CloseWindow("WelcomeForm"), "");

    ASSERT_EQ(fTypara->Trigger("Library/Add Font Folder"), "");
    ASSERT_TRUE(fTypara->WaitForWindow("LibraryEntryForm")) << fTypara->Describe();
    ASSERT_EQ(fTypara->SetValue("edPath", QString::fromStdString(fLibrary.string()), "LibraryEntryForm"), "");
    ASSERT_EQ(fTypara->PressButton("btnOK", "LibraryEntryForm"), "");
    // The folder's row in the groups panel, named as the folder is.
    ASSERT_TRUE(fTypara->WaitUntil([&] {
      for (const std::vector<std::string>& r : fTypara->Rows("GroupsFrame1/vstTree"))
        if (!r.empty() && r[0] == "library") return true;
      return false;
    })) << fTypara->Describe();
    ASSERT_EQ(fTypara->SelectRows("GroupsFrame1/vstTree", {"library"}), "");
    ASSERT_TRUE(fTypara->WaitUntil([&] { return fTypara->Rows("FontViewFrame/fTreeView").size() == 3; }))
        << fTypara->Describe();
  }
  void TearDown() override { fTypara.reset(); }

  // Answers the message holding aText with OK; its whole text.
  std::string Confirm(const std::string& aText) {
    const std::optional<TWindowInfo> box = fTypara->WaitForDialog(aText);
    EXPECT_TRUE(box) << aText << "\n" << fTypara->Describe();
    if (!box) return {};
    EXPECT_EQ(fTypara->PressButton("OK", std::to_string(box->Id)), "");
    EXPECT_TRUE(fTypara->WaitForWindowClosed(box->Id));
    return box->AllText();
  }

  fs::path fLibrary;
  std::unique_ptr<TTyparaDriver> fTypara;
};

TEST_F(ExportPrintProgram, HtmlExportWithTheDefaultTemplateWritesEveryFileItsPagesLink) {
  TTyparaDriver& typara = *fTypara;
  const fs::path web = vt::TestRoot() / "web";
  const fs::path custom = vt::TestRoot() / "no templates here";
  fs::create_directories(custom);

  // A custom template folder without templates: named at Finish, nothing written.
  ASSERT_EQ(typara.Trigger("Tools/HTML Export"), "");
  ASSERT_TRUE(typara.WaitForWindow("ExportHTMLForm")) << typara.Describe();
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");
  ASSERT_EQ(typara.SetValue("cbUseDefaultTemplate", false, "ExportHTMLForm"), "");
  ASSERT_EQ(typara.SetValue("edFolderInput", QString::fromStdString(custom.string()), "ExportHTMLForm"), "");
  ASSERT_EQ(typara.SetValue("edFolderOutput", QString::fromStdString(web.string()), "ExportHTMLForm"), "");
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");  // Finish
  EXPECT_NE(Confirm("not found.").find("Template " + custom.string() + "/mainpage.htf not found."), std::string::npos);
  EXPECT_TRUE(typara.Window("ExportHTMLForm")) << "the wizard stays open";
  EXPECT_FALSE(fs::exists(web / "index.html"));

  // The default template: Finish writes the catalogue, says so and opens the main page.
  ASSERT_EQ(typara.SetValue("cbUseDefaultTemplate", true, "ExportHTMLForm"), "");
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");
  const std::string done = Confirm("The web catalogue of 3 fonts was written to");
  EXPECT_NE(done.find(web.string()), std::string::npos) << done;
  EXPECT_TRUE(typara.WaitForStubCall("browser", (web / "index.html").string())) << typara.Describe();

  std::string pages;
  int count = 0;
  for (const fs::directory_entry& f : fs::directory_iterator(web))
    if (f.path().extension() == ".html") pages += " " + vt::ShellQuote(f.path().string()), ++count;
  EXPECT_EQ(count, 2) << "index.html and fonts-d-1.html";
  const std::string linked = Shell("/usr/bin/python3 " + Fixture("linkedfiles.py") + pages);
  EXPECT_EQ(linked.find("missing"), std::string::npos) << linked;
  // The two style sheets, the pages' icon, a type icon, three pictures and the other page.
  EXPECT_GE(std::atoi(linked.c_str() + linked.find("linked ") + 7), 8) << linked;
  EXPECT_EQ(Shell("xmllint --html --noout" + pages + "; echo rc=$?"), "rc=0\n");
}

// With no web browser on the desktop, the catalogue is written and the completion message says that
// it could not be displayed, and where to find it.
TEST_F(ExportPrintProgram, HtmlExportSaysWhenNoBrowserCouldDisplayTheCatalogue) {
  TTyparaDriver& typara = *fTypara;
  const fs::path web = vt::TestRoot() / "web";
  std::ofstream(vt::TestRoot() / "xdg-config" / "mimeapps.list") << "[Default Applications]\n";
  fs::remove(vt::TestRoot() / "xdg-data" / "applications" / "testbrowser.desktop");
  ASSERT_EQ(typara.Trigger("Tools/HTML Export"), "");
  ASSERT_TRUE(typara.WaitForWindow("ExportHTMLForm")) << typara.Describe();
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");
  ASSERT_EQ(typara.SetValue("edFolderOutput", QString::fromStdString(web.string()), "ExportHTMLForm"), "");
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");
  ASSERT_EQ(typara.SetValue("cbOpenMainPage", true, "ExportHTMLForm"), "");
  ASSERT_EQ(typara.PressButton("btnNext", "ExportHTMLForm"), "");  // Finish
  const std::string done = Confirm("The web catalogue of 3 fonts was written to");
  EXPECT_NE(done.find("No web browser could be started to display it: open " + (web / "index.html").string()),
            std::string::npos)
      << done;
  EXPECT_TRUE(fs::is_regular_file(web / "index.html"));
  EXPECT_TRUE(typara.StubCalls("browser").empty());
}

TEST_F(ExportPrintProgram, PrintToAPdfFileIsOneFileWithEveryPageAndNothingCut) {
  TTyparaDriver& typara = *fTypara;
  const fs::path pdf = vt::TestRoot() / "print.pdf";
  ASSERT_EQ(typara.Trigger("File/Print"), "");
  ASSERT_TRUE(typara.WaitForWindow("PrintSettingsForm")) << typara.Describe();
  ASSERT_EQ(typara.PressButton("btnOk", "PrintSettingsForm"), "");  // "Print": all fonts, information pages
  // No printer here: Qt's print dialog prints to a PDF file.
  const std::optional<TWindowInfo> dialog = typara.WaitForWindow("QPrintDialog");
  ASSERT_TRUE(dialog) << typara.Describe();
  ASSERT_EQ(typara.SetValue("filename", QString::fromStdString(pdf.string()), std::to_string(dialog->Id)), "")
      << typara.Describe();
  ASSERT_EQ(typara.PressButton("Print", std::to_string(dialog->Id)), "");
  const std::string done = Confirm("pages were printed to");
  EXPECT_NE(done.find("3 pages were printed to " + pdf.string()), std::string::npos) << done;

  // One file, whatever the pages per job of a printer's spooler ("maxpages", 2 by default).
  std::vector<std::string> files;
  for (const fs::directory_entry& f : fs::directory_iterator(pdf.parent_path()))
    if (f.path().extension() == ".pdf") files.push_back(f.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"print.pdf"});
  const std::string quoted = vt::ShellQuote(pdf.string());
  EXPECT_NE(Shell("pdfinfo " + quoted).find("Pages:           3\n"), std::string::npos);
  for (int page = 1; page <= 3; ++page) {
    const std::string text = Shell("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                   quoted + " -");
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Printed with Typara from Velmora."), std::string::npos) << text;
    EXPECT_EQ(text.find("Download the latest release"), std::string::npos) << "no address is set";
  }
  // Nothing cut: every word of the content area inside it, every size label with its sample.
  EXPECT_EQ(Shell("/usr/bin/python3 " + Fixture("pdfcut.py") + " " + quoted), "pages 3\n");
  // The pages as a reader shows them: the waterfall's bottom band and the margin below the footer
  // hold no ink.
  const std::string image = (vt::TestRoot() / "page1").string();
  Shell("pdftoppm -r 100 -f 1 -l 1 -gray -png -singlefile " + quoted + " " + vt::ShellQuote(image));
  const std::string ink = Shell(
      "/usr/bin/python3 -c " +
      vt::ShellQuote("import sys\nfrom PIL import Image\n"
                     "page = Image.open(sys.argv[1]).convert('L')\n"
                     "mm = page.height / 297\n"
                     "def dark(top, bottom):\n"
                     "  band = page.crop((0, int(top * mm), page.width, int(bottom * mm)))\n"
                     "  return sum(1 for v in band.getdata() if v < 128)\n"
                     "print(dark(273.5, 276.5), dark(285, 297))\n") +
      " " + vt::ShellQuote(image + ".png"));
  EXPECT_EQ(ink, "0 0\n") << "ink between the waterfall and the footer rule, and below the footer";
}

// A font listing whose sample line is longer than the page is wide: the line ends in an ellipsis
// at the right margin, as the information page's lines do, and its end is not printed.
TEST_F(ExportPrintProgram, AFontListingElidesASampleLineTooLongForThePage) {
  TTyparaDriver& typara = *fTypara;
  const fs::path pdf = vt::TestRoot() / "listing.pdf";
  const std::string line = "Pack my box with five dozen liquor jugs. How razorback-jumping frogs can level six piqued gymnasts!";
  ASSERT_EQ(typara.Trigger("File/Print"), "");
  ASSERT_TRUE(typara.WaitForWindow("PrintSettingsForm")) << typara.Describe();
  ASSERT_EQ(typara.SetValue("rbFontListing", true, "PrintSettingsForm"), "");
  ASSERT_EQ(typara.SetValue("cbLine1", QString::fromStdString(line), "PrintSettingsForm"), "");
  ASSERT_EQ(typara.SetValue("cbLine2", "", "PrintSettingsForm"), "");
  ASSERT_EQ(typara.SetValue("cbFontSize", "36", "PrintSettingsForm"), "");
  ASSERT_EQ(typara.PressButton("btnOk", "PrintSettingsForm"), "");
  const std::optional<TWindowInfo> dialog = typara.WaitForWindow("QPrintDialog");
  ASSERT_TRUE(dialog) << typara.Describe();
  ASSERT_EQ(typara.SetValue("filename", QString::fromStdString(pdf.string()), std::to_string(dialog->Id)), "");
  ASSERT_EQ(typara.PressButton("Print", std::to_string(dialog->Id)), "");
  Confirm("printed to");
  const std::string text = Shell("pdftotext -layout " + vt::ShellQuote(pdf.string()) + " -");
  EXPECT_NE(text.find("Pack my box"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2026"), std::string::npos) << text;
  EXPECT_EQ(text.find("gymnasts!"), std::string::npos) << text;
}

TEST_F(ExportPrintProgram, AboutShowsTheSystemsVersionAndOptionsListTheLanguages) {
  TTyparaDriver& typara = *fTypara;
  ASSERT_EQ(typara.Trigger("Help/About"), "");
  const std::optional<TWindowInfo> about = typara.WaitForWindow("AboutDialog");
  ASSERT_TRUE(about) << typara.Describe();
  EXPECT_TRUE(about->HasText("Version " VELMORA_VERSION_TEXT)) << about->AllText();
  EXPECT_FALSE(about->HasText("example.com")) << about->AllText();
  const std::optional<TWindowInfo> main = typara.Window("MainFormTypara");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Title.rfind("Typara " VELMORA_VERSION_TEXT, 0), 0u) << main->Title;
  ASSERT_EQ(typara.PressButton("Close", "AboutDialog"), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(about->Id));
  // The Help menu offers no page of the maker's while none has an address.
  for (const char* page : {"acWebSite", "acOnlineSupport"}) {
    const std::optional<TActionInfo> action = typara.Action(page);
    ASSERT_TRUE(action) << page;
    EXPECT_FALSE(action->Visible) << page;
  }

  ASSERT_EQ(typara.Trigger("Tools/Options"), "");
  ASSERT_TRUE(typara.WaitForWindow("OptionsForm")) << typara.Describe();
  const std::optional<TWidgetState> languages = typara.State("cbLanguage", "OptionsForm");
  ASSERT_TRUE(languages) << typara.Describe();
  const QJsonArray items = languages->Json["items"].toArray();
  std::vector<std::string> names;
  for (const QJsonValue& item : items) names.push_back(item.toString().toStdString());
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0].rfind("System language (", 0), 0u) << names[0];
  EXPECT_EQ(names[1], "English (en)");
}

}  // namespace
}  // namespace vm::apptest
