// The real Typara's main window as a user meets it (typaradriver.h): translated as every form is
// and again after a language switch in the options, started minimised when asked to, the
// first-run tip and the promotion's text, files dropped on its toolbar, a panel floated and restored floating, the versions of the service's program and
// library in the error reports, and a close refused while a font operation runs.
#include <gtest/gtest.h>
#include <QJsonObject>
#include <QString>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/tests/typaradriver.h"
#include "app/typara/updatehelper.h"
#include "clientlib/tests/glinthost.h"
#include "common/module/versioninfo.h"
#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "platform/version.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

bool HasPath(const std::optional<TActionInfo>& aAction, const std::string& aPath) {
  return aAction && std::find(aAction->Paths.begin(), aAction->Paths.end(), aPath) != aAction->Paths.end();
}

std::string Title(const std::optional<TWidgetState>& aState) {
  return aState ? aState->Json["title"].toString().toStdString() : std::string("<none>");
}

// A program folder of its own, as an installation has one: Typara (a hard link of the built
// program), the client library, the service's and the proxy's programs beside it, and a "Lang"
// folder with an English and a German translation of a few of the main window's texts.
fs::path ProgramFolder(const TTyparaDriverOptions& aOptions) {
  const fs::path folder = vm::testing::TestRoot() / "program";
  fs::create_directories(folder / "Lang");
  const fs::path built = fs::path(aOptions.Typara).parent_path();
  std::error_code ec;
  fs::create_hard_link(aOptions.Typara, folder / "typara", ec);
  if (ec) fs::copy_file(aOptions.Typara, folder / "typara");
  fs::create_symlink(fs::canonical(built / "libglintcore.so"), folder / "libglintcore.so");
  fs::create_symlink(fs::canonical(aOptions.Kerndale), folder / "kerndale");
  fs::create_symlink(fs::canonical(aOptions.Ferrywick), folder / "ferrywick");
  vm::testing::WriteWholeFile(folder / "Lang" / "lang.en",
                              "_meta.locale = \"en\";\n_meta.language = \"English\";\n"
                              "Forms.MainFormTypara.tbMenu.miFile = \"&File\";\n"
                              "Forms.MainFormTypara.dpViews = \"Views\";\n");
  vm::testing::WriteWholeFile(folder / "Lang" / "lang.de",
                              "_meta.locale = \"de\";\n_meta.language = \"Deutsch\";\n"
                              "Forms.MainFormTypara.tbMenu.miFile = \"&Datei\";\n"
                              "Forms.MainFormTypara.tbMenu.miView = \"&Ansicht\";\n"
                              "Forms.MainFormTypara.dpViews = \"Ansichten\";\n"
                              "Forms.MainFormTypara.dpGroups = \"Gruppen\";\n"
                              "Snippets.ViewColumns.Family = \"Familie\";\n"
                              "Snippets.ViewColumns.Style = \"Stil\";\n");
  return folder;
}

// The captions of the font list's family and style columns, in English or German, as the list
// shows them.
std::vector<std::string> Columns(TTyparaDriver& aTypara) {
  const std::optional<TWidgetState> list = aTypara.State("FontViewFrame/fTreeView");
  std::vector<std::string> captions;
  if (!list) return captions;
  for (const std::string& c : list->Columns())
    if (c == "Family" || c == "Familie" || c == "Style" || c == "Stil") captions.push_back(c);
  return captions;
}

// Picks aLanguage ("Deutsch (de)") in Tools > Options and presses OK; true once the File menu is
// called aFileMenu.
bool PickLanguage(TTyparaDriver& aTypara, const std::string& aLanguage, const std::string& aFileMenu) {
  return aTypara.Trigger("acOptions").empty() && aTypara.WaitForWindow("OptionsForm") &&
         aTypara.SetValue("cbLanguage", QString::fromStdString(aLanguage), "OptionsForm").empty() &&
         aTypara.PressButton("btnOk", "OptionsForm").empty() &&
         aTypara.WaitUntil([&] { return HasPath(aTypara.Action("acExit"), aFileMenu + "/Exit"); });
}

