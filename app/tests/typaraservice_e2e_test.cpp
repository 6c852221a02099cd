// Typara when the font service goes away and comes back, as a user meets it in the real program
// (its own main, through typaradriver.h) with the session proxy running: the error report says
// that the connection to the service is lost (not that the proxy has an issue), and once the
// service runs again Typara starts again by itself and works; a font loaded for the session keeps
// its data across the service's restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProxyWarning = "There is an issue with Ferrywick";
// The proxy monitor looks every 5 seconds: two of its looks.
constexpr std::chrono::milliseconds kTwoProxyChecks{11000};

std::string Sql(const std::string& aSql) { return glinttest::ServiceSql(aSql); }

// The row of aRows whose cells hold aText, or null.
const std::vector<std::string>* RowWith(const std::vector<std::vector<std::string>>& aRows, const std::string& aText) {
  for (const auto& r : aRows)
    for (const std::string& t : r)
      if (t == aText) return &r;
  return nullptr;
}

bool HasRow(const std::vector<std::vector<std::string>>& aRows, const std::string& aText) {
  return RowWith(aRows, aText) != nullptr;
}

class TyparaServiceLoss : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TTyparaDriverOptions options = TyparaDriverOptions();
    options.StartProxy = true;
    fTypara = std::make_unique<TTyparaDriver>(options);
    ASSERT_EQ(fTypara->Start(), "") << fTypara->Describe();
    ASSERT_TRUE(fTypara->WaitForMainWindow()) << fTypara->Describe();
    ASSERT_NO_FATAL_FAILURE(CloseWelcome());
  }
  void CloseWelcome() {
    const std::optional<TWindowInfo> welcome = fTypara->WaitForWindow("WelcomeForm");
    ASSERT_TRUE(welcome) << fTypara->Describe();
    ASSERT_EQ(fTypara->CloseWindow("WelcomeForm"), "");
    ASSERT_TRUE(fTypara->WaitForWindowClosed(welcome->Id));
  }
  // Whether the proxy warning was shown since event aSince.
  bool ProxyWarnedSince(size_t aSince) const {
    const std::vector<QJsonObject>& events = fTypara->Events();
    for (size_t i = aSince; i < events.size(); ++i)
      if (events[i]["event"].toString() == "notification" &&
          events[i]["text"].toString().toStdString().find(kProxyWarning) != std::string::npos)
        return true;
    return false;
  }

  std::unique_ptr<TTyparaDriver> fTypara;
};

