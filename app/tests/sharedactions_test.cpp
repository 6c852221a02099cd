// The shared actions' font-operation checks and confirmations, the rating stars as drawn pixels,
// the icon lists and their choice per display scale, the dock-site repair, the themes (Auto
// following a desktop portal on a private session bus) and the copying of dropped files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/datamodule/themes.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/utils/warningdialog.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;
namespace fs = std::filesystem;

struct MemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

class SharedModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vt::TestApplication();
    fResources = new TResourceModule;
  }
  static void TearDownTestSuite() {
    delete fResources;
    fResources = nullptr;
  }
  void SetUp() override {
    fPalette = QApplication::palette();
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{&fSettings, nullptr, ""});
  }
  void TearDown() override {
    fShared.reset();
    QApplication::setPalette(fPalette);
  }

  static TResourceModule* fResources;
  MemorySettings fSettings;
  std::unique_ptr<TSharedModule> fShared;
  QPalette fPalette;
};
TResourceModule* SharedModuleTest::fResources = nullptr;

// What the user saw of one check: the confirmation's caption and question, or the error message.
struct Asked {
  std::string caption, question, error;
  bool operator==(const Asked&) const = default;
};
std::ostream& operator<<(std::ostream& aOut, const Asked& aAsked) {
  return aOut << "{'" << aAsked.caption << "', '" << aAsked.question << "', '" << aAsked.error << "'}";
}

TEST_F(SharedModuleTest, VerifyFontOperationAllowsAsksOrRefusesByCountAndOperation) {
  struct Case {
    uint32_t count;
    TFontOperation operation;
    bool answerYes;
    bool result;
    Asked asked;
  };
  const Case cases[] = {
      {100, foInstall, false, true, {}},
      {101, foInstall, true, true,
       {"Confirm install 101 fonts", "You are about to install more than 100 fonts. Continue?", ""}},
      {101, foLoad, false, false, {"Confirm load 101 fonts", "You are about to load more than 100 fonts. Continue?", ""}},
      {25000, foLoadTemp, true, true,
       {"Confirm temporary load 25000 fonts", "You are about to temporary load more than 100 fonts. Continue?", ""}},
      {25001, foInstall, true, false, {"", "", "Cannot install more than 25000 fonts at once"}},
      {4000000000u, foDeleteFromFS, true, false, {"", "", "Cannot delete more than 25000 fonts at once"}},
      {30000, foUninstall, true, true,
       {"Confirm uninstall 30000 fonts", "You are about to uninstall more than 100 fonts. Continue?", ""}},
      {0, foCopyFonts, false, true, {}},
  };
  for (const Case& c : cases) {
    Asked asked;
    const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType aType, TMsgDlgButtons, int32_t) {
      EXPECT_EQ(aType, TMsgDlgType::mtError);
      asked.error = aMessage;
      return mrOk;
    });
    // The driver waits for the next dialog: armed only where one is due.
    if (!c.asked.caption.empty()) vt::WhenModalAppears([&](QWidget* aModal) {
      auto* dialog = qobject_cast<TWarningDialog*>(aModal);
      ASSERT_NE(dialog, nullptr);
      asked.caption = dialog->windowTitle().toStdString();
      asked.question = dialog->lblMessage->text().toStdString();
      (c.answerYes ? dialog->btnYes : dialog->btnNo)->click();
    });
    EXPECT_EQ(fShared->VerifyFontOperation(c.count, c.operation), c.result) << c.count << " " << c.operation;
    EXPECT_EQ(asked, c.asked) << c.count << " " << c.operation;
    SetMessageDialogHook(old);
  }
  // No box was ticked: every question stays on.
  for (const char* key : {"installmanyfonts", "loadmanyfonts", "uninstallmanyfonts", ""})
    EXPECT_TRUE(fSettings.ReadBool("warnings", key, true)) << key;
}