// The menus and dock captions of the main window and the font list's column captions take the
// language chosen in Tools > Options, and the caption keeps the program's version; the next start
// shows that language from the start.
TEST(MainWindowProgram, MenusAndPanelsFollowTheLanguageOfTheOptions) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Typara = (ProgramFolder(options) / "typara").string();
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  EXPECT_TRUE(HasPath(typara.Action("acExit"), "File/Exit"));
  EXPECT_EQ(Title(typara.State("dpViews")), "Views");
  EXPECT_EQ(Columns(typara), (std::vector<std::string>{"Family", "Style"}));
  // Plugins heads the Tools menu but stays out of sight: the plug-in notifications run it.
  const std::optional<TActionInfo> plugins = typara.Action("acPlugins");
  ASSERT_TRUE(plugins) << typara.Describe();
  EXPECT_TRUE(HasPath(plugins, "Tools/Plugins...")) << ::testing::PrintToString(plugins->Paths);
  EXPECT_FALSE(plugins->Visible);

  ASSERT_TRUE(PickLanguage(typara, "Deutsch (de)", "Datei"))
      << ::testing::PrintToString(typara.Action("acExit") ? typara.Action("acExit")->Paths : std::vector<std::string>{})
      << typara.Describe();
  EXPECT_TRUE(HasPath(typara.Action("acViewViewsToggle"), "Ansicht/Panels/" + typara.Action("acViewViewsToggle")->Text));
  EXPECT_EQ(Title(typara.State("dpViews")), "Ansichten");
  EXPECT_EQ(Title(typara.State("dpGroups")), "Gruppen");
  EXPECT_EQ(Columns(typara), (std::vector<std::string>{"Familie", "Stil"}));
  const std::optional<TWindowInfo> main = typara.Window("MainFormTypara");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Title.rfind("Typara ", 0), 0u) << main->Title;
  EXPECT_NE(main->Title, "Typara ");
  ASSERT_EQ(typara.Trigger("acExit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();

  TTyparaDriver again(options);
  ASSERT_EQ(again.Start(), "") << again.Describe();
  ASSERT_TRUE(again.WaitForMainWindow()) << again.Describe();
  EXPECT_TRUE(HasPath(again.Action("acExit"), "Datei/Exit"));
  EXPECT_EQ(Title(again.State("dpViews")), "Ansichten");
  EXPECT_EQ(Columns(again), (std::vector<std::string>{"Familie", "Stil"}));
  ASSERT_TRUE(PickLanguage(again, "English (en)", "File")) << again.Describe();
  EXPECT_EQ(Title(again.State("dpViews")), "Views");
  EXPECT_EQ(Columns(again), (std::vector<std::string>{"Family", "Style"}));
  ASSERT_EQ(again.Trigger("File/Exit"), "");
  EXPECT_EQ(again.WaitForExit(), 0) << again.Describe();
}

// "-iconic" (the X toolkit's request for a minimised start) leaves the main window minimised after
// its first show; without it the window is shown normally. Either way nothing of the list's preview
// text is selected.
TEST(MainWindowProgram, StartsMinimisedWhenAskedAndClearsThePreviewTextSelection) {
  for (const bool iconic : {false, true}) {
    SCOPED_TRACE(iconic ? "-iconic" : "no arguments");
    TTyparaDriverOptions options = TyparaDriverOptions();
    if (iconic) options.Arguments = {"-iconic"};
    TTyparaDriver typara(options);
    ASSERT_EQ(typara.Start(), "") << typara.Describe();
    ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
    ASSERT_TRUE(typara.WaitForWindow("WelcomeForm")) << typara.Describe();
    if (iconic) {
      EXPECT_TRUE(typara.WaitUntil([&] {
        const std::optional<TWindowInfo> main = typara.Window("MainFormTypara");
        return main && main->Minimized;
      })) << typara.Describe();
    } else {
      const std::optional<TWindowInfo> main = typara.Window("MainFormTypara");
      ASSERT_TRUE(main);
      EXPECT_FALSE(main->Minimized);
    }
    const std::optional<TWidgetState> previewText = typara.State("cmbPreviewText");
    ASSERT_TRUE(previewText) << typara.Describe();
    EXPECT_FALSE(previewText->Current().empty());
    EXPECT_EQ(previewText->Json["selectedText"].toString().toStdString(), "");
    ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
    ASSERT_EQ(typara.Trigger("File/Exit"), "");
    EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  }
}

// A setting written into the service's database while the service is stopped.
void PutSetting(const std::string& aSection, const std::string& aName, const std::string& aValue) {
  const std::string out = glinttest::PutServiceSetting(aSection, aName, aValue);
  ASSERT_EQ(out, "") << out;
}

// The first-run tip comes a minute after the start while "general"/"firstrun" holds, also when the
// user has added fonts in that minute; closed with the bar's X it is answered, and "firstrun" is
// off.
TEST(MainWindowProgram, TheFirstRunTipComesAfterAMinuteUntilItIsAnswered) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.StartProxy = true;  // no notice of a missing proxy before the tip
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  const fs::path folder = vm::testing::TestRoot() / "first";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf");
  ASSERT_EQ(typara.AddFontFolder(folder), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([&] {
    const std::optional<TWidgetState> statistics = typara.State("lblStatistics");
    return statistics && statistics->Text().rfind("1 font,", 0) == 0;
  })) << typara.Describe();
  const char* const tip = "You can easily add fonts that are stored on your file system or network drive. In the main "
                          "menu, select Library and then click Add Font Folder.";
  ASSERT_TRUE(typara.WaitForNotification(tip)) << typara.Describe();
  ASSERT_EQ(typara.PressButton("sbBarClose", "MainFormTypara"), "");
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  ASSERT_EQ(typara.StopService(), "");
  EXPECT_EQ(glinttest::ServiceSetting("general", "firstrun"), "0");
}

