// Dalewright, the configuration utility: one per machine; its main window controls the service
// and the proxy, switches Typara's safe mode, and moves, backs up and restores the service's
// folders.
#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "app/gui/programstart.h"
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
}  // namespace

int main(int argc, char** argv) {
  using namespace vm;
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
    app::InstallMessageDialog();
    TExceptionHandler::SetHasUserInterface(true);
    {
      config::TSharedModule shared;
      config::TMainForm form(shared);
      form.show();
      result = application.exec();
    }
    app::EndDesktopProgram();
  }
  config::TAppMutex::FreeInstance();
  TUnitInitializer::Finalize();
  return result;
}
