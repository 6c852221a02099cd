// Typara, the main application: single instance, application mutex, splash screen with the
// start-up state machine (which makes the resource and shared modules once the service client is
// ready), the main window, and the end of the program (optionally starting again after a fatal
// error). Start-up milestones are printed on standard output, one line each; the line before
// "main window shown" (printed once the window has painted) names the window's panels; each
// notification the window's bar shows is printed as "notification shown: " and its message.
//
// Shut-down: once the main window accepts its close (the user may keep it open while a font
// operation runs), the exception handler switches into its shut-down mode and the 30-second
// watchdog is armed, before the window saves its layout; after the message loop the window goes,
// then TheClient disconnects, then the shared and resource modules go. A terminate or interrupt
// signal closes the window the same way: a close the user refuses leaves the program running.
#include <QApplication>
#include <QDockWidget>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/datamodule/themes.h"
#include "app/gui/client.h"
#include "app/gui/mainform.h"
#include "app/gui/programstart.h"
#include "app/gui/splashscreen.h"
#include "app/ipc/multiinstance.h"
#include "app/module/commandlineargs.h"
#include "app/programs/automation.h"
#include "app/typara/appmutex.h"
#include "app/typara/appterminate.h"
#include "app/utils/textformat.h"
#include "common/Ncl/System.h"
#include "common/module/versioninfo.h"
#include "common/threading/threadlist.h"
#include "common/threading/threadmanager.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "common/utils/watchdog.h"
#include "platform/launch.h"
#include "platform/thread.h"

VM_USE_INITIALIZER_UNIT(debug_logging)
VM_USE_INITIALIZER_UNIT(threading_threadmanager)
VM_USE_INITIALIZER_UNIT(utils_performancemanager)
VM_USE_INITIALIZER_UNIT(utils_garbagecollector)
VM_USE_INITIALIZER_UNIT(utils_watchdog)
VM_USE_INITIALIZER_UNIT(typara_starter)

namespace {

// The application title, which the program's message boxes carry. It is not the toolkit's display
// name: that one would be appended to every window's own title on X.
constexpr const char* kApplicationTitle = "Velmora Typara";

using namespace vm;

std::atomic<bool> gStopRequested{false};
void OnStopSignal(int) { gStopRequested = true; }

void Say(const std::string& aLine) {
  std::printf("typara: %s\n", aLine.c_str());
  std::fflush(stdout);
  app::AutomationMilestone(aLine);
}

// Settings of the program's start (the uploader's); Typara's own settings live in the service.
struct TStartSettings final : TCustomSettings {
  void SaveChanges() override {}
};

// The modules the starter makes at its steps 8 and 9; they outlive the main window.
struct TProgramModules {
  std::unique_ptr<app::TResourceModule> Resources;
  std::unique_ptr<app::TSharedModule> Shared;

  typara::TStarterHooks Hooks() {
    typara::TStarterHooks hooks;
    hooks.CreateResourceModule = [this] { Resources = std::make_unique<app::TResourceModule>(); };
    hooks.CreateSharedModule = [this] {
      typara::TTyparaClient& client = *typara::TheClient;
      Shared = std::make_unique<app::TSharedModule>(
          *Resources, app::TSharedServices{client.Settings()->Wrapper(), &client.ClientModules(), ""});
      client.SetShellServices({nullptr, nullptr, Shared.get()});
      // Typara's settings have arrived (step 6): the error-report uploader follows them from now on.
      app::StartDesktopProgram(*client.Settings()->Wrapper());
    };
    return hooks;
  }
  void Free() {
    if (typara::TheClient) typara::TheClient->SetShellServices({});
    Shared.reset();
    Resources.reset();
  }
};

// Once the main window has accepted its close, before it saves the layout "default", and again
// when the window goes: errors from now on are not shown, a shut-down that takes longer than 30 s
// is ended by the watchdog, and the settings no longer notify the window.
void BeginShutDown() {
  TExceptionHandler::SetApplicationTerminating();
  TWatchDog::WatchIt(true, 30);
  if (typara::TheClient && typara::TheClient->Settings())
    typara::TheClient->Settings()->SetNotificationsEnabled(false);
}

// The main window of the program.
app::TMainFormTypara* CreateMainWindow(TProgramModules& aModules, typara::TTyparaClient& aClient,
                                       const std::vector<std::string>& aArgs) {
  return new app::TMainFormTypara(*aModules.Shared, *aModules.Resources,
                                  app::TMainFormServices{&aClient.ClientModules(), aArgs});
}

std::string PanelNames(const app::TMainFormTypara& aWindow) {
  std::string names;
  for (const QDockWidget* panel : aWindow.Panels())
    names += (names.empty() ? "" : " ") + panel->objectName().toStdString();
  return names;
}

void Done() { TExceptionHandler::StoreInfo("Typara", "Done"); }

}  // namespace

