// Dalewright, the configuration utility: one per machine; its main window controls the service
// and the proxy, switches Typara's safe mode, and moves, backs up and restores the service's
// folders. Its one switch, --help (also -h, /help, /?), prints its usage and ends without a window.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/gui/programstart.h"
#include "app/programs/automation.h"
#include "app/utils/textformat.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/settings.h"
#include "config/datamodule/shared.h"
#include "config/forms/main.h"
#include "config/kdscpl/mutex.h"
#include "platform/thread.h"

namespace {
// Dalewright keeps no settings of its own.
struct TNoSettings : vm::TCustomSettings {
  void SaveChanges() override {}
};
// A line on standard output for whoever started the program (the end-to-end tests wait on them),
// and the same as a milestone of the control socket.
void Say(const std::string& aLine) {
  std::printf("dalewright: %s\n", aLine.c_str());
  std::fflush(stdout);
  vm::app::AutomationMilestone(aLine);
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const char* help : {"--help", "-h", "/help", "/?", "-help"})
      if (std::strcmp(argv[i], help) == 0) return true;
  return false;
}

void Usage() {
  std::printf(
      "dalewright: the configuration utility of the Velmora font management service\n"
      "\n"
      "Usage: dalewright [--help]\n"
      "\n"
      "Opens a window that shows whether the service (Kerndale), Typara and the proxy (Ferrywick)\n"
      "run, starts and stops the service, switches Typara's safe mode, moves the service's\n"
      "databases, vault and cache, backs them up and restores a backup, and lists the version of\n"
      "every installed component. One instance runs per machine.\n"
      "\n"
      "  --help, -h   print this text and end\n"
      "\n"
      "Every file is found under the root named by VELMORA_ROOT when it is set (see README.md).\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vm;
  if (AsksForHelp(argc, argv)) {
    Usage();
    return 0;
  }
  platform::SetMainThreadId(platform::CurrentThreadId());
  TUnitInitializer::Initialize();
  QApplication application(argc, argv);
  int result = 0;
  if (!config::TAppMutex::CallerAquired()) {
    QMessageBox::critical(nullptr, "Error",
                          "Another instance of the Font Management Service Configuration Utility is already running.");
    result = 1;
  } else {
    QApplication::setApplicationName("Velmora Font Management Service Configuration Utility");
    TNoSettings settings;
    app::StartDesktopProgram(settings);
    // Its answers stay in sight above the main application's error report, which stays on top and
    // opens as soon as the service is stopped here (for a backup, say).
    app::InstallMessageDialog({}, true);
    TExceptionHandler::SetHasUserInterface(true);
    // The control socket of the end-to-end tests (off unless VELMORA_AUTOMATION names a socket).
    std::string automationError;
    if (app::StartAutomation(automationError)) Say("control socket listening");
    else if (!automationError.empty()) Say("control socket not opened: " + automationError);
    {
      config::TSharedModule shared;
      config::TMainForm form(shared);
      // Centred on the screen it opens on.
      form.adjustSize();
      if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
      form.show();
      Say("main window shown");
      result = application.exec();
    }
    app::StopAutomation();
    app::EndDesktopProgram();
  }
  config::TAppMutex::FreeInstance();
  TUnitInitializer::Finalize();
  return result;
}