// The service killed (true) or stopped (false): the error report tells of the lost connection
// without a web address that is not set and without blaming the proxy; the service started again,
// Typara starts again by itself ("Restart Typara" stays ticked) and works: a new group reaches the
// service.
TEST_P(TyparaServiceLoss, TheReportSaysTheServiceIsGoneAndTyparaStartsAgainWhenItIsBack) {
  const bool killed = GetParam();
  // The proxy is connected: the program has no warning about it.
  const size_t start = 0;
  ASSERT_FALSE(ProxyWarnedSince(start)) << fTypara->Describe();
  const size_t lost = fTypara->Events().size();
  ASSERT_EQ(killed ? fTypara->KillService() : fTypara->StopService(), "");

  const std::optional<TWindowInfo> report = fTypara->WaitForWindow("ErrorReport");
  ASSERT_TRUE(report) << fTypara->Describe();
  EXPECT_TRUE(report->HasText("Typara has lost the connection to the font service.")) << report->AllText();
  EXPECT_FALSE(report->HasText("example.com")) << report->AllText();
  EXPECT_FALSE(report->HasText("our website at")) << report->AllText();
  const TButtonInfo* restart = report->Button("cbRestartTypara");
  ASSERT_NE(restart, nullptr);
  EXPECT_TRUE(restart->Checked);
  EXPECT_EQ(report->Button("btnHelp"), nullptr) << "no help for a lost connection";

  // While the service is away the proxy is not connected either: still the program does not blame
  // the proxy, for two of its proxy checks.
  ASSERT_TRUE(fTypara->WaitForProxy(false));
  EXPECT_FALSE(fTypara->WaitUntil([&] { return ProxyWarnedSince(lost); }, kTwoProxyChecks)) << fTypara->Describe();

  ASSERT_EQ(fTypara->StartService(), "");
  ASSERT_TRUE(fTypara->WaitForRestart()) << fTypara->Describe();
  ASSERT_TRUE(fTypara->WaitForMainWindow()) << fTypara->Describe();
  ASSERT_TRUE(fTypara->WaitForProxy(true));
  EXPECT_FALSE(ProxyWarnedSince(lost)) << fTypara->Describe();

  // It works: a new group reaches the service and the panel.
  ASSERT_EQ(fTypara->Trigger("Groups/New Root Group"), "") << fTypara->Describe();
  ASSERT_TRUE(fTypara->WaitForWindow("NewGroupForm")) << fTypara->Describe();
  ASSERT_EQ(fTypara->SetValue("edGroupName", "After the restart", "NewGroupForm"), "");
  ASSERT_EQ(fTypara->PressButton("btnOK", "NewGroupForm"), "");
  EXPECT_TRUE(fTypara->WaitUntil([&] { return HasRow(fTypara->Rows("GroupsFrame1/vstTree"), "After the restart"); }))
      << fTypara->Describe();
  EXPECT_TRUE(fTypara->WaitUntil(
      [&] { return Sql("SELECT COUNT(*) FROM groups WHERE name = 'After the restart';") == "1\n"; }));
  ASSERT_EQ(fTypara->Trigger("File/Exit"), "");
  EXPECT_EQ(fTypara->WaitForExit(), 0) << fTypara->Describe();
}

