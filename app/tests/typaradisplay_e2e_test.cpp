// The real Typara as a user meets it on the screen (typaradriver.h): the notification bar on a
// small, doubly scaled main window (kept as a screenshot), the help and the browser, printed
// listings and the preview of many pages.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/screenshot.h"
#include "app/tests/typaradriver.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

constexpr const char* kMainWindow = "vm::app::TMainFormTypara";
constexpr const char* kFontList = "FontViewFrame/fTreeView";
constexpr const char* kProxyWarning = "There is an issue with Ferrywick";

// Starts the program with aFont alone in a library folder aFolderName, shown and selected in the list.
void ShowOneFont(TTyparaDriver& typara, const fs::path& aFont, const std::string& aFolderName) {
  const fs::path folder = vt::TestRoot() / aFolderName;
  fs::create_directories(folder);
  fs::copy_file(aFont, folder / aFont.filename());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_EQ(typara.AddFontFolder(folder), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([&] {
    for (const std::vector<std::string>& r : typara.Rows("GroupsFrame1/vstTree"))
      if (!r.empty() && r[0] == aFolderName) return true;
    return false;
  })) << typara.Describe();
  ASSERT_EQ(typara.SelectRows("GroupsFrame1/vstTree", {aFolderName}), "");
  ASSERT_TRUE(typara.WaitUntil([&] { return typara.Rows(kFontList).size() == 1; })) << typara.Describe();
  ASSERT_EQ(typara.SelectRowNumbers(kFontList, {0}), "");
}

// At 200% on a 1600x1000 screen (800x500 logical pixels) with the window at its saved size, the
// proxy warning (no proxy runs) stays readable: its message is at least twenty characters wide and
// at most a few lines high, and the font list beside it shows at least two whole rows. The narrowest
// window is shot as MainWindowNotificationBar@2x.png (scripts/screenshots.sh).
TEST(TyparaDisplay, TheNotificationBarStaysReadableOnASmallScaledWindow) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Display = "xvfb";
  options.Environment = {"QT_SCALE_FACTOR=2"};
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_TRUE(typara.WaitForNotification(kProxyWarning)) << typara.Describe();
  // A folder of a few fonts shown in the list.
  const fs::path folder = vt::TestRoot() / "scaled";
  fs::create_directories(folder);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
                        "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"})
    fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, folder / f);
  ASSERT_EQ(typara.AddFontFolder(folder), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([&] {
    for (const std::vector<std::string>& r : typara.Rows("GroupsFrame1/vstTree"))
      if (!r.empty() && r[0] == "scaled") return true;
    return false;
  })) << typara.Describe();
  ASSERT_EQ(typara.SelectRows("GroupsFrame1/vstTree", {"scaled"}), "");
  ASSERT_TRUE(typara.WaitUntil([&] { return typara.Rows(kFontList).size() == 6; })) << typara.Describe();
  // The rows the list shows whole, above its horizontal scroll bar.
  const auto wholeRows = [](const TWidgetState& aList) {
    int whole = 0;
    const int bottom = aList.Geometry().height() - 14;
    for (const TRowInfo& r : aList.Rows())
      if (!r.Cells.empty() && r.Cells[0].top() >= 0 && r.Cells[0].bottom() < bottom) ++whole;
    return whole;
  };
  for (const int width : {780, 640, 520}) {
    ASSERT_EQ(typara.Place(kMainWindow, 0, 0, width, 470), "");
    std::optional<TWidgetState> message, bar, list;
    const bool fits = typara.WaitUntil(
        [&] {
          message = typara.State("fNotificationBar/lblMessage");
          bar = typara.State("fNotificationBar");
          list = typara.State(kFontList);
          if (!message || !bar || !list) return false;
          const QRect text = message->Geometry();
          return text.width() >= 140 && text.height() <= 4 * 20 && list->Geometry().height() >= 60 &&
                 wholeRows(*list) >= 2;
        },
        std::chrono::milliseconds(10000));
    EXPECT_TRUE(fits) << width << ": message " << (message ? message->Geometry().width() : -1) << "x"
                      << (message ? message->Geometry().height() : -1)
                      << " bar " << (bar ? bar->Geometry().width() : -1) << "x" << (bar ? bar->Geometry().height() : -1)
                      << " list height " << (list ? list->Geometry().height() : -1) << " with "
                      << (list ? wholeRows(*list) : -1) << " whole rows";
    // Its whole text stays at hand.
    ASSERT_TRUE(bar);
    ASSERT_TRUE(message);
    EXPECT_NE(message->Text().find("Ferrywick"), std::string::npos) << message->Text();
  }
  const fs::path png = vt::ScreenshotDir() / "MainWindowNotificationBar@2x.png";
  fs::create_directories(png.parent_path());
  EXPECT_EQ(typara.Grab(png, kMainWindow), "");
  // Drawn at twice the scale: the window's 520 logical pixels are 1040 in the picture.
  QImage shot;
  ASSERT_TRUE(shot.load(QString::fromStdString(png.string()))) << png;
  EXPECT_GE(shot.width(), 2 * 500) << png;
}