TEST_F(SharedModuleTest, ASilencedQuestionStaysSilentForItsOperationOnly) {
  // Install 101 with the box ticked and Yes: not asked again for installing (nor smart installing).
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    dialog->cbDontShowAgain->click();
    dialog->btnYes->click();
  });
  EXPECT_TRUE(fShared->VerifyFontOperation(101, foInstall));
  EXPECT_FALSE(fSettings.ReadBool("warnings", "installmanyfonts", true));
  bool asked = false;
  vt::WhenModalAppears([&](QWidget* aModal) {
    asked = true;
    qobject_cast<TWarningDialog*>(aModal)->btnNo->click();
  });
  EXPECT_TRUE(fShared->VerifyFontOperation(5000, foInstall));
  EXPECT_TRUE(fShared->VerifyFontOperation(5000, foInstallSmart));
  EXPECT_FALSE(asked);
  // Loading is still asked; No stores nothing; the other operations share the empty key.
  EXPECT_FALSE(fShared->VerifyFontOperation(101, foLoad));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(fSettings.ReadBool("warnings", "loadmanyfonts", true));
  std::string value;
  EXPECT_FALSE(fSettings.ReadStringEx("warnings", "loadmanyfonts", value));
  fSettings.WriteBool("warnings", "", false);
  asked = false;
  EXPECT_TRUE(fShared->VerifyFontOperation(200, foMoveFonts));
  EXPECT_FALSE(asked);
}

// Whether the pixel is the full star's gold.
bool Gold(QRgb aPixel) { return qAlpha(aPixel) > 200 && qRed(aPixel) > 200 && qGreen(aPixel) > 150 && qBlue(aPixel) < 100; }
bool Empty(const QImage& aImage, const QRect& aRect) {
  for (int y = aRect.top(); y <= aRect.bottom(); ++y)
    for (int x = aRect.left(); x <= aRect.right(); ++x)
      if (qAlpha(aImage.pixel(x, y)) != 0) return false;
  return true;
}

