// Typara's client modules against the real service program on the test's root, through the real
// client library loaded by TGlintraryLoader, with the Qt event loop serving the hand-overs to the
// main thread. The service indexes the Debian font folders first; sqlite3 on its database and
// fc-list under its fontconfig configuration are the outside truths.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/tests/mixedfolder.h"
#include "app/tests/moduleservice.h"
#include "app/typara/clientmodules.h"
#include "app/typara/popuppanel.h"
#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/tests/glinthost.h"
#include "common/utils/serialization.h"
#include "platform/fontregistration.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

using namespace servicetest;
namespace fs = std::filesystem;
using vm::moduletest::TMainLoop;

// A window that asks the modules for things and records what reaches it, and on which thread.
struct TWindow {
  void Feedback(TVirtualResultSet* aSet) {
    onMain = onMain && platform::IsMainThread();
    TDBRow* row = nullptr;
    while (aSet->FetchRow(row)) {
      feedbackIds.insert(row->GetFieldByIndex(kFeedbackFontId)->GetAsInteger());
      statuses.push_back(row->GetFieldByIndex(kFeedbackStatus)->GetAsInteger());
    }
    completedBeforeFeedback = completedBeforeFeedback || completed;
  }
  void Completed() {
    onMain = onMain && platform::IsMainThread();
    completed = true;
  }
  void ViewReady(TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
    onMain = onMain && platform::IsMainThread();
    std::string ids;
    TDBRow* row = nullptr;
    while (aParms->fStaticSet->FetchRow(row)) ids += std::to_string(row->GetFieldByIndex(0)->GetAsInteger()) + "\n";
    views[aParms->fViewName] = ids;
    columns[aParms->fViewName] = aParms->fStaticSet->ColumnCount();
    infoRows[aParms->fViewName] = aParms->fDynamicSet->Count();
    aAccepted = false;
  }
  void SettingsChanged() { ++settingsChanges; }
  void StatisticsRead(TTyparaStatistics*) { ++statisticsReports; }

  bool onMain = true;
  std::set<int32_t> feedbackIds;
  std::vector<int32_t> statuses;
  bool completed = false;
  bool completedBeforeFeedback = false;
  std::map<std::string, std::string> views;
  std::map<std::string, int32_t> columns;
  std::map<std::string, size_t> infoRows;
  int settingsChanges = 0;
  int statisticsReports = 0;
};

std::string Lines(const std::vector<int32_t>& aIds) {
  std::string s;
  for (int32_t id : aIds) s += std::to_string(id) + "\n";
  return s;
}

