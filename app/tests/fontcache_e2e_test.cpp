// The font cache, the selected-font handler and the shell's services against the real service
// program, the real client library and a private bus, after the service has indexed Debian's font
// folders: a font of the library becomes drawable in this process under its temporary name, the
// registry-issue notification reaches the notification bar and the main window's action, and a
// change of the fonts' resources reaches the selected-font handler.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "app/tests/moduleservice.h"
#include "app/tests/shellfake.h"
#include "app/typara/clientmodules.h"

namespace vm::typara {
namespace {

using namespace servicetest;

// The collection id and full name the service holds for a font file of the indexed folders.
struct TIndexedFont {
  uint32_t CollectionId = 0;
  int32_t FontId = 0;
  std::string FullName;
};

TIndexedFont IndexedFont(const std::string& aFileName) {
  const std::string row = Sql(
      "SELECT f.collection_id || '|' || f.id || '|' || d.fullfontname FROM fonts f JOIN resources r ON r.id = "
      "f.resource_id JOIN fonts_data d ON d.font_id = f.id WHERE r.file_name || r.file_extension = '" +
      aFileName + "';");
  TIndexedFont font;
  const size_t a = row.find('|'), b = row.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return font;
  font.CollectionId = static_cast<uint32_t>(std::stoul(row.substr(0, a)));
  font.FontId = std::stoi(row.substr(a + 1, b - a - 1));
  font.FullName = row.substr(b + 1, row.find('\n') - b - 1);
  return font;
}

// The pixels that are not white after drawing "Ag" in aFamily at 48 px.
int InkedPixels(const QString& aFamily) {
  QImage image(200, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(aFamily);
  font.setPixelSize(48);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, "Ag");
  painter.end();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return inked;
}

class FontCacheE2ETest : public ModulesE2ETest {
 protected:
  void SetUp() override {
    fClient.Modules.SetServices({nullptr, nullptr, &fShell});
    ModulesE2ETest::SetUp();
  }

  moduletest::TFakeShell fShell;
};

TEST_F(FontCacheE2ETest, ALibraryFontDrawsUnderItsTemporaryNameIsReleasedByReferenceAndTrimmedByTheLimit) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TTyparaFontCache& cache = *fClient.Modules.fFontCache;
  std::vector<TIndexedFont> fonts;
  for (const char* file : {"DejaVuSans.ttf", "LiberationSerif-Regular.ttf", "DejaVuSerif.ttf"}) {
    fonts.push_back(IndexedFont(file));
    ASSERT_NE(fonts.back().CollectionId, 0u) << file;
  }
  const auto settled = [&](uint32_t aId) {
    const auto status = cache.Pool()->ItemState(aId).Status;
    return status && *status != TFontCacheItemStatus::fcisRequested && *status != TFontCacheItemStatus::fcisQueued;
  };

  // The data comes from the service through the preview generator.
  const TIndexedFont& sans = fonts[0];
  EXPECT_EQ(cache.CacheAndRef(sans.CollectionId, sans.FullName, app::TFontType::ftOpenTypeTT).Status,
            TFontCacheQueryStatus::cqrNotCachedPending);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return settled(sans.CollectionId); })) << glinttest::ServiceLog();
  const TFontCacheQueryInfo info = cache.QueryCache(sans.CollectionId);
  ASSERT_EQ(info.Status, TFontCacheQueryStatus::cqrCached);
  EXPECT_EQ(info.FullNameLoad.rfind("TMP" + std::to_string(sans.CollectionId) + "R", 0), 0u) << info.FullNameLoad;
  const QString family = QString::fromStdString(info.FullNameLoad);
  EXPECT_TRUE(QFontDatabase::families().contains(family));
  EXPECT_EQ(QFontInfo(QFont(family)).family(), family);
  EXPECT_GT(InkedPixels(family), 100);

  // Released by reference: the next loads past a limit of one trim it, least recently used first,
  // while the font still referenced stays.
  cache.CacheAndRef(fonts[1].CollectionId, fonts[1].FullName, app::TFontType::ftOpenTypeTT);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return settled(fonts[1].CollectionId); }));
  cache.UnRef(sans.CollectionId);
  EXPECT_EQ(cache.Pool()->ItemState(sans.CollectionId).LockCount, 0);
  cache.Pool()->SetMaxSize(1);
  cache.Cache(fonts[2].CollectionId, fonts[2].FullName, app::TFontType::ftOpenTypeTT);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return settled(fonts[2].CollectionId); }));
  EXPECT_EQ(cache.QueryCache(sans.CollectionId).Status, TFontCacheQueryStatus::cqrNotCached);
  EXPECT_EQ(cache.QueryCache(fonts[1].CollectionId).Status, TFontCacheQueryStatus::cqrCached);
  EXPECT_FALSE(QFontDatabase::families().contains(family));
  cache.UnRef(fonts[1].CollectionId);
}