// The promotion, due 146 days after it was last shown, shows its text as it stands, with its button.
TEST(MainWindowProgram, ThePromotionShowsItsText) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  TTyparaDriver* driver = nullptr;
  options.BeforeProgram = [&] {
    ASSERT_EQ(driver->StopService(), "");
    PutSetting("general", "promotetypara", "40000");  // 2009: long due
    PutSetting("weblinks", "page11", "http://127.0.0.1:9/promotion");
    ASSERT_EQ(driver->StartService(), "");
  };
  TTyparaDriver typara(options);
  driver = &typara;
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  EXPECT_TRUE(typara.WaitForNotification(
      "It seems you like Typara. If so, do let other people know about it. Use twitter, Facebook, Instagram, or "
      "just call some friends to let them know about Typara!"))
      << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// Help > Velmora Website, with the maker's address set, opens that address asking for the pages of
// this program and of the version that its title and About name.
TEST(MainWindowProgram, TheWebsiteLinkNamesTheProgramAndItsVersion) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  // On an X display, as a desktop runs it (the offscreen platform opens no links), with no desktop
  // or browser named, so that the desktop's opener opens the link.
  options.Display = "xvfb";
  options.Environment = {"XDG_CURRENT_DESKTOP=", "BROWSER=", "DEFAULT_BROWSER="};
  TTyparaDriver* driver = nullptr;
  options.BeforeProgram = [&] {
    ASSERT_EQ(driver->StopService(), "");
    PutSetting("weblinks", "page0", "https://velmora.invalid/home");
    ASSERT_EQ(driver->StartService(), "");
  };
  TTyparaDriver typara(options);
  driver = &typara;
  typara.StubProgram("xdg-open");
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_EQ(typara.Trigger("acWebSite"), "") << typara.Describe();
  EXPECT_TRUE(typara.WaitForStubCall("xdg-open", "https://velmora.invalid/home?prod=ty&ver=" VELMORA_VERSION_TEXT))
      << ::testing::PrintToString(typara.StubCalls("xdg-open"));
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// A stored "default" layout whose dock text cannot be read leaves the panels as the first show put
// them (the factory layout: six panels hidden), and the rest of that layout still applies: its
// hidden main toolbar and its font list preview size.
TEST(MainWindowProgram, AnUnreadableDockLayoutKeepsTheFactoryPanelsAndAppliesTheRest) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  TTyparaDriver* driver = nullptr;
  options.BeforeProgram = [&] {
    ASSERT_EQ(driver->StopService(), "");
    PutSetting("layout.default", "layout.version", "8");
    PutSetting("layout.default", "dockpositions", "%%% not a layout %%%");
    PutSetting("layout.default", "maintoolbar.visible", "0");
    PutSetting("layout.default", "fontlist.preview.size", "22");
    ASSERT_EQ(driver->StartService(), "");
  };
  TTyparaDriver typara(options);
  driver = &typara;
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  const auto visible = [&](const std::string& aName) {
    const std::optional<TWidgetState> w = typara.State(aName, "MainFormTypara");
    return w && w->Json["visible"].toBool();
  };
  for (const char* panel : {"dpViews", "dpGroups", "dpCharacters", "dpSample"}) EXPECT_TRUE(visible(panel)) << panel;
  for (const char* panel : {"dpFontTags", "dpZoom", "dpNote", "dpTagsSearch", "dpInformation", "dpIntegrity"})
    EXPECT_FALSE(visible(panel)) << panel;
  EXPECT_FALSE(visible("tbMain"));
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  ASSERT_EQ(typara.StopService(), "");
  EXPECT_EQ(glinttest::ServiceSetting("fontlist", "preview.size"), "22");
}