// The preview of the character set pages of DejaVu Sans Mono (many pages, counted while the first
// is shown): once counted, the toolbar says "1 of N" with N above one, and the first page as it is
// shown is the one drawn afresh after paging away and back, whose footer names the final count,
// not the page drawn while the pages were still counted ("Page 1 of 1").
TEST(TyparaDisplay, ThePreviewOfManyPagesShowsTheirCountOnThePageShown) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_NO_FATAL_FAILURE(ShowOneFont(typara, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "mono"));

  ASSERT_EQ(typara.Trigger("acPrintPreview"), "");
  ASSERT_TRUE(typara.WaitForWindow("PrintSettingsForm")) << typara.Describe();
  ASSERT_EQ(typara.SetValue("rbCharacterSet", true, "PrintSettingsForm"), "");
  ASSERT_EQ(typara.PressButton("btnOk", "PrintSettingsForm"), "");
  ASSERT_TRUE(typara.WaitForWindow("PreviewForm")) << typara.Describe();
  const auto pageText = [&] {
    const std::optional<TWidgetState> page = typara.State("edPage", "PreviewForm");
    return page ? page->Text() : std::string();
  };
  const auto page = [&](const std::string& aName) {
    const fs::path png = vt::TestRoot() / (aName + ".png");
    QImage image;
    if (typara.Grab(png, "PreviewForm", "PrintPreview") == "") image.load(QString::fromStdString(png.string()));
    return image.convertToFormat(QImage::Format_RGB32);
  };
  const auto turn = [&](const char* aAction, const std::string& aShown) {
    const QJsonObject answer = typara.Request({{"cmd", "trigger"}, {"action", aAction}, {"window", "PreviewForm"}});
    return answer["ok"].toBool() && typara.WaitUntil([&] { return pageText().rfind(aShown, 0) == 0; });
  };
  // The first page once its count no longer changes while the user pages away and back.
  std::string counted;
  QImage shown, fresh;
  ASSERT_TRUE(typara.WaitUntil([&] {
    counted = pageText();
    if (counted.rfind("1 of ", 0) != 0 || counted == "1 of 1") return false;
    shown = page("shown");
    if (!turn("acNext", "2 of ") || !turn("acPrevious", "1 of ")) return false;
    fresh = page("fresh");
    return pageText() == counted;
  })) << counted << "\n" << typara.Describe();
  EXPECT_GT(std::stoi(counted.substr(5)), 5) << "DejaVu Sans Mono has thousands of characters";
  EXPECT_FALSE(shown.isNull());
  EXPECT_TRUE(shown == fresh) << "the first page shown is not the one drawn afresh at " << counted;
  ASSERT_EQ(typara.CloseWindow("PreviewForm"), "");
}