// A font loaded for the session (the font list's Load Selected Font) stays a known, loaded font of
// the library when the service is killed or stopped and started again: the Active Fonts view lists
// it with its data, not as an unknown font. The service is started again at once, so that a
// stopped one may take connections again before the error report has seen it away.
TEST_P(TyparaServiceLoss, AFontLoadedForTheSessionStaysKnownAcrossARestartOfTheService) {
  const bool killed = GetParam();
  const fs::path folder = vm::testing::TestRoot() / "sessionfonts";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf");
  ASSERT_EQ(fTypara->AddFontFolder(folder), "") << fTypara->Describe();
  ASSERT_TRUE(fTypara->WaitUntil([] { return Sql("SELECT COUNT(*) FROM fonts;") == "1\n"; })) << fTypara->Describe();

  // The quick search finds the font; selected, it is loaded for the session.
  const std::string views = "ViewsPanel/vstTree", list = "FontViewFrame/fTreeView";
  ASSERT_EQ(fTypara->SetValue("beSearch", "DejaVu"), "");
  ASSERT_TRUE(fTypara->WaitUntil([&] { return RowWith(fTypara->Rows(list), "DejaVu Sans") != nullptr; }))
      << fTypara->State("FontViewFrame/lblCaption")->Text() << fTypara->Describe();
  ASSERT_EQ(fTypara->SelectRows(list, {"DejaVu Sans"}), "");
  ASSERT_TRUE(fTypara->WaitUntil([&] {
    const auto load = fTypara->Action("acLoad");
    return load && load->Enabled;
  })) << fTypara->Describe();
  ASSERT_EQ(fTypara->Trigger("acLoad"), "");
  ASSERT_TRUE(fTypara->WaitUntil([] { return Sql("SELECT loaded, installed FROM fonts;") == "Y|N\n"; }))
      << Sql("SELECT * FROM active_loaded;") << glinttest::ServiceLog();

  // The Active Fonts view shows it with its data.
  const auto showsKnownFont = [&] {
    const std::vector<std::vector<std::string>> rows = fTypara->Rows(list);
    const std::vector<std::string>* row = RowWith(rows, "DejaVu Sans");
    if (rows.size() != 1 || row == nullptr) return false;
    // The characters column of an unknown font is "--".
    const std::optional<TWidgetState> state = fTypara->State(list);
    const std::vector<std::string> columns = state ? state->Columns() : std::vector<std::string>{};
    const auto characters = std::find(columns.begin(), columns.end(), "Characters");
    if (characters == columns.end()) return false;
    const size_t c = static_cast<size_t>(characters - columns.begin());
    return c < row->size() && (*row)[c] != "--" && !(*row)[c].empty();
  };
  ASSERT_EQ(fTypara->SelectRows(views, {"Active Fonts"}), "");
  ASSERT_TRUE(fTypara->WaitUntil(showsKnownFont)) << ::testing::PrintToString(fTypara->Rows(list)) << fTypara->Describe();

  ASSERT_EQ(killed ? fTypara->KillService() : fTypara->StopService(), "");
  ASSERT_TRUE(fTypara->WaitForWindow("ErrorReport")) << fTypara->Describe();
  ASSERT_EQ(fTypara->StartService(), "");
  ASSERT_TRUE(fTypara->WaitForRestart()) << fTypara->Describe();
  ASSERT_TRUE(fTypara->WaitForMainWindow()) << fTypara->Describe();

  // The service knows the font as loaded again, not as an unknown font, and so does the view.
  EXPECT_TRUE(fTypara->WaitUntil([] { return Sql("SELECT loaded FROM fonts;") == "Y\n"; }))
      << Sql("SELECT * FROM active_loaded;") << Sql("SELECT fullfontname FROM active_unknown;") << glinttest::ServiceLog();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM active_unknown;"), "0\n") << Sql("SELECT fullfontname FROM active_unknown;");
  ASSERT_EQ(fTypara->SelectRows(views, {"Active Fonts"}), "");
  EXPECT_TRUE(fTypara->WaitUntil(showsKnownFont)) << ::testing::PrintToString(fTypara->Rows(list)) << fTypara->Describe();
  ASSERT_EQ(fTypara->Trigger("File/Exit"), "");
  EXPECT_EQ(fTypara->WaitForExit(), 0) << fTypara->Describe();
}