// A verified update downloaded before is offered when the window is first shown: No keeps the
// program running and starts nothing; Yes hands the installer to the desktop's opener and the
// program ends. The installer is signed with a key of this test, which the settings name.
TEST(MainWindowProgram, ADownloadedUpdateIsOfferedAtTheFirstShow) {
  const fs::path keys = vm::testing::TestRoot() / "updatekeys";
  fs::create_directories(keys);
  const auto run = [&keys](const std::string& aCommand) {
    int status = -1;
    std::string out = vm::testing::RunCommand("cd " + vm::testing::ShellQuote(keys.string()) + " && " + aCommand, &status);
    EXPECT_EQ(status, 0) << aCommand << "\n" << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  run("openssl ecparam -name prime256v1 -genkey -noout -out sign.key 2>&1 && openssl pkey -in sign.key -pubout -out "
      "sign.pub 2>&1 && head -c 200000 /dev/urandom > setup.bin && openssl dgst -sha256 -sign sign.key -out setup.sig "
      "setup.bin 2>&1");
  app::TInstallerInfo installer;
  installer.ID = 1;
  installer.Version = "999.0";
  installer.Signature = run("md5sum setup.bin | cut -d' ' -f1");
  installer.Sha256 = run("sha256sum setup.bin | cut -d' ' -f1");
  installer.DetachedSignature = run("base64 -w0 setup.sig");
  const std::string publicKey = run("cat sign.pub");
  const std::string question = "A downloaded update of Typara is ready. Install it now?";
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    const fs::path setup = vm::testing::TestRoot() / (std::string("setup-") + answer + ".bin");
    fs::copy_file(keys / "setup.bin", setup, fs::copy_options::overwrite_existing);
    app::TUpdateRegistry().SetUpdateInformation(installer, setup.string());
    TTyparaDriverOptions options = TyparaDriverOptions();
    TTyparaDriver* driver = nullptr;
    options.BeforeProgram = [&] {
      ASSERT_EQ(driver->StopService(), "");
      PutSetting(app::kUpdateSection, "publickey", publicKey);
      ASSERT_EQ(driver->StartService(), "");
    };
    TTyparaDriver typara(options);
    driver = &typara;
    typara.StubProgram("xdg-open");
    ASSERT_EQ(typara.Start(), "") << typara.Describe();
    const std::optional<TWindowInfo> offer = typara.WaitForDialog(question);
    ASSERT_TRUE(offer) << typara.Describe();
    EXPECT_TRUE(typara.StubCalls("xdg-open").empty()) << "nothing starts before the answer";
    ASSERT_EQ(typara.PressButton(answer, std::to_string(offer->Id)), "");
    if (std::string(answer) == "Yes") {
      EXPECT_TRUE(typara.WaitForStubCall("xdg-open", setup.string()))
          << ::testing::PrintToString(typara.StubCalls("xdg-open"));
      EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
      // The program ended without a welcome: it did not come up behind the question.
      for (const QJsonObject& e : typara.Events())
        EXPECT_FALSE(e["event"].toString() == "shown" && e["window"].toObject()["name"].toString() == "WelcomeForm")
            << typara.Describe();
    } else {
      ASSERT_TRUE(typara.WaitForWindowClosed(offer->Id));
      ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
      EXPECT_TRUE(typara.Running());
      EXPECT_TRUE(typara.StubCalls("xdg-open").empty()) << ::testing::PrintToString(typara.StubCalls("xdg-open"));
      ASSERT_EQ(typara.Trigger("File/Exit"), "");
      EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
    }
  }
}