int main(int argc, char** argv) {
  TExceptionHandler::StoreInfo("Typara", "Initialize");
  TUnitInitializer::Initialize();
  platform::SetMainThreadId(platform::CurrentThreadId());
  TThreadManager::RegisterThread("GUI thread");

  std::vector<std::string> args(argv + 1, argv + argc);
  auto instances = std::make_unique<app::TMultiInstanceHandler>("TMainFormTypara");
  if (!instances->PrimaryInstance()) {
    const bool taken = instances->SendArgsToPrimaryInstance(args);
    Say(taken ? "arguments handed to the running instance" : "another instance runs; it did not take the arguments");
    instances.reset();
    Done();
    TUnitInitializer::Finalize();
    return 0;
  }
  if (!app::TAppMutex::CallerAcquired()) {
    instances.reset();
    Done();
    TUnitInitializer::Finalize();
    return 0;
  }

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  auto application = std::make_unique<QApplication>(qtArgc, qtArgv);
  // The version the title bar and About show, which the web links' query names as well.
  if (TVersionInfo version; ReadOwnVersionInfo(version))
    QApplication::setApplicationVersion(
        QString::fromStdString(!version.ProductVersion.empty() ? version.ProductVersion : version.FileVersion));
  // The desktop's colour scheme is asked for while the start goes on; the shared module takes it.
  app::TDesktopColorScheme::ReadAhead();
  TStartSettings startSettings;
  app::StartDesktopProgram(startSettings);
  // The program's dialogs: TranslatedMessageDlg shows its question or message and answers with the
  // button the user pressed, and errors caught on the GUI thread are shown through it.
  app::InstallMessageDialog(kApplicationTitle);
  TExceptionHandler::SetHasUserInterface(true);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  QTimer stopWatch;
  std::unique_ptr<app::TMainFormTypara> mainWindow;
  QObject::connect(&stopWatch, &QTimer::timeout, [&mainWindow] {
    if (!gStopRequested.exchange(false)) return;
    // A stop request closes the window as the user does: while a font operation runs the user is
    // asked first, and No (or a question already open) keeps the program running, not shutting down.
    if (mainWindow && !mainWindow->close()) {
      Say("stop request refused: the main window stays open");
      return;
    }
    typara::TerminateApplication();
  });
  stopWatch.start(100);
  // The control socket of the end-to-end tests, after the program's own wiring (off unless
  // VELMORA_AUTOMATION names a socket).
  std::string automationError;
  if (app::StartAutomation(automationError)) Say("control socket listening");
  else if (!automationError.empty()) Say("control socket not opened: " + automationError);

  TProgramModules modules;
  int32_t splashResult = 0;
  {
    std::unique_ptr<app::TSplashScreen> splash(app::TVMBaseForm::CreateForm<app::TSplashScreen>(modules.Hooks()));
    splash->Starter().SetOnStatus([&splash](const std::string& aMsg, typara::TStarterStatus aStatus) {
      if (!aMsg.empty()) Say(aMsg);
      splash->StarterStatus(aMsg, aStatus);
    });
    Say("splash screen shown");
    splashResult = splash->ShowModal();
  }
  // Loading the client library put its own crash handlers in place, whose reports know nothing of
  // this program: this program's go back in.
  TExceptionHandler::ReInit();
  if (splashResult == mrOk && !typara::ApplicationTerminated() && modules.Shared) {
    mainWindow.reset(CreateMainWindow(modules, *typara::TheClient, args));
    app::TMainFormTypara* window = mainWindow.get();
    instances->SetMainWindow([window] { window->ActivateFromOtherInstance(); });
    // What the window's command-line handler was handed, as milestone lines.
    QObject::connect(window, &app::TMainFormTypara::CommandLineProcessed,
                     [](const QString& aSource, const QStringList& aArgs) {
                       Say("Processing commandline from \"" + aSource.toStdString() + "\"");
                       std::string line = "arguments:";
                       for (const QString& a : aArgs) line += " [" + a.toStdString() + "]";
                       Say(line);
                     });
    // Each notification the bar shows, as a milestone line of its own.
    QObject::connect(window, &app::TMainFormTypara::NotificationShown,
                     [](const QString& aMessage) {
                       Say("notification shown: " + aMessage.toStdString());
                       app::AutomationNotification(aMessage.toStdString());
                     });
    // A close the user refuses (a font operation runs) changes nothing.
    QObject::connect(window, &app::TMainFormTypara::CloseAccepted, &BeginShutDown);
    window->show();
    QCoreApplication::processEvents();  // the first paint, before the window counts as shown
    Say("main window panels: " + PanelNames(*window));
    Say("main window shown");
    // A window that closed itself before the loop runs (it started a downloaded update at its
    // first show) ends the program now: the last window's close quits only a running loop.
    if (!window->isHidden()) QApplication::exec();
    Say("main window closed");
    // Started again to reconnect: the next run's window takes this one's state.
    if (typara::RestartRequested()) window->SaveRestartState();
    BeginShutDown();
  }
  app::TCommandLineArgsProcessor::SetOnCommandLineArgs({});
  instances.reset();  // stops answering other instances
  mainWindow.reset();
  if (typara::TheClient) {
    try {
      typara::TheClient->Disconnect();
    } catch (const std::exception& e) {
      TExceptionHandler::StoreException(std::string("TMainForm.Destroy - TheClient.Disconnect failed...") + e.what());
    }
  }
  // The main window's destruction ends here, with the service's connection.
  threading::TThreadList::SetThreadState(platform::CurrentThreadId(), threading::TThreadExWaitState::wsTerminated,
                                         "Destroyed...");
  modules.Free();
  typara::FreeTheClient();
  app::EndDesktopProgram();
  app::StopAutomation();
  application.reset();
  app::TAppMutex::FreeInstance();
  Done();
  TUnitInitializer::Finalize();
  if (typara::RestartRequested()) {
    Say("starting again");
    platform::ReplaceProcess(TSystemUtils::AppFileName(), {});
    return 1;
  }
  return 0;
}