TEST_F(SharedModuleTest, ARatingOfFiftyDrawsTwoFullStarsOneHalfAndTwoEmpty) {
  const TImageList& stars = fResources->ilIcons16();
  const auto draw = [&](uint32_t aRating, bool aSelected, TRatingAlignment aAlignment) {
    QImage image(120, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawRating(painter, &stars, QRect(0, 0, 120, 30), aAlignment, aRating, aSelected);
    painter.end();
    return image;
  };
  const int top = 30 / 2 - 16 / 2;
  const QImage selected = draw(50, true, TRatingAlignment::raLeft);
  // Inside the star left and right of its centre: gold, gold for full; gold, not gold for half.
  const char* expected[] = {"full", "full", "half", "empty", "empty"};
  for (int star = 0; star < 5; ++star) {
    const int x = star * 16;
    const bool left = Gold(selected.pixel(x + 5, top + 8)), right = Gold(selected.pixel(x + 10, top + 8));
    const std::string seen = left && right ? "full" : left ? "half" : right ? "?" : Empty(selected, QRect(x, top, 16, 16)) ? "none" : "empty";
    EXPECT_EQ(seen, expected[star]) << "star " << star;
    const int image = star < 2 ? iiFavourites : star == 2 ? iiRatingHalf : iiRatingNone;
    EXPECT_EQ(selected.copy(x, top, 16, 16), stars.Pixmap(image).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
        << "star " << star;
  }
  EXPECT_TRUE(Empty(selected, QRect(80, 0, 40, 30))) << "nothing beyond five stars";
  // On a row that is not selected the empty stars are left out.
  const QImage plain = draw(50, false, TRatingAlignment::raLeft);
  EXPECT_EQ(plain.copy(0, 0, 48, 30), selected.copy(0, 0, 48, 30));
  EXPECT_TRUE(Empty(plain, QRect(48, 0, 72, 30)));
  // Right alignment ends at the rectangle's right edge; 1 to 10 points make a half star, 11 a full one.
  const QImage right = draw(11, false, TRatingAlignment::raRight);
  EXPECT_TRUE(Gold(right.pixel(40 + 5, top + 8)) && Gold(right.pixel(40 + 10, top + 8)));
  EXPECT_TRUE(Empty(right, QRect(0, 0, 40, 30)) && Empty(right, QRect(56, 0, 64, 30)));
  const QImage ten = draw(10, false, TRatingAlignment::raCenter);
  EXPECT_TRUE(Gold(ten.pixel(20 + 5, top + 8)) && !Gold(ten.pixel(20 + 10, top + 8)));
  EXPECT_TRUE(Empty(draw(0, false, TRatingAlignment::raLeft), QRect(0, 0, 120, 30)));
}

TEST_F(SharedModuleTest, EachDisplayScaleGetsItsIconListAndEveryListHoldsTheSameIcons) {
  struct Case {
    int scale;
    int menu, other;
  };
  for (const Case& c : {Case{100, 16, 24}, {124, 16, 24}, {125, 24, 32}, {174, 24, 32}, {175, 32, 48}, {200, 32, 48},
                        {300, 32, 48}}) {
    EXPECT_EQ(fResources->GetScaledIcons(c.scale, true).Width(), c.menu) << c.scale;
    EXPECT_EQ(fResources->GetScaledIcons(c.scale, false).Width(), c.other) << c.scale;
  }
  for (const TImageList* list : {&fResources->ilIcons16(), &fResources->ilIcons24(), &fResources->ilIcons32(),
                                 &fResources->ilIcons48()}) {
    ASSERT_EQ(list->Count(), kIconCount);
    for (int i = 0; i < kIconCount; ++i) {
      const QImage image = list->Pixmap(i).toImage();
      ASSERT_EQ(image.size(), QSize(list->Width(), list->Width()));
      int inked = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
      if (IsBlankIcon(i)) EXPECT_EQ(inked, 0) << "icon " << i;
      else EXPECT_GT(inked, list->Width() * list->Width() / 10) << "icon " << i << " at " << list->Width();
    }
  }
  // An action's icon at 200 % is the 32-pixel menu image and the 48-pixel toolbar image.
  const QIcon icon = fResources->ScaledIcon(iiCopy, 200);
  EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
  EXPECT_EQ(icon.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
}

// Every icon stands out on the toolbars of the light and of the dark themes: its outline, the ink
// beside the transparent background, mostly contrasts with the toolbar's colour (the relative
// luminances of the two, each plus 0.05, divided: at least 1.5 for half of the outline), so that
// no dark ink sinks into a dark toolbar or light ink into a light one.
TEST_F(SharedModuleTest, EveryIconStandsOutOnTheLightAndTheDarkToolbars) {
  const auto luminance = [](QColor aColor) {
    const auto channel = [](double aValue) {
      return aValue <= 0.03928 ? aValue / 12.92 : std::pow((aValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(aColor.redF()) + 0.7152 * channel(aColor.greenF()) + 0.0722 * channel(aColor.blueF());
  };
  const TImageList& icons = fResources->ilIcons24();
  for (const char* theme : {"light", "dark", "polar-dark", "light"}) {
    QApplication::setPalette(ThemePalette(theme));
    const QColor toolbar = ThemePalette(theme).color(QPalette::Button);
    const double background = luminance(toolbar);
    for (int i = 0; i < kIconCount; ++i) {
      if (IsBlankIcon(i)) continue;
      const QImage image = icons.Pixmap(i).toImage().convertToFormat(QImage::Format_ARGB32);
      const auto opaque = [&](int aX, int aY) {
        return image.rect().contains(aX, aY) && qAlpha(image.pixel(aX, aY)) >= 192;
      };
      int outline = 0, clear = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          if (!opaque(x, y) || (opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1))) continue;
          const double l = luminance(QColor::fromRgba(image.pixel(x, y)));
          ++outline;
          clear += (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05) >= 1.5;
        }
      EXPECT_GE(clear * 2, outline) << "icon " << i << " on the " << theme << " toolbar: " << clear << " of " << outline;
    }
    // An action's icon follows the theme too: its picture is the list's of the moment.
    const QImage action = fResources->ScaledIcon(iiFontInstall, 100).pixmap(QSize(24, 24), 1.0).toImage();
    EXPECT_EQ(action.convertToFormat(QImage::Format_ARGB32),
              icons.Pixmap(iiFontInstall).toImage().convertToFormat(QImage::Format_ARGB32)) << theme;
  }
}

// An action's icon draws its pictures only when it is asked for them: the lists' own pictures of
// the scale, greyed when disabled, also once the module that made it is gone.
TEST_F(SharedModuleTest, AnActionsIconShowsTheListsPicturesAndOutlivesItsModule) {
  struct Case {
    int scale;
    QSize logical;
    qreal ratio;
    const TImageList& list;
  };
  const Case cases[] = {{100, {16, 16}, 1.0, fResources->ilIcons16()},
                        {100, {24, 24}, 1.0, fResources->ilIcons24()},
                        {150, {16, 16}, 1.5, fResources->ilIcons24()},
                        {150, {21, 21}, 1.5, fResources->ilIcons32()},
                        {200, {24, 24}, 2.0, fResources->ilIcons48()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const QIcon icon = fResources->ScaledIcon(iiFontInstall, c.scale);
    const QImage seen = icon.pixmap(c.logical, c.ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(seen, c.list.Pixmap(iiFontInstall).toImage().convertToFormat(QImage::Format_ARGB32)) << c.list.Width();
    const QImage disabled =
        icon.pixmap(c.logical, c.ratio, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(disabled.size(), seen.size());
    EXPECT_NE(disabled, seen);
  }
  EXPECT_TRUE(fResources->ScaledIcon(iiBlank, 100).isNull());

  QIcon kept;
  QImage expected;
  {
    TResourceModule own;
    kept = own.ScaledIcon(iiCopy, 100);
    expected = own.ilIcons24().Pixmap(iiCopy).toImage().convertToFormat(QImage::Format_ARGB32);
  }
  EXPECT_EQ(kept.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32), expected);
}

TEST_F(SharedModuleTest, DockSiteRepairBringsLostAndHugePanelsBack) {
  QMainWindow window;
  window.setCentralWidget(new QLabel("fonts"));
  std::vector<QDockWidget*> docks;
  for (const char* name : {"dpViews", "dpGroups", "dpZoom", "dpNote"}) {
    auto* dock = new QDockWidget(name, &window);
    dock->setObjectName(name);
    dock->setWidget(new QLabel(name));
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    docks.push_back(dock);
  }
  window.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  for (QDockWidget* dock : {docks[1], docks[2], docks[3]}) dock->setFloating(true);
  docks[1]->setGeometry(work.left() + 20, work.top() + 30, 30000, 150);  // far too wide, on the screen
  docks[2]->setGeometry(screen.right() + 5000, screen.bottom() + 4000, 260, 180);  // on no screen
  docks[3]->setGeometry(work.left() + 40, work.top() + 50, 220, 140);              // fine
  QApplication::processEvents();
  RepairDockSites(window);
  EXPECT_EQ(docks[1]->size(), QSize(200, 200));
  EXPECT_FALSE(docks[0]->isFloating());
  EXPECT_EQ(docks[2]->size(), QSize(260, 180)) << "the size is kept";
  EXPECT_EQ(docks[2]->pos(), QPoint(screen.left() + screen.width() / 20 * 2, screen.top() + screen.height() / 20 * 2));
  EXPECT_EQ(docks[3]->geometry(), QRect(work.left() + 40, work.top() + 50, 220, 140));

  // A floating panel dragged mostly off the right edge keeps 2m pixels on the work area.
  docks[3]->move(work.right() + 300, work.top() + 10);
  PlaceFloatingPanel(*docks[3]);
  const int m = 32 * qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()) / 96;
  EXPECT_EQ(docks[3]->frameGeometry().left(), work.right() - 2 * m);
}

TEST_F(SharedModuleTest, ThemesStoreTheirIndexAndSetTheirPalette) {
  struct Case {
    int32_t index;
    const char* paletteId;
  };
  // This process has no desktop portal: Auto is light.
  for (const Case& c : {Case{tiPolarDark, "polar-dark"}, {tiDark, "dark"}, {tiLight, "light"}, {tiSystem, "system"},
                        {tiAuto, "light"}, {42, "light"}}) {
    fShared->SetTheme(c.index);
    EXPECT_EQ(fSettings.ReadInteger("gui", "theme", -1), c.index);
    EXPECT_EQ(fShared->PaletteId(), c.paletteId) << c.index;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ThemePalette(c.paletteId).color(QPalette::Window)) << c.index;
    for (QAction* a : fShared->fThemeGroup->actions()) EXPECT_EQ(a->isChecked(), a->data().toInt() == c.index);
  }
  EXPECT_LT(ThemePalette("dark").color(QPalette::Window).lightness(), 64);
  EXPECT_LT(ThemePalette("polar-dark").color(QPalette::Window).lightness(), 64);
  EXPECT_GT(ThemePalette("light").color(QPalette::Window).lightness(), 200);
  EXPECT_EQ(ThemePaletteId(tiAuto, true), "polar-dark");
  EXPECT_EQ(fShared->acThemeWindows->text(), "&System");
}

// The desktop portal's settings interface as far as the colour scheme goes.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  uint32_t scheme = 1;

 public slots:
  QDBusVariant Read(const QString& aNamespace, const QString& aKey) {
    if (aNamespace != "org.freedesktop.appearance" || aKey != "color-scheme") return QDBusVariant(QVariant(0u));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
  }

 signals:
  void SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue);
};

TEST_F(SharedModuleTest, AutoFollowsTheDesktopPortalsColourSchemeWhileRunning) {
  vt::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Ok());
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  QDBusConnection portalBus = QDBusConnection::connectToBus(address, "fake-portal");
  ASSERT_TRUE(portalBus.isConnected());
  qRegisterMetaType<QDBusVariant>();
  // The portal answers on a thread of its own while the reader waits for it. It moves there after
  // it is registered, so that the signal relay registering makes for it goes along as its child.
  QThread portalThread;
  portalThread.start();
  FakePortal portal;
  ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
  portal.moveToThread(&portalThread);
  {
    QDBusConnection clientBus = QDBusConnection::connectToBus(address, "theme-client");
    TDesktopColorScheme scheme(nullptr, clientBus);
    EXPECT_TRUE(scheme.PrefersDark());
    int changes = 0;
    scheme.OnChange = [&] { ++changes; };
    // The portal's signals go out from its own thread, as its relay lives there.
    const auto changed = [&](const char* aNamespace, uint aValue) {
      QMetaObject::invokeMethod(
          &portal,
          [&portal, aNamespace, aValue] {
            emit portal.SettingChanged(aNamespace, "color-scheme", QDBusVariant(QVariant(aValue)));
          },
          Qt::BlockingQueuedConnection);
    };
    changed("org.freedesktop.appearance", 2u);
    EXPECT_TRUE(vt::WaitUntil([&] {
      QApplication::processEvents();
      return changes == 1;
    }));
    EXPECT_FALSE(scheme.PrefersDark());
    changed("org.freedesktop.other", 1u);
    changed("org.freedesktop.appearance", 1u);
    EXPECT_TRUE(vt::WaitUntil([&] {
      QApplication::processEvents();
      return changes == 2;
    }));
    EXPECT_TRUE(scheme.PrefersDark());
  }
  QDBusConnection::disconnectFromBus("theme-client");
  portalBus.unregisterService("org.freedesktop.portal.Desktop");
  portalBus.unregisterObject("/org/freedesktop/portal/desktop");
  QDBusConnection::disconnectFromBus("fake-portal");
  // Back to this thread, where it ends.
  QThread* const main = QThread::currentThread();
  QMetaObject::invokeMethod(&portal, [&portal, main] { portal.moveToThread(main); }, Qt::BlockingQueuedConnection);
  portalThread.quit();
  portalThread.wait();
}

TEST_F(SharedModuleTest, DroppedFilesAreCopiedBesideClashingNamesWithTheirCompanions) {
  const fs::path from = vt::TestRoot() / "dropped", to = vt::TestRoot() / "group";
  fs::create_directories(from);
  fs::create_directories(to);
  const auto write = [](const fs::path& aFile, const std::string& aText) { std::ofstream(aFile, std::ios::binary) << aText; };
  const auto read = [](const fs::path& aFile) {
    std::ifstream in(aFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  write(from / "A.PFM", "new metrics");
  write(from / "A.PFB", "new outlines");
  write(to / "A.PFM", "old metrics");
  write(to / "A.PFB", "old outlines");
  write(from / "same.ttf", "same bytes");
  write(to / "same.ttf", "same bytes");
  write(from / "b.otf", "b");
  int refreshed = 0;
  fShared->OnDroppedFilesCopied = [&] { ++refreshed; };
  fShared->ProcessDroppedFiles({(from / "A.PFM").string(), (from / "same.ttf").string(), (from / "b.otf").string()},
                               to.string());
  EXPECT_EQ(read(to / "A0.PFM"), "new metrics");
  EXPECT_EQ(read(to / "A0.PFB"), "new outlines");
  EXPECT_EQ(read(to / "A.PFM"), "old metrics");
  EXPECT_EQ(read(to / "b.otf"), "b");
  EXPECT_FALSE(fs::exists(to / "same0.ttf")) << "an identical file is skipped";
  EXPECT_EQ(refreshed, 1);
  // Dropped again: A.PFM and A0.PFM hold other bytes than a third version, which goes to A1.
  write(from / "A.PFM", "third metrics");
  fShared->ProcessDroppedFiles({(from / "A.PFM").string()}, to.string());
  EXPECT_EQ(read(to / "A1.PFM"), "third metrics");
  EXPECT_EQ(read(to / "A1.PFB"), "new outlines");
  fs::remove_all(from);
  fs::remove_all(to);
}

}  // namespace
}  // namespace vm::app

#include "sharedactions_test.moc"