// The texts of the error reports written so far (UTF-16 files).
std::string ReportTexts() {
  std::string all;
  const fs::path folder = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.data()), static_cast<qsizetype>(data.size() / 2));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    all += text.toStdString();
  }
  return all;
}

// The section of the reports from aHeading on (for the failure message).
std::string Section(const std::string& aReports, const std::string& aHeading) {
  const size_t at = aReports.find(aHeading);
  return at == std::string::npos ? aReports.substr(0, 2000) : aReports.substr(at, 2000);
}

// Files and folders dragged from a file manager onto the main toolbar: the drag is taken as a copy
// whatever the source proposes (a move would have the source delete the user's fonts), and the
// first dropped item opens Add Font Folder with its folder (a file's own folder). A drag without a
// local file is refused and opens nothing.
TEST(MainWindowProgram, FilesAndFoldersDroppedOnTheToolbarOpenAddFontFolderAsACopy) {
  const fs::path root = vm::testing::TestRoot() / "dropped";
  const fs::path fonts = root / "fonts", other = root / "other";
  fs::create_directories(fonts);
  fs::create_directories(other);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "DejaVuSans.ttf",
                fs::copy_options::overwrite_existing);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", other / "DejaVuSerif.ttf",
                fs::copy_options::overwrite_existing);
  struct TCase {
    const char* name;
    std::vector<fs::path> paths;
    std::vector<std::string> urls;
    const char* proposed;
    const char* takenAs;    // "none": refused
    fs::path folderShown;  // in the Add Font Folder dialog
  };
  const TCase cases[] = {
      {"a web address", {}, {"https://example.org/font.ttf"}, "copy", "none", {}},
      {"a font file offered as a move", {fonts / "DejaVuSans.ttf"}, {}, "move", "copy", fonts},
      {"a folder", {other}, {}, "copy", "copy", other},
      {"a folder and a file elsewhere", {other, fonts / "DejaVuSans.ttf"}, {}, "link", "copy", other},
      {"a file and an address", {fonts / "DejaVuSans.ttf"}, {"https://example.org/"}, "copy", "copy", fonts},
  };
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typara.DropOn("tbMain", c.paths, c.urls, c.proposed), c.takenAs);
    if (std::string(c.takenAs) == "none") continue;
    const std::optional<TWindowInfo> dialog = typara.WaitForWindow("LibraryEntryForm");
    ASSERT_TRUE(dialog) << typara.Describe();
    const std::vector<TWindowInfo> windows = typara.Windows();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](const TWindowInfo& w) { return w.Name == "LibraryEntryForm"; }),
              1);
    const std::optional<TWidgetState> path = typara.State("edPath", "LibraryEntryForm");
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(path->Text()), c.folderShown);
    ASSERT_EQ(typara.PressButton("btnCancel", "LibraryEntryForm"), "");
    ASSERT_TRUE(typara.WaitForWindowClosed(dialog->Id)) << typara.Describe();
  }
  EXPECT_TRUE(fs::is_regular_file(fonts / "DejaVuSans.ttf"));
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// A panel the user floats (a double click on its title bar) becomes a window of its own that is not
// kept above the main window, so the main window can be brought in front of it; closing saves it
// floating, and the next start shows it floating again, still not kept above. The font views in
// the centre are no panel that floats.
TEST(MainWindowProgram, AFloatingPanelIsAWindowOfItsOwnAndFloatsAgainAtTheNextStart) {
  const TTyparaDriverOptions options = TyparaDriverOptions();
  const auto floating = [](TTyparaDriver& aTypara, const std::string& aPanel) {
    std::optional<TWindowInfo> window;
    aTypara.WaitUntil([&] { return (window = aTypara.Window(aPanel)).has_value(); });
    return window;
  };
  {
    TTyparaDriver typara(options);
    ASSERT_EQ(typara.Start(), "") << typara.Describe();
    ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
    ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
    EXPECT_FALSE(typara.Window("dpCharacters")) << "docked at the start";
    EXPECT_NE(typara.FloatPanel("dpFontViews"), "");
    ASSERT_EQ(typara.FloatPanel("dpCharacters"), "");
    const std::optional<TWindowInfo> panel = floating(typara, "dpCharacters");
    ASSERT_TRUE(panel) << typara.Describe();
    EXPECT_EQ(panel->KeptAbove, "");
    EXPECT_EQ(panel->Title, "Characters");
    ASSERT_EQ(typara.Trigger("File/Exit"), "");
    ASSERT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  }
  TTyparaDriver again(options);
  ASSERT_EQ(again.Start(), "") << again.Describe();
  ASSERT_TRUE(again.WaitForMainWindow()) << again.Describe();
  const std::optional<TWindowInfo> panel = floating(again, "dpCharacters");
  ASSERT_TRUE(panel) << again.Describe();
  EXPECT_EQ(panel->KeptAbove, "");
  ASSERT_EQ(again.Trigger("File/Exit"), "");
  EXPECT_EQ(again.WaitForExit(), 0) << again.Describe();
}