TEST_F(ModulesE2ETest, InstalledFontsCompleteOnTheMainThreadAndTheViewsMatchTheDatabase) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TTyparaFontOperator& op = *fClient.Modules.fFontOperator;
  TTyparaViewGenerator& views = *fClient.Modules.fViewGenerator;
  TWindow window;

  // Nothing added: nothing is sent and no completion will come.
  op.BeginUpdate(foInstall);
  EXPECT_EQ(op.EndUpdate(), -1);

  // Three fonts of three folders.
  std::vector<int32_t> ids;
  for (const char* name : {"DejaVuSans.ttf", "LiberationSerif-Regular.ttf", "NimbusSans-Regular.otf"}) {
    const std::string id = Sql("SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id WHERE r.file_name || r.file_extension = '" +
                               std::string(name) + "';");
    ASSERT_FALSE(id.empty()) << name << Sql("SELECT * FROM resources LIMIT 3;");
    ids.push_back(std::stoi(id));
  }
  std::sort(ids.begin(), ids.end());
  op.SetOnFeedback(TFontOperatorFeedback::Of<&TWindow::Feedback>(&window));
  op.BeginUpdate(foInstall);
  for (int32_t id : ids) op.AddFontId(static_cast<uint32_t>(id));
  // A font the service does not know: its failure is fed back.
  const int32_t unknown = std::stoi(Sql("SELECT MAX(id) + 1000 FROM fonts;"));
  op.AddFontId(static_cast<uint32_t>(unknown));
  ASSERT_GT(op.EndUpdateCallback(TFontOperatorReady::Of<&TWindow::Completed>(&window)), 0);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.completed; })) << glinttest::ServiceLog();
  op.SetOnFeedback({});
  EXPECT_EQ(window.feedbackIds, std::set<int32_t>{unknown});
  EXPECT_EQ(window.statuses, std::vector<int32_t>{9}) << "not available";
  EXPECT_FALSE(window.completedBeforeFeedback);
  EXPECT_TRUE(window.onMain);
  const std::string fcList = vm::testing::RunCommand(
      "FONTCONFIG_FILE=" + vm::testing::ShellQuote(platform::FontConfigFile().string()) + " fc-list : family 2>/dev/null");
  for (const char* family : {"DejaVu Sans\n", "Liberation Serif\n", "Nimbus Sans\n"})
    EXPECT_NE(fcList.find(family), std::string::npos) << family << fcList;

  // The active fonts, and a compiled view of the bold fonts, as the database has them.
  const auto ready = TViewGeneratorReadyCallBack::Of<&TWindow::ViewReady>(&window);
  views.RequestActiveView(ready);
  views.CompileView("Bold ones", "[ident]\ndispname=Bold ones\n[fields]\nweight=700\nweightop=is\n", ready);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.views.size() == 2; }));
  EXPECT_EQ(window.views["%active%"], Lines(ids));
  EXPECT_EQ(window.columns["%active%"], 26);
  EXPECT_EQ(window.views["Bold ones"], Sql("SELECT font_id FROM fonts_data WHERE weight=700 ORDER BY 1;"));
  EXPECT_NE(window.views["Bold ones"], "");
  EXPECT_TRUE(window.onMain);
}

TEST_F(ModulesE2ETest, ABatchOfWritesIsOneSaveThatASecondClientReadsBackWhole) {
  TTyparaSettings& settings = *fClient.Modules.fSettings;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return settings.SettingsLoaded(); }));
  TWindow window;
  settings.RegisterNotifier(TOnSettingsChange::Of<&TWindow::SettingsChanged>(&window));
  const std::string longText(70000, 'x');
  settings.BeginUpdate();
  settings.WriteInteger("modtest", "count", 42);
  settings.WriteInt64("modtest", "big", 5000000000LL);
  settings.WriteString("modtest", "long", longText);
  settings.EndUpdate();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.settingsChanges > 0; }));
  EXPECT_EQ(window.settingsChanges, 1);
  settings.UnRegisterNotifier(TOnSettingsChange::Of<&TWindow::SettingsChanged>(&window));
  fClient.Disconnect();  // one client object per process

  TTestClient second;
  ASSERT_TRUE(second.Connect());
  TTyparaSettings& other = *second.Modules.fSettings;
  TGlintPtr<IGlintSettings> raw;
  ASSERT_TRUE(second.Client()->GetInterface(IID_IGlintSettings, raw.put_void()));
  // The service stores the save on its own time: load again until it shows.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    raw->LoadSettings();
    return TMainLoop::RunUntil([&] { return other.SettingsLoaded(); }) && other.ReadInteger("modtest", "count", 0) == 42;
  }));
  EXPECT_EQ(other.ReadInt64("modtest", "big", 0), 5000000000LL);
  EXPECT_EQ(other.ReadString("modtest", "long", "default"), longText);
  std::string value;
  EXPECT_TRUE(other.ReadStringEx("modtest", "long", value));
  EXPECT_EQ(value, longText);
  EXPECT_FALSE(other.ReadStringEx("modtest", "missing", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(other.ReadString("modtest", "missing", "default"), "default");
  // The adapter reads the same store.
  EXPECT_EQ(other.Wrapper()->ReadInteger("modtest", "count", 0), 42);
  second.Disconnect();
}

TEST_F(ModulesE2ETest, StatisticsFollowTheCycleReportsAndEqualTheDatabaseCounts) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TTyparaStatistics& statistics = *fClient.Modules.fStatistics;
  TWindow window;
  statistics.AddEventListener(TTyparaStatisticsChanged::Of<&TWindow::StatisticsRead>(&window));
  const auto expected = [] {
    return std::make_pair(std::stoi(Sql("SELECT COUNT(*) FROM fonts WHERE available = 'Y';")),
                          std::stoi(Sql("SELECT (SELECT COUNT(*) FROM fonts WHERE loaded = 'Y') + "
                                        "(SELECT COUNT(*) FROM active_unknown);")));
  };
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return window.statisticsReports > 0 && std::make_pair(statistics.FontCount(), statistics.ActiveCount()) == expected();
  }))
      << statistics.FontCount() << " " << statistics.ActiveCount();
  EXPECT_EQ(statistics.FontCount(), static_cast<int32_t>(FontFileCount()));
  statistics.RemoveEventListener(TTyparaStatisticsChanged::Of<&TWindow::StatisticsRead>(&window));
}