// Across the reconnect the window stays as the user left it: its size, the panels opened and
// closed, the view shown; the welcome dialog does not come back. The error report says that
// Typara connects again by itself, and on a desktop it stays above Typara's window only (it
// belongs to it), not above every program's, so that Dalewright's Start button can be reached.
TEST_P(TyparaServiceLoss, TheWindowKeepsItsSizePanelsAndViewAcrossTheReconnect) {
  const bool killed = GetParam();
  TTyparaDriver& t = *fTypara;
  const char* const kMain = "MainFormTypara";
  ASSERT_EQ(t.Place(kMain, 40, 30, 1180, 760), "");
  if (!t.Action("acViewInformationToggle")->Checked) ASSERT_EQ(t.Trigger("acViewInformationToggle"), "");
  if (t.Action("acViewCharsToggle")->Checked) ASSERT_EQ(t.Trigger("acViewCharsToggle"), "");
  ASSERT_EQ(t.SelectRows("ViewsPanel/vstTree", {"Serif"}), "");
  const auto caption = [&] {
    const auto label = t.State("FontViewFrame/lblCaption");
    return label ? label->Text() : std::string();
  };
  ASSERT_TRUE(t.WaitUntil([&] { return caption() == "View > Serif (0)"; })) << caption();
  const std::string shown = caption();
  const std::optional<TWindowInfo> before = t.Window(kMain);
  ASSERT_TRUE(before);
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto now = t.Window(kMain);
    return now && now->Width == 1180 && now->Height == 760;
  })) << before->Width << "x" << before->Height;

  ASSERT_EQ(killed ? t.KillService() : t.StopService(), "");
  const std::optional<TWindowInfo> report = t.WaitForWindow("ErrorReport");
  ASSERT_TRUE(report) << t.Describe();
  EXPECT_TRUE(report->HasText("Typara connects again by itself once the service runs.")) << report->AllText();
  EXPECT_FALSE(report->HasText("and then restart Typara")) << report->AllText();
  if (!t.XDisplay().empty()) {
    EXPECT_EQ(t.XProperty("_NET_WM_STATE", report->Native).find("_NET_WM_STATE_ABOVE"), std::string::npos)
        << t.XProperty("_NET_WM_STATE", report->Native);
    const std::string owner = t.XProperty("WM_TRANSIENT_FOR", report->Native);
    ASSERT_FALSE(owner.empty());
    EXPECT_EQ(std::stoull(owner, nullptr, 16), t.Window(kMain)->Native);
  }

  ASSERT_EQ(t.StartService(), "");
  ASSERT_TRUE(t.WaitForRestart()) << t.Describe();
  ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
  EXPECT_TRUE(t.WaitUntil([&] { return caption() == shown; })) << caption() << " instead of " << shown;
  EXPECT_TRUE(t.WaitUntil([&] {
    const auto now = t.Window(kMain);
    return now && now->Width == 1180 && now->Height == 760;
  })) << t.Window(kMain)->Width << "x" << t.Window(kMain)->Height;
  EXPECT_TRUE(t.Action("acViewInformationToggle")->Checked);
  EXPECT_FALSE(t.Action("acViewCharsToggle")->Checked);
  EXPECT_FALSE(t.Window("WelcomeForm")) << "the welcome dialog came back";
  ASSERT_EQ(t.Trigger("File/Exit"), "");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Describe();
}

// A maximised window comes back maximised across the reconnect, as large as it was, with the
// welcome dialog staying away.
TEST_P(TyparaServiceLoss, AMaximisedWindowStaysMaximisedAcrossTheReconnect) {
  const bool killed = GetParam();
  TTyparaDriver& t = *fTypara;
  const char* const kMain = "MainFormTypara";
  if (t.XDisplay().empty()) GTEST_SKIP() << "offscreen: no window manager maximises the window";
  ASSERT_EQ(t.Maximize(kMain), "");
  std::optional<TWindowInfo> before;
  ASSERT_TRUE(t.WaitUntil([&] {
    before = t.Window(kMain);
    return before && before->Maximized;
  })) << t.Describe();
  // Its maximised size, once the window manager (if any) has settled it.
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto now = t.Window(kMain);
    const bool same = now && before && now->Width == before->Width && now->Height == before->Height;
    before = now;
    return same && now->Width > 1004;
  })) << before->Width << "x" << before->Height;

  ASSERT_EQ(killed ? t.KillService() : t.StopService(), "");
  ASSERT_TRUE(t.WaitForWindow("ErrorReport")) << t.Describe();
  ASSERT_EQ(t.StartService(), "");
  ASSERT_TRUE(t.WaitForRestart()) << t.Describe();
  ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
  std::optional<TWindowInfo> after;
  EXPECT_TRUE(t.WaitUntil([&] {
    after = t.Window(kMain);
    return after && after->Maximized && after->Width == before->Width && after->Height == before->Height;
  })) << (after ? std::to_string(after->Width) + "x" + std::to_string(after->Height) +
                      (after->Maximized ? " maximised" : " not maximised")
                : std::string("no window"))
      << " instead of " << before->Width << "x" << before->Height << " maximised";
  EXPECT_FALSE(t.Window("WelcomeForm")) << "the welcome dialog came back";
  ASSERT_EQ(t.Trigger("File/Exit"), "");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Describe();
}

INSTANTIATE_TEST_SUITE_P(KilledOrStopped, TyparaServiceLoss, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) { return aInfo.param ? "Killed" : "Stopped"; });

}  // namespace
}  // namespace vm::apptest