// The shortcuts of the main window's actions work whatever has the keyboard focus: the font list,
// the quick search, an edit of a docked panel, and an edit of a floating panel (a window of its
// own). Ctrl+F7 shows and hides the Views panel; Ctrl+O opens the options.
TEST(MainWindowProgram, TheActionsShortcutsWorkWhateverHasTheFocus) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_EQ(typara.FloatPanel("dpCharacters"), "");
  ASSERT_TRUE(typara.WaitUntil([&] { return typara.Window("dpCharacters").has_value(); })) << typara.Describe();
  const auto viewsShown = [&] {
    const std::optional<TActionInfo> toggle = typara.Action("acViewViewsToggle");
    return toggle && toggle->Checked;
  };
  const struct {
    const char* focus;
    const char* window;
  } focuses[] = {
      {"FontViewFrame/fTreeView", "MainFormTypara"},
      {"beSearch", "MainFormTypara"},
      {"SampleFrame/edPreviewText", "MainFormTypara"},
      {"CharacterGridFrame/edSearch", "dpCharacters"},
  };
  for (const auto& f : focuses) {
    SCOPED_TRACE(f.focus);
    const bool before = viewsShown();
    ASSERT_EQ(typara.Key("Ctrl+F7", f.focus, f.window), "");
    EXPECT_TRUE(typara.WaitUntil([&] { return viewsShown() != before; })) << typara.Describe();
    const std::optional<TWindowInfo> active = typara.Window(f.window);
    EXPECT_TRUE(active && active->Active) << "the key went to another window than " << f.window;
    ASSERT_EQ(typara.Key("Ctrl+O", f.focus, f.window), "");
    const std::optional<TWindowInfo> options = typara.WaitForWindow("OptionsForm");
    ASSERT_TRUE(options) << typara.Describe();
    ASSERT_EQ(typara.PressButton("btnCancel", "OptionsForm"), "");
    ASSERT_TRUE(typara.WaitForWindowClosed(options->Id)) << typara.Describe();
  }
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// On a screen at twice the density every icon of the main window's actions, those of the panels'
// own toolbars and menus included, holds a picture drawn for that density: at least twice the 16
// pixels of a menu icon, so that nothing is shown enlarged and blurred.
TEST(MainWindowProgram, AtTwiceTheDensityEveryActionsIconIsDrawnForIt) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Environment.push_back("QT_SCALE_FACTOR=2");
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  size_t withIcons = 0;
  for (const TActionInfo& a : typara.Actions()) {
    // The toolkit's own actions (the clear button of an edit) come with the toolkit's pictures.
    if (a.IconPixels.empty() || a.Name.rfind("_q_", 0) == 0) continue;
    ++withIcons;
    EXPECT_GE(a.IconPixels.front(), 32) << a.Name << " (" << ::testing::PrintToString(a.Paths) << ")";
  }
  EXPECT_GT(withIcons, 0u);
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// The report of a crash of the main window names the versions of the service's program beside
// Typara and of the SQLite library it loads ("Not found" when the program is not there).
TEST(MainWindowProgram, ErrorReportsNameTheServiceVersions) {
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "the service beside Typara" : "no service beside Typara");
    // Only this round's report is read: the tests before it in the program may have left theirs.
    fs::remove_all(platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors");
    TTyparaDriverOptions options = TyparaDriverOptions();
    const fs::path folder = ProgramFolder(options);
    if (!beside) fs::remove(folder / "kerndale");
    options.Typara = (folder / "typara").string();
    TTyparaDriver typara(options);
    ASSERT_EQ(typara.Start(), "") << typara.Describe();
    ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
    ASSERT_EQ(::kill(typara.Pid(), SIGSEGV), 0);
    EXPECT_NE(typara.WaitForExit(), 0);
    // The report is whole once its last information line is in it.
    std::string reports;
    EXPECT_TRUE(vm::testing::WaitUntil([&] {
      reports = ReportTexts();
      return reports.find("Velmora Font management service support library: ") != std::string::npos;
    })) << reports;

    std::string service = "Not found";
    if (beside) {
      TVersionInfo info;
      ASSERT_TRUE(ReadVersionInfo(options.Kerndale, info));
      service = info.FileVersion;
    }
    // The SQLite command's version is the system library's.
    std::string sqlite = vm::testing::RunCommand("sqlite3 --version");
    sqlite = sqlite.substr(0, sqlite.find(' '));
    ASSERT_FALSE(sqlite.empty());
    const auto line = [&](const std::string& aKey) {
      const size_t at = reports.find(aKey);
      return at == std::string::npos ? std::string() : reports.substr(at, reports.find('\n', at) - at);
    };
    EXPECT_EQ(line("Velmora Font management service: ").rfind("Velmora Font management service: " + service + " (", 0), 0u)
        << Section(reports, "- Info -");
    EXPECT_EQ(line("Velmora Font management service support library: ")
                  .rfind("Velmora Font management service support library: " + sqlite + " (", 0),
              0u)
        << Section(reports, "- Info -");
    // The next round writes reports of its own.
    fs::remove_all(platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors");
    fs::remove_all(folder);
  }
}