// The desktop's own settings of a test: aHandlers ("application/pdf=viewer") made the default
// applications, each a desktop entry that starts the stub program of that name; none: the desktop
// has no program for web pages or PDF files, as on a machine without a browser.
std::vector<std::string> DesktopWith(const std::vector<std::pair<std::string, std::string>>& aHandlers) {
  const fs::path config = vt::TestRoot() / "xdg-config", data = vt::TestRoot() / "xdg-data";
  fs::create_directories(config);
  fs::create_directories(data / "applications");
  std::ofstream list(config / "mimeapps.list");
  list << "[Default Applications]\n";
  for (const auto& [type, program] : aHandlers) {
    list << type << "=" << program << ".desktop\n";
    std::ofstream(data / "applications" / (program + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << program << "\nExec=" << program << " %f\nMimeType=" << type
        << ";\n";
  }
  return {"XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(), "XDG_CURRENT_DESKTOP=", "BROWSER="};
}

// The help and the printable manual: both are installed beside the program; with a PDF viewer the
// manual opens in it; without any viewer, Help Contents says that the viewer is missing (the file
// is there), not that the file could not be opened.
TEST(TyparaDisplay, TheHelpAndTheManualAreThereAndAMissingViewerIsNamed) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Environment = DesktopWith({{"application/pdf", "pdfviewer"}});
  // On a display, as the desktop's opener looks up the default applications only there.
  options.Display = "xvfb";
  TTyparaDriver typara(options);
  typara.StubProgram("pdfviewer");
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();

  const fs::path help = fs::path(options.Typara).parent_path() / ".." / "share" / "velmora" / "help";
  const fs::path manual = (help / "TyparaManual.pdf").lexically_normal();
  ASSERT_TRUE(fs::is_regular_file(manual)) << manual;
  int status = -1;
  const std::string text = vt::RunCommand("pdftotext " + vt::ShellQuote(manual.string()) + " - 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  // The manual is the help pages; every view the help names is one the Views panel lists.
  for (const char* part : {"Typara Help", "Getting started", "Invalid Font Resources", "Active Fonts"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("All Fonts"), std::string::npos) << text;

  ASSERT_EQ(typara.Trigger("acUserManual"), "");
  EXPECT_TRUE(typara.WaitForStubCall("pdfviewer", "TyparaManual.pdf")) << typara.Describe();

  // No program for web pages: the help file is there, its viewer is not.
  ASSERT_EQ(typara.Trigger("acHelp"), "");
  const std::optional<TWindowInfo> box = typara.WaitForDialog("help file");
  ASSERT_TRUE(box) << typara.Describe();
  EXPECT_TRUE(box->HasText("no program to show it could be started")) << box->AllText();
  EXPECT_FALSE(box->HasText("could not open the help file")) << box->AllText();
  EXPECT_TRUE(box->HasText("index.html")) << box->AllText();
  ASSERT_EQ(typara.PressButton("OK", std::to_string(box->Id)), "");
  EXPECT_TRUE(typara.WaitForWindowClosed(box->Id));
}

// A CFF font whose full name is its PostScript name ("C059-Bold"): the title bar and the heading
// of its printed listing entry name it as the list does, by family and style ("C059 Bold").
TEST(TyparaDisplay, TheTitleBarAndPrintedHeadingsNameAFontAsTheListDoes) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_NO_FATAL_FAILURE(ShowOneFont(typara, "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf", "cff"));
  std::string title;
  EXPECT_TRUE(typara.WaitUntil([&] {
    const std::optional<TWindowInfo> window = typara.Window(kMainWindow);
    title = window ? window->Title : "";
    return title.size() > 12 && title.ends_with(" - C059 Bold");
  })) << title;

  const fs::path pdf = vt::TestRoot() / "listing.pdf";
  ASSERT_EQ(typara.Trigger("File/Print"), "");
  ASSERT_TRUE(typara.WaitForWindow("PrintSettingsForm")) << typara.Describe();
  ASSERT_EQ(typara.SetValue("rbFontListing", true, "PrintSettingsForm"), "");
  ASSERT_EQ(typara.PressButton("btnOk", "PrintSettingsForm"), "");
  const std::optional<TWindowInfo> dialog = typara.WaitForWindow("QPrintDialog");
  ASSERT_TRUE(dialog) << typara.Describe();
  ASSERT_EQ(typara.SetValue("filename", QString::fromStdString(pdf.string()), std::to_string(dialog->Id)), "");
  ASSERT_EQ(typara.PressButton("Print", std::to_string(dialog->Id)), "");
  const std::optional<TWindowInfo> done = typara.WaitForDialog("printed to");
  ASSERT_TRUE(done) << typara.Describe();
  ASSERT_EQ(typara.PressButton("OK", std::to_string(done->Id)), "");
  int status = -1;
  const std::string text = vt::RunCommand("pdftotext -layout " + vt::ShellQuote(pdf.string()) + " - 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("C059 Bold"), std::string::npos) << text;
  EXPECT_EQ(text.find("C059-Bold"), std::string::npos) << text;
}

// The categorisation drop-down: a category chosen there is ticked and named on the button; chosen
// again, it is unticked and the list is no longer categorised.
TEST(TyparaDisplay, ACategoryChosenAgainSwitchesCategorisationOff) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  const auto shown = [&](bool aTicked, const std::string& aButton) {
    return typara.WaitUntil([&] {
      const std::optional<TActionInfo> action = typara.Action("acCatFontType");
      const std::optional<TWidgetState> button = typara.State("FontViewFrame/btnCategories");
      return action && button && action->Checked == aTicked && button->Text() == aButton;
    });
  };
  ASSERT_EQ(typara.Trigger("acCatFontType"), "");
  EXPECT_TRUE(shown(true, "Font Type")) << typara.Describe();
  ASSERT_EQ(typara.Trigger("acCatFontType"), "");
  EXPECT_TRUE(shown(false, "No Categorization")) << typara.Describe();
}

}  // namespace
}  // namespace vm::apptest