// The indexing popup over a folder of good, duplicate, damaged, empty and non-font files, as the
// service reports the cycle: every font file is counted once, as new, known or invalid, and the
// numbers add up to the files processed.
TEST_F(ModulesE2ETest, TheIndexingPopupCountsEveryFileOfTheCycleOnce) {
  const apptest::TMixedFolder mixed = apptest::MakeMixedFolder(vm::testing::TestRoot() / "mixed");
  const fs::path& folder = mixed.Folder;
  const int fontFiles = mixed.FontFiles;

  QMainWindow window;
  window.resize(800, 600);
  window.show();
  TPopupPanel panel(&window, fClient.Modules.fCycleManager, nullptr);
  // The panel has seen the service idle before the cycle starts.
  struct TReports {
    void Report(TObjectEx*, TIniFile*) { ++count; }
    int count = 0;
  } reports;
  const auto listener = TCycleManagerListenerEvent::Of<&TReports::Report>(&reports);
  fClient.Modules.fCycleManager->AddEventListener(listener);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return reports.count > 0; }));
  fClient.Modules.fCycleManager->RemoveEventListener(listener);
  ASSERT_NO_FATAL_FAILURE(RegisterFontFolders({folder}));
  const QRegularExpression subject("^Processed (\\d+) out of (\\d+) resources$");
  const QRegularExpression message("^(\\d+) new resources \\((\\d+) fonts\\)\n(\\d+) known resources\n(\\d+) invalid resources");
  int done = -1, total = -1, fresh = -1, known = -1, invalid = -1;
  const auto read = [&] {
    const auto s = subject.match(panel.lblSubject->text());
    const auto m = message.match(panel.lblMessage->text());
    if (!s.hasMatch() || !m.hasMatch()) return false;
    done = s.captured(1).toInt(), total = s.captured(2).toInt();
    fresh = m.captured(1).toInt(), known = m.captured(3).toInt(), invalid = m.captured(4).toInt();
    return true;
  };
  // The cycle's last report: every file done.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return read() && done == fontFiles; }, std::chrono::minutes(2)))
      << panel.lblSubject->text().toStdString() << "\n" << panel.lblMessage->text().toStdString() << "\n"
      << Sql("SELECT * FROM resources_error;") << glinttest::ServiceLog();
  EXPECT_EQ(total, fontFiles);
  EXPECT_EQ(fresh, mixed.Fonts) << "the two fonts";
  EXPECT_EQ(known, mixed.Known) << "the duplicate";
  EXPECT_EQ(invalid, mixed.Invalid) << "damaged, empty and not a font";
  EXPECT_EQ(fresh + known + invalid, done) << panel.lblMessage->text().toStdString();
}

TEST(FontOperator, TheGroupDropRuleAllowsWhatTheKindsPermit) {
  // {source kind, target kind, allowed}: bit 0 copy, bit 1 move.
  const int cases[][3] = {{0, 0, 3}, {1, 0, 1}, {2, 0, 1}, {7, 0, 1}, {0, 1, 0}, {3, 1, 0}, {0, 2, 1}, {1, 3, 1},
                          {2, 3, 3}, {3, 2, 3}, {4, 2, 0}, {0, 4, 0}, {2, -1, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetAllowedDropOperations(c[0], c[1]), c[2]) << c[0] << " onto " << c[1];
}

}  // namespace
}  // namespace vm::typara