// The program's shut-down state as its control socket reports it.
struct TShutDownState {
  bool Terminating = true;
  int Watchdog = -1;
};
TShutDownState ShutDownState(TTyparaDriver& aTypara) {
  const QJsonObject answer = aTypara.Request(QJsonObject{{"cmd", "process"}});
  TShutDownState state;
  if (!answer["ok"].toBool()) return state;
  state.Terminating = answer["terminating"].toBool();
  state.Watchdog = answer["watchdog"].toInt(-1);
  return state;
}

// How the program is told to end: the user closes the main window (and later chooses Exit), or the
// session sends a terminate signal (both times).
enum class TCloseBy { Window, TerminateSignal };
std::string AskToClose(TTyparaDriver& aTypara, TCloseBy aBy) {
  if (aBy == TCloseBy::Window) return aTypara.CloseWindow("MainFormTypara");
  return vm::testing::SendSignal(aTypara.Pid(), vm::testing::TestSignal::Terminate) ? "" : "signal not sent";
}
std::string AskToEnd(TTyparaDriver& aTypara, TCloseBy aBy) {
  if (aBy == TCloseBy::Window) return aTypara.Trigger("File/Exit");
  return AskToClose(aTypara, aBy);
}

class MainWindowClose : public ::testing::TestWithParam<TCloseBy> {};