TEST_F(FontCacheE2ETest, ARegistryIssuePushShowsOnTheNotificationBarAndItsButtonOpensTheFixer) {
  app::TAppNotificationManager& bar = fClient.Modules.fNotificationManager->AppNotifications();
  ASSERT_EQ(bar.Active(), nullptr);
  // The client object's pass once the settings have arrived; announcing starts from then on.
  fClient.Modules.Modules().SettingsChanged();
  fClient.Modules.fChangeNotifier->RegistryIssuesChanged(7, 2);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return bar.Active() != nullptr; }));
  app::TAppNotification* notice = bar.Active();
  EXPECT_EQ(notice->fMessage, "Typara has detected 2 registry issues");
  EXPECT_EQ(notice->fStyle, app::TAppNotificationStyle::nsWarning);
  EXPECT_EQ(notice->fDefaultText, "Fix Now...");
  EXPECT_TRUE(notice->fButtons.Has(app::TAppNotificationButton::nbSettings));

  // A later push updates the notice that is open.
  fClient.Modules.fChangeNotifier->RegistryIssuesChanged(9, 3);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return notice->fMessage == "Typara has detected 3 registry issues"; }));
  EXPECT_EQ(bar.DisplayQueue().size(), 1u);

  bar.NotificationClicked(notice, app::TAppNotificationButton::nbDefault);
  EXPECT_EQ(bar.Active(), nullptr);
  EXPECT_EQ(fShell.Calls, std::vector<std::string>{"registryfixer"});
  EXPECT_EQ(fClient.Modules.fRegistryFixer->Notification()->NoticeId(), 0u);
}

TEST_F(FontCacheE2ETest, AFontOperationThatChangesResourcesReloadsTheSelectedFont) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TTyparaSelectedFontHandler& selected = *fClient.Modules.fSelectedFontHandler;
  struct TListener {
    int Summaries = 0;
    void SummaryReady(const TFontSummary*) { ++Summaries; }
  } listener;
  const auto event = TOnSelectedSummaryReady::Of<&TListener::SummaryReady>(&listener);
  selected.RegisterSelectedSummaryReadyEvent(event);
  const TIndexedFont sans = IndexedFont("DejaVuSans.ttf");
  selected.SetFontId(sans.FontId);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return selected.SelectedSummary() != nullptr; }));
  const int before = listener.Summaries;

  // Installing a font ends with the service's notice that resource files changed.
  TTyparaFontOperator& op = *fClient.Modules.fFontOperator;
  op.BeginUpdate(foInstall);
  op.AddFontId(static_cast<uint32_t>(IndexedFont("LiberationSerif-Regular.ttf").FontId));
  ASSERT_GT(op.EndUpdate(), 0);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return listener.Summaries > before; }));
  EXPECT_EQ(selected.SelectedSummary()->FontId(), sans.FontId);
  selected.UnRegisterSelectedSummaryReadyEvent(event);
}

}  // namespace
}  // namespace vm::typara
