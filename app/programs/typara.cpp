// Typara, the main application: single instance, application mutex, splash screen with the
// start-up state machine, the main window, and the end of the program (optionally starting again
// after a fatal error). Start-up milestones are printed on standard output, one line each.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/splashscreen.h"
#include "app/gui/programstart.h"
#include "app/ipc/multiinstance.h"
#include "app/module/commandlineargs.h"
#include "app/typara/appmutex.h"
#include "app/typara/appterminate.h"
#include "app/typara/client.h"
#include "common/Ncl/System.h"
#include "common/threading/threadmanager.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "platform/launch.h"
#include "platform/thread.h"

VM_USE_INITIALIZER_UNIT(debug_logging)
VM_USE_INITIALIZER_UNIT(threading_threadmanager)
VM_USE_INITIALIZER_UNIT(utils_performancemanager)
VM_USE_INITIALIZER_UNIT(utils_garbagecollector)
VM_USE_INITIALIZER_UNIT(utils_watchdog)
VM_USE_INITIALIZER_UNIT(typara_starter)

namespace {

using namespace vm;

std::atomic<bool> gStopRequested{false};
void OnStopSignal(int) { gStopRequested = true; }

void Say(const std::string& aLine) {
  std::printf("typara: %s\n", aLine.c_str());
  std::fflush(stdout);
}

// Settings of the program's start (the uploader's); Typara's own settings live in the service.
struct TStartSettings final : TCustomSettings {
  void SaveChanges() override {}
};

// The main window of the program.
QMainWindow* CreateMainWindow(typara::TTyparaClient& /*aClient*/) {
  auto* window = new QMainWindow;
  window->setObjectName("TMainFormTypara");
  window->setWindowTitle("Velmora Typara");
  auto* label = new QLabel("Velmora Typara", window);
  label->setAlignment(Qt::AlignCenter);
  window->setCentralWidget(label);
  window->resize(960, 640);
  return window;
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
  QApplication::setApplicationDisplayName("Velmora Typara");
  TStartSettings startSettings;
  app::StartDesktopProgram(startSettings);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, [] {
    if (gStopRequested.exchange(false)) typara::TerminateApplication();
  });
  stopWatch.start(100);

  int32_t splashResult = 0;
  {
    std::unique_ptr<app::TSplashScreen> splash(app::TVMBaseForm::CreateForm<app::TSplashScreen>());
    splash->Starter().SetOnStatus([&splash](const std::string& aMsg, typara::TStarterStatus aStatus) {
      if (!aMsg.empty()) Say(aMsg);
      splash->StarterStatus(aMsg, aStatus);
    });
    Say("splash screen shown");
    splashResult = splash->ShowModal();
  }
  std::unique_ptr<QMainWindow> mainWindow;
  if (splashResult == mrOk && !typara::ApplicationTerminated()) {
    mainWindow.reset(CreateMainWindow(*typara::TheClient));
    QMainWindow* window = mainWindow.get();
    instances->SetMainWindow([window] {
      window->showNormal();
      window->raise();
      window->activateWindow();
    });
    app::TCommandLineArgsProcessor::SetOnCommandLineArgs(
        [](app::TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs) {
          std::string line = "arguments from " + std::string(app::CommandLineArgsSourceName(aSource)) + ":";
          for (const std::string& a : aArgs) line += " [" + a + "]";
          Say(line);
        });
    window->show();
    Say("main window shown");
    QApplication::exec();
    Say("main window closed");
  }
  app::TCommandLineArgsProcessor::SetOnCommandLineArgs({});
  instances.reset();  // stops answering other instances
  mainWindow.reset();
  typara::FreeTheClient();
  app::EndDesktopProgram();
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