// Closing the main window while a font operation runs asks first, whether the user closes it or a
// terminate signal asks the program to end; No keeps the program as it was: it does not begin to
// shut down (no shut-down mode, no watchdog that would end it 30 s later) and the window goes on
// working. Once the operation has ended, the same request ends the program normally.
TEST_P(MainWindowClose, DuringAFontOperationAnsweringNoKeepsTheProgramRunning) {
  const TCloseBy by = GetParam();
  const fs::path folder = vm::testing::TestRoot() / "fonts";
  fs::create_directories(folder);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
    fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, folder / f);
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.StartProxy = true;  // the session's side of installing fonts
  TTyparaDriver t(options);
  ASSERT_EQ(t.Start(), "") << t.Describe();
  ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
  ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
  ASSERT_EQ(t.AddFontFolder(folder), "") << t.Describe();
  const char* const list = "FontViewFrame/fTreeView";
  ASSERT_TRUE(t.WaitUntil([&] { return t.SelectRows("GroupsFrame1/vstTree", {"fonts"}).empty(); })) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] { return t.Rows(list).size() == 2; })) << t.Describe();
  {
    const TShutDownState running = ShutDownState(t);
    EXPECT_FALSE(running.Terminating);
    EXPECT_EQ(running.Watchdog, 0);
  }

  // An install that runs until the session's side answers: the proxy is held meanwhile.
  ASSERT_GT(t.ProxyPid(), 0);
  ASSERT_TRUE(vm::testing::SendSignal(t.ProxyPid(), vm::testing::TestSignal::Stop));
  struct TResume {
    int Pid;
    ~TResume() { vm::testing::SendSignal(Pid, vm::testing::TestSignal::Continue); }
  } resume{t.ProxyPid()};
  ASSERT_EQ(t.SelectRowNumbers(list, {0, 1}), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto a = t.Action("acInstall");
    return a && a->Enabled;
  })) << t.Describe();
  ASSERT_EQ(t.Trigger("acInstall"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    for (const TWindowInfo& w : t.Windows()) {
      if (w.Name == "MainFormTypara" && w.HasText("Processing font operation...")) return true;
      if (w.Modal && w.Button("Yes")) t.PressButton("Yes", std::to_string(w.Id));  // "Confirm ..."
    }
    return false;
  })) << t.Describe();

  ASSERT_EQ(AskToClose(t, by), "");
  const std::optional<TWindowInfo> question = t.WaitForDialog("It is recommended to wait for the current font operation");
  ASSERT_TRUE(question) << t.Describe();
  EXPECT_TRUE(question->HasText("Are you sure you want to close Typara now?")) << question->AllText();
  {
    const TShutDownState asking = ShutDownState(t);
    EXPECT_FALSE(asking.Terminating) << "shut-down begun before the answer";
    EXPECT_EQ(asking.Watchdog, 0) << "watchdog armed before the answer";
  }
  ASSERT_EQ(t.PressButton("No", std::to_string(question->Id)), "");
  ASSERT_TRUE(t.WaitForWindowClosed(question->Id)) << t.Describe();
  // The window works on: About opens and closes.
  ASSERT_EQ(t.Trigger("Help/About"), "");
  const std::optional<TWindowInfo> about = t.WaitForWindow("AboutDialog");
  ASSERT_TRUE(about) << t.Describe();
  ASSERT_EQ(t.CloseWindow("AboutDialog"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(about->Id)) << t.Describe();
  {
    const TShutDownState refused = ShutDownState(t);
    EXPECT_FALSE(refused.Terminating) << "a refused close began the shut-down";
    EXPECT_EQ(refused.Watchdog, 0) << "a refused close armed the watchdog";
    const std::optional<TWindowInfo> main = t.Window("MainFormTypara");
    EXPECT_TRUE(main && !main->Minimized);
  }

  // The operation goes on and ends; then Exit ends the program, with no error report.
  ASSERT_TRUE(vm::testing::SendSignal(t.ProxyPid(), vm::testing::TestSignal::Continue));
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto w = t.Window("MainFormTypara");
    return w && !w->HasText("Processing font operation...");
  })) << t.Describe();
  EXPECT_TRUE(t.Running()) << "ended after the answer No";
  ASSERT_EQ(AskToEnd(t, by), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    if (!t.Running()) return true;
    for (const TWindowInfo& w : t.Windows())
      if (w.HasText("It is recommended to wait")) t.PressButton("Yes", std::to_string(w.Id));
    return false;
  })) << t.Describe();
  EXPECT_EQ(t.WaitForExit(), 0) << t.Describe();
  EXPECT_EQ(ReportTexts().find("WatchDog Timeout"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(By, MainWindowClose, ::testing::Values(TCloseBy::Window, TCloseBy::TerminateSignal),
                         [](const ::testing::TestParamInfo<TCloseBy>& aInfo) {
                           return std::string(aInfo.param == TCloseBy::Window ? "ClosingTheWindow" : "TerminateSignal");
                         });

}  // namespace
}  // namespace vm::apptest
